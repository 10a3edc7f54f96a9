#pragma once
// The move of audit database files (the main one and its histories) into a database on a
// PostgreSQL server: every row of each file's tables copied into the server's tables (the main
// file's into the database's own, each history's into a schema of the database named for it),
// all in one transaction that is committed only when each table on the server holds as many rows
// as the file, with the same checksum.
#include <string>
#include <vector>

namespace auditmove {

// One file to move, and where: schema empty for the main database's tables, else the name of the
// history's schema (HistorySchemaName).
struct MoveSource {
    std::string file;
    std::string schema;
};

// What was moved of one table: its rows and their checksum, equal on both sides.
struct TableMoved {
    std::string file;
    std::string schema; // empty: the database's own tables
    std::string table;
    long long rows = 0;
    std::string checksum;
};

struct MoveResult {
    bool ok = false;
    std::string error; // why nothing was moved, in English, naming the file or the server
    std::vector<TableMoved> tables;
};

// Copies every source into the server database at address (a postgresql:// URI or libpq's
// keywords), making the tables (and schemas) that are missing. Refused, with nothing written:
// a source that is no audit database, a schema that is no valid name, a target that holds rows
// already, a server that fails. A failure after the copy began rolls all of it back.
MoveResult MoveToServer(const std::vector<MoveSource>& sources, const std::string& address);

} // namespace auditmove
