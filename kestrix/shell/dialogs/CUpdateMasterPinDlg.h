#pragma once
// A new PIN pair for the master key: typed, or two pseudo-random values (0 to 32767 each).
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

#include <cstdint>

namespace kestrix::shell {

class CUpdateMasterPinDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 162, IDC_PIN1 = 1020, IDC_PIN2 = 1021, IDC_RANDOM = 1211, IDC_MANUAL = 1212 };
    explicit CUpdateMasterPinDlg(const ShellContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    uint16_t NewPin1() const { return m_pin1; }
    uint16_t NewPin2() const { return m_pin2; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateControls();

    const ShellContext& m_context;
    uint16_t m_pin1 = 0, m_pin2 = 0;
};

} // namespace kestrix::shell
