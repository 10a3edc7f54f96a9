#include "morvello/reports/ReportColumns.h"

#include <array>

namespace morvello {

namespace {

using A = ColumnAlign;

constexpr std::array<ReportColumn, 9> kResidualKeyCredit = {{
    {28, A::Right, 70},
    {349, A::Centre, 120},
    {334, A::Right, 75},
    {335, A::Right, 75},
    {336, A::Right, 75},
    {337, A::Right, 80},
    {338, A::Right, 75},
    {339, A::Right, 80},
    {340, A::Right, 75},
}};
constexpr std::array<ReportColumn, 6> kLastKeyOperations = {{
    {29, A::Left, 145},
    {80, A::Right, 90},
    {34, A::Left, 180},
    {35, A::Right, 65},
    {30, A::Right, 65},
    {354, A::Right, 65},
}};
constexpr std::array<ReportColumn, 6> kKeyCreditCheck = {{
    {29, A::Left, 130},
    {28, A::Right, 70},
    {34, A::Left, 200},
    {35, A::Right, 70},
    {54, A::Right, 130},
    {55, A::Right, 125},
}};
constexpr std::array<ReportColumn, 3> kCashSales = {{
    {29, A::Left, 205},
    {80, A::Right, 200},
    {35, A::Right, 200},
}};
constexpr std::array<ReportColumn, 7> kAdvancedSearch = {{
    {29, A::Left, 135},
    {28, A::Right, 70},
    {80, A::Right, 90},
    {34, A::Left, 190},
    {331, A::Right, 80},
    {35, A::Right, 80},
    {30, A::Right, 80},
}};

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
    static constexpr std::array<int, 8> kTitles = {-1, 19, 20, 21, 22, 23, 311, 313};
    return report >= 1 && report <= 7 ? kTitles[report] : -1;
}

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
