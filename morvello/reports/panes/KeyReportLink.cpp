/*
 * Turns a double click on a key's row into a switch to the last-operations report. The handler
 * writes the user code, location, period and selected operation into the profile under that
 * report's number, and then asks the window to show it. The criteria must be written before the
 * switch, since the profile is what carries them over.
 */
#include "morvello/reports/panes/KeyReportLink.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/ui/UiText.h"

namespace morvello {

namespace {

// In seconds: 30 * 86400.
constexpr int kThirtyDays = 2592000;
constexpr int kLastOperationsReport = 2;

} // namespace

// The span is counted in seconds, not calendar days, so across a change of daylight saving time an
// end can fall an hour off midnight.
LastOperationsLink LinkPeriod(int day, int month, int year) {
    const int t = static_cast<int>(LocalDayStartTime(year, month, day));
    return {t - kThirtyDays, t + kThirtyDays};
}

void LinkToLastOperations(CDataDlg& pane, int userColumn, int dateColumn, bool locationAlways) {
    QObject::connect(pane.List(), &QTableView::doubleClicked, &pane,
                     [&pane, userColumn, dateColumn, locationAlways](const QModelIndex& index) {
                         if (!index.isValid() || index.row() >= pane.Rows().RowCount()) {
                             return;
                         }
                         const ReportRow& row = pane.Rows().Row(index.row());
                         const std::string profile = pane.ProfilePath();
                         const CriteriaBlock& c = pane.Criteria();
                         WriteUserCodeCriteria(profile, kLastOperationsReport, 1,
                                               platform::ui::ToCp1252(row.texts.value(userColumn)));
                         WriteLocationCriteria(profile, kLastOperationsReport,
                                               locationAlways ? 1 : c.useLocation, c.location);
                         int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
                         const std::string date = row.texts.value(dateColumn).toStdString();
                         // Three numbers are enough, so a date without a time is accepted; the
                         // time is read but not used. "05/03/2024 10:15:00" gives day 5, month 3,
                         // year 2024. When the text does not parse, the period already stored for
                         // the report stays.
                         if (std::sscanf(date.c_str(), "%d/%d/%d %d:%d:%d", &d, &m, &y, &hh, &mm, &ss) >= 3) {
                             const LastOperationsLink link = LinkPeriod(d, m, y);
                             WritePeriodCriteria(profile, kLastOperationsReport, link.time1, link.time2);
                         }
                         WriteSelIndex(profile, kLastOperationsReport, row.keys.sequence);
                         // The pane is replaced by the switch: switch after this handler.
                         ReportWindow* window = &pane.Window();
                         // The timer is tied to the parent where there is one, because a call tied
                         // to the pane would be dropped if the pane were deleted first. For the
                         // same reason the closure holds the window and not the pane.
                         QTimer::singleShot(0, pane.parentWidget() ? pane.parentWidget() : &pane, [window] {
                             window->ShowReport(FindReport(kLastOperationsReport)->button, true);
                         });
                     });
}

} // namespace morvello
