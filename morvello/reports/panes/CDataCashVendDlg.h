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
    std::optional<std::vector<ResultLine>> Compute() override;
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
