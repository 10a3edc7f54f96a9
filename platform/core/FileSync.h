#pragma once
// How the bytes of a file, and the names a folder holds, are made to reach the disk: fsync by
// default. A writer that must know its file survives a power cut takes one, so that a test can put
// a layer of its own in its place and make any sync fail as a failing disk does.
#include <string>

namespace platform {

class FileSync {
public:
    virtual ~FileSync() = default;

    // Syncs the open file or folder. The error, 0 when what it holds is on the disk.
    virtual int Sync(int fd);

    // Syncs the folder that holds the path: the names it holds (a file created or renamed into
    // it) on the disk. The error, 0 when they are.
    int SyncFolderOf(const std::string& path);

    // The system's calls.
    static FileSync& System();
};

} // namespace platform
