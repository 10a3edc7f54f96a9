#pragma once
// Prints a grid: its columns scaled to the printable width (never larger than on screen at the
// printer's resolution), the fixed rows repeated at the top of every page, the other rows in
// their current order, and an optional title on the first page and footer on every page.
#include "platform/ui/Printable.h"

#include <QString>
#include <functional>
#include <vector>

namespace platform::ui {

class GridCtrl;

class GridPrinter : public Printable {
public:
    explicit GridPrinter(const GridCtrl& grid);

    void SetTitle(const QString& title) { m_title = title; }
    // Footer text of a page (page, page count); empty: none.
    void SetFooter(std::function<QString(int page, int pages)> footer) { m_footer = std::move(footer); }
    void SetOrientation(QPageLayout::Orientation orientation) { m_orientation = orientation; }
    void SetMarginInches(double inches) { m_marginInches = inches; }

    int PageCount() const { return static_cast<int>(m_pageStarts.size()); }

    bool OnPreparePrinting(PrintInfo& info) override;
    void OnBeginPrinting(QPainter& painter, PrintInfo& info) override;
    void OnPrepareDC(QPainter& painter, PrintInfo& info) override;
    void OnPrint(QPainter& painter, PrintInfo& info) override;

private:
    const GridCtrl& m_grid;
    QString m_title;
    std::function<QString(int, int)> m_footer;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    double m_marginInches = 0.4;
    double m_scale = 1.0;
    int m_margin = 0;
    int m_titleHeight = 0;
    int m_footerHeight = 0;
    std::vector<int> m_pageStarts; // first non-fixed row of each page
};

} // namespace platform::ui
