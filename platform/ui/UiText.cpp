/*
 * Converts text and paths between byte strings and QString, with UTF-8 as the step between.
 */
#include "platform/ui/UiText.h"

#include "platform/core/Cp1252.h"

namespace platform::ui {

QString FromCp1252(std::string_view text) {
    // ASCII bytes are the same in Latin-1 and Windows-1252, so plain text skips the intermediate
    // UTF-8 string.
    if (platform::IsAscii(text))
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const std::string utf8 = platform::Cp1252ToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1252(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return platform::Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString FromPath(const std::string& path) {
    return QString::fromStdString(path);
}

std::string ToPath(const QString& path) {
    return path.toStdString();
}

} // namespace platform::ui
