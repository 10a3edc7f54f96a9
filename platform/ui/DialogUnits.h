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

    // The base units of the classic dialog font (ControlHost's until a font is given). Sizes in
    // pixels that a window's code gives for that font are scaled with ScaleX/ScaleY.
    static constexpr int kClassicBaseX = 6;
    static constexpr int kClassicBaseY = 13;

    int ToPixelsX(int dluX) const;
    int ToPixelsY(int dluY) const;
    QRect ToPixels(const QRect& dluRect) const;
    QSize ToPixels(const QSize& dluSize) const;
    // Pixels of the classic dialog font in this font's pixels, rounded; a smaller font keeps
    // the classic size, so text that fits the classic layout still fits.
    int ScaleX(int classicPixels) const;
    int ScaleY(int classicPixels) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace platform::ui
