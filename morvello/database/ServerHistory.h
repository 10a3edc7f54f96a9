#pragma once
// Histories of a main database on a PostgreSQL server: each is a schema of the main database (so
// that an archive moves its rows in one transaction of the server), named by the user as a file
// history is. A window on a history opens the main database's address with the history's schema
// first in the search path.
#include <string>
#include <string_view>

// The rule a history's name follows, in English (for tools).
inline constexpr const char* kHistorySchemaNameRule =
    "a history on a server is named by 1 to 63 small letters (a-z), digits and underscores, "
    "beginning with a letter";

// True when text names a history on the server: it follows kHistorySchemaNameRule, and is not a
// schema of the server's own (pg_...) nor information_schema.
bool IsHistorySchemaName(std::string_view text);

// The address of the history schema of the main database at mainAddress (a URI or libpq's
// keywords): the same server, database and user, with the schema first in the search path. Empty
// when schema is no history name.
std::string HistoryAddress(const std::string& mainAddress, const std::string& schema);

// The history schema an address names (HistoryAddress's), empty when it names none.
std::string HistorySchemaOf(const std::string& address);
