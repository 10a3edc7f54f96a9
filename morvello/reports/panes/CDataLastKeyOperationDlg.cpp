/*
 * Supplies a list report pane with its query, the reading and adding up of its rows, and a summary
 * for screen and paper. Compute and ComputeLines hand out closures that run the report; a RowTally
 * turns result lines into list rows and keeps running figures, which TakeTotals copies into the
 * pane. UpdateSummary formats those figures into the boxes, and DrawCriteriaBox prints the boxes'
 * texts instead of formatting again, so UpdateSummary has to come before printing.
 */
#include "morvello/reports/panes/CDataLastKeyOperationDlg.h"

#include <QTableView>

#include "morvello/reports/panes/ReportWindow.h"

namespace morvello {

namespace {

enum : int {
    IDC_SALES = 1125,
    IDC_SOLD = 1126,
    IDC_LOADED = 1127,
    IDC_INITIAL = 1128,
    IDC_FINAL = 1129,
    IDC_BALANCE = 1130,
    IDC_SOLD_FREE = 1131,
    IDC_LOADED_FREE = 1132,
};

} // namespace

// The third number of an entry is also the message DrawCriteriaBox prints beside that box, such as
// 83 for IDC_SALES: a changed label has to be changed in both places.
CDataLastKeyOperationDlg::CDataLastKeyOperationDlg(ReportWindow& window, QWidget* parent)
    : ListReportPane(window, 2,
                     {{IDC_SALES, 1067, 83, 232},
                      {IDC_INITIAL, 1069, 85, 235},
                      {IDC_FINAL, 1032, 86, 236},
                      {IDC_SOLD, 1068, 84, 233},
                      {IDC_SOLD_FREE, 1070, 341, 350},
                      {IDC_BALANCE, 1033, 355, 356},
                      {IDC_LOADED, 1035, 87, 234},
                      {IDC_LOADED_FREE, 1036, 342, 351}},
                     parent) {}

// The closure holds its own copy of the criteria, so a later change in the pane can't alter a
// computation already handed out.
ListReportPane::Computation CDataLastKeyOperationDlg::Compute() const {
    return [criteria = Criteria()](CAuditDatabase& database) {
        return RunLastKeyOperationReport(database, criteria);
    };
}

ListReportPane::LineComputation CDataLastKeyOperationDlg::ComputeLines() const {
    return [criteria = Criteria()](CAuditDatabase& database, const ReportLineSink& sink) {
        return RunLastKeyOperationReport(database, criteria, sink);
    };
}

int CDataLastKeyOperationDlg::FieldCount() const {
    return kLastKeyOperationFields;
}

void CDataLastKeyOperationDlg::ZeroTotals() {
    m_totals = {};
}

std::unique_ptr<ListReportPane::Tally> CDataLastKeyOperationDlg::NewTally() const {
    return std::make_unique<RowTally>(ColumnCount());
}

// The cast is unchecked: the tally has to be one that NewTally of this class made.
void CDataLastKeyOperationDlg::TakeTotals(Tally& tally) {
    m_totals = static_cast<RowTally&>(tally).totals;
}

void CDataLastKeyOperationDlg::RowTally::AddLine(const ResultLine& l) {
    const int time = Int(l[0]);
    const int type = Int(l[2]);
    const int value = Int(l[3]);
    const int key = Int(l[4]);
    const int index = Int(l[5]);
    // Add works on the running totals, so lines have to arrive in report order. A result of 0
    // leaves the row unmarked; any other, say -50, is shown in the last cell and marks the row
    // with 1.
    const int difference = totals.Add(type, value, key);
    AddListRow({time, l[1], type, value, key, difference}, index, difference != 0 ? 1 : 0);
}

void CDataLastKeyOperationDlg::UpdateSummary() {
    const CriteriaBlock& c = Criteria();
    QString title = Msg(36) + QLatin1Char(' ') + Text(c.userCode);
    if (c.useLocation == 1) {
        title += QStringLiteral(" - ") + Msg(109) + QLatin1Char(' ') + Text(c.location);
    }
    SetTitle(title);
    SetBox(IDC_SALES, QString::number(m_totals.sales));
    SetBox(IDC_SOLD, Amount(m_totals.sold));
    SetBox(IDC_LOADED, Amount(m_totals.loaded));
    SetBox(IDC_SOLD_FREE, Amount(m_totals.soldFree));
    SetBox(IDC_LOADED_FREE, Amount(m_totals.loadedFree));
    SetBox(IDC_INITIAL, Amount(m_totals.initialCredit));
    SetBox(IDC_FINAL, Amount(m_totals.finalCredit));
    SetBox(IDC_BALANCE, SignedAmount(m_totals.balance));
    // The operation that opened the report (SelIndex) is selected and scrolled into view.
    for (int r = 0; r < Rows().RowCount(); ++r) {
        // Rows are matched by sequence number, not by position, and the search ends at the first
        // match. A negative selIndex selects nothing.
        if (Rows().Sequence(r) == c.selIndex && c.selIndex >= 0) {
            List()->selectRow(r);
            List()->scrollTo(Rows().index(r, 0));
            break;
        }
    }
}

// Room for the four rows of DrawCriteriaBox: at 600 dpi, 6000 / 9 gives 666 pixels. Change both
// together.
int CDataLastKeyOperationDlg::FirstPageBlockHeight() const {
    return 10 * ResolutionY() / 9;
}

void CDataLastKeyOperationDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    auto label = [](const QString& t) { return PrintCell{t, false, false}; };
    auto value = [](const QString& t, bool right = false) { return PrintCell{t, true, right}; };
    const PrintCell none{QString(), false, false};
    // The eight widths add up to 100 and each row has eight cells; none fills the gaps, so that
    // the columns stay aligned.
    DrawCells(painter, top, {14, 21, 1, 20, 8, 1, 27, 8},
              {{label(Msg(275)), value(PeriodText()), none, label(Msg(83)), value(BoxText(IDC_SALES), true),
                none, label(Msg(84)), value(BoxText(IDC_SOLD), true)},
               {label(Msg(276)), value(c.useLocation == 1 ? Text(c.location).toUpper() : Msg(279)), none,
                label(Msg(85)), value(BoxText(IDC_INITIAL), true), none, label(Msg(341)),
                value(BoxText(IDC_SOLD_FREE), true)},
               {label(Msg(33)), value(Text(c.userCode)), none, label(Msg(86)),
                value(BoxText(IDC_FINAL), true), none, label(Msg(87)), value(BoxText(IDC_LOADED), true)},
               {none, none, none, label(Msg(355)), value(BoxText(IDC_BALANCE), true), none, label(Msg(342)),
                value(BoxText(IDC_LOADED_FREE), true)}});
}

} // namespace morvello
