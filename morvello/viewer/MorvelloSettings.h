#pragma once
// The settings file "Morvelo.ini" of the base folder: every key lies in section "Config". Read
// once at start; written as the settings change (through a temporary file and a rename), and at
// exit.
#include <array>
#include <string>

#include "morvello/database/dialogs/DatabaseDialogSettings.h"
#include "platform/core/IniFile.h"

namespace morvello {

constexpr int kProductCount = 100;

struct MorvelloConfig {
    int language = 0;
    int dpp = 2; // decimals of amounts, 0 to 4
    // Tool tips, import, export and archive settings (toolTips is `ToolTips`).
    DatabaseDialogSettings database;
    // The main database: empty for AuditEstesa.mdb in the base folder, else a database file or a
    // server's database (its address without a password).
    std::string mainDbName;
    int openDocMode = 0; // new-window dialog: 0 main database, 1 history database, 2 recent window
    std::string openDocName;
    std::string openHistDocName;
    // Expected life of products 0 to 99, kept with two decimals.
    std::array<double, kProductCount> expectedLife;

    MorvelloConfig() { expectedLife.fill(1.0); }
};

class MorvelloSettings {
public:
    static constexpr const char* kFileName = "Morvelo.ini";
    static constexpr const char* kSection = "Config";

    // A missing file or key gives the defaults.
    static MorvelloConfig Load(const std::string& path);
    // Writes every key (116, and MainDbName when it names a database) in the order of the file; each expected
    // life as "%.02f", and the value kept in the config becomes the written one. False when the file cannot
    // be written.
    static bool Save(const std::string& path, MorvelloConfig& config);
    // The file at path with every key set as Save sets it (its other lines kept), not written.
    static platform::IniFile Document(const std::string& path, MorvelloConfig& config);
};

} // namespace morvello
