#pragma once
// Dialog units: the layout unit of dialog templates, a quarter of the font's average character
// width horizontally and an eighth of its height vertically.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace platform::ui {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    int ToPixelsX(int dluX) const;
    int ToPixelsY(int dluY) const;
    QRect ToPixels(const QRect& dluRect) const;
    QSize ToPixels(const QSize& dluSize) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace platform::ui
