// morvellodemo audit FOLDER: writes the demo audit files.
// morvellodemo locations DATABASE: places the demo machines at their locations (table Locazioni).
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "tools/morvellodemo/DemoAudit.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "audit") == 0) {
        std::error_code ec;
        std::filesystem::create_directories(argv[2], ec);
        if (!morvellodemo::WriteDemoAudit(argv[2])) {
            std::fprintf(stderr, "cannot write the demo files into %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "locations") == 0) {
        CAuditDatabase db(argv[2]);
        CLocationList list;
        if (!db.CreateIfMissing()) {
            std::fprintf(stderr, "%s\n", db.GetLastError().text.c_str());
            return 1;
        }
        morvellodemo::DemoLocations(list);
        if (!list.Save(db)) {
            std::fprintf(stderr, "%s\n", db.GetLastError().text.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: morvellodemo audit FOLDER | morvellodemo locations DATABASE\n");
    return 2;
}
