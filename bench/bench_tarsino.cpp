// Generates an audit file of 10 000 reads, then times (best of five) the audit reader alone (back
// to back, and after the pause each round of the pane takes) and the reads pane opening the same
// file (reader, grid rows, totals, sort), offscreen.
// Usage: bench_tarsino [READS]
// The last line sums it up: bench_tarsino READS reads SECONDS s ratio PANE/READER.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "auditshared/CAuditFile.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"
#include "tools/CommandLine.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string MakeFile(int reads) {
    std::string out;
    for (int n = 0; n < reads; ++n) {
        out +=
            platform::FormatC("ID1*SN%06d*TVX RV330S**%d*V2.10\r\nID4*2\r\n", (n * 7919) % 1000000, n % 500);
        out +=
            platform::FormatC("CA2*%d*%d*%d*%d\r\nCA3*%d*%d*%d*%d\r\nCA4*%d*%d\r\nCA7*%d\r\nCA8*%d\r\n", n,
                              n % 90, n * 3, n % 70, n * 11, n * 5, n * 4, n, n % 300, n % 20, n % 50, n % 9);
        out += platform::FormatC("DA2*%d*%d*%d*%d\r\nDA3*%d*%d*%d\r\nDA4*%d*%d*%d\r\nDA5*%d\r\n", n, n % 40,
                                 n * 2, n % 30, n, n * 2, n % 77, n % 13, n % 500, n % 200, n % 15);
        out += platform::FormatC("EA2*8*1*2*%d\r\nEA3*%d*%02d%02d%02d*%02d%02d*0*051130*1200\r\nDXE*1*1\r\n",
                                 n % 60, n, 5 + n % 20, 1 + n % 12, 1 + n % 28, n % 24, n % 60);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App commandLine{
        "Generates an audit file of READS reads in a temporary folder (removed at the end), then times "
        "(best of five) the audit reader alone, back to back and after a pause, and the reads pane "
        "opening the same file (reader, grid rows, totals, sort), offscreen. The last line sums it "
        "up: bench_tarsino READS reads SECONDS s ratio PANE/READER.\n"
        "Exit status: 0 when both found every read, 1 otherwise, 2 for a wrong command line.",
        "bench_tarsino"};
    int reads = 10000;
    commandLine.add_option("READS", reads, "reads of the generated file")
        ->check(CLI::Range(1, 10000000))
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(commandLine, argc, argv); status >= 0)
        return status;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    platform::UseCNumericLocale();
    const auto folder =
        std::filesystem::temp_directory_path() / ("bench-tarsino-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "reads.txt").string();
    platform::WriteFileAtomic(path, MakeFile(reads));

    // The reader alone, back to back (each round reuses the memory the round before has just
    // freed), and after the pause the pane's rounds take (memory left a while, which on some
    // machines costs more to fill the first time than reading the file does).
    double reader = 1e9, readerPaused = 1e9, pane = 1e9;
    for (int round = 0; round < 10; ++round) {
        const bool paused = round >= 5;
        if (paused)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        CAuditFile file;
        const auto start = Clock::now();
        const int count = file.Open(path);
        double& best = paused ? readerPaused : reader;
        best = std::min(best, Seconds(start));
        if (count != reads) {
            std::fprintf(stderr, "reader found %d reads, expected %d\n", count, reads);
            return 1;
        }
    }
    platform::ui::ScriptedMessageBoxes boxes;
    platform::ui::ScriptedFileDialogs files;
    tarsino::CTarsinoApp app(folder.string(), {&boxes, &files, nullptr});
    tarsino::CTarsinoDoc doc;
    doc.m_state.showAllData = 1;
    tarsino::CReadPage page(app, doc);
    page.resize(1000, 400);
    page.InitialUpdate();
    for (int round = 0; round < 5; ++round) {
        // The pane frees the file it showed on a worker thread once it shows the next one; a
        // user's next pick comes later than that work takes, so the rounds leave it the time.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto start = Clock::now();
        page.OpenFile(path);
        pane = std::min(pane, Seconds(start));
        if (page.ReadCount() != reads) {
            std::fprintf(stderr, "reads pane shows %d reads, expected %d\n", page.ReadCount(), reads);
            return 1;
        }
    }
    std::filesystem::remove_all(folder);
    std::printf("reads: %d\naudit reader alone: %.3f s (after a pause as the pane's rounds: %.3f s)\n"
                "reads pane filled:  %.3f s (%.2fx the reader after a pause)\n",
                reads, reader, readerPaused, pane, pane / readerPaused);
    // One line to compare runs by: name, size, seconds, ratio to the reader alone.
    std::printf("bench_tarsino %d reads %.3f s ratio %.2f\n", reads, pane, pane / reader);
    return 0;
}
