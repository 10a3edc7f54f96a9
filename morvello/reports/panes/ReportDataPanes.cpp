/*
 * Maps a report number to a newly made data pane for that report, handing window and parent on to
 * its constructor. A number without a case gives a null pointer, which CreateDataPane in
 * ReportPanes.cpp relies on to choose its fallback, so the default must not create a pane of its
 * own.
 */
#include "morvello/reports/panes/ReportDataPanes.h"

#include "morvello/reports/panes/CDataAdvancedDlg.h"
#include "morvello/reports/panes/CDataCashVendDlg.h"
#include "morvello/reports/panes/CDataCheckKeyCreditDlg.h"
#include "morvello/reports/panes/CDataConsProductDlg.h"
#include "morvello/reports/panes/CDataLastKeyOperationDlg.h"
#include "morvello/reports/panes/CDataProdRotIxDlg.h"
#include "morvello/reports/panes/CDataResidueKeyDlg.h"

namespace morvello {

CDataDlg* CreateReportDataPane(int report, ReportWindow& window, QWidget* parent) {
    switch (report) {
    case 1:
        return new CDataResidueKeyDlg(window, parent);
    case 2:
        return new CDataLastKeyOperationDlg(window, parent);
    case 3:
        return new CDataProdRotIxDlg(window, parent);
    case 4:
        return new CDataCheckKeyCreditDlg(window, parent);
    case 5:
        return new CDataConsProductDlg(window, parent);
    case 6:
        return new CDataCashVendDlg(window, parent);
    case 7:
        return new CDataAdvancedDlg(window, parent);
    default:
        return nullptr;
    }
}

} // namespace morvello
