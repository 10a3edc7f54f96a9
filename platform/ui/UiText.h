#pragma once
// Text at the boundary between the programs' Windows-1252 data and the widgets.
#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace platform::ui {

// Looks up a message text by its number (the program's message table). Returns an empty text
// for a number it does not hold.
using TextLookup = std::function<QString(int messageNumber)>;

// Windows-1252 bytes (files, message tables) to a widget text and back.
QString FromCp1252(std::string_view text);
std::string ToCp1252(const QString& text);

// File names: the file system's own encoding (UTF-8 on Linux).
QString FromPath(const std::string& path);
std::string ToPath(const QString& path);

} // namespace platform::ui
