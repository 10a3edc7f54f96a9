/*
 * Holds the column tables of the list reports, one set for the screen and one for print, and looks
 * them up by report number. Reports 3 and 5 have titles but no columns, so they get an empty span,
 * as does an unknown number. The spans point into constant tables that live as long as the
 * program, so callers may keep them.
 */
#include "morvello/reports/ReportColumns.h"

#include <array>

namespace morvello {

namespace {

using A = ColumnAlign;
using F = CellFormat;

constexpr std::array<ReportColumn, 9> kResidualKeyCredit = {{
    {28, A::Right, 70, F::Text},
    {349, A::Centre, 120, F::Time},
    {334, A::Right, 75, F::Amount},
    {335, A::Right, 75, F::Amount},
    {336, A::Right, 75, F::Number},
    {337, A::Right, 80, F::Amount},
    {338, A::Right, 75, F::Amount},
    {339, A::Right, 80, F::Amount},
    {340, A::Right, 75, F::Amount},
}};
// The first five columns follow the result line fields of report 2. The sixth shows a difference,
// whereas the sixth field of the line is the operation index.
constexpr std::array<ReportColumn, 6> kLastKeyOperations = {{
    {29, A::Left, 145, F::Time},
    {80, A::Right, 90, F::Text},
    {34, A::Left, 180, F::OperationType},
    {35, A::Right, 65, F::Amount},
    {30, A::Right, 65, F::Amount},
    {354, A::Right, 65, F::Difference},
}};
// Follows the first six fields of report 4's result line: time, user code, type, value, previous
// and current key value. The seventh, the index, has no column.
constexpr std::array<ReportColumn, 6> kKeyCreditCheck = {{
    {29, A::Left, 130, F::Time},
    {28, A::Right, 70, F::Text},
    {34, A::Left, 200, F::OperationType},
    {35, A::Right, 70, F::Amount},
    {54, A::Right, 130, F::Amount},
    {55, A::Right, 125, F::Amount},
}};
constexpr std::array<ReportColumn, 3> kCashSales = {{
    {29, A::Left, 205, F::Time},
    {80, A::Right, 200, F::Text},
    {35, A::Right, 200, F::Amount},
}};
constexpr std::array<ReportColumn, 7> kAdvancedSearch = {{
    {29, A::Left, 135, F::Time},
    {28, A::Right, 70, F::Text},
    {80, A::Right, 90, F::Text},
    {34, A::Left, 190, F::OperationType},
    {331, A::Right, 80, F::Number},
    {35, A::Right, 80, F::Amount},
    {30, A::Right, 80, F::Amount},
}};

// The fractions of each print table add up to 1; when one is changed, another has to give way to
// keep that total. Here 0.08 + 0.16 + 5 * 0.10 + 2 * 0.13 = 1.
constexpr std::array<PrintColumn, 9> kResidualKeyCreditPrint = {{
    {28, 0.08, A::Right},
    {349, 0.16, A::Centre},
    {334, 0.10, A::Right},
    {335, 0.10, A::Right},
    {336, 0.10, A::Right},
    {337, 0.10, A::Right},
    {338, 0.13, A::Right},
    {339, 0.10, A::Right},
    {340, 0.13, A::Right},
}};
constexpr std::array<PrintColumn, 6> kLastKeyOperationsPrint = {{
    {29, 0.18, A::Centre},
    {80, 0.10, A::Right},
    {34, 0.45, A::Centre},
    {35, 0.09, A::Right},
    {30, 0.09, A::Right},
    {354, 0.09, A::Right},
}};
// The last two columns carry the numbers 281 and 30 where the screen table has 54 and 55, so one
// table cannot be derived from the other.
constexpr std::array<PrintColumn, 6> kKeyCreditCheckPrint = {{
    {29, 0.20, A::Centre},
    {28, 0.08, A::Right},
    {34, 0.45, A::Centre},
    {35, 0.09, A::Right},
    {281, 0.09, A::Right},
    {30, 0.09, A::Right},
}};
constexpr std::array<PrintColumn, 3> kCashSalesPrint = {{
    {29, 0.34, A::Centre},
    {80, 0.33, A::Right},
    {35, 0.33, A::Right},
}};
constexpr std::array<PrintColumn, 7> kAdvancedSearchPrint = {{
    {29, 0.2, A::Centre},
    {28, 0.1, A::Right},
    {80, 0.1, A::Right},
    {34, 0.3, A::Centre},
    {331, 0.1, A::Right},
    {35, 0.1, A::Right},
    {30, 0.1, A::Right},
}};

} // namespace

int ReportTitleMessage(int report) {
    // Indexed directly by the report number; entry 0 only fills the unused place. A new report
    // needs an entry here and a wider range check below.
    static constexpr std::array<int, 8> kTitles = {-1, 19, 20, 21, 22, 23, 311, 313};
    return report >= 1 && report <= 7 ? kTitles[report] : -1;
}

// The position in the returned span is the column's position on the screen, so reordering a table
// moves its columns.
std::span<const ReportColumn> ReportColumns(int report) {
    switch (report) {
    case 1:
        return kResidualKeyCredit;
    case 2:
        return kLastKeyOperations;
    case 4:
        return kKeyCreditCheck;
    case 6:
        return kCashSales;
    case 7:
        return kAdvancedSearch;
    default:
        return {};
    }
}

// Has the same cases as ReportColumns, and each pair of tables has the same number of columns. A
// column added to one needs its partner in the other.
std::span<const PrintColumn> ReportPrintColumns(int report) {
    switch (report) {
    case 1:
        return kResidualKeyCreditPrint;
    case 2:
        return kLastKeyOperationsPrint;
    case 4:
        return kKeyCreditCheckPrint;
    case 6:
        return kCashSalesPrint;
    case 7:
        return kAdvancedSearchPrint;
    default:
        return {};
    }
}

} // namespace morvello
