#pragma once
// The throwaway PostgreSQL server of the tests (started by the fixture pgserver, its socket
// folder in SUITE_PG_HOST) and databases of one test on it.
#include <string>
#include <vector>

#include "morvello/database/LibpqHandles.h"

namespace testserver {

// The server's socket folder; empty when the tests run without the server (the test is skipped).
std::string Host();
// The port of its socket (and of its TLS listener on 127.0.0.1).
int Port();
// The address of a database of the server in the form the programs take: a postgresql:// URI
// over the socket folder, as user (the superuser suite when empty), with more query parameters
// (extra, "sslmode=require", say) when given.
std::string Uri(const std::string& database, const std::string& user = {}, const std::string& extra = {});

// A connection to a database of the server as its superuser, over the socket folder; fails the
// test when it cannot be made.
libpq::Connection Connect(const std::string& database);
// Runs statements on a database of the server as its superuser; fails the test on error.
void Exec(const std::string& database, const std::string& sql);
// The rows of a query, each field as text ("NULL" for null).
std::vector<std::vector<std::string>> Rows(const std::string& database, const std::string& sql);

// Every operation of a database's Audit (each column but the running number, which an import
// gives), in one order: the same query on a database file gives rows to compare.
inline constexpr const char* kOperationsQuery =
    "SELECT \"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", \"Ora Lettura\", "
    "\"Ora Operazione\", \"Tipo\", \"Valore\", \"Selezione\", \"Utente\", \"Valore chiave\" "
    "FROM Audit ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11";

// A new empty database, named after the running test, dropped with the object.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::string& suffix = {});
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const std::string& Name() const { return m_name; }
    std::string Uri(const std::string& user = {}, const std::string& extra = {}) const {
        return testserver::Uri(m_name, user, extra);
    }

private:
    std::string m_name;
};

} // namespace testserver

// Skips the test when no server was started for it (a test binary run by hand).
#define REQUIRE_TEST_SERVER()                                                                                \
    do {                                                                                                     \
        if (testserver::Host().empty()) {                                                                    \
            GTEST_SKIP() << "no test server (SUITE_PG_HOST): run through ctest or scripts/test";             \
        }                                                                                                    \
    } while (false)
