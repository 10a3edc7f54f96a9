#pragma once
// The engine's file system, watched: a change to a file that fails (a write, truncation, sync,
// the creation or removal of a file, the growth of a log's shared memory) is noted on the thread
// that made it, with the file's path and the system's reason. A connection that holds two
// databases (an archive into a history) then names the file a failure concerns, not the database
// it was opened on.
#include <optional>
#include <string>

struct FileFailure {
    std::string path;    // the file; empty for the engine's own temporary files
    int systemError = 0; // errno of the failure, 0 when there is none
};

namespace FileFailureWatch {
// Makes the watched file system the engine's default, once for the process, over the one that was
// the default; later calls do nothing.
void Install();
// Forgets the failure noted on this thread.
void Clear();
// The last failure noted on this thread since Clear, and forgets it.
std::optional<FileFailure> Take();
// The database a file of the engine belongs to: the path less a journal's, log's or shared
// memory's suffix ("-journal", "-wal", "-shm") or a super-journal's ("-mj" and nine hexadecimal
// digits); others as they are.
std::string DatabaseOf(const std::string& file);
} // namespace FileFailureWatch
