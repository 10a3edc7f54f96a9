#pragma once
// The list columns of the reports (the two chart reports have none): title message, alignment
// and width in pixels.
#include <span>

namespace morvello {

enum class ColumnAlign { Left, Centre, Right };

struct ReportColumn {
    int titleMsg;
    ColumnAlign align;
    int width;
};

// A column of the printed table: title message, share of the table's width and alignment.
struct PrintColumn {
    int titleMsg;
    double fraction;
    ColumnAlign align;
};

// The report names (message numbers) by report number 1 to 7.
int ReportTitleMessage(int report);
std::span<const ReportColumn> ReportColumns(int report);
// The printed table of a list report, in the order of the list's columns.
std::span<const PrintColumn> ReportPrintColumns(int report);

} // namespace morvello
