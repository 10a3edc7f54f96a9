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

// top and bottom: the printable rectangle; firstBlock: the height of page 1's block between
// the title block and the table.
PageTable ComputePageTable(int top, int bottom, int y, int firstBlock, int rows);

// The rows [first, end) printed on page p (from 1).
void PageRows(const PageTable& table, int page, int rows, int& first, int& end);

} // namespace morvello
