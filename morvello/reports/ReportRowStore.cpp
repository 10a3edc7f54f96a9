#include "morvello/reports/ReportRowStore.h"

#include <algorithm>
#include <cstring>

namespace morvello {

namespace {

constexpr unsigned char kLongText = 255;

template <typename T> std::size_t Bytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

// Room for at least one more element: a quarter more than is held, where the library doubles. A
// list of millions of rows then holds little more room than its rows, and never twice as much.
template <typename Container> void MakeRoom(Container& c, std::size_t more = 1) {
    if (c.size() + more > c.capacity()) {
        c.reserve(std::max(c.size() + more, c.size() + c.size() / 4 + 1024));
    }
}

} // namespace

ReportRowStore::ReportRowStore(int columns)
    : m_values(static_cast<std::size_t>(std::max(columns, 0))), m_texts(m_values.size()) {}

void ReportRowStore::Add(std::span<const StoredCell> cells, int sequence, int image) {
    const auto row = static_cast<std::uint32_t>(m_sequences.size());
    for (std::size_t c = 0; c < m_values.size(); ++c) {
        const StoredCell cell = c < cells.size() ? cells[c] : StoredCell(0);
        MakeRoom(m_values[c]);
        m_values[c].push_back(cell.value);
        std::vector<std::uint32_t>& texts = m_texts[c];
        if (cell.hasText) {
            // A column's offsets reach as far as its last text.
            MakeRoom(texts, row + 1 - std::min<std::size_t>(texts.size(), row + 1));
            texts.resize(row, kNoText);
            texts.push_back(static_cast<std::uint32_t>(m_arena.size()));
            const std::size_t length = cell.text.size();
            MakeRoom(m_arena, length + 5);
            if (length < kLongText) {
                m_arena.push_back(static_cast<char>(length));
            } else {
                const auto longLength = static_cast<std::uint32_t>(length);
                m_arena.push_back(static_cast<char>(kLongText));
                const char* bytes = reinterpret_cast<const char*>(&longLength);
                m_arena.insert(m_arena.end(), bytes, bytes + sizeof longLength);
            }
            m_arena.insert(m_arena.end(), cell.text.begin(), cell.text.end());
        }
    }
    MakeRoom(m_sequences);
    m_sequences.push_back(sequence);
    MakeRoom(m_images);
    m_images.push_back(static_cast<std::uint8_t>(image));
    MakeRoom(m_order);
    m_order.push_back(row);
}

void ReportRowStore::Clear() {
    *this = ReportRowStore(ColumnCount());
}

bool ReportRowStore::HasText(int row, int column) const {
    const std::vector<std::uint32_t>& texts = m_texts[column];
    const std::uint32_t stored = m_order[row];
    return stored < texts.size() && texts[stored] != kNoText;
}

std::string_view ReportRowStore::Text(int row, int column) const {
    if (!HasText(row, column)) {
        return {};
    }
    const char* p = m_arena.data() + m_texts[column][m_order[row]];
    std::uint32_t length = static_cast<unsigned char>(*p++);
    if (length == kLongText) {
        std::memcpy(&length, p, sizeof length);
        p += sizeof length;
    }
    return {p, length};
}

void ReportRowStore::Sort(int orderBy, int orderMode) {
    if (orderBy < 0 || orderBy >= ColumnCount()) {
        return;
    }
    const std::atomic<bool> stop{false};
    SortOrder(m_order, m_values[orderBy], m_sequences, orderMode == 0, stop);
}

ReportRowStore::SortJob ReportRowStore::MakeSortJob(int orderBy, int orderMode) const {
    SortJob job;
    if (orderBy >= 0 && orderBy < ColumnCount()) {
        job.values = m_values[orderBy];
        job.sequences = m_sequences;
        job.order = m_order;
        job.ascending = orderMode == 0;
    }
    return job;
}

void ReportRowStore::SortJob::Run(const std::atomic<bool>& stop) {
    SortOrder(order, values, sequences, ascending, stop);
}

void ReportRowStore::TakeOrder(std::vector<std::uint32_t> order) {
    if (order.size() == m_order.size()) {
        m_order = std::move(order);
    }
}

void ReportRowStore::SortOrder(std::vector<std::uint32_t>& order, const std::vector<std::int32_t>& values,
                               const std::vector<std::int32_t>& sequences, bool ascending,
                               const std::atomic<bool>& stop) {
    const std::size_t rows = order.size();
    if (rows < kRadixSortRows) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (values[a] != values[b]) {
                return ascending ? values[a] < values[b] : values[a] > values[b];
            }
            return ascending ? sequences[a] < sequences[b] : sequences[a] > sequences[b];
        });
        return;
    }
    // Many rows: each row's value and sequence in one unsigned key that orders as they do
    // (reversed when descending), sorted by a stable radix sort of 16 bits a pass, which keeps
    // rows of equal keys as they were. A pass whose digit is the same in every key is skipped.
    // The keys are made again where a pass needs them, not held: besides the rows the sort takes
    // one more order (4 bytes a row) and the counts of the digits, which the order does not
    // change, all counted in one reading of the rows.
    auto biased = [](std::int32_t v) { return static_cast<std::uint32_t>(v) ^ 0x80000000u; };
    auto keyOf = [&](std::uint32_t row) {
        const std::uint64_t key = (std::uint64_t{biased(values[row])} << 32) | biased(sequences[row]);
        return ascending ? key : ~key;
    };
    constexpr int kPasses = 4;
    constexpr std::size_t kDigits = std::size_t{1} << 16;
    std::vector<std::size_t> start(kPasses * kDigits);
    for (const std::uint32_t row : order) {
        const std::uint64_t key = keyOf(row);
        for (int pass = 0; pass < kPasses; ++pass) {
            ++start[pass * kDigits + ((key >> (16 * pass)) & 0xFFFF)];
        }
    }
    std::vector<std::uint32_t> sortedOrder(rows);
    for (int pass = 0; pass < kPasses && !stop; ++pass) {
        std::size_t* const bucket = start.data() + pass * kDigits;
        const int shift = 16 * pass;
        if (bucket[(keyOf(order[0]) >> shift) & 0xFFFF] == rows) {
            continue;
        }
        std::size_t next = 0;
        for (std::size_t digit = 0; digit < kDigits; ++digit) {
            const std::size_t count = bucket[digit];
            bucket[digit] = next;
            next += count;
        }
        for (const std::uint32_t row : order) {
            sortedOrder[bucket[(keyOf(row) >> shift) & 0xFFFF]++] = row;
        }
        order.swap(sortedOrder);
    }
}

void ReportRowStore::Reserve(std::size_t rows) {
    for (std::vector<std::int32_t>& values : m_values) {
        values.reserve(rows);
    }
    m_sequences.reserve(rows);
    m_images.reserve(rows);
    m_order.reserve(rows);
}

void ReportRowStore::ShrinkToFit() {
    for (std::size_t c = 0; c < m_values.size(); ++c) {
        m_values[c].shrink_to_fit();
        m_texts[c].shrink_to_fit();
    }
    m_sequences.shrink_to_fit();
    m_images.shrink_to_fit();
    m_order.shrink_to_fit();
    m_arena.shrink_to_fit();
}

std::size_t ReportRowStore::ByteCount() const {
    std::size_t bytes =
        sizeof *this + Bytes(m_sequences) + Bytes(m_images) + Bytes(m_order) + m_arena.capacity();
    for (std::size_t c = 0; c < m_values.size(); ++c) {
        bytes += sizeof m_values[c] + Bytes(m_values[c]) + sizeof m_texts[c] + Bytes(m_texts[c]);
    }
    return bytes;
}

} // namespace morvello
