#pragma once
// An exclusive lock on a file, held for the life of the object: a program takes it to keep a
// second copy of itself off the same folder. The system lets go of it when the process ends,
// however it ends (a program killed leaves the file behind, not the lock).
#include <string>

namespace platform {

class FileLock {
public:
    enum class Status {
        Held,   // the lock is this object's
        InUse,  // another open of the file holds it (another process, or another FileLock)
        Failed, // the file could not be created or opened, or the lock not taken (Failure says why)
    };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Takes the lock of the file at the path without waiting, creating the file readable and
    // writable by its owner only when it is missing. The file is kept (its removal would let a
    // second process lock another file of the same name). A lock held already is let go first.
    Status Take(const std::string& path);
    void Release();
    bool Held() const { return m_fd >= 0; }
    // Why the last Take failed.
    const std::string& Failure() const { return m_failure; }

private:
    int m_fd = -1;
    std::string m_failure;
};

} // namespace platform
