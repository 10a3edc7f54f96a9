#pragma once
// The rows of a list report, kept compactly: per column one array of 32-bit values (the sort
// keys; numbers, amounts and times are shown from them), texts only where a cell has one (in one
// arena of bytes), and the order in which the rows are shown. A cell's text for the screen is
// made when it is painted, so a million rows cost tens of megabytes, not gigabytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvello {

// A cell as it is added: its value (its sort key) and, for a cell shown as it stands, its text
// (UTF-8). A cell without a text is shown from its value in its column's format.
struct StoredCell {
    StoredCell() = default;
    StoredCell(std::int32_t value) : value(value) {}
    StoredCell(std::int32_t value, std::string_view text) : value(value), text(text), hasText(true) {}

    std::int32_t value = 0;
    std::string_view text;
    bool hasText = false;
};

class ReportRowStore {
public:
    explicit ReportRowStore(int columns = 0);

    int ColumnCount() const { return static_cast<int>(m_values.size()); }
    int RowCount() const { return static_cast<int>(m_order.size()); }

    // Adds a row after the rows held: cells beyond the columns are dropped, missing ones are 0
    // without a text; image 0 blank, 1 warning, 2 opens another report.
    void Add(std::span<const StoredCell> cells, int sequence, int image);
    void Clear();

    // The row shown at position row.
    std::int32_t Value(int row, int column) const { return m_values[column][m_order[row]]; }
    bool HasText(int row, int column) const;
    std::string_view Text(int row, int column) const;
    int Sequence(int row) const { return m_sequences[m_order[row]]; }
    int Image(int row) const { return m_images[m_order[row]]; }

    // Shows the rows by the values of column orderBy, equal values by their sequence indexes,
    // equal sequences as they were; ascending when orderMode is 0, both comparisons reversed
    // otherwise (CompareRows). A column that does not exist leaves the order as it is.
    void Sort(int orderBy, int orderMode);

    // The same sort made away from the rows (on another thread): what it needs is copied, Run
    // sorts the copy of the order (it ends early, its order half made, once stop holds), and
    // TakeOrder shows the rows in that order.
    struct SortJob {
        std::vector<std::int32_t> values;
        std::vector<std::int32_t> sequences;
        std::vector<std::uint32_t> order;
        bool ascending = true;
        void Run(const std::atomic<bool>& stop);
    };
    // A column that does not exist gives a job of no rows.
    SortJob MakeSortJob(int orderBy, int orderMode) const;
    // An order of as many rows as are held; another is ignored.
    void TakeOrder(std::vector<std::uint32_t> order);
    // Makes room for rows rows in all (their texts grow as they come).
    void Reserve(std::size_t rows);
    // Gives back the room kept for rows still to come.
    void ShrinkToFit();
    // The bytes the rows hold in memory.
    std::size_t ByteCount() const;

    // From this many rows on, Sort sorts by a radix sort (the order is the same).
    static constexpr std::size_t kRadixSortRows = 4096;

private:
    static constexpr std::uint32_t kNoText = 0xFFFFFFFFu;

    static void SortOrder(std::vector<std::uint32_t>& order, const std::vector<std::int32_t>& values,
                          const std::vector<std::int32_t>& sequences, bool ascending,
                          const std::atomic<bool>& stop);

    std::vector<std::vector<std::int32_t>> m_values; // by column, by stored row
    std::vector<std::vector<std::uint32_t>> m_texts; // by column, to its last text: arena offsets
    std::vector<std::int32_t> m_sequences;
    std::vector<std::uint8_t> m_images;
    std::vector<std::uint32_t> m_order; // shown position -> stored row
    std::vector<char> m_arena;          // each text: its length (1 byte, or 255 and 4 bytes), its bytes
};

} // namespace morvello
