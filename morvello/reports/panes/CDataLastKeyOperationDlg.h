#pragma once
// Report 2, last operations per key: the operations of one key in time order, each marked when
// the credit before it does not match the credit after the previous one.
#include "morvello/reports/LastKeyOperationReport.h"
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataLastKeyOperationDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataLastKeyOperationDlg(ReportWindow& window, QWidget* parent = nullptr);

protected:
    Computation Compute() const override;
    LineComputation ComputeLines() const override;
    // The totals of the rows.
    using Totals = LastKeyFigures;
    class RowTally : public Tally {
    public:
        using Tally::Tally;
        void AddLine(const ResultLine& line) override;
        Totals totals;
    };
    std::unique_ptr<Tally> NewTally() const override;
    void TakeTotals(Tally& tally) override;
    int FieldCount() const override;
    void ZeroTotals() override;
    void UpdateSummary() override;
    int FirstPageBlockHeight() const override;
    void DrawCriteriaBox(QPainter& painter, int top) override;

private:
    Totals m_totals;
};

} // namespace morvello
