#include "platform/core/TextFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t DefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return std::nullopt;
    }
    std::string out;
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool hasLf = end != std::string_view::npos;
        if (!hasLf)
            end = text.size();
        size_t stop = end;
        if (hasLf && stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text.substr(start, stop - start));
        start = hasLf ? end + 1 : end;
    }
    return lines;
}

std::optional<std::vector<std::string>> ReadTextLines(const std::string& path) {
    auto bytes = ReadFileBytes(path);
    if (!bytes)
        return std::nullopt;
    return SplitLines(*bytes);
}

bool IsPlainText(std::string_view bytes) {
    if (bytes.empty())
        return false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != 0x1A)
            return false;
    }
    return true;
}

std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

namespace {

// WriteFileAtomic, the bytes written to the temporary file by `write` (false with errno set when
// it could not write them).
bool WriteAtomically(const std::string& path, FileMode mode, FileSync& sync,
                     const std::function<bool(int)>& write) {
    mode_t targetMode = DefaultMode();
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed)
        targetMode = st.st_mode & 07777;
    if (mode == FileMode::OwnerOnly)
        targetMode = 0600;

    // Named after the target and the writer's process, and held locked while it is written: a
    // writer killed half way leaves it behind, and RemoveStaleTemporaries knows it for its own.
    std::string tmpl = FolderOf(path) + "/." + NameOf(path) + ".tmp" + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool ok = ::fchmod(fd, targetMode) == 0 && write(fd);
    int saved = errno;
    if (ok) {
        if (const int error = sync.Sync(fd); error != 0) {
            ok = false;
            saved = error;
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        errno = saved;
        return false;
    }
    // The rename is the folder's change: on the disk with it, or a power cut may bring back the
    // old file, or none, after this has told the new one written. A file that was not there is not
    // left there.
    if (const int error = sync.SyncFolderOf(path); error != 0) {
        if (!existed)
            ::unlink(path.c_str());
        errno = error;
        return false;
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, FileMode mode, FileSync& sync) {
    return WriteAtomically(path, mode, sync, [&](int fd) { return WriteAll(fd, bytes); });
}

bool WriteFileAtomicInParts(const std::string& path, const std::function<bool(std::string&)>& next,
                            FileMode mode, FileSync& sync) {
    return WriteAtomically(path, mode, sync, [&](int fd) {
        for (std::string part; next(part); part.clear())
            if (!WriteAll(fd, part))
                return false;
        return true;
    });
}

namespace {

// Removes the folder's entry when it is a temporary file that a killed write left: its name holds
// the writer's process from `pidAt` on ("...tmpPID-XXXXXX", the six characters mkstemp fills in),
// that process has ended and no process holds the file locked. Never one a running writer uses.
bool RemoveIfStale(const std::string& folder, const std::string& name, size_t pidAt) {
    const size_t dash = name.find('-', pidAt);
    if (dash == std::string::npos || dash == pidAt || name.size() != dash + 7 ||
        name.find_first_not_of("0123456789", pidAt) != dash)
        return false;
    const long pid = std::strtol(name.c_str() + pidAt, nullptr, 10);
    // A writer still running is left alone: its process is there, or it holds the file locked
    // (a process of another namespace).
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return false;
    const std::string file = folder + "/" + name;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

namespace {

// Removes the stale temporaries of a folder: `markEnd` gives where a name's writer mark ends (the
// process number after it), or npos for a name that is no temporary.
int RemoveStaleIn(const std::string& folder, const std::function<size_t(const std::string&)>& markEnd) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t end = markEnd(name);
        if (end != std::string::npos && RemoveIfStale(folder, name, end))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

int RemoveStaleTemporaries(const std::string& path) {
    const std::string prefix = "." + NameOf(path) + ".tmp";
    return RemoveStaleIn(FolderOf(path), [&](const std::string& name) {
        return name.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : std::string::npos;
    });
}

int RemoveStaleTemporariesIn(const std::string& folder) {
    return RemoveStaleIn(folder, [](const std::string& name) {
        // ".NAME.tmpPID-XXXXXX" of any NAME: the last ".tmp" is the writer's mark.
        const size_t mark = name.rfind(".tmp");
        return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1 ? mark + 4
                                                                                          : std::string::npos;
    });
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the exclusive rename: a second link, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool AppendFile(const std::string& path, std::string_view bytes, FileMode mode) {
    const mode_t createMode = mode == FileMode::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, createMode);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, bytes);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

int GetTextChar(std::FILE* stream) {
    int c = std::getc(stream);
    if (c == '\r') {
        const int next = std::getc(stream);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            std::ungetc(next, stream);
    }
    return c;
}

bool GetTextLine(std::FILE* stream, std::string& line) {
    line.clear();
    int c = GetTextChar(stream);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        line += static_cast<char>(c);
        c = GetTextChar(stream);
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
