#pragma once
// One line of text beside the information icon, with OK.
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CMessageDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 177, IDC_ICON = 1502, IDC_TEXT = 1503 };
    CMessageDlg(const ShellContext& context, QString text, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;

private:
    QString m_text;
};

} // namespace kestrix::shell
