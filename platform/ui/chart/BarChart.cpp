/*
 * Draws a bar chart by rendering a QChart from a temporary scene and painting further parts over
 * it. PaintBarChart lays everything out in the content's own size and lets the painter's transform
 * fit it to the target. The order of painting matters, since later parts may cover earlier ones:
 * chart, plot edge, bar sides and tops, value labels, title, outer edge. The overlays take bar
 * positions from the chart, so its layout has to be finished first. RenderBarChart takes the same
 * path into an image of the content's size.
 */
#include "platform/ui/chart/BarChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace platform::ui {

// Leaves 15 per cent of room above the largest value and takes the first tick smaller than a tenth
// of the axis, so the order of the ticks decides. With 0 as the largest value the axis ends at 120
// and a tenth is 12: ticks 50, 20, 10 give 10, while 5, 10 would give 5. If no tick is small
// enough, the tenth itself is used.
ChartScale LinearScaleFor(double largest, std::span<const double> ticks) {
    const double upper = largest <= 0 ? 120.0 : largest * 1.15;
    const double tenth = upper / 10.0;
    for (double t : ticks) {
        if (t < tenth) {
            return {upper, t};
        }
    }
    return {upper, tenth};
}

// Positions are fractions of the band's height: 0x60 / 256.0 is 0.375 and 0xB0 / 256.0 is 0.6875,
// so the lightest grey lies above the middle.
std::vector<GradientStop> TitleBandStops() {
    return {{0.0, QColor(0xC8, 0xC8, 0xC8)},
            {0x60 / 256.0, QColor(0xF8, 0xF8, 0xF8)},
            {0xB0 / 256.0, QColor(0xE0, 0xE0, 0xE0)},
            {1.0, QColor(0xC8, 0xC8, 0xC8)}};
}

namespace {

// The dark lines come second and therefore own the bottom left and top right corners.
void RaisedEdge(QPainter& painter, const QRect& r) {
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

// Bars beyond the end of barColours take the common colour: with two entries, that is bar 2
// onwards.
QColor BarColour(const BarChartContent& content, size_t i) {
    return i < content.barColours.size() ? content.barColours[i] : content.barColour;
}

} // namespace

void PaintBarChart(QPainter& painter, const QRect& target, const BarChartContent& content) {
    const QSize size = content.size;
    // An empty size would also make the scale factors below divide by zero.
    if (size.isEmpty() || target.isEmpty()) {
        return;
    }
    QGraphicsScene scene;
    auto* chart = new QChart;
    // The scene now owns the chart, and the chart takes over the series and axes added later, so
    // they all go with the scene.
    scene.addItem(chart);
    chart->setGeometry(0, 0, size.width(), size.height());
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundBrush(content.background);
    // The chart's edge is painted around the whole picture below; the chart's own background
    // rectangle lies inside its layout margins, where the axis titles would meet it.
    chart->setBackgroundPen(QPen(Qt::NoPen));
    chart->legend()->hide();
    chart->setPlotAreaBackgroundVisible(true);
    chart->setPlotAreaBackgroundBrush(content.plotBackground);
    // The plot area's edge is painted at the plot area below: the chart's own plot background
    // reaches out over the axis labels, where the axis titles would meet its edge.
    chart->setPlotAreaBackgroundPen(QPen(Qt::NoPen));

    // Two sets share the bars when they have two colours: the second colour's bars are the
    // selected bars of the one set, so every bar keeps its place and its value label.
    auto* set = new QBarSet(QString());
    for (double v : content.values) {
        *set << v;
    }
    const QColor first = BarColour(content, 0);
    if (content.gradientTo.isValid()) {
        QLinearGradient g(0, 0, 0, size.height());
        // Logical coordinates tie the gradient to the picture's height instead of stretching it
        // over each bar, so bars of different heights show different stretches of it.
        g.setCoordinateMode(QGradient::LogicalMode);
        g.setColorAt(0, content.barColour);
        g.setColorAt(1, content.gradientTo);
        set->setBrush(g);
    } else {
        set->setColor(first);
    }
    set->setBorderColor(first.darker(150));
    QColor second;
    // A bar set has one normal and one selected colour. For red, blue, red, bar 1 is selected and
    // blue becomes the selected colour.
    for (size_t i = 0; i < content.values.size(); ++i) {
        const QColor c = BarColour(content, i);
        if (c != first) {
            second = c;
            set->selectBar(static_cast<int>(i));
        }
    }
    if (second.isValid()) {
        set->setSelectedColor(second);
    }
    set->setLabelFont(content.valueFont);
    set->setLabelColor(content.textColour);
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.6);
    // The value labels are painted after the bars' 3-D tops, above them (the series would put
    // them where the tops are drawn).
    series->setLabelsVisible(false);
    chart->addSeries(series);

    auto* x = new QBarCategoryAxis;
    // Labels beyond the values would add empty categories and narrow the bars' slots, which are
    // counted from the values below.
    x->append(content.labels.mid(0, static_cast<int>(content.values.size())));
    x->setGridLineVisible(false);
    x->setLabelsFont(content.labelFont);
    x->setLabelsColor(content.textColour);
    // Qt turns text clockwise for positive angles, so a labelAngle of 90 becomes -90 and reads
    // upwards.
    x->setLabelsAngle(content.labelAngle == 0 ? 0 : -content.labelAngle);
    x->setTitleText(content.xTitle);
    x->setTitleFont(content.axisTitleFont);
    x->setTitleBrush(content.textColour);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    auto* y = new QValueAxis;
    const double largest =
        content.values.empty() ? 0 : *std::max_element(content.values.begin(), content.values.end());
    // A given scale is kept exactly, with ticks counted from 0: an upper end of 120 and a tick of
    // 50 mark 0, 50 and 100. Otherwise the range is rounded to neat numbers, starting from 0 to 1
    // when no value is positive, so that it is never empty.
    if (content.scale) {
        y->setRange(0, content.scale->upper);
        y->setTickType(QValueAxis::TicksDynamic);
        y->setTickAnchor(0);
        y->setTickInterval(content.scale->tick);
    } else {
        y->setRange(0, largest <= 0 ? 1 : largest * 1.15);
        y->applyNiceNumbers();
    }
    y->setMinorTickCount(0);
    y->setGridLineColor(content.horizontalGrid);
    y->setLabelsFont(content.labelFont);
    y->setLabelsColor(content.textColour);
    y->setTitleText(content.yTitle);
    y->setTitleFont(content.axisTitleFont);
    y->setTitleBrush(content.textColour);
    y->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // Fixes the plot rectangle, so the slot widths worked out from it below agree with the chart's
    // bars.
    chart->setPlotArea(QRectF(content.plotArea));
    // Lay the chart out now: it normally waits for the event loop.
    QCoreApplication::sendPostedEvents();
    if (chart->layout()) {
        chart->layout()->activate();
    }

    painter.save();
    painter.translate(target.topLeft());
    // Width and height scale separately, so a target of other proportions stretches the picture:
    // 400 x 300 into 800 x 300 doubles only the width.
    painter.scale(static_cast<double>(target.width()) / size.width(),
                  static_cast<double>(target.height()) / size.height());
    const QRect whole(QPoint(0, 0), size);
    painter.fillRect(whole, content.background);
    scene.render(&painter, QRectF(whole), QRectF(whole));

    painter.setPen(content.plotEdge);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(content.plotArea);

    // The 3-D look: a lighter top and a darker side on every bar.
    if (content.threeD && !content.values.empty()) {
        const int n = static_cast<int>(content.values.size());
        const double slot = static_cast<double>(content.plotArea.width()) / n;
        // A plot 300 wide with 5 bars has slots of 60 and a depth of 7.2; the minimum of 2 keeps
        // the effect visible on narrow slots.
        const double depth = std::max(2.0, slot * 0.12);
        for (int i = 0; i < n; ++i) {
            const QPointF top = chart->mapToPosition(QPointF(i, content.values[i]), series);
            const QPointF base = chart->mapToPosition(QPointF(i, 0), series);
            // Half of the 0.6 given to setBarWidth; the two must change together or the sides come
            // away from the bars.
            const double half = slot * 0.3;
            const QColor c = BarColour(content, static_cast<size_t>(i));
            const double right = top.x() + half;
            QPolygonF side;
            side << QPointF(right, top.y()) << QPointF(right + depth, top.y() - depth)
                 << QPointF(right + depth, base.y() - depth) << QPointF(right, base.y());
            QPolygonF cap;
            cap << QPointF(top.x() - half, top.y()) << QPointF(top.x() - half + depth, top.y() - depth)
                << QPointF(right + depth, top.y() - depth) << QPointF(right, top.y());
            painter.setPen(Qt::NoPen);
            // A bar without height gets neither side nor top.
            if (content.values[i] > 0) {
                painter.setBrush(c.darker(140));
                painter.drawPolygon(side);
                painter.setBrush(c.lighter(130));
                painter.drawPolygon(cap);
            }
        }
    }

    // The value labels, above each bar and its top.
    if (!content.values.empty()) {
        const int n = static_cast<int>(content.values.size());
        const double slot = static_cast<double>(content.plotArea.width()) / n;
        // The same depth as for the tops above, so that the labels clear them; flat bars need no
        // such room.
        const double depth = content.threeD ? std::max(2.0, slot * 0.12) : 0.0;
        const QFontMetrics metrics(content.valueFont);
        painter.setFont(content.valueFont);
        painter.setPen(content.textColour);
        for (int i = 0; i < n; ++i) {
            if (content.values[i] == 0) {
                continue;
            }
            const QPointF top = chart->mapToPosition(QPointF(i, content.values[i]), series);
            const QString text = QString::number(content.values[i], 'g', 6);
            const double bottom = top.y() - depth - 1;
            // The box is one slot wide and shifted right by half the depth, because the top leans
            // that way: for a bar centre of 100, a slot of 60 and a depth of 7.2 it runs from 73.6
            // to 133.6.
            const QRectF box(top.x() + depth / 2 - slot / 2, bottom - metrics.height(), slot,
                             metrics.height());
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, text);
        }
    }

    // The title in its band, across the top.
    if (!content.title.isEmpty()) {
        const QFontMetrics metrics(content.titleFont);
        // One and a half text heights, in whole pixels: 16 gives 24, 15 gives 22.
        const QRect band(0, 0, size.width(), metrics.height() + metrics.height() / 2);
        if (content.titleBand) {
            QLinearGradient g(band.topLeft(), band.bottomLeft());
            for (const GradientStop& s : TitleBandStops()) {
                g.setColorAt(s.position, s.colour);
            }
            painter.fillRect(band, g);
            RaisedEdge(painter, band.adjusted(0, 0, -1, -1));
        }
        painter.setPen(content.textColour);
        painter.setFont(content.titleFont);
        painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, content.title);
    }
    if (content.edge.isValid()) {
        painter.setPen(content.edge);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is
        // shrunk to stay inside the picture.
        painter.drawRect(whole.adjusted(0, 0, -1, -1));
    }
    if (content.raised) {
        RaisedEdge(painter, whole.adjusted(1, 1, -2, -2));
    }
    painter.restore();
}

QImage RenderBarChart(const BarChartContent& content) {
    QImage image(content.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(content.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintBarChart(painter, QRect(QPoint(0, 0), content.size), content);
    painter.end();
    return image;
}

} // namespace platform::ui
