#pragma once
// Printed parts of the chart reports: the criteria box, the shaded caption above a chart and
// the chart itself, cut to its printed height.
#include <QFont>
#include <QRect>
#include <QString>
#include <vector>

#include "morvello/reports/CriteriaBlock.h"
#include "platform/ui/chart/BarChart.h"

class QPainter;

namespace morvello {

// Rows of cells (labels in the cell font at even places, values in the value font at odd
// ones; a null text leaves the cell out), 7y/36 high, widths in whole percentages of
// W = R - L - x/3 from x/6.
void DrawChartCriteria(QPainter& painter, int top, const QRect& page, int x, int y, const QFont& cellFont,
                       const QFont& valueFont, const std::vector<int>& percents,
                       const std::vector<std::vector<QString>>& rows);
// "%d/%m/%y - %d/%m/%y" of the local dates of Time1 and Time2.
QString ChartPeriodText(const CriteriaBlock& criteria);
// The shaded caption box; returns the y below it (7y/36 + 5y/72 further).
int DrawChartCaption(QPainter& painter, int top, int x, int y, int r, const QFont& font, const QString& text);
// The chart drawn at target's place and width; its rows below target's height are cut off.
void DrawPrintedChart(QPainter& painter, const QRect& target, const platform::ui::BarChartContent& content);

} // namespace morvello
