/*
 * Edits the credit and counter of a service key beside its security settings and codes.
 * OnInitDialog selects the two variables once and keeps the pointers, because StoreControls
 * repairs those same variables after the bound controls have been written. The key type decides
 * whether the user code appears and whether checksum spans take part. Enabling follows the user
 * code check box through UpdateControls.
 */
#include "kestrix/editors/types/CCreditCounterSecTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace keysecurity;

namespace {

constexpr int KeyReaderSetupType = 7;

// The checksum spans of the key-reader setup: checksum variable, first variable, and the message
// that names the span when its sum is wrong.
struct ChecksumSpan {
    uint16_t checksumId, firstId;
    int message;
};
// The first entry, for example, keeps its checksum in variable 321, starts its span at variable
// 319 and reports a wrong sum with message 159.
constexpr ChecksumSpan ChecksumSpans[] = {{321, 319, 159}, {322, 200, 161}, {323, 317, 162}};
constexpr int MsgProgramAgain = 160;

} // namespace

CCreditCounterSecTplDlg::CCreditCounterSecTplDlg(CMemVarList& source, int type, uint8_t deviceKind,
                                                 std::string cfgFileName, int pageKind, bool checksumFlag,
                                                 const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    // The user code field depends on this box, so each click has to work out the enabled state
    // again.
    OnCommand(IDC_USER_CODE_CHECK, [this] { UpdateControls(); });
}

std::unique_ptr<CVarPageDlg> CCreditCounterSecTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CCreditCounterSecTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                                     a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CCreditCounterSecTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(Width, 166));
    AddSecurityAndCodes(t.controls, 30, true);
    const std::vector<ControlSpec> own = {
        {IDC_CREDIT_BOX, K::GroupBox, QRect(7, 109, 227, 32), "CREDIT", 602},
        {IDC_CREDIT_LABEL, K::Static, QRect(14, 124, 44, 8), "&Credit:", 603},
        {IDC_CREDIT, K::Edit, QRect(60, 122, 56, 12), "", -1, number, 274},
        {IDC_COUNTER_LABEL, K::Static, QRect(122, 124, 44, 8), "Coun&ter:", 604},
        {IDC_COUNTER, K::Edit, QRect(170, 122, 56, 12), "", -1, number, 323},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    pagelayout::AddSaveCancelOk(t.controls, Width, 146, "Ok");
    return t;
}

bool CCreditCounterSecTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    bool creditValid = false;
    bool counterValid = false;
    // The selection must come before the bindings are built, since it decides which variable ids
    // the two edits are bound to.
    m_credit = SelectCreditVar(creditValid);
    m_counter = SelectCounterVar(counterValid);
    std::vector<VarBinding> bindings = SecurityBindings(true);
    // When no credit variable was selected the edit is still bound, to id 10; the counter falls
    // back to 401 in the same way. The binding list therefore keeps its shape for each key.
    bindings.push_back({IDC_CREDIT, static_cast<uint16_t>(m_credit ? m_credit->GetId() : 10), 0,
                        BindKind::Amount, 0, IDC_CREDIT_LABEL});
    bindings.push_back({IDC_COUNTER, static_cast<uint16_t>(m_counter ? m_counter->GetId() : 401), 0,
                        BindKind::Edit, 0, IDC_COUNTER_LABEL});
    BindControls(bindings);
    LoadControls();
    // An invalid selection does not stop the dialog; the edit is only marked. This has to follow
    // BindControls, because Bound looks up the control created for the edit.
    if (!creditValid)
        if (auto* credit = Bound<CVarEdit>(IDC_CREDIT))
            credit->ShowNotValid();
    if (!counterValid)
        if (auto* counter = Bound<CVarEdit>(IDC_COUNTER))
            counter->ShowNotValid();
    ShowItem(IDC_USER_CODE_LABEL, false);
    // The label is already hidden for each type at this point; types 7 and 9 lose the check box
    // and the field as well.
    if (GetKeyType() == KeyReaderSetupType || GetKeyType() == 9)
        for (int id : {IDC_USER_CODE_CHECK, IDC_USER_CODE, IDC_USER_CODE_LABEL})
            ShowItem(id, false);
    UpdateControls();
    if (GetKeyType() == KeyReaderSetupType)
        for (const ChecksumSpan& span : ChecksumSpans)
            if (CheckGroupChecksum(span.checksumId, span.firstId) == 0)
                m_context.boxes.MessageBox(this,
                                           m_context.Text(span.message) + m_context.Text(MsgProgramAgain),
                                           MB_OK | MB_ICONEXCLAMATION);
    return true;
}

void CCreditCounterSecTplDlg::UpdateControls() {
    for (int id : std::initializer_list<int>{IDC_PIN1, IDC_PIN2, IDC_ACCESS1, IDC_ACCESS2, IDC_OPERATOR,
                                             IDC_CREDIT, IDC_COUNTER, IDC_USER_CODE_CHECK})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(true);
    // Runs after the loop above, which leaves this field out because it may be edited only while
    // its box is checked.
    if (CVarCtrl* userCode = Bound(IDC_USER_CODE))
        userCode->Enable(IsDlgButtonChecked(IDC_USER_CODE_CHECK) == 1);
}

int CCreditCounterSecTplDlg::StoreControls() {
    // Validation comes first so that a rejected entry returns 1 before anything is stored.
    if (ValidateControls() != 0)
        return 1;
    StoreBoundControls();
    // A nonzero result means the edit may no longer match its variable, so it is loaded again. The
    // counter is treated alike.
    if (RepairCreditVar(m_credit) != 0)
        if (auto* credit = Bound<CVarEdit>(IDC_CREDIT))
            credit->Load();
    if (RepairCounterVar(m_counter) != 0)
        if (auto* counter = Bound<CVarEdit>(IDC_COUNTER))
            counter->Load();
    // Stamping must stay last: the sums have to cover the values as stored and repaired, or the
    // check in OnInitDialog would report them the next time.
    if (GetKeyType() == KeyReaderSetupType)
        for (const ChecksumSpan& span : ChecksumSpans)
            StoreGroupChecksum(span.checksumId, span.firstId, span.checksumId);
    return 0;
}

} // namespace kestrix::editors
