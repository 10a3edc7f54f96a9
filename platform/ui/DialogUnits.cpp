/*
 * Converts dialog units to pixels with two base units, measured from a font or given directly.
 * ScaleX and ScaleY instead enlarge pixel sizes meant for the default base units, and never shrink
 * them.
 */
#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
int MulDivRound(int value, int mul, int div) {
    // The 64-bit product cannot overflow, and halves round away from zero: 5 units at base 6 give
    // (30 + 2) / 4 = 8, and -5 gives -8.
    const long long product = static_cast<long long>(value) * mul;
    return static_cast<int>(product >= 0 ? (product + div / 2) / div : (product - div / 2) / div);
}
} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds the average of the 52 letters: a width of 312 gives 312 / 26 = 12, then 13 / 2 = 6.
    m_baseX = (width / 26 + 1) / 2;
    m_baseY = metrics.height();
    if (m_baseX < 1)
        m_baseX = 1;
    if (m_baseY < 1)
        m_baseY = 1;
}

int DialogUnits::ToPixelsX(int dluX) const {
    return MulDivRound(dluX, m_baseX, 4);
}

int DialogUnits::ToPixelsY(int dluY) const {
    return MulDivRound(dluY, m_baseY, 8);
}

QRect DialogUnits::ToPixels(const QRect& dluRect) const {
    const int left = ToPixelsX(dluRect.x());
    const int top = ToPixelsY(dluRect.y());
    // Edges are rounded, not sizes, so that adjoining controls still meet: at base 6, x 1 with
    // width 1 runs from 2 to 3.
    const int right = ToPixelsX(dluRect.x() + dluRect.width());
    const int bottom = ToPixelsY(dluRect.y() + dluRect.height());
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::ToPixels(const QSize& dluSize) const {
    return QSize(ToPixelsX(dluSize.width()), ToPixelsY(dluSize.height()));
}

int DialogUnits::ScaleX(int pixels) const {
    const double scale = std::max(1.0, m_baseX / static_cast<double>(kDefaultBaseX));
    return static_cast<int>(std::lround(pixels * scale));
}

int DialogUnits::ScaleY(int pixels) const {
    const double scale = std::max(1.0, m_baseY / static_cast<double>(kDefaultBaseY));
    return static_cast<int>(std::lround(pixels * scale));
}

} // namespace platform::ui
