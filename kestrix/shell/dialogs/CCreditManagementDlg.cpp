#include "kestrix/shell/dialogs/CCreditManagementDlg.h"
#include "kestrix/model/NumberFormat.h"

#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CProgTransferDlg.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <algorithm>

namespace kestrix::shell {

using namespace platform::ui;
using editors::CVarEdit;

namespace {

// The master key's PINs, the variables that hold them.
constexpr uint16_t kMasterPin1 = 808, kMasterPin2 = 809;
// The credit an amount would leave falls below zero, or goes above the highest credit.
constexpr int kBelowZeroMsg = 868, kAboveHighestMsg = 869;

// The typed amount: the text without its points, read as an integer.
int32_t AmountOf(const QString& text) {
    QString digits = text;
    digits.remove('.');
    return CVarEdit::LeadingInteger(digits);
}

} // namespace

DialogTemplate CCreditManagementDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(232, 106);
    t.caption = "Credit managment";
    t.captionMsg = 485;
    t.controls = {
        {IDC_MODE_GROUP, K::GroupBox, QRect(7, 7, 94, 62), "Mode", 486},
        {IDC_WRITE, K::Radio, QRect(13, 23, 81, 10), "&Write new credit", 487, S::Group, 235},
        {IDC_ADD, K::Radio, QRect(13, 36, 81, 10), "&Add credit", 488, S::None, 236},
        {IDC_DELETE, K::Radio, QRect(13, 49, 81, 10), "&Delete credit", 489, S::None, 396},
        {IDC_VALUES_GROUP, K::GroupBox, QRect(107, 7, 118, 92), "Values", 495},
        {IDC_CURRENT_LABEL, K::Static, QRect(115, 22, 64, 8), "Current value:", 490},
        {IDC_CURRENT, K::Edit, QRect(181, 19, 32, 14), "", -1, number | S::ReadOnly, 397},
        {IDC_VALUE_LABEL, K::Static, QRect(115, 37, 64, 8), "&Value:", 491},
        {IDC_VALUE, K::Edit, QRect(181, 34, 32, 14), "", -1, number},
        {IDC_NEW_LABEL, K::Static, QRect(115, 52, 64, 8), "New value:", 492},
        {IDC_NEW, K::Edit, QRect(181, 49, 32, 14), "", -1, number | S::ReadOnly, 398},
        {IDC_STATIC, K::EtchedLine, QRect(113, 69, 102, 1)},
        {IDC_CREDIT, K::Button, QRect(125, 78, 81, 14), "Credit", 135, S::None, 234},
        {IDCANCEL, K::Button, QRect(7, 85, 50, 14), "Done", 493},
        // Beside Done, as high as it: room for the framed text whole, clear of the mode group.
        {IDC_CARD, K::Static, QRect(62, 85, 39, 14), "mifare", -1, S::Hidden | S::Border | S::Center},
    };
    return t;
}

CCreditManagementDlg::CCreditManagementDlg(CMemVarList& configuration, int keyType, int deviceType,
                                           const Services& services, QWidget* parent)
    : CVarPageDlg(Template(), configuration, keyType, static_cast<uint8_t>(deviceType & 0xFF), std::string(),
                  ContentsPage, false, services.editor, parent),
      m_services(services) {
    // The new value sits where the editors have Save As: it is an edit here, not a command.
    OnCommand(IDC_NEW, [] {});
    OnCommand(IDC_CREDIT, [this] { OnCredit(); });
    for (int id : {IDC_WRITE, IDC_ADD, IDC_DELETE})
        OnCommand(id, [this] { OnModeChange(); });
    SetToolTipLookup([this](int id) { return id == IDC_VALUE ? JoinedTip(237, 238) : QString(); });
}

CCreditManagementDlg::~CCreditManagementDlg() = default;

bool CCreditManagementDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // The base disables Save As while a master key is loaded; its id is the new-value edit's.
    EnableItem(IDC_NEW, true);
    ShowItem(IDC_CARD, IsCardKind(GetDeviceKind()) != 0);
    m_euro = IsEuroType(GetKeyType()) != 0;
    m_decimals = std::clamp(GetAmountDecimals(), 0, CVarEdit::MaxDecimals);
    if (m_decimals > 0) {
        if (auto* value = Item<QLineEdit>(IDC_VALUE))
            value->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), value));
        // Digits are typed in the currency's smallest unit: the label says what 1 is worth.
        const std::string one = CVarEdit::FormatScaled(1, m_decimals).toStdString();
        SetDlgItemText(IDC_VALUE_LABEL, m_context.Format(kValueInSmallestUnitMsg, one.c_str()));
    }

    const int mode = m_services.settings.creditMode;
    CheckRadioButton(IDC_WRITE, IDC_DELETE, mode >= 0 && mode <= 2 ? IDC_WRITE + mode : 0);

    int found = 0;
    m_creditVar = LoadValue(found);
    m_currentEdit.Attach(*this, IDC_CURRENT, &m_context);
    m_currentEdit.Init(*this, m_creditVar, 0, 0, m_decimals);
    if (found)
        m_currentEdit.Load();
    else
        m_currentEdit.ShowNotValid();

    m_newValueVar = std::make_unique<CVar>(0, "", true, 'N', 0, "0", 0, 65535, 1, -1, false, false, 0);
    m_newValueVar->SetValue(m_currentEdit.GetRawValue(), 0);
    m_newEdit.Attach(*this, IDC_NEW, &m_context);
    m_newEdit.Init(*this, m_newValueVar.get(), 0, 0, m_decimals);
    m_newEdit.Load();

    SetDlgItemText(IDC_VALUE, QStringLiteral("0"));
    OnNotify(IDC_VALUE, Notify::Changed, [this] { OnValueChange(); });
    OnValueChange();
    UpdateModeButton();
    return true;
}

void CCreditManagementDlg::UpdateModeButton() {
    int caption = 135;
    m_operation = operations::CodeCreditSet;
    if (IsDlgButtonChecked(IDC_ADD) == 1) {
        caption = 134;
        m_operation = operations::CodeCreditAdd;
    } else if (IsDlgButtonChecked(IDC_DELETE) == 1) {
        caption = 181;
        m_operation = operations::CodeCreditSubtract;
    }
    SetDlgItemMsg(IDC_CREDIT, caption);
}

void CCreditManagementDlg::OnModeChange() {
    UpdateModeButton();
    OnValueChange();
}

void CCreditManagementDlg::OnValueChange() {
    auto* value = Item<QLineEdit>(IDC_VALUE);
    if (!value)
        return;
    const QString text = value->text();
    const int n = static_cast<int>(text.size());
    if (m_decimals > 0 && !(n > m_decimals && text[n - m_decimals - 1] == '.')) {
        // Digits shift in from the right: 1, 2, 3 typed with 2 decimals show 0.01, 0.12, 1.23.
        const int caret = value->hasSelectedText() ? value->selectionEnd() : value->cursorPosition();
        const int fromEnd = std::max(0, n - caret);
        const QString formatted = CVarEdit::FormatScaled(AmountOf(text), m_decimals);
        {
            const QSignalBlocker quiet(value);
            value->setText(formatted);
            value->setCursorPosition(std::max(0, static_cast<int>(formatted.size()) - fromEnd));
        }
        OnValueChange();
        return;
    }
    {
        // The amount is checked when Credit is pressed: a box here would take the focus from the
        // edit after the first digit and swallow the ones typed after it.
        const QSignalBlocker quiet(m_newEdit.Edit());
        m_newEdit.SetScaledText(QString::number(std::clamp<int64_t>(NewValue(), INT32_MIN, INT32_MAX)));
    }
    EnableItem(IDC_CREDIT, true);
}

int64_t CCreditManagementDlg::NewValue() const {
    const int64_t amount = AmountOf(GetDlgItemText(IDC_VALUE));
    const int64_t current = m_currentEdit.GetRawValue();
    if (IsDlgButtonChecked(IDC_ADD) == 1)
        return current + amount;
    if (IsDlgButtonChecked(IDC_DELETE) == 1)
        return current - amount;
    return amount;
}

bool CCreditManagementDlg::CheckNewValue() {
    const int64_t result = NewValue();
    const int32_t lowest = m_newValueVar->GetMin(0);
    const int32_t highest = m_newValueVar->GetMax(0);
    if (result >= lowest && result <= highest)
        return true;
    // Below zero only a deletion can go: it can take at most what the medium holds.
    const QString text = result < lowest
                             ? m_context.Format(kBelowZeroMsg, m_decimals,
                                                ScaleDown(m_currentEdit.GetRawValue() - lowest, m_decimals))
                             : m_context.Format(kAboveHighestMsg, m_decimals, ScaleDown(highest, m_decimals));
    m_context.boxes.MessageBox(this, text, MB_OK | MB_ICONEXCLAMATION);
    FocusValue();
    return false;
}

void CCreditManagementDlg::FocusValue() {
    if (auto* value = Item<QLineEdit>(IDC_VALUE)) {
        value->setFocus();
        value->selectAll();
    }
}

void CCreditManagementDlg::OnCredit() {
    if (!CheckNewValue())
        return;
    const int32_t amount = AmountOf(GetDlgItemText(IDC_VALUE));
    const int32_t target = m_newEdit.GetRawValue();
    KestrixSettings& settings = m_services.settings;
    CMemVarList list;
    CProgTransferDlg transfer(m_services.transfer, settings.driverName, &list, 1, this);
    if (const CVarList* master = settings.masterVars) {
        const CVar* pin1 = FindVarById(*master, kMasterPin1);
        const CVar* pin2 = FindVarById(*master, kMasterPin2);
        transfer.SetKeyData(0, 0, 0, static_cast<uint16_t>(pin1 ? pin1->GetValue(0) : 0),
                            static_cast<uint16_t>(pin2 ? pin2->GetValue(0) : 0));
    } else {
        transfer.SetKeyData(settings.readPassword[0], settings.readPassword[1], settings.readPassword[2],
                            static_cast<uint16_t>(settings.readPin1),
                            static_cast<uint16_t>(settings.readPin2));
    }
    transfer.SetCreditData(static_cast<uint16_t>(amount), static_cast<uint16_t>(target), m_euro ? 1 : 0);
    transfer.SetAskedChanges(m_askedChanges);
    transfer.SetMediumShown(m_mediumShown);
    transfer.DoModal(m_operation);
    m_askedChanges = transfer.GetAskedChanges();
    if (!transfer.IsSuccess()) {
        OnCancel();
        return;
    }
    // The next credit writes the same medium, as this one left it.
    m_mediumShown = transfer.GetMediumShown();
    // The next change starts from the credit just written. Without a credit variable in the
    // configuration there is nothing to set: the edit shows the target all the same.
    if (m_creditVar) {
        m_creditVar->SetValue(target, 0);
        m_currentEdit.Load();
    } else {
        m_currentEdit.SetScaledText(QString::number(target));
    }
    SetDlgItemText(IDC_VALUE, QStringLiteral("0"));
    FocusValue();
}

void CCreditManagementDlg::OnCancel() {
    // A mode stored outside the three leaves no radio checked and works as Write new credit,
    // which is what is remembered then.
    const int checked = GetCheckedRadioButton(IDC_WRITE, IDC_DELETE);
    m_services.settings.creditMode = checked == 0 ? 0 : checked - IDC_WRITE;
    EndDialog(IDCANCEL);
}

} // namespace kestrix::shell
