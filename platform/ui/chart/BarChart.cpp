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

std::vector<GradientStop> TitleBandStops() {
    return {{0.0, QColor(0xC8, 0xC8, 0xC8)},
            {0x60 / 256.0, QColor(0xF8, 0xF8, 0xF8)},
            {0xB0 / 256.0, QColor(0xE0, 0xE0, 0xE0)},
            {1.0, QColor(0xC8, 0xC8, 0xC8)}};
}

namespace {

void RaisedEdge(QPainter& painter, const QRect& r) {
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

QColor BarColour(const BarChartSpec& spec, size_t i) {
    return i < spec.barColours.size() ? spec.barColours[i] : spec.barColour;
}

} // namespace

void PaintBarChart(QPainter& painter, const QRect& target, const BarChartSpec& spec) {
    const QSize size = spec.size;
    if (size.isEmpty() || target.isEmpty()) {
        return;
    }
    QGraphicsScene scene;
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setGeometry(0, 0, size.width(), size.height());
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundBrush(spec.background);
    chart->setBackgroundPen(spec.edge.isValid() ? QPen(spec.edge) : QPen(Qt::NoPen));
    chart->legend()->hide();
    chart->setPlotAreaBackgroundVisible(true);
    chart->setPlotAreaBackgroundBrush(spec.plotBackground);
    chart->setPlotAreaBackgroundPen(QPen(spec.plotEdge));

    // Two sets share the bars when they have two colours: the second colour's bars are the
    // selected bars of the one set, so every bar keeps its place and its value label.
    auto* set = new QBarSet(QString());
    for (double v : spec.values) {
        *set << v;
    }
    const QColor first = BarColour(spec, 0);
    if (spec.gradientTo.isValid()) {
        QLinearGradient g(0, 0, 0, size.height());
        g.setCoordinateMode(QGradient::LogicalMode);
        g.setColorAt(0, spec.barColour);
        g.setColorAt(1, spec.gradientTo);
        set->setBrush(g);
    } else {
        set->setColor(first);
    }
    set->setBorderColor(first.darker(150));
    QColor second;
    for (size_t i = 0; i < spec.values.size(); ++i) {
        const QColor c = BarColour(spec, i);
        if (c != first) {
            second = c;
            set->selectBar(static_cast<int>(i));
        }
    }
    if (second.isValid()) {
        set->setSelectedColor(second);
    }
    set->setLabelFont(spec.valueFont);
    set->setLabelColor(spec.textColour);
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.6);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(6);
    chart->addSeries(series);

    auto* x = new QBarCategoryAxis;
    x->append(spec.labels.mid(0, static_cast<int>(spec.values.size())));
    x->setGridLineVisible(false);
    x->setLabelsFont(spec.labelFont);
    x->setLabelsColor(spec.textColour);
    x->setLabelsAngle(spec.labelAngle == 0 ? 0 : -spec.labelAngle);
    x->setTitleText(spec.xTitle);
    x->setTitleFont(spec.axisTitleFont);
    x->setTitleBrush(spec.textColour);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    auto* y = new QValueAxis;
    const double largest =
        spec.values.empty() ? 0 : *std::max_element(spec.values.begin(), spec.values.end());
    if (spec.scale) {
        y->setRange(0, spec.scale->upper);
        y->setTickType(QValueAxis::TicksDynamic);
        y->setTickAnchor(0);
        y->setTickInterval(spec.scale->tick);
    } else {
        y->setRange(0, largest <= 0 ? 1 : largest * 1.15);
        y->applyNiceNumbers();
    }
    y->setMinorTickCount(0);
    y->setGridLineColor(spec.horizontalGrid);
    y->setLabelsFont(spec.labelFont);
    y->setLabelsColor(spec.textColour);
    y->setTitleText(spec.yTitle);
    y->setTitleFont(spec.axisTitleFont);
    y->setTitleBrush(spec.textColour);
    y->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->setPlotArea(QRectF(spec.plotArea));
    // Lay the chart out now: it normally waits for the event loop.
    QCoreApplication::sendPostedEvents();
    if (chart->layout()) {
        chart->layout()->activate();
    }

    painter.save();
    painter.translate(target.topLeft());
    painter.scale(static_cast<double>(target.width()) / size.width(),
                  static_cast<double>(target.height()) / size.height());
    const QRect whole(QPoint(0, 0), size);
    painter.fillRect(whole, spec.background);
    scene.render(&painter, QRectF(whole), QRectF(whole));

    // The 3-D look: a lighter top and a darker side on every bar.
    if (spec.threeD && !spec.values.empty()) {
        const int n = static_cast<int>(spec.values.size());
        const double slot = static_cast<double>(spec.plotArea.width()) / n;
        const double depth = std::max(2.0, slot * 0.12);
        for (int i = 0; i < n; ++i) {
            const QPointF top = chart->mapToPosition(QPointF(i, spec.values[i]), series);
            const QPointF base = chart->mapToPosition(QPointF(i, 0), series);
            const double half = slot * 0.3;
            const QColor c = BarColour(spec, static_cast<size_t>(i));
            const double right = top.x() + half;
            QPolygonF side;
            side << QPointF(right, top.y()) << QPointF(right + depth, top.y() - depth)
                 << QPointF(right + depth, base.y() - depth) << QPointF(right, base.y());
            QPolygonF cap;
            cap << QPointF(top.x() - half, top.y()) << QPointF(top.x() - half + depth, top.y() - depth)
                << QPointF(right + depth, top.y() - depth) << QPointF(right, top.y());
            painter.setPen(Qt::NoPen);
            if (spec.values[i] > 0) {
                painter.setBrush(c.darker(140));
                painter.drawPolygon(side);
                painter.setBrush(c.lighter(130));
                painter.drawPolygon(cap);
            }
        }
    }

    // The title in its band, across the top.
    if (!spec.title.isEmpty()) {
        const QFontMetrics metrics(spec.titleFont);
        const QRect band(0, 0, size.width(), metrics.height() + metrics.height() / 2);
        if (spec.titleBand) {
            QLinearGradient g(band.topLeft(), band.bottomLeft());
            for (const GradientStop& s : TitleBandStops()) {
                g.setColorAt(s.position, s.colour);
            }
            painter.fillRect(band, g);
            RaisedEdge(painter, band.adjusted(0, 0, -1, -1));
        }
        painter.setPen(spec.textColour);
        painter.setFont(spec.titleFont);
        painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, spec.title);
    }
    if (spec.edge.isValid()) {
        painter.setPen(spec.edge);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(whole.adjusted(0, 0, -1, -1));
    }
    if (spec.raised) {
        RaisedEdge(painter, whole.adjusted(1, 1, -2, -2));
    }
    painter.restore();
}

QImage RenderBarChart(const BarChartSpec& spec) {
    QImage image(spec.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(spec.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintBarChart(painter, QRect(QPoint(0, 0), spec.size), spec);
    painter.end();
    return image;
}

} // namespace platform::ui
