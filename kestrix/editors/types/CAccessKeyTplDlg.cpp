/*
 * Shows the contents of an access key: its validity, codes, old system password and flags.
 * OnInitDialog works in two passes, first loading the master flag alone to choose the title, then
 * binding and loading the full set. Enabling is set once at the end and not worked out again on
 * clicks, because this class adds no command handlers and does not override UpdateControls. It
 * does not override StoreControls either, and draws no random numbers, unlike the two template
 * editors of access keys.
 */
#include "kestrix/editors/types/CAccessKeyTplDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/ContentsView.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace contents;

CAccessKeyTplDlg::CAccessKeyTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                                   int pageKind, bool checksumFlag, const EditorContext& context,
                                   QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {}

std::unique_ptr<CVarPageDlg> CAccessKeyTplDlg::Make(const EditorArgs& a) {
    // The list and the context are dereferenced here, so the arguments must carry both; the caller
    // owns the dialog that is returned.
    return std::make_unique<CAccessKeyTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                              a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CAccessKeyTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    // The codes box spans x 7 to 147 and the system security box 151 to 294, which leaves a gap of
    // 4 and the usual right margin of 7 in a width of 301. Both end at y 121, the flags box runs
    // from 125 to 237 and the buttons start at 244.
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(301, 264));
    AddTitleAndCodes(t.controls, 301, QRect(7, 75, 140, 46), true);
    // The validation box is 46 high because this page has no user PIN row. Only the old system
    // password is masked; the validity numbers can be read and are right-aligned.
    const std::vector<ControlSpec> own = {
        {IDC_VALIDATION, K::GroupBox, QRect(7, 25, 287, 46), "KEY VALIDATION", 528},
        {IDC_USER_ID1_LABEL, K::Static, QRect(14, 39, 52, 8), "User ID 1:", 529},
        {IDC_USER_ID1, K::Edit, QRect(68, 37, 84, 12), "", -1, S::None, 356},
        {IDC_USER_ID2_LABEL, K::Static, QRect(158, 39, 52, 8), "User ID 2:", 530},
        {IDC_USER_ID2, K::Edit, QRect(212, 37, 74, 12), "", -1, S::None, 356},
        {IDC_VALID_LABEL, K::Static, QRect(14, 55, 60, 8), "Valid until:", 532},
        {IDC_VALID_FIRST, K::Edit, QRect(76, 53, 30, 12), "", -1, number, 358},
        {IDC_VALID_SECOND, K::Edit, QRect(108, 53, 30, 12), "", -1, number, 359},
        {IDC_SYSTEM_SECURITY, K::GroupBox, QRect(151, 75, 143, 46), "SYSTEM SECURITY", 573},
        {IDC_OLD_PASSWORD_LABEL, K::Static, QRect(158, 89, 128, 8), "Old system password:", 581},
        {IDC_OLD_PASSWORD, K::Edit, QRect(158, 102, 60, 12), "", -1, S::Number | S::Password, 371},
        {IDC_FLAGS, K::GroupBox, QRect(7, 125, 287, 112), "ENABLING FLAGS", 536},
        {IDC_MASTER, K::Check, QRect(14, 138, 136, 10), "Master Key", 537, S::None, 360},
        {IDC_CREATE_ACCESS, K::Check, QRect(14, 152, 136, 10), "Create Access Key", 538, S::None, 361},
        {IDC_CREATE_USER, K::Check, QRect(14, 166, 136, 10), "Create new User Keys", 539, S::None, 362},
        {IDC_WORK_STATIONS, K::Check, QRect(14, 180, 136, 10), "Work stations", 540, S::None, 363},
        {IDC_OPEN_CONFIG, K::Check, QRect(14, 194, 136, 10), "Open configurations", 541, S::None, 364},
        {IDC_MODIFY_CONFIG, K::Check, QRect(14, 208, 136, 10), "Modify Configurations", 542, S::None, 365},
        {IDC_SEND_CONFIG, K::Check, QRect(152, 138, 136, 10), "Send Configurations", 543, S::None, 366},
        {IDC_SYSTEM_PROGRAMMING, K::Check, QRect(152, 152, 136, 10), "System programming", 544, S::None, 367},
        {IDC_MODIFY_SYSTEM_PIN, K::Check, QRect(152, 166, 136, 10), "Modify System PIN/Pw", 545, S::None,
         368},
        {IDC_RESET_AUDIT, K::Check, QRect(152, 180, 136, 10), "Reset audit", 546, S::None, 369},
        {IDC_NO_PIN_VALIDATION, K::Check, QRect(14, 222, 272, 10), "No UserPIN validation", 547, S::None,
         370},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    AddButtons(t.controls, 301, 244);
    return t;
}

bool CAccessKeyTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // The master flag first: a master key is titled as one whatever type it was read as.
    static const VarBinding master[] = {{IDC_MASTER, 815, 0, BindKind::Check}};
    // The tick has to be loaded before the title is chosen, because the test below reads it from
    // the control and not from the variable.
    BindControls(master);
    LoadControls();
    // With variable 815 set, a key read as type 25 is looked up under MasterKeyType; with it
    // clear, the lookup uses 25.
    const int titleType = IsDlgButtonChecked(IDC_MASTER) == 1 ? MasterKeyType : GetKeyType();
    std::string title;
    // A type with no title for this device kind ends the opening with a message, before the
    // remaining controls are bound.
    if (!ConfFile().GetTypeTitle(titleType, GetDeviceKind(), title)) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgTypeNotValid), MB_OK);
        return false;
    }
    // The title is converted from code page 1252 first, so that upper-casing works on whole
    // characters and also covers accented letters.
    SetDlgItemText(IDC_TITLE, FromCp1252(title).toUpper());
    // The master flag is listed again so that the enabling loop below covers it with the others.
    // Entries without a label are the check boxes, which carry their own text, and the second
    // validity edit, which shares the label of the first.
    static const VarBinding bindings[] = {
        {IDC_MASTER, 815, 0, BindKind::Check},
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit, 0, IDC_USER_CODE_LABEL},
        {IDC_OLD_PASSWORD, 803, 0, BindKind::Edit, 0, IDC_OLD_PASSWORD_LABEL},
        {IDC_VALID_FIRST, 813, 0, BindKind::Edit, 0, IDC_VALID_LABEL},
        {IDC_VALID_SECOND, 814, 0, BindKind::Edit},
        {IDC_CREATE_ACCESS, 816, 0, BindKind::Check},
        {IDC_WORK_STATIONS, 817, 0, BindKind::Check},
        {IDC_OPEN_CONFIG, 818, 0, BindKind::Check},
        {IDC_MODIFY_CONFIG, 819, 0, BindKind::Check},
        {IDC_CREATE_USER, 820, 0, BindKind::Check},
        {IDC_SYSTEM_PROGRAMMING, 821, 0, BindKind::Check},
        {IDC_RESET_AUDIT, 822, 0, BindKind::Check},
        {IDC_SEND_CONFIG, 823, 0, BindKind::Check},
        {IDC_MODIFY_SYSTEM_PIN, 824, 0, BindKind::Check},
        {IDC_NO_PIN_VALIDATION, 825, 0, BindKind::Check},
        {IDC_USER_ID1, 827, 0, BindKind::Edit, 0, IDC_USER_ID1_LABEL},
        {IDC_USER_ID2, 829, 0, BindKind::Edit, 0, IDC_USER_ID2_LABEL},
    };
    BindControls(bindings);
    LoadControls();
    // This view has no enabling rule: a control whose variable the key lacks stays enabled and
    // empty, as the others are.
    for (const VarBinding& b : bindings) {
        // Works by control id and not through the bound control, so the result does not depend on
        // a binding having found its variable.
        EnableItem(b.controlId, true);
        if (b.labelId != 0)
            EnableItem(b.labelId, true);
    }
    // Must follow the loop, which has just enabled these three along with the rest.
    for (int id : {IDC_CREATE_USER, IDC_SYSTEM_PROGRAMMING, IDC_NO_PIN_VALIDATION})
        EnableItem(id, false);
    return true;
}

} // namespace kestrix::editors
