/*
 * Edits the password and codes of a key through controls bound to variables of its list, and
 * stamps seven clock variables when the page is stored. OnInitDialog binds and loads the controls,
 * then sets m_bound; until then UpdateControls does nothing and StoreControls refuses. Storing
 * checks the edits before it writes codes or clock. The time comes from a callable given to the
 * constructor, or from LocalNow when that is empty.
 */
#include "kestrix/editors/types/CSystemPasswordTplDlg.h"

#include "kestrix/editors/CVarCheck.h"
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;

namespace {

const VarBinding Bindings[] = {
    {CSystemPasswordTplDlg::IDC_SYSTEM_PASSWORD, 505, 0, BindKind::Edit, 0,
     CSystemPasswordTplDlg::IDC_SYSTEM_PASSWORD_LABEL},
    {CSystemPasswordTplDlg::IDC_OPERATOR_CODE, 16, 0, BindKind::Edit, 0,
     CSystemPasswordTplDlg::IDC_OPERATOR_CODE_LABEL},
    {CSystemPasswordTplDlg::IDC_USER_CODE_CHECK, 902, 0, BindKind::Check},
    {CSystemPasswordTplDlg::IDC_USER_CODE, 18, 0, BindKind::Edit},
};

// The key's clock: second, minute, hour, day of the week (1 = Sunday), day, month, year % 100.
constexpr uint16_t ClockVars[] = {509, 510, 511, 512, 513, 514, 515};

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

CSystemPasswordTplDlg::CSystemPasswordTplDlg(const EditorArgs& a, Clock clock)
    : CVarPageDlg(Template(), *a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind, a.checksumFlag,
                  *a.context, a.parent),
      m_clock(clock ? std::move(clock) : Clock(LocalNow)) {
    OnCommand(IDC_USER_CODE_CHECK, [this] { OnUserCode(); });
}

std::unique_ptr<CVarPageDlg> CSystemPasswordTplDlg::Make(const EditorArgs& args) {
    return std::make_unique<CSystemPasswordTplDlg>(args);
}

DialogTemplate CSystemPasswordTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Number = S::Number | S::Right;
    DialogTemplate t = BaseTemplate(IDD);
    // Moves every control but the title to the button row at 128 - 22 = 106, so it must run before
    // the page's own controls are inserted; later it would move them too.
    pagelayout::PlaceButtonsAtBottom(t, QSize(240, 128));
    t.controls.insert(
        t.controls.end(),
        {
            {IDC_GENERAL, K::GroupBox, QRect(7, 27, 226, 72), "GENERAL", 548},
            {IDC_SYSTEM_PASSWORD_LABEL, K::Static, QRect(15, 43, 110, 8), "System &password:", 549},
            {IDC_SYSTEM_PASSWORD, K::Edit, QRect(130, 41, 90, 12), "", -1, Number | S::Password, 386},
            {IDC_OPERATOR_CODE_LABEL, K::Static, QRect(15, 61, 110, 8), "&Operator Code:", 534},
            {IDC_OPERATOR_CODE, K::Edit, QRect(130, 59, 90, 12), "", -1, Number, 270},
            {IDC_USER_CODE_CHECK, K::Check, QRect(15, 78, 110, 10), "&User Code", 535, S::None, 273},
            {IDC_USER_CODE, K::Edit, QRect(130, 77, 90, 12), "", -1, Number, 272},
        });
    return t;
}

bool CSystemPasswordTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // Without a title the page still opens, but unbound: m_bound stays false and StoreControls
    // returns 1.
    if (!ShowTypeTitle())
        return true;
    BindControls(Bindings);
    LoadControls();
    m_bound = true;
    UpdateControls();
    return true;
}

void CSystemPasswordTplDlg::UpdateControls() {
    if (!m_bound)
        return;
    Bound(IDC_USER_CODE_CHECK)->Enable(true);
    Bound(IDC_USER_CODE)->Enable(IsDlgButtonChecked(IDC_USER_CODE_CHECK) == 1);
}

void CSystemPasswordTplDlg::OnUserCode() {
    UpdateControls();
}

int CSystemPasswordTplDlg::StoreControls() {
    if (!m_bound)
        return 1;
    // The first edit that fails ends the store with 1, before any variable is written.
    for (const int id : {IDC_OPERATOR_CODE, IDC_SYSTEM_PASSWORD, IDC_USER_CODE})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    StoreBoundControls();
    // One reading serves all seven values, so they belong to the same moment. Their order must
    // match ClockVars. The tm fields count from other bases: tm_wday 0 (Sunday) is stored as 1,
    // tm_mon 2 (March) as 3, tm_year 123 as 23.
    const std::tm now = m_clock();
    const int32_t values[] = {now.tm_sec,  now.tm_min,     now.tm_hour,      now.tm_wday + 1,
                              now.tm_mday, now.tm_mon + 1, now.tm_year % 100};
    for (size_t i = 0; i < std::size(ClockVars); ++i)
        SetVarValueById(m_source, ClockVars[i], values[i], 0);
    return 0;
}

} // namespace kestrix::editors
