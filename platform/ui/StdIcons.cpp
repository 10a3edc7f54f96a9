/*
 * Paints a small printer picture in code, so no image file is needed.
 */
#include "platform/ui/StdIcons.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace platform::ui {

QIcon PrinterIcon() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(Qt::white);
    p.drawRect(7, 2, 10, 7); // paper in
    // The parts go from back to front: the body spans y 9 to 17 and the outgoing sheet starts at
    // 14, so it must follow.
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(2, 9, 20, 8); // body
    p.setBrush(Qt::white);
    p.drawRect(6, 14, 12, 8); // paper out
    p.drawLine(8, 17, 16, 17);
    p.drawLine(8, 19, 14, 19);
    p.setPen(QColor(0, 160, 0));
    p.drawPoint(19, 11);
    return QIcon(pixmap);
}

} // namespace platform::ui
