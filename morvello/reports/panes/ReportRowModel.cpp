/*
 * Serves a list report's rows to a Qt table, making cell texts on request, and sorts large lists
 * on a worker thread. Rows pass through three stages: held in m_rows, counted as shown by m_shown,
 * and announced to the table up to m_listed. Resets set m_listed to 0 and ListMore raises it part
 * by part. Changes to the rows go through DropSorts, which raises m_generation so that a late sort
 * result is recognised and ignored. Apart from the static AddRow, the methods belong on the GUI
 * thread; the worker hands its result back through m_sortCalls.
 */
#include "morvello/reports/panes/ReportRowModel.h"

#include <QApplication>
#include <QStyle>
#include <utility>

#include "platform/core/BackgroundDestruction.h"

namespace morvello {

namespace {

// Rows of fewer bytes are destroyed where they are let go: it takes microseconds.
constexpr std::size_t kBackgroundBytes = std::size_t{1} << 20;

} // namespace

ReportRowModel::ReportRowModel(QObject* parent) : QAbstractTableModel(parent) {
    // A single shot of 0 ms fires on the next turn of the event loop, so painting and input get
    // their turn between parts; ListMore starts it again while rows remain.
    m_listing.setSingleShot(true);
    m_listing.setInterval(0);
    connect(&m_listing, &QTimer::timeout, this, &ReportRowModel::ListMore);
}

// The worker uses m_sortCalls of this object, so it is told to stop and joined before the members
// go.
ReportRowModel::~ReportRowModel() {
    DropSorts();
    JoinSort();
    ReplaceRows(ReportRowStore());
    m_shown = 0;
    m_listed = 0;
}

void ReportRowModel::ReplaceRows(ReportRowStore rows) {
    DropSorts();
    // After the swap the parameter holds the old rows. From 1 MiB on they go to the background
    // thread; smaller ones are destroyed when the function returns.
    std::swap(m_rows, rows);
    if (rows.ByteCount() >= kBackgroundBytes) {
        platform::DestroyInBackground(std::move(rows));
    }
}

void ReportRowModel::SetColumns(std::vector<ReportColumn> columns, QStringList titles) {
    beginResetModel();
    m_columns = std::move(columns);
    m_titles = std::move(titles);
    // The new store gets as many columns as m_columns, because data() checks a column against the
    // store and then indexes m_columns with it.
    ReplaceRows(ReportRowStore(static_cast<int>(m_columns.size())));
    m_shown = 0;
    m_listed = 0;
    endResetModel();
}

void ReportRowModel::SetTitles(QStringList titles) {
    m_titles = std::move(titles);
    if (!m_columns.empty()) {
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
    }
}

void ReportRowModel::UpdateCellTexts() {
    // The signal covers just the rows the table knows of; with none listed the last row would be
    // -1, an invalid index.
    if (m_listed > 0 && !m_columns.empty()) {
        emit dataChanged(index(0, 0), index(m_listed - 1, static_cast<int>(m_columns.size()) - 1),
                         {Qt::DisplayRole});
    }
}

void ReportRowModel::StartListing() {
    // The model was reset with no row: a table given many rows in the reset makes its header's
    // entries one by one, where rows inserted at its end are added at once.
    m_listing.stop();
    ListMore();
}

void ReportRowModel::ListMore() {
    if (m_listed >= m_shown) {
        return;
    }
    // With 600,000 rows shown, the parts are 250,000, 250,000 and 100,000. The last row passed to
    // beginInsertRows is inclusive, hence the -1, and m_listed may change only between the begin
    // and end calls.
    const int more = std::min(kListedAtOnce, m_shown - m_listed);
    beginInsertRows({}, m_listed, m_listed + more - 1);
    m_listed += more;
    endInsertRows();
    if (m_listed < m_shown) {
        m_listing.start();
    }
}

void ReportRowModel::Clear() {
    beginResetModel();
    ReplaceRows(ReportRowStore(m_rows.ColumnCount()));
    m_shown = 0;
    m_listed = 0;
    endResetModel();
}

void ReportRowModel::AddRow(const ReportRow& row) {
    // The new row stays beyond m_shown, unseen by the table, until Flush or a sort counts it in.
    DropSorts();
    AddRow(m_rows, row);
}

void ReportRowModel::AddRow(ReportRowStore& rows, const ReportRow& row) {
    const auto columns = static_cast<size_t>(rows.ColumnCount());
    std::vector<QByteArray> texts;
    std::vector<StoredCell> cells;
    texts.reserve(columns);
    cells.reserve(columns);
    for (size_t c = 0; c < columns; ++c) {
        // Short rows are filled up: a missing key counts as 0, and a missing text leaves a cell
        // whose text is made from its value. With three columns, keys {5} and texts {"a"}, the
        // cells are 5 shown as "a", then two zeros without text.
        const std::int32_t value = c < row.keys.keys.size() ? row.keys.keys[c] : 0;
        if (static_cast<int>(c) < row.texts.size()) {
            texts.push_back(row.texts[static_cast<int>(c)].toUtf8());
            // A string_view owns no bytes, so texts keeps the UTF-8 buffers alive until rows.Add
            // has returned.
            cells.emplace_back(value, std::string_view(texts.back().constData(), texts.back().size()));
        } else {
            cells.emplace_back(value);
        }
    }
    rows.Add(cells, row.keys.sequence, row.image);
}

void ReportRowModel::Flush() {
    DropSorts();
    // Equal counts mean no row was added since the last reset, so the table keeps its state; sorts
    // under way have been dropped even then.
    if (m_shown == m_rows.RowCount()) {
        return;
    }
    beginResetModel();
    m_shown = m_rows.RowCount();
    m_listed = 0;
    endResetModel();
    StartListing();
}

void ReportRowModel::Sort(int orderBy, int orderMode) {
    DropSorts();
    beginResetModel();
    m_rows.Sort(orderBy, orderMode);
    m_shown = m_rows.RowCount();
    m_listed = 0;
    m_sortColumn = orderBy;
    m_sortMode = orderMode;
    endResetModel();
    StartListing();
}

void ReportRowModel::TakeSortedRows(ReportRowStore rows, int orderBy, int orderMode) {
    beginResetModel();
    ReplaceRows(std::move(rows));
    m_shown = m_rows.RowCount();
    m_listed = 0;
    m_sortColumn = orderBy;
    m_sortMode = orderMode;
    endResetModel();
    StartListing();
}

void ReportRowModel::SortInBackground(int orderBy, int orderMode, std::function<void()> shown) {
    SortRequest request{orderBy, orderMode, std::move(shown)};
    // This test comes first so that a later request cannot overtake the sort under way.
    if (m_sorting) {
        m_nextSorts.push_back(std::move(request));
        return;
    }
    // Short lists and columns out of range are sorted at once on this thread, and shown is called
    // before returning.
    if (m_rows.RowCount() < kBackgroundSortRows || orderBy < 0 || orderBy >= m_rows.ColumnCount()) {
        Sort(orderBy, orderMode);
        if (request.shown) {
            request.shown();
        }
        return;
    }
    StartSort(std::move(request));
}

void ReportRowModel::StartSort(SortRequest request) {
    // A finished or dropped worker stays joinable, and assigning to a joinable std::thread ends
    // the program. After a dropped sort this waits until that worker has stopped.
    JoinSort();
    m_sorting = true;
    auto job =
        std::make_shared<ReportRowStore::SortJob>(m_rows.MakeSortJob(request.orderBy, request.orderMode));
    // Each sort has its own flag, so starting a new one cannot clear the stop signal of an older
    // worker.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_sortStop = stop;
    const unsigned generation = m_generation;
    m_sortThread = std::thread([this, job, stop, generation, request = std::move(request)] {
        job->Run(*stop);
        // The result is posted, not applied here, because the model and its signals belong to the
        // GUI thread.
        if (!*stop) {
            m_sortCalls.Post(
                [this, job, generation, request] { EndSort(generation, std::move(job->order), request); });
        }
    });
}

void ReportRowModel::EndSort(unsigned generation, std::vector<std::uint32_t> order, SortRequest request) {
    // A result may already be posted when the rows change. If the sort began at generation 5 and
    // AddRow raised it to 6, the order no longer fits the rows and is discarded.
    if (!m_sorting || generation != m_generation) {
        return;
    }
    m_sorting = false;
    beginResetModel();
    m_rows.TakeOrder(std::move(order));
    m_shown = m_rows.RowCount();
    m_listed = 0;
    m_sortColumn = request.orderBy;
    m_sortMode = request.orderMode;
    endResetModel();
    StartListing();
    if (request.shown) {
        request.shown();
    }
    // The callback may itself have started a sort; the queue then waits for that one to end.
    if (!m_sorting && !m_nextSorts.empty()) {
        SortRequest next = std::move(m_nextSorts.front());
        m_nextSorts.pop_front();
        SortInBackground(next.orderBy, next.orderMode, std::move(next.shown));
    }
}

// Does not wait for the worker: it raises the flag and goes on, and JoinSort does the waiting
// where it is needed.
void ReportRowModel::DropSorts() {
    ++m_generation;
    m_nextSorts.clear();
    if (m_sorting) {
        *m_sortStop = true;
        m_sorting = false;
    }
}

void ReportRowModel::JoinSort() {
    if (m_sortThread.joinable()) {
        m_sortThread.join();
    }
}

void ReportRowModel::FinishSorts() {
    // Joining makes sure the result is posted, and draining runs EndSort on this thread. EndSort
    // may start the next queued sort, so this repeats until none is left.
    while (m_sorting) {
        JoinSort();
        m_sortCalls.Drain();
    }
}

ReportRow ReportRowModel::Row(int i) const {
    ReportRow row;
    for (int c = 0; c < m_rows.ColumnCount(); ++c) {
        row.texts << CellText(i, c);
        row.keys.keys.push_back(m_rows.Value(i, c));
    }
    row.keys.sequence = m_rows.Sequence(i);
    row.image = m_rows.Image(i);
    return row;
}

// A cell's own text wins; otherwise the formatter makes one from the value, or the plain number is
// shown if no formatter is set. The column is checked here but the row is not, so callers must
// pass a row that is held.
QString ReportRowModel::CellText(int row, int column) const {
    if (column < 0 || column >= m_rows.ColumnCount()) {
        return {};
    }
    if (m_rows.HasText(row, column)) {
        const std::string_view text = m_rows.Text(row, column);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    const std::int32_t value = m_rows.Value(row, column);
    const CellFormat format =
        column < static_cast<int>(m_columns.size()) ? m_columns[column].format : CellFormat::Text;
    return m_formatter ? m_formatter(format, value) : QString::number(value);
}

int ReportRowModel::rowCount(const QModelIndex& parent) const {
    // Returns m_listed, not m_shown, since the table must not count rows before beginInsertRows
    // has announced them. A valid parent has no children because the list is flat.
    return parent.isValid() ? 0 : m_listed;
}

int ReportRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReportRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_listed || index.column() >= m_rows.ColumnCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        const ColumnAlign align = m_columns[index.column()].align;
        const Qt::Alignment h = align == ColumnAlign::Right    ? Qt::AlignRight
                                : align == ColumnAlign::Centre ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && m_rows.Image(index.row()) == 1) {
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        }
        if (index.column() == 0 && m_rows.Image(index.row()) == 2) {
            return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
        }
        return {};
    default:
        return {};
    }
}

QVariant ReportRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size())) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        // Fewer titles than columns leave the remaining headers empty.
        return section < m_titles.size() ? m_titles[section] : QString();
    }
    return {};
}

} // namespace morvello
