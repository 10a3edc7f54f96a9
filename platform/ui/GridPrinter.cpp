/*
 * Splits a grid's rows into pages and draws them one at a time. OnBeginPrinting must run first:
 * from the device's metrics it works out the scale, the title and footer heights and m_pageStarts,
 * which OnPrepareDC and OnPrint then rely on. OnPrepareDC ends the job once the current page is
 * outside that list.
 */
#include "platform/ui/GridPrinter.h"

#include "platform/ui/GridCtrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace platform::ui {

GridPrinter::GridPrinter(const GridCtrl& grid) : m_grid(grid) {}

bool GridPrinter::OnPreparePrinting(PrintInfo& info) {
    info.orientation = m_orientation;
    info.SetMaxPage(0); // known once the device is
    return true;
}

void GridPrinter::OnBeginPrinting(QPainter& painter, PrintInfo& info) {
    const PrintMetrics& metrics = info.metrics;
    m_margin = static_cast<int>(m_marginInches * metrics.dpiX);
    const int width = metrics.printableWidth - 2 * m_margin;
    const int totalWidth = std::max(1, m_grid.TotalWidth());
    // At 300 dpi the limit is 300 / 96 = 3.125; a grid 1000 wide on 2400 printable units is scaled
    // by 2.4 instead.
    m_scale = std::min(metrics.dpiX / 96.0, static_cast<double>(width) / totalWidth);
    QFont font = m_grid.font();
    // QFontInfo gives a pixel size even for a font set in points, whose own pixelSize is -1.
    font.setPixelSize(std::max(1, static_cast<int>(QFontInfo(m_grid.font()).pixelSize() * m_scale)));
    const QFontMetrics fontMetrics(font, painter.device());
    m_titleHeight = m_title.isEmpty() ? 0 : fontMetrics.height() * 2;
    m_footerHeight = m_footer ? fontMetrics.height() * 2 : 0;

    const int fixedRows = m_grid.GetFixedRowCount();
    int fixedHeight = 0;
    for (int r = 0; r < fixedRows; ++r)
        fixedHeight += static_cast<int>(m_grid.GetRowHeight(r) * m_scale);
    m_pageStarts.clear();
    int row = fixedRows;
    const int rows = m_grid.GetRowCount();
    // Runs at least once, so a grid with no rows but fixed ones still gets a page.
    do {
        m_pageStarts.push_back(row);
        const int available = metrics.printableHeight - 2 * m_margin - fixedHeight - m_footerHeight -
                              (m_pageStarts.size() == 1 ? m_titleHeight : 0);
        int used = 0;
        const int first = row;
        while (row < rows) {
            const int height = static_cast<int>(m_grid.GetRowHeight(row) * m_scale);
            // The first row of a page is taken even if it is too high, otherwise the loop would
            // never advance. With 100 available and rows of 40, 40 and 30, the third starts the
            // next page.
            if (used + height > available && row > first)
                break;
            used += height;
            ++row;
        }
    } while (row < rows);
    info.SetMaxPage(static_cast<int>(m_pageStarts.size()));
    // A last page of 0 means up to the end.
    if (info.toPage == 0 || info.toPage > info.maxPage)
        info.toPage = info.maxPage;
}

void GridPrinter::OnPrepareDC(QPainter&, PrintInfo& info) {
    info.continuePrinting = info.currentPage >= 1 && info.currentPage <= PageCount();
}

void GridPrinter::OnPrint(QPainter& painter, PrintInfo& info) {
    const int page = info.currentPage;
    const int first = m_pageStarts[page - 1];
    // Pages count from 1, so m_pageStarts[page] is the start of the following page.
    const int last = page < PageCount() ? m_pageStarts[page] - 1 : m_grid.GetRowCount() - 1;
    QFont font = m_grid.font();
    font.setPixelSize(std::max(1, static_cast<int>(QFontInfo(m_grid.font()).pixelSize() * m_scale)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = m_margin;
    const int width = info.metrics.printableWidth - 2 * m_margin;
    if (page == 1 && m_titleHeight > 0) {
        QFont bold(font);
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QRect(m_margin, y, width, m_titleHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        painter.setFont(font);
        y += m_titleHeight;
    }
    m_grid.PaintRows(painter, QPoint(m_margin, y), m_scale, first, last, true);
    if (m_footer) {
        const QString text = m_footer(page, PageCount());
        // Measured up from the bottom margin, in the space OnBeginPrinting kept free of rows.
        const int top = info.metrics.printableHeight - m_margin - m_footerHeight;
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(m_margin, top, width, m_footerHeight), Qt::AlignRight | Qt::AlignVCenter,
                         text);
    }
}

} // namespace platform::ui
