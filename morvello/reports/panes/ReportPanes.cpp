/*
 * Ties a report's number to its button, command, texts and panes. The lookups search one constant
 * table and return pointers into it, which stay valid for the whole run and must not be deleted.
 * The two factories switch on the same report number, so a new report needs a row in the table and
 * a case in each factory.
 */
#include "morvello/reports/panes/ReportPanes.h"

#include <array>

#include "morvello/reports/panes/CCriteriaAdvancedDlg.h"
#include "morvello/reports/panes/CCriteriaCashVendDlg.h"
#include "morvello/reports/panes/CCriteriaCheckKeyCreditDlg.h"
#include "morvello/reports/panes/CCriteriaConsProductDlg.h"
#include "morvello/reports/panes/CCriteriaLastKeyOperationDlg.h"
#include "morvello/reports/panes/CCriteriaProdRotIxDlg.h"
#include "morvello/reports/panes/CCriteriaResidueKeyDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/ReportDataPanes.h"

namespace morvello {

namespace {

// The values follow the field order of ReportInfo: report, button, command, criteria height, text
// message, tip message.
constexpr std::array<ReportInfo, 7> kReports = {{
    {1, 1000, 32774, 145, 19, 213},
    {2, 1001, 32775, 125, 20, 212},
    {3, 1002, 32776, 165, 21, 215},
    {4, 1003, 32777, 135, 22, 211},
    {5, 1004, 32778, 180, 23, 214},
    {6, 1005, 32783, 125, 311, 312},
    {7, 1006, 32784, 205, 313, 328},
}};

} // namespace

const ReportInfo* FindReport(int report) {
    for (const ReportInfo& r : kReports) {
        if (r.report == report) {
            return &r;
        }
    }
    return nullptr;
}

// The number is computed, not searched for, so buttons must stay consecutive and in report order.
// Button 1003 gives report 4; button 999 gives 0, which has no row and so returns null.
const ReportInfo* FindReportByButton(int button) {
    return FindReport(button - kFirstReportButton + 1);
}

const ReportInfo* FindReportByCommand(int command) {
    for (const ReportInfo& r : kReports) {
        if (r.command == command) {
            return &r;
        }
    }
    return nullptr;
}

CCriteriaDlg* CreateCriteriaPane(int report, ReportWindow& window, QWidget* parent) {
    switch (report) {
    case 1:
        return new CCriteriaResidueKeyDlg(window, parent);
    case 2:
        return new CCriteriaLastKeyOperationDlg(window, parent);
    case 3:
        return new CCriteriaProdRotIxDlg(window, parent);
    case 4:
        return new CCriteriaCheckKeyCreditDlg(window, parent);
    case 5:
        return new CCriteriaConsProductDlg(window, parent);
    case 6:
        return new CCriteriaCashVendDlg(window, parent);
    case 7:
        return new CCriteriaAdvancedDlg(window, parent);
    default:
        return nullptr;
    }
}

CDataDlg* CreateDataPane(int report, ReportWindow& window, QWidget* parent) {
    if (CDataDlg* pane = CreateReportDataPane(report, window, parent)) {
        return pane;
    }
    // A report that has a row in kReports but no case in CreateReportDataPane gets the plain
    // CDataDlg; a number without a row gives null.
    return FindReport(report) ? new CDataDlg(window, report, parent) : nullptr;
}

} // namespace morvello
