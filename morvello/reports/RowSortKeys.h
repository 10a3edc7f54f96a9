#pragma once
// The sort record of a report row: its sequence index (the operation's Indice) and one signed
// 32-bit key per column (numbers as they are, times as seconds, texts as their integer value).
#include <cstdint>
#include <vector>

namespace morvello {

struct RowSortKeys {
    int sequence = 0;
    std::vector<std::int32_t> keys;
};

// Order of two rows by column orderBy: the keys compared as signed integers, equal keys by their
// sequence indexes; ascending when orderMode is 0, both comparisons reversed otherwise. A column
// that a has no key for gives -1. Negative, 0 or positive as strcmp.
int CompareRows(const RowSortKeys& a, const RowSortKeys& b, int orderBy, int orderMode);

// The sort order after a click on column c: the same column flips the direction (0 <-> -1),
// another one sorts ascending.
void ClickColumn(int column, int& orderBy, int& orderMode);

} // namespace morvello
