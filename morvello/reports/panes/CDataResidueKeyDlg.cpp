/*
 * Fills the generic list pane with the rows and totals of the residual key report. The base class
 * feeds the lines of a run, or of the stored result, to a RowTally, which makes a list row from
 * each and adds up its figures. TakeTotals then copies the sums into the pane, and UpdateSummary
 * writes them into the title and the boxes. The printed criteria box reads its figures back from
 * those boxes, so paper and screen agree.
 */
#include "morvello/reports/panes/CDataResidueKeyDlg.h"

#include "morvello/reports/ResidueKeyReport.h"
#include "morvello/reports/panes/KeyReportLink.h"
#include "morvello/reports/panes/ReportWindow.h"

namespace morvello {

namespace {

enum : int {
    IDC_KEYS = 1125,
    IDC_RESIDUAL = 1124,
    IDC_SALES = 1126,
    IDC_SOLD = 1127,
    IDC_SOLD_FREE = 1131,
    IDC_LOADED = 1128,
    IDC_LOADED_FREE = 1132,
};

} // namespace

// The four numbers of an entry are the box's id, its label's id, the label's message and the tool
// tip's message. The order of the entries sets the place on screen: the base fills columns of
// three from the top.
CDataResidueKeyDlg::CDataResidueKeyDlg(ReportWindow& window, QWidget* parent)
    : ListReportPane(window, 1,
                     {{IDC_KEYS, 1077, 31, 241},
                      {IDC_SALES, 1067, 83, 232},
                      {IDC_RESIDUAL, 1079, 32, 242},
                      {IDC_SOLD, 1068, 84, 343},
                      {IDC_SOLD_FREE, 1070, 341, 345},
                      {IDC_LOADED, 1035, 87, 344},
                      {IDC_LOADED_FREE, 1036, 342, 346}},
                     parent) {
    // Columns 0 and 1 are the key and the time as RowTally::AddLine lists them; moving those cells
    // means changing these numbers too.
    LinkToLastOperations(*this, 0, 1, true);
}

// The criteria are copied into the closure, so the work reads nothing from the pane when it is run
// later.
ListReportPane::Computation CDataResidueKeyDlg::Compute() const {
    return
        [criteria = Criteria()](CAuditDatabase& database) { return RunResidueKeyReport(database, criteria); };
}

ListReportPane::LineComputation CDataResidueKeyDlg::ComputeLines() const {
    return [criteria = Criteria()](CAuditDatabase& database, const ReportLineSink& sink) {
        return RunResidueKeyReport(database, criteria, sink);
    };
}

int CDataResidueKeyDlg::FieldCount() const {
    return kResidueKeyFields;
}

void CDataResidueKeyDlg::ZeroTotals() {
    m_totals = {};
}

std::unique_ptr<ListReportPane::Tally> CDataResidueKeyDlg::NewTally() const {
    return std::make_unique<RowTally>(ColumnCount());
}

void CDataResidueKeyDlg::TakeTotals(Tally& tally) {
    m_totals = static_cast<RowTally&>(tally).totals;
}

// Reads ten fields: l[0] is the key's text, l[1] the time and l[2] to l[9] go to v[0] to v[7]. The
// last one, v[7], is not listed but kept as the row's sequence, which the double click hands on as
// the selected operation. v[0] is listed without being totalled.
void CDataResidueKeyDlg::RowTally::AddLine(const ResultLine& l) {
    const int time = Int(l[1]);
    int v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = Int(l[2 + i]);
    }
    AddListRow({l[0], time, v[0], v[1], v[2], v[3], v[4], v[5], v[6]}, v[7], 2);
    ++totals.keys;
    totals.residual += v[1];
    totals.sales += v[2];
    totals.sold += v[3];
    totals.soldFree += v[4];
    totals.loaded += v[5];
    totals.loadedFree += v[6];
}

void CDataResidueKeyDlg::UpdateSummary() {
    const CriteriaBlock& c = Criteria();
    QString title = Msg(27) + QLatin1Char(' ') + Text(c.location);
    if (c.useUserCode == 1) {
        title += QStringLiteral(" - ");
        // The codes are compared as numbers, so a range from "007" to "7" counts as a single code.
        if (Int(c.userCode) == Int(c.lastUserCode)) {
            title += Msg(28) + QLatin1Char(' ') + Text(c.userCode);
        } else {
            title += Msg(347) + QLatin1Char(' ') + Text(c.userCode) + QLatin1Char(' ') + Msg(348) +
                     QLatin1Char(' ') + Text(c.lastUserCode);
        }
    }
    SetTitle(title);
    SetBox(IDC_KEYS, QString::number(m_totals.keys));
    SetBox(IDC_RESIDUAL, Amount(static_cast<int>(m_totals.residual)));
    SetBox(IDC_SALES, QString::number(m_totals.sales));
    SetBox(IDC_SOLD, Amount(static_cast<int>(m_totals.sold)));
    SetBox(IDC_SOLD_FREE, Amount(static_cast<int>(m_totals.soldFree)));
    SetBox(IDC_LOADED, Amount(static_cast<int>(m_totals.loaded)));
    SetBox(IDC_LOADED_FREE, Amount(static_cast<int>(m_totals.loadedFree)));
}

int CDataResidueKeyDlg::FirstPageBlockHeight() const {
    // The four rows of the criteria box take 4 * 7y/36 = 7y/9, which leaves y/3 of this height as
    // space: at y = 360 the height is 400 and the rows take 280.
    return 10 * ResolutionY() / 9;
}

void CDataResidueKeyDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    QString user = Msg(279);
    if (c.useUserCode == 1) {
        user = Int(c.userCode) == Int(c.lastUserCode)
                   ? Text(c.userCode)
                   : Text(c.userCode) + QStringLiteral(" - ") + Text(c.lastUserCode);
    }
    auto label = [](const QString& t) { return PrintCell{t, false, false}; };
    auto value = [](const QString& t, bool right = false) { return PrintCell{t, true, right}; };
    // A null text makes DrawCells leave the cell out, frame included. The two 1% columns use it as
    // gaps between the three pairs of label and value, and the last row uses it for the two pairs
    // it lacks.
    const PrintCell none{QString(), false, false};
    DrawCells(painter, top, {14, 21, 1, 20, 8, 1, 27, 8},
              {{label(Msg(275)), value(PeriodText()), none, label(Msg(31)), value(BoxText(IDC_KEYS), true),
                none, label(Msg(84)), value(BoxText(IDC_SOLD), true)},
               {label(Msg(276)), value(Text(c.location).toUpper()), none, label(Msg(83)),
                value(BoxText(IDC_SALES), true), none, label(Msg(341)), value(BoxText(IDC_SOLD_FREE), true)},
               {label(Msg(33)), value(user), none, label(Msg(32)), value(BoxText(IDC_RESIDUAL), true), none,
                label(Msg(87)), value(BoxText(IDC_LOADED), true)},
               {none, none, none, none, none, none, label(Msg(342)), value(BoxText(IDC_LOADED_FREE), true)}});
}

} // namespace morvello
