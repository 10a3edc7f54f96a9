#pragma once
// The base of the data panes: the pane below the criteria pane that shows a report's results.
// It keeps the criteria block and stores it with its own state in the window profile, runs the
// report (query, location filter, result file) or shows the last results from the result file,
// sorts the list by a clicked column and prints the report through the one print path. Runs, and
// the list reports' loads of their result files, work on a worker thread: the window answers.
#include <QFont>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvello/reports/CriteriaBlock.h"
#include "morvello/reports/PageLayout.h"
#include "morvello/reports/ResultFile.h"
#include "morvello/reports/panes/ReportRowModel.h"
#include "morvello/reports/panes/ReportRunner.h"
#include "platform/ui/FormView.h"
#include "platform/ui/WaitCursor.h"

class QPainter;
class QTableView;

namespace morvello {

class CCriteriaDlg;
class ReportWindow;

class CDataDlg : public platform::ui::FormView {
    Q_OBJECT
public:
    enum : int { IDC_LIST = 1078 };

    CDataDlg(ReportWindow& window, int report, QWidget* parent = nullptr);
    ~CDataDlg() override;

    int Report() const { return m_report; }
    ReportWindow& Window() const { return m_window; }
    void SetCriteriaPane(CCriteriaDlg* criteria) { m_criteria = criteria; }
    CriteriaBlock& Criteria() { return m_block; }
    const CriteriaBlock& Criteria() const { return m_block; }
    const DataState& State() const { return m_state; }
    void SetLoad(int load) { m_state.load = load; }
    void SetDbModified(int modified) { m_state.dbModified = modified; }
    bool IsLoaded() const { return m_loaded; }
    bool CriteriaHidden() const { return m_criteriaHidden; }
    // The heading in place of the results' while the pane shows none for its criteria: the
    // database could not be read, or its stored criteria are not those shown (empty otherwise).
    QString NoResultHeading() const;
    // The summary and the heading again, as the pane's state makes them now (the criteria
    // pane's lists failed): not while a run or a load is under way.
    void ShowSummaryAgain();
    const std::string& ResultPath() const { return m_resultPath; }
    std::string ProfilePath() const;

    // Initialises the pane again (settings, criteria, columns) and shows results as the start
    // rule says; force runs the query instead of reading the result file.
    void SetReport(bool force);

    // Queries the database, writes the result file, shows the results; the query runs on a
    // worker thread and the results show when it ends.
    virtual void Run();
    // True while a run's query, or a load of the result file on a worker thread, is under way,
    // or while a new pane waits for its criteria pane's lists before it shows its results.
    bool IsRunning() const { return m_runner.IsRunning() || m_startPending; }
    // The status bar's text while the report is worked on.
    QString RunStatusText() const;
    // Shows the results kept in the result file at once (the charts' small files); false when it
    // cannot be read.
    virtual bool LoadResult() { return true; }
    // After the database or the locations changed: runs again, or clears when the criteria can
    // no longer be shown.
    virtual void Refresh();
    // Empties the display and resets the criteria.
    virtual void Clear();
    // Every text of the pane again (language change).
    virtual void UpdateTexts();
    // Shows the results kept in the result file again (the list reports load it on a worker
    // thread, as a run works).
    virtual void Reload();

    void LoadSettings();
    void SaveSettings();

    // The list.
    QTableView* List() const { return m_list; }
    ReportRowModel& Rows() { return m_rows; }
    void OnColumnClick(int column);
    void SortList();
    // A sort of the list asked for is under way on a worker.
    bool IsSorting() const { return m_rows.IsSorting(); }
    // Widens the columns whose titles or texts need more than the report's widths.
    void FitColumns();
    // The sort arrow on the header of the sort column.
    void ShowSortArrow();

    // Printing: the whole report, to the printer or to the preview.
    int Print(bool preview);
    // The page table of the last print job.
    const PageTable& Pages() const { return m_pages; }

    // The print job's calls (public for the job's adapter).
    void OnBeginPrinting(int dpiX, int dpiY, const QRect& page);
    void OnPrint(QPainter& painter, const QRect& page, int pageNumber);
    void OnEndPrinting();

protected:
    void OnSize(int width, int height) override;

    virtual int FieldCount() const { return 0; }
    // The list columns (the report's, from ReportColumns).
    virtual std::vector<ReportColumn> Columns() const;
    // Zeroes the report's totals.
    virtual void ZeroTotals() {}
    virtual void UpdateSummary() {}
    // Empties the summary while a run or a load is under way (the list is empty meanwhile).
    virtual void ClearSummary() {}
    // Shows the results held in the language and the decimals of now.
    virtual void ShowTextsAgain() { Reload(); }

    // Printing hooks: the printed title, the height of page 1's block below the title block,
    // and its drawing.
    virtual QString PrintTitle() const;
    virtual int FirstPageBlockHeight() const { return 0; }
    virtual void DrawCriteriaBox(QPainter& /*painter*/, int /*top*/) {}
    // Chart reports: a page count of their own (0: from the rows), and what each page shows
    // below its block.
    virtual int FixedPageCount() const { return 0; }
    virtual void DrawPageBody(QPainter& /*painter*/, int /*top*/, int /*pageNumber*/) {}

    // Starts the report's computation on a worker thread (with the wait cursor and a status
    // text): work runs there on a connection of its own to the window's database, and shown runs
    // on the GUI thread when it succeeded. A failure shows the engine's reason and leaves the
    // result file and the "database changed" mark as they were.
    void StartRun(ReportRunner::Work work, std::function<void()> shown);
    // Loads the result file on a worker thread through the same runner, with the same wait cursor
    // and status text: load runs there and says whether the file could be read (stop turns true
    // when the load is stopped), shown runs on the GUI thread after a load that read it.
    using Load = std::function<bool(const std::atomic<bool>& stop)>;
    void StartLoad(Load load, std::function<void()> shown);
    // Stops a run under way at once, without waiting for its thread: nothing of it reaches the
    // pane (its work holds what it makes; the pane's shown is never called).
    void StopRun();

    // Printing helpers (printer pixels).
    void DrawPageFrame(QPainter& painter, int pageNumber);
    int DrawTitleBlock(QPainter& painter, const QString& title);
    // The y below the title block (where page 1's block starts), of the footer's line, and of
    // the first row of a table whose column titles start at tableTop.
    int TitleBlockBottom() const;
    int FooterTop() const;
    int RowsTop(int tableTop) const;
    void DrawTable(QPainter& painter, int top, int pageNumber);
    int ResolutionX() const { return m_dpiX; }
    int ResolutionY() const { return m_dpiY; }
    const QRect& PageRect() const { return m_page; }
    enum PrintFont { kHeaderFont, kTitleFont, kBodyFont, kCellFont, kValueFont };
    const QFont& Font(PrintFont f) const { return m_fonts[f]; }
    // The font, made smaller when the text is wider than room on the painter's device, so that
    // the text is printed whole.
    static QFont FittingFont(QFont font, const QPainter& painter, const QString& text, int room);

private:
    void Initialise();
    // Shows the stored criteria and, as the start rule says, the results.
    void ShowStoredResults();
    // The result file holds the results of the last run.
    bool ResultKept() const;
    // The start rule, or a refresh, waits for the criteria pane's lists (wait cursor and status
    // text while they are read).
    void WaitForLists();
    void EndWaitForLists();
    // After the database changed and the criteria pane's lists are in: the criteria again (the
    // machines of the stored location read again too), then a run, or a clear when they can no
    // longer be shown.
    void ShowCriteriaAgain(bool machines);
    void StartWork(ReportRunner::Work work, ReportRunner::Done done);
    void EndRun(const DatabaseError& error, const std::function<void()>& shown);
    void EndLoad(bool read, const std::function<void()>& shown);
    void SetColumns();
    std::string DataSectionName() const;

    ReportWindow& m_window;
    int m_report;
    CCriteriaDlg* m_criteria = nullptr;
    CriteriaBlock m_block;
    DataState m_state;
    std::string m_resultPath;
    bool m_loaded = false;
    bool m_force = false;
    bool m_criteriaHidden = false;
    bool m_running = false;
    bool m_loadedBeforeRun = false;
    bool m_runStopped = false;   // a run was stopped and none has started since
    bool m_startPending = false; // the start rule waits for the criteria pane's lists
    std::optional<platform::ui::WaitCursor> m_waitCursor;
    ReportRunner m_runner;
    QTableView* m_list = nullptr;
    ReportRowModel m_rows;
    int m_dpiX = 0;
    int m_dpiY = 0;
    QRect m_page;
    PageTable m_pages;
    std::array<QFont, 5> m_fonts;
};

} // namespace morvello
