#pragma once
// Report 7, advanced search: the operations that match the chosen criteria, their count and,
// for one operation type, the total of their values.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataAdvancedDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataAdvancedDlg(ReportWindow& window, QWidget* parent = nullptr);

protected:
    Computation Compute() const override;
    LineComputation ComputeLines() const override;
    // The totals of the rows.
    struct Totals {
        int count = 0;
        long long total = 0;
    };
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
