// morvellodemo audit FOLDER: writes the demo audit files.
// morvellodemo locations DATABASE: places the demo machines at their locations (table Locazioni).
#include <cstdio>
#include <filesystem>
#include <string>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "platform/core/FileSizeSignal.h"
#include "tools/CommandLine.h"
#include "tools/morvellodemo/DemoAudit.h"

// The two subcommands share one parse, and the code after it branches on which was given: audit
// works on a folder alone and opens no database, while locations fills a list in memory and then
// saves it.
int main(int argc, char** argv) {
    platform::IgnoreFileSizeSignal();
    CLI::App app{"Makes the demo of the audit database viewer: a generated month of audit files with "
                 "extended-audit events, and the demo machines' locations.\n"
                 "Exit status: 0 when done, 1 when the files or the database cannot be written, 2 for a "
                 "wrong command line.",
                 "morvellodemo"};
    app.require_subcommand(1);
    app.footer("Usage of the subcommands:\n  morvellodemo audit FOLDER\n  morvellodemo locations DATABASE\n");
    std::string folder;
    CLI::App* audit =
        app.add_subcommand("audit", "writes the demo audit files into FOLDER (made when missing)");
    audit->add_option("FOLDER", folder, "where the audit files go")->required();
    std::string databasePath;
    CLI::App* locations = app.add_subcommand(
        "locations",
        "places the demo machines at their locations in the audit database (created when missing)");
    locations->add_option("DATABASE", databasePath, "the audit database file")->required();
    // A status of zero or more ends the program with that exit status; a negative one means there
    // is work to do.
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;

    if (audit->parsed()) {
        std::error_code ec;
        // The error code keeps a failure from throwing; a folder that could not be made shows when
        // the first file in it fails to open.
        std::filesystem::create_directories(folder, ec);
        if (!morvellodemo::WriteDemoAudit(folder)) {
            std::fprintf(stderr, "morvellodemo: cannot write the demo files into %s\n", folder.c_str());
            return 1;
        }
        return 0;
    }
    // Exactly one subcommand is required, so when audit was not given, locations was.
    CAuditDatabase db(databasePath);
    CLocationList list;
    // The database has to be there before the list can be saved into it.
    if (!db.CreateIfMissing()) {
        std::fprintf(stderr, "morvellodemo: %s\n", db.GetLastError().text.c_str());
        return 1;
    }
    morvellodemo::DemoLocations(list);
    if (!list.Save(db)) {
        std::fprintf(stderr, "morvellodemo: %s\n", db.GetLastError().text.c_str());
        return 1;
    }
    return 0;
}
