#pragma once
// A database of a million operations for the tests of large results, made once per build folder
// and copied from there.
#include <QString>
#include <string>

// Operation times: kLargeDatabaseFirstTime plus 2 seconds per row (device clock), about 23 days
// from 1 June 2026 00:00.
constexpr long long kLargeDatabaseFirstTime = 1780272000LL;
constexpr int kLargeDatabaseRows = 1000000;

// Copies the database of a million rows to path (making it first when the build folder has
// none); false when it cannot.
bool CopyLargeDatabase(const std::string& path);

// The statement that fills a new database's table Audit with the million rows: 20 machines at one
// location, reads of 1000 operations, types 1 to 9, 300 keys.
inline QString LargeDatabaseInsertSql() {
    return QStringLiteral("INSERT INTO Audit "
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "SELECT CAST(100 + i % 20 AS TEXT), '7', i / 1000, '260601', '1200', "
                          "%2 + 2 * i, 1 + i % 9, i % 500, i % 100, 1 + i % 300, i % 10000, i FROM n")
        .arg(kLargeDatabaseRows - 1)
        .arg(kLargeDatabaseFirstTime);
}
