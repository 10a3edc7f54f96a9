/*
 * Carries the configuration between memory and one section of the settings file. Load fills each
 * field from its key or a default, Document lays the fields over the file's contents without
 * writing, and Save writes that result. A setting needs the same key in Load and in Document, or
 * it is lost at the next start.
 */
#include "morvello/viewer/MorvelloSettings.h"

#include <cstdlib>

#include "platform/core/CheckedFormat.h"

namespace morvello {

namespace {
constexpr size_t kStringBuffer = 260;
constexpr size_t kLifeBuffer = 32;
} // namespace

MorvelloConfig MorvelloSettings::Load(const std::string& path) {
    const platform::IniFile ini(path);
    MorvelloConfig c;
    const char* s = kSection;
    c.language = ini.GetInt(s, "Language", 0);
    c.database.toolTips = ini.GetInt(s, "ToolTips", 1);
    c.dpp = ini.GetInt(s, "DPP", 2);
    c.database.exportOverwrite = ini.GetInt(s, "ExportOverwrite", 0);
    c.database.fieldSeparator = ini.GetInt(s, "FieldSeparator", 9);
    c.database.exportFileName = ini.GetString(s, "ExportFileName", "", kStringBuffer);
    c.database.historyOverwrite = ini.GetInt(s, "HistoryOverwrite", 0);
    // The default is -1, so a missing key stays distinct from a stored 0.
    c.database.historyDate = ini.GetInt(s, "HistoryDate", -1);
    c.database.historyDbName = ini.GetString(s, "HistoryDbName", "", kStringBuffer);
    c.mainDbName = ini.GetString(s, "MainDbName", "", kStringBuffer);
    c.openDocMode = ini.GetInt(s, "OpenDocMode", 0);
    c.openDocName = ini.GetString(s, "OpenDocName", "", kStringBuffer);
    c.openHistDocName = ini.GetString(s, "OpenHistDocName", "", kStringBuffer);
    c.database.defImportDir = ini.GetString(s, "DefImportDir", "", kStringBuffer);
    c.database.importMode = ini.GetInt(s, "ImportMode", 0);
    c.database.useDefault = ini.GetInt(s, "UseDefault", 0);
    c.database.importSubDir = ini.GetInt(s, "ImportSubDir", 0);
    for (int p = 0; p < kProductCount; ++p) {
        // Keys count from 0, as in VitaAttesa0. The default 1.00 serves a missing key only: atof
        // turns text that does not start with a number into 0.
        const std::string text = ini.GetString(s, platform::FormatC("VitaAttesa%d", p), "1.00", kLifeBuffer);
        c.expectedLife[p] = static_cast<float>(std::atof(text.c_str()));
    }
    return c;
}

// The application reads errno right after a false result, so no call that could change errno
// belongs after the write.
bool MorvelloSettings::Save(const std::string& path, MorvelloConfig& config) {
    return Document(path, config).Save();
}

// The application compares these bytes with the ones it kept to decide whether to write. It takes
// the first set right after Load, so defaults filled in for missing keys do not count as a change.
platform::IniFile MorvelloSettings::Document(const std::string& path, MorvelloConfig& c) {
    platform::IniFile ini(path);
    const char* s = kSection;
    ini.SetInt(s, "Language", c.language);
    ini.SetInt(s, "ToolTips", c.database.toolTips);
    ini.SetInt(s, "DPP", c.dpp);
    ini.SetInt(s, "ExportOverwrite", c.database.exportOverwrite);
    ini.SetInt(s, "FieldSeparator", c.database.fieldSeparator);
    ini.Set(s, "ExportFileName", c.database.exportFileName);
    ini.SetInt(s, "HistoryOverwrite", c.database.historyOverwrite);
    ini.SetInt(s, "HistoryDate", c.database.historyDate);
    ini.Set(s, "HistoryDbName", c.database.historyDbName);
    // An empty name removes the key, which Load reads back as empty, and the application then uses
    // the file in the base folder.
    if (c.mainDbName.empty()) {
        ini.DeleteKey(s, "MainDbName");
    } else {
        ini.Set(s, "MainDbName", c.mainDbName);
    }
    ini.SetInt(s, "OpenDocMode", c.openDocMode);
    ini.Set(s, "OpenDocName", c.openDocName);
    ini.Set(s, "OpenHistDocName", c.openHistDocName);
    ini.Set(s, "DefImportDir", c.database.defImportDir);
    ini.SetInt(s, "ImportMode", c.database.importMode);
    ini.SetInt(s, "UseDefault", c.database.useDefault);
    ini.SetInt(s, "ImportSubDir", c.database.importSubDir);
    for (int p = 0; p < kProductCount; ++p) {
        const std::string text = platform::FormatC("%.02f", c.expectedLife[p]);
        ini.Set(s, platform::FormatC("VitaAttesa%d", p), text);
        // The rounded value goes back into the caller's configuration, so memory matches what the
        // next Load reads: 1.256 is stored as 1.26 and becomes 1.26 here, even when nothing is
        // saved. This is why config is not const.
        c.expectedLife[p] = std::atof(text.c_str());
    }
    return ini;
}

} // namespace morvello
