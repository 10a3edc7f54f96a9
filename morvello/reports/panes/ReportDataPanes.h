#pragma once
// The data pane of each report.
class QWidget;

namespace morvello {

class CDataDlg;
class ReportWindow;

// The data pane of report n (1 to 7); nothing for another number.
CDataDlg* CreateReportDataPane(int report, ReportWindow& window, QWidget* parent);

} // namespace morvello
