// auditdump FILE: prints the facts of every read of an audit file, one per line.
#include "auditshared/CAuditFile.h"
#include "platform/core/Paths.h"
#include "tools/auditdump/AuditDump.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: auditdump FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    CAuditFile file;
    const int result = file.Open(path);
    const std::string text = auditdump::DumpAuditFile(file, result, platform::FileNameOf(path));
    std::fwrite(text.data(), 1, text.size(), stdout);
    file.Clear();
    if (result < 0) {
        std::fprintf(stderr, "auditdump: cannot open %s\n", path.c_str());
        return 1;
    }
    return 0;
}
