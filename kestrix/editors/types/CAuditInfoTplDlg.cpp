/*
 * Fills a read-only dialog with the page pointers, counters, codes and clock of an audit key that
 * has been read. OnInitDialog lets ShowAuditTitle set the second wording, which ToolTipText
 * consults for the two block counters. Page figures need arithmetic, so ShowPageFigures writes
 * them straight into their edits, while the codes and block counts go through variable bindings. A
 * page figure whose variable is missing appears as question marks.
 */
#include "kestrix/editors/types/CAuditInfoTplDlg.h"

namespace kestrix::editors {

using namespace platform::ui;

namespace {

enum : int {
    MsgInfoCaption = 792,
    // The base lies one below the Sunday text so that a day number can be added directly: 1 gives
    // 780 and 7 gives 786. Message 779 itself is no day name; ToolTipText uses it for the page
    // count.
    MsgClock = 779, // 780 to 786: Sunday to Saturday
};

const QString Unknown = QStringLiteral("???");

} // namespace

CAuditInfoTplDlg::CAuditInfoTplDlg(CMemVarList& list, const EditorContext& context, QWidget* parent)
    : CAuditKeyDlg(Template(), list, context, parent) {
    // The wording is looked up when the lambda is called, so tooltips follow the flag that
    // ShowAuditTitle sets later, not the false it holds during construction.
    SetToolTipLookup([this](int id) { return ToolTipText(id); });
}

DialogTemplate CAuditInfoTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Figure = S::ReadOnly | S::Right;
    DialogTemplate t = Frame(IDD, QSize(250, 256), QRect(7, 7, 236, 14), QRect(95, 234, 60, 15));
    t.captionMsg = MsgInfoCaption;
    const std::vector<ControlSpec> own = {
        {IDC_GENERAL_GROUP, K::GroupBox, QRect(7, 26, 236, 44), "GENERAL", 548},
        {IDC_OPERATOR_LABEL, K::Static, QRect(14, 40, 130, 9), "", 534},
        {IDC_STATIC, K::Static, QRect(150, 38, 60, 12), "*****", -1, S::Hidden},
        {IDC_OPERATOR, K::Edit, QRect(150, 38, 60, 12), "", -1, Figure},
        {IDC_USERCODE_LABEL, K::Static, QRect(14, 54, 130, 9), "", 535},
        {IDC_USERCODE, K::Edit, QRect(150, 52, 60, 12), "", -1, Figure},
        {IDC_COUNTERS_GROUP, K::GroupBox, QRect(7, 74, 236, 106), "CONTATORI", 768},
        {IDC_PAGES_LABEL, K::Static, QRect(14, 88, 130, 9), "", 773},
        {IDC_PAGES, K::Edit, QRect(150, 86, 60, 12), "", -1, Figure},
        {IDC_WRITE_PAGE_LABEL, K::Static, QRect(14, 101, 130, 9), "", 769},
        {IDC_WRITE_PAGE, K::Edit, QRect(150, 99, 60, 12), "", -1, Figure},
        {IDC_READ_PAGE_LABEL, K::Static, QRect(14, 114, 130, 9), "", 770},
        {IDC_READ_PAGE, K::Edit, QRect(150, 112, 60, 12), "", -1, Figure},
        {IDC_WRITTEN_BLOCKS_LABEL, K::Static, QRect(14, 127, 130, 9), "", 771},
        {IDC_WRITTEN_BLOCKS, K::Edit, QRect(150, 125, 60, 12), "", -1, Figure},
        {IDC_READ_BLOCKS_LABEL, K::Static, QRect(14, 140, 130, 9), "", 772},
        {IDC_READ_BLOCKS, K::Edit, QRect(150, 138, 60, 12), "", -1, Figure},
        {IDC_FREE_PAGES_LABEL, K::Static, QRect(14, 153, 130, 9), "", 788},
        {IDC_FREE_PAGES, K::Edit, QRect(150, 151, 60, 12), "", -1, Figure},
        {IDC_PAGES_TO_READ_LABEL, K::Static, QRect(14, 166, 130, 9), "", 789},
        {IDC_PAGES_TO_READ, K::Edit, QRect(150, 164, 60, 12), "", -1, Figure},
        {IDC_MEMORY_GROUP, K::GroupBox, QRect(7, 182, 236, 24), "MEMORY", 856},
        {IDC_FREE_MEMORY_LABEL, K::Static, QRect(14, 193, 130, 9), "", 857},
        {IDC_FREE_MEMORY, K::Edit, QRect(150, 191, 60, 12), "", -1, Figure},
        {IDC_TIME_GROUP, K::GroupBox, QRect(7, 208, 236, 24), "TIME", 774},
        {IDC_TIME, K::Edit, QRect(14, 217, 222, 12), "", -1, S::ReadOnly | S::Center},
    };
    // These go in behind the frame's first control, so the frame must already hold at least one;
    // its remaining controls end up after them.
    t.controls.insert(t.controls.begin() + 1, own.begin(), own.end());
    return t;
}

QString CAuditInfoTplDlg::ToolTipText(int id) const {
    const bool second = SecondWording();
    switch (id) {
    case IDC_OPERATOR:
        return m_context.Text(270);
    case IDC_WRITE_PAGE:
        return m_context.Text(775);
    case IDC_USERCODE:
        return m_context.Text(272);
    case IDC_READ_PAGE:
        return m_context.Text(776);
    case IDC_WRITTEN_BLOCKS:
        return m_context.Text(second ? 851 : 777);
    case IDC_READ_BLOCKS:
        return m_context.Text(second ? 852 : 778);
    case IDC_PAGES:
        return m_context.Text(779);
    case IDC_TIME:
        return m_context.Text(787);
    case IDC_FREE_PAGES:
        return m_context.Text(790);
    case IDC_PAGES_TO_READ:
        return m_context.Text(791);
    case IDC_FREE_MEMORY:
        return m_context.Text(858);
    default:
        return QString();
    }
}

bool CAuditInfoTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // Read from the variable directly, because SecondWording stays false until ShowAuditTitle runs
    // below. A missing variable counts as 0 and keeps the first wording.
    const bool second = Value(VarAlreadyRead).value_or(0) != 0;
    SetDlgItemMsg(IDC_WRITTEN_BLOCKS_LABEL, second ? 849 : 771);
    SetDlgItemMsg(IDC_READ_BLOCKS_LABEL, second ? 850 : 772);
    if (!ShowAuditTitle())
        return false;
    ShowPageFigures();
    // Only values shown as they stand are bound. The page pointers are left out because their
    // display differs from the variable, for example 25 is shown as 24.
    static const VarBinding bindings[] = {
        {IDC_WRITTEN_BLOCKS, VarWrittenBlocks, 0, BindKind::Edit, 0, IDC_WRITTEN_BLOCKS_LABEL},
        {IDC_READ_BLOCKS, VarReadBlocks, 0, BindKind::Edit, 0, IDC_READ_BLOCKS_LABEL},
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USERCODE, 18, 0, BindKind::Edit, 0, 0},
    };
    BindControls(bindings);
    LoadControls();
    // The day's name: a day number outside 1 to 7 names no day.
    const int32_t weekDay = Value(VarWeekDay).value_or(0);
    // A day number of 3 picks message 782. A missing variable reads as 0 and so also ends up as
    // the unknown text.
    const QString day = weekDay >= 1 && weekDay <= 7 ? m_context.Text(MsgClock + weekDay) : Unknown;
    SetDlgItemText(IDC_TIME, day + " " + ClockText());
    return true;
}

// With 1024 pages, write page 25 and read page 5, this shows 24 written, 4 read, 1000 free, 62 for
// free memory and 20 still to read.
void CAuditInfoTplDlg::ShowPageFigures() {
    const auto w = Value(VarWritePage);
    const auto r = Value(VarReadPage);
    auto n = Value(VarPages);
    // Zero stands for 1024 pages, in step with the 64K that MemorySizeK returns for it.
    if (n && *n == 0)
        n = 1024;
    const auto show = [this](int id, std::optional<long long> value) {
        SetDlgItemText(id, value ? QString::number(*value) : Unknown);
    };
    std::optional<long long> available;
    // The page the write pointer stands on is itself still free, hence the plus 1: pointer 1 of
    // 1024 pages leaves all 1024. Both variables are needed, otherwise free pages and free memory
    // are unknown.
    if (n && w)
        available = static_cast<uint16_t>(*n - *w + 1);
    show(IDC_PAGES, n);
    show(IDC_WRITE_PAGE, w ? std::optional<long long>(*w - 1) : std::nullopt);
    show(IDC_FREE_PAGES, available);
    // Integer division drops the fraction, so 1000 pages (62.5) give 62, whereas the title's
    // rounding would give 63.
    show(IDC_FREE_MEMORY, available ? std::optional<long long>(*available * 64 / 1024) : std::nullopt);
    show(IDC_READ_PAGE, r ? std::optional<long long>(*r - 1) : std::nullopt);
    show(IDC_PAGES_TO_READ, w && r ? std::optional<long long>(*w - *r) : std::nullopt);
}

} // namespace kestrix::editors
