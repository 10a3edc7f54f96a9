/*
 * Draws and runs a scrollable grid of text, check box and drop-down cells, with fixed header rows
 * and columns, sorting, in-place editing and printing. A row either stores its cells or has them
 * made by a row source through a one-row cache, and becomes a stored row once a cell of it is to
 * be changed. Shape changes mark the layout dirty; running sums of heights and widths are then
 * rebuilt on demand and serve painting, hit tests and scroll ranges alike. Mouse and keys move the
 * focus cell, from which the selection is derived, and may open an editor, which scrolling or
 * sorting ends.
 */
#include "platform/ui/GridCtrl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <algorithm>
#include <numeric>
#include <set>

namespace platform::ui {

namespace {
constexpr int kTextMargin = 3;
constexpr int kCheckSize = 13;

// Compares instead of subtracting, because the difference of two long long values can overflow, or
// change its sign when cut down to int.
int CompareNumbers(long long a, long long b) {
    return a < b ? -1 : a > b ? 1 : 0;
}
} // namespace

GridCtrl::GridCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
    // These colours are copied from the palette once, while highlight and text colours are read
    // from it at each paint.
    m_gridColour = palette().color(QPalette::Mid);
    m_fixedColour = palette().color(QPalette::Button);
    m_defaultBack = palette().color(QPalette::Base);
    m_defaultRowHeight = fontMetrics().height() + 4;
    viewport()->setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the viewport before a paint, so paintEvent has to fill the whole area
    // itself, even when the grid is empty.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Scroll values are pixels, not rows. One step is a default row: a font height of 16 gives 20
    // pixels.
    verticalScrollBar()->setSingleStep(m_defaultRowHeight);
    horizontalScrollBar()->setSingleStep(20);
}

GridCtrl::~GridCtrl() = default;

bool GridCtrl::Valid(int row, int column) const {
    return row >= 0 && column >= 0 && row < GetRowCount() && column < GetColumnCount();
}

// Gives the packed cells of a sourced row from a cache that holds a single row, keyed by the row's
// index in the source. The next call for another row overwrites the cache, so callers take what
// they need out of the result at once.
const GridPackedRow& GridCtrl::SourceCells(const Row& row) const {
    // A cached index of -1 means that nothing is cached. Sourced rows are numbered from 0, so it
    // matches none of them and the row is made again.
    if (m_sourceCellsRow != row.source) {
        m_sourceCells = m_source ? m_source->MakeRow(row.source) : GridPackedRow();
        // Brought to the grid's column count whatever the source made, and also when there is no
        // source and the row starts out empty.
        m_sourceCells.Resize(m_colWidths.size());
        m_sourceCellsRow = row.source;
    }
    return m_sourceCells;
}

void GridCtrl::TakeSourceCells(Row& row) const {
    if (!row.sourced)
        return;
    const GridPackedRow& packed = SourceCells(row);
    std::vector<GridCell> cells(packed.Size());
    for (size_t c = 0; c < cells.size(); ++c)
        cells[c] = packed.Unpacked(c);
    row.cells = std::move(cells);
    row.sourced = false;
}

// Callers check the indices first. It is const, yet may convert the row, because the reading
// method Cell hands out pointers through it too. The reference lasts until the row's cells are
// replaced or resized.
GridCell& GridCtrl::MutableCell(int row, int column) const {
    Row& r = m_rows[static_cast<size_t>(row)];
    TakeSourceCells(r);
    return r.cells[static_cast<size_t>(column)];
}

// Reads a cell without converting its row. The result is either the stored cell or the caller's
// scratch, so scratch must live as long as the result, and a second call with the same scratch can
// change what the first one returned.
const GridCell& GridCtrl::ReadCell(int row, int column, GridCell& scratch) const {
    const Row& r = m_rows[static_cast<size_t>(row)];
    if (!r.sourced)
        return r.cells[static_cast<size_t>(column)];
    scratch = SourceCells(r).Unpacked(static_cast<size_t>(column));
    return scratch;
}

// ---- shape ---------------------------------------------------------------------------------

void GridCtrl::SetRowCount(int rows) {
    // An open edit is dropped without a commit, since its row may be about to go.
    EndEdit(false);
    rows = std::max(rows, 0);
    const int old = GetRowCount();
    m_rows.resize(static_cast<size_t>(rows));
    // Added rows get the default height and empty cells up to the column count. When the grid
    // shrinks, this loop does not run.
    for (int r = old; r < rows; ++r) {
        m_rows[r].height = m_defaultRowHeight;
        m_rows[r].cells.resize(m_colWidths.size());
    }
    // The number of fixed rows must not pass the number of rows: m_rowTops is indexed with it in
    // UpdateScrollBars, CellAt and paintEvent.
    if (m_fixedRows > rows)
        m_fixedRows = rows;
    if (m_focus.row >= rows)
        m_focus = {};
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

// Replaces a row's cells and makes it a stored row. Surplus cells are cut off and missing ones
// added empty, so that each column has a cell. The repaint is left to the caller.
void GridCtrl::SetRowCells(int row, std::vector<GridCell> cells) {
    if (row < 0 || row >= GetRowCount())
        return;
    // The editor was filled from the old cell, and a later commit would write its text over the
    // new one.
    if (m_editCell.row == row)
        EndEdit(false);
    cells.resize(m_colWidths.size());
    Row& r = m_rows[static_cast<size_t>(row)];
    r.cells = std::move(cells);
    r.sourced = false;
}

// Marks the layout dirty but neither updates the scroll bars nor repaints, so many rows can be
// added for one layout pass. SetRedraw(true) afterwards brings both up to date.
void GridCtrl::AppendRow(std::vector<GridCell> cells) {
    cells.resize(m_colWidths.size());
    Row row;
    row.height = m_defaultRowHeight;
    row.cells = std::move(cells);
    m_rows.push_back(std::move(row));
    m_layoutDirty = true;
}

// Takes a plain pointer and does not own it: the source must stay alive while sourced rows can be
// read. Existing rows keep their indices and are read from the new source from now on.
void GridCtrl::SetRowSource(GridRowSource* source) {
    m_source = source;
    m_sourceCellsRow = -1;
    Refresh();
}

// Adds rows that hold no cells, just an index into the source. Numbering starts at 0 in each call:
// with 5 rows present and a count of 3, rows 5, 6 and 7 show source rows 0, 1 and 2. As with
// AppendRow, scroll bars and repaint are left to a later call.
void GridCtrl::AppendSourceRows(int count) {
    const size_t first = m_rows.size();
    m_rows.resize(first + static_cast<size_t>(std::max(count, 0)));
    for (size_t r = first; r < m_rows.size(); ++r) {
        m_rows[r].height = m_defaultRowHeight;
        m_rows[r].source = static_cast<int>(r - first);
        m_rows[r].sourced = true;
    }
    m_sourceCellsRow = -1;
    m_layoutDirty = true;
}

void GridCtrl::SetColumnCount(int columns) {
    EndEdit(false);
    columns = std::max(columns, 0);
    // Columns that stay keep their width; added ones get the default.
    m_colWidths.resize(static_cast<size_t>(columns), m_defaultColWidth);
    // Sourced rows hold no cells to resize. Dropping the cached row below makes them come out at
    // the new count.
    for (Row& row : m_rows)
        if (!row.sourced)
            row.cells.resize(static_cast<size_t>(columns));
    m_sourceCellsRow = -1;
    if (m_fixedCols > columns)
        m_fixedCols = columns;
    if (m_focus.col >= columns)
        m_focus = {};
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

void GridCtrl::SetFixedRowCount(int rows) {
    // The grid grows to hold the fixed rows, which keeps the fixed count within the row count.
    if (rows > GetRowCount())
        SetRowCount(rows);
    m_fixedRows = std::max(rows, 0);
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

void GridCtrl::SetFixedColumnCount(int columns) {
    if (columns > GetColumnCount())
        SetColumnCount(columns);
    m_fixedCols = std::max(columns, 0);
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

// Inserts an empty row, or appends it when the position is negative or past the last row. The
// fixed count does not change: inserting at 0 with one fixed row makes the new row the fixed one.
void GridCtrl::InsertRow(int before) {
    EndEdit(false);
    Row row;
    row.height = m_defaultRowHeight;
    row.cells.resize(m_colWidths.size());
    if (before < 0 || before >= GetRowCount())
        m_rows.push_back(std::move(row));
    else {
        m_rows.insert(m_rows.begin() + before, std::move(row));
        // The focus stays on the same row of content, which has moved down by one: focus row 4
        // becomes 5 when a row goes in before 4 or earlier.
        if (m_focus.row >= before)
            ++m_focus.row;
    }
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

// An index outside the grid does nothing. Deleting a fixed row lets the next row move up into the
// fixed part, as the fixed count is lowered only when too few rows remain.
void GridCtrl::DeleteRow(int row) {
    if (row < 0 || row >= GetRowCount())
        return;
    EndEdit(false);
    m_rows.erase(m_rows.begin() + row);
    if (m_fixedRows > GetRowCount())
        m_fixedRows = GetRowCount();
    // Deleting the focus row clears the focus without a signal; deleting a row above it moves the
    // index up, so the same content keeps the focus.
    if (m_focus.row == row)
        m_focus = {};
    else if (m_focus.row > row)
        --m_focus.row;
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

void GridCtrl::DeleteNonFixedRows() {
    SetRowCount(m_fixedRows);
}

void GridCtrl::SetRowHeight(int row, int pixels) {
    if (row < 0 || row >= GetRowCount())
        return;
    // A height of 0 hides the row: PaintArea passes over it and hit tests cannot find it.
    m_rows[row].height = std::max(pixels, 0);
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

int GridCtrl::GetRowHeight(int row) const {
    return row >= 0 && row < GetRowCount() ? m_rows[row].height : 0;
}

void GridCtrl::SetColumnWidth(int column, int pixels) {
    if (column < 0 || column >= GetColumnCount())
        return;
    // A width of 0 hides the column. The expand methods and MoveFocus leave such columns out.
    m_colWidths[column] = std::max(pixels, 0);
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

int GridCtrl::GetColumnWidth(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_colWidths[column] : 0;
}

int GridCtrl::TotalWidth() const {
    Relayout();
    return m_colLefts.back();
}

int GridCtrl::TotalHeight() const {
    Relayout();
    return m_rowTops.back();
}

// Shares the free width among the visible columns, with the fixed ones taking part on request. It
// widens but never narrows: content that already fills the view is left alone.
void GridCtrl::ExpandColumnsToFit(bool expandFixed) {
    // Asked with a content width of 0, because the fitted columns will not overflow sideways. The
    // height still counts, since a vertical scroll bar takes width away.
    const int available = ViewportFor(0, TotalHeight()).width();
    int first = expandFixed ? 0 : m_fixedCols;
    int fixedPart = 0;
    for (int c = 0; c < first; ++c)
        fixedPart += m_colWidths[c];
    int total = 0;
    int visible = 0;
    for (int c = first; c < GetColumnCount(); ++c)
        if (m_colWidths[c] > 0) {
            total += m_colWidths[c];
            ++visible;
        }
    const int extra = available - fixedPart - total;
    if (visible == 0 || extra <= 0)
        return;
    int given = 0;
    int seen = 0;
    for (int c = first; c < GetColumnCount(); ++c) {
        if (m_colWidths[c] == 0)
            continue;
        ++seen;
        // The last visible column takes the rounding remainder, so the sum comes out exactly: 11
        // spare pixels over 3 columns give 3, 3 and 5.
        const int add = seen == visible ? extra - given : extra / visible;
        m_colWidths[c] += add;
        given += add;
    }
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

// Gives the free width to the last column that is not hidden. It stops at that column even when
// there is nothing to give.
void GridCtrl::ExpandLastColumn() {
    for (int c = GetColumnCount() - 1; c >= 0; --c) {
        if (m_colWidths[c] == 0)
            continue;
        const int extra = ViewportFor(0, TotalHeight()).width() - TotalWidth();
        if (extra > 0)
            SetColumnWidth(c, m_colWidths[c] + extra);
        return;
    }
}

// Shares the free height among the rows, fixed ones included, with the remainder going to the
// last: 10 spare pixels over 4 rows give 2, 2, 2 and 4.
void GridCtrl::ExpandRowsToFit() {
    const int rows = GetRowCount();
    if (rows == 0)
        return;
    const int extra = ViewportFor(TotalWidth(), 0).height() - TotalHeight();
    if (extra <= 0)
        return;
    int given = 0;
    for (int r = 0; r < rows; ++r) {
        const int add = r == rows - 1 ? extra - given : extra / rows;
        m_rows[r].height += add;
        given += add;
    }
    m_layoutDirty = true;
    UpdateScrollBars();
    Refresh();
}

// Sets the width to the widest line of text in the column, measured in each cell's own font.
// ReadCell keeps sourced rows unconverted, but they are made one by one, so the cost grows with
// the row count.
void GridCtrl::AutoSizeColumn(int column) {
    if (column < 0 || column >= GetColumnCount())
        return;
    int widest = 0;
    GridCell scratch;
    for (int r = 0; r < GetRowCount(); ++r) {
        const GridCell& cell = ReadCell(r, column, scratch);
        const QFontMetrics metrics(CellFont(cell));
        for (const QString& line : cell.text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        if (cell.type == GridCellType::Check)
            widest = std::max(widest, metrics.horizontalAdvance(cell.text) + kCheckSize + kTextMargin);
    }
    // Both text margins and 2 spare pixels are added: a widest text of 40 gives a column of 48.
    SetColumnWidth(column, widest + 2 * kTextMargin + 2);
}

// ---- cells ---------------------------------------------------------------------------------

const GridCell* GridCtrl::Cell(int row, int column) const {
    // A pointer into the one-row cache would not last, so even this reading access turns a sourced
    // row into a stored one. GetItemText and the other getters avoid that.
    return Valid(row, column) ? &MutableCell(row, column) : nullptr;
}

GridCell* GridCtrl::CellForUpdate(int row, int column) {
    return Valid(row, column) ? &MutableCell(row, column) : nullptr;
}

void GridCtrl::SetItemText(int row, int column, const QString& text) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->text = text;
        Refresh();
    }
}

// Reads a sourced row straight from its packed form, without unpacking a whole cell. A position
// outside the grid gives an empty string.
QString GridCtrl::GetItemText(int row, int column) const {
    if (!Valid(row, column))
        return QString();
    const Row& r = m_rows[row];
    return r.sourced ? SourceCells(r).Text(column) : r.cells[column].text;
}

// There is no repaint, since the data value is not drawn. It serves as the second key in
// DefaultCompare.
void GridCtrl::SetItemData(int row, int column, long long data) {
    if (GridCell* cell = CellForUpdate(row, column))
        cell->data = data;
}

long long GridCtrl::GetItemData(int row, int column) const {
    if (!Valid(row, column))
        return 0;
    const Row& r = m_rows[row];
    return r.sourced ? SourceCells(r).Data(column) : r.cells[column].data;
}

void GridCtrl::SetItemFormat(int row, int column, Qt::Alignment format) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        // A format with no vertical part is centred vertically, so callers can pass just left,
        // right or centre.
        if (!(format & Qt::AlignVertical_Mask))
            format |= Qt::AlignVCenter;
        cell->format = format;
        Refresh();
    }
}

Qt::Alignment GridCtrl::GetItemFormat(int row, int column) const {
    if (!Valid(row, column))
        return Qt::Alignment();
    const Row& r = m_rows[row];
    return r.sourced ? SourceCells(r).Format(column) : r.cells[column].format;
}

// Formats the column from firstRow to the end. Each sourced row in that range becomes a stored
// row, which costs memory in a long grid.
void GridCtrl::SetColumnFormat(int column, Qt::Alignment format, int firstRow) {
    for (int r = std::max(firstRow, 0); r < GetRowCount(); ++r)
        SetItemFormat(r, column, format);
}

void GridCtrl::SetItemBkColour(int row, int column, const QColor& colour) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->back = colour;
        Refresh();
    }
}

void GridCtrl::SetItemFgColour(int row, int column, const QColor& colour) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->fore = colour;
        Refresh();
    }
}

QColor GridCtrl::GetItemBkColour(int row, int column) const {
    GridCell scratch;
    return Valid(row, column) ? ReadCell(row, column, scratch).back : QColor();
}

void GridCtrl::SetItemBold(int row, int column, bool bold) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->bold = bold;
        Refresh();
    }
}

void GridCtrl::SetItemFont(int row, int column, const QFont& font) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        // The extra block is shared between copies of a cell, so it is copied before writing when
        // someone else holds it too. Without that, a font set here would show up in the other
        // cells.
        if (!cell->extra)
            cell->extra = std::make_shared<GridCellExtra>();
        else if (cell->extra.use_count() > 1)
            cell->extra = std::make_shared<GridCellExtra>(*cell->extra);
        cell->extra->font = font;
        cell->extra->hasFont = true;
        Refresh();
    }
}

void GridCtrl::SetItemReadOnly(int row, int column, bool readOnly) {
    if (GridCell* cell = CellForUpdate(row, column))
        cell->readOnly = readOnly;
}

bool GridCtrl::IsItemReadOnly(int row, int column) const {
    GridCell scratch;
    // A position outside the grid counts as read-only.
    return !Valid(row, column) || ReadCell(row, column, scratch).readOnly;
}

void GridCtrl::SetCellType(int row, int column, GridCellType type) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->type = type;
        Refresh();
    }
}

GridCellType GridCtrl::GetCellType(int row, int column) const {
    GridCell scratch;
    return Valid(row, column) ? ReadCell(row, column, scratch).type : GridCellType::Text;
}

void GridCtrl::SetCheck(int row, int column, bool checked) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->checked = checked;
        Refresh();
    }
}

bool GridCtrl::GetCheck(int row, int column) const {
    GridCell scratch;
    return Valid(row, column) && ReadCell(row, column, scratch).checked;
}

// Stores the choices and makes the cell a drop-down. The shared extra block is copied before
// writing, as in SetItemFont.
void GridCtrl::SetComboOptions(int row, int column, const QStringList& options, bool editable) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        if (!cell->extra)
            cell->extra = std::make_shared<GridCellExtra>();
        else if (cell->extra.use_count() > 1)
            cell->extra = std::make_shared<GridCellExtra>(*cell->extra);
        cell->extra->options = options;
        cell->extra->comboEditable = editable;
        cell->type = GridCellType::Combo;
    }
}

QFont GridCtrl::CellFont(const GridCell& cell) const {
    QFont result = (cell.extra && cell.extra->hasFont) ? cell.extra->font : font();
    if (cell.bold)
        result.setBold(true);
    return result;
}

// ---- bordered cells and merged runs --------------------------------------------------------

void GridCtrl::SetItemBorders(int row, int column, bool top, bool left, bool bottom, bool right) {
    if (GridCell* cell = CellForUpdate(row, column)) {
        cell->bordered = true;
        cell->edges = static_cast<uint8_t>((top ? GridEdge::Top : 0) | (left ? GridEdge::Left : 0) |
                                           (bottom ? GridEdge::Bottom : 0) | (right ? GridEdge::Right : 0));
        Refresh();
    }
}

// Joins cells of one row into a run that is painted with the first cell's text. Columns 2 to 4
// give the edges top, left, bottom for 2, top, bottom for 3, and top, bottom, right for 4. The
// texts of 3 and 4 are kept but not drawn.
void GridCtrl::MergeCells(int row, int firstColumn, int lastColumn) {
    if (!Valid(row, firstColumn) || !Valid(row, lastColumn) || lastColumn < firstColumn)
        return;
    for (int c = firstColumn; c <= lastColumn; ++c) {
        GridCell& cell = MutableCell(row, c);
        const bool right = c == lastColumn && c != firstColumn;
        cell.bordered = true;
        cell.edges =
            static_cast<uint8_t>(GridEdge::Top | GridEdge::Bottom | (c == firstColumn ? GridEdge::Left : 0) |
                                 (right ? GridEdge::Right : 0));
        // Each cell of the run knows both ends, so painting can start from whichever of its cells
        // comes into view first.
        cell.runFirst = static_cast<short>(firstColumn);
        cell.runLast = static_cast<short>(lastColumn);
    }
    Refresh();
}

// ---- layout --------------------------------------------------------------------------------

void GridCtrl::Relayout() const {
    // The size checks catch the first call, when nothing has been built yet, even if the dirty
    // flag is not set.
    if (!m_layoutDirty && m_rowTops.size() == m_rows.size() + 1 &&
        m_colLefts.size() == m_colWidths.size() + 1)
        return;
    m_rowTops.resize(m_rows.size() + 1);
    m_rowTops[0] = 0;
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowTops[r + 1] = m_rowTops[r] + m_rows[r].height;
    m_colLefts.resize(m_colWidths.size() + 1);
    m_colLefts[0] = 0;
    for (size_t c = 0; c < m_colWidths.size(); ++c)
        m_colLefts[c + 1] = m_colLefts[c] + m_colWidths[c];
    m_layoutDirty = false;
}

int GridCtrl::RowTop(int row) const {
    Relayout();
    // The index is clamped, so passing the row count gives the total height.
    return m_rowTops[std::clamp(row, 0, GetRowCount())];
}

int GridCtrl::ColLeft(int col) const {
    Relayout();
    return m_colLefts[std::clamp(col, 0, GetColumnCount())];
}

// Fixed columns stay where they are; the others move left by the scroll value. ScrollY does the
// same for rows.
int GridCtrl::ScrollX(int col) const {
    return col < m_fixedCols ? ColLeft(col) : ColLeft(col) - horizontalScrollBar()->value();
}

int GridCtrl::ScrollY(int row) const {
    return row < m_fixedRows ? RowTop(row) : RowTop(row) - verticalScrollBar()->value();
}

QRect GridCtrl::ContentRect(int row, int col) const {
    return QRect(ScrollX(col), ScrollY(row), GetColumnWidth(col), GetRowHeight(row));
}

QRect GridCtrl::GetCellRect(int row, int column, bool merged) const {
    if (!Valid(row, column))
        return {};
    QRect rect = ContentRect(row, column);
    GridCell scratch;
    const GridCell& cell = ReadCell(row, column, scratch);
    // Widened for the first cell of a run alone; another cell of the run still gives its own
    // rectangle.
    if (merged && cell.runFirst == column && cell.runLast > column)
        rect = rect.united(ContentRect(row, cell.runLast));
    return rect;
}

QSize GridCtrl::ViewportFor(int totalWidth, int totalHeight) const {
    // From the area without scroll bars (the widget's own size, right even while hidden), take
    // off a bar where the content overflows, and the other one when that bar makes the other
    // direction overflow too.
    QSize area = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    auto need = [](Qt::ScrollBarPolicy policy, bool overflow) {
        return policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && overflow);
    };
    // Take an area of 300 x 200, bars 16 pixels thick and content of 290 x 250. The height
    // overflows, so the vertical bar leaves 284 in width; 290 no longer fits, the horizontal bar
    // appears too, and 284 x 184 remains.
    bool needV = need(verticalScrollBarPolicy(), totalHeight > area.height());
    bool needH = need(horizontalScrollBarPolicy(), totalWidth > area.width());
    if (needV && !needH)
        needH = need(horizontalScrollBarPolicy(), totalWidth > area.width() - barWidth);
    if (needH && !needV)
        needV = need(verticalScrollBarPolicy(), totalHeight > area.height() - barHeight);
    if (needV)
        area.rwidth() -= barWidth;
    if (needH)
        area.rheight() -= barHeight;
    return area;
}

void GridCtrl::UpdateScrollBars() {
    Relayout();
    const int fixedH = m_rowTops[m_fixedRows];
    const int fixedW = m_colLefts[m_fixedCols];
    const int totalH = m_rowTops.back();
    const int totalW = m_colLefts.back();
    const QSize area = ViewportFor(totalW, totalH);
    // The range is what does not fit: 1000 pixels of rows in a view of 300 give 0 to 700. The page
    // step leaves out the fixed rows, which do not scroll, so a page turns exactly the moving
    // part.
    verticalScrollBar()->setRange(0, std::max(0, totalH - area.height()));
    verticalScrollBar()->setPageStep(std::max(1, area.height() - fixedH));
    horizontalScrollBar()->setRange(0, std::max(0, totalW - area.width()));
    horizontalScrollBar()->setPageStep(std::max(1, area.width() - fixedW));
}

// Takes a position in content pixels, not in the viewport. With the tops 0, 20, 40 and 60, y = 20
// gives row 1. A hidden row has the same top as the next one and is passed over. A y past the end
// gives the row count, so callers must clamp or check the result.
int GridCtrl::VisibleRowIndex(int y) const {
    Relayout();
    // First row whose bottom lies below y.
    auto it = std::upper_bound(m_rowTops.begin() + 1, m_rowTops.end(), y);
    return static_cast<int>(it - m_rowTops.begin()) - 1;
}

GridCellRef GridCtrl::CellAt(const QPoint& pos) const {
    Relayout();
    const int fixedH = m_rowTops[m_fixedRows];
    const int fixedW = m_colLefts[m_fixedCols];
    // Turns the viewport position into a content position. The scroll value is added only outside
    // the fixed part, since fixed rows are drawn unscrolled and lie on top of the others.
    const int y = pos.y() < fixedH ? pos.y() : pos.y() + verticalScrollBar()->value();
    const int x = pos.x() < fixedW ? pos.x() : pos.x() + horizontalScrollBar()->value();
    if (y < 0 || x < 0 || y >= m_rowTops.back() || x >= m_colLefts.back())
        return {};
    const int row = VisibleRowIndex(y);
    auto it = std::upper_bound(m_colLefts.begin() + 1, m_colLefts.end(), x);
    const int col = static_cast<int>(it - m_colLefts.begin()) - 1;
    if (!Valid(row, col))
        return {};
    return {row, col};
}

void GridCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void GridCtrl::scrollContentsBy(int, int) {
    // The editor is placed once, at its cell's position when the edit starts, so it would stay
    // behind while the cells move. The edit is committed instead.
    if (m_editor)
        EndEdit(true);
    viewport()->update();
}

// ---- painting ------------------------------------------------------------------------------

void GridCtrl::SetRedraw(bool redraw) {
    m_redraw = redraw;
    // Turning drawing on again catches up with the scroll bars, which AppendRow and
    // AppendSourceRows leave untouched.
    if (redraw) {
        UpdateScrollBars();
        viewport()->update();
    }
}

void GridCtrl::Refresh() {
    // The source may hold new values by now, so its cached row is dropped even while drawing is
    // off.
    m_sourceCellsRow = -1;
    if (m_redraw)
        viewport()->update();
}

// Repaints one row's strip over the whole viewport width, at its scrolled position.
void GridCtrl::RedrawRow(int row) {
    if (m_redraw && row >= 0 && row < GetRowCount())
        viewport()->update(QRect(0, ScrollY(row), viewport()->width(), GetRowHeight(row)));
}

void GridCtrl::SetListMode(bool listMode) {
    m_listMode = listMode;
    Refresh();
}

void GridCtrl::SetTrackFocusCell(bool track) {
    m_trackFocus = track;
    Refresh();
}

void GridCtrl::SetGridLines(bool horizontal, bool vertical) {
    m_hLines = horizontal;
    m_vLines = vertical;
    Refresh();
}

void GridCtrl::SetGridLineColour(const QColor& colour) {
    m_gridColour = colour;
    Refresh();
}

void GridCtrl::SetFixedColour(const QColor& back) {
    m_fixedColour = back;
    Refresh();
}

void GridCtrl::SetDefaultBkColour(const QColor& back) {
    m_defaultBack = back;
    Refresh();
}

bool GridCtrl::IsCellSelected(int row, int column) const {
    // Nothing but the focus is stored, and the selection follows from it: the whole row in list
    // mode, else the one cell. Fixed cells never count as selected.
    if (!m_focus.IsValid() || row < m_fixedRows || column < m_fixedCols)
        return false;
    return m_listMode ? row == m_focus.row : (row == m_focus.row && column == m_focus.col);
}

QRect GridCtrl::CheckBoxRect(const QRect& cellRect) const {
    // The box shrinks in low rows to leave a pixel above and below: a row height of 12 gives a box
    // of 10.
    const int size = std::min(kCheckSize, cellRect.height() - 2);
    return QRect(cellRect.left() + kTextMargin, cellRect.top() + (cellRect.height() - size) / 2, size, size);
}

void GridCtrl::DrawCellBackground(QPainter& painter, const GridCell& cell, int row, int col,
                                  const QRect& rect, bool forPrint) const {
    const bool fixed = row < m_fixedRows || col < m_fixedCols;
    QColor back = cell.back.isValid() ? cell.back : fixed ? m_fixedColour : m_defaultBack;
    // Paper gets white instead of the grid's default colours, while a colour set on the cell
    // itself is printed.
    if (forPrint && !cell.back.isValid())
        back = Qt::white;
    const bool selected = !forPrint && IsCellSelected(row, col);
    // The highlight wins over the cell's own colour, and is not used in print.
    if (selected)
        back = palette().color(QPalette::Highlight);
    painter.fillRect(rect, back);

    if (forPrint) {
        // A pen width of 0 draws a line one device pixel wide whatever the painter's scaling.
        painter.setPen(QPen(Qt::black, 0));
        if (cell.bordered) {
            if (cell.edges & GridEdge::Top)
                painter.drawLine(rect.topLeft(), rect.topRight());
            if (cell.edges & GridEdge::Left)
                painter.drawLine(rect.topLeft(), rect.bottomLeft());
            // Drawn one pixel outside the rectangle, where the next row starts, so that neighbours
            // share a line: a cell with top 10 and height 20 has its last pixel at 29 and its line
            // at 30.
            if (cell.edges & GridEdge::Bottom)
                painter.drawLine(rect.bottomLeft() + QPoint(0, 1), rect.bottomRight() + QPoint(1, 1));
            if (cell.edges & GridEdge::Right)
                painter.drawLine(rect.topRight() + QPoint(1, 0), rect.bottomRight() + QPoint(1, 1));
        } else {
            painter.drawRect(QRectF(rect).adjusted(0, 0, 0, 0));
        }
        return;
    }

    const QRect inner = rect; // right() and bottom() are the cell's last pixels
    if (fixed) {
        // Fixed cells have edges only in a grid that shows its lines.
        if (!m_hLines && !m_vLines)
            return;
        if (m_trackFocus && m_focus.IsValid() && (m_focus.row == row || m_focus.col == col)) {
            // The row and column of the focus cell: sunken, whatever edges a bordered cell has.
            painter.setPen(palette().color(QPalette::Shadow));
            painter.drawLine(inner.topLeft(), inner.topRight());
            painter.drawLine(inner.topLeft(), inner.bottomLeft());
            painter.setPen(palette().color(QPalette::Midlight));
            painter.drawLine(inner.bottomLeft(), inner.bottomRight());
            painter.drawLine(inner.topRight(), inner.bottomRight());
            return;
        }
        if (cell.bordered) {
            // Only the flagged edges: top and left light, bottom and right dark.
            painter.setPen(palette().color(QPalette::Light));
            if (cell.edges & GridEdge::Top)
                painter.drawLine(inner.topLeft(), inner.topRight());
            if (cell.edges & GridEdge::Left)
                painter.drawLine(inner.topLeft(), inner.bottomLeft());
            painter.setPen(palette().color(QPalette::Shadow));
            if (cell.edges & GridEdge::Bottom)
                painter.drawLine(inner.bottomLeft(), inner.bottomRight());
            if (cell.edges & GridEdge::Right)
                painter.drawLine(inner.topRight(), inner.bottomRight());
            return;
        }
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(inner.topLeft(), inner.topRight());
        painter.drawLine(inner.topLeft(), inner.bottomLeft());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(inner.bottomLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomRight());
        return;
    }
    // Non-fixed cells, bordered or not, show the grid's lines only. The focus cell's fill covers
    // the lines inside a run: a bordered focus cell keeps its right and bottom lines only where
    // it has those edges.
    const bool focused = m_focus.IsValid() && m_focus.row == row && m_focus.col == col;
    const bool fillsRight = focused && cell.bordered && !(cell.edges & GridEdge::Right);
    const bool fillsBottom = focused && cell.bordered && !(cell.edges & GridEdge::Bottom);
    painter.setPen(m_gridColour);
    if (m_vLines && !fillsRight)
        painter.drawLine(inner.topRight(), inner.bottomRight());
    if (m_hLines && !fillsBottom)
        painter.drawLine(inner.bottomLeft(), inner.bottomRight());
    // The dotted frame marks the focus cell while the grid has the keyboard. List mode shows the
    // highlighted row alone.
    if (!m_listMode && focused && hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        // An outline drawn by drawRect reaches one pixel past the rectangle's width and height, so
        // taking 1 off both keeps it on the cell's last pixels.
        painter.drawRect(inner.adjusted(0, 0, -1, -1));
    }
}

void GridCtrl::DrawCellText(QPainter& painter, const GridCell& cell, int row, int col, const QRect& rect,
                            bool forPrint, double scale) const {
    QRect textRect = rect;
    if (cell.type == GridCellType::Check) {
        QRect box = CheckBoxRect(rect);
        // CheckBoxRect works in screen pixels, so a scaled print works out the box from the scaled
        // margin and size instead.
        if (scale != 1.0) {
            const int size = static_cast<int>(kCheckSize * scale);
            box = QRect(rect.left() + static_cast<int>(kTextMargin * scale),
                        rect.top() + (rect.height() - size) / 2, size, size);
        }
        if (forPrint) {
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            if (cell.checked) {
                painter.drawLine(box.topLeft(), box.bottomRight());
                painter.drawLine(box.topRight(), box.bottomLeft());
            }
        } else {
            QStyleOptionButton option;
            option.rect = box;
            option.state = QStyle::State_Enabled | (cell.checked ? QStyle::State_On : QStyle::State_Off);
            style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
        }
        // Text starts to the right of the box. In a cell at x = 0 and 20 high, the box covers 3 to
        // 15, this moves the left edge to 18, and the margin added below puts the text at 21.
        textRect.setLeft(box.right() + static_cast<int>(kTextMargin * scale));
    }
    if (!forPrint && m_headerSort && row == 0 && col == m_sortColumn && m_fixedRows > 0 &&
        rect.width() > 20) {
        // The sort arrow of the sorted column: up when ascending.
        const int size = std::min(8, rect.height() / 2);
        const int x = rect.right() - kTextMargin - size;
        const int y = rect.center().y() - size / 4;
        QPolygon arrow;
        if (m_sortAscending)
            arrow << QPoint(x, y + size / 2) << QPoint(x + size, y + size / 2)
                  << QPoint(x + size / 2, y - size / 2);
        else
            arrow << QPoint(x, y - size / 2) << QPoint(x + size, y - size / 2)
                  << QPoint(x + size / 2, y + size / 2);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Dark));
        painter.drawPolygon(arrow);
        painter.restore();
        // The header text ends before the arrow, so a long title is cut short and not drawn across
        // it.
        textRect.setRight(x - 1);
    }
    if (cell.text.isEmpty())
        return;
    QFont textFont = CellFont(cell);
    // Cells are scaled in pixels, so the font's real pixel size is scaled by the same factor: 13
    // pixels at a scale of 4 become 52. The lower limit of 1 is there because Qt accepts no pixel
    // size of 0.
    if (scale != 1.0) {
        const QFontInfo info(textFont);
        textFont.setPixelSize(std::max(1, static_cast<int>(info.pixelSize() * scale + 0.5)));
    }
    painter.setFont(textFont);
    QColor fore = cell.fore.isValid() ? cell.fore : palette().color(QPalette::Text);
    if (forPrint && !cell.fore.isValid())
        fore = Qt::black;
    // The selected cell takes the highlight's text colour on screen even when it has a colour of
    // its own, to match the fill behind it.
    if (!forPrint && IsCellSelected(row, col))
        fore = palette().color(QPalette::HighlightedText);
    painter.setPen(fore);
    const int margin = static_cast<int>(kTextMargin * scale);
    textRect.adjust(margin, 0, -margin, 0);
    int flags = static_cast<int>(cell.format);
    // Text with line breaks is drawn as it is: the single-line flag would join its lines, and the
    // ellipsis is meant for one line.
    if (cell.text.contains(QLatin1Char('\n'))) {
        painter.drawText(textRect, flags, cell.text);
        return;
    }
    flags |= Qt::TextSingleLine;
    const QFontMetrics metrics = painter.fontMetrics();
    if (m_endEllipsis && metrics.horizontalAdvance(cell.text) > textRect.width())
        painter.drawText(textRect, flags,
                         metrics.elidedText(cell.text, Qt::ElideRight, std::max(0, textRect.width())));
    else
        painter.drawText(textRect, flags, cell.text);
}

// Draws a block of cells, both ends included; a last index below the first draws nothing. The
// screen and print share it and differ in rectOf, in the scale and in the colours.
void GridCtrl::PaintArea(QPainter& painter, int firstRow, int lastRow, int firstCol, int lastCol,
                         const QPoint& origin, double scale, bool forPrint, int skipRows) const {
    // Screen: positions from the scroll state; print: rows stacked from origin, skipping
    // skipRows rows of content height before firstRow.
    auto rectOf = [&](int row, int col) {
        if (!forPrint)
            return ContentRect(row, col);
        const int x = ColLeft(col);
        const int y = RowTop(row) - skipRows;
        // Both edges are scaled and rounded, and the width is their difference, so neighbours meet
        // without gaps. At a scale of 1.5, two columns of 25 run from 0 to 37 and from 37 to 75,
        // that is 37 and 38 wide.
        return QRect(origin.x() + static_cast<int>(x * scale), origin.y() + static_cast<int>(y * scale),
                     static_cast<int>((x + GetColumnWidth(col)) * scale) - static_cast<int>(x * scale),
                     static_cast<int>((y + GetRowHeight(row)) * scale) - static_cast<int>(y * scale));
    };
    // Two scratch cells are needed: the run branch reads the run's first cell while the reference
    // to the current one is still in use.
    GridCell scratch, runScratch;
    for (int r = firstRow; r <= lastRow; ++r) {
        if (GetRowHeight(r) == 0)
            continue;
        // Backgrounds of the whole row come first. A run's text spans several cells, and the fill
        // of a later cell would otherwise paint over it.
        for (int c = firstCol; c <= lastCol; ++c)
            if (GetColumnWidth(c) > 0)
                DrawCellBackground(painter, ReadCell(r, c, scratch), r, c, rectOf(r, c), forPrint);
        std::set<int> runsDone;
        for (int c = firstCol; c <= lastCol; ++c) {
            const GridCell& cell = ReadCell(r, c, scratch);
            // A run is drawn once per row, from whichever of its cells is met first. This comes
            // before the width check, so a hidden column within the run does not stop its text.
            if (cell.runFirst >= 0) {
                if (!runsDone.insert(cell.runFirst).second)
                    continue;
                // The first cell's text across the whole run.
                QRect runRect = rectOf(r, cell.runFirst);
                for (int k = cell.runFirst + 1; k <= cell.runLast && k < GetColumnCount(); ++k)
                    if (GetColumnWidth(k) > 0)
                        runRect = runRect.united(rectOf(r, k));
                if (runRect.width() > 0)
                    DrawCellText(painter, ReadCell(r, cell.runFirst, runScratch), r, cell.runFirst, runRect,
                                 forPrint, scale);
                continue;
            }
            if (GetColumnWidth(c) > 0)
                DrawCellText(painter, cell, r, c, rectOf(r, c), forPrint, scale);
        }
    }
}

void GridCtrl::paintEvent(QPaintEvent*) {
    if (!m_redraw)
        return;
    Relayout();
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, m_defaultBack);
    if (m_rows.empty() || m_colWidths.empty())
        return;
    const int fixedH = m_rowTops[m_fixedRows];
    const int fixedW = m_colLefts[m_fixedCols];
    const int vy = verticalScrollBar()->value();
    const int vx = horizontalScrollBar()->value();

    // With nothing but fixed rows this range is empty, and PaintArea draws nothing for it.
    int firstRow = m_fixedRows, lastRow = m_fixedRows - 1;
    if (m_fixedRows < GetRowCount()) {
        // Fixed rows cover the top of the view, so the first moving row to show lies at the scroll
        // value plus their height. With 20 fixed pixels and a scroll value of 100, that is the row
        // at content position 120.
        firstRow = std::max(m_fixedRows, VisibleRowIndex(fixedH + vy));
        lastRow = std::min(GetRowCount() - 1, VisibleRowIndex(vy + area.height() - 1));
    }
    int firstCol = m_fixedCols, lastCol = GetColumnCount() - 1;
    for (int c = m_fixedCols; c < GetColumnCount(); ++c)
        if (m_colLefts[c + 1] > fixedW + vx) {
            firstCol = c;
            break;
        }
    // Stops at the first column that starts past the right edge; later columns lie further right
    // still.
    for (int c = firstCol; c < GetColumnCount(); ++c)
        if (m_colLefts[c] >= vx + area.width()) {
            lastCol = c - 1;
            break;
        }

    painter.save();
    // Four areas are painted, each with its own clip: the moving cells, the fixed rows, the fixed
    // columns and the corner. Without the clips, a partly scrolled cell or a run that starts
    // further left would be drawn over the fixed part.
    painter.setClipRect(QRect(fixedW, fixedH, area.width() - fixedW, area.height() - fixedH));
    PaintArea(painter, firstRow, lastRow, firstCol, lastCol, {}, 1.0, false, 0);
    painter.setClipRect(QRect(fixedW, 0, area.width() - fixedW, fixedH));
    PaintArea(painter, 0, m_fixedRows - 1, firstCol, lastCol, {}, 1.0, false, 0);
    painter.setClipRect(QRect(0, fixedH, fixedW, area.height() - fixedH));
    PaintArea(painter, firstRow, lastRow, 0, m_fixedCols - 1, {}, 1.0, false, 0);
    painter.setClipRect(QRect(0, 0, fixedW, fixedH));
    PaintArea(painter, 0, m_fixedRows - 1, 0, m_fixedCols - 1, {}, 1.0, false, 0);
    painter.restore();
}

// Prints the rows firstRow to lastRow below origin, with the fixed rows above them if asked. The
// rows start at the same place whatever firstRow is, so a caller can print page after page with
// the header repeated.
void GridCtrl::PaintRows(QPainter& painter, const QPoint& origin, double scale, int firstRow, int lastRow,
                         bool withFixedRows) const {
    Relayout();
    painter.save();
    int y = origin.y();
    if (withFixedRows && m_fixedRows > 0) {
        PaintArea(painter, 0, m_fixedRows - 1, 0, GetColumnCount() - 1, QPoint(origin.x(), y), scale, true,
                  0);
        // The block below starts where the scaled fixed rows end.
        y += static_cast<int>(RowTop(m_fixedRows) * scale);
    }
    if (firstRow <= lastRow)
        PaintArea(painter, firstRow, lastRow, 0, GetColumnCount() - 1, QPoint(origin.x(), y), scale, true,
                  RowTop(firstRow));
    painter.restore();
}

// ---- sorting -------------------------------------------------------------------------------

int GridCtrl::DefaultCompare(const GridCell& a, const GridCell& b, int) {
    const int byText = QString::compare(a.text, b.text, Qt::CaseSensitive);
    if (byText != 0)
        return byText;
    return CompareNumbers(a.data, b.data);
}

// Sets what the header arrow shows and what the next header click toggles. It neither sorts nor
// repaints.
void GridCtrl::SetSortColumn(int column, bool ascending) {
    m_sortColumn = column;
    m_sortAscending = ascending;
}

void GridCtrl::SortItems(int column, bool ascending) {
    if (column < 0 || column >= GetColumnCount())
        return;
    // The edit is committed while its row number still points to the right row, and so that the
    // new text takes part in the sort.
    EndEdit(true);
    m_sortColumn = column;
    m_sortAscending = ascending;
    // Fewer than two movable rows have no order to change, but the arrow still has to be redrawn
    // for the new column.
    if (GetRowCount() - m_fixedRows < 2) {
        Refresh();
        return;
    }
    // The source is asked first. If it sorts the rows, the grid's own compare function is not
    // called.
    if (SortBySource(column, ascending)) {
        Refresh();
        return;
    }
    const CompareFunction compare = m_compare ? m_compare : CompareFunction(&GridCtrl::DefaultCompare);
    // The cells of sourced rows are made once for the sort, not for each comparison.
    std::vector<GridCell> keys(m_rows.size());
    for (int r = m_fixedRows; r < GetRowCount(); ++r)
        if (m_rows[r].sourced)
            keys[r] = SourceCells(m_rows[r]).Unpacked(static_cast<size_t>(column));
    auto key = [&](int r) -> const GridCell& {
        return m_rows[r].sourced ? keys[r] : m_rows[r].cells[column];
    };
    std::vector<int> order(static_cast<size_t>(GetRowCount() - m_fixedRows));
    std::iota(order.begin(), order.end(), m_fixedRows);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int result = compare(key(a), key(b), column);
        // Descending turns the test round instead of reversing the result, so rows that compare
        // equal keep their earlier order in both directions.
        return ascending ? result < 0 : result > 0;
    });
    keys = std::vector<GridCell>();
    ReorderRows(order);
    Refresh();
}

// Rows that all come from the source are sorted by it: each row then shows the source's row
// that its own went to, and the rows take the source's order.
bool GridCtrl::SortBySource(int column, bool ascending) {
    if (!m_source)
        return false;
    // One movable row without a source index rules this way out, and SortItems then compares the
    // cells itself. Rows that were converted by a change still have their index and may take part.
    for (int r = m_fixedRows; r < GetRowCount(); ++r)
        if (m_rows[r].source < 0)
            return false;
    std::vector<int> order;
    if (!m_source->SortRows(column, ascending, order))
        return false;
    // The same index now means another row of the source, so the cached one no longer fits.
    m_sourceCellsRow = -1;
    // Turns the source's order round, from new place to old row into old row to new place. An
    // order of 2, 0, 1 gives movedTo 1, 2, 0: the grid row that showed source row 0 now shows
    // source row 1. Entries out of range are ignored.
    std::vector<int> movedTo(order.size(), -1);
    for (size_t k = 0; k < order.size(); ++k)
        if (order[k] >= 0 && static_cast<size_t>(order[k]) < order.size())
            movedTo[static_cast<size_t>(order[k])] = static_cast<int>(k);
    for (int r = m_fixedRows; r < GetRowCount(); ++r) {
        int& source = m_rows[r].source;
        if (static_cast<size_t>(source) < movedTo.size() && movedTo[static_cast<size_t>(source)] >= 0)
            source = movedTo[static_cast<size_t>(source)];
    }
    // Rows are then arranged by their new index. Gaps are no problem, so this also works after
    // some of the rows have been deleted.
    std::vector<int> rows(static_cast<size_t>(GetRowCount() - m_fixedRows));
    std::iota(rows.begin(), rows.end(), m_fixedRows);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return m_rows[a].source < m_rows[b].source; });
    ReorderRows(rows);
    return true;
}

// Puts the movable rows in the given order and leaves the fixed ones in front. The order must name
// each movable row exactly once: rows are moved out of the old list, so a repeated number would
// find an emptied row and a missing one would lose its row.
void GridCtrl::ReorderRows(const std::vector<int>& order) {
    RowList sortedRows;
    sortedRows.reserve(m_rows.size());
    for (int r = 0; r < m_fixedRows; ++r)
        sortedRows.push_back(std::move(m_rows[r]));
    int newFocusRow = m_focus.row;
    for (size_t i = 0; i < order.size(); ++i) {
        // The focus follows its row: with 1 fixed row, the order 3, 1, 2 and the focus on 3, it
        // ends up on row 1. No signal is sent for this.
        if (order[i] == m_focus.row)
            newFocusRow = m_fixedRows + static_cast<int>(i);
        sortedRows.push_back(std::move(m_rows[order[i]]));
    }
    m_rows = std::move(sortedRows);
    m_focus.row = newFocusRow;
    // Rows take their heights with them, so the tops change. The total does not, and the scroll
    // ranges stay right.
    m_layoutDirty = true;
}

// ---- focus and selection -------------------------------------------------------------------

void GridCtrl::SetFocusInternal(int row, int column, bool notify) {
    const GridCellRef old = m_focus;
    m_focus = {row, column};
    Refresh();
    if (notify && !(old == m_focus))
        emit focusCellChanged(row, column);
}

void GridCtrl::SetFocusCell(int row, int column) {
    // A position outside the grid clears the focus, and focusCellChanged is not sent.
    if (!Valid(row, column)) {
        m_focus = {};
        Refresh();
        return;
    }
    SetFocusInternal(row, column, true);
}

void GridCtrl::SelectRow(int row) {
    if (row < 0 || row >= GetRowCount())
        return;
    // Keeps the focus column when it lies in the movable part, else takes the first movable
    // column.
    const int col = m_focus.col >= m_fixedCols && m_focus.col < GetColumnCount()
                        ? m_focus.col
                        : std::min(m_fixedCols, GetColumnCount() - 1);
    SetFocusInternal(row, std::max(col, 0), true);
}

void GridCtrl::ClearSelection() {
    m_focus = {};
    Refresh();
}

// Scrolls just far enough to show the cell. Fixed rows and columns are in view already, so their
// direction is left alone. The scroll ranges must be up to date, as a scroll bar limits the value
// to its range. Scrolling also commits an open edit.
void GridCtrl::EnsureVisible(int row, int column) {
    if (!Valid(row, column))
        return;
    Relayout();
    const QSize area = ViewportFor(TotalWidth(), TotalHeight());
    if (row >= m_fixedRows) {
        const int fixedH = m_rowTops[m_fixedRows];
        // Measured from the end of the fixed rows, which makes it comparable with the scroll
        // value. With 20 fixed pixels, a view of 220 and a row from 400 to 420, the bottom is 400
        // and the visible part 200, so the bar goes from 0 to 200.
        const int top = m_rowTops[row] - fixedH;
        const int bottom = m_rowTops[row + 1] - fixedH;
        const int visibleH = area.height() - fixedH;
        QScrollBar* bar = verticalScrollBar();
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + visibleH)
            bar->setValue(bottom - visibleH);
    }
    if (column >= m_fixedCols) {
        const int fixedW = m_colLefts[m_fixedCols];
        const int left = m_colLefts[column] - fixedW;
        const int right = m_colLefts[column + 1] - fixedW;
        const int visibleW = area.width() - fixedW;
        // Works as for rows, but a column wider than the visible part is scrolled to its left
        // edge, so that the start of its text shows.
        QScrollBar* bar = horizontalScrollBar();
        if (left < bar->value())
            bar->setValue(left);
        else if (right > bar->value() + visibleW)
            bar->setValue(std::min(left, right - visibleW));
    }
}

// Moves the focus by rows and columns, stops at the edges of the movable part and scrolls to the
// new cell. It does nothing when there are no movable cells.
void GridCtrl::MoveFocus(int rowDelta, int colDelta) {
    if (GetRowCount() <= m_fixedRows || GetColumnCount() <= m_fixedCols)
        return;
    int row = m_focus.IsValid() ? m_focus.row : m_fixedRows;
    int col = m_focus.IsValid() ? m_focus.col : m_fixedCols;
    row = std::clamp(row + rowDelta, m_fixedRows, GetRowCount() - 1);
    int step = colDelta > 0 ? 1 : -1;
    for (int moved = 0; colDelta != 0 && moved < std::abs(colDelta);) {
        // Hidden columns are passed over and do not count as a step. If nothing visible follows,
        // the focus stays on the last column reached.
        int next = col + step;
        while (next >= m_fixedCols && next < GetColumnCount() && GetColumnWidth(next) == 0)
            next += step;
        if (next < m_fixedCols || next >= GetColumnCount())
            break;
        col = next;
        ++moved;
    }
    SetFocusInternal(row, col, true);
    EnsureVisible(row, col);
}

// ---- mouse and keys ------------------------------------------------------------------------

void GridCtrl::mousePressEvent(QMouseEvent* event) {
    if (m_editor)
        EndEdit(true);
    setFocus(Qt::MouseFocusReason);
    // The cell is kept for the release, which counts as a click only on the same cell. Another
    // button clears it.
    m_pressed = event->button() == Qt::LeftButton ? CellAt(event->position().toPoint()) : GridCellRef{};
    if (!m_pressed.IsValid())
        return;
    const int row = m_pressed.row;
    const int col = m_pressed.col;
    // A press on a fixed cell leaves the focus where it is.
    if (row >= m_fixedRows && col >= m_fixedCols) {
        SetFocusInternal(row, col, true);
        EnsureVisible(row, col);
    }
}

void GridCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed.IsValid())
        return;
    const GridCellRef cell = CellAt(event->position().toPoint());
    // Cleared before any signal goes out, so one press gives at most one click.
    const GridCellRef pressed = m_pressed;
    m_pressed = {};
    if (!(cell == pressed))
        return;
    GridCell scratch;
    const GridCell& data = ReadCell(cell.row, cell.col, scratch);
    if (cell.row < m_fixedRows) {
        if (m_headerSort && cell.row == 0 && cell.col >= m_fixedCols) {
            // A click on the sorted column turns its direction round; another column starts
            // ascending.
            const bool ascending = cell.col == m_sortColumn ? !m_sortAscending : true;
            SortItems(cell.col, ascending);
            emit sorted(cell.col, ascending);
        }
    } else if (data.type == GridCellType::Check && !data.readOnly &&
               CheckBoxRect(ContentRect(cell.row, cell.col))
                   .adjusted(-2, -2, 2, 2)
                   .contains(event->position().toPoint())) {
        // The test above reads through scratch, so a click converts a sourced row only when the
        // box is really toggled. Two pixels around the box count as a hit, which makes a 13 pixel
        // box 17 wide.
        GridCell& check = MutableCell(cell.row, cell.col);
        check.checked = !check.checked;
        Refresh();
        emit checkToggled(cell.row, cell.col, check.checked);
    }
    emit cellClicked(cell.row, cell.col);
}

// Does not set m_pressed, so the second release of a double click finds it empty and sends no
// further cellClicked.
void GridCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const GridCellRef cell = CellAt(event->position().toPoint());
    if (!cell.IsValid())
        return;
    emit cellDoubleClicked(cell.row, cell.col);
    if (cell.row >= m_fixedRows && cell.col >= m_fixedCols)
        StartEdit(cell.row, cell.col);
}

void GridCtrl::keyPressEvent(QKeyEvent* event) {
    // Counts default row heights below the fixed rows, so it is an estimate when heights differ.
    // It is at least 1, so that the key still moves in a very low window.
    const int page =
        std::max(1, (viewport()->height() - RowTop(m_fixedRows)) / std::max(1, m_defaultRowHeight));
    switch (event->key()) {
    case Qt::Key_Up:
        MoveFocus(-1, 0);
        return;
    case Qt::Key_Down:
        MoveFocus(1, 0);
        return;
    case Qt::Key_Left:
        MoveFocus(0, -1);
        return;
    case Qt::Key_Right:
        MoveFocus(0, 1);
        return;
    case Qt::Key_PageUp:
        MoveFocus(-page, 0);
        return;
    case Qt::Key_PageDown:
        MoveFocus(page, 0);
        return;
    case Qt::Key_Home:
        // Deliberately moves too far: MoveFocus limits the row to the movable part. The column
        // stays, for Home and End alike.
        MoveFocus(-GetRowCount(), 0);
        return;
    case Qt::Key_End:
        MoveFocus(GetRowCount(), 0);
        return;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // When no edit can start, the key goes on to the base class, so a parent may still act on
        // Enter.
        if (m_focus.IsValid() && StartEdit(m_focus.row, m_focus.col))
            return;
        break;
    case Qt::Key_Space:
        if (m_focus.IsValid()) {
            GridCell scratch;
            const GridCell& seen = ReadCell(m_focus.row, m_focus.col, scratch);
            if (seen.type == GridCellType::Check && !seen.readOnly) {
                GridCell& cell = MutableCell(m_focus.row, m_focus.col);
                cell.checked = !cell.checked;
                Refresh();
                emit checkToggled(m_focus.row, m_focus.col, cell.checked);
                return;
            }
        }
        break;
    default:
        // Typing a printable character opens the editor, and in a text cell it replaces the old
        // text. Space has its own case above and does not get here.
        if (m_focus.IsValid() && !event->text().isEmpty() && event->text().at(0).isPrint() &&
            StartEdit(m_focus.row, m_focus.col)) {
            if (auto* line = qobject_cast<QLineEdit*>(m_editor))
                line->setText(event->text());
            return;
        }
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Gives the cell's text if it does not fit into the cell, else nothing. A tip therefore appears
// just where something is cut off.
QString GridCtrl::TitleTipAt(const QPoint& viewportPos) const {
    const GridCellRef ref = CellAt(viewportPos);
    if (!m_titleTips || !ref.IsValid())
        return {};
    GridCell scratch;
    const GridCell& cell = ReadCell(ref.row, ref.col, scratch);
    // A run shows its first cell's text, so its other cells ask again at the centre of that one.
    if (cell.runFirst >= 0 && cell.runFirst != ref.col)
        return TitleTipAt(GetCellRect(ref.row, cell.runFirst).center());
    const QRect rect = GetCellRect(ref.row, ref.col, true);
    const QFontMetrics metrics(CellFont(cell));
    int textWidth = 0;
    for (const QString& line : cell.text.split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    if (cell.type == GridCellType::Check)
        textWidth += kCheckSize + kTextMargin;
    // Compared with the width inside both margins: a cell 100 wide holds 94 pixels of text.
    if (cell.text.isEmpty() || textWidth <= rect.width() - 2 * kTextMargin)
        return {};
    return cell.text;
}

bool GridCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = TitleTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(),
                               GetCellRect(CellAt(help->pos()).row, CellAt(help->pos()).col, true));
        // The event counts as handled even without a tip, so the base class does not show one of
        // its own.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- in-place editing ----------------------------------------------------------------------

bool GridCtrl::StartEdit(int row, int column) {
    if (!m_editable || !Valid(row, column) || row < m_fixedRows || column < m_fixedCols)
        return false;
    GridCell& cell = MutableCell(row, column);
    if (cell.readOnly || cell.type == GridCellType::Check)
        return false;
    EndEdit(true);
    // Has to come before the editor is made: scrolling calls scrollContentsBy, which would end the
    // new edit at once. The rectangle below also depends on the final scroll position.
    EnsureVisible(row, column);
    m_editCell = {row, column};
    // One pixel less on the right and at the bottom leaves the grid lines visible beside the
    // editor.
    const QRect rect = ContentRect(row, column).adjusted(0, 0, -1, -1);
    if (cell.type == GridCellType::Combo) {
        auto* combo = new QComboBox(viewport());
        const bool editable = cell.extra && cell.extra->comboEditable;
        combo->setEditable(editable);
        if (cell.extra)
            combo->addItems(cell.extra->options);
        const int index = combo->findText(cell.text);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else if (editable)
            combo->setEditText(cell.text);
        m_editor = combo;
    } else {
        auto* line = new QLineEdit(cell.text, viewport());
        line->setFrame(false);
        line->setAlignment(cell.format & Qt::AlignHorizontal_Mask);
        line->selectAll();
        m_editor = line;
    }
    m_editor->setFont(CellFont(cell));
    // A drop-down that needs more height than the row has is allowed to reach over the row below;
    // a text editor is fitted to the cell.
    m_editor->setGeometry(rect.height() < m_editor->sizeHint().height() && qobject_cast<QComboBox*>(m_editor)
                              ? QRect(rect.topLeft(), QSize(rect.width(), m_editor->sizeHint().height()))
                              : rect);
    m_editor->installEventFilter(this);
    if (auto* combo = qobject_cast<QComboBox*>(m_editor); combo && !combo->isEditable())
        combo->installEventFilter(this);
    m_editor->show();
    m_editor->setFocus();
    return true;
}

// Closes the editor and, on commit, writes its text to the cell. It can be called at any time and
// does nothing without an open edit.
void GridCtrl::EndEdit(bool commit) {
    if (!m_editor)
        return;
    QWidget* editor = m_editor;
    // Cleared first, so a nested call, for example from the focus change below, returns at once.
    m_editor = nullptr;
    // Hiding the editor takes its focus away; with the filter still in place, that would be
    // handled as the end of an edit.
    editor->removeEventFilter(this);
    const GridCellRef cell = m_editCell;
    m_editCell = {};
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        text = line->text();
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
        text = combo->currentText();
    editor->hide();
    // Deleted later and not here, because this may run inside the editor's own key event, which
    // still uses the widget.
    editor->deleteLater();
    setFocus();
    if (commit && Valid(cell.row, cell.col)) {
        GridCell scratch;
        // Compares first, so an unchanged text neither converts a sourced row nor sends editEnded.
        if (ReadCell(cell.row, cell.col, scratch).text != text) {
            MutableCell(cell.row, cell.col).text = text;
            Refresh();
            emit editEnded(cell.row, cell.col);
        }
    }
}

// Watches the open editor: Escape drops the edit, while Enter, Tab or losing the focus commits it.
// The handled keys are swallowed, so Tab does not also move on to another widget.
bool GridCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                EndEdit(false);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
                EndEdit(true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            auto* combo = qobject_cast<QComboBox*>(m_editor);
            // An open drop-down list takes the focus without ending the edit.
            if (!(combo && combo->view() && combo->view()->isVisible())) {
                // The commit is queued until the focus change is over. By then the editor may be
                // gone or another edit open, so the pointer guards against a deleted widget, and
                // the comparison makes sure that just this edit is ended.
                QPointer<QWidget> editor = m_editor;
                QMetaObject::invokeMethod(
                    this,
                    [this, editor]() {
                        if (editor && m_editor == editor)
                            EndEdit(true);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace platform::ui
