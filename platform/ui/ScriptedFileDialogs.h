#pragma once
// File dialogs for tests: answers from queues given in advance (no answer = Cancel) and
// records the options each dialog was opened with.
#include "platform/ui/FileDialogs.h"

#include <deque>

namespace platform::ui {

class ScriptedFileDialogs : public FileDialogs {
public:
    std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogOptions& options) override;
    std::vector<QString> GetOpenFileNames(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> BrowseForFolder(QWidget* parent, const QString& title,
                                           const QString& initialFolder) override;

    // A path answers the next dialog of any kind; std::nullopt answers Cancel.
    void QueueAnswer(std::optional<QString> path) { m_answers.push_back(std::move(path)); }
    const std::vector<FileDialogOptions>& Opened() const { return m_opened; }
    const FileDialogOptions& LastOptions() const { return m_opened.back(); }
    int Count() const { return static_cast<int>(m_opened.size()); }

private:
    std::optional<QString> Next(const FileDialogOptions& options);

    std::deque<std::optional<QString>> m_answers;
    std::vector<FileDialogOptions> m_opened;
};

} // namespace platform::ui
