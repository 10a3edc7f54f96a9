#pragma once
// Report 1, residual key credit: one row per key with its credit before and after the period,
// sales and sold and loaded totals; a double click opens the key's last operations.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataResidueKeyDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataResidueKeyDlg(ReportWindow& window, QWidget* parent = nullptr);

protected:
    Computation Compute() const override;
    LineComputation ComputeLines() const override;
    // The totals of the rows.
    struct Totals {
        int keys = 0;
        long long residual = 0;
        long long sales = 0;
        long long sold = 0;
        long long soldFree = 0;
        long long loaded = 0;
        long long loadedFree = 0;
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
