#pragma once
// Saves a picture of a widget (as drawn now, offscreen too) as a PNG file, for tests that keep
// screenshots of the programs' windows.
#include <QString>

class QWidget;

namespace platform::ui {

// Writes <folder>/<name>.png (folder created when missing). Returns the path, or an empty text
// when the file could not be written.
QString SaveScreenshot(QWidget* widget, const QString& folder, const QString& name);

// The screenshots folder of a build: <build>/screenshots, found from a tests' binary folder
// such as SUITE_BIN_DIR (<build>/bin). The environment variable SUITE_SCREENSHOT_DIR, when set,
// wins.
QString ScreenshotFolder(const QString& binFolder);

} // namespace platform::ui
