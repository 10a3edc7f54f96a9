#include "morvello/reports/ReportRowStore.h"

#include <algorithm>
#include <cstring>

namespace morvello {

namespace {

constexpr unsigned char kLongText = 255;

template <typename T> std::size_t Bytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

} // namespace

ReportRowStore::ReportRowStore(int columns)
    : m_values(static_cast<std::size_t>(std::max(columns, 0))), m_texts(m_values.size()) {}

void ReportRowStore::Add(std::span<const StoredCell> cells, int sequence, int image) {
    const auto row = static_cast<std::uint32_t>(m_sequences.size());
    for (std::size_t c = 0; c < m_values.size(); ++c) {
        const StoredCell cell = c < cells.size() ? cells[c] : StoredCell(0);
        m_values[c].push_back(cell.value);
        std::vector<std::uint32_t>& texts = m_texts[c];
        if (cell.hasText) {
            // A column's offsets reach as far as its last text.
            texts.resize(row, kNoText);
            texts.push_back(static_cast<std::uint32_t>(m_arena.size()));
            const std::size_t length = cell.text.size();
            if (length < kLongText) {
                m_arena.push_back(static_cast<char>(length));
            } else {
                const auto longLength = static_cast<std::uint32_t>(length);
                m_arena.push_back(static_cast<char>(kLongText));
                m_arena.append(reinterpret_cast<const char*>(&longLength), sizeof longLength);
            }
            m_arena.append(cell.text);
        }
    }
    m_sequences.push_back(sequence);
    m_images.push_back(static_cast<std::uint8_t>(image));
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
    const std::vector<std::int32_t>& values = m_values[orderBy];
    const bool ascending = orderMode == 0;
    std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (values[a] != values[b]) {
            return ascending ? values[a] < values[b] : values[a] > values[b];
        }
        return ascending ? m_sequences[a] < m_sequences[b] : m_sequences[a] > m_sequences[b];
    });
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
