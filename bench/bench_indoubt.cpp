// Writes a record of many changes in doubt (key credits a run was writing, one being counted) in a
// temporary folder, then loads it and settles it as the program's start does, and changes one note
// as an operation's count does on the records the start read (an operation reads nothing again),
// timing each, with the bytes the change wrote and the peak memory of the process. The last line sums it up:
// bench_indoubt NOTES notes STATE load SECONDS s settle SECONDS s (processor SECONDS s) change SECONDS s
// BYTES bytes written peak MB MB.
#include "bench/InDoubtNotes.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "platform/core/TextFile.h"
#include "tools/CommandLine.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

using kestrix::operations::InDoubtRecords;

namespace {

// The system's writes, the bytes they write counted.
class CountedWrites : public kestrix::operations::FileWrites {
public:
    int Append(const std::string& path, const std::string& bytes, int64_t length, bool sync) override {
        written += static_cast<long long>(bytes.size());
        return System().Append(path, bytes, length, sync);
    }
    int Replace(const std::string& path, const std::string& bytes) override {
        written += static_cast<long long>(bytes.size());
        return System().Replace(path, bytes);
    }
    int ReplaceInParts(const std::string& path, const Parts& next) override {
        return System().ReplaceInParts(path, [&](std::string& part) {
            const bool more = next(part);
            written += static_cast<long long>(part.size());
            return more;
        });
    }
    long long written = 0;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor seconds the process has taken, its own and the system's for it: on a busy machine
// what the steps take apart from waiting for a processor.
double ProcessorSeconds() {
    timespec now = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Loads a generated record of NOTES changes in doubt and settles it as the program's start "
                 "does, in a temporary folder removed at the end; prints the seconds each takes. "
                 "Exit status: 0 when every note was read and settled, 1 otherwise, 2 for a wrong command "
                 "line.",
                 "bench_indoubt"};
    int notes = 200000;
    std::string state = "written";
    app.add_option("NOTES", notes, "number of notes")->check(CLI::Range(1, 10000000))->capture_default_str();
    app.add_option("STATE", state,
                   "the notes' state: written (a killed run's, the first being counted), unknown (kept), "
                   "counting (their lines in the log, their totals not saved), unlogged (being counted, "
                   "their lines not in the log) or mixed (written, unknown and counting in turn)")
        ->check([](const std::string& s) { return bench::IsInDoubtState(s) ? "" : "not a state: " + s; })
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-indoubt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("bench_indoubt: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const std::string report = (folder / "Report.txt").string();
    using State = InDoubtRecords::State;
    // What the start is to settle: the notes being counted counted, those written made unknown.
    int counting = 0, leftWritten = 0;
    for (int n = 0; n < notes; ++n) {
        counting += bench::InDoubtNoteState(state, n) == State::Counting;
        leftWritten += bench::InDoubtNoteState(state, n) == State::Written;
    }
    const bool logged = state == "counting" || state == "mixed";
    size_t logSize = 0;
    bool ok = bench::WriteInDoubtNotes(report, notes, state, logSize);

    // The start: the record read, the notes being counted finished, those a run was writing made
    // unknown.
    CountedWrites writes;
    const double processorBefore = ProcessorSeconds();
    auto start = std::chrono::steady_clock::now();
    InDoubtRecords loaded(InDoubtRecords::PathBeside(report), &writes);
    ok = ok && loaded.Load() == InDoubtRecords::LoadStatus::Ok &&
         loaded.Records().size() == static_cast<size_t>(notes);
    const double load = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    InDoubtRecords::Totals totals{};
    const InDoubtRecords::Settling settling = loaded.SettleAtStart(report, totals);
    const std::optional<uint8_t> counter = loaded.CounterAfterStart(settling, 1);
    ok = ok && loaded.FinishSettling(settling);
    const double settle = SecondsSince(start);
    const double processor = ProcessorSeconds() - processorBefore;
    ok = ok && settling.counted.size() == static_cast<size_t>(counting) && settling.totalsAdded == counting &&
         settling.logLinesAppended == (logged ? 0 : counting) && settling.madeUnknown == leftWritten &&
         totals[kestrix::operations::TotalNcuAdded] == 500 * counting &&
         loaded.Records().size() == static_cast<size_t>(notes - counting) &&
         (leftWritten == 0 || counter.has_value());
    if (!ok)
        std::fprintf(stderr,
                     "bench_indoubt: the start did not settle the notes as it should (%zu counted, "
                     "%d made unknown, %d lines appended)\n",
                     settling.counted.size(), settling.madeUnknown, settling.logLinesAppended);

    // An operation: one note of the records the start read changed (being counted, as a count
    // marks it).
    const auto size = [&] {
        struct stat st = {};
        return ::stat(InDoubtRecords::PathBeside(report).c_str(), &st) == 0
                   ? static_cast<long long>(st.st_size)
                   : -1LL;
    };
    const long long fileSize = size();
    writes.written = 0;
    start = std::chrono::steady_clock::now();
    double change = 0;
    if (!loaded.Records().empty()) {
        InDoubtRecords::Record marked = loaded.Records()[loaded.Records().size() / 2];
        marked.state = InDoubtRecords::State::Counting;
        marked.logLine =
            InDoubtRecords::LogLine(marked.noted, marked.type, marked.userCode, marked.kind, marked.amount);
        ok = ok && loaded.Replace(marked);
        change = SecondsSince(start);
    }
    const long long written = writes.written;

    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    const double peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove_all(folder);
    std::printf("an operation reads nothing: it changes the records the start read; the record %lld bytes "
                "after the start, the log %zu bytes before it\n",
                fileSize, logSize);
    std::printf("bench_indoubt %d notes %s load %.3f s settle %.3f s (processor %.3f s) change %.6f s %lld "
                "bytes written peak %.0f MB\n",
                notes, state.c_str(), load, settle, processor, change, written, peak);
    return ok ? 0 : 1;
}
