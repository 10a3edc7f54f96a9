#pragma once
// The command line of the suite's tools and benchmarks, read with CLI11: --help prints the usage
// and options on standard output and ends with status 0, doing nothing else; a wrong command
// line is told on standard error and ends with status 2, an option the tool does not know named
// as such (CLI11 alone would first miss the argument that the option seems to stand in for).
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace tools {

// Parses the command line into the app's options: -1 when the tool goes on, otherwise the exit
// status to end with, the help or the error printed.
inline int ParseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return app.exit(e) == 0 ? 0 : 2;
        const std::vector<std::string> unknown = app.remaining(true);
        if (!unknown.empty())
            app.exit(CLI::ExtrasError(unknown));
        else
            app.exit(e);
        return 2;
    }
}

} // namespace tools
