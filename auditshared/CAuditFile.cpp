#include "auditshared/CAuditFile.h"

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFileCheck.h"
#include "auditshared/CTextFileReader.h"

CAuditFile::~CAuditFile() = default;

int CAuditFile::CountReads(const std::string& path) {
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    CTextFileReader reader(path, "r");
    if (reader.Open() != 0)
        return -1;
    int count = 0;
    bool content = false;
    std::string spill;
    std::string_view line;
    for (;;) {
        const int result = reader.ReadLineView(line, spill);
        if (line.starts_with("DXE")) {
            ++count;
            content = false;
        } else if (auditshared::TrimAuditSpace(line).empty()) {
            if (content)
                ++count;
            content = false;
        } else {
            content = true;
        }
        if (result == CTextFileReader::kFileEnd)
            break;
    }
    if (content)
        ++count;
    reader.Close();
    return count;
}

int CAuditFile::Open(const std::string& path) {
    Clear();
    m_path = path;
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    CTextFileReader reader(path, "r");
    if (reader.Open() != 0)
        return -1;
    // One pass: the reads follow one another with the same rules that count them, so parsing
    // until a read comes back empty yields exactly the counted reads.
    for (int index = 0;; ++index) {
        auto read = std::make_unique<CAuditRead>();
        if (!read->Parse(reader, path, index))
            break;
        m_reads.push_back(std::move(read));
    }
    reader.Close();
    return GetCount();
}

void CAuditFile::Clear() {
    m_reads.clear();
    m_reads.shrink_to_fit();
}

CAuditRead* CAuditFile::GetRead(int i) {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_reads[static_cast<size_t>(i)].get();
}

const CAuditRead* CAuditFile::GetRead(int i) const {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_reads[static_cast<size_t>(i)].get();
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
