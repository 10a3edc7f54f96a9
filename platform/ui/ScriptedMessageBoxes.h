#pragma once
// Message boxes for tests: records every box and answers from a queue of results given in
// advance. A box without a queued answer gets the default button's result and is counted as
// unexpected.
#include "platform/ui/MessageBoxes.h"

#include <deque>
#include <functional>
#include <vector>

namespace platform::ui {

class ScriptedMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        QString text;
        QString caption;
        unsigned type = 0;
        int result = 0;
    };

    using MessageBoxes::MessageBox;
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) override;

    void QueueAnswer(int result) { m_answers.push_back(result); }
    // Runs while a box is shown, before it is answered (what the user does meanwhile).
    void WhileShown(std::function<void(const QString& text)> action) { m_whileShown = std::move(action); }
    const std::vector<Shown>& Boxes() const { return m_shown; }
    int Count() const { return static_cast<int>(m_shown.size()); }
    const Shown& Last() const { return m_shown.back(); }
    int Unexpected() const { return m_unexpected; }
    size_t PendingAnswers() const { return m_answers.size(); }
    void Clear() {
        m_shown.clear();
        m_answers.clear();
        m_unexpected = 0;
    }

    // The result of the default button of a button set (the first button unless a
    // MB_DEFBUTTONn flag moves it).
    static int DefaultResult(unsigned type);

private:
    std::deque<int> m_answers;
    std::vector<Shown> m_shown;
    int m_unexpected = 0;
    std::function<void(const QString&)> m_whileShown;
};

} // namespace platform::ui
