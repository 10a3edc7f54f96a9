/*
 * Draws the criteria cells, captions and charts of a printed chart report. Lengths are derived
 * from the resolutions x and y, with a margin of x/6 at either side and rows of 7y/36, so that
 * cells and captions line up. The drawing functions save and restore the painter, so fonts,
 * colours and clipping do not leak from one part into the next.
 */
#include "morvello/reports/panes/ChartPrinting.h"

#include <QPainter>
#include <ctime>

#include "morvello/reports/PageLayout.h"

namespace morvello {

namespace {

const QColor kShading(0xE6, 0xE6, 0xE6);

QString LocalDateText(int t) {
    const std::time_t time = t;
    std::tm tm{};
    localtime_r(&time, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%y", &tm);
    return QString::fromLatin1(text);
}

} // namespace

void DrawChartCriteria(QPainter& painter, int top, const QRect& page, int x, int y, const QFont& cellFont,
                       const QFont& valueFont, const std::vector<int>& percents,
                       const std::vector<std::vector<QString>>& rows) {
    // QRect::right() is the last pixel inside, hence the + 1 for the full width; x/3 takes off
    // both margins of x/6.
    const int w = page.right() + 1 - page.left() - x / 3;
    const int rowHeight = 7 * y / 36;
    const int inset = CellTextInset(x);
    painter.save();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    for (size_t r = 0; r < rows.size(); ++r) {
        int left = x / 6;
        for (size_t c = 0; c < percents.size(); ++c) {
            const int cw = w * percents[c] / 100;
            if (c < rows[r].size() && !rows[r][c].isNull()) {
                const QRect cell(left, top + static_cast<int>(r) * rowHeight, cw, rowHeight);
                painter.drawRect(cell);
                painter.setFont(c % 2 == 0 ? cellFont : valueFont);
                painter.drawText(cell.adjusted(inset, 0, -inset, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, rows[r][c]);
            }
            // The place moves on for a cell left out as well, so the cells after it stay in their
            // columns.
            left += cw;
        }
    }
    painter.restore();
}

QString ChartPeriodText(const CriteriaBlock& criteria) {
    return LocalDateText(criteria.time1) + QStringLiteral(" - ") + LocalDateText(criteria.time2);
}

int DrawChartCaption(QPainter& painter, int top, int x, int y, int r, const QFont& font,
                     const QString& text) {
    const QRect box(QPoint(x / 6, top), QPoint(r - x / 6, top + 7 * y / 36));
    painter.save();
    painter.fillRect(box, kShading);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
    // Gives the top for whatever follows: with y = 360 the box takes 70 and the gap 25, so a
    // caption at 100 returns 195.
    return top + 7 * y / 36 + 5 * y / 72;
}

void DrawPrintedChart(QPainter& painter, const QRect& target, const platform::ui::BarChartContent& content) {
    painter.save();
    painter.setClipRect(target);
    // The chart gets its full content size, not the target's; the clip alone does the cutting.
    platform::ui::PaintBarChart(painter, QRect(target.topLeft(), content.size), content);
    painter.restore();
}

} // namespace morvello
