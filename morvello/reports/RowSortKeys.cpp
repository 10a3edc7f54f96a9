/*
 * Compares two report rows by one column and works out the sort order after a column click.
 */
#include "morvello/reports/RowSortKeys.h"

namespace morvello {

int CompareRows(const RowSortKeys& a, const RowSortKeys& b, int orderBy, int orderMode) {
    if (orderBy < 0 || orderBy >= static_cast<int>(a.keys.size())) {
        return -1;
    }
    // A column that b lacks counts as 0.
    const std::int32_t keyB = orderBy < static_cast<int>(b.keys.size()) ? b.keys[orderBy] : 0;
    int result = 0;
    if (a.keys[orderBy] != keyB) {
        result = a.keys[orderBy] < keyB ? -1 : 1;
    } else if (a.sequence != b.sequence) {
        result = a.sequence < b.sequence ? -1 : 1;
    }
    return orderMode == 0 ? result : -result;
}

void ClickColumn(int column, int& orderBy, int& orderMode) {
    // ~0 is -1 and ~-1 is 0; orderBy must still hold the old column here.
    orderMode = column == orderBy ? ~orderMode : 0;
    orderBy = column;
}

} // namespace morvello
