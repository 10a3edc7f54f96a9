#include "morvello/reports/panes/CDataDlg.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/reports/ReportColumns.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/Printable.h"

namespace morvello {

using namespace platform::ui;

namespace {

constexpr const char* kVersion = "1.07";
const QColor kShading(0xE6, 0xE6, 0xE6);

DialogTemplate PaneTemplate() {
    DialogTemplate t;
    t.dlu = QSize(420, 160);
    return t;
}

bool AlwaysShown(int report) {
    return report == 1 || report == 2 || report == 4;
}

// One print job of a data pane.
class DataPanePrintable : public Printable {
public:
    explicit DataPanePrintable(CDataDlg& pane) : m_pane(pane) {}
    bool OnPreparePrinting(PrintInfo& info) override {
        info.allowPageRange = true;
        info.allowSelection = false;
        info.allowPrintToFile = false;
        info.documentName = QStringLiteral("Morvello");
        return true;
    }
    void OnBeginPrinting(QPainter& /*painter*/, PrintInfo& info) override {
        const QRect page(0, 0, info.metrics.printableWidth, info.metrics.printableHeight);
        m_pane.OnBeginPrinting(info.metrics.dpiX, info.metrics.dpiY, page);
        info.SetMaxPage(m_pane.Pages().pages);
    }
    void OnPrint(QPainter& painter, PrintInfo& info) override {
        const QRect page = info.drawRect.isValid()
                               ? info.drawRect
                               : QRect(0, 0, info.metrics.printableWidth, info.metrics.printableHeight);
        m_pane.OnPrint(painter, page, info.currentPage);
    }
    void OnEndPrinting(QPainter& /*painter*/, PrintInfo& /*info*/) override { m_pane.OnEndPrinting(); }

private:
    CDataDlg& m_pane;
};

} // namespace

CDataDlg::CDataDlg(ReportWindow& window, int report, QWidget* parent)
    : FormView(PaneTemplate(), window.Texts(), parent), m_window(window), m_report(report) {
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ReportList"));
    m_list->setModel(&m_rows);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    // Rows of one fixed height, none resized on its own (the rows' header is hidden).
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    m_list->setIconSize(QSize(20, 16));
    m_list->setGeometry(0, 0, width(), height());
    AddControl(IDC_LIST, m_list);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(column); });
    m_block = DefaultCriteria(std::time(nullptr));
    // A chart pane (its list hidden) takes the focus itself when it becomes the active pane.
    setFocusPolicy(Qt::StrongFocus);
}

CDataDlg::~CDataDlg() {
    StopRun();
    EndWaitForLists();
    SaveSettings();
}

std::string CDataDlg::ProfilePath() const {
    return WindowProfilePath(m_window.BaseFolder(), m_window.WindowName());
}

void CDataDlg::SetReport(bool force) {
    m_force = force;
    Initialise();
}

void CDataDlg::Initialise() {
    EnableToolTips(m_window.ToolTips());
    m_resultPath = ResultFilePath(m_window.BaseFolder(), m_window.WindowName(), m_report);
    LoadSettings();
    SetColumns();
    UpdateTexts();
    // The stored criteria, and the results with them, show when the criteria pane offers its
    // lists: a new pane reads those of the operations on its worker meanwhile.
    WaitForLists();
    if (m_criteria) {
        m_criteria->WhenListsRead([pane = QPointer<CDataDlg>(this)] {
            if (pane) {
                pane->ShowStoredResults();
            }
        });
    } else {
        ShowStoredResults();
    }
    OnSize(width(), height());
}

void CDataDlg::ShowStoredResults() {
    m_criteriaHidden = m_criteria ? !m_criteria->ShowCriteria(m_block) : false;
    // A run the user started meanwhile shows its own results.
    if (!m_startPending) {
        return;
    }
    EndWaitForLists();
    if (!m_criteriaHidden && (AlwaysShown(m_report) || m_state.load == 1)) {
        // Computed where no result is kept: a list that no run has filled yet, or whose last run
        // could not be stored (a full disk), would show empty as if nothing was found. Not on a
        // database that would not give the criteria's lists: the run would meet the failure told.
        const bool listsFailed = m_criteria && m_criteria->ListsFailed();
        if (m_force || m_state.dbModified == 1 || (!ResultKept() && !listsFailed)) {
            Run();
        } else {
            Reload();
        }
    }
    // Nothing shown: the heading says why, not the criteria that were stored.
    ShowSummaryAgain();
}

QString CDataDlg::NoResultHeading() const {
    namespace M = ReportHeadingMessage;
    if (m_loaded || m_runner.IsRunning()) {
        return {};
    }
    if (m_criteria && m_criteria->ListsFailed()) {
        return Msg(M::kDatabaseUnreadable);
    }
    if (m_criteriaHidden) {
        return Msg(m_report == 2 && m_block.userCode.empty() ? M::kChooseUserCode : M::kChooseCriteria);
    }
    return {};
}

void CDataDlg::ShowSummaryAgain() {
    if (!m_loaded && !m_runner.IsRunning()) {
        UpdateSummary();
    }
}

bool CDataDlg::ResultKept() const {
    std::error_code error;
    return std::filesystem::exists(m_resultPath, error) && !m_window.FileUnwritten(m_resultPath);
}

void CDataDlg::WaitForLists() {
    m_startPending = true;
    if (m_criteria && m_criteria->ReadingLists()) {
        if (!m_waitCursor) {
            m_waitCursor.emplace();
        }
        m_window.SetStatusText(RunStatusText());
    }
}

QString CDataDlg::RunStatusText() const {
    return Msg(26) + QStringLiteral(" - ") + Msg(ReportTitleMessage(m_report)) + QStringLiteral("...");
}

void CDataDlg::EndWaitForLists() {
    if (m_startPending) {
        m_startPending = false;
        m_waitCursor.reset();
        m_window.SetStatusText({});
    }
}

std::vector<ReportColumn> CDataDlg::Columns() const {
    const auto columns = ReportColumns(m_report);
    return {columns.begin(), columns.end()};
}

void CDataDlg::SetColumns() {
    const std::vector<ReportColumn> columns = Columns();
    m_rows.SetColumns(columns, {});
    for (size_t c = 0; c < columns.size(); ++c) {
        m_list->setColumnWidth(static_cast<int>(c), columns[c].width);
    }
}

void CDataDlg::LoadSettings() {
    LoadReportProfile(ProfilePath(), m_report, std::time(nullptr), m_block, m_state);
}

void CDataDlg::SaveSettings() {
    // An import marks the profiles while the pane is open; the mark stays until a run clears it.
    if (m_state.dbModified == 0 && !m_running) {
        m_state.dbModified = LoadWindowProfile(ProfilePath()).GetInt(DataSectionName(), "DBModified", 0);
    }
    SaveReportProfile(ProfilePath(), m_report, m_block, m_state);
}

std::string CDataDlg::DataSectionName() const {
    return "Data_" + std::to_string(m_report);
}

void CDataDlg::Run() {
    // The criteria of the run are stored at once; the "database changed" mark stays until a
    // run succeeds. A run started before the stored results showed takes their place.
    m_startPending = false;
    m_criteriaHidden = false;
    SaveSettings();
}

void CDataDlg::StartRun(ReportRunner::Work work, std::function<void()> shown) {
    // What the pane showed before: a run that replaces a stopped one keeps the first one's.
    if (!m_runner.IsRunning() && !m_runStopped) {
        m_loadedBeforeRun = m_loaded;
    }
    StartWork(std::move(work),
              [this, shown = std::move(shown)](const DatabaseError& error) { EndRun(error, shown); });
}

void CDataDlg::StartLoad(Load load, std::function<void()> shown) {
    // The pane shows the stored result: a run that stops this load and fails shows it again.
    m_loadedBeforeRun = true;
    auto read = std::make_shared<bool>(false);
    StartWork(
        [load = std::move(load), read](CAuditDatabase& /*database*/, const std::atomic<bool>& stop) {
            *read = load(stop);
            return true;
        },
        [this, read, shown = std::move(shown)](const DatabaseError& /*error*/) { EndLoad(*read, shown); });
}

void CDataDlg::StartWork(ReportRunner::Work work, ReportRunner::Done done) {
    m_runStopped = false;
    m_rows.Clear();
    m_loaded = false;
    ClearSummary();
    if (!m_waitCursor) {
        m_waitCursor.emplace();
    }
    m_window.SetStatusText(RunStatusText());
    m_runner.Start(m_window.Database().GetPath(), std::move(work), std::move(done));
}

void CDataDlg::StopRun() {
    if (m_runner.IsRunning()) {
        m_runner.Stop();
        m_runStopped = true;
        m_waitCursor.reset();
        m_window.SetStatusText({});
    }
}

void CDataDlg::EndRun(const DatabaseError& error, const std::function<void()>& shown) {
    m_waitCursor.reset();
    m_window.SetStatusText({});
    if (error.kind != DatabaseErrorKind::None) {
        // The stored result and the mark stay as they were: the pane shows what it showed.
        if (m_loadedBeforeRun) {
            Reload();
        } else {
            ZeroTotals();
            UpdateSummary();
        }
        m_window.Boxes().MessageBox(this, DatabaseErrorText(error, m_window.Texts()), MB_ICONEXCLAMATION);
        return;
    }
    m_state.dbModified = 0;
    m_running = true;
    SaveSettings();
    m_running = false;
    m_loaded = true;
    shown();
}

void CDataDlg::EndLoad(bool read, const std::function<void()>& shown) {
    m_waitCursor.reset();
    m_window.SetStatusText({});
    m_loaded = read;
    if (read) {
        shown();
    }
}

void CDataDlg::Reload() {
    m_rows.Clear();
    m_loaded = LoadResult();
}

void CDataDlg::Refresh() {
    if (!m_criteria) {
        Clear();
        return;
    }
    // The results run again on the changed database once the criteria pane's lists are in again,
    // read on its worker; the pane waits for them as a new pane does, and a run under way would
    // show what was.
    StopRun();
    const bool machines = m_report == 3 || m_report == 5 || m_report == 6 || m_report == 7;
    m_criteria->ReadListsAgain([pane = QPointer<CDataDlg>(this), machines] {
        if (pane) {
            pane->ShowCriteriaAgain(machines);
        }
    });
    if (m_criteria->ReadingLists()) {
        WaitForLists();
    }
}

void CDataDlg::ShowCriteriaAgain(bool machines) {
    EndWaitForLists();
    m_criteria->FillLocations();
    if (machines) {
        m_criteria->FillMachines(nullptr, m_block.location);
    }
    m_criteriaHidden = !m_criteria->ShowCriteria(m_block);
    if (!m_criteriaHidden) {
        Run();
    } else {
        Clear();
    }
}

void CDataDlg::Clear() {
    StopRun();
    EndWaitForLists();
    m_loaded = false;
    m_rows.Clear();
    ZeroTotals();
    if (m_criteria) {
        m_criteria->ResetCriteria(m_block);
    }
    UpdateSummary();
}

void CDataDlg::UpdateTexts() {
    SetTextLookup(m_window.Texts());
    ApplyTexts();
    QStringList titles;
    for (const ReportColumn& c : m_rows.Columns()) {
        titles << Msg(c.titleMsg);
    }
    m_rows.SetTitles(titles);
    FitColumns();
    EnableToolTips(m_window.ToolTips());
    if (m_loaded) {
        ShowTextsAgain();
    } else if (!IsRunning()) {
        UpdateSummary();
    }
}

void CDataDlg::FitColumns() {
    // A column is as wide as the report says, or wider when its title (with the sort arrow) or
    // its texts need it, in the language and the font shown. The texts of a report's column
    // share one format, so the first rows tell the width.
    constexpr int kMeasuredRows = 200;
    const QFontMetrics header(m_list->horizontalHeader()->font());
    const QFontMetrics cells(m_list->font());
    const QStringList& titles = m_rows.Titles();
    for (int c = 0; c < static_cast<int>(m_rows.Columns().size()); ++c) {
        int needed = m_rows.Columns()[c].width;
        if (c < titles.size()) {
            needed = std::max(needed, header.horizontalAdvance(titles[c]) + 28);
        }
        const int image = c == 0 ? m_list->iconSize().width() + 4 : 0;
        for (int r = 0; r < std::min(m_rows.RowCount(), kMeasuredRows); ++r) {
            needed = std::max(needed, cells.horizontalAdvance(m_rows.CellText(r, c)) + image + 12);
        }
        m_list->setColumnWidth(c, needed);
    }
}

void CDataDlg::OnColumnClick(int column) {
    ClickColumn(column, m_state.orderBy, m_state.orderMode);
    // Kept as it is chosen (written behind the window), so that a killed program keeps it too.
    SaveSettings();
    SortList();
}

void CDataDlg::SortList() {
    // A long list sorts on a worker: the window answers meanwhile and the list shows sorted, with
    // its arrow, when the sort ends.
    m_rows.SortInBackground(m_state.orderBy, m_state.orderMode, [this] { ShowSortArrow(); });
}

void CDataDlg::ShowSortArrow() {
    if (m_state.orderBy >= 0 && m_state.orderBy < m_rows.columnCount()) {
        m_list->horizontalHeader()->setSortIndicator(
            m_state.orderBy, m_state.orderMode == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void CDataDlg::OnSize(int width, int height) {
    if (m_list) {
        m_list->setGeometry(0, m_list->y(), width, std::max(0, height - m_list->y() - 2));
    }
}

int CDataDlg::Print(bool preview) {
    // The rows print in the order the user asked for.
    m_rows.FinishSorts();
    DataPanePrintable printable(*this);
    return preview ? m_window.Printer().Preview(this, printable) : m_window.Printer().Print(this, printable);
}

void CDataDlg::OnBeginPrinting(int dpiX, int dpiY, const QRect& page) {
    m_dpiX = std::max(dpiX, 1);
    m_dpiY = std::max(dpiY, 1);
    m_page = page;
    const int y = m_dpiY;
    m_fonts[kHeaderFont] = FontFromHeight("Arial", 10 * y / 72, true);
    m_fonts[kTitleFont] = FontFromHeight("Arial", 12 * y / 72, true);
    m_fonts[kBodyFont] = FontFromHeight("Arial", 10 * y / 72);
    m_fonts[kCellFont] = FontFromHeight("Arial", 10 * y / 72);
    m_fonts[kValueFont] = FontFromHeight("Arial", 10 * y / 72, true);
    m_pages = ComputePageTable(FooterTop(), y, RowsTop(TitleBlockBottom() + FirstPageBlockHeight()),
                               RowsTop(y / 2), m_rows.RowCount());
    if (FixedPageCount() > 0) {
        m_pages.pages = FixedPageCount();
    }
}

void CDataDlg::OnEndPrinting() {
    m_fonts = {};
}

void CDataDlg::OnPrint(QPainter& painter, const QRect& /*page*/, int pageNumber) {
    painter.save();
    DrawPageFrame(painter, pageNumber);
    int top = m_dpiY / 2;
    if (pageNumber == 1) {
        top = DrawTitleBlock(painter, PrintTitle());
        DrawCriteriaBox(painter, top);
        top += FirstPageBlockHeight();
    }
    DrawTable(painter, top, pageNumber);
    DrawPageBody(painter, top, pageNumber);
    painter.restore();
}

QFont CDataDlg::FittingFont(QFont font, const QPainter& painter, const QString& text, int room) {
    const int width = QFontMetrics(font, painter.device()).horizontalAdvance(text);
    if (width > room && room > 0 && font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, font.pixelSize() * room / width));
    }
    return font;
}

QString CDataDlg::PrintTitle() const {
    return Msg(ReportTitleMessage(m_report));
}

void CDataDlg::DrawPageFrame(QPainter& painter, int pageNumber) {
    const int x = m_dpiX;
    const int y = m_dpiY;
    const int r = m_page.right() + 1;
    const int b = m_page.bottom() + 1;
    painter.setFont(m_fonts[kHeaderFont]);
    painter.setPen(Qt::black);
    const QRect header(QPoint(x / 6, y / 6), QPoint(r - x / 6, y / 3));
    const QString database = m_window.IsMainDatabase() ? QString::fromLatin1(CAuditDatabase::kMainFileName)
                                                       : FromPath(m_window.Database().GetPath());
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, database);
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss ")));
    painter.drawLine(x / 6, y / 3, r - x / 6, y / 3);
    const QRect footer(QPoint(x / 6, FooterTop()), QPoint(r - x / 6, b - y / 3));
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     Msg(0) + QLatin1Char(' ') + QLatin1String(kVersion));
    const std::string pageText =
        platform::FormatText(ToCp1252(Msg(52)), pageNumber, std::max(m_pages.pages, pageNumber));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, FromCp1252(pageText));
    painter.drawLine(x / 6, FooterTop(), r - x / 6, FooterTop());
}

int CDataDlg::DrawTitleBlock(QPainter& painter, const QString& title) {
    const int x = m_dpiX;
    const int y = m_dpiY;
    const int r = m_page.right() + 1;
    const QRect first(QPoint(x / 6, y / 2), QPoint(r - x / 6, y / 2 + y / 4));
    painter.fillRect(first, kShading);
    painter.setPen(Qt::black);
    painter.drawRect(first);
    painter.setFont(m_fonts[kTitleFont]);
    painter.drawText(first, Qt::AlignCenter | Qt::TextSingleLine, title.toUpper());
    const int secondTop = y / 2 + 5 * y / 12;
    const QRect second(QPoint(x / 6, secondTop), QPoint(r - x / 6, secondTop + 7 * y / 36));
    painter.drawRect(second);
    painter.setFont(m_fonts[kCellFont]);
    painter.drawText(second, Qt::AlignCenter | Qt::TextSingleLine, Msg(282));
    return TitleBlockBottom();
}

int CDataDlg::TitleBlockBottom() const {
    const int y = m_dpiY;
    return y / 2 + 5 * y / 12 + 7 * y / 36 + 5 * y / 72;
}

int CDataDlg::FooterTop() const {
    return m_page.bottom() + 1 - m_dpiY / 2;
}

int CDataDlg::RowsTop(int tableTop) const {
    return tableTop + 7 * m_dpiY / 36 + 5 * m_dpiY / 72;
}

void CDataDlg::DrawTable(QPainter& painter, int top, int pageNumber) {
    const std::span<const PrintColumn> columns = ReportPrintColumns(m_report);
    if (columns.empty()) {
        return;
    }
    const int x = m_dpiX;
    const int y = m_dpiY;
    const int w = m_page.right() + 1 - x / 3;
    const int rowHeight = 7 * y / 36;
    // The key credit check ends its right-aligned cells 10 pixels inside the cell; the other
    // reports inset every text by X/72 on both sides.
    const bool fixedRightInset = m_report == 4;
    const int inset = x / 72;
    std::vector<int> lefts;
    std::vector<int> widths;
    int left = x / 6;
    for (const PrintColumn& c : columns) {
        const int cw = static_cast<int>(static_cast<double>(w) * c.fraction + 0.5);
        lefts.push_back(left);
        widths.push_back(cw);
        left += cw;
    }
    painter.setPen(Qt::black);
    for (size_t c = 0; c < columns.size(); ++c) {
        const QRect cell(lefts[c], top, widths[c], rowHeight);
        painter.fillRect(cell, kShading);
        painter.drawRect(cell);
        // A title wider than its column (a long word of a language) is printed smaller, whole.
        const QString title = Msg(columns[c].titleMsg);
        painter.setFont(FittingFont(m_fonts[kCellFont], painter, title, widths[c] - 2 * CellTextInset(x)));
        painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, title);
    }
    int first = 0;
    int end = 0;
    PageRows(m_pages, pageNumber, m_rows.RowCount(), first, end);
    int rowTop = RowsTop(top);
    for (int r = first; r < end; ++r, rowTop += rowHeight) {
        // A row with the warning image (a credit that does not follow) prints bold with a "*".
        const bool marked = m_report == 2 && m_rows.Image(r) == 1;
        painter.setFont(m_fonts[marked ? kValueFont : m_report == 2 ? kCellFont : kBodyFont]);
        for (size_t c = 0; c < columns.size(); ++c) {
            const QRect cell(lefts[c], rowTop, widths[c], rowHeight);
            painter.drawRect(cell);
            const ColumnAlign a = columns[c].align;
            const Qt::Alignment align = a == ColumnAlign::Right    ? Qt::AlignRight
                                        : a == ColumnAlign::Centre ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
            const QRect text = fixedRightInset ? cell.adjusted(0, 0, a == ColumnAlign::Right ? -10 : 0, 0)
                                               : cell.adjusted(inset, 0, -inset, 0);
            if (marked && c == 0) {
                painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 QStringLiteral("*"));
            }
            painter.drawText(text, align | Qt::AlignVCenter | Qt::TextSingleLine,
                             m_rows.CellText(r, static_cast<int>(c)));
        }
    }
}

} // namespace morvello
