#pragma once
// The look of the two chart reports: the screen chart (window colour, raised edge, silver
// title band, grey grid, 8-point axis texts) and the printed chart (sizes in printer pixels,
// a scale of its own), filled by each report with its bars.
#include <QColor>
#include <QSize>
#include <span>

#include "platform/ui/chart/BarChart.h"

namespace morvello {

platform::ui::BarChartContent ScreenChartSpec(QSize size, QRect plotArea, const QString& title,
                                              const QString& yTitle, const QString& xTitle);

// x, y: the printer's resolution; width: R - X/3; height: the chart's height.
platform::ui::BarChartContent PrintChartSpec(int x, int y, int width, int height, int plotHeight,
                                             const QString& yTitle, const QString& xTitle);

// Tick tables of the printed scales.
std::span<const double> ConsumptionTicks();
std::span<const double> RotationTicks();

} // namespace morvello
