#pragma once
// Report 1, residual key credit: one row per key with its credit before and after the period,
// sales and sold and loaded totals; a double click opens the key's last operations.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataResidueKeyDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataResidueKeyDlg(ReportWindow& window, QWidget* parent = nullptr);
    // The run\'s worker makes rows through this pane: it stops before the pane goes.
    ~CDataResidueKeyDlg() override { StopRun(); }

protected:
    Computation Compute() const override;
    LineComputation ComputeLines() const override;
    void AddLine(const ResultLine& line) override;
    int FieldCount() const override;
    void ZeroTotals() override;
    void UpdateSummary() override;
    int FirstPageBlockHeight() const override;
    void DrawCriteriaBox(QPainter& painter, int top) override;

private:
    int m_keys = 0;
    long long m_residual = 0;
    long long m_sales = 0;
    long long m_sold = 0;
    long long m_soldFree = 0;
    long long m_loaded = 0;
    long long m_loadedFree = 0;
};

} // namespace morvello
