// Generates an audit file of 10 000 reads, then times in turns, RUNS rounds each, the audit reader
// alone (as a file is opened by default, and shared out among threads as the pane has it) and the
// reads pane opening the same file and
// showing it (reader, grid rows, totals, sort, painted), offscreen: the medians and their spread. Usage:
// bench_tarsino [READS] [RUNS] The last line sums it up: bench_tarsino READS reads SECONDS s ratio
// PANE/READER spread SPREAD (the median of the rounds' ratios, and how far the slowest round's ratio lies
// from the fastest's as a share of it).
#include "MedianFigure.h"
#include <QApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

using bench::Figure;
using bench::Summary;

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
        "in turns, RUNS rounds each, the audit reader alone and the reads pane opening the same file "
        "and showing it (reader, grid rows, totals, sort, painted), offscreen: the medians and their "
        "spread. The last line sums it up: bench_tarsino READS reads SECONDS s ratio PANE/READER "
        "spread SPREAD.\n"
        "Exit status: 0 when both found every read, 1 otherwise, 2 for a wrong command line.",
        "bench_tarsino"};
    int reads = 10000;
    int runs = 7;
    commandLine.add_option("READS", reads, "reads of the generated file")
        ->check(CLI::Range(1, 10000000))
        ->capture_default_str();
    commandLine.add_option("RUNS", runs, "rounds of each measure")
        ->check(CLI::Range(1, 1000))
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

    platform::ui::ScriptedMessageBoxes boxes;
    platform::ui::ScriptedFileDialogs files;
    tarsino::CTarsinoApp app(folder.string(), {&boxes, &files, nullptr});
    tarsino::CTarsinoDoc doc;
    doc.m_state.showAllData = 1;
    tarsino::CReadPage page(app, doc);
    page.resize(1000, 400);
    page.InitialUpdate();
    page.show();
    // The window is exposed once its events are taken: until then a repaint paints nothing.
    QApplication::processEvents();
    if (!page.windowHandle() || !page.windowHandle()->isExposed()) {
        std::fprintf(stderr, "the reads pane's window is not exposed: it would not be painted\n");
        return 1;
    }
    // Rounds in turns: the reader alone, then the pane opening the file and showing it (painted
    // offscreen), each after the same pause: the pane frees the file it showed on a worker thread
    // once it shows the next one, and a user's next pick comes later than that work takes; memory
    // left a while also costs more to fill the first time on some machines, so both sides get
    // the same. The figures are the medians, and the ratio the median of the rounds' ratios.
    std::vector<double> reader, readerShared, pane, ratio, ratioShared;
    for (int round = 0; round < runs; ++round) {
        // The reader as a file is opened by default (as the tools open one), then shared out among
        // threads as the pane shares it: the second tells what the pane adds to the reader's work.
        for (const bool asThePane : {false, true}) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            CAuditFile file;
            const auto start = Clock::now();
            const int count =
                asThePane ? file.Open(path, {}, tarsino::CReadPage::LoadSharing()) : file.Open(path);
            (asThePane ? readerShared : reader).push_back(Seconds(start));
            if (count != reads) {
                std::fprintf(stderr, "reader found %d reads, expected %d\n", count, reads);
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto start = Clock::now();
        page.OpenFile(path);
        page.repaint();
        pane.push_back(Seconds(start));
        if (page.ReadCount() != reads) {
            std::fprintf(stderr, "reads pane shows %d reads, expected %d\n", page.ReadCount(), reads);
            return 1;
        }
        ratio.push_back(pane.back() / reader.back());
        ratioShared.push_back(pane.back() / readerShared.back());
    }
    const Figure r = Summary(reader), rs = Summary(readerShared), p = Summary(pane), q = Summary(ratio),
                 qs = Summary(ratioShared);
    std::filesystem::remove_all(folder);
    std::printf("reads: %d; median of %d rounds (spread: slowest less fastest, as a share of the median)\n"
                "audit reader alone: %.3f s (spread %.0f%%)\n"
                "audit reader alone, shared out as the pane: %.3f s (spread %.0f%%)\n"
                "reads pane filled and shown: %.3f s (spread %.0f%%)\n"
                "pane / reader: %.2f (rounds from %.2f to %.2f)\n"
                "pane / reader shared out as the pane: %.2f (rounds from %.2f to %.2f)\n",
                reads, runs, r.median, r.spread * 100, rs.median, rs.spread * 100, p.median, p.spread * 100,
                q.median, q.low, q.high, qs.median, qs.low, qs.high);
    // One line to compare runs by: name, size, the pane's seconds, the ratio to the reader alone
    // and the spread of the ratio.
    std::printf("bench_tarsino %d reads %.3f s ratio %.2f spread %.2f\n", reads, p.median, q.median,
                q.spread);
    return 0;
}
