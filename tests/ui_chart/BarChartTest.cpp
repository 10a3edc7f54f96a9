// The bar chart helper: sizes, title band, bar colours (one colour, a gradient, a colour per
// bar) and the printed scale, probed in rendered pixels.
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/ui/chart/BarChart.h"
#include "tests/support/QtApplicationEnvironment.h"

using namespace platform::ui;

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_ui_chart"));

constexpr double kTicks[] = {100000, 50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100,
                             50,     20,    10,    5,     2,    1,    0.5,  0.2, 0.1};

BarChartContent Content(QSize size, QRect plot, int bars) {
    BarChartContent s;
    s.size = size;
    s.plotArea = plot;
    s.title = QStringLiteral("Title");
    s.titleFont.setPointSize(12);
    for (int i = 0; i < bars; ++i) {
        s.labels << QString::asprintf("%02d", i);
        s.values.push_back(i % 2 == 0 ? 10 : 2);
    }
    s.threeD = false;
    return s;
}

// The centre of bar i near the plot's bottom.
QPoint BarFoot(const BarChartContent& s, int i) {
    const double slot = static_cast<double>(s.plotArea.width()) / static_cast<double>(s.values.size());
    return {static_cast<int>(s.plotArea.left() + (i + 0.5) * slot), s.plotArea.bottom() - 3};
}

bool IsGreen(QColor c) {
    return c.green() > 100 && c.red() < 80 && c.blue() < 80;
}
bool IsRed(QColor c) {
    return c.red() > 100 && c.green() < 80 && c.blue() < 80;
}

} // namespace

TEST(BarChart, ScreenChartsHaveTheirSizesTitleBandAndBarColours) {
    // The consumption chart: 24 green bars fading to white towards the bottom.
    BarChartContent cons = Content({750, 380}, {60, 60, 630, 260}, 24);
    cons.gradientTo = Qt::white;
    cons.labelAngle = 90;
    const QImage a = RenderBarChart(cons);
    ASSERT_EQ(a.size(), QSize(750, 380));
    const QColor band = a.pixelColor(4, 6);
    EXPECT_EQ(band.red(), band.green());
    EXPECT_EQ(band.green(), band.blue());
    EXPECT_GE(band.red(), 0xC0);
    const QColor high = a.pixelColor(BarFoot(cons, 0).x(), cons.plotArea.top() + 100);
    EXPECT_TRUE(IsGreen(high) || (high.green() > high.red() && high.green() > high.blue()))
        << high.name().toStdString();
    const QColor low = a.pixelColor(BarFoot(cons, 0));
    EXPECT_GT(low.red(), high.red()) << "the bar fades towards white";
    // Between two bars: the plot background.
    EXPECT_EQ(a.pixelColor(cons.plotArea.left() + 2, cons.plotArea.bottom() - 3), QColor(Qt::white));

    // The rotation chart: red below 1, green from 1.
    BarChartContent rot = Content({515, 380}, {60, 60, 395, 260}, 10);
    for (int i = 0; i < 10; ++i) {
        rot.values[i] = i < 5 ? 0.5 : 1.5;
        rot.barColours.push_back(i < 5 ? QColor(0xFF, 0, 0) : QColor(0, 0xFF, 0));
    }
    const QImage b = RenderBarChart(rot);
    ASSERT_EQ(b.size(), QSize(515, 380));
    for (int i = 0; i < 10; ++i) {
        const QColor c = b.pixelColor(BarFoot(rot, i));
        EXPECT_TRUE(i < 5 ? IsRed(c) : IsGreen(c)) << i << " " << c.name().toStdString();
    }
}

TEST(BarChart, PrintedChartPaintsIntoTheTargetWithItsOwnScale) {
    BarChartContent s = Content({1200, 600}, {200, 60, 950, 450}, 7);
    s.titleBand = false;
    s.scale = LinearScaleFor(10, kTicks);
    s.barColour = QColor(0x00, 0x80, 0x00);
    QImage page(1400, 800, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    PaintBarChart(painter, QRect(100, 100, 1200, 600), s);
    painter.end();
    const QPoint foot = BarFoot(s, 0) + QPoint(100, 100);
    EXPECT_EQ(page.pixelColor(foot), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(page.pixelColor(50, 50), QColor(Qt::white)) << "nothing outside the target";
}

TEST(BarChart, PrintedScale) {
    struct Case {
        double largest, upper, tick;
    } const cases[] = {
        {0, 120, 10},                                  // all zero
        {7, 8.05, 0.5},                                // 0.805: the first entry below it
        {100 / 1.15, 100, 5},                          // a tenth equal to an entry takes the next smaller one
        {50000, 57500, 5000}, {0.05, 0.0575, 0.00575}, // below every entry: the tenth itself
    };
    for (const Case& k : cases) {
        const ChartScale s = LinearScaleFor(k.largest, kTicks);
        EXPECT_NEAR(s.upper, k.upper, 1e-9) << k.largest;
        EXPECT_NEAR(s.tick, k.tick, 1e-9) << k.largest;
    }
}

// Value labels stand above the bars' 3-D tops, however deep the tops of wide bars are, and the
// chart draws no frame of its own inside its edge, where the axis titles lie.
TEST(BarChart, ValueLabelsStandAboveTheTopsAndTitlesMeetNoFrame) {
    BarChartContent week = Content({750, 380}, {60, 60, 630, 260}, 7);
    week.threeD = true;
    week.edge = Qt::black;
    week.xTitle = QStringLiteral("Day of the week");
    week.valueFont.setPixelSize(12);
    week.values.assign(7, 10);
    const QImage image = RenderBarChart(week);
    auto dark = [](QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    for (int i = 0; i < 7; ++i) {
        const int x = BarFoot(week, i).x();
        // The bar's top, its 3-D top included: the first coloured pixel from the plot's top
        // down, a little right of the bar's centre (where the top leans).
        int top = week.plotArea.top();
        while (top < week.plotArea.bottom() && !IsGreen(image.pixelColor(x + 4, top)) &&
               !(image.pixelColor(x + 4, top).green() > image.pixelColor(x + 4, top).red() + 40)) {
            ++top;
        }
        ASSERT_LT(top, week.plotArea.bottom()) << i;
        int text = 0;
        for (int y = top - 16; y < top; ++y) {
            for (int dx = -12; dx <= 16; ++dx) {
                text += dark(image.pixelColor(x + dx, y)) ? 1 : 0;
            }
        }
        // The whole label "10" (some 30 dark pixels), not its upper rows only.
        EXPECT_GT(text, 24) << "bar " << i << ": its label is not above its top";
    }
    // Between the plot and the edge, left of the axis title: no line across.
    for (int y = week.plotArea.bottom() + 2; y < week.size.height() - 2; ++y) {
        EXPECT_FALSE(dark(image.pixelColor(20, y)) && dark(image.pixelColor(40, y)) &&
                     dark(image.pixelColor(700, y)))
            << "a frame line at y " << y;
    }
}
