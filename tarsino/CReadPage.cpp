#include "tarsino/CReadPage.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "auditshared/AuditFileCheck.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiText.h"
#include "platform/ui/WorkerCallQueue.h"
#include "tarsino/AuditReport.h"
#include "tarsino/CDetailsPage.h"
#include "tarsino/CMainFrame.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"

namespace tarsino {

using namespace platform::ui;

namespace {

struct ColumnSpec {
    int normalMsg; // -1: hidden in the normal view
    int normalWidth;
    int summaryMsg1;
    int summaryMsg2; // -1: one line
    int summaryWidth;
};

constexpr ColumnSpec kColumns[ReadsTable::kColumns] = {
    {36, 150, 195, 196, 100}, {37, 90, 197, 198, 60}, {38, 140, 199, 200, 90}, {39, 140, 201, 202, 90},
    {40, 80, 40, -1, 80},     {-1, 0, 203, 204, 80},  {-1, 0, 205, 206, 70},   {-1, 0, 207, 208, 70},
    {-1, 0, 209, 210, 70},    {-1, 0, 211, 212, 70},  {-1, 0, 213, 214, 70},   {-1, 0, 121, -1, 70},
    {-1, 0, 215, 216, 70},    {-1, 0, 217, 218, 90},  {-1, 0, 219, 220, 90},   {-1, 0, 221, 222, 90},
    {-1, 0, 223, 224, 70},    {-1, 0, 225, 226, 70},  {-1, 0, 227, 228, 70},   {-1, 0, 229, 230, 70},
    {-1, 0, 231, 232, 70},
};

// Widths of the printed summary table's columns in per cent; column 20 takes the rest.
constexpr int kPrintPercent[ReadsTable::kColumns - 1] = {9, 4, 6, 6, 5, 4, 5, 4, 4, 5,
                                                         4, 4, 5, 4, 4, 4, 5, 4, 5, 5};

Qt::Alignment ColumnAlignment(int column) {
    if (column == 0)
        return Qt::AlignLeft;
    if (column == 2 || column == 3)
        return Qt::AlignHCenter;
    return Qt::AlignRight;
}

constexpr long long kMarkerData = static_cast<long long>(ReadsTable::kMarker);

// Why a file the reader refused cannot be read, as the audit tools tell it. A file that passes
// the check now (gone and back) could not be opened when it was read.
int UnreadableFileMessage(auditshared::AuditFileState state) {
    switch (state) {
    case auditshared::AuditFileState::NotPlainFile:
        return CReadPage::kNotPlainFileMessage;
    case auditshared::AuditFileState::NotText:
        return CReadPage::kNotTextMessage;
    case auditshared::AuditFileState::Missing:
        return CReadPage::kMissingMessage;
    case auditshared::AuditFileState::NoPermission:
        return CReadPage::kNoPermissionMessage;
    case auditshared::AuditFileState::Readable:
    case auditshared::AuditFileState::CannotOpen:
        break;
    }
    return CReadPage::kCannotOpenMessage;
}

} // namespace

DialogTemplate CReadPage::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(300, 90);
    t.controls = {
        {IDC_TITLE, K::Static, QRect(0, 1, 200, 10), "", 42, S::Bold},
        {IDC_READCOUNT, K::Static, QRect(200, 1, 100, 10), "", -1, S::Bold | S::Right},
        {IDC_EMPTY, K::Static, QRect(6, 20, 288, 10), "", kNoReadsMessage, S::Hidden},
    };
    return t;
}

// A file read and its grid rows, prepared away from the GUI thread.
struct CReadPage::Loaded {
    std::string path;
    std::unique_ptr<CAuditFile> file = std::make_unique<CAuditFile>();
    int readCount = 0;
    int emptyMessage = kNoReadsMessage; // the label shown when there is no read
    ReadsTable table;
};

// One load on a worker thread; the flags are shared with the GUI thread.
struct CReadPage::LoadJob {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
};

// The read rows of the grid are the table's rows, in the table's order: the grid makes the cells
// of a row when it shows it, and sorts by sorting the table.
class CReadPage::ReadRows final : public GridRowSource {
public:
    explicit ReadRows(ReadsTable& table) : m_table(table) {}
    GridPackedRow MakeRow(int row) const override;
    bool SortRows(int column, bool ascending, std::vector<int>& order) override {
        return m_table.Sort(column, ascending, nullptr, &order);
    }

private:
    ReadsTable& m_table;
};

CReadPage::CReadPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent)
    : CAuditPage(app, Template(), parent), m_doc(doc), m_file(std::make_unique<CAuditFile>()),
      m_readRows(std::make_unique<ReadRows>(m_table)), m_calls(std::make_unique<WorkerCallQueue>()) {
    m_grid = new GridCtrl(this);
    m_grid->SetRowSource(m_readRows.get());
    m_grid->setObjectName("ReadsGrid");
    AddControl(IDC_GRID, m_grid);
    m_grid->SetListMode(true);
    m_grid->SetEditable(false);
    m_grid->SetHeaderSort(true);
    m_grid->SetEndEllipsis(true); // a text the column cuts ends in "…", as on paper
    connect(m_grid, &GridCtrl::focusCellChanged, this,
            [this](int row, int col) { OnFocusCellChanged(row, col); });
    connect(m_grid, &GridCtrl::cellClicked, this, [this](int row, int col) { OnCellClicked(row, col); });
}

NumberFormat CReadPage::Format() const {
    return NumberFormat{m_app.Config().decChar, m_app.Config().sepChar};
}

MessageText CReadPage::Messages() const {
    return [this](int n) { return m_app.Message(n); };
}

// The read count: message 41, or for one read the singular of message 181 where the language
// file has it (a text that takes the count).
QString CReadPage::ReadCountText(int count) const {
    const std::string one = m_app.Message(kOneReadMessage);
    const std::string& text = count == 1 && one.find("%d") != std::string::npos ? one : m_app.Message(41);
    return FromCp1252(platform::FormatText(text, count));
}

void CReadPage::OnInitialUpdate() {
    m_grid->setFont(DialogFont());
    if (auto* title = Item<QLabel>(IDC_TITLE))
        title->setFont(m_app.BoldFont());
    if (auto* count = Item<QLabel>(IDC_READCOUNT))
        count->setFont(m_app.BoldFont());
    SetDlgItemMsg(IDC_TITLE, 42);
    SetDlgItemText(IDC_READCOUNT, ReadCountText(0));
    SetDlgItemMsg(IDC_EMPTY, kNoReadsMessage);
    SetupGrid(m_doc.m_state.showAllData != 0);
    m_grid->SetRowCount(2);
    OnSize(width(), height());
}

void CReadPage::OnSize(int width, int height) {
    if (!m_grid)
        return;
    const QRect count = ItemRect(IDC_READCOUNT);
    const int countWidth =
        std::max(count.width(), fontMetrics().horizontalAdvance(GetDlgItemText(IDC_READCOUNT)) + 8);
    MoveItem(IDC_READCOUNT, QRect(std::max(0, width - countWidth), count.top(), countWidth, count.height()));
    const QRect title = ItemRect(IDC_TITLE);
    MoveItem(IDC_TITLE, QRect(0, title.top(), std::max(0, width - countWidth), title.height()));
    const int top = title.bottom() + 3;
    MoveItem(IDC_GRID, QRect(0, top, width, std::max(0, height - top)));
    const QRect empty = ItemRect(IDC_EMPTY);
    MoveItem(IDC_EMPTY, QRect(empty.left(), top + 8, std::max(0, width - 2 * empty.left()), empty.height()));
}

void CReadPage::SetupGrid(bool summary) {
    m_grid->SetRedraw(false);
    m_grid->SetColumnCount(ReadsTable::kColumns);
    m_grid->SetFixedColumnCount(0);
    const int rowHeight = Units().ScaleY(16);
    // Every row is one height: new rows take the default, the two fixed rows are set here.
    m_grid->SetDefaultRowHeight(rowHeight);
    m_grid->SetFixedRowCount(0);
    m_grid->SetRowCount(2);
    m_grid->SetRowHeight(kHeaderRow, rowHeight);
    m_grid->SetRowHeight(kTotalsRow, rowHeight);
    // FillRows adds the read rows.
    m_grid->SetFixedRowCount(2);
    SetColumns(summary);
    m_grid->SetRedraw(true);
}

void CReadPage::SetColumns(bool summary) {
    for (int c = 0; c < ReadsTable::kColumns; ++c) {
        const ColumnSpec& spec = kColumns[c];
        QString text;
        int width;
        if (summary) {
            text = Msg(spec.summaryMsg1);
            if (spec.summaryMsg2 >= 0)
                text += "\n" + Msg(spec.summaryMsg2);
            width = spec.summaryWidth;
        } else {
            text = spec.normalMsg >= 0 ? Msg(spec.normalMsg) : QString();
            width = spec.normalWidth;
        }
        m_grid->SetItemText(kHeaderRow, c, text);
        m_grid->SetItemFormat(kHeaderRow, c, Qt::AlignHCenter | Qt::AlignVCenter);
        width = Units().ScaleX(width);
        m_grid->SetColumnWidth(c, width > 0 ? std::max(width, m_textWidths[c]) : 0);
    }
    m_grid->SetRowHeight(kHeaderRow, Units().ScaleY(summary ? 32 : 16));
    m_grid->Refresh();
}

void CReadPage::FitColumnsToTexts() {
    m_textWidths.fill(0);
    if (m_readCount > 0) {
        // As the grid draws a cell: its text inset by a margin on each side, inside the lines.
        constexpr int kCellMargins = 2 * 3 + 2;
        const QFontMetrics plain(m_grid->font());
        QFont boldFont = m_grid->font();
        boldFont.setBold(true);
        const QFontMetrics bold(boldFont);
        auto widen = [this](int c, int textWidth) {
            m_textWidths[c] = std::max(m_textWidths[c], textWidth + kCellMargins);
        };
        for (const ReadsTable::Row& row : m_table.WidestRows()) {
            const ReadsTable::Texts texts = m_table.RowTexts(row);
            for (int c = 0; c < ReadsTable::kColumns; ++c)
                if (!ReadsTable::IsCutText(texts[c])) // shown cut to its column
                    widen(c, plain.horizontalAdvance(FromCp1252(texts[c])));
        }
        for (int c = 0; c < ReadsTable::kColumns; ++c)
            widen(c, bold.horizontalAdvance(FromCp1252(m_table.Totals().texts[c])));
    }
    SetColumns(m_doc.m_state.showAllData != 0);
}

CReadPage::~CReadPage() {
    // The main frame may be going too: the status bar is left alone.
    if (m_load) {
        m_load->stop = true;
        m_load.reset();
        QApplication::restoreOverrideCursor();
    }
    for (auto& worker : m_workers)
        worker.second.join();
    m_grid->SetRowSource(nullptr);
}

namespace {

using Values = std::array<int64_t, ReadsTable::kColumns>;

std::vector<GridCell> RowCells(const ReadsTable::Texts& texts, const Values& values) {
    std::vector<GridCell> cells(ReadsTable::kColumns);
    for (int c = 0; c < ReadsTable::kColumns; ++c) {
        cells[c].text = FromCp1252(texts[c]);
        cells[c].data = values[c];
        cells[c].format = ColumnAlignment(c) | Qt::AlignVCenter;
    }
    return cells;
}

// The cells of a row as RowCells makes them, packed.
GridPackedRow PackedCells(const ReadsTable::Texts& texts, const Values& values) {
    GridPackedRow packed;
    for (int c = 0; c < ReadsTable::kColumns; ++c) {
        const std::string& text = texts[c];
        const Qt::Alignment format = ColumnAlignment(c) | Qt::AlignVCenter;
        // Plain ASCII, as most texts are, reads the same in Latin-1.
        if (platform::IsAscii(text))
            packed.Add(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())), values[c],
                       format);
        else
            packed.Add(FromCp1252(text), values[c], format);
    }
    return packed;
}

} // namespace

GridPackedRow CReadPage::ReadRows::MakeRow(int row) const {
    const auto& rows = m_table.Rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return GridPackedRow();
    const ReadsTable::Row& read = rows[static_cast<size_t>(row)];
    return PackedCells(m_table.RowTexts(read), read.values);
}

CAuditFile::Sharing CReadPage::LoadSharing() {
    return {std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8), size_t{2} << 20};
}

// Touches nothing of the page: it runs on the worker threads too. The totals row's texts that
// come from the message table are set by the GUI thread.
std::unique_ptr<CReadPage::Loaded> CReadPage::Load(const std::string& path, const NumberFormat& format,
                                                   int orderBy, bool ascending,
                                                   const std::function<bool(int reads)>& progress,
                                                   const std::atomic<bool>* stop) {
    auto loaded = std::make_unique<Loaded>();
    loaded->path = path;
    // The rows are made on the reader's threads as it parses the reads.
    const CAuditFile::Sharing sharing = LoadSharing();
    // The rows' keys for the order asked are taken with them.
    ReadsTable::RowMaker rows(orderBy);
    loaded->readCount = loaded->file->Open(path, progress, sharing, &rows);
    if (loaded->readCount < 0)
        loaded->emptyMessage = UnreadableFileMessage(auditshared::CheckAuditFile(path));
    if (loaded->readCount <= 0) {
        loaded->file->Clear();
        loaded->readCount = 0;
        return loaded;
    }
    // A load that is dropped stops within the filling, sorting and packing too; what it returns
    // is not shown.
    if (!loaded->table.Fill(
            *loaded->file, loaded->readCount, format, [](int) { return std::string(); }, stop, &rows))
        return loaded;
    loaded->table.Sort(orderBy, ascending, stop);
    return loaded;
}

void CReadPage::OpenFile(const std::string& path, int keepRead) {
    DropLoad();
    m_readToSelect = keepRead;
    const auto loaded =
        Load(path, Format(), m_doc.m_state.readOrderBy, m_doc.m_state.readOrderMode != 0, {}, nullptr);
    ShowFile(*loaded);
}

// Workers told to stop end soon; joins those that have ended.
void CReadPage::JoinEndedWorkers() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->first->done) {
            it->second.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

// Frees what held holds on a worker thread: the reads and rows of a large file take a while to
// free.
void CReadPage::FreeLater(std::shared_ptr<void> held) {
    JoinEndedWorkers();
    auto job = std::make_shared<LoadJob>();
    std::thread worker([job, held = std::move(held)]() mutable {
        held.reset();
        job->done = true;
    });
    m_workers.emplace_back(job, std::move(worker));
}

void CReadPage::BeginOpenFile(const std::string& path, int keepRead) {
    DropLoad();
    m_readToSelect = keepRead;
    JoinEndedWorkers();
    auto job = std::make_shared<LoadJob>();
    m_load = job;
    m_loadPath = path;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (CMainFrame* frame = m_app.MainFrame())
        m_statusBefore = frame->StatusText();
    OnLoadProgress(job, 0);
    // The pane says which file it reads, not what it showed before; the read shown goes too.
    ShowEmptyLabel();
    ShowItem(IDC_EMPTY, true);
    ShowItem(IDC_GRID, false);
    if (m_doc.m_detailsPage)
        m_doc.m_detailsPage->ClearRead();
    const NumberFormat format = Format();
    const int orderBy = m_doc.m_state.readOrderBy;
    const bool ascending = m_doc.m_state.readOrderMode != 0;
    WorkerCallQueue* calls = m_calls.get();
    std::thread worker([this, job, calls, path, format, orderBy, ascending] {
        using Clock = std::chrono::steady_clock;
        auto shown = Clock::now();
        const auto progress = [&](int reads) {
            if (job->stop)
                return false;
            if (Clock::now() - shown >= std::chrono::milliseconds(100)) {
                shown = Clock::now();
                calls->Post([this, job, reads] { OnLoadProgress(job, reads); });
            }
            return true;
        };
        std::shared_ptr<Loaded> loaded = Load(path, format, orderBy, ascending, progress, &job->stop);
        if (!job->stop)
            calls->Post(
                [this, job, loaded = std::move(loaded)]() mutable { OnLoaded(job, std::move(loaded)); });
        job->done = true;
    });
    m_workers.emplace_back(job, std::move(worker));
}

void CReadPage::OnLoadProgress(const std::shared_ptr<LoadJob>& job, int reads) {
    if (job != m_load)
        return;
    if (CMainFrame* frame = m_app.MainFrame())
        frame->SetStatusText(ReadCountText(reads));
}

void CReadPage::OnLoaded(const std::shared_ptr<LoadJob>& job, std::shared_ptr<Loaded> loaded) {
    if (job != m_load) {
        FreeLater(std::move(loaded));
        return;
    }
    EndLoading();
    ShowFile(*loaded);
}

// Forgets the load under way: its worker stops at the next read, and what it posts is ignored.
void CReadPage::DropLoad() {
    if (!m_load)
        return;
    m_load->stop = true;
    EndLoading();
}

void CReadPage::ShowEmptyLabel() {
    const std::string& path = m_load ? m_loadPath : m_emptyPath;
    const int message = m_load ? kReadingMessage : m_emptyMessage;
    SetDlgItemText(IDC_EMPTY, FormatMsg(message, FromPath(platform::FileNameOf(path)).toStdString()));
}

void CReadPage::EndLoading() {
    m_load.reset();
    if (CMainFrame* frame = m_app.MainFrame())
        frame->SetStatusText(m_statusBefore);
    QApplication::restoreOverrideCursor();
}

// What a file shown before holds, freed once the pane shows the next one.
struct CReadPage::Replaced {
    std::unique_ptr<CAuditFile> file;
    ReadsTable table;
};

void CReadPage::ShowFile(Loaded& loaded) {
    auto replaced = std::make_shared<Replaced>();
    // The grid's read rows show the table's: they go first.
    m_grid->SetRowCount(kFirstReadRow);
    replaced->table = std::move(m_table);
    replaced->file = std::move(m_file);
    m_grid->setAccessibleName(FromPath(loaded.path));
    m_file = std::move(loaded.file);
    m_readCount = loaded.readCount;
    SetDlgItemText(IDC_READCOUNT, ReadCountText(m_readCount));
    OnSize(width(), height());
    SetupGrid(m_doc.m_state.showAllData != 0);
    FillRows(loaded);
    m_doc.m_state.fileName = loaded.path;
    if (m_readCount == 0) {
        if (m_doc.m_detailsPage)
            m_doc.m_detailsPage->ClearRead();
        m_selectedRead = -1;
        m_doc.m_state.selReadNum = -1;
    } else {
        int row = kFirstReadRow;
        if (m_readToSelect >= 0 && m_readToSelect < m_readCount && m_table.RowOfRead(m_readToSelect) >= 0)
            row = kFirstReadRow + m_table.RowOfRead(m_readToSelect);
        m_filling = true;
        m_grid->SelectRow(row);
        m_grid->EnsureVisible(row, 0);
        m_filling = false;
        const int index = ReadIndexOfRow(row);
        ShowReadInDetails(index);
        m_selectedRead = index;
        m_doc.m_state.selReadNum = index;
    }
    m_readToSelect = -1;
    // The details pane no longer shows a read of the file replaced.
    FreeLater(std::move(replaced));
}

void CReadPage::FillRows(Loaded& loaded) {
    if (m_readCount == 0) {
        m_table.Clear();
        m_emptyMessage = loaded.emptyMessage;
        m_emptyPath = loaded.path;
        FitColumnsToTexts();
        ShowEmptyLabel();
        ShowItem(IDC_EMPTY, true);
        ShowItem(IDC_GRID, false);
        return;
    }
    ShowItem(IDC_EMPTY, false);
    ShowItem(IDC_GRID, true);
    m_grid->SetRedraw(false);
    m_table = std::move(loaded.table);
    m_table.RefreshTexts(Messages());
    // The rows come sorted in the order asked when the load began; a header click since then
    // sorts them again.
    const int orderBy = m_doc.m_state.readOrderBy;
    const bool ascending = m_doc.m_state.readOrderMode != 0;
    if (orderBy != m_table.SortColumn() || ascending != m_table.SortAscending())
        m_table.Sort(orderBy, ascending);
    // The columns take their widths while the grid holds no read row: each width set lays out
    // every row again.
    FitColumnsToTexts();
    m_grid->AppendSourceRows(static_cast<int>(m_table.Rows().size()));
    m_grid->SetRowCells(kTotalsRow, RowCells(m_table.Totals().texts, m_table.Totals().values));
    for (int c = 0; c < ReadsTable::kColumns; ++c) {
        m_grid->SetItemData(kTotalsRow, c, m_table.Totals().values[c]);
        m_grid->SetItemBkColour(kTotalsRow, c, QColor(255, 255, 200));
        m_grid->SetItemBold(kTotalsRow, c, true);
    }
    if (orderBy >= 0 && orderBy < ReadsTable::kColumns)
        m_grid->SetSortColumn(orderBy, ascending);
    m_grid->SetRedraw(true);
    m_doc.m_state.selReadNum = -1;
}

int CReadPage::ReadIndexOfRow(int gridRow) const {
    if (gridRow < kFirstReadRow || gridRow >= m_grid->GetRowCount())
        return -1;
    const long long data = m_grid->GetItemData(gridRow, 0);
    return data == kMarkerData ? -1 : static_cast<int>(data);
}

void CReadPage::ShowReadInDetails(int index) {
    const CAuditRead* read = m_file->GetRead(index);
    if (!m_doc.m_detailsPage)
        return;
    if (read)
        m_doc.m_detailsPage->ShowRead(*read);
    else
        m_doc.m_detailsPage->ClearRead();
}

void CReadPage::OnFocusCellChanged(int row, int /*column*/) {
    if (m_filling || row < kFirstReadRow)
        return;
    const int index = ReadIndexOfRow(row);
    if (index < 0 || index == m_selectedRead)
        return;
    // The read picked is on the disk before it is shown: a read of many products takes a while.
    m_selectedRead = index;
    m_doc.m_state.selReadNum = index;
    m_app.KeepSettings();
    ShowReadInDetails(index);
}

void CReadPage::OnCellClicked(int row, int /*column*/) {
    m_doc.m_state.readOrderBy = std::max(0, m_grid->GetSortColumn());
    m_doc.m_state.readOrderMode = m_grid->GetSortAscending() ? 1 : 0;
    if (row == kHeaderRow || row == kTotalsRow) {
        SelectRead(m_selectedRead, false);
        return;
    }
    const int index = ReadIndexOfRow(row);
    if (index >= 0)
        m_selectedRead = index;
}

void CReadPage::SelectRead(int index, bool show) {
    // The grid's read rows are the table's, in its order.
    const int row = m_table.RowOfRead(index);
    if (row >= 0 && kFirstReadRow + row < m_grid->GetRowCount()) {
        m_filling = true;
        m_grid->SelectRow(kFirstReadRow + row);
        m_grid->EnsureVisible(kFirstReadRow + row, 0);
        m_filling = false;
    }
    if (show) {
        ShowReadInDetails(index);
        m_doc.m_state.selReadNum = index;
    }
    m_selectedRead = index;
}

void CReadPage::OnToggleSummary() {
    m_doc.m_state.showAllData = m_doc.m_state.showAllData ? 0 : 1;
    SetColumns(m_doc.m_state.showAllData != 0);
}

void CReadPage::WriteNumbers() {
    // The read rows show the table's as they are now.
    for (int c = 0; c < ReadsTable::kColumns; ++c)
        m_grid->SetItemText(kTotalsRow, c, FromCp1252(m_table.Totals().texts[c]));
    m_grid->Refresh();
}

void CReadPage::RefreshNumbers() {
    if (m_readCount == 0)
        return;
    m_table.RefreshNumbers(Format());
    WriteNumbers();
    FitColumnsToTexts();
}

void CReadPage::RefreshTexts() {
    m_table.RefreshTexts(Messages());
    if (m_readCount > 0)
        WriteNumbers();
    FitColumnsToTexts();
    SetDlgItemText(IDC_READCOUNT, ReadCountText(m_readCount));
    ApplyTexts();
    ShowEmptyLabel();
    OnSize(width(), height());
}

void CReadPage::OnExportSummaryTable() {
    if (m_readCount == 0)
        return;
    ExportTextFile(ReadsTable::SummaryFileName(m_file->GetPath()),
                   [this] { return m_table.SummaryTableText(Messages()); });
}

void CReadPage::OnPrintAllReads() {
    if (m_readCount > 0)
        m_app.Print(*this, PrepareAllReads(), false, false);
}

void CReadPage::OnPrintSummaryTable() {
    if (m_readCount > 0)
        m_app.Print(*this, PrepareSummaryTable(), true, false);
}

int CReadPage::PrepareAllReads() {
    SetPrintMode(kPrintModeAllReads);
    m_pageTable.clear();
    for (int k = 0; k < m_readCount; ++k) {
        const CAuditRead* read = m_file->GetRead(k);
        m_pageTable.emplace_back(k, 0);
        const int products = ReadSections::ProductLayoutCount(*read);
        // Kinds 3, 4, ...: further pages of an events table too long for page 1.
        const int events = AuditReport::FitEvents(*read, products, false).ExtraPages();
        for (int e = 0; e < events; ++e)
            m_pageTable.emplace_back(k, 3 + e);
        // Kind 1: page 2; kinds -1, -2, ...: further pages of listed products.
        if (products == 100)
            for (int n = 0; n < AuditReport::ProductPageCount(*read); ++n)
                m_pageTable.emplace_back(k, n == 0 ? 1 : -n);
        if (products == 10 && read->GetBalance().value != 0)
            m_pageTable.emplace_back(k, 2);
    }
    return static_cast<int>(m_pageTable.size());
}

int CReadPage::PrepareSummaryTable() {
    SetPrintMode(kPrintModeSummaryTable);
    return ReadsTable::SummaryPageCount(m_readCount);
}

void CReadPage::OnEndPrinting() {
    m_pageTable.clear();
    SetPrintMode(kPrintModeAllReads);
}

void CReadPage::OnPrint(QPainter& dc, const QRect& page, int pageNumber, int lastPage) {
    dc.setPen(QPen(Qt::black, 0));
    dc.setBrush(Qt::white);
    if (m_printMode == kPrintModeSummaryTable) {
        PrintPageHeader(dc, page, nullptr);
        PrintPageFooter(dc, page,
                        m_app.Config().printFileName ? platform::Utf8ToCp1252(m_file->GetPath())
                                                     : std::string(),
                        pageNumber, lastPage);
        PrintSummaryTable(dc, page, pageNumber);
        return;
    }
    if (pageNumber < 1 || pageNumber > static_cast<int>(m_pageTable.size()))
        return;
    const CAuditRead* read = m_file->GetRead(m_pageTable[pageNumber - 1].first);
    PrintPageHeader(dc, page, read);
    PrintReadFooter(dc, page, read, pageNumber, lastPage);
    if (!read)
        return;
    // The page's part of the read report.
    AuditReport report(dc, page, m_metrics, m_headerFont, m_valueFont, m_labelFont, Messages(), Format());
    report.SetPrintMode(m_printMode);
    report.SetProductCount(ReadSections::ProductLayoutCount(*read));
    switch (m_pageTable[pageNumber - 1].second) {
    case 0:
        report.PrintReportPage1(*read);
        break;
    case 1:
        report.PrintReportPage2(*read);
        break;
    case 2:
        report.PrintBalancePage(*read);
        break;
    default:
        if (m_pageTable[pageNumber - 1].second < 0)
            report.PrintReportPage2(*read, -m_pageTable[pageNumber - 1].second);
        else
            report.PrintEventsContinued(*read, m_pageTable[pageNumber - 1].second - 2);
        break;
    }
}

int CReadPage::PrintSummaryTable(QPainter& dc, const QRect& page, int pageNumber) {
    const int margin = m_metrics.Margin();
    const int left = page.left() + margin;
    const int width = page.width() - 2 * margin;
    const int row = m_metrics.Row();
    int x[ReadsTable::kColumns + 1];
    x[0] = left;
    int cumulative = 0;
    for (int c = 0; c < ReadsTable::kColumns - 1; ++c) {
        cumulative += kPrintPercent[c];
        x[c + 1] = left + static_cast<int>(std::lround(width * cumulative / 100.0));
    }
    x[ReadsTable::kColumns] = left + width;
    auto span = [&](int first, int last, int top, int rows) {
        return QRect(QPoint(x[first], top), QPoint(x[last + 1], top + rows * row));
    };
    const int xInset = m_metrics.ToPixelsX(1);
    auto box = [&](const QRect& r, const QString& text, int align) {
        dc.drawRect(r);
        AuditReport::DrawFittedText(dc, r.adjusted(xInset, 0, -xInset, 0), align | Qt::AlignVCenter, text);
    };
    const QFont old = dc.font();
    int y = page.top() + m_metrics.Band();
    dc.setFont(m_labelFont);
    if (pageNumber == 1) {
        box(span(0, ReadsTable::kColumns - 1, y, 1), Msg(238), Qt::AlignHCenter);
        y += 2 * row;
    }
    // Group row.
    box(span(0, 4, y, 1), Msg(239), Qt::AlignHCenter);
    box(span(5, 11, y, 1), Msg(117), Qt::AlignHCenter);
    box(span(12, 16, y, 1), Msg(240), Qt::AlignHCenter);
    box(span(17, 20, y, 1), Msg(98), Qt::AlignHCenter);
    y += row;
    // Column headings, two rows high.
    auto pair = [&](int a, int b) { return Msg(a) + "\n" + Msg(b); };
    const std::pair<int, int> pairs0[] = {{195, 196}, {197, 198}, {199, 200}, {201, 202}};
    for (int c = 0; c < 4; ++c)
        box(span(c, c, y, 2), pair(pairs0[c].first, pairs0[c].second), Qt::AlignHCenter);
    box(span(4, 4, y, 2), Msg(40), Qt::AlignHCenter);
    box(span(5, 7, y, 1), Msg(78), Qt::AlignHCenter);
    box(span(8, 10, y, 1), Msg(79), Qt::AlignHCenter);
    const int subs[] = {76, 77, 241};
    for (int i = 0; i < 3; ++i) {
        box(span(5 + i, 5 + i, y + row, 1), Msg(subs[i]), Qt::AlignHCenter);
        box(span(8 + i, 8 + i, y + row, 1), Msg(subs[i]), Qt::AlignHCenter);
    }
    box(span(11, 11, y, 2), Msg(121), Qt::AlignHCenter);
    const std::pair<int, int> pairs12[] = {{242, 243}, {244, 245}, {246, 247}, {248, 249}, {250, 251},
                                           {225, 226}, {227, 228}, {229, 230}, {231, 232}};
    for (int i = 0; i < 9; ++i)
        box(span(12 + i, 12 + i, y, 2), pair(pairs12[i].first, pairs12[i].second), Qt::AlignHCenter);
    y += 2 * row;
    // The read rows of this page, then the totals row after the last read.
    auto printRow = [&](const ReadsTable::Texts& texts) {
        for (int c = 0; c < ReadsTable::kColumns; ++c)
            box(span(c, c, y, 1), FromCp1252(texts[c]), ColumnAlignment(c));
        y += row;
    };
    const auto [first, last] = ReadsTable::SummaryPageRows(pageNumber, m_readCount);
    dc.setFont(m_valueFont);
    for (int k = first; k < last; ++k)
        printRow(m_table.RowTexts(m_table.Rows()[k]));
    if (pageNumber == ReadsTable::SummaryPageCount(m_readCount)) {
        dc.setFont(m_labelFont);
        printRow(m_table.Totals().texts);
    }
    dc.setFont(old);
    return y;
}

} // namespace tarsino
