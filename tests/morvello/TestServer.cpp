/*
 * Reaches a PostgreSQL server through libpq, taking its folder from SUITE_PG_HOST and its port
 * from a file in that folder. Exec and Rows open a new connection through Connect on each call, so
 * temporary tables, SET values or an open transaction do not carry over to the next call.
 * ScratchDatabase builds on Exec to create and drop its database. SQL errors are recorded as
 * non-fatal failures, so the calling test goes on after them.
 */
#include "tests/morvello/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "morvello/database/LibpqHandles.h"

namespace testserver {
namespace {

using libpq::Result;

// Percent-encodes one part of a URI byte by byte: '/' is 0x2F and becomes "%2F", so the folder
// /tmp/pg can stand as the host, "%2Ftmp%2Fpg".
std::string Encoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') {
            out += c;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
            out += digits[static_cast<unsigned char>(c) & 15];
        }
    }
    return out;
}

} // namespace

libpq::Connection Connect(const std::string& database) {
    const std::string host = Host();
    const std::string port = std::to_string(Port());
    const char* keys[] = {"host", "port", "dbname", "user", nullptr};
    const char* values[] = {host.c_str(), port.c_str(), database.c_str(), "suite", nullptr};
    // With 0 as the last argument, libpq takes the database name literally and does not parse it
    // as a connection string.
    libpq::Connection connection(PQconnectdbParams(keys, values, 0));
    EXPECT_EQ(PQstatus(connection.get()), CONNECTION_OK)
        << "test server " << Host() << ": " << PQerrorMessage(connection.get());
    return connection;
}

std::string Host() {
    const char* host = std::getenv("SUITE_PG_HOST");
    return host != nullptr ? host : "";
}

// Gives 0 when the file is missing or holds no number.
int Port() {
    std::ifstream in(Host() + "/port");
    int port = 0;
    in >> port;
    return port;
}

std::string Uri(const std::string& database, const std::string& user, const std::string& extra) {
    std::string uri = "postgresql://" + Encoded(user.empty() ? "suite" : user) + "@" + Encoded(Host()) + ":" +
                      std::to_string(Port()) + "/" + Encoded(database);
    // extra goes in as it stands, so its values must already be encoded.
    if (!extra.empty()) {
        uri += "?" + extra;
    }
    return uri;
}

void Exec(const std::string& database, const std::string& sql) {
    const libpq::Connection connection = Connect(database);
    Result result(PQexec(connection.get(), sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(connection.get());
}

std::vector<std::vector<std::string>> Rows(const std::string& database, const std::string& sql) {
    const libpq::Connection connection = Connect(database);
    Result result(PQexec(connection.get(), sql.c_str()));
    std::vector<std::vector<std::string>> rows;
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQerrorMessage(connection.get());
        return rows;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        auto& fields = rows.emplace_back();
        for (int field = 0; field < PQnfields(result.get()); ++field) {
            // PQgetvalue gives an empty string for null, so null is asked for first.
            fields.push_back(PQgetisnull(result.get(), row, field) ? "NULL"
                                                                   : PQgetvalue(result.get(), row, field));
        }
    }
    return rows;
}

ScratchDatabase::ScratchDatabase(const std::string& suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("t_") + (info != nullptr ? info->name() : "test") + suffix + "_" +
                       std::to_string(::getpid());
    // No quote remains that could end the quoted name in the SQL: "t_MovesRows-b_4711" becomes
    // "t_movesrows_b_4711".
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    });
    // PostgreSQL cuts identifiers at 63 bytes; cutting here keeps Name() equal to the server's
    // name.
    m_name = name.substr(0, 63);
    // DROP and CREATE go as two calls, since PQexec runs a string of several statements as one
    // transaction, where PostgreSQL refuses both.
    Exec("postgres", "DROP DATABASE IF EXISTS \"" + m_name + "\" WITH (FORCE)");
    Exec("postgres", "CREATE DATABASE \"" + m_name + "\"");
}

ScratchDatabase::~ScratchDatabase() {
    // FORCE ends sessions still open on the database, which would otherwise make the drop fail.
    Exec("postgres", "DROP DATABASE IF EXISTS \"" + m_name + "\" WITH (FORCE)");
}

} // namespace testserver
