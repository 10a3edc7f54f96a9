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

// The cells of a row as a grid's row source hands them over: their texts in one string, each
// cell's stored value and format; every other attribute of the cells has its default.
class GridPackedRow {
public:
    // Adds a cell at the end.
    void Add(QStringView cellText, long long data, Qt::Alignment format) {
        m_text += cellText;
        m_cells.push_back(Cell{static_cast<int>(m_text.size()), format, data});
    }
    void Add(QLatin1StringView cellText, long long data, Qt::Alignment format) {
        m_text += cellText;
        m_cells.push_back(Cell{static_cast<int>(m_text.size()), format, data});
    }

    size_t Size() const { return m_cells.size(); }
    QString Text(size_t column) const {
        const int begin = column == 0 ? 0 : m_cells[column - 1].end;
        return m_text.mid(begin, m_cells[column].end - begin);
    }
    long long Data(size_t column) const { return m_cells[column].data; }
    Qt::Alignment Format(size_t column) const { return m_cells[column].format; }
    // The full cell of a column.
    GridCell Unpacked(size_t column) const {
        GridCell cell;
        cell.text = Text(column);
        cell.data = Data(column);
        cell.format = Format(column);
        return cell;
    }
    // Cuts the row to `columns` cells or adds empty ones.
    void Resize(size_t columns) {
        if (m_cells.size() > columns) {
            m_text.truncate(columns == 0 ? 0 : m_cells[columns - 1].end);
            m_cells.resize(columns);
        }
        m_cells.resize(columns, Cell{static_cast<int>(m_text.size())});
    }

private:
    struct Cell {
        int end = 0; // where the cell's text ends in m_text
        Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter;
        long long data = 0;
    };
    QString m_text;
    std::vector<Cell> m_cells;
};

} // namespace platform::ui
