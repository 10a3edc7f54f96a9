#pragma once
// Report 6, cash sales: the cash sales of the period at the chosen machine or location, their
// number and total.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataCashVendDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataCashVendDlg(ReportWindow& window, QWidget* parent = nullptr);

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
