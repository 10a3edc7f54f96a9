#pragma once
// The rows of a list report as the data pane's table reads them: the rows are kept compactly
// (ReportRowStore) and the table asks for the cells it paints, whose texts are made then. Rows the
// model lets go (cleared, replaced, or with the model) are destroyed on the background thread
// when they are many: the window does not wait for their memory to go back to the system. Rows
// shown anew are given to the table a quarter million at a time, one part each turn of the event
// loop: the table's header keeps an entry of 8 bytes for every row, in memory new to the process
// whose pages the system maps as they are first written, and making ten million at once held the
// window for most of a second (a part at a time takes milliseconds each, and less in all; where a
// page's first write costs tens of microseconds, as on a virtual machine, a million took 50 to 100
// ms).
#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "morvello/reports/ReportColumns.h"
#include "morvello/reports/ReportRowStore.h"
#include "morvello/reports/RowSortKeys.h"
#include "platform/ui/WorkerCallQueue.h"

namespace morvello {

// A row with every cell's text, as it is shown.
struct ReportRow {
    QStringList texts;
    RowSortKeys keys;
    int image = 0; // 0 blank, 1 warning, 2 opens another report
};

class ReportRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The text of a cell without a text of its own, from its value in its column's format.
    using CellFormatter = std::function<QString(CellFormat format, std::int32_t value)>;

    explicit ReportRowModel(QObject* parent = nullptr);
    ~ReportRowModel() override;

    void SetColumns(std::vector<ReportColumn> columns, QStringList titles);
    void SetTitles(QStringList titles);
    void SetFormatter(CellFormatter formatter) { m_formatter = std::move(formatter); }
    // The cells' texts again (after a change of language or of the decimals).
    void UpdateCellTexts();
    void Clear();
    // Keeps a row whose cells show the texts given; Sort or Flush shows the rows kept (the table
    // is redrawn once for all of them).
    void AddRow(const ReportRow& row);
    void AddRow(std::span<const StoredCell> cells, int sequence, int image) {
        DropSorts();
        m_rows.Add(cells, sequence, image);
    }
    // Adds a row whose cells show the texts given to rows (any thread: it touches no model).
    static void AddRow(ReportRowStore& rows, const ReportRow& row);
    void Flush();
    // Sorts with CompareRows (ties by sequence index) and shows the arrow on the column.
    void Sort(int orderBy, int orderMode);
    // The same sort as the user asks for it: many rows are sorted on a worker thread while the
    // rows shown stay as they are, and show sorted when it ends; fewer at once. Sorts asked for
    // meanwhile follow in turn, each from the order the one before gave. shown runs on the GUI
    // thread once the rows show in the order asked for. Rows that change meanwhile (cleared,
    // replaced, added) drop the sorts not yet shown, and their shown.
    void SortInBackground(int orderBy, int orderMode, std::function<void()> shown);
    bool IsSorting() const { return m_sorting; }
    // Shows the sorts asked for now (printing shows what the user asked for).
    void FinishSorts();
    // From this many rows on, SortInBackground sorts on a worker thread.
    static constexpr int kBackgroundSortRows = 100000;
    // Shows rows that were sorted with ReportRowStore::Sort, in place of every row held.
    void TakeSortedRows(ReportRowStore rows, int orderBy, int orderMode);

    // The rows shown; the table may not have been given all of them yet (IsListing).
    int RowCount() const { return m_shown; }
    // Rows given to the table at once; the rest follow in as many parts, one each turn of the
    // event loop.
    static constexpr int kListedAtOnce = 250000;
    // Rows shown are still being given to the table.
    bool IsListing() const { return m_listed < m_shown; }
    // Row i as it is shown (every cell's text made: for a few rows).
    ReportRow Row(int i) const;
    QString CellText(int row, int column) const;
    int Image(int row) const { return m_rows.Image(row); }
    int Sequence(int row) const { return m_rows.Sequence(row); }
    const ReportRowStore& Store() const { return m_rows; }
    const std::vector<ReportColumn>& Columns() const { return m_columns; }
    const QStringList& Titles() const { return m_titles; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct SortRequest {
        int orderBy = 0;
        int orderMode = 0;
        std::function<void()> shown;
    };
    // Holds rows in place of those held, which go.
    void ReplaceRows(ReportRowStore rows);
    // The rows changed: a sort under way or asked for no longer applies.
    void DropSorts();
    void StartSort(SortRequest request);
    void EndSort(unsigned generation, std::vector<std::uint32_t> order, SortRequest request);
    void JoinSort();
    // After a reset of the model that shows m_shown rows: the table is given the first part of
    // them, and the rest in later turns of the event loop.
    void StartListing();
    void ListMore();

    std::vector<ReportColumn> m_columns;
    QStringList m_titles;
    CellFormatter m_formatter;
    ReportRowStore m_rows;
    int m_shown = 0;  // rows shown; the rows after them were added since the last Sort or Flush
    int m_listed = 0; // the first rows shown, those the table has been given
    QTimer m_listing;
    int m_sortColumn = -1;
    int m_sortMode = 0;
    // The sort on the worker thread, and those asked for after it.
    bool m_sorting = false;
    unsigned m_generation = 0; // counts the changes of the rows
    std::deque<SortRequest> m_nextSorts;
    std::shared_ptr<std::atomic<bool>> m_sortStop;
    std::thread m_sortThread;
    platform::ui::WorkerCallQueue m_sortCalls;
};

} // namespace morvello
