#pragma once
// The password dialog: in the password form it lets the user on only with the expected password
// (exact comparison); in the value form it asks a number within a range, showing the current one.
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CPasswordDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 158, IDC_EDIT = 1371, IDC_LABEL = 1469 };
    // Password form: flag 0 asks for the expected text; with the flag set the edit starts with the
    // expected text and OK takes any text up to maxLength characters.
    CPasswordDlg(const ShellContext& context, std::string expected, int flag, int maxLength,
                 QWidget* parent = nullptr);
    // Value form: a number from minimum to maximum, starting with the current value.
    CPasswordDlg(const ShellContext& context, int32_t current, int flag, int32_t minimum, int32_t maximum,
                 QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    // The text typed, read as a decimal number (leading digits; 0 without any).
    int32_t GetValue() const;
    const QString& GetText() const { return m_typed; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnChange();

    const ShellContext& m_context;
    QString m_typed;
    QString m_reference;
    int m_flag;
    int32_t m_minimum = 0, m_maximum = 0;
    int m_maxLength = 0;
    bool m_textForm;
};

// The checks the number entries share: a character outside 0-9 gives message 100; a number
// outside the range message 693 (which replaces message 100). Empty when the text is good.
QString CheckNumberEntry(const ShellContext& context, const QString& text, int32_t minimum, int32_t maximum);
// Leading decimal digits of the text as a number (0 when there are none).
int32_t LeadingNumber(const QString& text);

} // namespace kestrix::shell
