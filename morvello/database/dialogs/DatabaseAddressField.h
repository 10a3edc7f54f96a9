#pragma once
// A field that names a database: a file's path, or a PostgreSQL server's database as libpq names
// one (a postgresql:// URI or keywords such as service=NAME). An address is taken only as it can
// be kept in the settings: one that holds a password, or that libpq cannot read, is refused here,
// before anything is stored.
#include <QString>
#include <string>

#include "platform/ui/UiText.h"

namespace morvello {

struct DatabaseAddressCheck {
    // Empty when the text can be taken; else why not, in the program's language, naming the
    // address without its password.
    QString refusal;
    // The text to show in the field: the address without its password, else the text as given.
    std::string shown;
};

DatabaseAddressCheck CheckDatabaseAddress(const std::string& text, const platform::ui::TextLookup& texts);

// The name a window on the database takes: for a history of a server's database its schema, for a
// server's database its name (else the service's, else the server's), for a file its name without
// the extension.
std::string DatabaseWindowName(const std::string& text);

} // namespace morvello
