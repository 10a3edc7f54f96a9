#pragma once
// Report 4, key credit check: the operations at which a key's credit does not follow from its
// previous operation; a double click opens the key's last operations.
#include "morvello/reports/panes/ListReportPane.h"

namespace morvello {

class CDataCheckKeyCreditDlg : public ListReportPane {
    Q_OBJECT
public:
    explicit CDataCheckKeyCreditDlg(ReportWindow& window, QWidget* parent = nullptr);

protected:
    Computation Compute() const override;
    LineComputation ComputeLines() const override;
    class RowTally : public Tally {
    public:
        using Tally::Tally;
        void AddLine(const ResultLine& line) override;
    };
    std::unique_ptr<Tally> NewTally() const override;
    int FieldCount() const override;
    void UpdateSummary() override;
    QString PrintTitle() const override;
    int FirstPageBlockHeight() const override;
    void DrawCriteriaBox(QPainter& painter, int top) override;
};

} // namespace morvello
