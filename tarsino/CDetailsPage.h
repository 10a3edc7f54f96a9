#pragma once
// The lower right pane of a window: the read selected in the reads pane, with a title, a header
// grid of its identification and seven tabs (products, vends, cash, cashless, balance and
// events, extended audit, raw lines). It prints the read report, the balance page, the
// extended-audit listing, the raw lines and the Id table, and writes the two per-read exports.
// It holds its own copy of the read.
#include <map>
#include <string>
#include <vector>

#include "auditshared/CAuditRead.h"
#include "tarsino/CAuditPage.h"
#include "tarsino/ReadSections.h"

class QPushButton;
class QTabBar;

namespace platform::ui {
class GridCtrl;
}

namespace tarsino {

class CTarsinoDoc;

class CDetailsPage : public CAuditPage {
    Q_OBJECT
public:
    enum : int {
        IDD = 131,
        IDC_TITLE = 1019,
        IDC_TAB = 1022,
        IDC_GRID = 1026,
        IDC_HEADER = 1027,
        IDC_NODATA = 1028,
        IDC_STATUS = 1029,
        IDC_GRID2 = 1030,
        IDC_GRID3 = 1032,
        IDC_GRID4 = 1033,
        IDC_PRINT = 1034,
    };
    enum PrintModes : int { kModeReport = 0, kModeBalance = 1, kModeExtendedAudit = 2, kModeRawLines = 3 };

    CDetailsPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent = nullptr);

    // Shows a copy of the read (null: the read held); refill also fills the title and header.
    void ShowRead(const CAuditRead* read, bool refill);
    void ShowRead(const CAuditRead& read) { ShowRead(&read, true); }
    void ClearRead();
    void SelectTab(int tab);
    int SelectedTab() const { return m_tab; }
    // Labels again after a language change, and the read shown again (numbers, texts).
    void RefreshTexts();
    // The read shown, or null while the pane shows none (a read without lines).
    const CAuditRead* Read() const { return m_read.GetLineCount() > 0 ? &m_read : nullptr; }
    int ProductCount() const { return m_productCount; }

    // Commands.
    void OnFilePrint(bool preview);
    void OnPrintButton();
    void OnPrintIdTable();
    void OnExportToFile();
    void OnExportExtendedAudit();
    bool CanPrintButton() const;

    // A print job in the current mode: its page count (after building what it needs).
    int PreparePrinting();
    void OnPrint(QPainter& dc, const QRect& page, int pageNumber, int lastPage) override;
    void SetIdTable(bool idTable) { m_idTable = idTable; }

    platform::ui::GridCtrl* Grid(int id) const;
    QTabBar* Tabs() const;
    QPushButton* PrintButton() const;

protected:
    void OnInitialUpdate() override;
    void OnSize(int width, int height) override;

private:
    static platform::ui::DialogTemplate Template();
    void FillHeader();
    void SetHeaderLabels();
    void SetTitle();
    void SetHeaderWidths();
    void FillTab();
    bool ShowNoDataMessage();
    void ShowProducts();
    void ShowVends();
    void ShowCash();
    void ShowCashless();
    void ShowBalance();
    void ShowExtendedAudit();
    void ShowRawLines();
    void UpdatePrintButton();
    void OnSelchangeTab();
    void OnGridClick();
    void Export(bool extendedAudit);
    void PrintWithMode(int mode, bool idTable, bool preview);

    ReadSections Sections(SectionForm form) const;
    MessageText Messages() const;
    // The layout's sizes are pixels for a dialog font of 6 x 13 dialog-unit bases: these give
    // the pixels for the font in use, so that the texts fit their cells.
    int Px(int pixels) const;  // horizontal
    int PxY(int pixels) const; // vertical
    QPoint Origin() const { return m_origin; }
    // rowHeight: the rows' height; -1 for 16 pixels, 0 for the grid's default.
    void SetupGrid(platform::ui::GridCtrl* grid, int columns, int rows, int fixedRows, int fixedColumns,
                   int rowHeight = -1);
    void SetCell(platform::ui::GridCtrl* grid, int row, int column, const std::string& text,
                 Qt::Alignment align);
    void SetMsgCell(platform::ui::GridCtrl* grid, int row, int column, int message, Qt::Alignment align);
    void PlaceGrid(int id, int x, int y, int width, int height);
    // Fits the columns (from the first non-fixed one unless includeFixed) to the grid's width,
    // wider or narrower; columns from setColumns on first share the width the others leave.
    void FitColumns(platform::ui::GridCtrl* grid, int id, bool includeFixed, int setColumns);
    // Measures the width each column's texts need (merged runs and rules of dashes left out),
    // after the grid is filled.
    void MeasureTexts(const platform::ui::GridCtrl* grid);
    // Widens the columns too narrow for their texts as measured; the columns with room to spare
    // give it up, down to what their own texts need, so that the grid keeps its width where it
    // can. No figure is shown cut. A grid kept within its width (the identification grid, whose
    // header and columns must stay on screen) takes what the others cannot give back from its
    // widest columns: a text too long for the grid (a field cut for its length) shows cut to
    // its column.
    void KeepTextsWhole(platform::ui::GridCtrl* grid, bool withinWidth = false);
    // Fits the rows (from the first non-fixed one unless includeFixed) to the grid's height.
    void FitRows(platform::ui::GridCtrl* grid, int id, bool includeFixed = true);

    CTarsinoDoc& m_doc;
    CAuditRead m_read;
    int m_tab = 0;
    int m_productCount = 10;
    bool m_idTable = false;
    QPoint m_origin;
    int m_defaultRowHeight = 0; // the grids' own default row height and column width
    int m_defaultColumnWidth = 0;
    std::map<const platform::ui::GridCtrl*, std::vector<int>> m_textWidths;
    std::vector<std::string> m_rawLines;
    std::vector<std::vector<std::string>> m_printedRecords; // extended audit in grid order
    std::string m_printedStatus;
};

} // namespace tarsino
