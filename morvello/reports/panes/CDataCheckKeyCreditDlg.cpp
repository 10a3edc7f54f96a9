/*
 * Lists the operations found by the key credit check, with no summary boxes and no totals. The
 * badCreditGrow criterion selects the title both on the pane and in print. Rows pass through
 * RowTally, which only turns lines into list rows, and the printed criteria are drawn here
 * directly, cell by cell.
 */
#include "morvello/reports/panes/CDataCheckKeyCreditDlg.h"

#include <QPainter>

#include "morvello/reports/KeyCreditCheckReport.h"
#include "morvello/reports/panes/KeyReportLink.h"
#include "morvello/reports/panes/ReportWindow.h"

namespace morvello {

CDataCheckKeyCreditDlg::CDataCheckKeyCreditDlg(ReportWindow& window, QWidget* parent)
    : ListReportPane(window, 4, {}, parent) {
    LinkToLastOperations(*this, 1, 0, false);
}

ListReportPane::Computation CDataCheckKeyCreditDlg::Compute() const {
    return [criteria = Criteria()](CAuditDatabase& database) {
        return RunKeyCreditCheckReport(database, criteria);
    };
}

ListReportPane::LineComputation CDataCheckKeyCreditDlg::ComputeLines() const {
    return [criteria = Criteria()](CAuditDatabase& database, const ReportLineSink& sink) {
        return RunKeyCreditCheckReport(database, criteria, sink);
    };
}

int CDataCheckKeyCreditDlg::FieldCount() const {
    return kKeyCreditCheckFields;
}

std::unique_ptr<ListReportPane::Tally> CDataCheckKeyCreditDlg::NewTally() const {
    return std::make_unique<RowTally>(ColumnCount());
}

void CDataCheckKeyCreditDlg::RowTally::AddLine(const ResultLine& l) {
    // Fields are read by position, so a line needs at least seven, l[0] to l[6].
    const int time = Int(l[0]);
    const int type = Int(l[2]);
    const int value = Int(l[3]);
    const int previous = Int(l[4]);
    const int key = Int(l[5]);
    AddListRow({time, l[1], type, value, previous, key}, Int(l[6]), 2);
}

void CDataCheckKeyCreditDlg::UpdateSummary() {
    const CriteriaBlock& c = Criteria();
    // PrintTitle makes the same choice of message, so the two must change together. Only the
    // pane's title adds the location, which the printout shows in its criteria box.
    QString title = Msg(c.badCreditGrow == 1 ? 91 : 200);
    if (c.useLocation == 1) {
        title += QStringLiteral(" - ") + Msg(109) + QLatin1Char(' ') + Text(c.location);
    }
    SetTitle(title);
}

int CDataCheckKeyCreditDlg::FirstPageBlockHeight() const {
    // At a resolution of 600 this is 2 * (20 + 116) + 41 = 313, of which the criteria row takes
    // 116; each division drops its fraction.
    return 2 * (20 + 7 * ResolutionY() / 36) + 5 * ResolutionY() / 72;
}

QString CDataCheckKeyCreditDlg::PrintTitle() const {
    // The mode that was run, as the pane's title names it.
    return Msg(Criteria().badCreditGrow == 1 ? 91 : 200);
}

void CDataCheckKeyCreditDlg::DrawCriteriaBox(QPainter& painter, int top) {
    // One row: the location's label in the body font and the location, clear of the lines.
    const CriteriaBlock& c = Criteria();
    const int x = ResolutionX();
    // QRect::right() lies one short of the edge, hence the + 1; x / 3 leaves a margin of x / 6 on
    // both sides. A page 4800 wide at 600 gives w = 4600 and cells of 828.
    const int w = PageRect().right() + 1 - PageRect().left() - x / 3;
    const int cellWidth = w * 18 / 100;
    const int height = 7 * ResolutionY() / 36;
    const QRect label(x / 6, top, cellWidth, height);
    const QRect value(x / 6 + cellWidth, top, cellWidth, height);
    painter.save();
    painter.setPen(Qt::black);
    // This brush fills the boxes, so the texts must be drawn after them.
    painter.setBrush(Qt::white);
    painter.drawRect(label);
    painter.drawRect(value);
    painter.setFont(Font(kBodyFont));
    const int inset = CellTextInset(x);
    painter.drawText(label.adjusted(inset, 0, -inset, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Msg(276));
    painter.setFont(Font(kValueFont));
    painter.drawText(value.adjusted(inset, 0, -inset, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     c.useLocation == 1 ? Text(c.location).toUpper() : Msg(279));
    // DrawTable sets no brush, so a white one left behind would paint over the shading of its
    // column titles.
    painter.restore();
}

} // namespace morvello
