#pragma once
// Asks for one line of text; OK is enabled only while the text is not empty.
#include <QString>

#include "platform/ui/Dialog.h"

namespace morvello {

class CInputStringDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 138, IDC_PROMPT = 1022, IDC_TEXT = 1036 };
    CInputStringDlg(const QString& title, const QString& prompt, platform::ui::TextLookup texts,
                    QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    const QString& Text() const { return m_text; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QString m_title;
    QString m_prompt;
    QString m_text;
};

} // namespace morvello
