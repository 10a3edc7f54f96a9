/*
 * Runs the advanced search and shows its operations as a list with their count and total. Each
 * computation carries its own copy of the criteria, so later changes in the pane do not reach it.
 * RowTally adds up the rows apart from the pane, TakeTotals then brings its sums into m_totals,
 * and UpdateSummary writes them to the boxes whose texts DrawCriteriaBox prints.
 */
#include "morvello/reports/panes/CDataAdvancedDlg.h"

#include "morvello/reports/AdvancedSearchReport.h"
#include "morvello/reports/panes/ReportWindow.h"

namespace morvello {

namespace {

enum : int { IDC_COUNT = 1140, IDC_TOTAL = 1141 };

} // namespace

CDataAdvancedDlg::CDataAdvancedDlg(ReportWindow& window, QWidget* parent)
    : ListReportPane(window, 7, {{IDC_COUNT, 1139, 324, 326}, {IDC_TOTAL, 1137, 325, 327}}, parent) {}

ListReportPane::Computation CDataAdvancedDlg::Compute() const {
    return [criteria = Criteria()](CAuditDatabase& database) {
        return RunAdvancedSearchReport(database, criteria);
    };
}

ListReportPane::LineComputation CDataAdvancedDlg::ComputeLines() const {
    return [criteria = Criteria()](CAuditDatabase& database, const ReportLineSink& sink) {
        return RunAdvancedSearchReport(database, criteria, sink);
    };
}

int CDataAdvancedDlg::FieldCount() const {
    return kAdvancedSearchFields;
}

void CDataAdvancedDlg::ZeroTotals() {
    m_totals = {};
}

std::unique_ptr<ListReportPane::Tally> CDataAdvancedDlg::NewTally() const {
    return std::make_unique<RowTally>(ColumnCount());
}

void CDataAdvancedDlg::TakeTotals(Tally& tally) {
    // The cast is unchecked and holds because NewTally creates a RowTally.
    m_totals = static_cast<RowTally&>(tally).totals;
}

void CDataAdvancedDlg::RowTally::AddLine(const ResultLine& l) {
    // A line needs at least eight fields, since l[0] to l[7] are read by position.
    const int time = Int(l[0]);
    const int type = Int(l[3]);
    const int selection = Int(l[4]);
    const int value = Int(l[5]);
    const int key = Int(l[6]);
    AddListRow({time, l[1], l[2], type, selection, value, key}, Int(l[7]));
    ++totals.count;
    totals.total += value;
}

void CDataAdvancedDlg::UpdateSummary() {
    SetTitle(Msg(330));
    // Without a chosen operation type message 332 replaces the sum, though the tally has added up
    // the values all the same.
    SetBox(IDC_TOTAL, Criteria().useOperType == 1 ? Amount(static_cast<int>(m_totals.total)) : Msg(332));
    SetBox(IDC_COUNT, QString::number(m_totals.count));
}

int CDataAdvancedDlg::FirstPageBlockHeight() const {
    // The base class starts the table this far below the title block, so the criteria box must fit
    // in it; a resolution of 600 gives 550.
    return 11 * ResolutionY() / 12;
}

void CDataAdvancedDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    auto label = [](const QString& t) { return PrintCell{t, false, false}; };
    auto value = [](const QString& t, bool right = false) { return PrintCell{t, true, right}; };
    const PrintCell none{QString(), false, false};
    QString user = Msg(279);
    if (c.useUserCode == 1) {
        // Codes are compared through Int, not as text: equal ones print once, while 12 and 20
        // print as 12 - 20.
        user = Int(c.userCode) == Int(c.lastUserCode)
                   ? Text(c.userCode)
                   : Text(c.userCode) + QStringLiteral(" - ") + Text(c.lastUserCode);
    }
    // The widths add up to 100, with empty cells of width 1 parting the three label and value
    // pairs; the third row leaves out the last pair.
    DrawCells(painter, top, {15, 18, 1, 15, 27, 1, 15, 8},
              {{label(Msg(275)), value(PeriodText()), none, label(Msg(33)), value(user), none,
                label(Msg(324)), value(BoxText(IDC_COUNT), true)},
               {label(Msg(276)), value(c.useLocation == 1 ? Text(c.location).toUpper() : Msg(279)), none,
                label(Msg(277)), value(c.useProduct == 1 ? Text(c.product) : Msg(279)), none, label(Msg(325)),
                value(BoxText(IDC_TOTAL), true)},
               {label(Msg(46)), value(c.useMachine == 1 ? Text(c.machine) : Msg(278)), none, label(Msg(333)),
                value(c.useOperType == 1 ? TypeName(c.operType) : Msg(278))}});
}

} // namespace morvello
