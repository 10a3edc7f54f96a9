// bench_import [EVENTS] [FOLDER] [PER_READ] [CHUNKS] [RUNS]: imports EVENTS extended-audit records
// (default 1 000 000, in reads of PER_READ, default 1000; an empty FOLDER is a new temporary one)
// into one database in CHUNKS audit files of the same size (default 4), one after another, and
// prints each file's rows per second beside the rate of the sqlite3 shell's ".import" of the same
// rows (as CSV) into one database of the same schema, measured in the same run: so the rates
// show whether the import slows down as the table grows. The ten-million-row run is
// "bench_import 10000000 '' 1000 10". Wall-clock and CPU rates are both printed, since a shared
// machine can lend the process less than a whole processor. Then imports the last file again
// (every read already stored) and prints the peak memory of the first file's import as a
// multiple of its audit text.
// The last line sums it up: bench_import ROWS rows CHUNKS chunks SECONDS s ratio IMPORT/SHELL
// (wall, all chunks) first FIRST last LAST rows/s flat LAST/FIRST shell first .. last .. flat ..
// thirds LAST-THIRD/FIRST-THIRD shell .. against-shell IMPORT-THIRDS/SHELL-THIRDS memory PEAK/TEXT
// reimport REIMPORT/IMPORT. With RUNS (default 1) the whole measurement runs that many times, each
// in fresh databases, and a last line gives the median rates of both sides, their spread (the
// largest less the smallest rate, in percent of the median), the ratio of the medians and the
// smallest ratio of one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "morvello/database/CAuditDatabase.h"
#include "tests/morvello/AuditGenerator.h"
#include "tools/CommandLine.h"

namespace {

constexpr int kDefaultEventsPerRead = 1000;
constexpr int kDefaultChunks = 4;

struct Chunk {
    long long rows = 0;
    double importWall = 0;
    double importCpu = 0;
    double shellWall = 0;
    double shellCpu = 0;
};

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
    CLI::App app{
        "Imports EVENTS extended-audit records, in reads of PER_READ, into one database in CHUNKS "
        "generated audit files of the same size, one after another, and prints each file's rows per "
        "second beside the rate of the sqlite3 shell's .import of the same rows into one database "
        "of the same schema, wall-clock and CPU: so the rates show whether the import slows down "
        "as the table grows (ten million rows: bench_import 10000000 '' 1000 10). Then imports the "
        "last file again (every read already stored) and prints the peak memory of the first "
        "file's import as a multiple of its audit text. The last line sums it up: bench_import ROWS "
        "rows CHUNKS chunks SECONDS s ratio IMPORT/SHELL first FIRST last LAST rows/s flat "
        "LAST/FIRST shell first .. last .. flat .. thirds LAST-THIRD/FIRST-THIRD shell .. against-shell "
        "IMPORT-THIRDS/SHELL-THIRDS memory PEAK/TEXT reimport REIMPORT/IMPORT. With RUNS, the whole "
        "measurement that many times and a last line with the median rates, their spread and ratio.\n"
        "Exit status: 0 when every row was imported, 1 otherwise, 2 for a wrong command line.",
        "bench_import"};
    long long events = 1000000LL;
    std::string folderArgument;
    int eventsPerRead = kDefaultEventsPerRead;
    int chunks = kDefaultChunks;
    int runs = 1;
    app.add_option("EVENTS", events, "extended-audit records to generate, in all")
        ->check(CLI::Range(1LL, 1000000000LL))
        ->capture_default_str();
    app.add_option("FOLDER", folderArgument,
                   "where the files go (kept); none or an empty one: a temporary folder, removed at the end");
    app.add_option("PER_READ", eventsPerRead, "records in each read")
        ->check(CLI::Range(1, 1 << 30))
        ->capture_default_str();
    app.add_option("CHUNKS", chunks, "audit files the records are imported in, one after another")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("RUNS", runs, "runs of the whole measurement, each in fresh databases")
        ->check(CLI::Range(1, 100))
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

    // The import's database, and the shell's with the same schema and journal settings.
    // One measurement in fresh databases; the figures of each run for the summary.
    struct RunFigures {
        double importRate = 0;
        double shellRate = 0;
    };
    std::vector<RunFigures> figures;
    auto measure = [&]() -> bool {
        const std::string importDb = folder + "/AuditEstesa.mdb";
        const std::string shellDb = folder + "/shell.mdb";
        const std::string schemaPath = folder + "/schema.sql";
        std::filesystem::remove(importDb);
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
            return false;
        }
        CAuditDatabase database(importDb);
        database.GetRowCount(); // creates the file, so that the import's peak is its own

        std::vector<Chunk> done;
        long long rows = 0;
        double memory = 0;
        double reimportWall = 0;
        for (int c = 0; c < chunks; ++c) {
            const int firstRead = static_cast<int>(static_cast<long long>(reads) * c / chunks);
            const int chunkReads =
                static_cast<int>(static_cast<long long>(reads) * (c + 1) / chunks) - firstRead;
            const long long chunkRows =
                morvello_test::GenerateAuditFile(auditPath, chunkReads, eventsPerRead, csvPath, firstRead);
            if (chunkRows < 0) {
                std::fprintf(stderr, "cannot write %s\n", auditPath.c_str());
                return false;
            }
            if (c == 0) {
                std::printf("%d chunks of about %d reads of %d events: %.1f MB of audit text each\n", chunks,
                            chunkReads, eventsPerRead, std::filesystem::file_size(auditPath) / 1e6);
            }
            Chunk chunk;
            chunk.rows = chunkRows;

            // The import, one transaction per read.
            const long rssBefore = PeakRssKb();
            double cpu0 = CpuSeconds(RUSAGE_SELF);
            double t0 = Now();
            int imported = 0;
            const int result = database.ImportAuditFile(auditPath, imported);
            chunk.importWall = Now() - t0;
            chunk.importCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
            if (result != ImportResult::kSuccess || imported != chunkRows) {
                std::fprintf(stderr, "import failed: %d, %d rows: %s\n", result, imported,
                             database.GetLastError().text.c_str());
                return false;
            }
            if (c == 0) {
                const double textBytes = static_cast<double>(std::filesystem::file_size(auditPath));
                memory = static_cast<double>(PeakRssKb() - rssBefore) * 1024.0 / textBytes;
            }
            if (c == chunks - 1) {
                // The same file again: every read is stored already.
                t0 = Now();
                int again = -1;
                const int againResult = database.ImportAuditFile(auditPath, again);
                reimportWall = Now() - t0;
                if (againResult != ImportResult::kSuccess || again != 0) {
                    std::fprintf(stderr, "re-import failed: %d, %d rows\n", againResult, again);
                    return false;
                }
            }

            // The shell: .import of the same rows as CSV (one transaction).
            const std::string load = "sqlite3 -cmd 'PRAGMA synchronous=NORMAL' '" + shellDb +
                                     "' '.import --csv " + csvPath + " Audit'";
            cpu0 = CpuSeconds(RUSAGE_CHILDREN);
            t0 = Now();
            if (std::system(load.c_str()) != 0) {
                std::fprintf(stderr, "sqlite3 failed: %s\n", load.c_str());
                return false;
            }
            chunk.shellWall = Now() - t0;
            chunk.shellCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
            rows += chunkRows;
            char what[64];
            std::snprintf(what, sizeof what, "chunk %d import (checked)", c + 1);
            Report(what, chunkRows, chunk.importWall, chunk.importCpu);
            std::snprintf(what, sizeof what, "chunk %d sqlite3 .import", c + 1);
            Report(what, chunkRows, chunk.shellWall, chunk.shellCpu);
            std::fflush(stdout);
            done.push_back(chunk);
        }
        std::filesystem::remove(auditPath);
        std::filesystem::remove(csvPath);
        CAuditDatabase shell(shellDb);
        const long shellRows = shell.GetRowCount();
        const long importRows = database.GetRowCount();
        if (shellRows != rows || importRows != rows) {
            std::fprintf(stderr, "the databases hold %ld (import) and %ld (sqlite3) rows instead of %lld\n",
                         importRows, shellRows, rows);
            return false;
        }

        double importWall = 0, importCpu = 0, shellWall = 0, shellCpu = 0;
        for (const Chunk& chunk : done) {
            importWall += chunk.importWall;
            importCpu += chunk.importCpu;
            shellWall += chunk.shellWall;
            shellCpu += chunk.shellCpu;
        }
        const Chunk& first = done.front();
        const Chunk& last = done.back();
        Report("import (per read, checked)", rows, importWall, importCpu);
        Report("sqlite3 shell .import", rows, shellWall, shellCpu);
        std::printf("import / shell rate: %.2f (wall), %.2f (CPU)\n", shellWall / importWall,
                    shellCpu / importCpu);
        std::printf("last / first chunk:  %.2f import, %.2f shell (wall); %.2f import, %.2f shell (CPU)\n",
                    first.importWall / last.importWall * last.rows / first.rows,
                    first.shellWall / last.shellWall * last.rows / first.rows,
                    first.importCpu / last.importCpu * last.rows / first.rows,
                    first.shellCpu / last.shellCpu * last.rows / first.rows);
        std::printf("re-import:          %.2f s, %.2fx the last chunk's import\n", reimportWall,
                    reimportWall / last.importWall);
        std::printf("peak memory:        %.2fx the first chunk's audit text\n", memory);
        // One line to compare runs by.
        // One chunk's rate moves with whatever else the machine does meanwhile: the rates of the first
        // and the last third of the chunks (one chunk each when there are fewer than six) tell the
        // trend more surely, and the import's trend over the shell's leaves out a machine whose speed
        // drifts during the run, which moves both sides alike.
        const size_t third = std::max<size_t>(done.size() / 3, 1);
        auto trend = [&](double Chunk::*wall) {
            double firstRows = 0, firstWall = 0, lastRows = 0, lastWall = 0;
            for (size_t c = 0; c < third; ++c) {
                firstRows += static_cast<double>(done[c].rows);
                firstWall += done[c].*wall;
                lastRows += static_cast<double>(done[done.size() - 1 - c].rows);
                lastWall += done[done.size() - 1 - c].*wall;
            }
            return (lastRows / lastWall) / (firstRows / firstWall);
        };
        const double importTrend = trend(&Chunk::importWall);
        const double shellTrend = trend(&Chunk::shellWall);
        std::printf("last / first third:  %.2f import, %.2f shell (wall, %zu chunk%s each); import against "
                    "shell %.2f\n",
                    importTrend, shellTrend, third, third == 1 ? "" : "s", importTrend / shellTrend);
        std::printf(
            "bench_import %lld rows %d chunks %.3f s ratio %.2f first %.0f last %.0f rows/s flat %.2f shell "
            "first %.0f last %.0f flat %.2f thirds %.2f shell %.2f against-shell %.2f memory %.2f reimport "
            "%.2f\n",
            rows, chunks, importWall, shellWall / importWall, first.rows / first.importWall,
            last.rows / last.importWall, first.importWall / last.importWall * last.rows / first.rows,
            first.rows / first.shellWall, last.rows / last.shellWall,
            first.shellWall / last.shellWall * last.rows / first.rows, importTrend, shellTrend,
            importTrend / shellTrend, memory, reimportWall / last.importWall);
        figures.push_back({rows / importWall, rows / shellWall});
        return true;
    };
    for (int run = 0; run < runs; ++run) {
        if (!measure()) {
            return 1;
        }
    }
    if (runs > 1) {
        auto median = [&](double RunFigures::*field) {
            std::vector<double> values;
            for (const RunFigures& f : figures) {
                values.push_back(f.*field);
            }
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        };
        auto spread = [&](double RunFigures::*field) {
            double low = figures.front().*field;
            double high = low;
            for (const RunFigures& f : figures) {
                low = std::min(low, f.*field);
                high = std::max(high, f.*field);
            }
            return (high - low) / median(field) * 100.0;
        };
        double worst = figures.front().importRate / figures.front().shellRate;
        for (const RunFigures& f : figures) {
            worst = std::min(worst, f.importRate / f.shellRate);
        }
        std::printf("bench_import median of %d runs: import %.0f rows/s (spread %.1f %%), sqlite3 .import "
                    "%.0f rows/s "
                    "(spread %.1f %%), ratio %.2f (worst run %.2f)\n",
                    runs, median(&RunFigures::importRate), spread(&RunFigures::importRate),
                    median(&RunFigures::shellRate), spread(&RunFigures::shellRate),
                    median(&RunFigures::importRate) / median(&RunFigures::shellRate), worst);
    }
    if (removeFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
