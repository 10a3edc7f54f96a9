// progsim: the simulated programmer unit on a pseudo-terminal. Prints the terminal's path; point
// the program's port setting at it. Runs until interrupted.
#include "tools/progsim/Console.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: progsim [--code HEX] [--max-speed-code N] [--block-size N] [--memory-size N]\n"
                 "               [--kind N] [--no-separate-ack] [--pace]\n"
                 "  --code HEX        security and pass code the unit accepts in Who Are You\n"
                 "                    (the installation's initial code; without it any code is taken)\n"
                 "  --max-speed-code  highest baud code agreed (0 keeps 2400, 8 is 115200; default 8)\n"
                 "  --block-size      block size reported (default 256)\n"
                 "  --memory-size     bytes of the presented key's memory (default 1024)\n"
                 "  --kind            kind byte of the presented medium (default 1, a key)\n"
                 "  --no-separate-ack let replies acknowledge requests\n"
                 "  --pace            send no faster than the line rate\n");
}

} // namespace

int main(int argc, char** argv) {
    progsim::UnitOptions options;
    options.checkCodes = false;
    size_t memorySize = 1024;
    uint8_t kind = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--code") {
            const auto code = static_cast<uint16_t>(std::strtoul(next(), nullptr, 16));
            options.checkCodes = true;
            options.securityCode = options.passCode = code;
        } else if (arg == "--max-speed-code") {
            options.maxBaudCode = static_cast<uint8_t>(std::atoi(next()));
        } else if (arg == "--block-size") {
            options.blockSize = static_cast<uint16_t>(std::atoi(next()));
        } else if (arg == "--memory-size") {
            memorySize = static_cast<size_t>(std::strtoul(next(), nullptr, 10));
        } else if (arg == "--kind") {
            kind = static_cast<uint8_t>(std::atoi(next()));
        } else if (arg == "--no-separate-ack") {
            options.separateAck = false;
        } else if (arg == "--pace") {
            options.pacing = true;
        } else {
            Usage();
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    progsim::ProgrammerUnit unit(options);
    progsim::Medium medium;
    medium.kind = kind;
    medium.memory.assign(memorySize, 0xFF);
    unit.PresentMedium(medium);
    if (!unit.Start()) {
        std::fprintf(stderr, "progsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", unit.TerminalPath().c_str());
    std::fflush(stdout);
    // Media are swapped with commands on standard input (Console.h).
    progsim::ServeStandardInput(unit);
    int received = 0;
    sigwait(&signals, &received);
    unit.Stop();
    return 0;
}
