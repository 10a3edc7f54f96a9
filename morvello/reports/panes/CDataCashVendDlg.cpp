/*
 * Lists cash sales with their number and sum. Both computations run the same report on a copied
 * criteria block, the second with a sink to take the lines. The rows are summed in a RowTally
 * until TakeTotals copies the result to m_totals, from which UpdateSummary fills the boxes;
 * printing reads the box texts, so the summary must be up to date first.
 */
#include "morvello/reports/panes/CDataCashVendDlg.h"

#include "morvello/reports/CashVendReport.h"
#include "morvello/reports/panes/ReportWindow.h"

namespace morvello {

namespace {

enum : int { IDC_COUNT = 1125, IDC_TOTAL = 1126 };

} // namespace

CDataCashVendDlg::CDataCashVendDlg(ReportWindow& window, QWidget* parent)
    : ListReportPane(window, 6, {{IDC_COUNT, 1067, 83, 232}, {IDC_TOTAL, 1068, 84, 233}}, parent) {}

ListReportPane::Computation CDataCashVendDlg::Compute() const {
    return
        [criteria = Criteria()](CAuditDatabase& database) { return RunCashVendReport(database, criteria); };
}

ListReportPane::LineComputation CDataCashVendDlg::ComputeLines() const {
    return [criteria = Criteria()](CAuditDatabase& database, const ReportLineSink& sink) {
        return RunCashVendReport(database, criteria, sink);
    };
}

int CDataCashVendDlg::FieldCount() const {
    return kCashVendFields;
}

void CDataCashVendDlg::ZeroTotals() {
    m_totals = {};
}

std::unique_ptr<ListReportPane::Tally> CDataCashVendDlg::NewTally() const {
    return std::make_unique<RowTally>(ColumnCount());
}

void CDataCashVendDlg::TakeTotals(Tally& tally) {
    m_totals = static_cast<RowTally&>(tally).totals;
}

void CDataCashVendDlg::RowTally::AddLine(const ResultLine& l) {
    // Fields are taken by position up to l[3], so a line needs at least four.
    const int time = Int(l[0]);
    const int value = Int(l[2]);
    AddListRow({time, l[1], value}, Int(l[3]));
    // Two rows of 150 and 250 leave a count of 2 and a total of 400.
    ++totals.count;
    totals.total += value;
}

void CDataCashVendDlg::UpdateSummary() {
    const CriteriaBlock& c = Criteria();
    QString title = Msg(311);
    // Location and machine are tested apart, so the title can carry both, location first, or
    // neither.
    if (c.useLocation == 1) {
        title += QStringLiteral(" - ") + Msg(109) + QLatin1Char(' ') + Text(c.location);
    }
    if (c.useMachine == 1) {
        title += QStringLiteral(" - ") + Msg(80) + QLatin1Char(' ') + Text(c.machine);
    }
    SetTitle(title);
    SetBox(IDC_TOTAL, Amount(static_cast<int>(m_totals.total)));
    SetBox(IDC_COUNT, QString::number(m_totals.count));
}

int CDataCashVendDlg::FirstPageBlockHeight() const {
    // Must hold the three rows of the criteria box, as the table follows at this distance; a
    // resolution of 300 gives 275.
    return 11 * ResolutionY() / 12;
}

void CDataCashVendDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    auto label = [](const QString& t) { return PrintCell{t, false, false}; };
    auto value = [](const QString& t, bool right = false) { return PrintCell{t, true, right}; };
    const PrintCell none{QString(), false, false};
    // Five widths of 20 make 100; the empty third cell keeps the count and total apart from the
    // criteria, and the last row stops after two cells.
    DrawCells(painter, top, {20, 20, 20, 20, 20},
              {{label(Msg(275)), value(PeriodText()), none, label(Msg(83)), value(BoxText(IDC_COUNT), true)},
               {label(Msg(276)), value(c.useLocation == 1 ? Text(c.location).toUpper() : Msg(279)), none,
                label(Msg(84)), value(BoxText(IDC_TOTAL), true)},
               {label(Msg(46)), value(c.useMachine == 1 ? Text(c.machine) : Msg(278))}});
}

} // namespace morvello
