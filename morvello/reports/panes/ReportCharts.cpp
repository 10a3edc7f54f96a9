/*
 * Builds the chart settings that the two chart reports share, one set for the screen and one for
 * the printer, and holds the tick tables. Each function fills a fresh BarChartContent with sizes,
 * colours, fonts and titles and returns it by value without bars, which the calling report adds.
 * Nothing is kept between calls.
 */
#include "morvello/reports/panes/ReportCharts.h"

#include <QApplication>
#include <QPalette>

namespace morvello {

namespace {

// Runs from large to small in steps of 1, 2 and 5 per decade; keep that order when adding ticks.
constexpr double kConsumptionTicks[] = {100000, 50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100,
                                        50,     20,    10,    5,     2,    1,    0.5,  0.2, 0.1};
constexpr double kRotationTicks[] = {100000, 50000, 20000, 10000, 5000, 2000, 1000, 500, 200,  100,  50,
                                     20,     10,    5,     2,     1,    0.5,  0.2,  0.1, 0.05, 0.02, 0.01};

// The size is cut to whole pixels and kept at 1 or more, because Qt refuses a pixel size of zero
// or less.
QFont ChartFont(double pixels, bool bold = false) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(std::max(1, static_cast<int>(pixels)));
    f.setBold(bold);
    return f;
}

QColor WindowColour() {
    return QApplication::palette().color(QPalette::Base);
}

} // namespace

platform::ui::BarChartContent ScreenChartSpec(QSize size, QRect plotArea, const QString& title,
                                              const QString& yTitle, const QString& xTitle) {
    platform::ui::BarChartContent s;
    s.size = size;
    s.background = WindowColour();
    s.edge = Qt::black;
    s.raised = true;
    s.plotArea = plotArea;
    s.plotBackground = WindowColour();
    s.horizontalGrid = QColor(0xC0, 0xC0, 0xC0);
    s.title = title;
    // The factor 4/3 turns points into pixels at 96 dpi: 12 points give 16 pixels, and 8 points
    // give 10.67, cut to 10.
    s.titleFont = ChartFont(12 * 4 / 3.0);
    s.yTitle = yTitle;
    s.xTitle = xTitle;
    s.axisTitleFont = ChartFont(8 * 4 / 3.0);
    s.labelFont = ChartFont(8 * 4 / 3.0);
    s.valueFont = ChartFont(8 * 4 / 3.0);
    return s;
}

platform::ui::BarChartContent PrintChartSpec(int x, int y, int width, int height, int plotHeight,
                                             const QString& yTitle, const QString& xTitle) {
    platform::ui::BarChartContent s;
    s.size = QSize(width, height);
    s.background = Qt::white;
    // Integer arithmetic in fractions of the resolution keeps the margins the same on paper for
    // different printers. At 600 by 600 dpi the plot starts at 250, 66 and is 308 pixels narrower
    // than the chart.
    s.plotArea = QRect(5 * x / 12, y / 9, width - 37 * x / 72, plotHeight);
    s.plotBackground = Qt::white;
    s.horizontalGrid = QColor(0x40, 0x40, 0x40);
    s.titleBand = false;
    s.yTitle = yTitle;
    s.xTitle = xTitle;
    s.axisTitleFont = ChartFont(y / 12);
    s.labelFont = ChartFont(y / 18);
    s.valueFont = ChartFont(y / 18);
    s.threeD = true;
    return s;
}

std::span<const double> ConsumptionTicks() {
    return kConsumptionTicks;
}

std::span<const double> RotationTicks() {
    return kRotationTicks;
}

} // namespace morvello
