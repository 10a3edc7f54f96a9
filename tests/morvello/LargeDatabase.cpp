#include "LargeDatabase.h"

#include <filesystem>
#include <unistd.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"

namespace fs = std::filesystem;

namespace {

bool MakeLargeDatabase(const std::string& path) {
    {
        CAuditDatabase db(path);
        if (!db.CreateIfMissing()) {
            return false;
        }
    }
    ExecSql(path, LargeDatabaseInsertSql());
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
