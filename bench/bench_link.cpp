// Reads and writes a 1 KiB memory image through the device link against the simulated unit, which
// paces its bytes at the negotiated line rate. Reports payload bytes per second and their ratio to
// the raw line rate (10 bits a byte), so that the protocol's overhead and our own delays show.
#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpLink.h"
#include "kestrix/link/DeviceCommands.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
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

void Report(benchmark::State& state, const Connection& c, double seconds, const char* what) {
    const double bytesPerSecond = kImageSize / seconds;
    const double lineBytesPerSecond = c.job.baud / 10.0;
    state.counters["baud"] = c.job.baud;
    state.counters["payload_Bps"] = bytesPerSecond;
    state.counters["line_ratio"] = bytesPerSecond / lineBytesPerSecond;
    std::printf("%s 1 KiB at %u baud: %.0f payload bytes/s, %.2f of the raw line rate (%.0f bytes/s)\n", what,
                c.job.baud, bytesPerSecond, bytesPerSecond / lineBytesPerSecond, lineBytesPerSecond);
}

void BM_Write1KiB(benchmark::State& state) {
    Connection c(static_cast<uint8_t>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("no link to the simulated unit");
        return;
    }
    std::vector<uint8_t> image(kImageSize);
    std::iota(image.begin(), image.end(), uint8_t{0});
    double total = 0;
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
        total += s;
    }
    Report(state, c, total / static_cast<double>(state.iterations()), "write");
}

void BM_Read1KiB(benchmark::State& state) {
    Connection c(static_cast<uint8_t>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("no link to the simulated unit");
        return;
    }
    std::vector<uint8_t> image(kImageSize);
    double total = 0;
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
        total += s;
    }
    Report(state, c, total / static_cast<double>(state.iterations()), "read");
}

// Speed codes: 8 is 115200 baud, 4 is 9600 baud.
BENCHMARK(BM_Write1KiB)->Arg(8)->Arg(4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read1KiB)->Arg(8)->Arg(4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintUsage() {
    std::printf("Reads and writes a 1 KiB memory image through the device link against the simulated unit, "
                "which paces its bytes at the negotiated line rate (115200 and 9600 baud). Reports payload "
                "bytes per second and their ratio to the raw line rate (10 bits a byte).\n"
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
    return 0;
}
