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

    // The default base units (ControlHost's until a font is given). Pixel sizes that a window's
    // code gives are meant for them and are scaled to the font in use with ScaleX/ScaleY.
    static constexpr int kDefaultBaseX = 6;
    static constexpr int kDefaultBaseY = 13;

    int ToPixelsX(int dluX) const;
    int ToPixelsY(int dluY) const;
    QRect ToPixels(const QRect& dluRect) const;
    QSize ToPixels(const QSize& dluSize) const;
    // Pixels for the default base units in this font's pixels, rounded; a smaller font keeps
    // the default size, so that text which fits the default layout still fits.
    int ScaleX(int pixels) const;
    int ScaleY(int pixels) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace platform::ui
