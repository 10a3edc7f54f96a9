#pragma once
// An edit bound to a variable element: a number shown with implied decimals (the element holds
// the integer, the edit shows it divided by 10^decimals), a plain integer, or a text. Digits
// typed into a fixed-point edit shift in from the right (12.34, then 5 typed at the end: 123.45);
// every change is checked against the element's range, silently while the number is still below
// the minimum.
#include "kestrix/editors/CVarCtrl.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

class QLineEdit;

namespace kestrix::editors {

class CVarEdit : public CVarCtrl {
public:
    static constexpr int MaxDecimals = 9;

    CVarEdit() = default;
    ~CVarEdit() override;

    void Attach(platform::ui::ControlHost& host, int controlId, const EditorContext* context) override;
    using CVarCtrl::Init;
    // Sets the implied decimals (0 to 9), then binds.
    int Init(platform::ui::ControlHost& parent, CVar* var, int element, int labelId, int decimals);
    void Enable(bool enable) override;
    int Load() override;
    int Store() override;
    // 0 when the text is acceptable for the element (or the edit is not valid); otherwise shows
    // the range message, selects the text and returns 1.
    int Validate();
    // The number shown with every '.' removed (leading sign and digits, 0 when none).
    int32_t GetRawValue() const;
    // Shows a text that holds a raw integer as a fixed-point number.
    int SetScaledText(const QString& text);
    // Changes the implied decimals keeping the digits shown: 12.34 with 3 gives 1.234.
    void SetDecimals(int decimals);
    int GetDecimals() const { return m_decimals; }
    // Runs on every change of the text, typed or set by the program.
    void OnChange();
    // Shows "n/v" for a value that cannot be shown (its variable is marked not valid). The edit
    // keeps that text as it is until the user types over it; until then it accepts and stores
    // nothing, so the element keeps its value.
    void ShowNotValid();
    bool IsShowingNotValid() const { return m_notValid; }
    static constexpr const char* NotValidText = "n/v";

    QLineEdit* Edit() const;
    QString Text() const;

    // value / 10^decimals with exactly `decimals` decimals ("%d" for 0); exact for all values.
    static QString FormatScaled(int32_t value, int decimals);
    // The decimal number at the start of the text times 10^decimals, rounded half up (a text
    // without a number is 0), limited to the 32-bit range.
    static int32_t ParseScaled(const QString& text, int decimals);
    // Leading sign and digits of the text as an integer limited to the 32-bit range; 0 when none.
    static int32_t LeadingInteger(const QString& text);

private:
    void AllowPointIfDigitsOnly();
    int m_decimals = 0;
    bool m_notValid = false;
    QMetaObject::Connection m_changed;
};

} // namespace kestrix::editors
