/*
 * Turns database field values, held as QVariant, into the program's Windows-1252 texts and
 * numbers. The stored type picks the format, and QString values pass through FromDbText, so
 * callers get converted bytes rather than UTF-8. IsWholeNumber decides which types VariantToLong
 * reads as numbers.
 */
#include "morvello/database/RecordValue.h"

#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"

std::string VariantToText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return "NULL";
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return BoolToText(value.toBool());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return std::to_string(value.toLongLong());
    case QMetaType::ULong:
    // Read unsigned: a value above the signed 64-bit maximum would otherwise print as negative.
    case QMetaType::ULongLong:
        return std::to_string(value.toULongLong());
    case QMetaType::UChar:
        // A byte shows in hexadecimal with at least two digits, so 10 gives "0x0A".
        return platform::FormatC("0x%02hX", static_cast<unsigned short>(value.toUInt()));
    case QMetaType::Float:
    case QMetaType::Double:
        return platform::FormatC("%e", value.toDouble());
    case QMetaType::QString:
        return FromDbText(value.toString());
    case QMetaType::QByteArray:
        // Bytes are copied as they are, with no character conversion.
        return value.toByteArray().toStdString();
    default:
        return std::string("VT_") + value.typeName();
    }
}

bool IsWholeNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

long VariantToLong(const QVariant& value) {
    // A byte (UChar) is not in IsWholeNumber's list, so it gives 0 here although VariantToText
    // shows it.
    if (value.isNull() || !IsWholeNumber(value)) {
        return 0;
    }
    return static_cast<long>(value.toLongLong());
}

std::string BoolToText(bool flag) {
    return flag ? "TRUE" : "FALSE";
}

QString ToDbText(std::string_view cp1252) {
    return QString::fromStdString(platform::Cp1252ToUtf8(cp1252));
}

std::string FromDbText(const QString& text) {
    return platform::Utf8ToCp1252(text.toStdString());
}
