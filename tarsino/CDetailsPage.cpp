/*
 * Shows one audit read: an identification grid on top and, below a tab strip, up to four grids
 * that are set up anew for the tab picked. ShowRead copies the read into m_read, and filling,
 * printing and exporting all work from that copy. Column widths pass through FitColumns,
 * MeasureTexts and KeepTextsWhole, and OnSize repeats the fit when the pane changes size. A print
 * job sets its mode, counts its pages in PreparePrinting and draws them in OnPrint from what that
 * step collected. OnInitialUpdate comes before any fill, as it sets the origin and the default
 * sizes used there.
 */
#include "tarsino/CDetailsPage.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <algorithm>
#include <cmath>

#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"
#include "platform/core/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/StdIcons.h"
#include "platform/ui/UiText.h"
#include "tarsino/AuditExports.h"
#include "tarsino/AuditReport.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"

namespace tarsino {

using namespace platform::ui;

namespace {

// Tabs run from 0 to 6, and their captions are the messages 65 to 71 in the same order. The
// numbers are used as they stand in FillTab, OnSize and the print code, so moving a tab means
// changing all of these.
constexpr int kTabCount = 7;
constexpr int kRow = 16; // row height of the tab grids
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;

} // namespace

// Only starting rectangles: OnInitialUpdate moves the header, the tab strip and the button, and
// PlaceGrid gives the hidden 10 by 10 grids their real place when a tab needs them.
DialogTemplate CDetailsPage::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 300);
    t.controls = {
        {IDC_TITLE, K::Static, QRect(0, 1, 400, 10), "DETTAGLI", -1, S::Bold},
        {IDC_HEADER, K::Grid, QRect(3, 13, 460, 62)},
        {IDC_PRINT, K::Button, QRect(450, 78, 18, 15)},
        {IDC_TAB, K::Tab, QRect(0, 78, 470, 14)},
        {IDC_GRID, K::Grid, QRect(6, 96, 460, 120)},
        {IDC_GRID2, K::Grid, QRect(6, 96, 10, 10), "", -1, S::Hidden},
        {IDC_GRID3, K::Grid, QRect(6, 96, 10, 10), "", -1, S::Hidden},
        {IDC_GRID4, K::Grid, QRect(6, 96, 10, 10), "", -1, S::Hidden},
        {IDC_NODATA, K::Static, QRect(6, 96, 300, 10), "", -1, S::Hidden},
        {IDC_STATUS, K::Static, QRect(6, 96, 370, 12), "", -1, S::Hidden},
    };
    return t;
}

CDetailsPage::CDetailsPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent)
    : CAuditPage(app, Template(), parent), m_doc(doc) {
    setObjectName("DetailsPage");
    setAutoFillBackground(true);
    OnNotify(IDC_TAB, Notify::SelChange, [this] { OnSelchangeTab(); });
    OnCommand(IDC_PRINT, [this] { OnPrintButton(); });
    // A click and a sort both end in OnGridClick, which notes the sort order for the extended
    // audit tab.
    if (GridCtrl* grid = Grid(IDC_GRID)) {
        connect(grid, &GridCtrl::cellClicked, this, [this](int, int) { OnGridClick(); });
        connect(grid, &GridCtrl::sorted, this, [this](int, bool) { OnGridClick(); });
    }
}

GridCtrl* CDetailsPage::Grid(int id) const {
    return Item<GridCtrl>(id);
}

QTabBar* CDetailsPage::Tabs() const {
    return Item<QTabBar>(IDC_TAB);
}

QPushButton* CDetailsPage::PrintButton() const {
    return Item<QPushButton>(IDC_PRINT);
}

MessageText CDetailsPage::Messages() const {
    return [this](int n) { return m_app.Message(n); };
}

// Built anew for each use, so the decimal and thousands characters and the messages are those in
// force at that moment. The form tells apart texts for the pane and for paper.
ReadSections CDetailsPage::Sections(SectionForm form) const {
    return ReadSections(m_read, NumberFormat{m_app.Config().decChar, m_app.Config().sepChar}, Messages(),
                        form);
}

// Scales a width meant for a font with a base unit of 6, and never shrinks it. With a base unit of
// 8 the scale is 1.333: 30 becomes 40 and 16 becomes 22, rounded up. The tiny amount taken off
// keeps a product that should be exactly 40 from becoming 41 through floating-point error.
int CDetailsPage::Px(int pixels) const {
    const double scale = std::max(1.0, Units().BaseX() / 6.0);
    return static_cast<int>(std::ceil(pixels * scale - 1e-9)); // never narrower than the texts need
}

int CDetailsPage::PxY(int pixels) const {
    return Units().ScaleY(pixels);
}

void CDetailsPage::OnInitialUpdate() {
    if (QPushButton* button = PrintButton()) {
        button->setIcon(PrinterIcon());
        button->setIconSize(QSize(24, 24));
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(QString());
        const QRect r = ItemRect(IDC_PRINT);
        MoveItem(IDC_PRINT, QRect(r.left(), r.top(), 30, 28));
    }
    for (int id : {IDC_HEADER, IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4})
        Grid(id)->setFont(DialogFont());
    if (auto* title = Item<QLabel>(IDC_TITLE))
        title->setFont(m_app.BoldFont());
    const QColor face = palette().color(QPalette::Button);
    Grid(IDC_HEADER)->SetDefaultBkColour(face);
    Grid(IDC_GRID)->SetDefaultBkColour(face);
    // Saved before any tab is filled, since SetupGrid changes this grid's default row height.
    // SetupGrid uses the saved value when it is asked for a row height of 0.
    m_defaultRowHeight = Grid(IDC_GRID)->GetDefaultRowHeight();
    // The grid kit's default column width: the width of " XXXXXXXXXXXX " in the grids' font.
    m_defaultColumnWidth = QFontMetrics(DialogFont()).horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX "));
    // The identification grid is 100 pixels high below the title; the tab strip and the Print
    // button follow it, and the tab grids stand below the tab strip.
    const QRect headerRect = ItemRect(IDC_HEADER);
    MoveItem(IDC_HEADER, QRect(headerRect.left(), headerRect.top(), headerRect.width(), PxY(100)));
    const QRect tabRect = ItemRect(IDC_TAB);
    const int tabTop = headerRect.top() + PxY(100) + PxY(4);
    // The strip takes the height its own style asks for if the template's is lower, and everything
    // below is placed from the result.
    const int tabHeight = std::max(tabRect.height(), Tabs()->sizeHint().height());
    MoveItem(IDC_TAB, QRect(tabRect.left(), tabTop, tabRect.width(), tabHeight));
    const QRect buttonRect = ItemRect(IDC_PRINT);
    MoveItem(IDC_PRINT, QRect(buttonRect.left(), tabTop, buttonRect.width(), buttonRect.height()));
    m_origin = QPoint(Px(6), tabTop + tabHeight + PxY(6));
    // The form: the widest and the tallest tab (products, cash) with the margins. A pane smaller
    // than the form scrolls.
    setMinimumSize(m_origin.x() + Px(690) + Px(6), m_origin.y() + PxY(276) + 5);
    SetTitle();

    // A text that a cell cuts ends in "…" on screen, as on paper.
    for (int id : {IDC_HEADER, IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4})
        Grid(id)->SetEndEllipsis(true);
    GridCtrl* header = Grid(IDC_HEADER);
    header->SetListMode(false);
    header->SetTrackFocusCell(false);
    header->SetEditable(false);
    header->SetGridLines(true, true);
    header->SetTitleTips(true);
    header->SetDefaultRowHeight(PxY(kRow));
    // Six columns make three pairs of label and value. Row 0 is the title across all of them.
    header->SetColumnCount(6);
    header->SetRowCount(6);

    header->SetFixedRowCount(1);
    header->SetFixedColumnCount(0);
    SetHeaderWidths();
    for (int r = 0; r < 6; ++r)
        header->SetRowHeight(r, PxY(kRow));
    header->MergeCells(0, 0, 5);
    header->SetItemFormat(0, 0, kCentre);
    const QColor fixed = palette().color(QPalette::Window).darker(104);
    // Columns 0, 2 and 4 hold the labels and get a darker ground than the values beside them.
    for (int r = 1; r <= 5; ++r)
        for (int c : {0, 2, 4})
            header->SetItemBkColour(r, c, fixed);
    FitColumns(header, IDC_HEADER, true, 6);
    SetHeaderLabels();

    QTabBar* tabs = Tabs();
    for (int t = 0; t < kTabCount; ++t)
        tabs->addTab(Msg(65 + t));
    tabs->setCurrentIndex(m_tab);
    // Nothing is loaded yet, so this draws the empty state of the tab. The header needs no refill,
    // as its labels have just been set.
    ShowRead(nullptr, false);
    OnSize(width(), height());
}

// Puts the nominal widths back before a fit. FitColumns starts from the widths it finds, so
// without this the adjustments of one resize would carry over into the next.
void CDetailsPage::SetHeaderWidths() {
    // Columns 3 and 5 have the grid's default width.
    const int widths[6] = {Px(120), Px(140), Px(120), m_defaultColumnWidth, Px(120), m_defaultColumnWidth};
    for (int c = 0; c < 6; ++c)
        Grid(IDC_HEADER)->SetColumnWidth(c, widths[c]);
}

// A read without a name counts as none and gets the general title. Otherwise the index, counted
// from 0, is shown from 1: index 4 gives number 5.
void CDetailsPage::SetTitle() {
    if (m_read.GetName().empty())
        SetDlgItemText(IDC_TITLE, Msg(35));
    else
        SetDlgItemText(IDC_TITLE, FromCp1252(platform::FormatC("%s %d", m_app.Message(21).c_str(),
                                                               m_read.GetIndex() + 1)));
}

void CDetailsPage::SetHeaderLabels() {
    GridCtrl* header = Grid(IDC_HEADER);
    header->SetItemText(0, 0, Msg(34));
    const ReadSections s = Sections(SectionForm::Pane);
    for (int r = 0; r < 5; ++r)
        for (int p = 0; p < 3; ++p) {
            // Pair p takes columns 2p and 2p + 1, so the third pair has its label in column 4 and
            // its value in column 5. Rows are one further down because of the title row.
            header->SetItemText(r + 1, 2 * p, Msg(s.IdentificationLabel(r, p)));
            header->SetItemFormat(r + 1, 2 * p, kLeft);
        }
    MeasureTexts(header);
    KeepTextsWhole(header, true);
    header->Refresh();
}

void CDetailsPage::FillHeader() {
    SetTitle();
    GridCtrl* header = Grid(IDC_HEADER);
    const auto rows = Sections(SectionForm::Pane).Identification();
    for (int r = 0; r < 5; ++r)
        for (int p = 0; p < 3; ++p) {
            header->SetItemText(r + 1, 2 * p + 1, FromCp1252(ReadsTable::CellText(rows[r][p].text)));
            header->SetItemFormat(r + 1, 2 * p + 1, kLeft);
        }
    // Measured again after each change of text, since KeepTextsWhole relies on the stored
    // measures, and OnSize uses them later without measuring.
    MeasureTexts(header);
    KeepTextsWhole(header, true);
    header->Refresh();
}

// Takes a copy of the read when one is given; null means that the read already held is shown
// again, as after a change of tab. With refill false the identification grid stays as it is, which
// suits callers that change only the tab.
void CDetailsPage::ShowRead(const CAuditRead* read, bool refill) {
    if (read)
        m_read.Copy(*read);
    if (refill)
        FillHeader();
    // Has to be known before FillTab, because the OnSize call at its end takes the height of the
    // product grid from it.
    m_productCount = ReadSections::ProductLayoutCount(m_read);
    FillTab();
    UpdatePrintButton();
}

// Emptying the copy first lets the usual path show the message for no data and clear the
// identification values.
void CDetailsPage::ClearRead() {
    m_read.Clear();
    ShowRead(nullptr, true);
}

// Picks a tab from code, with any number out of range turned into 0. Unlike OnSelchangeTab it
// leaves the stored tab and the settings alone.
void CDetailsPage::SelectTab(int tab) {
    if (tab < 0 || tab >= kTabCount)
        tab = 0;
    if (QTabBar* tabs = Tabs()) {
        // Keeps the tab bar from reporting this change as a pick by the user, which would run
        // OnSelchangeTab and store the tab.
        const QSignalBlocker block(tabs);
        tabs->setCurrentIndex(tab);
        // The bar's own answer wins. A bar that has no tabs yet answers -1, and then the wanted
        // number is kept for OnInitialUpdate to select.
        m_tab = tabs->currentIndex() >= 0 ? tabs->currentIndex() : tab;
    } else {
        m_tab = tab;
    }
    ShowRead(nullptr, false);
    UpdatePrintButton();
}

void CDetailsPage::RefreshTexts() {
    SetTitle();
    SetHeaderLabels();
    QTabBar* tabs = Tabs();
    // The test on count covers a tab bar that has not been given its tabs yet.
    for (int t = 0; t < tabs->count() && t < kTabCount; ++t)
        tabs->setTabText(t, Msg(65 + t));
    ShowRead(nullptr, true);
}

void CDetailsPage::OnSelchangeTab() {
    // A bar without a current tab reports -1, which becomes 0 here.
    m_tab = std::clamp(Tabs()->currentIndex(), 0, kTabCount - 1);
    // The tab picked is on the disk before it is filled: a read of many products takes a while.
    m_doc.m_state.selTabIx = m_tab;
    m_app.KeepSettings();
    ShowRead(nullptr, false);
    UpdatePrintButton();
}

// Only the extended audit tab can be sorted, so clicks on the other tabs must not touch the stored
// order. An unsorted grid reports column -1, which is stored as 0.
void CDetailsPage::OnGridClick() {
    if (m_tab != 5)
        return;
    GridCtrl* grid = Grid(IDC_GRID);
    m_doc.m_state.detailsOrderBy = std::max(0, grid->GetSortColumn());
    m_doc.m_state.detailsOrderMode = grid->GetSortAscending() ? 1 : 0;
}

// The extended audit tab depends on its records and the others on the lines of the read, since a
// read can have the one without the other.
bool CDetailsPage::CanPrintButton() const {
    if (m_tab == 5)
        return m_read.GetMr5Count() > 0;
    return m_read.GetLineCount() > 0;
}

void CDetailsPage::UpdatePrintButton() {
    // Only tabs 4, 5 and 6 have a print mode of their own in OnPrintButton. The first four are
    // printed as part of the full report.
    ShowItem(IDC_PRINT, m_tab >= 4);
    EnableItem(IDC_PRINT, CanPrintButton());
}

// ---------------------------------------------------------------------------------------------
// Tabs

void CDetailsPage::SetupGrid(GridCtrl* grid, int columns, int rows, int fixedRows, int fixedColumns,
                             int rowHeight) {
    // Drawing stays off when this method returns. Each caller fills the grid and then has to turn
    // it on again, which avoids flicker and repeated layout during the fill.
    grid->SetRedraw(false);
    grid->SetListMode(false);
    grid->SetTrackFocusCell(false);
    grid->SetHeaderSort(false);
    grid->SetEditable(false);
    grid->SetGridLines(true, true);
    grid->SetTitleTips(true);
    // The grid shrinks to nothing before it grows, so that the tab starts from new cells and not
    // from those of the tab shown before.
    grid->SetColumnCount(0);
    grid->SetRowCount(0);
    grid->SetFixedRowCount(0);
    grid->SetFixedColumnCount(0);
    // A negative height means the usual 16 scaled, 0 means the height the grid had at the start,
    // and any other value is taken as it is.
    grid->SetDefaultRowHeight(rowHeight < 0 ? PxY(kRow) : (rowHeight == 0 ? m_defaultRowHeight : rowHeight));
    grid->SetColumnCount(columns);
    grid->SetRowCount(rows);
    // The fixed counts follow the totals, because fixed rows and columns are part of them.
    grid->SetFixedRowCount(fixedRows);
    grid->SetFixedColumnCount(fixedColumns);
    grid->SetSortColumn(-1, true);
}

void CDetailsPage::SetCell(GridCtrl* grid, int row, int column, const std::string& text,
                           Qt::Alignment align) {
    grid->SetItemText(row, column, FromCp1252(ReadsTable::CellText(text)));
    grid->SetItemFormat(row, column, align);
}

// Message -1 stands for an empty cell, which lets the heading arrays below mark a corner without
// text.
void CDetailsPage::SetMsgCell(GridCtrl* grid, int row, int column, int message, Qt::Alignment align) {
    grid->SetItemText(row, column, message >= 0 ? Msg(message) : QString());
    grid->SetItemFormat(row, column, align);
}

// In a low pane, the height less the origin can fall below zero; such a size becomes 0.
void CDetailsPage::PlaceGrid(int id, int x, int y, int width, int height) {
    MoveItem(id, QRect(x, y, std::max(0, width), std::max(0, height)));
}

// The grid's inner size from its frame rectangle, less a scroll bar where the rows (when the
// columns are fitted) or the columns (when the rows are fitted) overflow. (Computed here: a
// hidden grid learns its new size only when it is shown.)
static QSize InnerSize(const GridCtrl* grid, const QSize& outer, bool fittingColumns) {
    const int frame = 2 * grid->frameWidth();
    const int bar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    int width = outer.width() - frame;
    int height = outer.height() - frame;
    // A vertical bar takes width and a horizontal bar takes height, so only the bar across the
    // direction being fitted is taken off.
    if (fittingColumns && grid->TotalHeight() > height)
        width -= bar;
    if (!fittingColumns && grid->TotalWidth() > width)
        height -= bar;
    return QSize(std::max(0, width), std::max(0, height));
}

// Changes the sizes by the same amount so that they add up to the space, as the grid's own fit
// does; the pixels left over go one each to the first sizes (to the last ones with fromEnd, where
// the columns of values are). Sizes of 0 (hidden) stay 0.
static void FitSizes(std::vector<int>& sizes, int space, bool fromEnd) {
    int total = 0, shown = 0;
    for (int size : sizes) {
        total += size;
        shown += size > 0 ? 1 : 0;
    }
    if (shown == 0)
        return;
    // With sizes 30, 40 and 50 and a space of 125, the difference is 5, each gets 1 and 2 pixels
    // are left; fromEnd gives 31, 42 and 52. For a space of 115 the division rounds toward zero,
    // so each loses 1, the rest is -2, and the sizes become 29, 38 and 48.
    const int difference = space - total;
    const int each = difference / shown;
    int rest = difference - each * shown;
    if (fromEnd)
        std::reverse(sizes.begin(), sizes.end());
    for (int& size : sizes) {
        if (size == 0)
            continue;
        int change = each;
        if (rest > 0) {
            ++change;
            --rest;
        } else if (rest < 0) {
            --change;
            ++rest;
        }
        // At least 1, because 0 would turn a shown column or row into a hidden one. In a very
        // small space the sum can therefore stay above the space.
        size = std::max(1, size + change);
    }
    if (fromEnd)
        std::reverse(sizes.begin(), sizes.end());
}

// Stretches or shrinks the columns to the inner width of the grid's rectangle. The first
// setColumns columns come with widths already set by the caller, and the rest get equal shares
// before the whole is fitted.
void CDetailsPage::FitColumns(GridCtrl* grid, int id, bool includeFixed, int setColumns) {
    const int columns = grid->GetColumnCount();
    int space = InnerSize(grid, ItemRect(id).size(), true).width();
    // Columns without a width of their own share what the others leave, but stay readable.
    if (columns > setColumns) {
        int used = 0;
        for (int c = 0; c < setColumns; ++c)
            used += grid->GetColumnWidth(c);
        // For products in 13 columns at scale 1, and leaving the frame aside, 690 less 30, 105 and
        // 100 leaves 455, so ten columns get 45 each. The 5 pixels over go to the last five
        // columns in FitSizes. The minimum of 36 can make the shares exceed the space, and
        // FitSizes then takes the excess back from all the columns it fits.
        const int share = std::max(Px(36), (space - used) / (columns - setColumns));
        for (int c = setColumns; c < columns; ++c)
            grid->SetColumnWidth(c, share);
        space = InnerSize(grid, ItemRect(id).size(), true).width();
    }
    // Without includeFixed the fixed columns keep their widths, which come off the space, and only
    // the others are fitted.
    const int first = includeFixed ? 0 : std::min(grid->GetFixedColumnCount(), columns);
    std::vector<int> widths;
    for (int c = 0; c < columns; ++c) {
        if (c < first)
            space -= grid->GetColumnWidth(c);
        else
            widths.push_back(grid->GetColumnWidth(c));
    }
    FitSizes(widths, space, true);
    for (int c = first; c < columns; ++c)
        grid->SetColumnWidth(c, widths[static_cast<size_t>(c - first)]);
}

// Scroll bars appear or go as the grid's ranges change, which changes the viewport again: settle
// the ranges against the viewport that results (a grid that fits exactly then shows no bars).
static void SettleScrollBars(GridCtrl* grid) {
    // The steps below work through row 0, so a grid without rows is left alone.
    if (grid->GetRowCount() == 0)
        return;
    // Ranges for the whole inner area first, then as needed for what overflows.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sets the height that row 0 already has; the aim is only to have the grid work out its scroll
    // ranges again.
    grid->SetRowHeight(0, grid->GetRowHeight(0));
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One bar can bring on the other by taking room, so this repeats until the viewport keeps its
    // size. Three passes are the limit, in case the bars keep changing in turn.
    for (int pass = 0; pass < 3; ++pass) {
        const QSize before = grid->viewport()->size();
        grid->SetRowHeight(0, grid->GetRowHeight(0));
        if (grid->viewport()->size() == before)
            break;
    }
}

// Stores, for each column, the width its longest text needs, under the grid's address in
// m_textWidths. It must run after a fill and before KeepTextsWhole, which works from these numbers
// alone. Bold cells are measured in bold, as they run wider.
void CDetailsPage::MeasureTexts(const GridCtrl* grid) {
    // As the grid draws a cell: its text inset by a margin on each side, inside the lines.
    constexpr int kCellMargins = 2 * 3 + 2;
    std::vector<int>& widths = m_textWidths[grid];
    widths.assign(static_cast<size_t>(grid->GetColumnCount()), 0);
    const QFontMetrics plain(grid->font());
    QFont boldFont = grid->font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    for (int r = 0; r < grid->GetRowCount(); ++r)
        for (int c = 0; c < grid->GetColumnCount(); ++c) {
            const GridCell* cell = grid->Cell(r, c);
            if (!cell || cell->text.isEmpty() || cell->runFirst >= 0)
                continue;
            // Rules are made longer than their column on purpose and may be cut, so they must not
            // widen it.
            if (std::all_of(cell->text.begin(), cell->text.end(), [](QChar ch) { return ch == u'-'; }))
                continue; // a rule
            const int width = (cell->bold ? bold : plain).horizontalAdvance(cell->text) + kCellMargins;
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], width);
        }
}

// Widens columns whose texts would be cut and takes the pixels from columns with room to spare.
// With withinWidth the grid keeps its total width, at the price of cutting texts if need be;
// without it the columns may grow past the grid, which then scrolls.
void CDetailsPage::KeepTextsWhole(GridCtrl* grid, bool withinWidth) {
    const auto found = m_textWidths.find(grid);
    // A grid that has not been measured yet keeps its widths, as when OnSize runs before the first
    // fill.
    if (found == m_textWidths.end())
        return;
    // The measures can be those of the tab shown before: ShowExtendedAudit calls OnSize after
    // SetupGrid but ahead of MeasureTexts. Only columns that both know are treated, which keeps
    // the indexes in range.
    const int columns = std::min(grid->GetColumnCount(), static_cast<int>(found->second.size()));
    std::vector<int> needs(found->second.begin(), found->second.begin() + columns);
    std::vector<int> widths;
    for (int c = 0; c < columns; ++c)
        widths.push_back(grid->GetColumnWidth(c));
    if (withinWidth) {
        // A text that all the room the other columns can spare would not make whole shows cut
        // to its column, which keeps its width; the others keep theirs.
        int spare = 0;
        // Take widths of 100, 100 and 100 with needs of 130, 60 and 90: the spare room is 50. The
        // first column lacks 30, which is within that, so it grows and the result is 130, 80 and
        // 90. Had it needed 160, it would lack 60, and it would stay at 100 with its text cut.
        for (int c = 0; c < columns; ++c)
            spare += std::max(0, widths[c] - needs[c]);
        for (int c = 0; c < columns; ++c)
            if (needs[c] - widths[c] > spare)
                needs[c] = widths[c];
    }
    int lacking = 0;
    for (int c = 0; c < columns; ++c) {
        // Columns of width 0 are hidden and are not brought back by their texts.
        if (widths[c] > 0 && widths[c] < needs[c]) {
            lacking += needs[c] - widths[c];
            widths[c] = needs[c];
        }
    }
    if (lacking == 0)
        return;
    // A pixel at a time from each column that can spare one, until the grid is as wide as before
    // or no column can spare more.
    for (bool gave = true; lacking > 0 && gave;) {
        // Stays false when a whole round finds no column with room, which ends the loop even if
        // pixels are still lacking.
        gave = false;
        for (int c = 0; c < columns && lacking > 0; ++c)
            if (widths[c] > needs[c] && widths[c] > 1) {
                --widths[c];
                --lacking;
                gave = true;
            }
    }
    // Texts each of which would fit, but not all together: down from the widest column, to the
    // width of the next widest at a time, as far as needed.
    while (withinWidth && lacking > 0) {
        // With 200, 120 and 80 and 100 pixels lacking, the first step takes 80 and leaves 120, 120
        // and 80. From there the two widest give a pixel in turn, down to 110, 110 and 80.
        const auto widest = std::max_element(widths.begin(), widths.end());
        int next = 0;
        for (auto it = widths.begin(); it != widths.end(); ++it)
            if (it != widest)
                next = std::max(next, *it);
        // The smallest of three limits: what is still lacking, the step down to the next widest
        // (at least 1, so that equal columns go on shrinking), and what leaves the column 1 pixel
        // wide.
        const int take = std::min({lacking, std::max(1, *widest - next), *widest - 1});
        if (take <= 0)
            break;
        *widest -= take;
        lacking -= take;
    }
    for (int c = 0; c < columns; ++c)
        grid->SetColumnWidth(c, widths[c]);
}

// The counterpart of FitColumns for heights. Pixels left over go to the first rows, and the fixed
// rows keep their height unless includeFixed is set.
void CDetailsPage::FitRows(GridCtrl* grid, int id, bool includeFixed) {
    const int rows = grid->GetRowCount();
    const int first = includeFixed ? 0 : std::min(grid->GetFixedRowCount(), rows);
    int space = InnerSize(grid, ItemRect(id).size(), false).height();
    std::vector<int> heights;
    for (int r = 0; r < rows; ++r) {
        if (r < first)
            space -= grid->GetRowHeight(r);
        else
            heights.push_back(grid->GetRowHeight(r));
    }
    FitSizes(heights, space, false);
    for (int r = first; r < rows; ++r)
        grid->SetRowHeight(r, heights[static_cast<size_t>(r - first)]);
}

// Returns true when the read has lines and the tab can be filled, and false when the message is
// shown in its place. Everything is hidden first, because the tabs use different grids and each
// shows only its own.
bool CDetailsPage::ShowNoDataMessage() {
    for (int id : {IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4, IDC_NODATA, IDC_STATUS})
        ShowItem(id, false);
    if (m_read.GetLineCount() > 0)
        return true;
    const QRect r = ItemRect(IDC_NODATA);
    MoveItem(IDC_NODATA, QRect(m_origin.x(), m_origin.y(), std::max(r.width(), Px(400)), r.height()));
    SetDlgItemText(IDC_NODATA, Msg(20));
    ShowItem(IDC_NODATA, true);
    return false;
}

// Fills the grids of the current tab and then settles their sizes. It runs for each new read, tab
// change or refresh of texts.
void CDetailsPage::FillTab() {
    if (!Tabs())
        return;
    // Handled ahead of the test for lines, since this tab depends on the extended audit records
    // and does its own measuring and sizing.
    if (m_tab == 5) {
        ShowExtendedAudit();
        return;
    }
    if (!ShowNoDataMessage())
        return;
    switch (m_tab) {
    case 0:
        ShowProducts();
        break;
    case 1:
        ShowVends();
        break;
    case 2:
        ShowCash();
        break;
    case 3:
        ShowCashless();
        break;
    case 4:
        ShowBalance();
        break;
    default:
        ShowRawLines();
        break;
    }
    // All four grids are measured before OnSize, which calls KeepTextsWhole again and would
    // otherwise use the measures of the tab before. The scroll bars come last, when the sizes are
    // final.
    for (int id : {IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4}) {
        MeasureTexts(Grid(id));
        KeepTextsWhole(Grid(id));
    }
    OnSize(width(), height());
    for (int id : {IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4})
        SettleScrollBars(Grid(id));
}

// One row for each product below two heading rows. Columns 0 to 2 are followed by five pairs, one
// for each price list, which makes 13; an extra list adds a sixth pair and makes 15.
void CDetailsPage::ShowProducts() {
    GridCtrl* grid = Grid(IDC_GRID);
    const ProductsSection s = Sections(SectionForm::Pane).Products();
    const int columns = s.extraList ? 15 : 13;
    const int products = static_cast<int>(s.rows.size());
    SetupGrid(grid, columns, products + 2, 2, 1);
    grid->SetTitleTips(false);
    grid->SetColumnWidth(0, Px(30));
    grid->SetColumnWidth(1, Px(105));
    grid->SetColumnWidth(2, Px(100));
    PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), Px(690),
              s.productCount == 10 ? PxY(196) : height() - m_origin.y() - 5);
    FitColumns(grid, IDC_GRID, false, 3);
    SetMsgCell(grid, 0, 0, -1, kCentre);
    SetMsgCell(grid, 0, 1, 72, kCentre);
    for (int j = 0; j < 5; ++j)
        SetCell(grid, 0, 3 + 2 * j, platform::FormatText(m_app.Message(183), j + 1), kCentre);
    if (s.extraList)
        SetMsgCell(grid, 0, 13, s.extraList == 8 ? 277 : 278, kCentre);
    // Joins the heading cells in pairs, 1 with 2, 3 with 4 and so on, over the two columns named
    // in row 1. Column 0 stands alone, which is why the count starts at 1.
    for (int c = 1; c + 1 < columns; c += 2)
        grid->MergeCells(0, c, c + 1);
    SetMsgCell(grid, 1, 0, -1, kCentre);
    SetMsgCell(grid, 1, 1, 190, kCentre);
    SetMsgCell(grid, 1, 2, 191, kCentre);
    for (int c = 3; c + 1 < columns; c += 2) {
        SetMsgCell(grid, 1, c, 73, kCentre);
        SetMsgCell(grid, 1, c + 1, 76, kCentre);
    }
    for (int p = 0; p < products; ++p)
        for (int c = 0; c < columns; ++c)
            SetCell(grid, p + 2, c, s.rows[p][c].text, kRight);
    grid->SetRedraw(true);
    ShowItem(IDC_GRID, true);
}

void CDetailsPage::ShowVends() {
    GridCtrl* grid = Grid(IDC_GRID);
    const auto rows = Sections(SectionForm::Pane).Vends();
    // Two heading rows and ten rows of data, of which some may be separators.
    SetupGrid(grid, 5, 12, 2, 1);
    PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), Px(450), PxY(196));
    grid->SetColumnWidth(0, Px(150));
    FitColumns(grid, IDC_GRID, true, 1);
    FitRows(grid, IDC_GRID);
    FitColumns(grid, IDC_GRID, true, 1); // again, now that no row overflows
    SetMsgCell(grid, 0, 0, -1, kCentre);
    SetMsgCell(grid, 0, 1, 74, kCentre);
    SetMsgCell(grid, 0, 3, 75, kCentre);
    grid->MergeCells(0, 1, 2);
    grid->MergeCells(0, 3, 4);
    SetMsgCell(grid, 1, 0, -1, kCentre);
    const int heads[4] = {76, 77, 76, 77};
    for (int c = 0; c < 4; ++c)
        SetMsgCell(grid, 1, c + 1, heads[c], kCentre);
    for (int r = 0; r < 10; ++r) {
        const SectionRow& row = rows[r];
        // A separator row's label is a marker and not a message number, so it must be caught
        // before SetMsgCell. Its cells are not read either; dashes are written in their place.
        if (row.label == kSeparatorRow) {
            for (int c = 1; c <= 4; ++c)
                SetCell(grid, r + 2, c, "-----------------------", kRight);
            continue;
        }
        SetMsgCell(grid, r + 2, 0, row.label, kLeft);
        for (size_t c = 0; c < row.cells.size(); ++c)
            SetCell(grid, r + 2, static_cast<int>(c) + 1, row.cells[c].text, kRight);
    }
    grid->SetRedraw(true);
    ShowItem(IDC_GRID, true);
}

// Fills four grids side by side: coins on the left, bills and the summary at the top right, and
// coins and bills together below those two.
void CDetailsPage::ShowCash() {
    const ReadSections sections = Sections(SectionForm::Pane);
    const CashSection s = sections.Cash();
    const int ox = m_origin.x(), oy = m_origin.y();

    GridCtrl* coins = Grid(IDC_GRID);
    // Two heading rows and 30 coins; the bills grid below has room for 16 in the same way.
    SetupGrid(coins, 5, 32, 2, 1);
    coins->SetTitleTips(false);
    PlaceGrid(IDC_GRID, ox, oy, Px(250), PxY(276));
    coins->SetColumnWidth(0, Px(30));
    FitColumns(coins, IDC_GRID, false, 1);
    SetMsgCell(coins, 0, 0, 86, kCentre);
    coins->MergeCells(0, 0, 4);
    const int coinHeads[5] = {-1, 77, 76, 87, 88};
    for (int c = 0; c < 5; ++c)
        SetMsgCell(coins, 1, c, coinHeads[c], kCentre);
    for (int k = 0; k < 30; ++k)
        for (int c = 0; c < 5; ++c)
            SetCell(coins, k + 2, c, s.coins[k][c].text, kRight);
    coins->SetRedraw(true);

    GridCtrl* bills = Grid(IDC_GRID3);
    SetupGrid(bills, 3, 18, 2, 1);
    bills->SetTitleTips(false);
    // The left edges of the right-hand grids count from the pane and not from the origin. At scale
    // 1 the coins end at 6 + 250 = 256, the bills run from 260 to 420, the summary from 425 to
    // 655, and the lower grid from 260 to 655. A change to one width has to be matched in the
    // others.
    PlaceGrid(IDC_GRID3, Px(260), oy, Px(160), PxY(164));
    bills->SetColumnWidth(0, Px(30));
    FitColumns(bills, IDC_GRID3, false, 1);
    SetMsgCell(bills, 0, 0, 89, kCentre);
    bills->MergeCells(0, 0, 2);
    const int billHeads[3] = {-1, 77, 76};
    for (int c = 0; c < 3; ++c)
        SetMsgCell(bills, 1, c, billHeads[c], kCentre);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c)
            SetCell(bills, k + 2, c, s.bills[k][c].text, kRight);
    bills->SetRedraw(true);

    GridCtrl* summary = Grid(IDC_GRID2);
    SetupGrid(summary, 2, 10, 1, 1, 0);
    summary->SetTitleTips(false);

    PlaceGrid(IDC_GRID2, Px(425), oy, Px(230), PxY(164));
    summary->SetColumnWidth(0, Px(180));
    // Columns, rows and columns again: while the rows overflow, room is kept for a scroll bar, and
    // the second pass gives it back to the columns.
    FitColumns(summary, IDC_GRID2, true, 1);
    FitRows(summary, IDC_GRID2);
    FitColumns(summary, IDC_GRID2, true, 1);
    SetMsgCell(summary, 0, 0, 90, kCentre);
    summary->MergeCells(0, 0, 1);
    for (int r = 0; r < 9; ++r) {
        SetMsgCell(summary, r + 1, 0, s.summary[r].label, kLeft);
        SetCell(summary, r + 1, 1, s.summary[r].cells[0].text, kRight);
    }
    summary->SetRedraw(true);

    GridCtrl* both = Grid(IDC_GRID4);
    SetupGrid(both, 3, 6, 2, 1, 0);
    both->SetTitleTips(false);
    // The two heading rows get the usual height by hand, because FitRows is told to leave fixed
    // rows alone and the default height here is the grid's own.
    both->SetRowHeight(0, PxY(kRow));
    both->SetRowHeight(1, PxY(kRow));

    // Starts 175 down and is 101 high, so it ends at 276, level with the coins grid on its left.
    PlaceGrid(IDC_GRID4, Px(260), oy + PxY(175), Px(395), PxY(101));
    both->SetColumnWidth(0, Px(160));
    FitColumns(both, IDC_GRID4, false, 1);
    FitRows(both, IDC_GRID4, false);
    FitColumns(both, IDC_GRID4, false, 1);
    SetMsgCell(both, 0, 0, 98, kCentre);
    both->MergeCells(0, 0, 2);
    SetMsgCell(both, 1, 0, -1, kCentre);
    SetMsgCell(both, 1, 1, 99, kCentre);
    SetMsgCell(both, 1, 2, 100, kCentre);
    const int gridRows[4] = {2, 3, 4, 5};
    for (int r = 0; r < 4; ++r) {
        const SectionRow& row = s.coinsAndBills[r];
        if (row.label == kSeparatorRow) {
            SetCell(both, gridRows[r], 1, "-------------------------------------", kRight);
            SetCell(both, gridRows[r], 2, "-------------------------------------", kRight);
            continue;
        }
        SetMsgCell(both, gridRows[r], 0, row.label, kLeft);
        SetCell(both, gridRows[r], 1, row.cells[0].text, kRight);
        SetCell(both, gridRows[r], 2, row.cells[1].text, kRight);
    }
    both->SetRedraw(true);
    for (int id : {IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4})
        ShowItem(id, true);
}

void CDetailsPage::ShowCashless() {
    GridCtrl* grid = Grid(IDC_GRID);
    const auto rows = Sections(SectionForm::Pane).Cashless();
    // Two heading rows and the six rows that the loop below takes from the section.
    SetupGrid(grid, 3, 8, 2, 1);
    grid->SetTitleTips(false);
    PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), Px(450), PxY(135));
    grid->SetColumnWidth(0, Px(250));
    FitColumns(grid, IDC_GRID, true, 1);
    FitRows(grid, IDC_GRID);
    FitColumns(grid, IDC_GRID, true, 1); // again, now that no row overflows
    SetMsgCell(grid, 0, 0, 103, kCentre);
    grid->MergeCells(0, 0, 2);
    SetMsgCell(grid, 1, 0, -1, kCentre);
    SetMsgCell(grid, 1, 1, 99, kCentre);
    SetMsgCell(grid, 1, 2, 100, kCentre);
    for (int r = 0; r < 6; ++r) {
        SetMsgCell(grid, r + 2, 0, rows[r].label, kLeft);
        SetCell(grid, r + 2, 1, rows[r].cells[0].text, kRight);
        SetCell(grid, r + 2, 2, rows[r].cells[1].text, kRight);
    }
    grid->SetRedraw(true);
    ShowItem(IDC_GRID, true);
}

void CDetailsPage::ShowBalance() {
    const ReadSections sections = Sections(SectionForm::Pane);
    const BalanceSection s = sections.Balance();
    GridCtrl* grid = Grid(IDC_GRID);
    // Row 0 is the title, rows 1 to 13 the amounts, row 14 a rule and row 15 the result. The
    // narrow third column holds the signs.
    SetupGrid(grid, 3, 16, 1, 1);
    PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), Px(290), PxY(260));
    // These widths add up to 286 of the 290 given to the grid at scale 1, so no fit is needed.
    grid->SetColumnWidth(0, Px(200));
    grid->SetColumnWidth(1, Px(70));
    grid->SetColumnWidth(2, Px(16));
    SetMsgCell(grid, 0, 0, 110, kCentre);
    grid->MergeCells(0, 0, 2);
    for (int r = 0; r < 13; ++r) {
        SetMsgCell(grid, r + 1, 0, s.rows[r].label, kLeft);
        SetCell(grid, r + 1, 1, s.rows[r].cells[0].text, kRight);
        SetCell(grid, r + 1, 2, s.rows[r].cells[1].text, kCentre);
    }
    SetCell(grid, 14, 1, "------------------------", kRight);
    SetCell(grid, 14, 2, "----", kCentre);
    SetMsgCell(grid, 15, 0, 40, kLeft);
    SetCell(grid, 15, 1, s.result.text, kRight);
    SetCell(grid, 15, 2, s.resultSign, kCentre);
    grid->SetRedraw(true);
    ShowItem(IDC_GRID, true);

    const auto events = sections.Events();
    GridCtrl* eventsGrid = Grid(IDC_GRID2);
    const int rows = static_cast<int>(events.size()) + 1;
    SetupGrid(eventsGrid, 4, rows, 1, 1);
    for (int r = 0; r < rows; ++r)
        eventsGrid->SetRowHeight(r, PxY(kRow));
    // A short table is only as high as its rows: four events and the heading give 5 × 16 + 4 = 84
    // at scale 1. From 16 rows on the height stays at 260 and the grid scrolls.
    PlaceGrid(IDC_GRID2, Px(300), m_origin.y(), Px(370), rows < 16 ? rows * PxY(kRow) + 4 : PxY(260));
    eventsGrid->SetColumnWidth(0, Px(170));
    FitColumns(eventsGrid, IDC_GRID2, false, 1);
    const int heads[4] = {123, 124, 125, 77};
    for (int c = 0; c < 4; ++c)
        SetMsgCell(eventsGrid, 0, c, heads[c], kCentre);
    for (size_t r = 0; r < events.size(); ++r) {
        SetCell(eventsGrid, static_cast<int>(r) + 1, 0, events[r][0].text, kLeft);
        for (int c = 1; c < 4; ++c)
            SetCell(eventsGrid, static_cast<int>(r) + 1, c, events[r][c].text, kRight);
    }
    eventsGrid->SetRedraw(true);
    // The grid is set up even without events, so that the measuring in FillTab works on its new
    // cells, but it is then kept hidden.
    ShowItem(IDC_GRID2, !events.empty());
}

// Fills the one tab that can be sorted. FillTab returns right after it, so the hiding, the message
// for no data, the measuring and the scroll bars are all dealt with here.
void CDetailsPage::ShowExtendedAudit() {
    for (int id : {IDC_GRID, IDC_GRID2, IDC_GRID3, IDC_GRID4, IDC_NODATA, IDC_STATUS})
        ShowItem(id, false);
    if (m_read.GetMr5Count() == 0) {
        const QRect r = ItemRect(IDC_NODATA);
        MoveItem(IDC_NODATA, QRect(m_origin.x(), m_origin.y(), std::max(r.width(), Px(400)), r.height()));
        SetDlgItemText(IDC_NODATA, Msg(17));
        ShowItem(IDC_NODATA, true);
        return;
    }
    const ExtendedAuditSection s = Sections(SectionForm::Pane).ExtendedAudit();
    GridCtrl* grid = Grid(IDC_GRID);
    SetupGrid(grid, 6, static_cast<int>(s.rows.size()) + 1, 1, 0);
    // Places the grid before its columns are fitted, since FitColumns reads the grid's rectangle.
    OnSize(width(), height());
    grid->SetListMode(true);
    grid->SetHeaderSort(true);
    grid->SetTitleTips(false);
    // Sorting goes by the data of the cells and not by their text, so that numbers follow their
    // value: as text, 10 would come before 9.
    grid->SetCompareFunction([](const GridCell& a, const GridCell& b, int) {
        return a.data < b.data ? -1 : (a.data > b.data ? 1 : 0);
    });
    const int widths[6] = {110, 190, 55, 55, 55, 55};
    for (int c = 0; c < 6; ++c)
        grid->SetColumnWidth(c, Px(widths[c]));
    FitColumns(grid, IDC_GRID, false, 6);
    const int heads[6] = {126, 128, 77, 129, 130, 131};
    for (int c = 0; c < 6; ++c)
        SetMsgCell(grid, 0, c, heads[c], kCentre);
    const Qt::Alignment aligns[6] = {kCentre, kLeft, kRight, kRight, kRight, kRight};
    for (size_t r = 0; r < s.rows.size(); ++r)
        for (int c = 0; c < 6; ++c) {
            SetCell(grid, static_cast<int>(r) + 1, c, s.rows[r][c].text, aligns[c]);
            grid->SetItemData(static_cast<int>(r) + 1, c, s.rows[r][c].data);
        }
    MeasureTexts(grid);
    KeepTextsWhole(grid);
    SetDlgItemText(IDC_STATUS, FromCp1252(s.status));
    ShowItem(IDC_STATUS, true);
    // Sorted only when texts and data are all in place. The stored column comes from the settings,
    // so it is held within the six columns there are.
    grid->SortItems(std::clamp(m_doc.m_state.detailsOrderBy, 0, 5), m_doc.m_state.detailsOrderMode != 0);
    ShowItem(IDC_GRID, true);
    grid->SetRedraw(true);
    if (grid->GetRowCount() > 2)
        grid->EnsureVisible(1, 0);
    // A second pass, now with the measures of the new texts, gives the final widths; the scroll
    // bars are settled after it.
    OnSize(width(), height());
    SettleScrollBars(grid);
}

void CDetailsPage::ShowRawLines() {
    GridCtrl* grid = Grid(IDC_GRID);
    const auto lines = Sections(SectionForm::Pane).RawLines();
    SetupGrid(grid, 1, static_cast<int>(lines.size()), 0, 0);
    PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), width() - 10, height() - m_origin.y() - 5);
    // One column holds the lines in file order, without headings. The fit follows the fill and
    // gives that column the whole inner width.
    for (size_t r = 0; r < lines.size(); ++r)
        SetCell(grid, static_cast<int>(r), 0, lines[r], kLeft);
    FitColumns(grid, IDC_GRID, true, 0);
    grid->SetRedraw(true);
    ShowItem(IDC_GRID, true);
}

void CDetailsPage::OnSize(int w, int h) {
    // A resize can arrive before the controls exist, and then there is nothing to place.
    if (!Item<QLabel>(IDC_TITLE) || !Tabs())
        return;
    const QRect title = ItemRect(IDC_TITLE);
    MoveItem(IDC_TITLE, QRect(title.left(), title.top(), w, title.height()));
    GridCtrl* header = Grid(IDC_HEADER);
    const QRect headerRect = ItemRect(IDC_HEADER);
    header->SetRedraw(false);
    MoveItem(IDC_HEADER,
             QRect(headerRect.left(), headerRect.top(), std::max(0, w - 2 * headerRect.left()), PxY(100)));
    // Starts from the nominal widths each time, then fits them to the new width and makes room for
    // the texts, in that order.
    SetHeaderWidths();
    FitColumns(header, IDC_HEADER, true, 6);
    KeepTextsWhole(header, true);
    header->SetRedraw(true);
    SettleScrollBars(header);
    const QRect button = ItemRect(IDC_PRINT);
    // The button keeps to the right edge and the tab strip ends 4 pixels before it. In a pane 700
    // wide, a button of 30 stands at 670 and the strip is 666 wide. Raising the button keeps it
    // above the strip.
    MoveItem(IDC_PRINT, QRect(w - button.width(), button.top(), button.width(), button.height()));
    const QRect tab = ItemRect(IDC_TAB);
    MoveItem(IDC_TAB, QRect(tab.left(), tab.top(), std::max(0, w - button.width() - 4), tab.height()));
    if (QPushButton* b = PrintButton())
        b->raise();
    GridCtrl* grid = Grid(IDC_GRID);
    // Only the grids of tabs 0, 5 and 6 depend on the size of the pane. The others get a fixed
    // size when they are filled.
    switch (m_tab) {
    case 0:
        PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), Px(690),
                  m_productCount == 10 ? PxY(196) : h - m_origin.y() - 5);
        grid->SetColumnWidth(1, Px(105));
        grid->SetColumnWidth(2, Px(100));
        FitColumns(grid, IDC_GRID, false, 3);
        KeepTextsWhole(grid);
        break;
    case 5:
        // The status line takes the first 20 pixels and the grid the rest, less 5 at the bottom,
        // hence the 25 below.
        MoveItem(IDC_STATUS, QRect(m_origin.x(), m_origin.y(), Px(600), 20));
        PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y() + 20, Px(600), h - m_origin.y() - 25);
        // The grid may have fewer than six columns here, when the tab is picked but holds no
        // records and the grid is still that of another tab.
        for (int c = 0; c < grid->GetColumnCount() && c < 6; ++c)
            grid->SetColumnWidth(c, Px(c == 0 ? 110 : (c == 1 ? 190 : 55)));
        FitColumns(grid, IDC_GRID, false, 6);
        KeepTextsWhole(grid);
        break;
    case 6:
        grid->SetRedraw(false);
        PlaceGrid(IDC_GRID, m_origin.x(), m_origin.y(), w - 10, h - (m_origin.y() + 5));
        FitColumns(grid, IDC_GRID, true, 0);
        KeepTextsWhole(grid);
        grid->SetRedraw(true);
        break;
    default:
        break;
    }
    grid->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Printing and exports

void CDetailsPage::PrintWithMode(int mode, bool idTable, bool preview) {
    // Mode and table flag come first, since PreparePrinting counts the pages from them and OnPrint
    // reads them for each page. Once Print returns they go back to the plain report, so that the
    // next job does not inherit them.
    SetPrintMode(mode);
    m_idTable = idTable;
    const int pages = PreparePrinting();
    m_app.Print(*this, pages, false, preview);
    SetPrintMode(kModeReport);
    m_idTable = false;
}

void CDetailsPage::OnFilePrint(bool preview) {
    PrintWithMode(kModeReport, false, preview);
}

void CDetailsPage::OnPrintButton() {
    // The same conditions as in UpdatePrintButton, so a call from a tab without a print mode does
    // nothing.
    if (m_tab < 4 || !CanPrintButton())
        return;
    PrintWithMode(m_tab == 4 ? kModeBalance : (m_tab == 5 ? kModeExtendedAudit : kModeRawLines), false,
                  false);
}

void CDetailsPage::OnPrintIdTable() {
    PrintWithMode(kModeReport, true, false);
}

// Returns the number of pages for the mode set, and collects the records or lines that OnPrint
// draws, so that the count and the drawing agree.
int CDetailsPage::PreparePrinting() {
    switch (m_printMode) {
    case kModeBalance:
        return 1;
    case kModeExtendedAudit: {
        // The records as the grid shows them now (its sort order), with the status line.
        m_printedRecords.clear();
        m_printedStatus = ToCp1252(GetDlgItemText(IDC_STATUS));
        const GridCtrl* grid = Grid(IDC_GRID);
        // Six columns on tab 5 mean that the grid holds the records, so they are taken in the
        // order the user sees, from row 1 below the headings. In other cases they come from the
        // read in its own order.
        if (m_tab == 5 && grid->GetColumnCount() == 6) {
            for (int r = 1; r < grid->GetRowCount(); ++r) {
                std::vector<std::string> cells;
                for (int c = 0; c < 6; ++c)
                    cells.push_back(ToCp1252(grid->GetItemText(r, c)));
                m_printedRecords.push_back(std::move(cells));
            }
        } else {
            const ExtendedAuditSection s = Sections(SectionForm::Pane).ExtendedAudit();
            m_printedStatus = s.status;
            for (const auto& row : s.rows) {
                std::vector<std::string> cells;
                for (const auto& cell : row)
                    cells.push_back(cell.text);
                m_printedRecords.push_back(std::move(cells));
            }
        }
        return AuditReport::ExtendedAuditPageCount(static_cast<int>(m_printedRecords.size()));
    }
    case kModeRawLines:
        // Taken in the form for paper, as the lines are kept here and the pages counted from them.
        m_rawLines = Sections(SectionForm::Paper).RawLines();
        return AuditReport::RawLinesPageCount(static_cast<int>(m_rawLines.size()));
    default: {
        // Page 1, the pages an events table too long for page 1 goes on over, then page 2.
        const int events = AuditReport::FitEvents(m_read, m_productCount, m_idTable).ExtraPages();
        // With one extra page of events and three pages of products this gives 1 + 3 + 1 = 5. A
        // smaller layout has no product pages, and its last page is printed only for a balance
        // other than 0 or for the identification table.
        if (m_productCount == 100)
            return 1 + AuditReport::ProductPageCount(m_read) + events;
        return 1 + events + ((m_read.GetBalance().value != 0 || m_idTable) ? 1 : 0);
    }
    }
}

void CDetailsPage::OnPrint(QPainter& dc, const QRect& page, int pageNumber, int lastPage) {
    // A pen of width 0 is cosmetic in Qt: one device pixel wide whatever the scale.
    dc.setPen(QPen(Qt::black, 0));
    dc.setBrush(Qt::white);
    // A new report object serves each page, so everything it needs to know about the job is set
    // again here.
    AuditReport report(dc, page, m_metrics, m_headerFont, m_valueFont, m_labelFont, Messages(),
                       NumberFormat{m_app.Config().decChar, m_app.Config().sepChar});
    report.SetIdTable(m_idTable);
    report.SetPrintMode(m_printMode);
    report.SetProductCount(m_productCount);
    PrintPageHeader(dc, page, &m_read);
    if (m_idTable)
        report.PrintIdTableHeader(&m_read);
    PrintReadFooter(dc, page, &m_read, pageNumber, lastPage);
    switch (m_printMode) {
    case kModeBalance:
        report.PrintBalancePage(m_read);
        break;
    case kModeExtendedAudit:
        report.PrintExtendedAudit(m_read, m_printedStatus, m_printedRecords, pageNumber);
        break;
    case kModeRawLines:
        report.PrintRawLines(m_rawLines, pageNumber);
        break;
    default: {
        // The same call as in PreparePrinting, so the pages fall where they were counted. With 2
        // extra pages, pages 2 and 3 go on with the events as 1 and 2, and page 4 is the first
        // product page, counted from 0: 4 - 2 - 2.
        const int events = AuditReport::FitEvents(m_read, m_productCount, m_idTable).ExtraPages();
        if (pageNumber == 1)
            report.PrintReportPage1(m_read);
        else if (pageNumber <= 1 + events)
            report.PrintEventsContinued(m_read, pageNumber - 1);
        else if (m_productCount == 100)
            report.PrintReportPage2(m_read, pageNumber - 2 - events);
        else
            report.PrintBalancePage(m_read);
        break;
    }
    }
}

void CDetailsPage::OnExportToFile() {
    Export(false);
}

void CDetailsPage::OnExportExtendedAudit() {
    Export(true);
}

void CDetailsPage::Export(bool extendedAudit) {
    // The text is made from m_read and the current number format when ExportTextFile asks for it.
    // The lambda refers to the local flag, so it must not be kept beyond this call.
    ExportTextFile(AuditExports::ProposedFileName(m_read, extendedAudit), [&] {
        const AuditExports exports(m_read, NumberFormat{m_app.Config().decChar, m_app.Config().sepChar},
                                   Messages());
        return extendedAudit ? exports.ExtendedAuditFileText() : exports.ExportFileText();
    });
}

} // namespace tarsino
