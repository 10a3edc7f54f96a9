#pragma once
// A plain file mapped read-only, so that reads keep their lines where the file's text lies
// instead of copying it. The mapping is followed by a page of its own whose bytes are '*' and
// end with an LF, so that a search of a line's text for its end or for a '*' always ends inside
// the mapping. When another program cuts the file short while it is mapped, its pages past the
// new end read as such a page, in place of stopping the process (SIGBUS): the lines there lose
// their text, nothing else.
#include <cstddef>

namespace auditshared {

class AuditFileMap {
public:
    // Maps the first size bytes (size above 0) of the plain file open as fd; GetData() is null
    // when it cannot be mapped.
    AuditFileMap(int fd, size_t size);
    ~AuditFileMap();
    AuditFileMap(const AuditFileMap&) = delete;
    AuditFileMap& operator=(const AuditFileMap&) = delete;

    const char* GetData() const { return m_data; }
    // Lets go of the mapped pages that lie wholly from `from` up to `to`: the process holds them
    // no more, and they are read from the system's cache of the file again when next touched,
    // so that a file read through from end to end never has all its pages held at once. Once
    // the file has been found cut short (filler text in its place), nothing is let go, so that
    // the filler stays. Where the pages let go end (the next one begins there).
    const char* LetGo(const char* from, const char* to) const;
    size_t GetSize() const { return m_size; }

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_length = 0; // the mapping's, the last page included
    int m_slot = -1;
};

} // namespace auditshared
