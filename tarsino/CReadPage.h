#pragma once
// The upper right pane of a window: the reads of the open audit file in a grid with a totals
// row, a normal view of 5 columns and a summary view of 21, sorting by any column, the
// printouts of all reads and of the summary table, and the TABLE_ text export.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auditshared/CAuditFile.h"
#include "tarsino/CAuditPage.h"
#include "tarsino/ReadsTable.h"

namespace platform::ui {
class GridCtrl;
class WorkerCallQueue;
} // namespace platform::ui

namespace tarsino {

class CTarsinoDoc;

class CReadPage : public CAuditPage {
    Q_OBJECT
public:
    enum : int {
        IDD = 132,
        IDC_TITLE = 1024,
        IDC_READCOUNT = 1025,
        IDC_GRID = 1026,
        IDC_EMPTY = 1028,
    };
    static constexpr int kOneReadMessage = 181; // "%d read": the read count of one read
    // How the pane shares a file's parsing out among the reader's threads, as many as the rows
    // would take: the processors' count up to eight, 2 MiB each at least.
    static CAuditFile::Sharing LoadSharing();
    // The label shown in place of the grid, naming the file: it holds no read, or why it cannot
    // be read.
    static constexpr int kNoReadsMessage = 233;
    static constexpr int kMissingMessage = 279;      // not there (gone, or a link to nothing)
    static constexpr int kNotPlainFileMessage = 280; // a folder, pipe or device
    static constexpr int kNotTextMessage = 281;      // a NUL byte near its start
    static constexpr int kReadingMessage = 286;      // shown while a file is read
    static constexpr int kNoPermissionMessage = 287; // there, but the user may not read it
    static constexpr int kCannotOpenMessage = 288;   // there, but it does not open
    static constexpr int kHeaderRow = 0;
    static constexpr int kTotalsRow = 1;
    static constexpr int kFirstReadRow = 2;

    CReadPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent = nullptr);
    ~CReadPage() override;

    // Reads the file and shows its reads before returning, the first selected, or the read of
    // index `keepRead` when the file still holds it (the file shown, read again).
    void OpenFile(const std::string& path, int keepRead = -1);
    // Reads the file and prepares the grid's rows on a worker thread, with the wait cursor and
    // the read count so far in the status bar; the pane shows the file when it is ready (as
    // OpenFile would). Opening another file, or closing the pane, drops a load under way.
    void BeginOpenFile(const std::string& path, int keepRead = -1);
    bool Loading() const { return m_load != nullptr; }
    // The message the pane shows in place of the grid when it shows no read (about the file it
    // could not read, which it names).
    int EmptyMessage() const { return m_emptyMessage; }
    void SelectRead(int index, bool show);
    void RefreshNumbers();
    void RefreshTexts();

    // Commands.
    void OnToggleSummary();
    void OnPrintAllReads();
    void OnPrintSummaryTable();
    void OnExportSummaryTable();

    // Print jobs, to any paint device (printer, preview, PDF).
    int PrepareAllReads();     // mode 4, portrait: the page count
    int PrepareSummaryTable(); // mode 5, landscape: the page count
    void OnPrint(QPainter& dc, const QRect& page, int pageNumber, int lastPage) override;
    void OnEndPrinting() override;
    // The summary table's part of one page; returns the y below the last row drawn.
    int PrintSummaryTable(QPainter& dc, const QRect& page, int pageNumber);

    int ReadCount() const { return m_readCount; }
    int SelectedRead() const { return m_selectedRead; }
    const ReadsTable& Table() const { return m_table; }
    const CAuditFile& File() const { return *m_file; }
    platform::ui::GridCtrl* Grid() const { return m_grid; }

protected:
    void OnInitialUpdate() override;
    void OnSize(int width, int height) override;

private:
    static platform::ui::DialogTemplate Template();
    QString ReadCountText(int count) const;
    void SetupGrid(bool summary);
    void SetColumns(bool summary);
    // The widths the columns need for their widest texts (the totals row's in bold), then the
    // columns again: a column is never narrower than its texts.
    void FitColumnsToTexts();
    struct Loaded;
    struct LoadJob;
    struct Replaced;
    class ReadRows;
    static std::unique_ptr<Loaded> Load(const std::string& path, const NumberFormat& format, int orderBy,
                                        bool ascending, const std::function<bool(int reads)>& progress,
                                        const std::atomic<bool>* stop);
    void ShowFile(Loaded& loaded);
    void FillRows(Loaded& loaded);
    void OnLoadProgress(const std::shared_ptr<LoadJob>& job, int reads);
    void OnLoaded(const std::shared_ptr<LoadJob>& job, std::shared_ptr<Loaded> loaded);
    void FreeLater(std::shared_ptr<void> held);
    void JoinEndedWorkers();
    void DropLoad();
    void EndLoading();
    // The label in place of the grid: the file being read, or why the file shows no read.
    void ShowEmptyLabel();
    void WriteNumbers();
    void ShowReadInDetails(int index);
    void OnFocusCellChanged(int row, int column);
    void OnCellClicked(int row, int column);
    NumberFormat Format() const;
    MessageText Messages() const;
    int ReadIndexOfRow(int gridRow) const;

    CTarsinoDoc& m_doc;
    platform::ui::GridCtrl* m_grid = nullptr;
    std::unique_ptr<CAuditFile> m_file;
    int m_readCount = 0;
    ReadsTable m_table;
    std::unique_ptr<ReadRows> m_readRows;         // the grid's read rows: the table's rows
    std::vector<std::pair<int, int>> m_pageTable; // (read index, page kind) of the all-reads print
    int m_selectedRead = -1;
    int m_readToSelect = -1; // the read the file being opened shows selected (-1: the first)
    int m_emptyMessage = kNoReadsMessage;
    std::string m_emptyPath;                              // the file that m_emptyMessage tells about
    std::string m_loadPath;                               // the file being read
    std::array<int, ReadsTable::kColumns> m_textWidths{}; // pixels, 0: none
    bool m_filling = false;
    // The load under way (null: none) and the worker threads (loads, and frees of what a file
    // shown before held), joined when they are done.
    std::unique_ptr<platform::ui::WorkerCallQueue> m_calls;
    std::shared_ptr<LoadJob> m_load;
    std::vector<std::pair<std::shared_ptr<LoadJob>, std::thread>> m_workers;
    QString m_statusBefore; // the status bar's text when the load began
};

} // namespace tarsino
