#include "morvello/database/FileFailureWatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <sqlite3.h>

namespace {

thread_local std::optional<FileFailure> t_failure;

// The file system the watched one passes every call on to.
sqlite3_vfs* g_base = nullptr;

// A file opened through the watched file system: the real file object follows it.
struct WatchedFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name; // the engine keeps it until the file is closed; null for temporary files
};

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<WatchedFile*>(file)->real;
}

// Notes a failed change (rc not SQLITE_OK) to the file named name; the system's reason is read at
// once, before anything else can change it.
int Noted(int rc, const char* name) {
    if (rc != SQLITE_OK) {
        const int error = (rc & 0xff) == SQLITE_FULL ? ENOSPC : errno;
        t_failure = FileFailure{name != nullptr ? name : "", error};
    }
    return rc;
}

int Noted(int rc, sqlite3_file* file) {
    return Noted(rc, reinterpret_cast<WatchedFile*>(file)->name);
}

const sqlite3_io_methods kWatchedMethods = {
    3,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
    },
    [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        return Noted(Real(f)->pMethods->xWrite(Real(f), data, amount, offset), f);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return Noted(Real(f)->pMethods->xTruncate(Real(f), size), f); },
    [](sqlite3_file* f, int flags) { return Noted(Real(f)->pMethods->xSync(Real(f), flags), f); },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        // The log's shared memory file grows as it is mapped: on a full disk it cannot.
        const int rc = Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
        const char* name = reinterpret_cast<WatchedFile*>(f)->name;
        return rc == SQLITE_OK || rc == SQLITE_READONLY || name == nullptr
                   ? rc
                   : Noted(rc, (std::string(name) + "-shm").c_str());
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
    },
};

int OpenWatched(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* watched = reinterpret_cast<WatchedFile*>(file);
    watched->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(WatchedFile));
    watched->real->pMethods = nullptr;
    watched->name = name;
    const int rc = Noted(g_base->xOpen(g_base, name, watched->real, flags, outFlags), name);
    // The engine closes a file whose methods are set, also after a failed opening.
    watched->base.pMethods = watched->real->pMethods != nullptr ? &kWatchedMethods : nullptr;
    return rc;
}

int DeleteWatched(sqlite3_vfs*, const char* name, int syncFolder) {
    const int rc = g_base->xDelete(g_base, name, syncFolder);
    // A file that is gone already is no failure.
    return rc == SQLITE_IOERR_DELETE_NOENT ? rc : Noted(rc, name);
}

} // namespace

namespace FileFailureWatch {

void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        if (g_base == nullptr || g_base->iVersion < 1) {
            return;
        }
        static sqlite3_vfs watched = *g_base;
        watched.pNext = nullptr;
        watched.zName = "morvello-watched";
        watched.szOsFile = static_cast<int>(sizeof(WatchedFile)) + g_base->szOsFile;
        watched.xOpen = &OpenWatched;
        watched.xDelete = &DeleteWatched;
        // The other calls (access, full path names, randomness, time, ...) are the base's own, with
        // its own data.
        sqlite3_vfs_register(&watched, 1);
    });
}

void Clear() {
    t_failure.reset();
}

std::optional<FileFailure> Take() {
    std::optional<FileFailure> failure;
    failure.swap(t_failure);
    return failure;
}

std::string DatabaseOf(const std::string& file) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string end(suffix);
        if (file.size() > end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0) {
            return file.substr(0, file.size() - end.size());
        }
    }
    const size_t digits = 9;
    if (file.size() > 3 + digits && file.compare(file.size() - digits - 3, 3, "-mj") == 0 &&
        std::all_of(file.end() - digits, file.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return file.substr(0, file.size() - digits - 3);
    }
    return file;
}

} // namespace FileFailureWatch
