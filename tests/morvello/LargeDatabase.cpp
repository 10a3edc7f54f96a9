#include "LargeDatabase.h"

#include <QString>
#include <filesystem>
#include <unistd.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"

namespace fs = std::filesystem;

namespace {

// 20 machines at one location, reads of 1000 operations, types 1 to 9, 300 keys.
bool MakeLargeDatabase(const std::string& path) {
    {
        CAuditDatabase db(path);
        if (!db.CreateIfMissing()) {
            return false;
        }
    }
    ExecSql(path,
            QStringLiteral("INSERT INTO Audit "
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT CAST(100 + i % 20 AS TEXT), '7', i / 1000, '260601', '1200', "
                           "%2 + 2 * i, 1 + i % 9, i % 500, i % 100, 1 + i % 300, i % 10000, i FROM n")
                .arg(kLargeDatabaseRows - 1)
                .arg(kLargeDatabaseFirstTime));
    return true;
}

} // namespace

bool CopyLargeDatabase(const std::string& path) {
    const std::string cache = std::string(SUITE_BIN_DIR) + "/../morvello-million-rows.mdb";
    if (!fs::exists(cache)) {
        // Made under a name of its own and renamed: tests running side by side never see half.
        const std::string temp = cache + "." + std::to_string(::getpid());
        fs::remove(temp);
        if (!MakeLargeDatabase(temp)) {
            return false;
        }
        std::error_code error;
        fs::rename(temp, cache, error);
        if (error) {
            return false;
        }
    }
    std::error_code error;
    fs::copy_file(cache, path, fs::copy_options::overwrite_existing, error);
    return !error;
}
