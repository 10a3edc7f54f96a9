#pragma once
// Report 5, product consumption: a bar chart of the sales per hour of the day or per day of
// the week.
#include "morvello/reports/ConsProductReport.h"
#include "morvello/reports/panes/CDataDlg.h"

class QLabel;

namespace morvello {

class CDataConsProductDlg : public CDataDlg {
    Q_OBJECT
public:
    enum : int { IDC_PICTURE = 1040 };

    explicit CDataConsProductDlg(ReportWindow& window, QWidget* parent = nullptr);

    void Run() override;
    bool LoadResult() override;
    void Clear() override;

    const ConsumptionValues& Values() const { return m_values; }
    // The bar labels for the current Period; returns the bar count.
    int FillLabels();
    // The chart shown (null before the first).
    QImage ChartImage() const;

protected:
    // The values shown, drawn again (not read again: a result that could not be stored shows on).
    void ShowTextsAgain() override { ShowChart(FillLabels()); }
    int FirstPageBlockHeight() const override;
    void DrawCriteriaBox(QPainter& painter, int top) override;
    int FixedPageCount() const override { return 1; }
    void DrawPageBody(QPainter& painter, int top, int pageNumber) override;

private:
    QString Title() const;
    void ShowChart(int count);

    QLabel* m_picture = nullptr;
    ConsumptionValues m_values{};
    QStringList m_labels;
};

} // namespace morvello
