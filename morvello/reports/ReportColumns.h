#pragma once
// The list columns of the reports (the two chart reports have none): title message, alignment,
// width in pixels and how a cell's value is shown.
#include <span>

namespace morvello {

enum class ColumnAlign { Left, Centre, Right };

// How a cell shows its value when it has no text of its own: a text of the result file, a
// device-clock time, an amount, a signed amount (nothing for 0), a whole number or the name of an
// operation type.
enum class CellFormat { Text, Time, Amount, Difference, Number, OperationType };

struct ReportColumn {
    int titleMsg;
    ColumnAlign align;
    int width;
    CellFormat format = CellFormat::Text;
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
