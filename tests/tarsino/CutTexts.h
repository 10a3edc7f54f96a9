#pragma once
// A paint device that draws nothing and notes every text drawn wider than the clip it is drawn
// in: a text the reader sees cut. Qt clips a text to its rectangle only when it does not fit, so
// any text that overruns its clip is one shown without some of its characters. Rules of dashes,
// which fill their cells, are left out.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "platform/ui/GridCtrl.h"

namespace tarsino_test {

class CutTexts : public QPaintDevice {
public:
    // A device of that resolution and size in pixels.
    CutTexts(int dpi, const QSize& size)
        : m_engine(std::make_unique<Engine>(m_cut, m_longest, m_drawn)), m_dpi(dpi), m_size(size) {}
    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    // The texts drawn cut, each with the width it needed and the width it had.
    const QStringList& Cut() const { return m_cut; }
    // The number of characters of the longest text drawn, cut or not.
    qsizetype Longest() const { return m_longest; }
    // Every text drawn, with its font.
    struct Drawn {
        QString text;
        QFont font;
    };
    const QList<Drawn>& AllDrawn() const { return m_drawn; }

    // The texts of a grid's rows that its cells show cut (its rows drawn as they are on screen).
    static QStringList OfGrid(const platform::ui::GridCtrl& grid) {
        CutTexts device(grid.logicalDpiY(), QSize(grid.TotalWidth() + 1, grid.TotalHeight() + 1));
        {
            QPainter painter(&device);
            painter.setFont(grid.font());
            grid.PaintRows(painter, QPoint(0, 0), 1.0, grid.GetFixedRowCount(), grid.GetRowCount() - 1, true);
        }
        return device.Cut();
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / (10 * m_dpi);
        case PdmHeightMM:
            return m_size.height() * 254 / (10 * m_dpi);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_dpi;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine(QStringList& cut, qsizetype& longest, QList<Drawn>& drawn)
            : QPaintEngine(QPaintEngine::AllFeatures), m_cut(cut), m_longest(longest), m_drawn(drawn) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            m_longest = std::max(m_longest, item.text().size());
            m_drawn.append({item.text(), item.font()});
            QPainter* p = painter();
            if (!p->hasClipping())
                return;
            const QRectF clip = p->clipBoundingRect();
            if (clip.width() < 1)
                return; // a hidden column
            const QString text = item.text();
            if (std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'-'; }))
                return; // a rule of dashes, which fills its cell
            if (at.x() < clip.left() - 0.5 || at.x() + item.width() > clip.right() + 0.5)
                m_cut
                    << QString("%1 (needs %2, has %3)").arg(item.text()).arg(item.width()).arg(clip.width());
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        QStringList& m_cut;
        qsizetype& m_longest;
        QList<Drawn>& m_drawn;
    };

    QStringList m_cut;
    qsizetype m_longest = 0;
    QList<Drawn> m_drawn;
    std::unique_ptr<Engine> m_engine;
    int m_dpi;
    QSize m_size;
};

} // namespace tarsino_test
