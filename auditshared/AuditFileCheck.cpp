/*
 * Opens the path, asks the open descriptor what kind of file it is, and searches its first bytes
 * for a NUL; the first test that fails decides the state. A second function puts each state into
 * words.
 */
#include "auditshared/AuditFileCheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace auditshared {

AuditFileState CheckAuditFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return AuditFileState::Missing;
        if (errno == EACCES || errno == EPERM)
            return AuditFileState::NoPermission;
        return AuditFileState::CannotOpen;
    }
    // The descriptor is asked, not the path again, so the type belongs to the very file that is
    // read below, even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return AuditFileState::CannotOpen;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return AuditFileState::NotPlainFile;
    }
    char buffer[kTextCheckBytes];
    size_t filled = 0;
    // One read may deliver less than asked, so reading goes on until the buffer is full or the
    // file ends. Only the filled bytes are searched; an empty file is Readable.
    while (filled < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    return std::memchr(buffer, '\0', filled) != nullptr ? AuditFileState::NotText : AuditFileState::Readable;
}

const char* AuditFileStateText(AuditFileState state) {
    switch (state) {
    case AuditFileState::Readable:
        return "";
    case AuditFileState::Missing:
        return "there is no such file";
    case AuditFileState::NoPermission:
        return "no permission to read it";
    case AuditFileState::CannotOpen:
        return "the file cannot be opened";
    case AuditFileState::NotPlainFile:
        return "not a plain file (a folder, pipe or device)";
    case AuditFileState::NotText:
        return "not a text file (it holds a NUL byte)";
    }
    return "";
}

} // namespace auditshared
