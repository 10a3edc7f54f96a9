#pragma once
// The page table of a printed list report. Every length is in printer pixels; y is the
// printer's vertical resolution (pixels per inch) and every fraction of it is truncated.
namespace morvello {

struct PageTable {
    int rowHeight = 0;     // 7y/36
    int rowsPerPage = 0;   // rows on pages after the first
    int firstPageRows = 0; // rows on page 1, below the title and criteria block
    int pages = 1;
};

// footerTop: the y of the page footer's line; firstRowsTop and rowsTop: the y of the first row
// on page 1 (below the title block, page 1's block and the column titles) and on later pages.
// Every row box (its outline included) ends above the footer's line.
PageTable ComputePageTable(int footerTop, int y, int firstRowsTop, int rowsTop, int rows);

// The rows [first, end) printed on page p (from 1).
void PageRows(const PageTable& table, int page, int rows, int& first, int& end);

// The room between a printed box's border and its text (x/24, 3 points; x is the printer's
// horizontal resolution): the texts of the criteria box and the column titles keep clear of the
// lines around them.
constexpr int CellTextInset(int x) {
    return x / 24;
}

} // namespace morvello
