#include "morvello/reports/PageLayout.h"

#include <algorithm>

namespace morvello {

PageTable ComputePageTable(int footerTop, int y, int firstRowsTop, int rowsTop, int rows) {
    PageTable t;
    t.rowHeight = std::max(1, 7 * y / 36);
    // A row from t to t + height is outlined on both lines: its lower line stays above the
    // footer's.
    t.rowsPerPage = std::max(1, (footerTop - 1 - rowsTop) / t.rowHeight);
    t.firstPageRows = std::max(0, (footerTop - 1 - firstRowsTop) / t.rowHeight);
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
