#pragma once
// The transfer dialog every window builds: runs the program's worker and adds the blinking
// warning line and the card logo.
#include "kestrix/shell/CDataTransferDlg.h"

#include <QColor>

class QTimer;

namespace kestrix::shell {

class CProgTransferDlg : public CDataTransferDlg {
    Q_OBJECT
public:
    CProgTransferDlg(const TransferContext& context, std::string portName, CMemVarList* configuration,
                     int32_t count, QWidget* parent = nullptr);

    // The transfer dialog's template with the program's caption and End text.
    static platform::ui::DialogTemplate Template();

    QWidget* GetWarningStatic() override;
    void ShowIcon(int show) override;
    void OnTimer(int id);
    void StopBlink(int id);
    // The colour the warning line was painted with last.
    static QColor WarningColour();

protected:
    bool OnInitDialog() override;
    std::unique_ptr<operations::CKvThread> CreateWorker() override;

private:
    void PaintWarning();

    QTimer* m_timer = nullptr;
    int m_blink = 0;
};

} // namespace kestrix::shell
