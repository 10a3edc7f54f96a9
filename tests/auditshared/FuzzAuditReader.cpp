// libFuzzer target: any bytes as an audit file. Every read, line, lookup and derived value is
// walked, and the same bytes are read field by field, so a fault anywhere in the reader shows.
#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"
#include "auditshared/CTextFileReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The input lives in an in-memory file that the reader opens by path like any other file.
int ScratchFd() {
    static const int fd = [] {
        const int memory = ::memfd_create("fuzz-audit", 0);
        if (memory < 0)
            std::abort();
        return memory;
    }();
    return fd;
}

void WalkRead(const CAuditRead& read) {
    std::string out;
    int value = 0;
    read.GetField(out, "ID1", 2);
    read.GetFieldInt(value, "ID4", 1);
    read.GetKeyedField(out, "PA1", 2, 1, 12);
    read.GetTextKeyedField(out, "EA2", 4, 1, "EKZ_DEPOSITO");
    read.GetKeyed2Field(out, "CA11", 3, 1, 5, 2, 1);
    read.GetFollowingField(out, "PA2", 2, "PA1", 1, 1);
    (void)read.GetVendsTotal().value;
    (void)read.GetProductCount();
    (void)read.HasExtraPriceLists();
    (void)read.IsNewAudit();
    (void)FormatAuditNumber64(read.GetBalance().value, value, ',', '.', true);
    for (int j = 0; j < read.GetLineCount(); ++j) {
        const CAuditLine* line = read.GetLine(j);
        (void)line->GetId();
        for (int f = 0; f <= line->GetFieldCount() + 1 && f < 64; ++f) {
            line->GetField(out, f);
            (void)line->GetFieldInt(f);
        }
        std::string date(line->FieldView(2));
        (void)FormatAuditDateTime(date, line->FieldView(3));
        (void)AuditDateTimeToTime(date, line->FieldView(3));
        (void)GetDeviceModelName(line->FieldView(1));
    }
    CAuditRead copy(read);
    if (copy.GetLineCount() != read.GetLineCount() || copy.GetBalance().value != read.GetBalance().value)
        std::abort();
}

// Two readings of the same read agree in every line and derived value.
void ExpectSameRead(const CAuditRead& a, const CAuditRead& b) {
    if (a.GetIndex() != b.GetIndex() || a.GetLineCount() != b.GetLineCount() ||
        a.GetBalance().value != b.GetBalance().value || a.GetMr5Count() != b.GetMr5Count() ||
        a.IsOldFormat() != b.IsOldFormat() || a.GetDtsLevel() != b.GetDtsLevel() ||
        a.GetRevision() != b.GetRevision() || a.GetName() != b.GetName())
        std::abort();
    for (int j = 0; j < a.GetLineCount(); ++j)
        if (a.GetLine(j)->GetRaw() != b.GetLine(j)->GetRaw() ||
            a.GetLine(j)->GetId() != b.GetLine(j)->GetId() ||
            a.GetLine(j)->GetFieldCount() != b.GetLine(j)->GetFieldCount())
            std::abort();
    // Fields alike, one at a time and in one pass (a mapped file's lines against copied ones).
    for (int j = 0; j < a.GetLineCount(); ++j) {
        const CAuditLine& x = *a.GetLine(j);
        const CAuditLine& y = *b.GetLine(j);
        std::string_view views[8];
        x.FieldViews(views, 8);
        for (int f = 1; f <= x.GetFieldCount() + 1 && f < 64; ++f)
            if (x.FieldView(f) != y.FieldView(f) || (f <= 8 && views[f - 1] != y.FieldView(f)))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ScratchFd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CAuditFile audit;
    const int reads = audit.Open(path);
    if (reads != CAuditFile::CountReads(path))
        std::abort(); // the two passes must agree
    // Read on several threads, in shares as small as a byte: the same reads.
    {
        CAuditFile shared;
        if (shared.Open(path, {}, {3, 1}) != reads)
            std::abort();
        for (int i = 0; i < reads; ++i)
            ExpectSameRead(*shared.GetRead(i), *audit.GetRead(i));
    }
    // The file read whole and read one read at a time give the same reads.
    int visited = 0;
    const int each = CAuditFile::ReadEach(path, [&](CAuditRead& read, bool last) {
        const CAuditRead* held = audit.GetRead(visited++);
        if (held == nullptr || last != (visited == reads))
            std::abort();
        ExpectSameRead(read, *held);
        return true;
    });
    if (each != reads || visited != std::max(reads, 0))
        std::abort();
    for (int i = 0; i < reads; ++i)
        WalkRead(*audit.GetRead(i));
    audit.Clear();

    // The reads once more straight from the line reader, past the file rule that refuses bytes
    // with a NUL near their start.
    CTextFileReader direct;
    if (direct.OpenFile(path, "r") == 0) {
        for (int i = 0; i <= static_cast<int>(size); ++i) {
            CAuditRead read;
            if (!read.Parse(direct, path, i))
                break;
            WalkRead(read);
        }
    }

    CTextFileReader reader;
    if (reader.OpenFile(path, "r") == 0) {
        std::string field;
        int fields = 0;
        while (reader.ReadField(field) != CTextFileReader::kFileEnd)
            if (++fields % 7 == 0)
                reader.SkipLine();
    }
    return 0;
}
