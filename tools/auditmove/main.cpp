// auditmove [--history FILE[=NAME]]... DB ADDRESS: copies an audit database file and its history
// files into a database on a PostgreSQL server (a postgresql:// URI or libpq's keywords): the main
// file's rows into the server database's own tables, each history's into a schema of it (NAME, by
// default the file's name). Everything is copied in one transaction, committed once every table on
// the server holds as many rows as its file, with the same checksum; then one line per table is
// printed: the table, its rows, its checksum, the file and where its rows went. Exit status 0 when
// everything was moved, 1 when nothing was (the reason on standard error), 2 for a wrong command
// line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerHistory.h"
#include "tools/CommandLine.h"
#include "tools/auditmove/DatabaseMove.h"

namespace {

// The history's name on the server made of its file's name: small letters, digits and
// underscores, beginning with a letter.
std::string DefaultHistoryName(const std::string& file) {
    std::string name;
    for (const char c : std::filesystem::path(file).stem().string()) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (c >= 'A' && c <= 'Z') {
            name += static_cast<char>(c - 'A' + 'a');
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    if (name.empty() || name[0] < 'a' || name[0] > 'z') {
        name = "h" + name;
    }
    return name.substr(0, 63);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Copies an audit database file and its histories into a database on a PostgreSQL server, "
                 "checking every table's rows by their count and a checksum, and tells what it moved. "
                 "The server database is named as libpq names one (a postgresql:// URI or libpq's keywords, "
                 "service=NAME among them); a password comes from ~/.pgpass or the environment, never from "
                 "the command line. Each history goes into a schema of the server database, named NAME "
                 "(small letters, digits and underscores; by default its file's name). The tables on the "
                 "server must be empty: nothing is moved into a database that holds rows.\n"
                 "Exit status: 0 when everything was moved, 1 when nothing was (the reason on standard "
                 "error), 2 for a wrong command line.",
                 "auditmove"};
    std::string database;
    std::string address;
    std::vector<std::string> histories;
    app.add_option("--history", histories,
                   "a history database file, and the name of its schema on the server")
        ->type_name("FILE[=NAME]");
    app.add_option("DB", database, "the audit database file (AuditEstesa.mdb)")->required();
    app.add_option("ADDRESS", address, "the server database: postgresql://... or service=NAME")->required();
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0) {
        return status;
    }
    std::vector<auditmove::MoveSource> sources{{database, {}}};
    for (const std::string& history : histories) {
        // FILE=NAME, unless a file of that whole name exists.
        const size_t equals = history.rfind('=');
        auditmove::MoveSource source{history, DefaultHistoryName(history)};
        if (equals != std::string::npos && !std::filesystem::exists(history)) {
            source = {history.substr(0, equals), history.substr(equals + 1)};
            if (!IsHistorySchemaName(source.schema)) {
                std::fprintf(stderr, "auditmove: \"%s\" cannot name a history: %s\n", source.schema.c_str(),
                             kHistorySchemaNameRule);
                return 1;
            }
        }
        for (const auto& other : sources) {
            if (other.schema == source.schema && !other.schema.empty()) {
                std::fprintf(stderr, "auditmove: two histories go to \"%s\"; name them with FILE=NAME\n",
                             source.schema.c_str());
                return 2;
            }
        }
        sources.push_back(source);
    }
    const auditmove::MoveResult result = auditmove::MoveToServer(sources, address);
    if (!result.ok) {
        std::fprintf(stderr, "auditmove: nothing was moved: %s\n", result.error.c_str());
        return 1;
    }
    // The server and database the rows went to, as the address names them (never a password: one
    // in the address is refused).
    const std::string shown = ParseServerAddress(address).shown;
    long long rows = 0;
    for (const auto& table : result.tables) {
        const std::string where = table.schema.empty() ? shown : "history " + table.schema;
        if (table.checksum.empty()) {
            std::printf("%s\t%lld\t-\t%s\t%s (reads known to the server)\n", table.table.c_str(), table.rows,
                        table.file.c_str(), where.c_str());
        } else {
            std::printf("%s\t%lld\t%s\t%s\t%s\n", table.table.c_str(), table.rows, table.checksum.c_str(),
                        table.file.c_str(), where.c_str());
            rows += table.table == "Audit" ? table.rows : 0;
        }
    }
    std::printf("moved %lld audit %s from %zu %s, every table checked by its count and checksum\n", rows,
                rows == 1 ? "row" : "rows", sources.size(), sources.size() == 1 ? "file" : "files");
    return 0;
}
