#pragma once
// The double click of the two key credit reports: prepares the last-operations report of the
// same window for the clicked row's key, 30 days either side of the row's date, with the row's
// operation selected, and switches to it.
namespace morvello {

class CDataDlg;

// userColumn and dateColumn: the columns of the key and of the date ("%d/%m/%Y %H:%M:%S").
// locationAlways: the residual report always passes its location on; otherwise the pane's
// UseLocation decides.
void LinkToLastOperations(CDataDlg& pane, int userColumn, int dateColumn, bool locationAlways);

// The criteria that the double click writes for report 2 (pure, for tests): t is the local
// midnight of the row's date.
struct LastOperationsLink {
    int time1 = 0;
    int time2 = 0;
};
LastOperationsLink LinkPeriod(int day, int month, int year);

} // namespace morvello
