#pragma once
// The grid control: one widget for every grid of the programs. Fixed rows (at the top) and
// fixed columns (at the left) stay in place while the rest scrolls, and are never sorted.
// Cells hold text, a stored integer, format, colours, and may be check boxes or combos; cells
// are edited in place; a column of width 0 is hidden; cells of one row can be merged into a run
// whose text is drawn across the run and whose cells draw only their outer edges. The grid
// paints only what is visible, so large grids (tens of thousands of rows) stay fast.
#include "platform/ui/GridCell.h"

#include <QAbstractScrollArea>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QComboBox;
class QPainter;

namespace platform::ui {

// The owner of rows whose cells a grid does not keep (see GridCtrl::AppendSourceRows).
class GridRowSource {
public:
    virtual ~GridRowSource() = default;
    // The cells of the source's row `row`.
    virtual GridPackedRow MakeRow(int row) const = 0;
    // Sorts the source's rows by a column, keeping equal rows in their order, as the grid's
    // compare function orders their cells, and sets order[k] to the row, counted before the
    // sort, that is row k now. False: the source does not sort, and the grid sorts its rows.
    virtual bool SortRows(int column, bool ascending, std::vector<int>& order) = 0;
};

struct GridCellRef {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const GridCellRef&) const = default;
};

class GridCtrl : public QAbstractScrollArea {
    Q_OBJECT
    struct Row {
        int height = 0;
        int source = -1;             // the source's row it shows, or was copied from; -1: none
        bool sourced = false;        // the cells are the source's (cells is empty)
        std::vector<GridCell> cells; // the row's own cells
    };
    using RowList = std::vector<Row>;

public:
    // Compares two cells of a column: negative, 0 or positive as a sorts before, with or after b.
    using CompareFunction = std::function<int(const GridCell& a, const GridCell& b, int column)>;

    explicit GridCtrl(QWidget* parent = nullptr);
    ~GridCtrl() override;

    // Shape. New rows get the default row height, new columns the default width.
    void SetRowCount(int rows);
    void SetColumnCount(int columns);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_colWidths.size()); }
    void SetFixedRowCount(int rows);
    void SetFixedColumnCount(int columns);
    int GetFixedRowCount() const { return m_fixedRows; }
    int GetFixedColumnCount() const { return m_fixedCols; }
    void InsertRow(int before); // -1 appends
    void DeleteRow(int row);
    void DeleteNonFixedRows();

    void SetDefaultRowHeight(int pixels) { m_defaultRowHeight = pixels; }
    void SetDefaultColumnWidth(int pixels) { m_defaultColWidth = pixels; }
    int GetDefaultRowHeight() const { return m_defaultRowHeight; }
    int GetDefaultColumnWidth() const { return m_defaultColWidth; }
    void SetRowHeight(int row, int pixels);
    int GetRowHeight(int row) const;
    void SetColumnWidth(int column, int pixels); // 0 hides the column
    int GetColumnWidth(int column) const;
    // Widens the columns (fixed ones too unless excluded) to fill the visible width.
    void ExpandColumnsToFit(bool expandFixed = true);
    void ExpandLastColumn();
    void ExpandRowsToFit();
    // Sets the column width from its widest text.
    void AutoSizeColumn(int column);
    int TotalWidth() const;
    int TotalHeight() const;

    // Cells. Out-of-range addresses are ignored (getters return empty values).
    void SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    void SetItemData(int row, int column, long long data);
    long long GetItemData(int row, int column) const;
    void SetItemFormat(int row, int column, Qt::Alignment format);
    Qt::Alignment GetItemFormat(int row, int column) const;
    void SetItemBkColour(int row, int column, const QColor& colour = QColor());
    void SetItemFgColour(int row, int column, const QColor& colour = QColor());
    QColor GetItemBkColour(int row, int column) const;
    void SetItemBold(int row, int column, bool bold);
    void SetItemFont(int row, int column, const QFont& font);
    void SetItemReadOnly(int row, int column, bool readOnly);
    bool IsItemReadOnly(int row, int column) const;
    void SetCellType(int row, int column, GridCellType type);
    GridCellType GetCellType(int row, int column) const;
    void SetCheck(int row, int column, bool checked);
    bool GetCheck(int row, int column) const;
    void SetComboOptions(int row, int column, const QStringList& options, bool editable);
    const GridCell* Cell(int row, int column) const;
    // Replaces the cells of a row with prepared ones (cut or padded to the column count); the
    // quick way to fill a large grid. Call Refresh() afterwards.
    void SetRowCells(int row, std::vector<GridCell> cells);
    // Adds a row at the end, of the default height, with prepared cells (as SetRowCells).
    void AppendRow(std::vector<GridCell> cells);
    // Rows whose cells a source keeps: the lighter way for a large grid of texts and stored
    // values. The grid holds only their heights and asks the source for a row's cells when it
    // paints, prints or reads them; it sorts such rows by asking the source to sort. A cell
    // changed or asked for by address copies its row into the grid, which keeps it from then on.
    // The source must outlive its rows in the grid; call Refresh() after it changes.
    void SetRowSource(GridRowSource* source);
    // Adds `count` rows at the end, of the default height, showing the source's rows 0 to
    // count - 1 in that order.
    void AppendSourceRows(int count);
    GridCell* CellForUpdate(int row, int column); // call Refresh() after changing it
    // A row-wide format (convenience for filling).
    void SetColumnFormat(int column, Qt::Alignment format, int firstRow = 0);

    // Bordered cells and merged runs: the cells first..last of the row become one run; each
    // cell draws its top and bottom edges, the first its left edge, the last its right edge
    // (a run of one cell has no right edge); the first cell's text is drawn across the run.
    void SetItemBorders(int row, int column, bool top, bool left, bool bottom, bool right);
    void MergeCells(int row, int firstColumn, int lastColumn);
    // The rectangle of a cell in viewport coordinates (the run's rectangle for a merged run's
    // first cell when merged is set).
    QRect GetCellRect(int row, int column, bool merged = false) const;

    // Behaviour.
    void SetEditable(bool editable) { m_editable = editable; }
    bool IsEditable() const { return m_editable; }
    void SetListMode(bool listMode); // whole-row selection
    bool GetListMode() const { return m_listMode; }
    // Fixed cells in the focus cell's row and column are drawn sunken (on unless turned off).
    void SetTrackFocusCell(bool track);
    bool GetTrackFocusCell() const { return m_trackFocus; }
    void SetGridLines(bool horizontal, bool vertical);
    void SetGridLineColour(const QColor& colour);
    void SetFixedColour(const QColor& back);
    void SetDefaultBkColour(const QColor& back); // colour of non-fixed cells and of the empty area
    void SetTitleTips(bool enable) { m_titleTips = enable; }
    // The title tip at a point: the whole text of a cell too narrow for it, else empty.
    QString TitleTipAt(const QPoint& viewportPos) const;
    // A one-line text wider than its cell ends in "…" where the cell cuts it (off: it is clipped
    // at the cell's edge).
    void SetEndEllipsis(bool enable) { m_endEllipsis = enable; }
    void SetHeaderSort(bool enable) { m_headerSort = enable; }
    bool GetHeaderSort() const { return m_headerSort; }
    void SetCompareFunction(CompareFunction compare) { m_compare = std::move(compare); }

    // Sorting of the non-fixed rows (stable). The focus and selection follow their row.
    void SortItems(int column, bool ascending);
    int GetSortColumn() const { return m_sortColumn; }
    bool GetSortAscending() const { return m_sortAscending; }
    void SetSortColumn(int column, bool ascending); // records without sorting

    // Focus and selection.
    void SetFocusCell(int row, int column);
    GridCellRef GetFocusCell() const { return m_focus; }
    void SelectRow(int row); // focus on the row and (in list mode) select it whole
    void ClearSelection();
    bool IsCellSelected(int row, int column) const;
    void EnsureVisible(int row, int column);
    // Row and column under a point of the viewport, or invalid.
    GridCellRef CellAt(const QPoint& viewportPos) const;

    // In-place editing of the focus cell (text cells: a line edit; combo cells: a combo box).
    bool StartEdit(int row, int column);
    void EndEdit(bool commit = true);
    bool IsEditing() const { return m_editor != nullptr; }
    QWidget* Editor() const { return m_editor; }

    // Painting.
    void SetRedraw(bool redraw);
    void Refresh();
    void RedrawRow(int row);
    // Draws rows first..last (all columns, fixed rows first when withFixedRows) into the painter
    // at origin, scaled by scale; used for printing.
    void PaintRows(QPainter& painter, const QPoint& origin, double scale, int firstRow, int lastRow,
                   bool withFixedRows) const;

    // Default compare: the texts, then the stored values.
    static int DefaultCompare(const GridCell& a, const GridCell& b, int column);

signals:
    void cellClicked(int row, int column); // after a left click (fixed cells too)
    void cellDoubleClicked(int row, int column);
    void focusCellChanged(int row, int column); // the focus cell moved (by mouse, keys or code)
    void editEnded(int row, int column);        // an in-place edit changed a cell
    void checkToggled(int row, int column, bool checked);
    void sorted(int column, bool ascending); // after a header click sorted the rows

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Valid(int row, int column) const;
    // The source's cells of a sourced row: made once for the row asked last.
    const GridPackedRow& SourceCells(const Row& row) const;
    // Copies the source's cells of a sourced row into the row.
    void TakeSourceCells(Row& row) const;
    // Puts the non-fixed rows in the order given (order[k]: the row that goes to row k); the
    // focus follows its row.
    void ReorderRows(const std::vector<int>& order);
    bool SortBySource(int column, bool ascending);
    // A valid cell to change: a sourced row's cells are copied first.
    GridCell& MutableCell(int row, int column) const;
    // A valid cell to read: a sourced row's cell is made in scratch.
    const GridCell& ReadCell(int row, int column, GridCell& scratch) const;
    void Relayout() const;
    void UpdateScrollBars();
    QSize ViewportFor(int totalWidth, int totalHeight) const;
    int RowTop(int row) const;  // content coordinates
    int ColLeft(int col) const; // content coordinates
    QRect ContentRect(int row, int col) const;
    int ScrollX(int col) const;
    int ScrollY(int row) const;
    QRect CheckBoxRect(const QRect& cellRect) const;
    void PaintArea(QPainter& painter, int firstRow, int lastRow, int firstCol, int lastCol,
                   const QPoint& origin, double scale, bool forPrint, int skipRows) const;
    void DrawCellBackground(QPainter& painter, const GridCell& cell, int row, int col, const QRect& rect,
                            bool forPrint) const;
    void DrawCellText(QPainter& painter, const GridCell& cell, int row, int col, const QRect& rect,
                      bool forPrint, double scale) const;
    void MoveFocus(int rowDelta, int colDelta);
    void SetFocusInternal(int row, int column, bool notify);
    int VisibleRowIndex(int y) const; // non-fixed row at content y
    QFont CellFont(const GridCell& cell) const;

    mutable RowList m_rows; // a sourced row takes its cells when one is asked for by address
    GridRowSource* m_source = nullptr;
    mutable GridPackedRow m_sourceCells; // of the source's row m_sourceCellsRow
    mutable int m_sourceCellsRow = -1;
    std::vector<int> m_colWidths;
    int m_fixedRows = 0;
    int m_fixedCols = 0;
    int m_defaultRowHeight = 20;
    int m_defaultColWidth = 64;
    mutable std::vector<int> m_rowTops; // size rows + 1
    mutable std::vector<int> m_colLefts;
    mutable bool m_layoutDirty = true;

    bool m_editable = false;
    bool m_listMode = false;
    bool m_trackFocus = true;
    bool m_hLines = true;
    bool m_vLines = true;
    bool m_titleTips = true;
    bool m_endEllipsis = false;
    bool m_headerSort = false;
    QColor m_gridColour;
    QColor m_fixedColour;
    QColor m_defaultBack;
    CompareFunction m_compare;
    int m_sortColumn = -1;
    bool m_sortAscending = true;

    GridCellRef m_focus;
    GridCellRef m_pressed;
    QWidget* m_editor = nullptr;
    GridCellRef m_editCell;
    bool m_redraw = true;
};

} // namespace platform::ui
