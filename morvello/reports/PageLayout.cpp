#include "morvello/reports/PageLayout.h"

#include <algorithm>

namespace morvello {

PageTable ComputePageTable(int top, int bottom, int y, int firstBlock, int rows) {
    PageTable t;
    t.rowHeight = std::max(1, 7 * y / 36);
    const int usable = bottom - top - y - 7 * y / 36 - 5 * y / 72;
    t.rowsPerPage = std::max(1, usable / t.rowHeight);
    t.firstPageRows = std::max(0, (usable - y / 4 - y / 6 - firstBlock) / t.rowHeight);
    t.pages = 1;
    if (rows > t.firstPageRows) {
        t.pages += (rows - t.firstPageRows + t.rowsPerPage - 1) / t.rowsPerPage;
    }
    return t;
}

void PageRows(const PageTable& table, int page, int rows, int& first, int& end) {
    if (page <= 1) {
        first = 0;
        end = std::min(table.firstPageRows, rows);
        return;
    }
    first = table.firstPageRows + (page - 2) * table.rowsPerPage;
    end = std::min(first + table.rowsPerPage, rows);
    first = std::min(first, rows);
}

} // namespace morvello
