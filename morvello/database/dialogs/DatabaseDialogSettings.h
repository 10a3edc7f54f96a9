#pragma once
// The settings that the import, export and archive dialogs read and write (section "Config" of
// the program's settings file; the application loads and saves them). Paths are in the file
// system's encoding.
#include <functional>
#include <string>

namespace morvello {

struct DatabaseDialogSettings {
    int toolTips = 1; // 1: the dialogs show tool tips

    // Import.
    std::string defImportDir; // default import folder
    int importMode = 0;       // 0 files, 1 a whole folder
    int useDefault = 0;       // folder mode: 1 takes defImportDir instead of asking
    int importSubDir = 0;     // folder mode: 1 descends into subfolders

    // Export.
    int exportOverwrite = 0; // 0 append to the file, 1 overwrite it
    int fieldSeparator = 9;  // character code: 9 tab, 44 comma, or another character
    std::string exportFileName;

    // Archive.
    int historyOverwrite = 0; // 0 append to the history database, 1 overwrite it
    int historyDate = -1;     // time limit of the operations moved (device clock seconds), -1 all
    std::string historyDbName;

    // Called by a dialog once it has stored its settings, before its work starts: the program
    // writes them then, so that an import, export or archive killed part-way loses none.
    std::function<void()> stored;
};

} // namespace morvello
