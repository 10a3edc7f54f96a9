#pragma once
// The panes of each report: report n (1 to 7) has button 1000 + n - 1, a menu command, a
// criteria pane with its ideal height and a data pane.
class QWidget;

namespace morvello {

class CCriteriaDlg;
class CDataDlg;
class ReportWindow;

struct ReportInfo {
    int report;
    int button;
    int command;
    int criteriaHeight; // ideal height of the criteria pane in pixels
    int textMsg;        // button and menu text
    int tipMsg;         // button tool tip
};

constexpr int kFirstReportButton = 1000;
constexpr int kLastReportButton = 1006;
// The report a window shows first: the key credit check.
constexpr int kFirstShownReport = 4;

// Nothing for a number outside 1 to 7.
const ReportInfo* FindReport(int report);
const ReportInfo* FindReportByButton(int button);
const ReportInfo* FindReportByCommand(int command);

CCriteriaDlg* CreateCriteriaPane(int report, ReportWindow& window, QWidget* parent = nullptr);
CDataDlg* CreateDataPane(int report, ReportWindow& window, QWidget* parent = nullptr);

} // namespace morvello
