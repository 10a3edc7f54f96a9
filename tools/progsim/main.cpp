// progsim: the simulated programmer unit on a pseudo-terminal. Prints the terminal's path; point
// the program's port setting at it. Runs until interrupted.
#include "platform/core/FileSizeSignal.h"
#include "tools/CommandLine.h"
#include "tools/progsim/Console.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Joins the names from AllFaults with ", ". Both the help text of --fault and its error message
// call this, so a fault added to that table shows up in both without an edit here.
std::string FaultNames() {
    std::string names;
    for (const progsim::Fault fault : progsim::AllFaults()) {
        if (!names.empty())
            names += ", ";
        names += progsim::FaultName(fault);
    }
    return names;
}

} // namespace

int main(int argc, char** argv) {
    platform::IgnoreFileSizeSignal();
    progsim::UnitOptions options;
    // Codes go unchecked until --code is given; the block that handles that option after parsing
    // turns this back on.
    options.checkCodes = false;
    std::string code;
    // The locals below start from the UnitOptions defaults, so capture_default_str shows the real
    // ones in the help. Numbers are parsed into wider types and narrowed after parsing; the Range
    // checks on the speed code, block size and kind keep those casts from losing bits, so a wider
    // range needs a wider field too.
    std::string unitKind = progsim::UnitKindName(options.kind);
    unsigned maxSpeedCode = options.maxBaudCode;
    unsigned blockSize = options.blockSize;
    size_t memorySize = 1024;
    unsigned kind = 1;
    bool noSeparateAck = false;
    bool verbose = false;
    std::vector<std::string> faults;
    unsigned faultDelayMs = 3000;

    CLI::App app{"The simulated programmer unit on a pseudo-terminal. Prints the terminal's path "
                 "(point the program's port setting at it) and runs until interrupted.",
                 "progsim"};
    app.add_option("--code", code,
                   "security and pass code (hexadecimal) the unit accepts in Who Are You; "
                   "without it any code is taken")
        ->check([](const std::string& text) {
            // A CLI11 check returns an empty string for success and the error text otherwise. The
            // end pointer must reach the terminator, so "12G" fails at the G, and "1FFFF" fails
            // the upper bound. Empty text needs its own test, because strtoul then stops at the
            // terminator as if all had been read.
            char* end = nullptr;
            const unsigned long value = std::strtoul(text.c_str(), &end, 16);
            return text.empty() || *end != '\0' || value > 0xFFFF
                       ? std::string("a hexadecimal code up to FFFF")
                       : std::string();
        });
    app.add_option("--unit", unitKind,
                   "what the unit works with: key (identifies as a key unit), card (as a card unit, "
                   "which the program uses for cards only) or key-and-card (as the key unit while a key "
                   "is presented, as the card unit while a card is)")
        ->capture_default_str()
        ->check(CLI::IsMember({"key", "card", "key-and-card"}));
    std::string identification;
    // The option is kept so that its count can later tell whether it was given at all; the text
    // alone could not tell an absent option from one given an empty text.
    CLI::Option* identificationOption =
        app.add_option("--identification", identification,
                       "identification text the unit sends instead of its kind's (its first letter gives "
                       "the programmer kind)");
    app.add_option("--max-speed-code", maxSpeedCode,
                   "highest baud code agreed (0 keeps 2400, 1 is 1200, 8 is 115200)")
        ->capture_default_str()
        ->check(CLI::Range(0, 8));
    app.add_option("--block-size", blockSize, "block size reported (DB)")
        ->capture_default_str()
        ->check(CLI::Range(0, 16384));
    app.add_option("--memory-size", memorySize, "bytes of the presented key's memory")
        ->capture_default_str()
        ->check(CLI::Range(size_t{1}, size_t{1} << 24));
    app.add_option("--kind", kind, "kind byte of the presented medium (1: a key)")
        ->capture_default_str()
        ->check(CLI::Range(0, 255));
    app.add_flag("--no-separate-ack", noSeparateAck, "let replies acknowledge requests");
    app.add_flag("--robot", options.robot,
                 "robot mode: a key robot puts the keys stacked on it (console command stack) on the unit "
                 "one after another and sorts those it takes away into good and failed (command robot)");
    app.add_flag("--pace", options.pacing, "send and take bytes no faster than the line rate");
    app.add_flag("-v,--verbose", verbose,
                 "print a line per exchange (START, each request, each fault played)");
    app.add_option("--fault", faults,
                   "misbehave: NAME or NAME:COUNT (the next COUNT occasions, default 1); NAME is one of " +
                       FaultNames() +
                       "; may be given more than once. refuse-after-write and refuse-after-part play on "
                       "writes (memory D3, credit fill D5, key code D9, card trailer DD): the unit performs "
                       "the write, or the first half of the bytes it changes, then answers refused")
        ->check([](const std::string& text) {
            // Without a colon, find returns npos and substr takes the whole text, so NAME and
            // NAME:3 both yield NAME here.
            const std::string name = text.substr(0, text.find(':'));
            if (!progsim::FaultOfName(name))
                return "unknown fault \"" + name + "\"; known: " + FaultNames();
            if (text.find(':') != std::string::npos) {
                const std::string count = text.substr(text.find(':') + 1);
                char* end = nullptr;
                const long n = std::strtol(count.c_str(), &end, 10);
                // Turns down "NAME:" (no digits), "NAME:2x" (stops at the x) and "NAME:0". The
                // later loop relies on this and converts the count with a plain atoi.
                if (count.empty() || *end != '\0' || n < 1)
                    return std::string("the count after ':' must be a number of at least 1");
            }
            return std::string();
        });
    app.add_option("--fault-delay", faultDelayMs, "milliseconds a slow answer is held back")
        ->capture_default_str();
    unsigned faultsAfter = 0;
    app.add_option("--fault-after", faultsAfter,
                   "let the faults play only once this many requests have been served (a fault at a "
                   "chosen step of an operation)")
        ->capture_default_str();
    std::string master;
    app.add_option("--master", master,
                   "present a master key (an access key of type 26 with its master flag) at the start: its "
                   "current PINs P1,P2 and old PINs O1,O2 (default 0,0), laid out by the descriptions of the "
                   "Kestrix working folder progsim runs in (console command master)")
        ->type_name("P1,P2[,O1,O2]")
        ->check([](const std::string& text) {
            // The check gets a const text, so it changes a copy: "1,2" becomes "1 2", the form
            // ParseMasterPins takes. The parsed PINs are dropped here, and the same replacement is
            // made again on the real value before it goes to the console.
            std::string words = text;
            std::replace(words.begin(), words.end(), ',', ' ');
            return progsim::Console::ParseMasterPins(words)
                       ? std::string()
                       : std::string("two or four PINs from 0 to 65535, separated by commas");
        });
    // A status of zero or more ends the program with that exit code; a negative one means carry
    // on.
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    // One value serves as both security code and pass code: "1A2B" sets each to 0x1A2B. No end
    // pointer is needed, as the option's check has already turned down malformed text.
    if (!code.empty()) {
        options.checkCodes = true;
        options.securityCode = options.passCode =
            static_cast<uint16_t>(std::strtoul(code.c_str(), nullptr, 16));
    }
    // Dereferenced without a test, so each name in the IsMember list of --unit must be one that
    // UnitKindOfName knows. Extend the two together.
    options.kind = *progsim::UnitKindOfName(unitKind);
    if (identificationOption->count() > 0)
        options.identification = identification;
    options.maxBaudCode = static_cast<uint8_t>(maxSpeedCode);
    options.blockSize = static_cast<uint16_t>(blockSize);
    options.separateAck = !noSeparateAck;
    if (verbose) {
        options.log = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            // Standard output is fully buffered when it goes to a pipe or file; the flush makes
            // each line appear as it happens.
            std::fflush(stdout);
        };
    }

    // sigwait below needs these signals blocked, or their default action would end the process
    // without the orderly stop. Threads inherit the mask of the thread that creates them, so this
    // must come before anything that may start one.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    progsim::ProgrammerUnit unit(options);
    progsim::Medium medium;
    medium.kind = static_cast<uint8_t>(kind);
    medium.memory.assign(memorySize, 0xFF);
    // In robot mode the medium built above is not used, so --kind and --memory-size have no effect
    // here.
    if (!options.robot) // the robot puts the keys on the unit
        unit.PresentMedium(medium);
    // The threshold and the faults are set before Start, so they are in place for the first
    // request.
    unit.SetFaultsAfter(static_cast<int>(faultsAfter));
    for (const std::string& fault : faults) {
        const size_t colon = fault.find(':');
        // For "NAME:3" the text after the colon gives 3; without a colon the count is 1. The one
        // --fault-delay value is passed along with every fault.
        const int count = colon == std::string::npos ? 1 : std::atoi(fault.c_str() + colon + 1);
        unit.InjectFault(*progsim::FaultOfName(fault.substr(0, colon)), count, faultDelayMs);
    }
    if (!unit.Start()) {
        std::fprintf(stderr, "progsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // Media are swapped with commands on standard input (Console.h); a master key asked for on the
    // command line is presented before the terminal is told.
    std::vector<std::string> firstLines;
    if (!master.empty()) {
        std::replace(master.begin(), master.end(), ',', ' ');
        // The base line with the current folder goes ahead of the master line, whose key is laid
        // out by descriptions from that folder. "1,2" arrives as "master 1 2".
        firstLines = {"base " + std::filesystem::current_path().string(), "master " + master};
    }
    const auto console = progsim::ServeStandardInput(unit, std::move(firstLines));
    std::printf("%s\n", unit.TerminalPath().c_str());
    // Without the flush, a script reading the path through a pipe would wait for it while this
    // process sits in sigwait.
    std::fflush(stdout);
    int received = 0;
    // A signal that came during the set-up has stayed pending and is taken at once. Which of the
    // two it was makes no difference, so the number is not looked at.
    sigwait(&signals, &received);
    // The console works on the unit, so it is closed first, while the unit is still running.
    console->Close();
    unit.Stop();
    return 0;
}
