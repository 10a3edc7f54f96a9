#pragma once
// Sets a PIN or a password after the current one has been typed again: a text of at most a given
// length, or a number within a range. Enter presses OK once it is enabled.
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CSetPinDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 137,
        IDC_OLD = 1135,
        IDC_NEW = 1136,
        IDC_GROUP = 1138,
        IDC_NEW_LABEL = 1142,
        IDC_OLD_LABEL = 1144,
    };
    // Text form.
    CSetPinDlg(const ShellContext& context, std::string current, int maxLength, QWidget* parent = nullptr);
    // Number form.
    CSetPinDlg(const ShellContext& context, int32_t current, int32_t minimum, int32_t maximum,
               QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    std::string GetText() const { return platform::ui::ToCp1252(m_current); }
    int32_t GetValue() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnOldChanged();

    const ShellContext& m_context;
    QString m_current;
    int32_t m_minimum = 0, m_maximum = 0;
    int m_maxLength = 0;
    bool m_textForm;
};

} // namespace kestrix::shell
