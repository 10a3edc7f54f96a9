#pragma once
// Asks the text to find and whether to search the whole memory.
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CFindStringDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 149, IDC_TEXT = 1159, IDC_ALL = 1164, IDC_LABEL = 1265 };
    CFindStringDlg(const ShellContext& context, QString text, bool searchAll, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    const QString& GetText() const { return m_text; }
    bool GetSearchAll() const { return m_searchAll; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QString m_text;
    bool m_searchAll;
};

} // namespace kestrix::shell
