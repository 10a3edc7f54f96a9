/*
 * Keeps a row of grid cells in one heap block: an array of the cells' values, an array of where
 * each cell's text ends, an array of formats, then the texts joined together. The text takes one
 * byte per character until a cell needs a character above 255, and from then on two for the whole
 * row. Add and Resize both go through Remake, which builds a new block and copies over what is
 * kept, so each change costs a copy of the row. Data, Format, Text and Unpacked read copies of the
 * cells back out.
 */
#include "platform/ui/GridCell.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::ui {

namespace {
// Bytes of each cell in the block: its value, the end of its text and its format.
constexpr size_t kCellBytes = sizeof(int64_t) + sizeof(uint32_t) + sizeof(uint16_t);

// The text follows the three arrays. With 3 cells the ends start at byte 24, the formats at 36 and
// the text at 42. A cell takes 14 bytes, so the offset is even, as 16-bit characters need.
size_t TextOffset(size_t count) {
    return count * kCellBytes;
}

bool IsLatin1(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 256; });
}
} // namespace

GridPackedRow& GridPackedRow::operator=(const GridPackedRow& other) {
    // Allocate replaces the block, so copying a row onto itself would lose its contents before the
    // copy.
    if (this == &other)
        return *this;
    Allocate(other.m_count, other.m_characters, other.m_wide);
    const size_t bytes = TextOffset(m_count) + m_characters * (m_wide ? 2 : 1);
    // An empty row has a null block, which memcpy must not be given.
    if (bytes != 0)
        std::memcpy(m_block.get(), other.m_block.get(), bytes);
    return *this;
}

// Leaves the other row empty but consistent: its counts go to zero along with its block.
void GridPackedRow::Take(GridPackedRow& other) noexcept {
    m_block = std::move(other.m_block);
    m_count = std::exchange(other.m_count, 0);
    m_characters = std::exchange(other.m_characters, 0);
    m_wide = std::exchange(other.m_wide, false);
}

// The new block is uninitialised: the caller must set each cell and write the text.
void GridPackedRow::Allocate(size_t count, size_t characters, bool wide) {
    const size_t bytes = TextOffset(count) + characters * (wide ? 2 : 1);
    m_block = bytes == 0 ? nullptr : std::make_unique_for_overwrite<char[]>(bytes);
    m_count = static_cast<uint32_t>(count);
    m_characters = static_cast<uint32_t>(characters);
    m_wide = wide;
}

void GridPackedRow::SetCell(size_t c, uint32_t end, long long data, Qt::Alignment format) {
    const int64_t value = data;
    const auto flags = static_cast<uint16_t>(format.toInt());
    std::memcpy(m_block.get() + c * sizeof(int64_t), &value, sizeof value);
    std::memcpy(m_block.get() + m_count * sizeof(int64_t) + c * sizeof(uint32_t), &end, sizeof end);
    std::memcpy(m_block.get() + m_count * (sizeof(int64_t) + sizeof(uint32_t)) + c * sizeof(uint16_t), &flags,
                sizeof flags);
}

uint32_t GridPackedRow::End(size_t c) const {
    uint32_t end = 0;
    std::memcpy(&end, m_block.get() + m_count * sizeof(int64_t) + c * sizeof(uint32_t), sizeof end);
    return end;
}

long long GridPackedRow::Data(size_t column) const {
    int64_t value = 0;
    std::memcpy(&value, m_block.get() + column * sizeof(int64_t), sizeof value);
    return value;
}

Qt::Alignment GridPackedRow::Format(size_t column) const {
    uint16_t flags = 0;
    std::memcpy(&flags,
                m_block.get() + m_count * (sizeof(int64_t) + sizeof(uint32_t)) + column * sizeof(uint16_t),
                sizeof flags);
    return Qt::Alignment::fromInt(flags);
}

char* GridPackedRow::TextBytes() const {
    return m_block.get() + TextOffset(m_count);
}

// Ends and beginnings count characters, not bytes, so the same numbers serve both widths.
QString GridPackedRow::Text(size_t column) const {
    const uint32_t begin = Begin(column);
    const auto length = static_cast<qsizetype>(End(column) - begin);
    if (m_wide)
        return QString(reinterpret_cast<const QChar*>(TextBytes()) + begin, length);
    return QString::fromLatin1(TextBytes() + begin, length);
}

GridCell GridPackedRow::Unpacked(size_t column) const {
    GridCell cell;
    cell.text = Text(column);
    cell.data = Data(column);
    cell.format = Format(column);
    return cell;
}

// Cells beyond the kept ones, and text beyond the old text, stay uninitialised for the caller to
// fill. A row may widen here but must not narrow: the callers pass at least the present width.
void GridPackedRow::Remake(size_t count, size_t characters, bool wide) {
    GridPackedRow old = std::move(*this);
    Allocate(count, characters, wide);
    const size_t kept = std::min<size_t>(count, old.m_count);
    for (size_t c = 0; c < kept; ++c)
        SetCell(c, std::min<uint32_t>(old.End(c), static_cast<uint32_t>(characters)), old.Data(c),
                old.Format(c));
    const size_t text = std::min<size_t>(characters, old.m_characters);
    if (m_wide && !old.m_wide) {
        auto* to = reinterpret_cast<char16_t*>(TextBytes());
        const char* from = old.TextBytes();
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would
        // extend it to 0xFFE9.
        for (size_t k = 0; k < text; ++k)
            to[k] = static_cast<unsigned char>(from[k]);
    } else if (text != 0) {
        std::memcpy(TextBytes(), old.TextBytes(), text * (m_wide ? 2 : 1));
    }
}

void GridPackedRow::Add(QStringView cellText, long long data, Qt::Alignment format) {
    // Read before Remake, which raises m_characters to the new total.
    const size_t begin = m_characters;
    const auto length = static_cast<size_t>(cellText.size());
    Remake(m_count + 1, begin + length, m_wide || !IsLatin1(cellText));
    SetCell(m_count - 1, m_characters, data, format);
    if (m_wide) {
        std::memcpy(TextBytes() + begin * 2, cellText.utf16(), length * 2);
    } else {
        char* to = TextBytes() + begin;
        for (size_t k = 0; k < length; ++k)
            to[k] = static_cast<char>(cellText[static_cast<qsizetype>(k)].unicode());
    }
}

void GridPackedRow::Add(QLatin1StringView cellText, long long data, Qt::Alignment format) {
    const size_t begin = m_characters;
    const auto length = static_cast<size_t>(cellText.size());
    Remake(m_count + 1, begin + length, m_wide);
    SetCell(m_count - 1, m_characters, data, format);
    if (m_wide) {
        auto* to = reinterpret_cast<char16_t*>(TextBytes()) + begin;
        for (size_t k = 0; k < length; ++k)
            to[k] = static_cast<unsigned char>(cellText.data()[k]);
    } else if (length != 0) {
        std::memcpy(TextBytes() + begin, cellText.data(), length);
    }
}

void GridPackedRow::Resize(size_t columns) {
    if (columns == m_count)
        return;
    if (columns < m_count) {
        // The end of the last kept cell is the length of the kept text: with ends 2, 3 and 6,
        // shrinking to two cells keeps 3 characters.
        Remake(columns, columns == 0 ? 0 : End(columns - 1), m_wide);
        return;
    }
    const size_t from = m_count;
    Remake(columns, m_characters, m_wide);
    // An end equal to the row's text length gives each new cell an empty text.
    for (size_t c = from; c < columns; ++c)
        SetCell(c, m_characters, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace platform::ui
