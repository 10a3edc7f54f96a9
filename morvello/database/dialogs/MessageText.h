#pragma once
// Deprecated: windows format a message with ControlHost::FormatMsg(n, args...). Kept only while
// code written against this header is merged.
// Message-table texts used as printf formats by the dialogs. The text is formatted as UTF-8 (so
// paths keep every character) through the checked formatter: a text whose conversions do not
// fit the arguments is shown as it stands.
#include <QString>
#include <string>

#include "platform/core/CheckedFormat.h"

namespace morvello {

template <class... Args> QString FormatMessageText(const QString& format, const Args&... args) {
    return QString::fromStdString(platform::FormatText(format.toStdString(), args...));
}

} // namespace morvello
