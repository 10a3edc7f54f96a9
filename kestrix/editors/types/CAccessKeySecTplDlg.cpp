/*
 * Extends the shared access key page with a box of old and new system PINs and passwords.
 * OnInitDialog places this editor's bindings between the two shared groups, loads the controls and
 * then sets the enabling. The manual PIN box links two steps: UpdateControls opens the new PIN
 * edits while it is ticked, and StoreControls keeps their contents only in that case. On OK,
 * values are validated and stored first and random numbers are stamped over them afterwards.
 */
#include "kestrix/editors/types/CAccessKeySecTplDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/AccessKeyLayout.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace accesskey;

CAccessKeySecTplDlg::CAccessKeySecTplDlg(CMemVarList& source, int type, uint8_t deviceKind,
                                         std::string cfgFileName, int pageKind, bool checksumFlag,
                                         const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    // Both boxes decide whether other edits are open, so a click on either one works out the
    // enabling again.
    OnCommand(IDC_USER_CODE_CHECK, [this] { UpdateControls(); });
    OnCommand(IDC_MANUAL_PIN, [this] { UpdateControls(); });
}

std::unique_ptr<CVarPageDlg> CAccessKeySecTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CAccessKeySecTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                                 a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CAccessKeySecTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t secret = S::Number | S::Password;
    // The system security box takes y 125 to 252, which moves the flags down to 256. They end at
    // 368, the buttons start at 374, and the height of 394 leaves 20 for their row.
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(Width, 394));
    AddValidationAndCodes(t.controls);
    const std::vector<ControlSpec> own = {
        {IDC_SYSTEM_SECURITY, K::GroupBox, QRect(7, 125, 287, 127), "SICUREZZA SISTEMA", 573},
        {IDC_OLD_PINS, K::GroupBox, QRect(14, 137, 134, 46), "PINs", 574},
        {IDC_OLD_PIN1_LABEL, K::Static, QRect(20, 151, 70, 8), "Vecchio PIN 1:", 575},
        {IDC_OLD_PIN1, K::Edit, QRect(92, 149, 48, 12), "", -1, secret, 372},
        {IDC_OLD_PIN2_LABEL, K::Static, QRect(20, 167, 70, 8), "Vecchio PIN 2:", 576},
        {IDC_OLD_PIN2, K::Edit, QRect(92, 165, 48, 12), "", -1, secret, 372},
        {IDC_NEW_PINS, K::GroupBox, QRect(152, 137, 136, 46), "PASSWORD", 580},
        {IDC_NEW_PIN1_LABEL, K::Static, QRect(158, 151, 70, 8), "Nuovo PIN 1:", 578},
        {IDC_NEW_PIN1, K::Edit, QRect(232, 149, 48, 12), "", -1, secret, 373},
        {IDC_NEW_PIN2_LABEL, K::Static, QRect(158, 167, 70, 8), "Nuovo PIN 2:", 579},
        {IDC_NEW_PIN2, K::Edit, QRect(232, 165, 48, 12), "", -1, secret, 373},
        {IDC_MANUAL_PIN, K::Check, QRect(14, 187, 272, 10), "Impostazione manuale PIN (modo non sicuro)", 577,
         S::None, 377},
        {IDC_OLD_PASSWORD_LABEL, K::Static, QRect(14, 202, 136, 8), "Vecchia Pw:", 581},
        {IDC_OLD_PASSWORD, K::Edit, QRect(14, 211, 60, 12), "", -1, secret, 371},
        {IDC_NEW_PASSWORD_LABEL, K::Static, QRect(152, 202, 136, 8), "Nuova Pw:", 582},
        {IDC_NEW_PASSWORD, K::Edit, QRect(152, 211, 60, 12), "", -1, secret, 374},
        {IDC_AUDIT_PASSWORD_LABEL, K::Static, QRect(14, 227, 136, 8), "Nuova Pw Audit/Cfg:", 583},
        {IDC_AUDIT_PASSWORD, K::Edit, QRect(14, 236, 60, 12), "", -1, secret, 375},
        {IDC_RESET_PASSWORD_LABEL, K::Static, QRect(152, 227, 136, 8), "Nuova Pw Azzeram. audit:", 584},
        {IDC_RESET_PASSWORD, K::Edit, QRect(152, 236, 60, 12), "", -1, secret, 376},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    AddFlags(t.controls, 256, IDC_STATIC);
    pagelayout::AddSaveCancelOk(t.controls, Width, 374, "OK");
    return t;
}

bool CAccessKeySecTplDlg::OnInitDialog() {
    CVarPageDlg::OnInitDialog();
    if (!ShowTypeTitle())
        return false;
    std::vector<VarBinding> bindings = LeadingEdits();
    // These sit between the shared groups to keep the order of validation. The manual PIN box is
    // absent on purpose: no variable stands behind it, so its tick is read straight from the
    // control and is not stored with the key.
    const std::vector<VarBinding> own = {
        {IDC_OLD_PASSWORD, 803, 0, BindKind::Edit, 0, IDC_OLD_PASSWORD_LABEL},
        {IDC_NEW_PASSWORD, 804, 0, BindKind::Edit, 0, IDC_NEW_PASSWORD_LABEL},
        {IDC_OLD_PIN1, 806, 0, BindKind::Edit, 0, IDC_OLD_PIN1_LABEL},
        {IDC_OLD_PIN2, 807, 0, BindKind::Edit, 0, IDC_OLD_PIN2_LABEL},
        {IDC_NEW_PIN1, 808, 0, BindKind::Edit, 0, IDC_NEW_PIN1_LABEL},
        {IDC_NEW_PIN2, 809, 0, BindKind::Edit, 0, IDC_NEW_PIN2_LABEL},
        {IDC_AUDIT_PASSWORD, 811, 0, BindKind::Edit, 0, IDC_AUDIT_PASSWORD_LABEL},
        {IDC_RESET_PASSWORD, 812, 0, BindKind::Edit, 0, IDC_RESET_PASSWORD_LABEL},
    };
    bindings.insert(bindings.end(), own.begin(), own.end());
    // A named copy, since begin and end have to belong to the same vector.
    const std::vector<VarBinding> rest = TrailingBindings();
    bindings.insert(bindings.end(), rest.begin(), rest.end());
    BindControls(bindings);
    LoadControls();
    UpdateControls();
    return true;
}

void CAccessKeySecTplDlg::UpdateControls() {
    // An id with no bound control is passed over, so the lists below may name controls without
    // checking for them first.
    const auto enable = [this](int id, bool on) {
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(on);
    };
    // The type is spelled out because the list mixes ids from the shared enum and from this class;
    // with two enum types the compiler could not deduce one for the loop.
    for (int id : std::initializer_list<int>{
             IDC_OPERATOR, IDC_USER_PIN, IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_OLD_PIN1, IDC_OLD_PIN2,
             IDC_AUDIT_PASSWORD, IDC_RESET_PASSWORD, IDC_VALID_FIRST, IDC_VALID_SECOND, IDC_USER_CODE_CHECK,
             IDC_MASTER, IDC_CREATE_ACCESS, IDC_WORK_STATIONS, IDC_OPEN_CONFIG, IDC_MODIFY_CONFIG,
             IDC_RESET_AUDIT, IDC_SEND_CONFIG, IDC_MODIFY_SYSTEM_PIN})
        enable(id, true);
    // These three flags can be seen but not changed here. Modify System PIN/Pw is open in this
    // editor, whereas the PIN access key editor locks it.
    for (int id : {IDC_CREATE_USER, IDC_SYSTEM_PROGRAMMING, IDC_NO_PIN_VALIDATION})
        enable(id, false);
    enable(IDC_USER_CODE, IsDlgButtonChecked(IDC_USER_CODE_CHECK) == 1);
    // While the box is clear the new PINs are closed, because StoreControls will replace whatever
    // they hold.
    const bool manual = IsDlgButtonChecked(IDC_MANUAL_PIN) == 1;
    enable(IDC_NEW_PIN1, manual);
    enable(IDC_NEW_PIN2, manual);
}

int CAccessKeySecTplDlg::StoreControls() {
    // A failed validation returns before anything is stored or drawn.
    if (ValidateControls() != 0)
        return 1;
    StoreBoundControls();
    // Variables 800 and 801 come from separate draws, so they are independent of each other.
    // Variables 2 and 831 share one draw, as do 3 and 832. None of these six has a control in this
    // dialog, so the operator does not see the new numbers here.
    StampRandom(m_source, {800});
    StampRandom(m_source, {801});
    StampRandom(m_source, {2, 831});
    StampRandom(m_source, {3, 832});
    // Has to come after StoreBoundControls, since 808 and 809 are bound to the new PIN edits and
    // storing later could put the old text back. With the box ticked, the typed PINs stand.
    // Otherwise each gets a draw of its own, so the two are not tied to each other.
    if (IsDlgButtonChecked(IDC_MANUAL_PIN) != 1) {
        StampRandom(m_source, {808});
        StampRandom(m_source, {809});
    }
    return 0;
}

} // namespace kestrix::editors
