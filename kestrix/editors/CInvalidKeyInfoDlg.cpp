/*
 * Shows six stored values in a read-only window. The template gives the controls their places, ids
 * and message numbers. When the dialog starts, one table drives the filling: a row names a
 * control, a variable and whether its value is an amount. Row i belongs to edit i, and each edit
 * is attached, bound and loaded in that order. No edit is ever stored here, so the variables keep
 * their values.
 */
#include "kestrix/editors/CInvalidKeyInfoDlg.h"

namespace kestrix::editors {

using namespace platform::ui;

namespace {

struct Shown {
    int controlId;
    uint16_t varId;
    bool amount; // shown with the credits' decimals
};
// Entry i is used with m_edits[i], so the table needs at least as many rows as that array has
// elements. A further value needs a row here, a larger array and an edit with the same control id
// in Template.
constexpr Shown kShown[] = {
    {CInvalidKeyInfoDlg::IDC_CREDIT1, 10, true},    {CInvalidKeyInfoDlg::IDC_CREDIT2, 11, true},
    {CInvalidKeyInfoDlg::IDC_FREE1, 58, true},      {CInvalidKeyInfoDlg::IDC_FREE2, 59, true},
    {CInvalidKeyInfoDlg::IDC_COUNTER1, 401, false}, {CInvalidKeyInfoDlg::IDC_COUNTER2, 402, false},
};

} // namespace

DialogTemplate CInvalidKeyInfoDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t shown = S::ReadOnly | S::Right;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(264, 136);
    t.caption = "Key/Card Not Valid";
    t.captionMsg = 496;
    t.controls = {
        {IDC_NOT_VALID, K::Static, QRect(7, 7, 250, 8), "", 497},
        {IDC_ADVICE, K::Static, QRect(7, 17, 250, 8)},
        {1228, K::GroupBox, QRect(7, 30, 122, 46), "CREDIT", 500},
        {1046, K::Static, QRect(13, 44, 64, 8), "Credit 1:", 501},
        {IDC_CREDIT1, K::Edit, QRect(79, 42, 44, 12), "", -1, shown},
        {1047, K::Static, QRect(13, 59, 64, 8), "Credit 2:", 502},
        {IDC_CREDIT2, K::Edit, QRect(79, 57, 44, 12), "", -1, shown},
        {1229, K::GroupBox, QRect(135, 30, 122, 46), "FREE CREDIT", 503},
        {1048, K::Static, QRect(141, 44, 64, 8), "Free credit 1:", 504},
        {IDC_FREE1, K::Edit, QRect(207, 42, 44, 12), "", -1, shown},
        {1049, K::Static, QRect(141, 59, 64, 8), "Free credit 2:", 505},
        {IDC_FREE2, K::Edit, QRect(207, 57, 44, 12), "", -1, shown},
        {1230, K::GroupBox, QRect(7, 82, 122, 46), "COUNTERS", 506},
        {1050, K::Static, QRect(13, 96, 64, 8), "Counter 1:", 507},
        {IDC_COUNTER1, K::Edit, QRect(79, 94, 44, 12), "", -1, shown},
        {1051, K::Static, QRect(13, 111, 64, 8), "Counter 2:", 508},
        {IDC_COUNTER2, K::Edit, QRect(79, 109, 44, 12), "", -1, shown},
        {IDOK, K::Button, QRect(207, 114, 50, 14), "OK", 452, S::Default},
    };
    return t;
}

// Only references to list and context are kept, so both must outlive the dialog.
CInvalidKeyInfoDlg::CInvalidKeyInfoDlg(uint8_t decimals, CMemVarList& list, const EditorContext& context,
                                       QWidget* parent)
    : Dialog(Template(), context.Lookup(), parent), m_decimals(decimals), m_list(list), m_context(context) {}

CInvalidKeyInfoDlg::~CInvalidKeyInfoDlg() = default;

bool CInvalidKeyInfoDlg::OnInitDialog() {
    // The template leaves this text empty: a control entry carries one message number, and the
    // advice is joined from two.
    SetDlgItemText(IDC_ADVICE, (m_context.Text(498) + m_context.Text(499)));
    for (size_t i = 0; i < m_edits.size(); ++i) {
        const Shown& s = kShown[i];
        CVarEdit& edit = m_edits[i];
        edit.Attach(*this, s.controlId, &m_context);
        // A variable the list lacks leaves its edit unbound and empty.
        edit.Init(*this, FindMemVarById(m_list, s.varId), 0, 0, s.amount ? m_decimals : 0);
        // With m_decimals 2, a raw credit of 1234 is shown as 12.34; counters get 0 decimals and
        // show the variable's own text.
        edit.Load();
    }
    return true;
}

} // namespace kestrix::editors
