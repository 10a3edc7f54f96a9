/*
 * Lets the operator fill in a PIN access key and narrow its flags, using the shared layout and
 * bindings without adding any of its own. OnInitDialog binds and loads the controls before
 * UpdateControls, because the enabling depends on the ticks that were loaded. StoreControls
 * validates, stores and then stamps random numbers into variables that have no control here.
 */
#include "kestrix/editors/types/CAccessKeyPinTplDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/AccessKeyLayout.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace accesskey;

CAccessKeyPinTplDlg::CAccessKeyPinTplDlg(CMemVarList& source, int type, uint8_t deviceKind,
                                         std::string cfgFileName, int pageKind, bool checksumFlag,
                                         const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    // The user code edit is open only while this box is ticked, so each click works out the
    // enabling again.
    OnCommand(IDC_USER_CODE_CHECK, [this] { UpdateControls(); });
}

std::unique_ptr<CVarPageDlg> CAccessKeyPinTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CAccessKeyPinTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                                 a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CAccessKeyPinTplDlg::Template() {
    namespace S = ControlStyle;
    // The flags box ends at 125 + 112 = 237, the buttons start at 244, and the height of 264
    // leaves 20 for their row.
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(Width, 264));
    AddValidationAndCodes(t.controls);
    AddFlags(t.controls, 125, IDC_FLAGS);
    pagelayout::AddSaveCancelOk(t.controls, Width, 244, "OK", S::Hidden | S::Disabled);
    return t;
}

bool CAccessKeyPinTplDlg::OnInitDialog() {
    CVarPageDlg::OnInitDialog();
    if (!ShowTypeTitle())
        return false;
    std::vector<VarBinding> bindings = LeadingEdits();
    // Kept in a local because begin and end must come from the same vector. The shared parts
    // follow each other directly here, with nothing between them.
    const std::vector<VarBinding> rest = TrailingBindings();
    bindings.insert(bindings.end(), rest.begin(), rest.end());
    BindControls(bindings);
    LoadControls();
    UpdateControls();
    return true;
}

void CAccessKeyPinTplDlg::UpdateControls() {
    const auto enable = [this](int id, bool on) {
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(on);
    };
    for (int id : {IDC_OPERATOR, IDC_USER_PIN, IDC_VALID_FIRST, IDC_VALID_SECOND, IDC_USER_CODE_CHECK})
        enable(id, true);
    enable(IDC_USER_CODE, IsDlgButtonChecked(IDC_USER_CODE_CHECK) == 1);
    // A flag the template grants may be taken away here, never one it withholds.
    for (int id : {IDC_MASTER, IDC_CREATE_ACCESS, IDC_WORK_STATIONS, IDC_OPEN_CONFIG, IDC_MODIFY_CONFIG,
                   IDC_RESET_AUDIT, IDC_SEND_CONFIG})
        enable(id, IsDlgButtonChecked(id) == 1);
    // Shown for information only: these flags stay locked even when the template grants them.
    for (int id : {IDC_CREATE_USER, IDC_SYSTEM_PROGRAMMING, IDC_NO_PIN_VALIDATION, IDC_MODIFY_SYSTEM_PIN})
        enable(id, false);
}

int CAccessKeyPinTplDlg::StoreControls() {
    if (ValidateControls() != 0)
        return 1;
    StoreBoundControls();
    // Reached only after validation, so a refused OK draws no numbers. Variables 2 and 831 share
    // one draw and 3 and 832 another, so each pair is given a common number.
    StampRandom(m_source, {800});
    StampRandom(m_source, {2, 831});
    StampRandom(m_source, {3, 832});
    return 0;
}

} // namespace kestrix::editors
