#pragma once
// A bar chart drawn at a fixed size: a title in a silver band, a plot area at a fixed place with
// a horizontal grid, axis titles, category labels (upright or turned), bars in one colour, one
// gradient or a colour per bar, and value labels above the bars. It paints on any painter (a
// screen image or the printer), so the screen and the printout share one path.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace platform::ui {

struct ChartScale {
    double upper = 0;
    double tick = 0;
    bool operator==(const ChartScale&) const = default;
};

// The linear scale of a printed chart: from 0 to 120 when the largest value is 0, else to 1.15
// times it; the tick is the first entry of ticks strictly below a tenth of the upper limit, or
// that tenth when none is.
ChartScale LinearScaleFor(double largest, std::span<const double> ticks);

struct BarChartContent {
    QSize size;
    QColor background = Qt::white;
    QColor edge;         // invalid: none
    bool raised = false; // a raised (bevelled) edge around the chart

    QRect plotArea;
    QColor plotBackground = Qt::white;
    QColor plotEdge = Qt::black;
    QColor horizontalGrid = QColor(0xC0, 0xC0, 0xC0);

    QString title;
    QFont titleFont;
    bool titleBand = true; // the silver gradient band behind the title

    QString xTitle;
    QString yTitle;
    QFont axisTitleFont;
    QFont labelFont;
    int labelAngle = 0; // 0 or 90
    QStringList labels;

    std::vector<double> values;
    // One colour per bar when given, else barColour; with gradientTo valid the bars fade from
    // barColour at the top of the chart to gradientTo at its bottom.
    std::vector<QColor> barColours;
    QColor barColour = QColor(0x00, 0x80, 0x00);
    QColor gradientTo;
    bool threeD = true; // a shaded top and side on each bar

    QFont valueFont;
    QColor textColour = Qt::black;
    // A fixed scale; the chart chooses one otherwise.
    std::optional<ChartScale> scale;
};

// Paints the chart into target (the chart's own size is scaled to it).
void PaintBarChart(QPainter& painter, const QRect& target, const BarChartContent& content);
// The chart as an image of its size.
QImage RenderBarChart(const BarChartContent& content);

// The title band's gradient stops (0 to 1) and colours, top to bottom.
struct GradientStop {
    double position;
    QColor colour;
};
std::vector<GradientStop> TitleBandStops();

} // namespace platform::ui
