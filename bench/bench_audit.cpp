// Generates an audit file of many reads (100 MB by default) in a temporary folder, parses it
// with CAuditFile and prints the speed in MB/s and the peak memory as a multiple of the file
// size, beside the time `wc -l` takes on the same file: RUNS rounds of each taken in turns, their
// medians and spread; also the reader on one thread, which shows its work per byte.
// Usage: bench_audit [MEGABYTES] [RUNS]
// The last line sums it up: bench_audit MEGABYTES MB SECONDS s ratio PARSE/WC spread SPREAD memory
// PEAK/FILE (the median of the rounds' ratios, and how far the highest lies from the lowest as a
// share of it).
#include "MedianFigure.h"
#include "auditshared/CAuditFile.h"
#include "tools/CommandLine.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of /proc/self/status in kB ("RssAnon:" or "RssFile:"), 0 when it cannot be read.
long StatusKb(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            kb = std::strtol(line + std::strlen(key), nullptr, 10);
    std::fclose(status);
    return kb;
}

using bench::Figure;
using bench::Summary;

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One read as an audit key leaves it: identification, cash, products, events and an extended
// audit of packed records, with CR LF line ends.
void AppendRead(std::string& out, int n) {
    char line[256];
    auto add = [&](int length) {
        out.append(line, static_cast<size_t>(length));
        out += "\r\n";
    };
    add(std::snprintf(line, sizeof line, "DXS*KEY%07d*VA*V0/6*1", n % 10000000));
    add(std::snprintf(line, sizeof line, "ST*001*0001"));
    add(std::snprintf(line, sizeof line, "ID1*%08d*TVX RV330S**%d*V2.10", n, n % 500));
    add(std::snprintf(line, sizeof line, "ID4*2*39*EUR"));
    add(std::snprintf(line, sizeof line, "MA5*0*AUDIT FILE REVISION 1"));
    add(std::snprintf(line, sizeof line, "VA1*%d*%d*%d*%d", n * 7 % 900000, n % 9000, n * 5 % 900000,
                      n % 7000));
    add(std::snprintf(line, sizeof line, "CA2*%d*%d*%d*%d", n * 3 % 500000, n % 4000, n * 2 % 500000,
                      n % 3000));
    add(std::snprintf(line, sizeof line, "CA3*%d*%d*%d*%d*%d*%d*%d*%d", n % 99999, n % 8888, n % 7777,
                      n % 666, n % 5555, n % 4444, n % 333, n % 22));
    add(std::snprintf(line, sizeof line, "CA4*%d*%d*%d*%d", n % 1000, n % 900, n % 800, n % 700));
    for (int coin = 1; coin <= 6; ++coin)
        add(std::snprintf(line, sizeof line, "CA11*%d*%d*%d*%d", coin * 10, n % (coin * 97), n % 13, n % 7));
    add(std::snprintf(line, sizeof line, "DA2*%d*%d*%d*%d", n % 40000, n % 400, n % 30000, n % 300));
    for (int product = 1; product <= 10; ++product) {
        add(std::snprintf(line, sizeof line, "PA1*%d*%d", product, 50 + product * 5));
        add(std::snprintf(line, sizeof line, "PA2*%d*%d*%d*%d", n % (product * 31), n % 9000, n % 17,
                          n % 900));
    }
    add(std::snprintf(line, sizeof line, "EA2*004*%d*%d*%d", n % 10, n % 20, n % 150));
    add(std::snprintf(line, sizeof line, "EA3*%d*%06d*%04d**%06d*%04d", n % 9999, 240101 + n % 28, n % 2400,
                      231201 + n % 28, n % 2400));
    add(std::snprintf(line, sizeof line, "MR5*%08X*0*3*%08X", 0x0D1A2B3C + n, 0x0D1A2B40 + n));
    for (int record = 0; record < 20; ++record)
        add(std::snprintf(line, sizeof line, "%06X%03d%06d%03d%06d%06d", (n * 20 + record) & 0xFFFFFF,
                          record % 12, n % 999999, record, n % 999999, (n * 3) % 999999));
    add(std::snprintf(line, sizeof line, "G85*%04X", n & 0xFFFF));
    add(std::snprintf(line, sizeof line, "SE*%d*0001", 60));
    add(std::snprintf(line, sizeof line, "DXE*1*1"));
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Generates an audit file of many reads in a temporary folder (removed at the end), parses "
        "it with the audit reader and prints the speed in MB/s and the peak memory as a multiple "
        "of the file size, beside the time `wc -l` takes on the same file: RUNS rounds of each, taken "
        "in turns, their medians and spread. The last line sums it up: bench_audit MEGABYTES MB "
        "SECONDS s ratio PARSE/WC spread SPREAD memory PEAK/FILE.\n"
        "Exit status: 0 when every generated read was read back, 1 otherwise, 2 for a wrong "
        "command line.",
        "bench_audit"};
    long megabytes = 100;
    int runs = 7;
    app.add_option("MEGABYTES", megabytes, "size of the generated file in MB")
        ->check(CLI::Range(1L, 1L << 20))
        ->capture_default_str();
    app.add_option("RUNS", runs, "rounds of each measure")->check(CLI::Range(1, 1000))->capture_default_str();
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    const std::uintmax_t target = static_cast<std::uintmax_t>(megabytes) << 20;

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-audit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("bench_audit: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const std::string path = (folder / "audit.dex").string();

    // Generate the file in chunks so the generator's memory stays small.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror("bench_audit: create");
        return 1;
    }
    std::uintmax_t written = 0;
    int reads = 0;
    std::string chunk;
    while (written < target) {
        chunk.clear();
        while (chunk.size() < (1u << 20) && written + chunk.size() < target)
            AppendRead(chunk, reads++);
        if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
            std::perror("bench_audit: write");
            std::fclose(file);
            std::filesystem::remove_all(folder);
            return 1;
        }
        written += chunk.size();
    }
    // On disk before timing, as a file an operator opens is: pages just written and not yet
    // written back map slower than settled ones, which `wc -l`'s reads would not show.
    const bool settled = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    std::fclose(file);
    if (!settled) {
        std::perror("bench_audit: write");
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::string().swap(chunk);
    const double sizeMb = static_cast<double>(written) / (1 << 20);

    // Rounds in turns: `wc -l` on the same file (in the page cache for both), then the reader.
    // The peak memory is the first round's (the reads of a round are freed before the next).
    std::vector<double> wcTimes, parseTimes, ratios, oneThreadTimes, oneThreadRatios;
    long peakKb = 0;
    long anonKb = 0;
    long fileKb = 0;
    long long lines = 0;
    long long balance = 0;
    int parsed = 0;
    bool wcFailed = false;
    for (int round = 0; round < runs; ++round) {
        auto start = Clock::now();
        wcFailed = wcFailed || std::system(("wc -l '" + path + "' > /dev/null").c_str()) != 0;
        wcTimes.push_back(Seconds(start));

        const long rssBefore = PeakRssKb();
        CAuditFile audit;
        start = Clock::now();
        parsed = audit.Open(path);
        parseTimes.push_back(Seconds(start));
        ratios.push_back(parseTimes.back() / wcTimes.back());
        if (round == 0) {
            peakKb = PeakRssKb() - rssBefore;
            // What the reads hold: memory of the process's own, and pages of the file (mapped,
            // shared with the page cache).
            anonKb = StatusKb("RssAnon:");
            fileKb = StatusKb("RssFile:");
            for (int i = 0; i < audit.GetCount(); ++i) {
                lines += audit.GetLineCount(i);
                balance += audit.GetRead(i)->GetBalance().value;
            }
        }
        audit.Clear();
        if (parsed != reads)
            break;

        // The same on one thread: the work per byte, whatever the processors free.
        start = Clock::now();
        audit.Open(path, {}, CAuditFile::Sharing{1, 0});
        oneThreadTimes.push_back(Seconds(start));
        oneThreadRatios.push_back(oneThreadTimes.back() / wcTimes.back());
        audit.Clear();
    }

    auto start = Clock::now();
    const int counted = CAuditFile::CountReads(path);
    const double countSeconds = Seconds(start);
    const Figure wc = Summary(wcTimes), parse = Summary(parseTimes), ratio = Summary(ratios);
    const Figure oneThread = Summary(oneThreadTimes), oneThreadRatio = Summary(oneThreadRatios);

    const double sizeKb = static_cast<double>(written) / 1024.0;
    std::printf("file:            %.1f MB, %d reads generated, %lld lines; median of %d rounds in turns "
                "(spread: slowest less fastest, as a share of the median)\n",
                sizeMb, reads, lines, static_cast<int>(parseTimes.size()));
    std::printf("wc -l:           %.3f s (%.0f MB/s, spread %.0f%%)%s\n", wc.median, sizeMb / wc.median,
                wc.spread * 100, wcFailed ? " [wc failed]" : "");
    std::printf("CAuditFile::Open %.3f s (%.0f MB/s, spread %.0f%%), %d reads\n", parse.median,
                sizeMb / parse.median, parse.spread * 100, parsed);
    std::printf(
        "on one thread:   %.3f s (%.0f MB/s, spread %.0f%%), %.2fx wc -l (rounds from %.2fx to %.2fx)\n",
        oneThread.median, sizeMb / oneThread.median, oneThread.spread * 100, oneThreadRatio.median,
        oneThreadRatio.low, oneThreadRatio.high);
    std::printf("CountReads:      %.3f s (%.0f MB/s), %d reads\n", countSeconds, sizeMb / countSeconds,
                counted);
    std::printf("parse vs wc -l:  %.2fx the time (rounds from %.2fx to %.2fx)\n", ratio.median, ratio.low,
                ratio.high);
    std::printf("peak memory:     %.2fx the file size (%.0f MB)\n", static_cast<double>(peakKb) / sizeKb,
                peakKb / 1024.0);
    std::printf("held after:      %.2fx the file size of the process's own memory, %.2fx of the file's "
                "mapped pages\n",
                static_cast<double>(anonKb) / sizeKb, static_cast<double>(fileKb) / sizeKb);
    std::printf("check:           balance sum %lld\n", balance);
    // One line to compare runs by: the reader's median time, the median of the rounds' ratios to
    // `wc -l` and its spread, the peak memory as a multiple of the file.
    std::printf("bench_audit %.0f MB %.3f s ratio %.2f spread %.2f memory %.2f\n", sizeMb, parse.median,
                ratio.median, ratio.spread, static_cast<double>(peakKb) / sizeKb);

    std::filesystem::remove_all(folder);
    return parsed == reads && counted == reads ? 0 : 1;
}
