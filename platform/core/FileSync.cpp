/*
 * Syncs descriptors with fsync and reports a failure as its errno value. The folder variant goes
 * through the virtual Sync, so an override sees that sync too.
 */
#include "platform/core/FileSync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int FileSync::Sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int FileSync::SyncFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "d/a.txt" gives "d".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = Sync(fd);
    ::close(fd);
    return error;
}

FileSync& FileSync::System() {
    static FileSync system;
    return system;
}

} // namespace platform
