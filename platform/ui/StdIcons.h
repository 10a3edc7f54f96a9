#pragma once
// Pictures of the standard toolbar commands that the platform style does not provide.
#include <QIcon>

namespace platform::ui {

// A small printer, for Print commands and buttons (24 x 24).
QIcon PrinterIcon();

} // namespace platform::ui
