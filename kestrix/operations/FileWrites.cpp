#include "kestrix/operations/FileWrites.h"

#include "platform/core/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrix::operations {

int FileWrites::Append(const std::string& path, const std::string& bytes, int64_t length, bool sync) {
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
            // No fragment is left for a reader to take as a line.
            error = n < 0 ? errno : ENOSPC;
            while (::ftruncate(fd, static_cast<off_t>(length)) != 0 && errno == EINTR) {
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

int FileWrites::Replace(const std::string& path, const std::string& bytes) {
    return platform::WriteFileAtomic(path, bytes) ? 0 : (errno != 0 ? errno : EIO);
}

FileWrites& FileWrites::System() {
    static FileWrites system;
    return system;
}

} // namespace kestrix::operations
