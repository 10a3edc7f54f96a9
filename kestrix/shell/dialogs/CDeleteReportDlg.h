#pragma once
// Confirms the deletion of the operation log by the print code of its printed report.
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CDeleteReportDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 154, IDC_CODE = 1175, IDC_LABEL = 1272 };
    CDeleteReportDlg(const ShellContext& context, int32_t printCode, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    const ShellContext& m_context;
    int32_t m_printCode;
};

} // namespace kestrix::shell
