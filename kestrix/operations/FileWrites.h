#pragma once
// The writes a change in doubt is counted through: the record of changes in doubt, its settle log
// and the operation log; and the syncs of the files an operation must know on the disk before it
// goes on (an audit read from a key before the key is erased). The system's calls by default; a
// test puts a layer of its own in their place (InDoubtRecords and CKvThread take one) to make any
// of them fail as a full disk, or a failing one, does.
#include "platform/core/FileSync.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrix::operations {

class FileWrites : public platform::FileSync {
public:
    // Appends the bytes to the file (created when there is none), which is `length` long: whole
    // or not at all, the file cut back to `length` on a write that fails part-way; with `sync`
    // on the disk before it returns (a file it creates named in its folder too), the file cut
    // back to `length` when the sync fails. The error, 0 when the bytes are on the file.
    virtual int Append(const std::string& path, const std::string& bytes, int64_t length, bool sync);
    // Replaces the file whole, through a temporary file and a rename, synced: the old file or the
    // new one, whatever happens. The error, 0 when the new file is in place on the disk.
    virtual int Replace(const std::string& path, const std::string& bytes);
    // The same, the bytes given in parts by `next` (each call fills `part`, false once there are
    // no more). The system's writes them as they come, so that a large file is never held whole
    // in memory; a layer of a test's gathers them and replaces the file through its Replace.
    using Parts = std::function<bool(std::string& part)>;
    virtual int ReplaceInParts(const std::string& path, const Parts& next);

    // The system's calls.
    static FileWrites& System();
};

} // namespace kestrix::operations
