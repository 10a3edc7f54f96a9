#pragma once
// One cell of the grid control: text, a stored integer (the sort key, a record index...),
// format, colours, kind (text, check box, combo) and the edges of a bordered cell.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class GridCellType : uint8_t { Text, Check, Combo };

namespace GridEdge {
constexpr uint8_t Top = 1;
constexpr uint8_t Left = 2;
constexpr uint8_t Bottom = 4;
constexpr uint8_t Right = 8;
} // namespace GridEdge

struct GridCellExtra {
    QFont font;
    bool hasFont = false;
    QStringList options;        // combo cells: the list
    bool comboEditable = false; // combo cells: the text may be typed
};

struct GridCell {
    QString text;
    long long data = 0; // stored value (item data)
    Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter;
    QColor back; // invalid: the grid's colour
    QColor fore; // invalid: the grid's colour
    GridCellType type = GridCellType::Text;
    bool checked = false;
    bool readOnly = false;
    bool bold = false;
    bool bordered = false; // draws only the edges in 'edges' (fixed cells), see MergeCells
    uint8_t edges = 0;     // GridEdge flags
    short runFirst = -1;   // merged run of this row the cell belongs to (columns), or -1
    short runLast = -1;
    std::shared_ptr<GridCellExtra> extra;
};

// The cells of a row held compactly: their texts one after another, each cell's stored value
// and format, all in one block (texts of Latin-1 characters only, as most are, take a byte
// each); every other attribute of the cells has its default. A grid's row source hands over its
// rows in this form, where full cells take a block per cell and one per text.
class GridPackedRow {
public:
    GridPackedRow() = default;
    GridPackedRow(const GridPackedRow& other) { *this = other; }
    GridPackedRow& operator=(const GridPackedRow& other);
    GridPackedRow(GridPackedRow&& other) noexcept { Take(other); }
    GridPackedRow& operator=(GridPackedRow&& other) noexcept {
        if (this != &other)
            Take(other);
        return *this;
    }

    // Adds a cell at the end.
    void Add(QStringView cellText, long long data, Qt::Alignment format);
    void Add(QLatin1StringView cellText, long long data, Qt::Alignment format);

    size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    QString Text(size_t column) const;
    long long Data(size_t column) const;
    Qt::Alignment Format(size_t column) const;
    // The full cell of a column.
    GridCell Unpacked(size_t column) const;
    // Cuts the row to `columns` cells or adds empty ones.
    void Resize(size_t columns);

private:
    // The block: the cells' values, the ends of their texts (in characters), their formats, then
    // the texts, a byte or two a character.
    void Allocate(size_t count, size_t characters, bool wide);
    void SetCell(size_t c, uint32_t end, long long data, Qt::Alignment format);
    uint32_t End(size_t c) const;
    uint32_t Begin(size_t c) const { return c == 0 ? 0 : End(c - 1); }
    char* TextBytes() const;
    // Rebuilds the row as `count` cells with room for `characters` characters in the given
    // width, keeping what fits of the cells and texts it has.
    void Remake(size_t count, size_t characters, bool wide);
    void Take(GridPackedRow& other) noexcept;

    std::unique_ptr<char[]> m_block;
    uint32_t m_count = 0;
    uint32_t m_characters = 0;
    bool m_wide = false;
};

} // namespace platform::ui
