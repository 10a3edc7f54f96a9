#pragma once
// Field values of the audit database as the reports and the export read them. The database
// holds UTF-8 text; the program's texts are Windows-1252 bytes, converted here at the boundary.
#include <QString>
#include <QVariant>
#include <string>
#include <string_view>

// The text of a field value: "NULL" for an empty or null value, integers in decimal, floating
// values "%e", texts as they stand, booleans "TRUE"/"FALSE".
std::string VariantToText(const QVariant& value);
// Whether the value is a whole number of any width (not a boolean).
bool IsWholeNumber(const QVariant& value);
// The value of an integer field; 0 for every other kind (null and text included).
long VariantToLong(const QVariant& value);
std::string BoolToText(bool flag);

// Windows-1252 bytes to the text the database stores, and back.
QString ToDbText(std::string_view cp1252);
std::string FromDbText(const QString& text);
