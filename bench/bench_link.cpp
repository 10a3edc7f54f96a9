// Reads and writes a 1 KiB memory image through the device link against the simulated unit, which
// paces its bytes at the negotiated line rate, at every speed code (1 = 1200 to 8 = 115200 baud).
// Reports payload bytes per second, their ratio to the raw line rate (10 bits a byte) and their
// ratio to the framing limit: the payload rate left once every byte the exchange must put on the
// line besides the payload is counted (see FramingLimit). Each figure is the best of its runs (a
// shared machine can delay any wake-up of either side). The last line sums it up:
// bench_link write/read ratios to the framing limit at each speed, and the lowest of each.
#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpLink.h"
#include "kestrix/link/DeviceCommands.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

using namespace kestrix::link;

namespace {

constexpr uint16_t kImageSize = 1024;
constexpr uint16_t kDemoCode = 0x6D2B;

class NullHost : public LinkHost {
public:
    void ShowStatus(int, const std::vector<LinkArgument>&) override {}
    void StepProgress(int) override {}
};

struct Connection {
    explicit Connection(uint8_t maxBaudCode) {
        progsim::UnitOptions options;
        options.maxBaudCode = maxBaudCode;
        options.pacing = true;
        options.securityCode = options.passCode = kDemoCode;
        unit = std::make_unique<progsim::ProgrammerUnit>(options);
        progsim::Medium medium;
        medium.memory.assign(kImageSize, 0);
        unit->PresentMedium(medium);
        if (!unit->Start())
            return;
        port = ComOpen(unit->TerminalPath(), 16400, 16400);
        if (!port || !ComConfigure(port, 2400, 'N', 8, 1, 0))
            return;
        ComSetTurnaround(port, 10);
        DdcmpJobSetDefaults(job, unit->TerminalPath(), kDemoCode, 0, &host, &stop);
        DdcmpLinkAllocate(link);
        if (DdcmpLinkStart(port, job, link) != kResultOk)
            return;
        link.R = link.N = 1;
        uint8_t status = 0;
        ok = DdcmpWhoAreYou(port, job, link, status) == kResultOk && status == kStatusAccepted;
    }
    ~Connection() {
        if (ok) {
            uint8_t status = 0;
            DdcmpFinis(port, job, link, status);
        }
        if (port)
            ComClose(port);
        unit->Stop();
    }

    std::unique_ptr<progsim::ProgrammerUnit> unit;
    NullHost host;
    std::atomic<int> stop{0};
    DdcmpJob job;
    DdcmpLink link;
    uint8_t port = 0;
    bool ok = false;
};

// Bytes on the line of one exchange, besides the payload (8-byte control messages; a data message
// is an 8-byte header, its payload and a 2-byte CRC):
// - a write of L bytes goes in chunks of at most DB - 24 bytes; each chunk is a D3 request (header,
//   0x77 0xD3, 4-byte address, the chunk, CRC: chunk + 16 bytes), the unit's ACK when it
//   acknowledges requests on their own (8), its reply (header, 0x88 0xD3 status, CRC: 13) and our
//   ACK of the reply (8): chunk + 45 bytes;
// - a read of L bytes is one D2 request (header, 0x77 0xD2, address, length, CRC: 18), the unit's
//   ACK (8), then the reply pieces of at most the unit's piece size, each a data message (header,
//   0x88 0xD2 status, the piece, CRC: piece + 13) with our ACK (8): piece + 21 bytes.
// At 10 bits a byte the framing limit is L / (line bytes x 10 / baud) payload bytes a second.
// The turnaround waits between directions (factor x 10000 / baud ms: 1 ms at 57600 baud, none
// at 115200) are the unit's time, not the framing's, and are not counted.
double FramingLimit(bool write, const progsim::UnitOptions& unit, uint32_t baud) {
    const long unitAck = unit.separateAck ? 8 : 0;
    long line = 0;
    if (write) {
        const long chunkMax = unit.blockSize - 24;
        for (long left = kImageSize; left > 0; left -= chunkMax)
            line += std::min(left, chunkMax) + 16 + unitAck + 13 + 8;
    } else {
        line = 18 + unitAck;
        for (long left = kImageSize; left > 0; left -= unit.pieceSize)
            line += std::min<long>(left, unit.pieceSize) + 13 + 8;
    }
    return kImageSize / (static_cast<double>(line) * 10.0 / baud);
}

// Ratio to the framing limit by direction ("write", "read") and baud, for the summary line.
std::map<std::string, std::map<uint32_t, double>>& Ratios() {
    static std::map<std::string, std::map<uint32_t, double>> ratios;
    return ratios;
}

void Report(benchmark::State& state, const Connection& c, double seconds, const char* what) {
    const double bytesPerSecond = kImageSize / seconds;
    const double lineBytesPerSecond = c.job.baud / 10.0;
    const double limit = FramingLimit(std::string(what) == "write", c.unit->Options(), c.job.baud);
    state.counters["baud"] = c.job.baud;
    state.counters["payload_Bps"] = bytesPerSecond;
    state.counters["line_ratio"] = bytesPerSecond / lineBytesPerSecond;
    state.counters["limit_ratio"] = bytesPerSecond / limit;
    Ratios()[what][c.job.baud] = bytesPerSecond / limit;
    std::printf(
        "%s 1 KiB at %u baud: %.0f payload bytes/s, %.2f of the raw line rate (%.0f bytes/s), %.3f of "
        "the framing limit (%.0f bytes/s)\n",
        what, c.job.baud, bytesPerSecond, bytesPerSecond / lineBytesPerSecond, lineBytesPerSecond,
        bytesPerSecond / limit, limit);
}

void BM_Write1KiB(benchmark::State& state) {
    Connection c(static_cast<uint8_t>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("no link to the simulated unit");
        return;
    }
    std::vector<uint8_t> image(kImageSize);
    std::iota(image.begin(), image.end(), uint8_t{0});
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint8_t status = 0;
        if (CmdWriteMemory(c.port, c.job, c.link, 0, image.data(), kImageSize, 0, status) != kResultOk ||
            status != kStatusAccepted) {
            state.SkipWithError("write failed");
            return;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
    Report(state, c, best, "write");
}

void BM_Read1KiB(benchmark::State& state) {
    Connection c(static_cast<uint8_t>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("no link to the simulated unit");
        return;
    }
    std::vector<uint8_t> image(kImageSize);
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint8_t status = 0;
        if (CmdReadMemory(c.port, c.job, c.link, 0, kImageSize, image.data(), status) != kResultOk ||
            status != kStatusAccepted) {
            state.SkipWithError("read failed");
            return;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
    Report(state, c, best, "read");
}

// Every speed code, fastest first: 8 is 115200 baud, 4 is 9600, 1 is 1200. A kibibyte takes
// about ten seconds at 1200 baud, so the slow speeds run once.
void SpeedCodes(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Write1KiB)->DenseRange(4, 8)->Iterations(3)->Apply(SpeedCodes);
BENCHMARK(BM_Write1KiB)->DenseRange(1, 3)->Iterations(1)->Apply(SpeedCodes);
BENCHMARK(BM_Read1KiB)->DenseRange(4, 8)->Iterations(3)->Apply(SpeedCodes);
BENCHMARK(BM_Read1KiB)->DenseRange(1, 3)->Iterations(1)->Apply(SpeedCodes);

void PrintUsage() {
    std::printf("Reads and writes a 1 KiB memory image through the device link against the simulated unit, "
                "which paces its bytes at the negotiated line rate, at every speed code (1200 to 115200 "
                "baud). Reports payload bytes per second (the best of the runs at each speed), their ratio "
                "to the raw line rate (10 bits a byte) and to the framing limit (the payload rate left when "
                "every header, CRC, reply and acknowledgement the exchange puts on the line is counted). "
                "The last line sums it up: bench_link framing-limit ratio, by direction and speed, and the "
                "lowest of each direction.\n"
                "Exit status: 0 when the benchmarks ran, 2 for a wrong command line.\n"
                "Usage: bench_link [OPTIONS]\n\n"
                "Options:\n"
                "  -h,--help                   Print this help message and exit\n"
                "  and the options of Google Benchmark:\n");
    benchmark::PrintDefaultHelp();
}

} // namespace

// Google Benchmark's own start, with the bench's usage for --help (answered before benchmark
// reads the command line, so that it runs nothing) and status 2 for an option it does not know.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv, PrintUsage);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // One line to compare runs by: the ratio to the framing limit at each speed, then the lowest.
    std::string line = "bench_link framing-limit ratio";
    for (const auto& [what, byBaud] : Ratios()) {
        double lowest = 1e9;
        line += " " + what;
        for (const auto& [baud, ratio] : byBaud) {
            char text[48];
            std::snprintf(text, sizeof text, " %u:%.3f", baud, ratio);
            line += text;
            lowest = std::min(lowest, ratio);
        }
        char text[48];
        std::snprintf(text, sizeof text, " lowest %.3f;", lowest);
        line += text;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}
