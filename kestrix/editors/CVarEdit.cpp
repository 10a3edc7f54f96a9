/*
 * Binds a line edit to a variable element and keeps an implied decimal point in its text. Numbers
 * are held as raw integers: with 2 decimals, 1234 appears as 12.34. Each text change runs
 * OnChange, which may set the text again and so re-enter itself until the point is in place, then
 * validates. Load and Store convert between text and element, while a "not valid" marker suspends
 * both validation and storing until the user types over it.
 */
#include "kestrix/editors/CVarEdit.h"

#include "kestrix/editors/EditorContext.h"
#include "platform/ui/UiText.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <limits>

namespace kestrix::editors {

using namespace platform::ui;

namespace {

int64_t PowerOfTen(int n) {
    int64_t f = 1;
    for (int i = 0; i < n; ++i)
        f *= 10;
    return f;
}

// Limits to the int32_t range instead of wrapping, so an overlong number stays too large or too
// small.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int SkipSpace(const QString& text) {
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

} // namespace

// Pads the fraction to full width: -5 with 2 decimals has magnitude 5 and fraction "05", giving
// "-0.05". The sign is written separately because the whole part, 0, would lose it.
QString CVarEdit::FormatScaled(int32_t value, int decimals) {
    if (decimals <= 0)
        return QString::number(value);
    const int64_t factor = PowerOfTen(decimals);
    // Widened before negating, since the lowest int32_t has no positive counterpart.
    const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    QString fraction = QString::number(magnitude % factor).rightJustified(decimals, '0');
    return QStringLiteral("%1%2.%3").arg(value < 0 ? "-" : "").arg(magnitude / factor).arg(fraction);
}

// Reads an optional sign and digits up to the first other character: "12a3" gives 12, and text
// without a leading number gives 0.
int32_t CVarEdit::LeadingInteger(const QString& text) {
    int i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t v = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would be wrong,
    // hence the ASCII test. The cap prevents overflow while staying far beyond int32_t, so
    // Saturate still yields the limit.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        v = std::min<int64_t>(v * 10 + (text[i].unicode() - '0'), int64_t(1) << 40);
    return Saturate(negative ? -v : v);
}

// Works in integers with one digit more than needed, used for rounding. With 2 decimals, "1.235"
// collects 1235 and becomes 124, "-1.235" becomes -123, and "-1.2351" becomes -124 because of the
// digit beyond the half.
int32_t CVarEdit::ParseScaled(const QString& text, int decimals) {
    int i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    constexpr int64_t cap = int64_t(1) << 50;
    int64_t tenths = 0;  // |number| * 10^(decimals + 1), truncated
    bool sticky = false; // a non-zero digit beyond that
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        tenths = std::min(tenths * 10 + (text[i].unicode() - '0'), cap);
    int fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            if (fractionDigits < decimals + 1) {
                tenths = std::min(tenths * 10 + (text[i].unicode() - '0'), cap);
                ++fractionDigits;
            } else if (text[i] != '0') {
                sticky = true;
            }
        }
    }
    // Supplies missing fraction digits: "1.5" with 2 decimals goes from 15 to 1500, and dropping
    // the rounding digit leaves 150.
    for (; fractionDigits < decimals + 1; ++fractionDigits)
        tenths = std::min(tenths * 10, cap);
    const int64_t last = tenths % 10;
    int64_t magnitude = tenths / 10;
    // Half up: +x.5 goes up, -x.5 goes towards zero.
    if (negative ? (last > 5 || (last == 5 && sticky)) : last >= 5)
        ++magnitude;
    return Saturate(negative ? -magnitude : magnitude);
}

CVarEdit::~CVarEdit() {
    // The handler captures this, and the line edit can outlive the binding, so the connection has
    // to be cut here.
    QObject::disconnect(m_changed);
}

void CVarEdit::Attach(ControlHost& host, int controlId, const EditorContext* context) {
    // Attaching again must drop the former connection, or changes in the old line edit would still
    // reach this object.
    QObject::disconnect(m_changed);
    CVarCtrl::Attach(host, controlId, context);
    if (QLineEdit* edit = Edit())
        m_changed = QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { OnChange(); });
}

QLineEdit* CVarEdit::Edit() const {
    return m_host ? m_host->Item<QLineEdit>(m_controlId) : nullptr;
}

QString CVarEdit::Text() const {
    QLineEdit* edit = Edit();
    return edit ? edit->text() : QString();
}

void CVarEdit::AllowPointIfDigitsOnly() {
    // A digits-only edit must still take the point the edit itself places.
    QLineEdit* edit = Edit();
    if (edit && m_decimals > 0 && edit->validator())
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edit));
}

int CVarEdit::Init(ControlHost& parent, CVar* var, int element, int labelId, int decimals) {
    // Set before the validator is adapted, which depends on it. The clamp also bounds the powers
    // of ten used later.
    m_decimals = std::clamp(decimals, 0, MaxDecimals);
    AllowPointIfDigitsOnly();
    return CVarCtrl::Init(parent, var, element, labelId);
}

void CVarEdit::Enable(bool enable) {
    CVarCtrl::Enable(enable);
    if (m_host)
        m_host->EnableItem(m_controlId, m_valid && enable);
}

int CVarEdit::Load() {
    QLineEdit* edit = Edit();
    if (!edit)
        return 1;
    // Cleared before the text is set, because setText can run OnChange, which would otherwise
    // treat the new text as typed over the marker.
    m_notValid = false;
    if (!m_valid) {
        edit->setText(QString());
        return 1;
    }
    if (m_decimals > 0) {
        edit->setText(FormatScaled(m_var->GetValue(m_element), m_decimals));
    } else {
        std::string text;
        m_var->GetStringRaw(text, m_element, false);
        edit->setText(FromCp1252(text));
    }
    return 0;
}

int CVarEdit::Store() {
    // While the marker is shown the element keeps its value, since there is no number to store.
    if (!m_valid || !Edit() || m_notValid)
        return 1;
    QString text = Text().left(255);
    if (m_decimals > 0)
        text = QString::number(ParseScaled(text, m_decimals));
    m_var->SetString(ToCp1252(text), m_element, false);
    return 0;
}

// Drops the point rather than scaling by it: "12.34" gives 1234 and "12.3" gives 123. This is what
// lets typed digits shift through the fixed decimal places.
int32_t CVarEdit::GetRawValue() const {
    QString text = Text();
    text.remove('.');
    return LeadingInteger(text);
}

// Returns 0 also for an unbound edit or one showing the marker, so neither can block OK. On a
// refusal it focuses the edit, shows the allowed range or length, and selects the text for
// retyping.
int CVarEdit::Validate() {
    QLineEdit* edit = Edit();
    if (!m_valid || !edit || m_notValid)
        return 0;
    QString text = Text();
    if (m_decimals > 0)
        text = QString::number(GetRawValue());
    if (m_var->IsValidText(m_element, ToCp1252(text)) == 0)
        return 0;
    edit->setFocus();
    QString message;
    if (m_var->IsNumeric()) {
        // Limits are raw values and are scaled for the message: a maximum of 9999 with 2 decimals
        // reads 99.99.
        const double factor = static_cast<double>(PowerOfTen(m_decimals));
        message = m_context->Format(693, m_decimals, m_var->GetMin(m_element) / factor, m_decimals,
                                    m_var->GetMax(m_element) / factor);
    } else {
        message = m_context->Format(694, m_var->GetMax(m_element) - 1);
    }
    m_context->boxes.MessageBox(edit->window(), message, MB_OK);
    edit->selectAll();
    return 1;
}

// With decimals, the text is taken as a raw integer, so "1234" at 2 decimals appears as 12.34;
// without them it is shown unchanged.
int CVarEdit::SetScaledText(const QString& text) {
    if (QLineEdit* edit = Edit())
        edit->setText(m_decimals > 0 ? FormatScaled(LeadingInteger(text), m_decimals) : text);
    return 0;
}

void CVarEdit::SetDecimals(int decimals) {
    // The digits are kept and only the point moves: 12.34 changed to 3 decimals is set as "1234",
    // which OnChange turns into "1.234".
    const int32_t raw = GetRawValue();
    m_decimals = std::clamp(decimals, 0, MaxDecimals);
    AllowPointIfDigitsOnly();
    QLineEdit* edit = Edit();
    if (!edit)
        return;
    const QString text = QString::number(raw);
    // Setting identical text emits no change signal, so the handler has to be called directly.
    if (edit->text() == text)
        OnChange();
    else
        edit->setText(text); // runs OnChange
}

void CVarEdit::ShowNotValid() {
    QLineEdit* edit = Edit();
    if (!edit)
        return;
    // Must precede setText: OnChange recognises the marker only while this flag is set.
    m_notValid = true;
    edit->setText(QString::fromLatin1(NotValidText));
}

void CVarEdit::OnChange() {
    QLineEdit* edit = Edit();
    if (!edit)
        return;
    const QString text = edit->text();
    if (m_notValid) {
        if (text == QLatin1String(NotValidText))
            return;
        // The user typed into it: what is left of "n/v" goes, the digits typed stay.
        m_notValid = false;
        QString digits;
        for (const QChar ch : text)
            if ((ch.isDigit() && ch.unicode() < 128) || ch == '-' || ch == '.')
                digits += ch;
        if (digits != text) {
            edit->setText(digits);
            return;
        }
    }
    const int n = static_cast<int>(text.size());
    // Typing 5 after "0.00" gives "0.005"; the point is no longer 2 places from the end, so the
    // raw value 5 is shown as "0.05".
    if (m_decimals > 0 && !(n > m_decimals && text[n - m_decimals - 1] == '.')) {
        // Reformat, keeping the caret where it was counted from the end. Setting the text runs
        // this handler again on the well-formed text, which does the checks below.
        const int caret = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
        const int fromEnd = std::max(0, n - caret);
        const QString formatted = FormatScaled(GetRawValue(), m_decimals);
        edit->setText(formatted);
        edit->setCursorPosition(std::max(0, static_cast<int>(formatted.size()) - fromEnd));
        return;
    }
    QString digits = text;
    digits.remove('.');
    if (digits.isEmpty())
        return;
    // With a range of 10 to 99, "5" passes silently here, while "100" is reported at once. A
    // number left too small is caught when Validate is called before storing.
    if (m_valid && m_var->IsNumeric() && LeadingInteger(digits) < m_var->GetMin(m_element))
        return; // the user may still be typing
    Validate();
}

} // namespace kestrix::editors
