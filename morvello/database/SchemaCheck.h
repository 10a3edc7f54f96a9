#pragma once
// The tables of an audit database, for both engines (the database layer's own header).
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

// Why a database is none of this program's, or empty when it is one: table Audit with its twelve
// columns in their order, and table Locazioni with its five (an older database: its first three).
// columnsOf gives a table's column names in their order (none when there is no such table).
std::string ForeignTablesReason(const std::function<QStringList(const char* table)>& columnsOf);

// The statements that make the tables and indexes on a PostgreSQL server.
std::vector<QString> ServerSchemaStatements();

// Importers of one server database take turns read by read (an advisory lock of the transaction,
// held to its end), so that the running numbers of their rows stay unique and follow each other;
// the read's identification is kept unique by the server all the same. So does the making of the
// tables on first use.
constexpr long long kServerImportLock = 0x4d6f727600000001LL;

// libpq's connection under Qt's driver of an open server database; null for any other.
struct pg_conn;
pg_conn* ServerConnection(const QSqlDatabase& db);
