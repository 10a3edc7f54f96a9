#pragma once
// The contents of the reads grid: one row per read of an audit file with the integer each of
// its 21 cells sorts by (their texts are made from the read when asked for), the totals row, the
// sort order, and the summary table that is exported as text and printed.
#include "auditshared/CAuditFile.h"

#include <array>
#include <atomic>
#include <climits>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarsino {

// The text of message n of the message table (Windows-1252 bytes).
using MessageText = std::function<std::string(int)>;

// The offsets from UTC of the days the clocks of several threads have seen, by days since 1970:
// the offset in seconds that holds all that day, LONG_MIN where it changes near the day. Each day
// is worked out once for all the threads.
class LocalDays {
public:
    long Offset(int64_t day);

private:
    std::mutex m_mutex;
    std::unordered_map<int64_t, long> m_days;
};

// Local date and time to seconds since 1970, as std::mktime gives them for tm_isdst -1. The time
// zone is read once, when the clock is made: mktime reads it again on every call. Times near a
// change of offset are left to mktime itself. A clock remembers the offset of the days it has
// seen whose offset holds all day: one clock per thread, which may share the days it works out
// with the clocks of other threads.
class LocalClock {
public:
    explicit LocalClock(LocalDays* shared = nullptr);
    // month 1-12, day 1-31, hour 0-23, minute 0-59, all in range.
    std::time_t ToTime(int year, int month, int day, int hour, int minute) const;
    // The offset that holds all of a day (days since 1970), LONG_MIN where it changes near it.
    static long DayOffset(int64_t day);

private:
    mutable std::unordered_map<int64_t, long> m_days; // as LocalDays
    mutable int64_t m_lastDay = INT64_MIN;            // the day asked last, and its offset
    mutable long m_lastOffset = LONG_MIN;
    LocalDays* m_shared;
};

struct NumberFormat {
    char decChar = ',';
    char sepChar = '.'; // 0: none
};

class ReadsTable {
public:
    static constexpr int kColumns = 21;
    // Stored value of the totals row's cells that hold no sum.
    static constexpr int64_t kMarker = static_cast<int32_t>(0xAAAAAAAAu);
    // Messages that tell a date that is no date (with the date's text: the digits, the month,
    // the day) and a number too large for the 64 bits a cell holds.
    static constexpr int kNoDateDigitsMessage = 282;
    static constexpr int kNoDateMonthMessage = 283;
    static constexpr int kNoDateDayMessage = 284;
    static constexpr int kTooLargeMessage = 285;

    using Texts = std::array<std::string, kColumns>;
    // What a run of rows holds for the totals row and the columns' widths (ReadsTable.cpp).
    struct Findings;
    // A read's row: the integers its cells sort by and what its texts are made of. The texts
    // are made when they are asked for (RowTexts), from the read and these values: a large
    // table stays light and quick to fill and sort.
    struct Row {
        int readIndex = -1;
        int decimals = 0;
        std::array<int64_t, kColumns> values{};
        uint32_t missing = 0;     // bit c: the read has no field for column c, which shows "---"
        uint32_t tooLarge = 0;    // bit c: column c's value does not fit 64 bits, which is told
        std::string_view machine; // the machine number (ID1 field 1) in the file's text
    };
    // The totals row: its texts and the sums (the marker where a cell holds no sum).
    struct TotalsRow {
        Texts texts;
        std::array<int64_t, kColumns> values{}; // summed in 64 bits
        uint32_t tooLarge = 0;                  // bit c: the sum, or a value in it, does not fit
    };

    // The keys rows sort by in one column, each with its row, and for column 0 the texts they
    // are compared by where their keys are equal (one for each row, kept in converted when it
    // is not the row's own).
    struct SortKey {
        uint64_t key;
        int row;
    };
    struct SortKeys {
        std::vector<SortKey> keys;
        std::vector<std::string_view> texts;
        std::deque<std::string> converted;
        void Add(const Row& row, int column, int index);
        // The key of a row in a column; for column 0 with its text, converted into converted
        // where it is not the row's own.
        static uint64_t KeyOf(const Row& row, int column, std::string_view& text,
                              std::deque<std::string>& converted);
    };

    // Makes the rows of a file's reads while CAuditFile::Open reads it (its hook), each on the
    // thread that has just parsed the read, and gathers there what the totals row and the
    // columns' widths take from them, so that Fill need not go over the reads again.
    class RowMaker final : public CAuditFile::ReadHook {
    public:
        // Given a column, the keys of a sort by it are taken too, for the table's first Sort.
        explicit RowMaker(int sortColumn = -1);
        ~RowMaker() override;
        void BeginShares(size_t shares) override;
        void OnRead(size_t share, size_t n, const CAuditRead& read) override;

    private:
        friend class ReadsTable;
        // A share's rows in blocks, which never move once made. Their readIndex and values[0]
        // count from the share's first read.
        static constexpr size_t kBlockRows = 1024;
        struct Share {
            std::vector<std::unique_ptr<Row[]>> blocks;
            size_t rows = 0;
            std::unique_ptr<LocalClock> clock;
            std::unique_ptr<Findings> found; // of the share's rows
            SortKeys keys;                   // by the share's rows, from its first
        };
        int m_sortColumn;
        bool m_asParsed = true; // told of reads as they are parsed
        LocalDays m_days;
        std::vector<Share> m_shares;
    };

    // Builds one row per read (in file order) and the totals row; the rows are not sorted. Large
    // files are shared out among a few threads; the rows a RowMaker made while the file was
    // read (when they are the file's, readCount of them) are taken as they are. When stop is set
    // before the end, Fill stops soon, leaves the table empty and returns false. The rows' texts
    // are made from the file's reads: the file must stay while the table is used.
    bool Fill(const CAuditFile& file, int readCount, const NumberFormat& format, const MessageText& messages,
              const std::atomic<bool>* stop = nullptr, RowMaker* made = nullptr);
    void Clear();

    // The row of one read, as Fill computes it.
    static Row MakeRow(const CAuditRead& read, int index);
    // asParsed: the read is as it was parsed (no field changed since), which saves a look at
    // each line.
    static void MakeRow(const CAuditRead& read, int index, const LocalClock& clock, Row& row,
                        bool asParsed = false);
    // The texts of a read's row in a number format.
    // A date that is no date is told with messages (nothing is told without them).
    static Texts MakeTexts(const CAuditRead& read, const Row& row, const NumberFormat& format,
                           const MessageText& messages = {});
    // A text as a cell shows it. A field longer than any cell can show (a fault of the file) is
    // cut after kLongestCellText characters and ends in a mark that tells it is cut: the
    // window would hold while all of it is laid out.
    static constexpr size_t kLongestCellText = 1000;
    static constexpr char kCutMark = '\x85'; // "..." as one character in Windows-1252
    static std::string CellText(std::string text);
    // True for a text CellText has cut.
    static bool IsCutText(std::string_view text) {
        return text.size() == kLongestCellText + 1 && text.back() == kCutMark;
    }
    // A date and time as FormatAuditDateTime shows them, and after a date that is no date the
    // reason it is none.
    static std::string DateTimeText(std::string_view date, std::string_view time,
                                    const MessageText& messages);
    // The texts of one of the table's rows, in the table's number format.
    Texts RowTexts(const Row& row) const;

    // Sorts the read rows by a column; ascending is the grid's direction flag (0 descending).
    // Column 0 compares the texts byte by byte, every other column the stored integers; the
    // totals row is never moved. Equal rows keep their order. When stop is set before the end,
    // Sort stops soon, leaves the rows and the sort column as they were and returns false.
    // Given order, Sort sets order[k] to the row, counted before the sort, that is row k now.
    bool Sort(int column, bool ascending, const std::atomic<bool>* stop = nullptr,
              std::vector<int>* order = nullptr);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }

    // The number format of the texts from now on (after a change of separators).
    void RefreshNumbers(const NumberFormat& format);
    // The totals label again (after a language change).
    void RefreshTexts(const MessageText& messages);

    // The read rows in the table's order. The rows stay where they were made: the table orders
    // pointers to them, and a sort moves only those.
    class RowList {
    public:
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = Row;
            using difference_type = std::ptrdiff_t;
            using pointer = const Row*;
            using reference = const Row&;
            const_iterator() = default;
            explicit const_iterator(const Row* const* at) : m_at(at) {}
            const Row& operator*() const { return **m_at; }
            const Row* operator->() const { return *m_at; }
            const Row& operator[](difference_type n) const { return *m_at[n]; }
            const_iterator& operator++() { return ++m_at, *this; }
            const_iterator operator++(int) { return const_iterator(m_at++); }
            const_iterator& operator--() { return --m_at, *this; }
            const_iterator operator--(int) { return const_iterator(m_at--); }
            const_iterator& operator+=(difference_type n) { return m_at += n, *this; }
            const_iterator& operator-=(difference_type n) { return m_at -= n, *this; }
            friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
            friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
            friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(const_iterator a, const_iterator b) { return a.m_at - b.m_at; }
            friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

        private:
            const Row* const* m_at = nullptr;
        };
        size_t size() const { return m_order.size(); }
        bool empty() const { return m_order.empty(); }
        const Row& operator[](size_t k) const { return *m_order[k]; }
        const Row& front() const { return *m_order.front(); }
        const Row& back() const { return *m_order.back(); }
        const_iterator begin() const { return const_iterator(m_order.data()); }
        const_iterator end() const { return const_iterator(m_order.data() + m_order.size()); }

    private:
        friend class ReadsTable;
        std::vector<std::unique_ptr<Row[]>> m_blocks; // where the rows lie
        std::vector<Row*> m_order;
    };
    const RowList& Rows() const { return m_rows; }
    const TotalsRow& Totals() const { return m_totals; }
    // Read rows whose texts are the widest of their columns, whatever the number format: for
    // each column the largest value of each sign and number of decimals, the longest machine
    // number (of those not cut for their length) and read number, each kind of date that is no
    // date with its longest text, and a value too large. The grid sizes its columns from their
    // texts.
    const std::vector<Row>& WidestRows() const { return m_widest; }
    bool SameDecimals() const { return m_sameDecimals; }
    int RowOfRead(int readIndex) const;

    // The summary table as the TABLE_ text file holds it (line ends LF; the caller converts).
    std::string SummaryTableText(const MessageText& messages) const;
    // Pages of the printed summary table for a number of reads: 51 row slots on the first
    // page, 53 on each further one, for the reads and the totals row.
    static int SummaryPageCount(int reads);
    // First and one-past-last read row (in grid order) printed on page p (from 1).
    static std::pair<int, int> SummaryPageRows(int page, int reads);
    // "TABLE_%s.txt" with the file's base name.
    static std::string SummaryFileName(const std::string& auditPath);

private:
    // Takes the rows a RowMaker made and what it found in them, when it made readCount of
    // them; false otherwise.
    bool TakeRows(RowMaker& made, size_t readCount);
    void FormatTotals(const NumberFormat& format, int decimals);

    const CAuditFile* m_file = nullptr; // whose reads the rows are
    NumberFormat m_format;
    RowList m_rows;
    std::vector<Row> m_widest;
    TotalsRow m_totals;
    bool m_sameDecimals = true;
    int m_sortColumn = 0;
    bool m_sortAscending = false;
    // The keys of the rows in file order taken while they were made, for a first sort by
    // m_fileKeysColumn (-1: none).
    SortKeys m_fileKeys;
    int m_fileKeysColumn = -1;
    // The texts of column 0 converted for sorting, as long as keys point at them.
    std::vector<std::deque<std::string>> m_convertedTexts;
    std::string m_mixedText; // message 237
    MessageText m_messages;
};

} // namespace tarsino
