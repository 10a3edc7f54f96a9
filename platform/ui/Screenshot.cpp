/*
 * Grabs a widget into a PNG file and works out the folder for such pictures.
 */
#include "platform/ui/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace platform::ui {

QString SaveScreenshot(QWidget* widget, const QString& folder, const QString& name) {
    if (!widget || !QDir().mkpath(folder))
        return {};
    // Handles pending layout and paint events first, or the picture could show an older state.
    QApplication::processEvents();
    const QPixmap picture = widget->grab();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return picture.save(path, "PNG") ? path : QString();
}

QString ScreenshotFolder(const QString& binFolder) {
    const QString fromEnvironment = qEnvironmentVariable("SUITE_SCREENSHOT_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // A folder of /build/bin gives /build/screenshots; cleanPath folds the ".." in the text alone.
    return QDir::cleanPath(binFolder + QStringLiteral("/../screenshots"));
}

} // namespace platform::ui
