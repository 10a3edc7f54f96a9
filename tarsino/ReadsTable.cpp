#include "tarsino/ReadsTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/CheckedFormat.h"
#include "tarsino/AuditValues.h"

namespace tarsino {

namespace {

constexpr int kBalanceColumn = 4;

// Columns whose text is a count (0 decimals); every other column from 5 on is an amount.
bool IsCountColumn(int column) {
    return column == 5 || column == 8;
}

int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

std::string Amount(int32_t value, int decimals, const NumberFormat& f, bool withSign = false) {
    return av::FormatNumber(value, decimals, f.decChar, f.sepChar, withSign);
}

} // namespace

ReadsTable::Row ReadsTable::MakeRow(const CAuditRead& read, int index, const NumberFormat& f) {
    using av::FieldInt;
    using av::FieldText;
    Row row;
    row.readIndex = index;
    const int d = FieldInt(read, "ID4", 1);
    row.decimals = d;
    auto& t = row.texts;
    auto& v = row.values;

    t[0] = FieldText(read, "ID1", 1);
    v[0] = index;
    t[1] = FieldText(read, "EA3", 1);
    v[1] = FieldInt(read, "EA3", 1);
    t[2] = av::DateTimeText(read, "EA3", 2, 3);
    v[2] = av::DateTimeValue(read, "EA3", 2, 3);
    t[3] = av::DateTimeText(read, "EA3", 5, 6);
    v[3] = av::DateTimeValue(read, "EA3", 5, 6);

    v[4] = av::Balance(read);
    t[4] = v[4] == 0 ? std::string() : Amount(v[4], d, f, true);

    // Columns that show one field, "---" when it is missing.
    struct Plain {
        int column;
        const char* id;
        int field;
    };
    static constexpr Plain kPlain[] = {{5, "CA2", 4},  {7, "CA7", 1},  {8, "DA2", 4},  {9, "DA2", 3},
                                       {10, "DA5", 1}, {11, "CA8", 1}, {12, "DA4", 2}, {15, "DA4", 3},
                                       {16, "DA3", 2}, {18, "CA3", 1}, {19, "CA3", 2}};
    for (const Plain& p : kPlain) {
        v[p.column] = FieldInt(read, p.id, p.field);
        t[p.column] = av::HasField(read, p.id, p.field)
                          ? Amount(v[p.column], IsCountColumn(p.column) ? 0 : d, f)
                          : std::string("---");
    }

    // Computed columns: a missing field counts as 0.
    v[6] = FieldInt(read, "CA2", 3);
    if (av::IsOld(read))
        v[6] = Add(v[6], FieldInt(read, "CA9", 1));
    v[14] = Add(FieldInt(read, "DA3", 3), av::KeyedInt(read, "EA2", 4, 1, 8));
    v[13] = Sub(Sub(FieldInt(read, "DA4", 2), FieldInt(read, "DA4", 3)), v[14]);
    v[17] = Sub(FieldInt(read, "CA3", 3), FieldInt(read, "CA4", 1));
    v[20] = Sub(FieldInt(read, "DA4", 2), FieldInt(read, "DA3", 2));
    for (int c : {6, 13, 14, 17, 20})
        t[c] = Amount(v[c], d, f);
    return row;
}

void ReadsTable::Clear() {
    m_rows.clear();
    m_totals = Row();
    m_sameDecimals = true;
}

void ReadsTable::Fill(const CAuditFile& file, int readCount, const NumberFormat& format,
                      const MessageText& messages) {
    Clear();
    m_rows.reserve(static_cast<size_t>(std::max(readCount, 0)));
    for (int k = 0; k < readCount; ++k) {
        const CAuditRead* read = av::ReadAt(file, k);
        if (!read)
            break;
        m_rows.push_back(MakeRow(*read, k, format));
        if (k > 0 && m_rows[k].decimals != m_rows[k - 1].decimals)
            m_sameDecimals = false;
    }
    m_mixedText = messages(237);
    m_totals.texts[0] = messages(83);
    m_totals.values.fill(kMarker);
    std::array<int32_t, kColumns> sums{};
    for (const Row& row : m_rows)
        for (int c = kBalanceColumn; c < kColumns; ++c)
            sums[c] = Add(sums[c], row.values[c]);
    for (int c = kBalanceColumn; c < kColumns; ++c)
        m_totals.values[c] = sums[c];
    FormatTotals(format, m_rows.empty() ? 0 : m_rows.back().decimals);
}

void ReadsTable::FormatTotals(const NumberFormat& format, int decimals) {
    auto& t = m_totals.texts;
    const auto& v = m_totals.values;
    for (int c = kBalanceColumn; c < kColumns; ++c) {
        if (IsCountColumn(c))
            t[c] = Amount(v[c], 0, format);
        else if (!m_sameDecimals)
            t[c] = m_mixedText;
        else
            t[c] = Amount(v[c], decimals, format, c == kBalanceColumn && v[c] != 0);
    }
}

void ReadsTable::Sort(int column, bool ascending) {
    // No such column: the rows keep their order, as the grid's do.
    if (column < 0 || column >= kColumns)
        return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    auto less = [column](const Row& a, const Row& b) {
        const bool aMark = a.values[column] == kMarker, bMark = b.values[column] == kMarker;
        if (aMark || bMark)
            return !aMark && bMark;
        if (column == 0)
            return std::strcmp(a.texts[0].c_str(), b.texts[0].c_str()) < 0;
        return a.values[column] < b.values[column];
    };
    if (ascending)
        std::stable_sort(m_rows.begin(), m_rows.end(), less);
    else
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const Row& a, const Row& b) { return less(b, a); });
}

void ReadsTable::RefreshNumbers(const NumberFormat& format) {
    int decimals = 0;
    for (Row& row : m_rows) {
        decimals = row.decimals;
        if (row.values[kBalanceColumn] != 0)
            row.texts[kBalanceColumn] = Amount(row.values[kBalanceColumn], decimals, format, true);
        // A field the read does not have keeps its "---": its stored 0 is no value.
        for (int c = kBalanceColumn + 1; c < kColumns; ++c)
            if (row.texts[c] != "---")
                row.texts[c] = Amount(row.values[c], IsCountColumn(c) ? 0 : decimals, format);
    }
    FormatTotals(format, decimals);
}

void ReadsTable::RefreshTexts(const MessageText& messages) {
    m_mixedText = messages(237);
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
        for (const std::string& text : row.texts)
            out += text + "\t";
        out += "\n";
    }
    for (const std::string& text : m_totals.texts)
        out += text + "\t";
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
