#pragma once
// The upper right pane of a window: the reads of the open audit file in a grid with a totals
// row, a normal view of 5 columns and a summary view of 21, sorting by any column, the
// printouts of all reads and of the summary table, and the TABLE_ text export.
#include <string>
#include <utility>
#include <vector>

#include "auditshared/CAuditFile.h"
#include "tarsino/CAuditPage.h"
#include "tarsino/ReadsTable.h"

namespace platform::ui {
class GridCtrl;
}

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
    static constexpr int kHeaderRow = 0;
    static constexpr int kTotalsRow = 1;
    static constexpr int kFirstReadRow = 2;

    CReadPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent = nullptr);

    void OpenFile(const std::string& path);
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
    const CAuditFile& File() const { return m_file; }
    platform::ui::GridCtrl* Grid() const { return m_grid; }

protected:
    void OnInitialUpdate() override;
    void OnSize(int width, int height) override;

private:
    static platform::ui::DialogTemplate Template();
    QString ReadCountText(int count) const;
    void SetupGrid(bool summary);
    void SetColumns(bool summary);
    void FillRows();
    void WriteRow(int gridRow, const ReadsTable::Row& row);
    void WriteNumbers();
    void ShowReadInDetails(int index);
    void OnFocusCellChanged(int row, int column);
    void OnCellClicked(int row, int column);
    void OnSorted(int column, bool ascending);
    NumberFormat Format() const;
    MessageText Messages() const;
    int ReadIndexOfRow(int gridRow) const;

    CTarsinoDoc& m_doc;
    platform::ui::GridCtrl* m_grid = nullptr;
    CAuditFile m_file;
    int m_readCount = 0;
    ReadsTable m_table;
    std::vector<std::pair<int, int>> m_pageTable; // (read index, page kind) of the all-reads print
    int m_selectedRead = -1;
    bool m_filling = false;
};

} // namespace tarsino
