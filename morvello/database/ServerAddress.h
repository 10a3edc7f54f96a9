#pragma once
// A PostgreSQL database named as libpq names one, in place of a database file: a URI
// ("postgresql://user@host:port/database?sslmode=require", the host a socket folder when it
// starts with "/", written %2F in the host part or as ?host=/folder) or keywords
// ("service=office", "host=db.example port=5432 dbname=audit"), the service's from pg_service.conf.
// A password is never taken from the address: libpq finds it in ~/.pgpass (or PGPASSFILE) or in
// PGPASSWORD, so that no setting, log or message of the program holds one.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// True when text names a server database (a URI of the server, or libpq's keywords), not a file.
bool IsServerAddress(std::string_view text);

struct ServerAddress {
    // libpq's keywords with their values, in libpq's order, the password left out.
    std::vector<std::pair<std::string, std::string>> options;
    // The address less any password, for the window, the settings and messages: a URI as given,
    // keywords in libpq's order.
    std::string shown;
    // The address held a password (refused: a password is given through libpq's own means).
    bool hasPassword = false;
    // libpq's words when the text is no address it reads (a URI with a wrong part, say).
    std::string fault;

    // The value of a keyword, empty when not given.
    std::string Option(std::string_view keyword) const;
};

ServerAddress ParseServerAddress(const std::string& text);
