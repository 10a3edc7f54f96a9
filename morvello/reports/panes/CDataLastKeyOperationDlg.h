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
    // The run\'s worker makes rows through this pane: it stops before the pane goes.
    ~CDataLastKeyOperationDlg() override { StopRun(); }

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
    LastKeyFigures m_figures;
};

} // namespace morvello
