// bench_import [EVENTS] [FOLDER] [PER_READ]: generates an audit file of EVENTS extended-audit
// records (default 1 000 000, in reads of PER_READ, default 1000; an empty FOLDER is a new
// temporary one), imports it into a new database and prints the rows per second, beside the
// rate of the sqlite3 shell's ".import" of the same rows (as CSV) into a database of the same
// schema, measured in the same run. Wall-clock and CPU rates are both
// printed, since a shared machine can lend the process less than a whole processor. Then imports
// the same file again (every read already stored) and prints the peak memory of the import as a
// multiple of the audit text.
// The last line sums it up: bench_import ROWS rows SECONDS s ratio IMPORT/SHELL (wall) memory
// PEAK/TEXT reimport REIMPORT/IMPORT.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

#include "morvello/database/CAuditDatabase.h"
#include "tests/morvello/AuditGenerator.h"
#include "tools/CommandLine.h"

namespace {

constexpr int kDefaultEventsPerRead = 1000;

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Report(const char* what, long long rows, double wall, double cpu) {
    std::printf("%-28s %9lld rows  %7.2f s wall %10.0f rows/s  %7.2f s CPU %10.0f rows/s\n", what, rows, wall,
                rows / wall, cpu, rows / cpu);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Generates an audit file of EVENTS extended-audit records in reads of PER_READ, imports it "
                 "into a new database and prints the rows per second, beside the rate of the sqlite3 "
                 "shell's .import of the same rows into a database of the same schema, wall-clock and CPU; "
                 "then imports the same file again (every read already stored) and prints the peak memory "
                 "of the import as a multiple of the audit text. The last line sums it up: bench_import "
                 "ROWS rows SECONDS s ratio IMPORT/SHELL memory PEAK/TEXT reimport REIMPORT/IMPORT.\n"
                 "Exit status: 0 when every row was imported, 1 otherwise, 2 for a wrong command line.",
                 "bench_import"};
    long long events = 1000000LL;
    std::string folderArgument;
    int eventsPerRead = kDefaultEventsPerRead;
    app.add_option("EVENTS", events, "extended-audit records to generate")
        ->check(CLI::Range(1LL, 1000000000LL))
        ->capture_default_str();
    app.add_option("FOLDER", folderArgument,
                   "where the files go (kept); none or an empty one: a temporary folder, removed at the end");
    app.add_option("PER_READ", eventsPerRead, "records in each read")
        ->check(CLI::Range(1, 1 << 30))
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    const int reads = static_cast<int>((events + eventsPerRead - 1) / eventsPerRead);
    std::string folder;
    bool removeFolder = false;
    if (!folderArgument.empty()) {
        folder = folderArgument;
    } else {
        std::string templ = (std::filesystem::temp_directory_path() / "bench-import-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = templ;
        removeFolder = true;
    }
    const std::string auditPath = folder + "/generated.txt";
    const std::string csvPath = folder + "/generated.csv";
    const long long rows = morvello_test::GenerateAuditFile(auditPath, reads, eventsPerRead, csvPath);
    if (rows < 0) {
        std::fprintf(stderr, "cannot write %s\n", auditPath.c_str());
        return 1;
    }
    std::printf("%d reads of %d events: %lld rows, %.1f MB of audit text\n", reads, eventsPerRead, rows,
                std::filesystem::file_size(auditPath) / 1e6);

    // The import, one transaction per read.
    const std::string importDb = folder + "/AuditEstesa.mdb";
    std::filesystem::remove(importDb);
    const double textBytes = static_cast<double>(std::filesystem::file_size(auditPath));
    CAuditDatabase database(importDb);
    database.GetRowCount(); // creates the file, so that the import's peak is its own
    const long rssBefore = PeakRssKb();
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    double t0 = Now();
    int imported = 0;
    const int result = database.ImportAuditFile(auditPath, imported);
    const double importWall = Now() - t0;
    const double importCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    const long rssAfter = PeakRssKb();
    if (result != ImportResult::kSuccess || imported != rows) {
        std::fprintf(stderr, "import failed: %d, %d rows: %s\n", result, imported,
                     database.GetLastError().text.c_str());
        return 1;
    }
    // The same file again: every read is stored already.
    t0 = Now();
    int again = -1;
    const int againResult = database.ImportAuditFile(auditPath, again);
    const double reimportWall = Now() - t0;
    if (againResult != ImportResult::kSuccess || again != 0) {
        std::fprintf(stderr, "re-import failed: %d, %d rows\n", againResult, again);
        return 1;
    }
    const double memory = static_cast<double>(rssAfter - rssBefore) * 1024.0 / textBytes;

    // The shell: the same schema and journal settings, then .import of the CSV (one transaction).
    const std::string shellDb = folder + "/shell.mdb";
    const std::string schemaPath = folder + "/schema.sql";
    std::filesystem::remove(shellDb);
    {
        std::FILE* schema = std::fopen(schemaPath.c_str(), "w");
        std::fprintf(schema, "PRAGMA journal_mode=WAL;\n");
        for (const QString& statement : CAuditDatabase::SchemaStatements()) {
            std::fprintf(schema, "%s;\n", statement.toStdString().c_str());
        }
        std::fclose(schema);
    }
    const std::string create = "sqlite3 '" + shellDb + "' < '" + schemaPath + "' > /dev/null";
    if (std::system(create.c_str()) != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", create.c_str());
        return 1;
    }
    const std::string load =
        "sqlite3 -cmd 'PRAGMA synchronous=NORMAL' '" + shellDb + "' '.import --csv " + csvPath + " Audit'";
    cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    t0 = Now();
    if (std::system(load.c_str()) != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", load.c_str());
        return 1;
    }
    const double shellWall = Now() - t0;
    const double shellCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    CAuditDatabase shell(shellDb);
    const long shellRows = shell.GetRowCount();
    if (shellRows != rows) {
        std::fprintf(stderr, "sqlite3 stored %ld rows instead of %lld\n", shellRows, rows);
        return 1;
    }

    Report("import (per read, checked)", rows, importWall, importCpu);
    Report("sqlite3 shell .import", shellRows, shellWall, shellCpu);
    std::printf("import / shell rate: %.2f (wall), %.2f (CPU)\n", shellWall / importWall,
                shellCpu / importCpu);
    std::printf("re-import:          %.2f s, %.2fx the first import\n", reimportWall,
                reimportWall / importWall);
    std::printf("peak memory:        %.2fx the audit text (%.0f MB peak, %.0f MB before the import)\n",
                memory, rssAfter / 1024.0, rssBefore / 1024.0);
    // One line to compare runs by.
    std::printf("bench_import %lld rows %.3f s ratio %.2f memory %.2f reimport %.2f\n", rows, importWall,
                shellWall / importWall, memory, reimportWall / importWall);
    if (removeFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
