/*
 * Makes fonts from the face names and heights that Windows programs use. FontFromHeight takes its
 * face from MapFaceName, then reads the sign of the height to decide between setting the em size
 * directly and measuring the face first.
 */
#include "platform/ui/Fonts.h"

#include <QFontMetricsF>
#include <cmath>

namespace platform::ui {

QFont DialogFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QString MapFaceName(const QString& windowsFace) {
    const QString face = windowsFace.trimmed();
    if (face.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (face.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (face.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0 ||
        face.compare(QLatin1String("Courier"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Mono");
    if (face.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return DialogFont().family();
    return face;
}

QFont FontFromHeight(const QString& windowsFace, int height, bool bold, bool italic) {
    QFont font(MapFaceName(windowsFace));
    font.setBold(bold);
    font.setItalic(italic);
    // Height 0 asks for a default size, here an em height of 12 pixels.
    if (height == 0)
        height = -12;
    if (height < 0) {
        font.setPixelSize(-height);
        return font;
    }
    // Scale so that ascent + descent come to the asked cell height.
    QFont probe(font);
    // The probe copies the bold and italic settings, so it measures the style in use. If 100
    // pixels give a cell of 115, a height of 23 becomes 20 pixels.
    probe.setPixelSize(100);
    const QFontMetricsF metrics(probe);
    const double cell = metrics.ascent() + metrics.descent();
    const int pixels = cell > 0 ? static_cast<int>(std::lround(height * 100.0 / cell)) : height;
    // Qt accepts only pixel sizes above zero.
    font.setPixelSize(pixels > 0 ? pixels : 1);
    return font;
}

} // namespace platform::ui
