#pragma once
// The writes a change in doubt is counted through: the record of changes in doubt, its settle log
// and the operation log. The system's calls by default; a test puts a layer of its own in their
// place (InDoubtRecords and CKvThread take one) to make any of them fail as a full disk does.
#include <cstdint>
#include <string>

namespace kestrix::operations {

class FileWrites {
public:
    virtual ~FileWrites() = default;

    // Appends the bytes to the file (created when there is none), which is `length` long: whole
    // or not at all, the file cut back to `length` on a write that fails part-way; with `sync`
    // on the disk before it returns. The error, 0 when the bytes are on the file.
    virtual int Append(const std::string& path, const std::string& bytes, int64_t length, bool sync);
    // Replaces the file whole, through a temporary file and a rename: the old file or the new one,
    // whatever happens. The error, 0 when the new file is in place.
    virtual int Replace(const std::string& path, const std::string& bytes);

    // The system's calls.
    static FileWrites& System();
};

} // namespace kestrix::operations
