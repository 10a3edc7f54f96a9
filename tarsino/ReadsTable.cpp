#include "tarsino/ReadsTable.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"
#include "auditshared/CAuditLine.h"
#include "auditshared/CAuditRead.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"
#include "platform/core/WorkShares.h"
#include "tarsino/AuditValues.h"

namespace tarsino {

namespace {

constexpr int kBalanceColumn = 4;

// Columns whose text is a count (0 decimals); every other column from 5 on is an amount.
bool IsCountColumn(int column) {
    return column == 5 || column == 8;
}

// A value of a cell with whether it fits the cell's 64 bits.
using Value = auditshared::AuditSum;

std::string Amount(int64_t value, int decimals, const NumberFormat& f, bool withSign = false) {
    return av::FormatNumber(value, decimals, f.decChar, f.sepChar, withSign);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A block id of three characters as a number.
constexpr uint32_t BlockKey(char a, char b, char c) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 | static_cast<unsigned char>(c);
}

// The fields of one read a row is made of: one pass over the read's lines finds the first line
// of each block id the row takes fields from, and its fields are read in place. A field that
// is missing or empty reads as empty, as CAuditRead::GetField gives it.
class ReadFields {
public:
    // The block ids a row takes fields from.
    enum Id : uint8_t { ID1, ID4, EA2, EA3, CA2, CA3, CA4, CA7, CA8, CA9, DA2, DA3, DA4, DA5, kIds };

    explicit ReadFields(const CAuditRead& read, bool asParsed = false) {
        const int count = read.GetLineCount();
        for (int k = 0; k < count; ++k) {
            const CAuditLine& line = *read.GetLine(k);
            // A line's block id is the text before its first '*': the ids taken are of three
            // characters, none a '*'.
            const std::string_view raw = line.GetRaw();
            if (raw.size() < 4 || raw[3] != '*')
                continue;
            const Id id = Find(raw.substr(0, 3));
            if (id == kIds)
                continue;
            if (m_lines[id] == nullptr) {
                m_lines[id] = &line;
                if (kFieldCounts[id] > 0)
                    Split(line, raw, m_fields[id].data(), kFieldCounts[id], asParsed);
            }
            // Field 4 of the first EA2 line whose field 1 is the number 8.
            if (id == EA2 && m_keyedEa2 == nullptr) {
                const bool first = m_lines[EA2] == &line;
                const auto key = auditshared::AuditScanInt(first ? m_fields[EA2][0] : line.FieldView(1));
                if (key && *key == 8) {
                    m_keyedEa2 = &line;
                    m_keyedEa2Field = first ? m_fields[EA2][3] : line.FieldView(4);
                }
            }
        }
    }
    std::string_view Field(Id id, int field) const {
        const CAuditLine* line = m_lines[id];
        if (line == nullptr)
            return {};
        if (field >= 1 && field <= kFieldCounts[id])
            return m_fields[id][static_cast<size_t>(field - 1)];
        return line->FieldView(field);
    }
    // As CAuditRead::GetFieldInt: 0 when the field is missing or empty.
    int32_t Int(Id id, int field) const {
        const std::string_view text = Field(id, field);
        return text.empty() ? 0 : auditshared::AuditAtoi(text);
    }
    // The same in 64 bits, with whether the number fits them.
    Value Int64(Id id, int field) const { return auditshared::AuditSumOf(Field(id, field)); }
    // As CAuditRead::GetKeyedField for EA2 field 4 keyed 8 in field 1, as a number.
    Value KeyedEa2() const { return m_keyedEa2 ? auditshared::AuditSumOf(m_keyedEa2Field) : Value(); }

private:
    // As line.FieldViews(out, count): the fields are the pieces of the line's text after its
    // id, between the '*'s, unless they have been changed since the line was read (the first
    // field then lies elsewhere), which the line gives itself. asParsed: the read is as it was
    // parsed, no field changed.
    static void Split(const CAuditLine& line, std::string_view raw, std::string_view* out, int count,
                      bool asParsed) {
        const char* p = raw.data() + 4;
        if (!asParsed && line.FieldView(1).data() != p) {
            line.FieldViews(out, count);
            return;
        }
        const char* end = raw.data() + raw.size();
        int k = 0;
        while (k < count) {
            const char* stop = std::find(p, end, '*');
            out[k++] = std::string_view(p, static_cast<size_t>(stop - p));
            if (stop == end)
                break;
            p = stop + 1;
        }
        for (; k < count; ++k)
            out[k] = {};
    }
    // The id of a line's block id, kIds for one a row does not take.
    static Id Find(std::string_view text) {
        if (text.size() != 3)
            return kIds;
        switch (BlockKey(text[0], text[1], text[2])) {
        case BlockKey('I', 'D', '1'):
            return ID1;
        case BlockKey('I', 'D', '4'):
            return ID4;
        case BlockKey('E', 'A', '2'):
            return EA2;
        case BlockKey('E', 'A', '3'):
            return EA3;
        case BlockKey('C', 'A', '2'):
            return CA2;
        case BlockKey('C', 'A', '3'):
            return CA3;
        case BlockKey('C', 'A', '4'):
            return CA4;
        case BlockKey('C', 'A', '7'):
            return CA7;
        case BlockKey('C', 'A', '8'):
            return CA8;
        case BlockKey('C', 'A', '9'):
            return CA9;
        case BlockKey('D', 'A', '2'):
            return DA2;
        case BlockKey('D', 'A', '3'):
            return DA3;
        case BlockKey('D', 'A', '4'):
            return DA4;
        case BlockKey('D', 'A', '5'):
            return DA5;
        default:
            return kIds;
        }
    }
    // The first fields of each line, taken in one pass over it: as many as a row takes of its
    // block id (and the keyed EA2 field of the first EA2 line; further EA2 lines are looked at
    // one by one). Fields beyond them are looked up on the line.
    static constexpr int kFields = 6;
    static constexpr std::array<int, kIds> kFieldCounts = {1, 1, 4, 6, 4, 3, 1, 1, 1, 1, 4, 3, 3, 1};
    std::array<const CAuditLine*, kIds> m_lines{};
    // Set for the ids found only (m_lines).
    std::array<std::array<std::string_view, kFields>, kIds> m_fields;
    const CAuditLine* m_keyedEa2 = nullptr;
    std::string_view m_keyedEa2Field; // its field 4
};

// The local time a date and time cell of a read sorts by.
int64_t DateTimeValue(const ReadFields& fields, int dateField, int timeField, const LocalClock& clock) {
    const std::optional<AuditDateTime> at = ParseAuditDateTime(fields.Field(ReadFields::EA3, dateField),
                                                               fields.Field(ReadFields::EA3, timeField));
    if (!at)
        return -1;
    const std::time_t minute = clock.ToTime(at->year, at->month, at->day, at->hour, at->minute);
    // Offsets of local time change on whole minutes: the seconds only add.
    return minute == -1 ? minute : minute + at->second;
}

// A field's text, "---" when it is missing.
std::string FieldText(const ReadFields& fields, ReadFields::Id id, int field) {
    const std::string_view text = fields.Field(id, field);
    return text.empty() ? std::string("---") : std::string(text);
}

// Columns that show one field, "---" when it is missing.
struct Plain {
    int column;
    ReadFields::Id id;
    int field;
};
constexpr Plain kPlain[] = {{5, ReadFields::CA2, 4},  {7, ReadFields::CA7, 1},  {8, ReadFields::DA2, 4},
                            {9, ReadFields::DA2, 3},  {10, ReadFields::DA5, 1}, {11, ReadFields::CA8, 1},
                            {12, ReadFields::DA4, 2}, {15, ReadFields::DA4, 3}, {16, ReadFields::DA3, 2},
                            {18, ReadFields::CA3, 1}, {19, ReadFields::CA3, 2}};

// What the grid compares column 0 by: the text as it shows it, back in Windows-1252.
std::string SortText(std::string_view text) {
    if (platform::IsAscii(text))
        return std::string(text);
    return platform::Utf8ToCp1252(platform::Cp1252ToUtf8(text));
}

// Sorts keys by their numbers, ascending or descending, a byte at a time from the lowest: each
// pass keeps the order of keys whose byte is alike, so equal keys keep their order. A byte alike
// in every key takes no pass. False when stop is set before the end.
bool RadixSort(std::vector<ReadsTable::SortKey>& keys, bool ascending, const std::atomic<bool>* stop) {
    const uint64_t flip = ascending ? 0 : ~uint64_t{0}; // descending: the complements ascending
    std::array<std::array<size_t, 256>, 8> counts{};
    for (const ReadsTable::SortKey& k : keys) {
        const uint64_t key = k.key ^ flip;
        for (size_t b = 0; b < 8; ++b)
            ++counts[b][(key >> (8 * b)) & 255];
    }
    std::vector<ReadsTable::SortKey> moved;
    for (size_t b = 0; b < 8; ++b) {
        std::array<size_t, 256>& at = counts[b];
        if (std::find(at.begin(), at.end(), keys.size()) != at.end())
            continue;
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        size_t sum = 0;
        for (size_t& c : at)
            sum += std::exchange(c, sum);
        moved.resize(keys.size());
        for (const ReadsTable::SortKey& k : keys)
            moved[at[((k.key ^ flip) >> (8 * b)) & 255]++] = k;
        keys.swap(moved);
    }
    return true;
}

} // namespace

long LocalDays::Offset(int64_t day) {
    {
        const std::lock_guard lock(m_mutex);
        if (const auto known = m_days.find(day); known != m_days.end())
            return known->second;
    }
    // Two threads may work out one day at once: both find the same.
    const long offset = LocalClock::DayOffset(day);
    const std::lock_guard lock(m_mutex);
    m_days.emplace(day, offset);
    return offset;
}

LocalClock::LocalClock(LocalDays* shared) : m_shared(shared) {
    ::tzset();
}

namespace {

// localtime_r does not read the zone again once tzset has.
long OffsetAt(std::time_t t, std::tm& tm) {
    return localtime_r(&t, &tm) ? static_cast<long>(tm.tm_gmtoff) : LONG_MIN;
}

} // namespace

// A day whose offset holds from 42 hours before it to 42 hours after it (seen every 12 hours,
// far closer than changes of offset come) gives every time of it the same offset.
long LocalClock::DayOffset(int64_t day) {
    std::tm tm{};
    const long offset = OffsetAt(static_cast<std::time_t>(day * 86400), tm);
    bool holds = offset != LONG_MIN;
    for (int64_t h = -42; holds && h <= 66; h += 12)
        holds = OffsetAt(static_cast<std::time_t>(day * 86400 + h * 3600), tm) == offset;
    return holds ? offset : LONG_MIN;
}

std::time_t LocalClock::ToTime(int year, int month, int day, int hour, int minute) const {
    const int64_t days = DaysFromCivil(year, month, day);
    const std::time_t asUtc = static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60);
    // Reads come mostly a day at a time: the day before is asked again most often.
    if (days != m_lastDay) {
        auto [known, added] = m_days.try_emplace(days, LONG_MIN);
        if (added)
            known->second = m_shared ? m_shared->Offset(days) : DayOffset(days);
        m_lastDay = days;
        m_lastOffset = known->second;
    }
    if (m_lastOffset != LONG_MIN)
        return asUtc - m_lastOffset;
    std::tm tm{};
    long offset = OffsetAt(asUtc, tm);
    if (offset != LONG_MIN) {
        std::time_t t = asUtc - offset;
        const long at = OffsetAt(t, tm);
        if (at != offset && at != LONG_MIN) {
            offset = at;
            t = asUtc - offset;
            OffsetAt(t, tm);
        }
        // The local time is unique when the offset holds for longer than any two offsets differ on
        // both sides of it.
        constexpr std::time_t kWindow = 27 * 3600;
        std::tm other{};
        if (tm.tm_year == year - 1900 && tm.tm_mon == month - 1 && tm.tm_mday == day && tm.tm_hour == hour &&
            tm.tm_min == minute && tm.tm_sec == 0 && tm.tm_gmtoff == offset &&
            OffsetAt(t - kWindow, other) == offset && OffsetAt(t + kWindow, other) == offset)
            return t;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

ReadsTable::Row ReadsTable::MakeRow(const CAuditRead& read, int index) {
    Row row;
    MakeRow(read, index, LocalClock(), row);
    return row;
}

void ReadsTable::MakeRow(const CAuditRead& read, int index, const LocalClock& clock, Row& row,
                         bool asParsed) {
    ReadFields fields(read, asParsed);
    row.readIndex = index;
    row.decimals = fields.Int(ReadFields::ID4, 1);
    row.machine = fields.Field(ReadFields::ID1, 1);
    row.missing = 0;
    row.tooLarge = 0;
    auto& v = row.values;
    v[0] = index;
    v[1] = fields.Int(ReadFields::EA3, 1);
    v[2] = DateTimeValue(fields, 2, 3, clock);
    v[3] = DateTimeValue(fields, 5, 6, clock);
    std::array<Value, kColumns> values{};
    values[kBalanceColumn] = av::Balance(read);
    for (const Plain& p : kPlain) {
        const std::string_view text = fields.Field(p.id, p.field);
        values[p.column] = auditshared::AuditSumOf(text);
        if (text.empty())
            row.missing |= 1u << p.column;
    }
    // Computed columns: a missing field counts as 0.
    values[6] = fields.Int64(ReadFields::CA2, 3);
    if (av::IsOld(read))
        values[6] = values[6] + fields.Int64(ReadFields::CA9, 1);
    values[14] = fields.Int64(ReadFields::DA3, 3) + fields.KeyedEa2();
    values[13] = values[12] - values[15] - values[14];
    values[17] = fields.Int64(ReadFields::CA3, 3) - fields.Int64(ReadFields::CA4, 1);
    values[20] = values[12] - values[16];
    for (int c = kBalanceColumn; c < kColumns; ++c) {
        v[c] = values[c].value;
        if (!values[c].fits)
            row.tooLarge |= 1u << c;
    }
}

std::string ReadsTable::DateTimeText(std::string_view date, std::string_view time,
                                     const MessageText& messages) {
    std::string text = FormatAuditDateTime(date, time);
    const AuditDateFault fault = CheckAuditDate(date);
    if (fault == AuditDateFault::None || !messages)
        return text;
    const std::string digits(auditshared::TrimAuditSpace(date));
    std::string reason;
    switch (fault) {
    case AuditDateFault::None:
        break;
    case AuditDateFault::NotDigits:
        reason = platform::FormatText(messages(kNoDateDigitsMessage), digits.c_str());
        break;
    case AuditDateFault::Month:
        reason = platform::FormatText(messages(kNoDateMonthMessage), digits.c_str(),
                                      digits.substr(digits.size() - 4, 2).c_str());
        break;
    case AuditDateFault::Day:
        reason = platform::FormatText(messages(kNoDateDayMessage), digits.c_str(),
                                      digits.substr(digits.size() - 2).c_str());
        break;
    }
    return text + " " + reason;
}

std::string ReadsTable::CellText(std::string text) {
    if (text.size() > kLongestCellText) {
        text.resize(kLongestCellText);
        text += kCutMark;
    }
    return text;
}

ReadsTable::Texts ReadsTable::MakeTexts(const CAuditRead& read, const Row& row, const NumberFormat& f,
                                        const MessageText& messages) {
    ReadFields fields(read);
    const int d = row.decimals;
    const auto& v = row.values;
    Texts t;
    t[0] = CellText(FieldText(fields, ReadFields::ID1, 1));
    t[1] = CellText(FieldText(fields, ReadFields::EA3, 1));
    t[2] =
        CellText(DateTimeText(fields.Field(ReadFields::EA3, 2), fields.Field(ReadFields::EA3, 3), messages));
    t[3] =
        CellText(DateTimeText(fields.Field(ReadFields::EA3, 5), fields.Field(ReadFields::EA3, 6), messages));
    for (int c = kBalanceColumn; c < kColumns; ++c) {
        if (row.missing & (1u << c))
            t[c] = "---";
        else if (row.tooLarge & (1u << c))
            t[c] = messages ? messages(kTooLargeMessage) : std::string();
        else if (c == kBalanceColumn)
            t[c] = v[c] != 0 ? Amount(v[c], d, f, true) : std::string();
        else
            t[c] = Amount(v[c], IsCountColumn(c) ? 0 : d, f);
    }
    return t;
}

ReadsTable::Texts ReadsTable::RowTexts(const Row& row) const {
    const CAuditRead* read = m_file ? m_file->GetRead(row.readIndex) : nullptr;
    return read ? MakeTexts(*read, row, m_format, m_messages) : Texts();
}

void ReadsTable::Clear() {
    m_file = nullptr;
    m_rows.m_order.clear();
    m_rows.m_blocks.clear();
    m_widest.clear();
    m_totals = TotalsRow();
    m_sameDecimals = true;
    m_fileKeys = {};
    m_fileKeysColumn = -1;
    m_convertedTexts.clear();
}

// What a run of rows in file order holds, gathered row by row as they are made: their sums, the
// rows whose texts are the widest of their columns, and their numbers of decimals. Rows are
// counted from the run's first. Runs taken one after another (Take) hold what one run of all
// their rows would.
struct ReadsTable::Findings {
    // Within one sign and one number of decimals the text of the largest magnitude is the widest
    // in any number format: it has the most digits, and separators come with digits.
    struct Largest {
        int decimals;
        bool negative;
        uint64_t magnitude;
        size_t row;
    };
    // Of rows alike (one length, one magnitude) the first counts.
    std::array<std::vector<Largest>, kColumns> largest;
    std::array<size_t, kColumns> tooLargeRow;
    size_t longestMachine = SIZE_MAX;
    size_t longestMachineSize = 0;
    // Dates that are no dates, by column and kind: the longest date and time fields.
    std::array<std::array<std::pair<size_t, size_t>, 4>, 2> noDates{}; // (length + 1, row)
    // The sums of columns 4 to 20, exact, and the highest and lowest they reached row by row:
    // a sum in 64 bits, taken row by row over all rows in file order, does not fit where it
    // passes them at any row. Row by row they are kept in 64 bits (quick) while they fit them,
    // then in 128 (Widen); Take and the totals read the 128-bit ones.
    std::array<__int128, kColumns> sums{}, highest{}, lowest{};
    std::array<int64_t, kColumns> sums64{}, highest64{}, lowest64{};
    bool wide = false;
    bool largeSeen = false; // a row's value has reached 2^40 in magnitude (or too many rows)
    // The largest magnitude of each column by sign (0: not negative) of the rows since the
    // number of decimals last changed, and its row (SIZE_MAX: none): put into largest (Flush)
    // when it changes again and before the findings are read.
    std::array<std::array<uint64_t, kColumns>, 2> runMagnitude{};
    std::array<std::array<size_t, kColumns>, 2> runRow;
    int runDecimals = 0;
    uint32_t tooLarge = 0; // bit c: a value of column c does not fit
    size_t rows = 0;
    int firstDecimals = 0;
    int lastDecimals = 0;
    bool mixedDecimals = false;

    Findings() {
        tooLargeRow.fill(SIZE_MAX);
        runRow[0].fill(SIZE_MAX);
        runRow[1].fill(SIZE_MAX);
    }

    void Note(int c, int decimals, bool negative, uint64_t magnitude, size_t k) {
        for (Largest& l : largest[c])
            if (l.decimals == decimals && l.negative == negative) {
                if (magnitude > l.magnitude) {
                    l.magnitude = magnitude;
                    l.row = k;
                }
                return;
            }
        largest[c].push_back({decimals, negative, magnitude, k});
    }
    // A cell of the run of rows of one number of decimals: of equal magnitudes the first counts.
    void NoteCell(int c, int64_t value, size_t k) {
        const size_t negative = value < 0 ? 1 : 0;
        const uint64_t magnitude =
            negative ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (magnitude > runMagnitude[negative][c] || runRow[negative][c] == SIZE_MAX) {
            runMagnitude[negative][c] = magnitude;
            runRow[negative][c] = k;
        }
    }
    // The run's largest cells into largest; the next run starts empty.
    void Flush() {
        for (int c = 0; c < kColumns; ++c)
            for (size_t negative = 0; negative < 2; ++negative)
                if (runRow[negative][c] != SIZE_MAX) {
                    Note(c, c == 1 || IsCountColumn(c) ? 0 : runDecimals, negative != 0,
                         runMagnitude[negative][c], runRow[negative][c]);
                    runMagnitude[negative][c] = 0;
                    runRow[negative][c] = SIZE_MAX;
                }
    }
    // The sums from now on in 128 bits.
    void Widen() {
        if (wide)
            return;
        for (int c = 0; c < kColumns; ++c) {
            sums[c] = sums64[c];
            highest[c] = highest64[c];
            lowest[c] = lowest64[c];
        }
        wide = true;
    }
    void AddSums(const Row& row) {
        // Values below 2^40 in magnitude over fewer than 2^22 rows never take a sum past 2^62:
        // such rows are summed without a check.
        if (!wide && !largeSeen && rows < (size_t{1} << 22)) {
            uint64_t large = 0;
            for (int c = kBalanceColumn; c < kColumns; ++c)
                large |= (static_cast<uint64_t>(row.values[c]) + (uint64_t{1} << 40)) >> 41;
            if (large == 0) {
                for (int c = kBalanceColumn; c < kColumns; ++c) {
                    sums64[c] += row.values[c];
                    highest64[c] = std::max(highest64[c], sums64[c]);
                    lowest64[c] = std::min(lowest64[c], sums64[c]);
                }
                return;
            }
            largeSeen = true;
        }
        if (!wide) {
            std::array<int64_t, kColumns> next;
            bool passes = false;
            for (int c = kBalanceColumn; c < kColumns; ++c)
                passes |= __builtin_add_overflow(sums64[c], row.values[c], &next[c]);
            if (!passes) {
                for (int c = kBalanceColumn; c < kColumns; ++c) {
                    sums64[c] = next[c];
                    highest64[c] = std::max(highest64[c], next[c]);
                    lowest64[c] = std::min(lowest64[c], next[c]);
                }
                return;
            }
            Widen();
        }
        for (int c = kBalanceColumn; c < kColumns; ++c) {
            sums[c] += row.values[c];
            highest[c] = std::max(highest[c], sums[c]);
            lowest[c] = std::min(lowest[c], sums[c]);
        }
    }

    // The next row, k from the run's first, of the read it was made of.
    void Add(const Row& row, const CAuditRead& read, size_t k) {
        if (rows == 0)
            firstDecimals = row.decimals;
        else if (row.decimals != lastDecimals)
            mixedDecimals = true;
        lastDecimals = row.decimals;
        if (row.decimals != runDecimals) {
            Flush();
            runDecimals = row.decimals;
        }
        ++rows;
        tooLarge |= row.tooLarge;
        AddSums(row);
        // A machine number cut for its length shows cut to its column, which it does not widen:
        // the other columns stay in view.
        const size_t machine = row.machine.size();
        if (machine <= kLongestCellText && (longestMachine == SIZE_MAX || machine > longestMachineSize)) {
            longestMachine = k;
            longestMachineSize = machine;
        }
        NoteCell(1, row.values[1], k);
        // No time value: a date missing, of another length, or no date. The read's EA3 line is
        // looked up once for both dates.
        const CAuditLine* ea3 =
            row.values[2] == -1 || row.values[3] == -1 ? read.FindLine("EA3", 1) : nullptr;
        for (int c = 2; ea3 && c <= 3; ++c) {
            if (row.values[c] != -1)
                continue;
            const std::string_view date = ea3->FieldView(c == 2 ? 2 : 5);
            if (date.empty())
                continue;
            const size_t length = date.size() + ea3->FieldView(c == 2 ? 3 : 6).size() + 1;
            auto& longest = noDates[static_cast<size_t>(c - 2)][static_cast<size_t>(CheckAuditDate(date))];
            if (length > longest.first)
                longest = {length, k};
        }
        for (uint32_t cells = row.tooLarge; cells != 0; cells &= cells - 1) {
            const int c = std::countr_zero(cells);
            if (tooLargeRow[c] == SIZE_MAX)
                tooLargeRow[c] = k;
        }
        const uint32_t shown = ~(row.missing | row.tooLarge);
        for (int c = kBalanceColumn; c < kColumns; ++c)
            if (shown & (1u << c))
                NoteCell(c, row.values[c], k);
    }

    // The findings of the run that follows this one: each kept only where it is strictly wider,
    // as one run over both would find them.
    void Take(Findings& next) {
        Flush();
        next.Flush();
        if (next.rows == 0)
            return;
        const size_t base = rows;
        if (next.longestMachine != SIZE_MAX &&
            (longestMachine == SIZE_MAX || next.longestMachineSize > longestMachineSize)) {
            longestMachine = base + next.longestMachine;
            longestMachineSize = next.longestMachineSize;
        }
        for (int c = 0; c < kColumns; ++c) {
            for (const Largest& l : next.largest[c])
                Note(c, l.decimals, l.negative, l.magnitude, base + l.row);
            if (tooLargeRow[c] == SIZE_MAX && next.tooLargeRow[c] != SIZE_MAX)
                tooLargeRow[c] = base + next.tooLargeRow[c];
        }
        for (size_t c = 0; c < noDates.size(); ++c)
            for (size_t kind = 0; kind < noDates[c].size(); ++kind)
                if (next.noDates[c][kind].first > noDates[c][kind].first)
                    noDates[c][kind] = {next.noDates[c][kind].first, base + next.noDates[c][kind].second};
        Widen();
        const bool nextWide = next.wide;
        for (int c = kBalanceColumn; c < kColumns; ++c) {
            const __int128 nextSum = nextWide ? next.sums[c] : next.sums64[c];
            const __int128 nextHighest = nextWide ? next.highest[c] : next.highest64[c];
            const __int128 nextLowest = nextWide ? next.lowest[c] : next.lowest64[c];
            highest[c] = std::max(highest[c], sums[c] + nextHighest);
            lowest[c] = std::min(lowest[c], sums[c] + nextLowest);
            sums[c] += nextSum;
        }
        tooLarge |= next.tooLarge;
        if (next.mixedDecimals || (rows > 0 && next.firstDecimals != lastDecimals))
            mixedDecimals = true;
        if (rows == 0)
            firstDecimals = next.firstDecimals;
        lastDecimals = next.lastDecimals;
        rows += next.rows;
    }

    // The rows found widest, in order, each once.
    std::vector<size_t> WidestRows() const {
        std::vector<size_t> found;
        if (longestMachine != SIZE_MAX)
            found.push_back(longestMachine);
        for (const auto& column : largest)
            for (const Largest& l : column)
                found.push_back(l.row);
        for (size_t row : tooLargeRow)
            if (row != SIZE_MAX)
                found.push_back(row);
        for (const auto& column : noDates)
            for (const auto& [length, row] : column)
                if (length > 0)
                    found.push_back(row);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }
};

uint64_t ReadsTable::SortKeys::KeyOf(const Row& row, int column, std::string_view& text,
                                     std::deque<std::string>& converted) {
    if (column != 0) {
        // The sign bit flipped: unsigned keys in the order of the signed values.
        return static_cast<uint64_t>(row.values[column]) ^ (uint64_t{1} << 63);
    }
    // The text as the grid compares it (plain ASCII as it stands), and its first 8 bytes as a
    // number, which orders two texts wherever those bytes differ.
    text = row.machine;
    if (text.empty())
        text = "---";
    if (!platform::IsAscii(text))
        text = converted.emplace_back(SortText(text));
    uint64_t prefix = 0;
    for (size_t b = 0; b < 8; ++b)
        prefix = prefix << 8 | (b < text.size() ? static_cast<unsigned char>(text[b]) : 0u);
    return prefix;
}

void ReadsTable::SortKeys::Add(const Row& row, int column, int index) {
    std::string_view text;
    keys.push_back({KeyOf(row, column, text, converted), index});
    if (column == 0)
        texts.push_back(text);
}

ReadsTable::RowMaker::RowMaker(int sortColumn) : m_sortColumn(sortColumn) {}
ReadsTable::RowMaker::~RowMaker() = default;

void ReadsTable::RowMaker::BeginShares(size_t shares) {
    m_shares.clear();
    m_shares.resize(shares);
    for (Share& share : m_shares) {
        share.clock = std::make_unique<LocalClock>(&m_days);
        share.found = std::make_unique<Findings>();
    }
}

void ReadsTable::RowMaker::OnRead(size_t share, size_t n, const CAuditRead& read) {
    Share& s = m_shares.at(share);
    if (n != s.rows)
        throw std::logic_error("reads told out of order");
    if (n % kBlockRows == 0)
        s.blocks.push_back(std::make_unique_for_overwrite<Row[]>(kBlockRows));
    Row& row = s.blocks.back()[n % kBlockRows];
    MakeRow(read, static_cast<int>(n), *s.clock, row, m_asParsed);
    s.found->Add(row, read, n);
    if (m_sortColumn >= 0 && m_sortColumn < kColumns)
        s.keys.Add(row, m_sortColumn, static_cast<int>(n));
    ++s.rows;
}

bool ReadsTable::TakeRows(RowMaker& made, size_t readCount) {
    size_t total = 0;
    for (const RowMaker::Share& share : made.m_shares)
        total += share.rows;
    if (total != readCount)
        return false;
    // The rows stay where they were made; each share's are numbered from the file's first read
    // and put in file order on a few threads, each taking some of the shares.
    const size_t shareCount = made.m_shares.size();
    std::vector<size_t> bases(shareCount + 1, 0);
    for (size_t k = 0; k < shareCount; ++k)
        bases[k + 1] = bases[k] + made.m_shares[k].rows;
    m_rows.m_order.resize(total);
    // The sort keys taken with every row, numbered as the rows.
    bool keyed = made.m_sortColumn >= 0 && made.m_sortColumn < kColumns;
    for (const RowMaker::Share& share : made.m_shares)
        keyed = keyed && share.keys.keys.size() == share.rows;
    if (keyed) {
        m_fileKeysColumn = made.m_sortColumn;
        m_fileKeys.keys.resize(total);
        if (made.m_sortColumn == 0)
            m_fileKeys.texts.resize(total);
    }
    constexpr size_t kRowsPerThread = 20000;
    const size_t threads = std::min(platform::WorkShareCount(total, kRowsPerThread, 8), shareCount);
    platform::RunWorkShares(threads, shareCount, [&](size_t, size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) {
            const RowMaker::Share& share = made.m_shares[k];
            for (size_t n = 0; n < share.rows; ++n) {
                Row& row = share.blocks[n / RowMaker::kBlockRows][n % RowMaker::kBlockRows];
                row.readIndex = static_cast<int>(bases[k] + n);
                row.values[0] = row.readIndex;
                m_rows.m_order[bases[k] + n] = &row;
            }
            if (!keyed)
                continue;
            for (size_t n = 0; n < share.rows; ++n)
                m_fileKeys.keys[bases[k] + n] = {share.keys.keys[n].key, static_cast<int>(bases[k] + n)};
            std::copy(share.keys.texts.begin(), share.keys.texts.end(),
                      m_fileKeys.texts.begin() + static_cast<ptrdiff_t>(bases[k]));
        }
    });
    Findings found;
    m_convertedTexts.reserve(shareCount);
    for (RowMaker::Share& share : made.m_shares) {
        found.Take(*share.found);
        for (auto& block : share.blocks)
            m_rows.m_blocks.push_back(std::move(block));
        share.blocks.clear();
        // The texts converted for the sort stay where they are (a deque moved keeps them in
        // place; the vector was reserved so as never to move one).
        m_convertedTexts.push_back(std::move(share.keys.converted));
        share.keys = {};
        share.rows = 0;
    }
    // In 64 bits: the totals of a large file pass the 32 bits of a read's values. A sum that
    // passes them, or takes a value that does, does not fit and holds 0, as an AuditSum does.
    found.Widen();
    m_totals.values.fill(kMarker);
    for (int c = kBalanceColumn; c < kColumns; ++c) {
        const bool fits = (found.tooLarge & (1u << c)) == 0 && found.highest[c] <= INT64_MAX &&
                          found.lowest[c] >= INT64_MIN;
        m_totals.values[c] = fits ? static_cast<int64_t>(found.sums[c]) : 0;
        if (!fits)
            m_totals.tooLarge |= 1u << c;
    }
    m_sameDecimals = !found.mixedDecimals;
    for (size_t row : found.WidestRows())
        m_widest.push_back(*m_rows.m_order[row]);
    return true;
}

bool ReadsTable::Fill(const CAuditFile& file, int readCount, const NumberFormat& format,
                      const MessageText& messages, const std::atomic<bool>* stop, RowMaker* made) {
    Clear();
    const int count = std::clamp(readCount, 0, file.GetCount());
    // The rows are made as the reader would have made them, a share of them on each thread,
    // unless it made them while the file was read.
    if (!made || !TakeRows(*made, static_cast<size_t>(count))) {
        constexpr size_t kRowsPerThread = 5000;
        const size_t shares = platform::WorkShareCount(static_cast<size_t>(count), kRowsPerThread, 8);
        RowMaker maker;
        maker.m_asParsed = false; // the file's reads may have changed since they were read
        maker.BeginShares(shares);
        std::atomic<bool> stopped{false};
        platform::RunWorkShares(
            shares, static_cast<size_t>(count), [&](size_t share, size_t first, size_t last) {
                for (size_t k = first; k < last; ++k) {
                    if ((k & 255) == 0 && stop && stop->load(std::memory_order_relaxed)) {
                        stopped = true;
                        return;
                    }
                    maker.OnRead(share, k - first, *av::ReadAt(file, static_cast<int>(k)));
                }
            });
        if (stopped) {
            Clear();
            return false;
        }
        TakeRows(maker, static_cast<size_t>(count));
    }
    m_file = &file;
    m_format = format;
    m_mixedText = messages(237);
    m_messages = messages;
    m_totals.texts[0] = messages(83);
    FormatTotals(format, m_rows.empty() ? 0 : m_rows.back().decimals);
    return true;
}

void ReadsTable::FormatTotals(const NumberFormat& format, int decimals) {
    Texts& t = m_totals.texts;
    const auto& v = m_totals.values;
    const std::string tooLarge = m_messages ? m_messages(kTooLargeMessage) : std::string();
    for (int c = kBalanceColumn; c < kColumns; ++c) {
        const bool fits = (m_totals.tooLarge & (1u << c)) == 0;
        if (IsCountColumn(c))
            t[c] = fits ? Amount(v[c], 0, format) : tooLarge;
        else if (!m_sameDecimals)
            t[c] = m_mixedText;
        else
            t[c] = fits ? Amount(v[c], decimals, format, c == kBalanceColumn && v[c] != 0) : tooLarge;
    }
}

bool ReadsTable::Sort(int column, bool ascending, const std::atomic<bool>* stop, std::vector<int>* order) {
    // No such column: the rows keep their order, as the grid's do.
    if (column < 0 || column >= kColumns) {
        if (order) {
            order->resize(m_rows.size());
            std::iota(order->begin(), order->end(), 0);
        }
        return true;
    }
    // The keys are built once per row (for a first sort, as the rows were made) and the sort
    // moves them; the rows never move. Each row's key with its index, side by side: the sort
    // reads them in place (SortKeys), and sorts them a byte at a time. Equal keys keep the rows'
    // order, as a stable sort would, in either direction.
    using Key = SortKey;
    const size_t count = m_rows.size();
    // Large tables build their keys in shares on a few threads.
    const size_t shares = platform::WorkShareCount(count, 8192, 8);
    // The keys taken as the rows were made serve while the rows are in file order.
    SortKeys prepared;
    if (m_fileKeysColumn == column && m_fileKeys.keys.size() == count)
        prepared = std::move(m_fileKeys);
    m_fileKeys = {};
    m_fileKeysColumn = -1;
    std::vector<Key>& keys = prepared.keys;
    std::vector<std::string_view>& texts = prepared.texts;
    const bool ready = keys.size() == count && (column != 0 || texts.size() == count);
    std::vector<std::deque<std::string>> converted(ready ? 0 : shares);
    if (!ready) {
        keys.resize(count);
        texts.resize(column == 0 ? count : 0);
        platform::RunWorkShares(shares, count, [&](size_t share, size_t first, size_t last) {
            std::string_view text;
            for (size_t k = first; k < last; ++k) {
                keys[k] = {SortKeys::KeyOf(m_rows[k], column, text, converted[share]), static_cast<int>(k)};
                if (column == 0)
                    texts[k] = text;
            }
        });
    }
    struct Stopped {};
    // A comparison for each thread, which looks at the stop flag now and then.
    auto before = [&, comparisons = 0u](const Key& a, const Key& b) mutable {
        if ((comparisons++ & 4095) == 0 && stop && stop->load(std::memory_order_relaxed))
            throw Stopped();
        if (a.key != b.key)
            return ascending ? a.key < b.key : a.key > b.key;
        if (column == 0) {
            const int order = texts[static_cast<size_t>(a.row)].compare(texts[static_cast<size_t>(b.row)]);
            if (order != 0)
                return ascending ? order < 0 : order > 0;
        }
        return a.row < b.row;
    };
    try {
        // Rows already in the order asked (such as a file of one machine by machine number) stay.
        bool inOrder = true;
        for (size_t k = 1; inOrder && k < count; ++k)
            inOrder = !before(keys[k], keys[k - 1]);
        if (!inOrder) {
            if (!RadixSort(keys, ascending, stop))
                return false;
            // Column 0: keys alike (texts whose first 8 bytes are alike) in the order of their
            // texts.
            for (size_t first = 0; column == 0 && first < count;) {
                size_t last = first + 1;
                while (last < count && keys[last].key == keys[first].key)
                    ++last;
                if (last - first > 1)
                    std::sort(keys.begin() + static_cast<ptrdiff_t>(first),
                              keys.begin() + static_cast<ptrdiff_t>(last), before);
                first = last;
            }
        }
    } catch (const Stopped&) {
        return false;
    }
    // The rows stay; their pointers take the new order.
    std::vector<Row*> sorted(count);
    for (size_t k = 0; k < count; ++k)
        sorted[k] = m_rows.m_order[static_cast<size_t>(keys[k].row)];
    if (order) {
        order->resize(count);
        for (size_t k = 0; k < count; ++k)
            (*order)[k] = keys[k].row;
    }
    m_rows.m_order = std::move(sorted);
    m_convertedTexts.clear(); // the file order's keys are used
    m_sortColumn = column;
    m_sortAscending = ascending;
    return true;
}

void ReadsTable::RefreshNumbers(const NumberFormat& format) {
    m_format = format;
    FormatTotals(format, m_rows.empty() ? 0 : m_rows.back().decimals);
}

void ReadsTable::RefreshTexts(const MessageText& messages) {
    m_mixedText = messages(237);
    m_messages = messages;
    for (int c = kBalanceColumn; c < kColumns; ++c)
        if (m_totals.tooLarge & (1u << c))
            m_totals.texts[c] = messages(kTooLargeMessage);
    m_totals.texts[0] = messages(83);
    if (!m_sameDecimals)
        for (int c = kBalanceColumn; c < kColumns; ++c)
            if (!IsCountColumn(c))
                m_totals.texts[c] = m_mixedText;
}

int ReadsTable::RowOfRead(int readIndex) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].readIndex == readIndex)
            return static_cast<int>(i);
    return -1;
}

std::string ReadsTable::SummaryTableText(const MessageText& m) const {
    auto pair = [&](int a, int b) { return m(a) + " " + m(b); };
    std::string out;
    out += m(238) + "\n\n";
    out += m(239) + std::string(5, '\t') + m(117) + std::string(7, '\t') + m(240) + std::string(5, '\t') +
           m(98) + std::string(4, '\t') + "\n";
    out += pair(195, 196) + "\t" + pair(197, 198) + "\t" + pair(199, 200) + "\t" + pair(201, 202) + "\t";
    out += m(40) + "\t" + m(78) + "\t\t\t" + m(79) + "\t\t\t" + m(121) + "\t";
    for (auto [a, b] : {std::pair{242, 243},
                        {244, 245},
                        {246, 247},
                        {248, 249},
                        {250, 251},
                        {225, 226},
                        {227, 228},
                        {229, 230}})
        out += pair(a, b) + "\t";
    out += pair(231, 232) + "\n";
    out += std::string(5, '\t') + m(76) + "\t" + m(77) + "\t" + m(241) + "\t" + m(76) + "\t" + m(77) + "\t" +
           m(241) + "\n";
    for (const Row& row : m_rows) {
        for (const std::string& text : RowTexts(row)) {
            out += text;
            out += '\t';
        }
        out += '\n';
    }
    for (const std::string& text : m_totals.texts) {
        out += text;
        out += '\t';
    }
    return out;
}

int ReadsTable::SummaryPageCount(int reads) {
    const int slots = reads + 1;
    if (slots <= 51)
        return 1;
    return 1 + (slots - 51 + 52) / 53;
}

std::pair<int, int> ReadsTable::SummaryPageRows(int page, int reads) {
    const int first = page <= 1 ? 0 : 51 + 53 * (page - 2);
    const int last = page <= 1 ? 51 : first + 53;
    return {std::min(first, reads), std::min(last, reads)};
}

std::string ReadsTable::SummaryFileName(const std::string& auditPath) {
    std::string base = auditPath;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos && slash + 1 < base.size())
        base = base.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base = base.substr(0, dot);
    return "TABLE_" + base + ".txt";
}

} // namespace tarsino
