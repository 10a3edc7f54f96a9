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

// The report names (message numbers) by report number 1 to 7.
int ReportTitleMessage(int report);
std::span<const ReportColumn> ReportColumns(int report);

} // namespace morvello
