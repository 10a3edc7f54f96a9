#pragma once
// One cell of the grid control: text, a stored integer (the sort key, a record index...),
// format, colours, kind (text, check box, combo) and the edges of a bordered cell.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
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

// The cells of a row held compactly: their texts in one string, each cell's stored value and
// format; every other attribute of the cells has its default. A grid holds such a row in two
// blocks where full cells take one per cell and one per text, and makes full cells of it when a
// cell is changed or asked for by address.
struct GridPackedRow {
    struct Cell {
        int end = 0; // where the cell's text ends in text
        Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter;
        long long data = 0;
    };
    QString text;
    std::vector<Cell> cells;

    void Add(QStringView cellText, long long data, Qt::Alignment format) {
        text += cellText;
        cells.push_back(Cell{static_cast<int>(text.size()), format, data});
    }
    void Add(QLatin1StringView cellText, long long data, Qt::Alignment format) {
        text += cellText;
        cells.push_back(Cell{static_cast<int>(text.size()), format, data});
    }
    QStringView Text(size_t column) const {
        const int begin = column == 0 ? 0 : cells[column - 1].end;
        return QStringView(text).mid(begin, cells[column].end - begin);
    }
    // The full cell of a column.
    GridCell Unpacked(size_t column) const {
        GridCell cell;
        cell.text = Text(column).toString();
        cell.data = cells[column].data;
        cell.format = cells[column].format;
        return cell;
    }
};

} // namespace platform::ui
