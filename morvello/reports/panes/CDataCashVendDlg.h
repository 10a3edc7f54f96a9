#pragma once
// Report 6, cash sales: the cash sales of the period at the chosen machine or location, their
// number and total.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataCashVendDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataCashVendDlg(ReportWindow& window, QWidget* parent = nullptr);
    // The run\'s worker makes rows through this pane: it stops before the pane goes.
    ~CDataCashVendDlg() override { StopRun(); }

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
    int m_count = 0;
    long long m_total = 0;
};

} // namespace morvello
