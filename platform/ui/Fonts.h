#pragma once
// Fonts named by the Windows programs, drawn with the fonts of this platform.
#include <QFont>
#include <QString>

namespace platform::ui {

// The dialog font: the platform's sans font at 8 points (for "MS Sans Serif" 8).
QFont DialogFont();

// Maps a Windows face name to an installed face: "Arial" -> "Liberation Sans",
// "Times New Roman" -> "Liberation Serif", "Courier New"/"Courier" -> "Liberation Mono",
// "MS Sans Serif" -> the dialog font's family. Other names are returned as they are.
QString MapFaceName(const QString& windowsFace);

// A font of the given face with a pixel size taken from a Windows font height: a positive
// height is the cell height (ascent + descent), a negative one the character (em) height.
QFont FontFromHeight(const QString& windowsFace, int height, bool bold = false, bool italic = false);

} // namespace platform::ui
