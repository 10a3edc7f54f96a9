#include "kestrix/operations/FileWrites.h"

#include "platform/core/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::operations {

namespace {

// Cuts the file back to `length`: no fragment is left for a reader to take as a line.
void CutBack(int fd, int64_t length) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0 && errno == EINTR) {
    }
}

} // namespace

int FileWrites::Append(const std::string& path, const std::string& bytes, int64_t length, bool sync) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            CutBack(fd, length);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && sync) {
        // Bytes whose sync failed may never reach the disk, or reach it after this told them
        // missing: they go, as a write that failed.
        error = Sync(fd);
        if (error != 0) {
            CutBack(fd, length);
        } else if (!existed && (error = SyncFolderOf(path)) != 0) {
            // A file this made whose name may not reach the disk: none, as before.
            ::unlink(path.c_str());
        }
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

int FileWrites::Replace(const std::string& path, const std::string& bytes) {
    errno = 0;
    return platform::WriteFileAtomic(path, bytes, platform::FileMode::KeepOrDefault, *this)
               ? 0
               : (errno != 0 ? errno : EIO);
}

int FileWrites::ReplaceInParts(const std::string& path, const Parts& next) {
    std::string bytes;
    for (std::string part; next(part); part.clear())
        bytes += part;
    return Replace(path, bytes);
}

namespace {

// The system's writes: a file replaced in parts is written part by part.
class SystemWrites : public FileWrites {
public:
    int ReplaceInParts(const std::string& path, const Parts& next) override {
        errno = 0;
        return platform::WriteFileAtomicInParts(path, next, platform::FileMode::KeepOrDefault, *this)
                   ? 0
                   : (errno != 0 ? errno : EIO);
    }
};

} // namespace

FileWrites& FileWrites::System() {
    static SystemWrites system;
    return system;
}

} // namespace kestrix::operations
