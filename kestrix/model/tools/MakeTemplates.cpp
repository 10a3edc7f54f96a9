// kestrix_templates BASE_FOLDER [OUT_FOLDER]
// Writes the default configuration of every supported key/card type, completed and saved as its
// editor saves it, from BASE_FOLDER/KeyDesc into OUT_FOLDER (BASE_FOLDER/Template by default).
#include "kestrix/model/tools/TemplateSet.h"
#include "platform/core/Paths.h"
#include "tools/CommandLine.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    CLI::App app{"Writes the default configuration of every supported key or card type, as the "
                 "programming program saves it, from the descriptions in BASE_FOLDER/KeyDesc. Prints "
                 "one line per type written; a type that cannot be written is reported on standard "
                 "error.\nExit status: 0 when every type was written, 1 otherwise, 2 for a wrong "
                 "command line.",
                 "kestrix_templates"};
    std::string base;
    std::string out;
    app.add_option("BASE_FOLDER", base, "the installation folder holding KeyDesc")->required();
    app.add_option("OUT_FOLDER", out, "where the templates go (default: BASE_FOLDER/Template)");
    // A negative status means the run goes on; zero or above ends the program at once with that
    // exit status.
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    if (out.empty())
        out = platform::JoinPath(base, "Template");
    std::error_code error;
    // With the error code passed, a folder that cannot be made does not throw and the run goes on;
    // a template that then fails to save is reported by its type below.
    std::filesystem::create_directories(out, error);
    int failures = 0;
    for (const kestrix::TemplateResult& r :
         kestrix::WriteTemplates(base, platform::JoinPath(base, "KeyDesc/IdKey.txt"), out)) {
        // Goes by the written flag, not by an empty problem: the model's messages can fill problem
        // for a saved type too.
        if (r.written) {
            std::printf("type %2d  %s\n", r.type, r.fileName.c_str());
        } else {
            std::fprintf(stderr, "type %2d  %s: %s\n", r.type, r.fileName.c_str(), r.problem.c_str());
            ++failures;
        }
    }
    // One failed type is enough for exit status 1, but the loop has still gone through the others.
    return failures == 0 ? 0 : 1;
}
