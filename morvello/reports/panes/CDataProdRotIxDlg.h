#pragma once
// Report 3, product rotation index: the sales per day of each selection over its expected
// life, ten bars a page on screen (green from 1, red below), all hundred on three printed pages.
#include "morvello/reports/ProdRotIxReport.h"
#include "morvello/reports/panes/CDataDlg.h"

class QLabel;

namespace morvello {

class CDataProdRotIxDlg : public CDataDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_PICTURE = 1040,
        IDC_LEGEND_GOOD = 1059,
        IDC_LEGEND_POOR = 1060,
        IDC_GOOD_TEXT = 1082,
        IDC_POOR_TEXT = 1083,
        IDC_PAGE_TEXT = 1084,
        IDC_NEXT = 1041,
        IDC_PREVIOUS = 1042,
        IDC_FIRST = 1043,
        IDC_LAST = 1044,
    };

    explicit CDataProdRotIxDlg(ReportWindow& window, QWidget* parent = nullptr);

    void Run() override;
    bool LoadResult() override;
    void Clear() override;
    void UpdateTexts() override;

    const RotationValues& Values() const { return m_values; }
    int Page() const { return m_page; }
    // Shows the page and keeps it.
    void ShowPage(int page);
    QImage ChartImage() const;
    // The bar colours of the screen (0xFF0000 below 1, 0x00FF00 otherwise).
    static QColor ScreenColour(double index);

protected:
    // The values shown, drawn again (not read again: a result that could not be stored shows on).
    void ShowTextsAgain() override { ShowPage(m_page); }
    int FirstPageBlockHeight() const override;
    void DrawCriteriaBox(QPainter& painter, int top) override;
    int FixedPageCount() const override { return 3; }
    void DrawPageBody(QPainter& painter, int top, int pageNumber) override;

private:
    void UpdatePageControls(bool hide);
    void GoTo(int page);
    QString Title() const;

    QLabel* m_picture = nullptr;
    RotationValues m_values{};
    int m_page = 1;
    int m_valuesError = 0; // why the values shown could not be stored (errno), 0 when they were
};

} // namespace morvello
