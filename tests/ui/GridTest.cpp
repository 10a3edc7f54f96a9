/*
 * Drives GridCtrl through its public calls, mouse and keys, and compares texts, rectangles and
 * painted pixels. Most tests set the column and row counts first, then fixed rows, widths and
 * cells, show the grid and let pending events run before they click or render. ReadsGrid is a
 * ready table for sorting and selection, and TestRows is a row source that keeps the cells outside
 * the grid, to be compared with a grid that holds its own. Pixel tests use cells of a fixed size,
 * so that each position can be worked out from row and column.
 */
#include "platform/ui/GridCtrl.h"
#include "platform/ui/Screenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <numeric>
#include <tuple>

using namespace platform::ui;

namespace {

// Header row, totals row (both fixed), then one row per name with a stored value.
struct ReadsGrid {
    GridCtrl grid;
    // Row i of the input lands in grid row i + 2, below the header and the totals. The counts are
    // set before any text, since the cells have to exist to be filled.
    ReadsGrid(const std::vector<std::pair<QString, long long>>& rows) {
        grid.resize(500, 300);
        grid.SetDefaultRowHeight(16);
        grid.SetColumnCount(3);
        grid.SetRowCount(static_cast<int>(rows.size()) + 2);
        grid.SetFixedRowCount(2);
        // In list mode a click selects the whole row and not one cell.
        grid.SetListMode(true);
        grid.SetHeaderSort(true);
        grid.SetItemText(0, 0, "Name");
        grid.SetItemText(0, 1, "Value");
        grid.SetItemText(1, 0, "Total");
        long long total = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int r = static_cast<int>(i) + 2;
            grid.SetItemText(r, 0, rows[i].first);
            // The data of the name column is the row's place in the input; the value column keeps
            // the number itself beside its text.
            grid.SetItemData(r, 0, static_cast<long long>(i));
            grid.SetItemText(r, 1, QString::number(rows[i].second));
            grid.SetItemData(r, 1, rows[i].second);
            total += rows[i].second;
        }
        grid.SetItemText(1, 1, QString::number(total));
        grid.SetItemData(1, 1, total);
        // Names compare as text, values as numbers, so -5 comes before 10 and 30 after 20. The
        // comparison avoids a subtraction, which could overflow for large values.
        grid.SetCompareFunction([](const GridCell& a, const GridCell& b, int column) {
            if (column == 0)
                return QString::compare(a.text, b.text);
            return a.data < b.data ? -1 : a.data > b.data ? 1 : 0;
        });
        // Shown and laid out here, so that a test can click cells straight after construction.
        grid.show();
        QApplication::processEvents();
    }
    // Includes the fixed rows, so a test also sees whether header and totals stayed in place.
    QStringList Column(int column) const {
        QStringList texts;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            texts << grid.GetItemText(r, column);
        return texts;
    }
    // The click goes to the viewport, where the cells are painted and where GetCellRect has its
    // coordinates.
    void ClickCell(int row, int column) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.GetCellRect(row, column).center());
    }
};

} // namespace

TEST(GridCtrl, HeaderClickSortsOnlyTheNonFixedRowsAndTogglesTheDirection) {
    ReadsGrid fixture({{"c", 30}, {"a", 10}, {"d", -5}, {"b", 20}});
    QSignalSpy sorted(&fixture.grid, &GridCtrl::sorted);

    fixture.ClickCell(0, 1);
    // By value: -5, 10, 20, 30, which is d, a, b, c.
    EXPECT_EQ(fixture.Column(0), QStringList({"Name", "Total", "d", "a", "b", "c"}));
    EXPECT_EQ(fixture.grid.GetSortColumn(), 1);
    EXPECT_TRUE(fixture.grid.GetSortAscending());
    ASSERT_EQ(sorted.count(), 1);

    // The same header again reverses the order, while the totals stay in row 1.
    fixture.ClickCell(0, 1);
    EXPECT_EQ(fixture.Column(0), QStringList({"Name", "Total", "c", "b", "a", "d"}));
    SaveScreenshot(&fixture.grid, ScreenshotFolder(SUITE_BIN_DIR), "ui-grid-sorted");
    EXPECT_FALSE(fixture.grid.GetSortAscending());

    // Another column starts ascending again; the totals row never moves.
    fixture.ClickCell(0, 0);
    EXPECT_EQ(fixture.Column(0), QStringList({"Name", "Total", "a", "b", "c", "d"}));
    EXPECT_EQ(fixture.Column(1), QStringList({"Value", "55", "10", "20", "30", "-5"}));

    // Clicking the fixed totals row sorts nothing.
    fixture.ClickCell(1, 1);
    EXPECT_EQ(fixture.Column(0), QStringList({"Name", "Total", "a", "b", "c", "d"}));
    // Two clicks on the value header and one on the name header each raised the signal; the click
    // on the totals raised none.
    EXPECT_EQ(sorted.count(), 3);
}

TEST(GridCtrl, SelectionFollowsItsRowThroughASortAndFixedCellsAreNotSelected) {
    ReadsGrid fixture({{"c", 30}, {"a", 10}, {"b", 20}});
    QSignalSpy focus(&fixture.grid, &GridCtrl::focusCellChanged);
    QSignalSpy clicked(&fixture.grid, &GridCtrl::cellClicked);

    // The rows start as c, a, b in grid rows 2, 3 and 4, so row 3 holds "a". Sorting by name moves
    // it to row 2, and the focus has to go with it.
    fixture.ClickCell(3, 0); // "a"
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(fixture.grid.GetFocusCell().row, 3);
    EXPECT_TRUE(fixture.grid.IsCellSelected(3, 2)); // whole row in list mode

    fixture.grid.SortItems(0, true);
    EXPECT_EQ(fixture.grid.GetFocusCell().row, 2);
    EXPECT_EQ(fixture.grid.GetItemText(fixture.grid.GetFocusCell().row, 0), "a");

    fixture.ClickCell(1, 0); // totals: reported as a click, not selected
    EXPECT_EQ(fixture.grid.GetFocusCell().row, 2);
    // Both clicks are reported, the one on "a" and the one on the totals. The first argument of
    // the signal is the row.
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.last().at(0).toInt(), 1);
}

TEST(GridCtrl, ColumnsOfWidthZeroAreHiddenFromHitsAndKeys) {
    ReadsGrid fixture({{"a", 1}, {"b", 2}});
    GridCtrl& grid = fixture.grid;
    grid.SetColumnWidth(0, 100);
    // A width of 0 hides the column: the total is 100 + 0 + 80 = 180, and column 2 begins at x =
    // 100, directly after column 0.
    grid.SetColumnWidth(1, 0);
    grid.SetColumnWidth(2, 80);
    QApplication::processEvents();

    EXPECT_EQ(grid.TotalWidth(), 180);
    // Just right of column 0 lies column 2.
    EXPECT_EQ(grid.CellAt(QPoint(101, 40)).col, 2);
    EXPECT_EQ(grid.CellAt(QPoint(99, 40)).col, 0);

    grid.SetFocusCell(2, 0);
    // From column 0 the Right key lands on 2, and the Left key goes back to 0: column 1 is passed
    // over in both directions.
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.GetFocusCell().col, 2);
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(grid.GetFocusCell().col, 0);
}

TEST(GridCtrl, MergedRunsSetTheirEdgesAndSpanTheColumns) {
    GridCtrl grid;
    grid.resize(600, 200);
    grid.SetColumnCount(6);
    grid.SetRowCount(3);
    grid.SetFixedRowCount(1);
    for (int c = 0; c < 6; ++c)
        grid.SetColumnWidth(c, 50);
    grid.SetItemText(0, 1, "Group");
    // Merges columns 1 to 3 of row 0, first and last included. The call after it makes a run of a
    // single column.
    grid.MergeCells(0, 1, 3);
    grid.MergeCells(0, 5, 5);

    struct Expect {
        int col;
        uint8_t edges;
    };
    using namespace GridEdge;
    // The first cell of a run has the left edge, the last one the right, and every cell has top
    // and bottom. A run of one column, like 5, is treated as a first cell and gets no right edge.
    for (const Expect& e : {Expect{1, Top | Left | Bottom}, Expect{2, Top | Bottom},
                            Expect{3, Top | Bottom | Right}, Expect{5, Top | Left | Bottom}}) {
        SCOPED_TRACE(e.col);
        ASSERT_TRUE(grid.Cell(0, e.col)->bordered);
        EXPECT_EQ(grid.Cell(0, e.col)->edges, e.edges);
    }
    // Column 4 lies between the two runs and belongs to neither, so it has no borders set.
    EXPECT_FALSE(grid.Cell(0, 4)->bordered);

    // Starts at x = 50 after column 0 and spans 3 * 50 = 150. With false the rectangle is that of
    // the cell alone.
    EXPECT_EQ(grid.GetCellRect(0, 1, true), QRect(50, 0, 150, grid.GetRowHeight(0)));
    EXPECT_EQ(grid.GetCellRect(0, 1, false).width(), 50);
    // The run follows the columns when they are resized.
    grid.SetColumnWidth(2, 90);
    // 50 + 90 + 50 = 190: the span is worked out from the current widths and not stored when the
    // cells are merged.
    EXPECT_EQ(grid.GetCellRect(0, 1, true), QRect(50, 0, 190, grid.GetRowHeight(0)));
}

TEST(GridCtrl, CheckCellsToggleUnlessReadOnlyAndTextCellsEditInPlace) {
    GridCtrl grid;
    grid.resize(400, 200);
    grid.SetColumnCount(2);
    grid.SetRowCount(3);
    grid.SetFixedRowCount(1);
    grid.SetEditable(true);
    grid.SetCellType(1, 0, GridCellType::Check);
    grid.SetCellType(2, 0, GridCellType::Check);
    grid.SetItemReadOnly(2, 0, true);
    grid.SetItemText(1, 1, "old");
    grid.SetItemReadOnly(2, 1, true);
    grid.show();
    QApplication::processEvents();
    QSignalSpy toggled(&grid, &GridCtrl::checkToggled);
    QSignalSpy edited(&grid, &GridCtrl::editEnded);

    // Clicks 8 px inside the left edge of the cell, on its check box, halfway down the row.
    auto clickBox = [&](int row) {
        const QRect cell = grid.GetCellRect(row, 0);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
    };
    clickBox(1);
    EXPECT_TRUE(grid.GetCheck(1, 0));
    clickBox(2);
    EXPECT_FALSE(grid.GetCheck(2, 0));
    // Only row 1 toggled; the click on the read-only row raises no signal.
    EXPECT_EQ(toggled.count(), 1);

    ASSERT_TRUE(grid.StartEdit(1, 1));
    auto* editor = qobject_cast<QLineEdit*>(grid.Editor());
    ASSERT_NE(editor, nullptr);
    editor->setText("new");
    // Escape closes the editor and drops the new text, so the edit has to be started again before
    // Return can store it.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(grid.GetItemText(1, 1), "old");
    ASSERT_TRUE(grid.StartEdit(1, 1));
    qobject_cast<QLineEdit*>(grid.Editor())->setText("new");
    QTest::keyClick(grid.Editor(), Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(1, 1), "new");
    // Two edits were started but only one signal came: the edit dropped with Escape does not count
    // as ended.
    ASSERT_EQ(edited.count(), 1);

    EXPECT_FALSE(grid.StartEdit(2, 1)); // read-only
    EXPECT_FALSE(grid.StartEdit(0, 1)); // fixed
    // With editing off for the whole grid, even the cell that was edited above refuses.
    grid.SetEditable(false);
    EXPECT_FALSE(grid.StartEdit(1, 1));
}

namespace {

// Counts the paint events of the widgets it filters.
class PaintCounter : public QObject {
public:
    // The counter belongs to the test, which reads it after the events; it must live as long as
    // the filter is installed.
    explicit PaintCounter(int* paints) : m_paints(paints) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++*m_paints;
        // False lets the event go on to its widget, so counting does not suppress the painting.
        return false;
    }

private:
    int* m_paints;
};

} // namespace

TEST(GridCtrl, TenThousandRowsFillSortAndPaintWithoutAWidgetOrAPaintPerCell) {
    GridCtrl grid;
    grid.resize(800, 600);
    grid.show();
    // Paints of the grid while it is filled and sorted: none, however many cells change; a grid
    // that repainted per change would paint there. (The time it takes is a benchmark's matter.)
    int paints = 0;
    PaintCounter counter(&paints);
    // The cells are painted in the viewport and the frame in the grid itself, so both are watched.
    grid.viewport()->installEventFilter(&counter);
    grid.installEventFilter(&counter);
    // Taken after show, so that the widgets the grid makes for itself are already included.
    const int widgetsBefore = static_cast<int>(grid.findChildren<QWidget*>().size());
    // Redraw stays off while the 10000 * 21 = 210000 cells are filled, and is turned on again
    // before the sort.
    grid.SetRedraw(false);
    grid.SetColumnCount(21);
    grid.SetRowCount(10002);
    grid.SetFixedRowCount(2);
    for (int r = 2; r < 10002; ++r)
        for (int c = 0; c < 21; ++c) {
            // Spreads the rows over the range 0 to 10006 in a repeatable way: in column 0, row 2
            // gives 5831 and row 3 gives 3743. As 10007 is prime and there are fewer rows than
            // that, no value occurs twice in a column, and the sort has real work to do.
            grid.SetItemText(r, c, QString::number((r * 7919 + c) % 10007));
            grid.SetItemData(r, c, (r * 7919 + c) % 10007);
        }
    grid.SetRedraw(true);
    grid.SetCompareFunction([](const GridCell& a, const GridCell& b, int) {
        return a.data < b.data ? -1 : a.data > b.data ? 1 : 0;
    });
    grid.SortItems(3, true);
    grid.EnsureVisible(9000, 20);
    // The event loop has not run since the filters were installed, so an update that was merely
    // requested is still pending. Only a repaint made directly by one of the calls above would
    // have been counted.
    EXPECT_EQ(paints, 0);
    // No widget per cell: the cells are painted, not made of widgets.
    EXPECT_EQ(static_cast<int>(grid.findChildren<QWidget*>().size()), widgetsBefore);
    QImage image(grid.size(), QImage::Format_ARGB32);
    // Paints the whole grid once into a picture, now that the view stands at row 9000.
    grid.render(&image);
    // Compares each row with the one above it, starting at 3 because rows 0 and 1 are fixed and do
    // not take part in the sort.
    for (int r = 3; r < 10002; ++r)
        ASSERT_LE(grid.GetItemData(r - 1, 3), grid.GetItemData(r, 3));
}

namespace {

using TestRow = std::vector<std::pair<QString, long long>>;

// The first column is aligned to the left and the others to the right, so the comparison of
// formats and pictures below covers both.
Qt::Alignment TestFormat(size_t column) {
    return (column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
}

// Rows kept by their owner, which sorts them itself or leaves the sort to the grid.
class TestRows final : public GridRowSource {
public:
    std::vector<TestRow> rows;
    // Decides who sorts: when false, SortRows declines and the grid has to do it over the cells it
    // gets from MakeRow.
    bool sorts = true;

    // Builds the cells of one row on request from the rows as they stand now. The index counts the
    // source's own rows from 0, without the grid's fixed rows.
    GridPackedRow MakeRow(int row) const override {
        GridPackedRow cells;
        for (size_t c = 0; c < rows[row].size(); ++c)
            cells.Add(rows[row][c].first, rows[row][c].second, TestFormat(c));
        return cells;
    }
    // Sorts the rows in place and reports in order where each one came from: order[i] is the old
    // index of the row now at i. With {2, 0, 1} the old row 2 is now first. Returning false leaves
    // rows and order untouched.
    bool SortRows(int column, bool ascending, std::vector<int>& order) override {
        if (!sorts)
            return false;
        // Wraps text and data in a full cell, because the grid's own comparison takes cells. Using
        // that comparison keeps the order the same as in the grid that sorts by itself.
        auto cell = [&](int r) {
            GridCell cell;
            cell.text = rows[r][column].first;
            cell.data = rows[r][column].second;
            return cell;
        };
        order.resize(rows.size());
        std::iota(order.begin(), order.end(), 0);
        // The sort is stable, so equal rows keep their order. For a descending sort the test is
        // turned round and the result is not reversed afterwards, which would also reverse the
        // equal rows.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int result = GridCtrl::DefaultCompare(cell(a), cell(b), column);
            return ascending ? result < 0 : result > 0;
        });
        std::vector<TestRow> sorted;
        for (int r : order)
            sorted.push_back(rows[r]);
        // MakeRow reads this vector, so it has to be in the new order before the grid asks for
        // rows again.
        rows = std::move(sorted);
        return true;
    }
};

} // namespace

// Rows whose cells a source keeps read, paint, sort and change as the same rows of full cells
// do, whether the source sorts them or the grid does.
TEST(GridCtrl, SourcedRowsBehaveAsFullCells) {
    TestRows source;
    // Chosen for the hard cases: negative data, empty texts, equal cells in several rows, and
    // accented and euro characters. The equal cells show whether both grids order ties alike.
    source.rows = {
        {{"b", 2}, {"", 0}, {QString::fromUtf8("\u00e9t\u00e9"), -7}},
        {{"a", 1}, {"12,50", 1250}, {QString::fromUtf8("x\u20ac"), 3}}, // beyond Latin-1 after Latin-1
        {{QString::fromUtf8("c\u20ac"), 3}, {"---", 0}, {"", 9}},
        {{"a", 0}, {"12,50", 1250}, {"", 9}},
    };
    // Both are set up by the same calls and differ only in where the cells live. They are declared
    // after the source, so the grid that reads from it is destroyed first.
    GridCtrl full, sourced;
    for (GridCtrl* grid : {&full, &sourced}) {
        grid->resize(400, 200);
        grid->SetColumnCount(3);
        grid->SetRowCount(1);
        grid->SetFixedRowCount(1);
        grid->SetHeaderSort(true);
        grid->show();
    }
    // Copies every row into full cells with the same text, data and format that MakeRow supplies.
    for (const auto& row : source.rows) {
        std::vector<GridCell> cells(row.size());
        for (size_t c = 0; c < row.size(); ++c) {
            cells[c].text = row[c].first;
            cells[c].data = row[c].second;
            cells[c].format = TestFormat(c);
        }
        full.AppendRow(std::move(cells));
    }
    sourced.SetRowSource(&source);
    // Only the number of rows is passed; their contents stay with the source.
    sourced.AppendSourceRows(static_cast<int>(source.rows.size()));
    for (GridCtrl* grid : {&full, &sourced})
        grid->SetFocusCell(2, 1);
    QApplication::processEvents();
    // Compares the two grids completely: counts, focus, every cell and then the painted picture.
    // The counts are asserted first, because the loops use one grid's counts to index both. The
    // step names the stage in any failure.
    auto same = [&](const char* step) {
        ASSERT_EQ(sourced.GetRowCount(), full.GetRowCount()) << step;
        ASSERT_EQ(sourced.GetColumnCount(), full.GetColumnCount()) << step;
        EXPECT_EQ(sourced.GetFocusCell(), full.GetFocusCell()) << step;
        for (int r = 0; r < full.GetRowCount(); ++r)
            for (int c = 0; c < full.GetColumnCount(); ++c) {
                EXPECT_EQ(sourced.GetItemText(r, c), full.GetItemText(r, c)) << step << " " << r << "," << c;
                EXPECT_EQ(sourced.GetItemData(r, c), full.GetItemData(r, c)) << step << " " << r << "," << c;
                EXPECT_EQ(sourced.GetItemFormat(r, c), full.GetItemFormat(r, c))
                    << step << " " << r << "," << c;
            }
        QImage a(full.size(), QImage::Format_RGB32), b(sourced.size(), QImage::Format_RGB32);
        full.render(&a);
        sourced.render(&b);
        EXPECT_EQ(a, b) << step;
    };
    same("filled");
    // Sorted by the source, then by the grid over the source's cells.
    for (auto [column, ascending, bySource] :
         {std::tuple{1, true, true}, {0, false, true}, {2, true, false}, {0, true, false}}) {
        // The four rounds are columns 1 and 0 sorted by the source, then 2 and 0 by the grid. Each
        // starts from the order the previous one left, so ties also test that both grids got there
        // the same way.
        source.sorts = bySource;
        full.SortItems(column, ascending);
        sourced.SortItems(column, ascending);
        same(bySource ? "sorted by the source" : "sorted by the grid");
    }
    // Changing one cell keeps the rest of its row.
    for (GridCtrl* grid : {&full, &sourced}) {
        // Gives a colour to one cell and a text to another. The cells beside them were never set
        // in the sourced grid and must still show what the source holds.
        grid->SetItemBkColour(2, 1, QColor(255, 255, 200));
        grid->SetItemText(3, 2, "y");
    }
    ASSERT_NE(sourced.Cell(1, 0), nullptr);
    EXPECT_EQ(sourced.Cell(1, 0)->text, full.Cell(1, 0)->text);
    same("changed");
    // Two cells for a row of three columns, so both grids must treat the third one alike. The euro
    // sign again goes beyond Latin-1.
    std::vector<GridCell> cells(2);
    cells[0].text = QString::fromUtf8("n\u20acw");
    cells[1].text = "z";
    cells[1].data = 5;
    full.SetRowCells(2, cells);
    sourced.SetRowCells(2, cells);
    same("replaced");
    // (Columns added back show the source's cells again, where the grid's own cells were cut.)
    for (int columns : {5, 2}) {
        // Goes from 3 columns up to 5 and then down to 2: the added columns are empty in both
        // grids, and the removed ones must leave the rest alone.
        full.SetColumnCount(columns);
        sourced.SetColumnCount(columns);
        same("columns");
    }
    // Takes away all sourced rows at once and keeps only the fixed one.
    sourced.SetRowCount(1);
    EXPECT_EQ(sourced.GetRowCount(), 1);
    EXPECT_EQ(sourced.GetItemText(0, 0), full.GetItemText(0, 0));
}

TEST(GridCtrl, PaintsCellColoursAndOnlyTheOuterEdgesOfARun) {
    GridCtrl grid;
    grid.resize(420, 120);
    // With rows of 20 px and columns of 60 px, cell (r, c) starts at x = 60 * c, y = 20 * r. The
    // pixel positions below rely on this.
    grid.SetDefaultRowHeight(20);
    grid.SetColumnCount(5);
    grid.SetRowCount(3);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int c = 0; c < 5; ++c)
        grid.SetColumnWidth(c, 60);
    grid.SetItemText(0, 1, "Coins and bills");
    grid.MergeCells(0, 1, 3);
    grid.SetItemBkColour(1, 2, QColor(255, 255, 200));
    grid.SetItemText(1, 2, "x");
    grid.show();
    QApplication::processEvents();
    // As large as the viewport, without the frame, so picture and cell coordinates are the same.
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    grid.viewport()->render(&image);
    SaveScreenshot(&grid, ScreenshotFolder(SUITE_BIN_DIR), "ui-grid-run");

    const QRgb fixedColour = grid.palette().color(QPalette::Button).rgb();
    const QRgb shadow = grid.palette().color(QPalette::Shadow).rgb();
    // Cell (1, 2) keeps its own colour away from its text.
    EXPECT_EQ(image.pixel(2 * 60 + 50, 20 + 10), qRgb(255, 255, 200));
    // Inside the run no edge separates columns 1|2 and 2|3 (y 3 keeps clear of the text);
    // the run's right edge (end of column 3) is drawn, and column 4 has its own fixed edges.
    EXPECT_EQ(image.pixel(2 * 60 - 1, 3), fixedColour);
    // x = 179 is the last pixel of column 2, inside the run, so it shows the plain fixed colour.
    // The next check, at 239, is the end of column 3 and of the run.
    EXPECT_EQ(image.pixel(3 * 60 - 1, 3), fixedColour);
    EXPECT_EQ(image.pixel(4 * 60 - 1, 3), shadow);
    // The bottom edge runs along the whole run.
    EXPECT_EQ(image.pixel(2 * 60 + 30, 19), shadow);
}

// The focus cell's fill runs across the inner lines of a run; fixed cells in the focus cell's
// row and column are drawn sunken while the grid tracks the focus cell, bordered or not.
TEST(GridCtrl, FocusFillsAcrossARunAndSinksTheFixedCellsOfItsRowAndColumn) {
    GridCtrl grid;
    grid.resize(420, 120);
    grid.SetDefaultRowHeight(20);
    grid.SetColumnCount(5);
    grid.SetRowCount(4);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int c = 0; c < 5; ++c)
        grid.SetColumnWidth(c, 60);
    grid.MergeCells(0, 1, 3);                            // fixed run
    grid.MergeCells(1, 1, 3);                            // run of ordinary cells
    // Leaves this cell only its top and left edges; two of the cases below look at the sides
    // without one.
    grid.SetItemBorders(2, 2, true, true, false, false); // no bottom edge
    grid.show();
    QApplication::processEvents();
    // Draws the grid anew on each call, so every check sees the focus and settings of that moment.
    const auto render = [&] {
        QImage image(grid.viewport()->size(), QImage::Format_RGB32);
        grid.viewport()->render(&image);
        return image;
    };
    const QRgb highlight = grid.palette().color(QPalette::Highlight).rgb();
    const QRgb line = grid.palette().color(QPalette::Mid).rgb();
    const QRgb fixedColour = grid.palette().color(QPalette::Button).rgb();
    const QRgb light = grid.palette().color(QPalette::Light).rgb();
    const QRgb shadow = grid.palette().color(QPalette::Shadow).rgb();
    const QRgb sunkenLight = grid.palette().color(QPalette::Midlight).rgb();
    // Checked before any focus is set: x = 179, y = 30 is the inner line between columns 2 and 3
    // of the ordinary run. Unlike in the fixed run above, inner lines are drawn here, and the
    // focus fill has to cover them.
    ASSERT_EQ(render().pixel(3 * 60 - 1, 30), line) << "the line colour this test assumes";
    // The shadow colour has to differ from the others, or a sunken edge could not be told from a
    // raised one.
    for (QRgb c : {highlight, fixedColour, light, sunkenLight})
        ASSERT_NE(c, shadow);

    struct Case {
        int row, col; // the focus cell
        QPoint pixel;
        QRgb expected;
        const char* what;
    };
    // Each row sets a focus cell and names one pixel. Row 1 covers y 20 to 39 and row 2 y 40 to
    // 59, and a cell's right and bottom lines are its own last pixels. So x = 119 belongs to
    // column 1, and a focus on column 2 leaves it alone.
    const Case cases[] = {
        {1, 2, {3 * 60 - 1, 30}, highlight, "inner line of the run, right of the focus cell"},
        {1, 2, {2 * 60 - 1, 30}, line, "line left of the focus cell (its neighbour's)"},
        {1, 2, {2 * 60 + 30, 39}, line, "bottom of the run"},
        {1, 3, {4 * 60 - 1, 30}, line, "right edge of the run"},
        {2, 3, {4 * 60 - 1, 50}, line, "an ordinary cell keeps its lines"},
        {2, 2, {2 * 60 + 30, 59}, highlight, "bordered cell without a bottom edge"},
        {2, 2, {3 * 60 - 1, 50}, highlight, "bordered cell without a right edge"},
        // Fixed cells: the run's middle cell over the focus column is sunken all round; the run's
        // other cells keep their flagged edges; the fixed column's cell in the focus row sinks.
        {1, 2, {2 * 60, 10}, shadow, "sunken left edge of a run's middle cell"},
        {1, 2, {2 * 60 + 30, 19}, sunkenLight, "sunken bottom edge"},
        {1, 2, {1 * 60, 10}, light, "the run's first cell keeps its left edge"},
        {1, 2, {1 * 60 + 30, 19}, shadow, "and its bottom edge"},
        {1, 2, {30, 20}, shadow, "fixed column, focus row: sunken top"},
        {2, 2, {30, 20}, light, "fixed column, another row: raised top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid.SetFocusCell(c.row, c.col);
        // Printed in hexadecimal, where the colour's parts can be read off.
        EXPECT_EQ(render().pixel(c.pixel), c.expected) << std::hex << render().pixel(c.pixel);
    }
    // The last case left the focus in row 2, so it is put back for the checks that follow.
    grid.SetFocusCell(1, 2);
    SaveScreenshot(&grid, ScreenshotFolder(SUITE_BIN_DIR), "ui-grid-run-focus");

    // Without focus tracking the fixed cells keep their own edges; without grid lines they have
    // none.
    grid.SetTrackFocusCell(false);
    // With the focus still at (1, 2), the middle of the fixed run loses its sunken left edge, gets
    // its normal bottom edge back, and the fixed column is raised again.
    EXPECT_EQ(render().pixel(2 * 60, 10), fixedColour);
    EXPECT_EQ(render().pixel(2 * 60 + 30, 19), shadow);
    EXPECT_EQ(render().pixel(30, 20), light);
    grid.SetGridLines(false, false);
    // The run's flagged edges disappear as well: its bottom at y = 19 and its right side at x =
    // 239 now show the plain fixed colour.
    EXPECT_EQ(render().pixel(2 * 60 + 30, 19), fixedColour);
    EXPECT_EQ(render().pixel(4 * 60 - 1, 10), fixedColour);
}

TEST(GridCtrl, TitleTipsShowTheWholeTextOfAClippedCellOnly) {
    GridCtrl grid;
    grid.resize(300, 100);
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    // 40 px is too narrow for the long text, while 200 px leaves room for the short one, so only
    // the first cell should offer a tip.
    grid.SetColumnWidth(0, 40);
    grid.SetColumnWidth(1, 200);
    grid.SetItemText(1, 0, "A rather long text for a narrow cell");
    grid.SetItemText(1, 1, "short");
    grid.show();
    QApplication::processEvents();
    auto tipAt = [&](int col) { return grid.TitleTipAt(grid.GetCellRect(1, col).center()); };
    EXPECT_EQ(tipAt(0), "A rather long text for a narrow cell");
    {
        // Sends the event that Qt raises when the mouse rests, to check that the tip really shows
        // and is not just computed.
        const QPoint pos = grid.GetCellRect(1, 0).center();
        QHelpEvent event(QEvent::ToolTip, pos, grid.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(grid.viewport(), &event);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), "A rather long text for a narrow cell");
        // The tip is shared by the whole application and would otherwise still be visible to other
        // tests.
        QToolTip::hideText();
    }
    EXPECT_EQ(tipAt(1), "");
    grid.SetTitleTips(false);
    EXPECT_EQ(tipAt(0), "");
}

TEST(GridCtrl, ComboCellsEditWithTheirOptions) {
    GridCtrl grid;
    grid.resize(300, 100);
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    grid.SetFixedRowCount(1);
    grid.SetEditable(true);
    // The last argument decides whether text outside the list may be typed: not here, but in the
    // second cell it may.
    grid.SetComboOptions(1, 0, {"Key A", "Key B"}, false);
    grid.SetItemText(1, 0, "Key A");
    grid.SetComboOptions(1, 1, {"812", "813"}, true);
    grid.show();
    QApplication::processEvents();

    ASSERT_TRUE(grid.StartEdit(1, 0));
    auto* list = qobject_cast<QComboBox*>(grid.Editor());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(list->count(), 2);
    // The editor opens on the cell's current text, not simply on the first option.
    EXPECT_EQ(list->currentText(), "Key A");
    list->setCurrentIndex(1);
    // True stores the editor's value in the cell.
    grid.EndEdit(true);
    EXPECT_EQ(grid.GetItemText(1, 0), "Key B");

    ASSERT_TRUE(grid.StartEdit(1, 1));
    auto* typed = qobject_cast<QComboBox*>(grid.Editor());
    ASSERT_TRUE(typed && typed->isEditable());
    // This text is in neither option and has to be stored as typed.
    typed->setEditText("0A1F");
    grid.EndEdit(true);
    EXPECT_EQ(grid.GetItemText(1, 1), "0A1F");
}

TEST(GridCtrl, ScrollBarsGoWhenTheContentFitsAgainAndFittingWorksWhileHidden) {
    GridCtrl grid;
    grid.setFrameStyle(QFrame::Box | QFrame::Plain);
    grid.setLineWidth(1);
    // The frame takes 1 px on each side: 302 - 2 = 300 and 100 - 2 = 98.
    grid.resize(302, 100); // 300 x 98 inside the frame
    grid.SetDefaultRowHeight(16);
    grid.SetColumnCount(3);
    grid.SetRowCount(20); // 320 px: overflows first
    // Together exactly the 300 px available, so any vertical bar that takes up width leaves too
    // little room for the columns.
    for (int c = 0; c < 3; ++c)
        grid.SetColumnWidth(c, 100);
    grid.show();
    QApplication::processEvents();
    EXPECT_GT(grid.verticalScrollBar()->maximum(), 0);

    // Each bar takes space that makes the other one necessary, so the two could keep each other
    // alive. The grid has to judge by the room it has without them, where 300 x 96 fits into 300 x
    // 98.
    grid.SetRowCount(6); // 96 px in 98: no bar either way
    QApplication::processEvents();
    EXPECT_EQ(grid.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());

    // Resized while hidden: fitting uses the new size, not the one last laid out.
    grid.hide();
    // Qt puts off the resize event of a hidden widget until it is shown, so the viewport may still
    // have its old size here.
    grid.resize(402, 130);
    for (int c = 0; c < 3; ++c)
        grid.SetColumnWidth(c, 50);
    // The columns add up to 150 px and are widened to 402 - 2 = 400.
    grid.ExpandColumnsToFit();
    EXPECT_EQ(grid.TotalWidth(), 400);
    // The six rows of 16 px, 96 px in all, are stretched to 130 - 2 = 128.
    grid.ExpandRowsToFit();
    EXPECT_EQ(grid.TotalHeight(), 128);
}
