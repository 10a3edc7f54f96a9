#include "platform/core/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock() {
    Release();
}

FileLock::Status FileLock::Take(const std::string& path) {
    Release();
    m_failure.clear();
    // Not handed to programs this one starts: the lock goes with this process alone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_failure = std::strerror(errno);
        return Status::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        m_failure = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        m_failure = "not a regular file";
    if (!m_failure.empty()) {
        ::close(fd);
        return Status::Failed;
    }
    // flock, not fcntl: a lock of the open file, which no other open or close of the same file in
    // this process lets go.
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int saved = errno;
        ::close(fd);
        if (saved == EWOULDBLOCK)
            return Status::InUse;
        m_failure = std::strerror(saved);
        return Status::Failed;
    }
    m_fd = fd;
    return Status::Held;
}

void FileLock::Release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
