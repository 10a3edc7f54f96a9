#include "morvello/reports/panes/CDataCheckKeyCreditDlg.h"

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

int CDataCheckKeyCreditDlg::FieldCount() const {
    return kKeyCreditCheckFields;
}

void CDataCheckKeyCreditDlg::AddLine(const ResultLine& l) {
    const int time = Int(l[0]);
    const int type = Int(l[2]);
    const int value = Int(l[3]);
    const int previous = Int(l[4]);
    const int key = Int(l[5]);
    AddListRow({TimeText(time), Text(l[1]), TypeName(type), Amount(value), Amount(previous), Amount(key)},
               {time, Int(l[1]), type, value, previous, key}, Int(l[6]), 2);
}

void CDataCheckKeyCreditDlg::UpdateSummary() {
    const CriteriaBlock& c = Criteria();
    QString title = Msg(c.badCreditGrow == 1 ? 91 : 200);
    if (c.useLocation == 1) {
        title += QStringLiteral(" - ") + Msg(109) + QLatin1Char(' ') + Text(c.location);
    }
    SetTitle(title);
}

int CDataCheckKeyCreditDlg::FirstPageBlockHeight() const {
    return 2 * (20 + 7 * ResolutionY() / 36) + 5 * ResolutionY() / 72;
}

void CDataCheckKeyCreditDlg::DrawCriteriaBox(QPainter& painter, int top) {
    const CriteriaBlock& c = Criteria();
    DrawCells(painter, top, {18, 18},
              {{PrintCell{Msg(276), false, false},
                PrintCell{c.useLocation == 1 ? Text(c.location).toUpper() : Msg(279), true, false}}});
}

} // namespace morvello
