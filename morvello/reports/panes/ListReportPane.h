#pragma once
// The common part of the list reports' data panes: a title and summary boxes above the list, a
// run that takes the report's rows from its computation, writes the result file and lists them,
// a load of the result file on a worker thread, and the texts of report cells (made when a cell
// is painted or printed).
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "morvello/reports/ReportSql.h"
#include "morvello/reports/panes/CDataDlg.h"

class QLabel;
class QLineEdit;

namespace morvello {

class ListReportPane : public CDataDlg {
    Q_OBJECT
public:
    enum : int { IDC_TITLE = 1066 };

    struct SummaryBox {
        int id;       // edit box
        int labelId;  // its label
        int labelMsg; // the label's message
        int tipMsg;   // the box's tooltip (0: none)
    };

    ListReportPane(ReportWindow& window, int report, std::vector<SummaryBox> boxes,
                   QWidget* parent = nullptr);

    ~ListReportPane() override;
    void Run() override;
    void Reload() override;
    void UpdateTexts() override;

    // The texts of one summary box and the title (for tests and printing).
    QString BoxText(int id) const;
    QString TitleText() const;

protected:
    // The report's rows on a database; nothing when the database failed. The function runs on a
    // worker thread: it holds a copy of what it needs and touches no pane.
    using Computation = std::function<std::optional<std::vector<ResultLine>>(CAuditDatabase& database)>;
    virtual Computation Compute() const = 0;
    // The same rows handed to a sink one by one as they are made, so that no list of them all is
    // held beside the pane's rows; false when the database failed. By default those of Compute.
    using LineComputation = std::function<bool(CAuditDatabase& database, const ReportLineSink& sink)>;
    virtual LineComputation ComputeLines() const;
    // A cell of a list row: a value, shown in its column's format, or a text of the result line
    // (CP1252), shown as it stands and sorted by its integer value.
    struct ListCell {
        ListCell(std::int32_t value) : value(value) {}
        ListCell(const std::string& text) : value(Int(text)), text(&text) {}
        std::int32_t value;
        const std::string* text = nullptr;
    };
    // What a run's or a load's worker makes of the result lines: the list's rows and the report's
    // totals, apart from the pane. The pane takes them when the work has ended; a stopped work
    // drops them with itself, so that nothing of it reaches the pane, nor a later run's rows.
    class Tally {
    public:
        explicit Tally(int columns) : m_rows(columns) {}
        virtual ~Tally() = default;
        // Adds the line's row to the rows and its values to the totals.
        virtual void AddLine(const ResultLine& line) = 0;
        ReportRowStore& Rows() { return m_rows; }

    protected:
        // The list's row of a result line: its cells, sequence index and image.
        void AddListRow(std::initializer_list<ListCell> cells, int sequence, int image = 0);
        // A row of texts as they are shown, with their sort keys.
        void AddListRow(QStringList texts, std::vector<std::int32_t> keys, int sequence, int image = 0);

    private:
        ReportRowStore m_rows;
    };
    // A tally of the report with no line yet, for a worker: it holds a copy of what it needs and
    // touches no pane.
    virtual std::unique_ptr<Tally> NewTally() const = 0;
    // Takes the totals of a tally whose rows are shown (UpdateSummary shows them).
    virtual void TakeTotals(Tally& /*tally*/) {}
    // The columns of the list (of the rows a tally makes).
    int ColumnCount() const { return static_cast<int>(Columns().size()); }
    void ClearSummary() override;
    void ShowTextsAgain() override;

    void SetTitle(const QString& text);
    void SetBox(int id, const QString& text);

    // Cell texts.
    QString CellText(CellFormat format, std::int32_t value) const;
    QString TimeText(long long deviceSeconds) const;
    QString Amount(int value) const;
    QString SignedAmount(int value) const;
    QString TypeName(int type) const;
    // The period as "%d/%m/%y - %d/%m/%y" of the local dates of Time1 and Time2.
    QString PeriodText() const;
    static QString Text(const std::string& cp1252);
    static int Int(const std::string& field);

    const std::vector<SummaryBox>& Boxes() const { return m_boxes; }
    // A printed criteria box: rows of (label, value) cells; columns in whole percentages of the
    // width; a cell of width 0 is left out. Returns the y below the box.
    struct PrintCell {
        QString text;
        bool value = false;
        bool right = false;
    };
    void DrawCells(QPainter& painter, int top, const std::vector<int>& percents,
                   const std::vector<std::vector<PrintCell>>& rows);

private:
    // Shows what a worker made, with the sort arrow, the widths and the summary.
    void ShowTally(Tally& tally, int orderBy, int orderMode);

    std::vector<SummaryBox> m_boxes;
    QLabel* m_title = nullptr;
};

} // namespace morvello
