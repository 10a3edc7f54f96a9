#pragma once
// One cell of the grid control: text, a stored integer (the sort key, a record index...),
// format, colours, kind (text, check box, combo) and the edges of a bordered cell.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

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

} // namespace platform::ui
