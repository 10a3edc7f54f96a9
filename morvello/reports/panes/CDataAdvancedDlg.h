#pragma once
// Report 7, advanced search: the operations that match the chosen criteria, their count and,
// for one operation type, the total of their values.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataAdvancedDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataAdvancedDlg(ReportWindow& window, QWidget* parent = nullptr);
    // The run\'s worker makes rows through this pane: it stops before the pane goes.
    ~CDataAdvancedDlg() override { StopRun(); }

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
