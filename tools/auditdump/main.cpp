// auditdump FILE: prints the facts of every read of an audit file, one per line.
#include "platform/core/FileSizeSignal.h"
#include "platform/core/Paths.h"
#include "tools/CommandLine.h"
#include "tools/auditdump/AuditDump.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    platform::IgnoreFileSizeSignal();
    CLI::App app{"Prints the facts of every read of an audit file, one per line as \"name: value\" "
                 "(bytes outside printable ASCII as \\xNN), a blank line before each read. The file is "
                 "read as the audit programs read it: plain text files only.\n"
                 "Exit status: 0 when the file was read, 1 when it cannot be, 2 for a wrong command line.",
                 "auditdump"};
    std::string path;
    app.add_option("FILE", path, "the audit file")->required();
    // A negative status means the command line was taken and the run goes on; zero or more ends
    // the program with that exit status before path is used.
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    const int result = auditdump::DumpAuditPath(path, platform::FileNameOf(path), stdout);
    // The refusal arrives as a negative result. RefusalText gets only the path, not the result, so
    // its reason comes from the file as it is after the failed attempt.
    if (result < 0) {
        std::fprintf(stderr, "auditdump: cannot read %s: %s\n", path.c_str(), auditdump::RefusalText(path));
        return 1;
    }
    return 0;
}
