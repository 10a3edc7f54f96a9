#include "auditshared/CAuditFile.h"

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFileCheck.h"
#include "auditshared/AuditTextArena.h"
#include "auditshared/AuditTextFile.h"
#include "auditshared/CTextFileReader.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// A line with a block id: text before its first '*'. (An extended-audit record without '*'
// follows an "MR5*" line of the same piece, so a piece holds a line with an id exactly when
// one of its lines has a '*' after the first character.)
bool HasBlockId(std::string_view line) {
    const size_t star = line.find('*');
    return star != std::string_view::npos && star > 0;
}

bool HoldsBlockId(const CAuditRead& read) {
    for (int j = 0; j < read.GetLineCount(); ++j)
        if (!read.GetLine(j)->GetId().empty())
            return true;
    return false;
}

} // namespace

CAuditFile::~CAuditFile() {
    Clear();
}

int CAuditFile::CountReads(const std::string& path) {
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    CTextFileReader reader(path, "r");
    if (reader.Open() != 0)
        return -1;
    // A piece of the file ends like a read; it counts only when one of its lines has a block id
    // (a collecting tool's trailer of plain text is no read).
    int count = 0;
    bool content = false;
    bool withId = false;
    std::string spill;
    std::string_view line;
    for (;;) {
        const int result = reader.ReadLineView(line, spill);
        if (line.starts_with("DXE")) {
            if (withId || HasBlockId(line))
                ++count;
            content = withId = false;
        } else if (auditshared::TrimAuditSpace(line).empty()) {
            if (content && withId)
                ++count;
            content = withId = false;
        } else {
            content = true;
            withId = withId || HasBlockId(line);
        }
        if (result == CTextFileReader::kFileEnd)
            break;
    }
    if (content && withId)
        ++count;
    reader.Close();
    return count;
}

int CAuditFile::Open(const std::string& path) {
    return Open(path, {});
}

int CAuditFile::Open(const std::string& path, const std::function<bool(int reads)>& progress) {
    Clear();
    m_path = path;
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    // One pass: the reads follow one another with the same rules that count them, so parsing
    // until a piece comes back empty yields exactly the counted reads. A piece without a line
    // holding a block id is passed over; every read keeps its position among the pieces as its
    // index, so the reads around such a piece keep their numbers. The file is read once into the
    // arena, where the reads keep their lines.
    const auto arena = std::make_shared<auditshared::AuditTextArena>();
    auditshared::AuditTextFile text(*arena);
    if (!text.Open(path))
        return -1;
    m_arena = arena;
    // Audit lines take some 20 to 30 bytes, and a read a few dozen lines: the line tables and
    // reads start in memory sized for them.
    arena->ExpectPieces(text.GetOpenedSize() / 4);
    m_reads.reserve(std::min(text.GetOpenedSize(), size_t{1} << 30) / 2048);
    const auto name = std::make_shared<const std::string>(path);
    CAuditRead* read = nullptr; // the place of the next read, not yet held
    auto dropPlace = [&] {
        if (read != nullptr)
            std::destroy_at(read);
        read = nullptr;
    };
    try {
        for (int index = 0;; ++index) {
            if (read == nullptr) {
                if (m_reads.size() == m_reads.capacity())
                    m_reads.reserve(m_reads.size() * 2 + 16); // so that holding the read cannot fail
                read = new (arena->Allocate(sizeof(CAuditRead), alignof(CAuditRead))) CAuditRead();
            }
            if (!read->Parse(text, name, index, arena))
                break;
            if (HoldsBlockId(*read)) {
                m_reads.push_back(read);
                read = nullptr;
            }
            if (progress && !progress(GetCount())) {
                dropPlace();
                Clear();
                return -1;
            }
        }
    } catch (...) {
        dropPlace();
        throw;
    }
    dropPlace();
    return GetCount();
}

int CAuditFile::ReadEach(const std::string& path, const std::function<bool(CAuditRead&, bool)>& visit) {
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    CTextFileReader reader(path, "r");
    if (reader.Open() != 0)
        return -1;
    // The pieces as Open takes them; each read has its own memory, freed when the next but one
    // is parsed. The read after the current one is parsed first, to tell whether it is the last.
    int index = 0;
    auto next = [&](CAuditRead& read) {
        while (read.Parse(reader, path, index++))
            if (HoldsBlockId(read))
                return true;
        return false;
    };
    CAuditRead current;
    CAuditRead ahead;
    int count = 0;
    for (bool more = next(current); more;) {
        more = next(ahead);
        ++count;
        if (!visit(current, !more))
            break;
        std::swap(current, ahead);
    }
    reader.Close();
    return count;
}

void CAuditFile::Clear() {
    // The reads first: they live in the arena.
    for (CAuditRead* read : m_reads)
        std::destroy_at(read);
    m_reads.clear();
    m_reads.shrink_to_fit();
    m_arena.reset();
}

CAuditRead* CAuditFile::GetRead(int i) {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_reads[static_cast<size_t>(i)];
}

const CAuditRead* CAuditFile::GetRead(int i) const {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_reads[static_cast<size_t>(i)];
}

bool CAuditFile::GetField(int i, std::string& out, std::string_view id, int field, int occurrence) const {
    out.clear();
    const CAuditRead* read = GetRead(i);
    return read != nullptr && read->GetField(out, id, field, occurrence);
}

CAuditLine* CAuditFile::FindLine(int i, std::string_view id, int occurrence) {
    CAuditRead* read = GetRead(i);
    return read != nullptr ? read->FindLine(id, occurrence) : nullptr;
}

CAuditLine* CAuditFile::GetLine(int i, int j) {
    CAuditRead* read = GetRead(i);
    return read != nullptr ? read->GetLine(j) : nullptr;
}

int CAuditFile::GetLineCount(int i) const {
    const CAuditRead* read = GetRead(i);
    return read != nullptr ? read->GetLineCount() : -1;
}
