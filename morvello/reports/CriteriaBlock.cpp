/*
 * Keeps the criteria and data-pane state of each report in a window's profile, and builds the
 * paths of that profile and of the result files. A load fills both structures from the report's
 * two sections, with a default for each missing key. The writers work the other way: they load the
 * whole profile, change keys in it and hand it to Save, so other reports' sections and untouched
 * keys survive. Save gives up when the Init folder is missing, and the writers return its answer.
 */
#include "morvello/reports/CriteriaBlock.h"

#include <filesystem>

#include "morvello/database/ReportProfiles.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/IniFile.h"

namespace morvello {

namespace {

// The report number is part of the section name, so the reports of one window share a file without
// mixing: report 2 uses "Criteria_2" and "Data_2".
std::string CriteriaSection(int report) {
    return platform::FormatC("Criteria_%d", report);
}

std::string DataSection(int report) {
    return platform::FormatC("Data_%d", report);
}

// The profile functions write nothing when the folder is missing: the program never creates it.
bool FolderExists(const std::string& path) {
    // With the error code overload a failing file system query gives false instead of throwing.
    // Only the parent folder is tested, so a profile that does not exist yet can still be saved.
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec);
}

// Written behind the window.
bool Save(const std::string& path, const platform::IniFile& ini) {
    if (!FolderExists(path)) {
        return false;
    }
    // The result of the write is not known here: true means that the profile was handed over, not
    // that it is on disk.
    SaveWindowProfile(path, ini);
    return true;
}

} // namespace

std::string WindowProfilePath(const std::string& baseFolder, const std::string& window) {
    return baseFolder + "/Init/" + window + ".ini";
}

// The report number in the name gives each report of a window its own result file, so running one
// does not overwrite another's rows.
std::string ResultFilePath(const std::string& baseFolder, const std::string& window, int report) {
    return baseFolder + "/Init/" + window + "_" + std::to_string(report) + ".txt";
}

// Sets only the times; the other fields keep the initialisers of CriteriaBlock, which match the
// fallbacks in LoadReportProfile. Change a default in both places.
CriteriaBlock DefaultCriteria(std::time_t now) {
    CriteriaBlock block;
    block.time1 = static_cast<int>(now);
    block.time2 = static_cast<int>(now);
    return block;
}

// Assigns every field of both structures, so nothing of a previously loaded report stays behind in
// them. A new field needs its key here and in SaveReportProfile.
void LoadReportProfile(const std::string& profilePath, int report, std::time_t now, CriteriaBlock& c,
                       DataState& state) {
    const platform::IniFile ini = LoadWindowProfile(profilePath);
    const std::string s = CriteriaSection(report);
    c.useUserCode = ini.GetInt(s, "UseUserCode", 0);
    c.userCode = ini.GetString(s, "UserCode", "");
    c.lastUserCode = ini.GetString(s, "LastUserCode", "");
    c.useLocation = ini.GetInt(s, "UseLocation", 0);
    c.location = ini.GetString(s, "Location", "");
    c.useMachine = ini.GetInt(s, "UseMachine", 0);
    c.machine = ini.GetString(s, "Machine", "");
    c.useProduct = ini.GetInt(s, "UseProduct", 0);
    c.product = ini.GetString(s, "Product", "");
    c.useOperType = ini.GetInt(s, "UseOperType", 0);
    c.operType = ini.GetInt(s, "OperType", 1);
    c.time1 = ini.GetInt(s, "Time1", static_cast<int>(now));
    c.time2 = ini.GetInt(s, "Time2", static_cast<int>(now));
    c.period = ini.GetInt(s, "Period", 0);
    c.badCreditGrow = ini.GetInt(s, "BadCreditGrow", 1);
    c.selIndex = ini.GetInt(s, "SelIndex", -1);
    const std::string d = DataSection(report);
    state.orderBy = ini.GetInt(d, "OrderBy", 0);
    state.orderMode = ini.GetInt(d, "OrderMode", 0);
    state.load = ini.GetInt(d, "Load", 0);
    state.dbModified = ini.GetInt(d, "DBModified", 0);
}

bool SaveReportProfile(const std::string& profilePath, int report, const CriteriaBlock& c,
                       const DataState& state) {
    // Starts from the stored profile, not from an empty one, because saving replaces the whole
    // file content with this object.
    platform::IniFile ini = LoadWindowProfile(profilePath);
    const std::string s = CriteriaSection(report);
    ini.SetInt(s, "UseUserCode", c.useUserCode);
    ini.Set(s, "UserCode", c.userCode);
    ini.Set(s, "LastUserCode", c.lastUserCode);
    ini.SetInt(s, "UseLocation", c.useLocation);
    ini.Set(s, "Location", c.location);
    ini.SetInt(s, "UseMachine", c.useMachine);
    ini.Set(s, "Machine", c.machine);
    ini.SetInt(s, "UseProduct", c.useProduct);
    ini.Set(s, "Product", c.product);
    ini.SetInt(s, "UseOperType", c.useOperType);
    ini.SetInt(s, "OperType", c.operType);
    ini.SetInt(s, "Time1", c.time1);
    ini.SetInt(s, "Time2", c.time2);
    ini.SetInt(s, "Period", c.period);
    ini.SetInt(s, "BadCreditGrow", c.badCreditGrow);
    ini.SetInt(s, "SelIndex", c.selIndex);
    const std::string d = DataSection(report);
    ini.SetInt(d, "OrderBy", state.orderBy);
    ini.SetInt(d, "OrderMode", state.orderMode);
    ini.SetInt(d, "Load", state.load);
    ini.SetInt(d, "DBModified", state.dbModified);
    return Save(profilePath, ini);
}

// Changes two keys only; LastUserCode keeps its stored value, as do the other criteria of that
// report.
bool WriteUserCodeCriteria(const std::string& profilePath, int report, int use, const std::string& code) {
    platform::IniFile ini = LoadWindowProfile(profilePath);
    ini.SetInt(CriteriaSection(report), "UseUserCode", use);
    ini.Set(CriteriaSection(report), "UserCode", code);
    return Save(profilePath, ini);
}

bool WriteLocationCriteria(const std::string& profilePath, int report, int use, const std::string& location) {
    platform::IniFile ini = LoadWindowProfile(profilePath);
    ini.SetInt(CriteriaSection(report), "UseLocation", use);
    ini.Set(CriteriaSection(report), "Location", location);
    return Save(profilePath, ini);
}

bool WritePeriodCriteria(const std::string& profilePath, int report, int time1, int time2) {
    platform::IniFile ini = LoadWindowProfile(profilePath);
    // Each time is tested on its own: with time1 -1 and time2 1700000000 only Time2 changes, and
    // Time1 keeps its stored value or stays missing.
    if (time1 != -1) {
        ini.SetInt(CriteriaSection(report), "Time1", time1);
    }
    if (time2 != -1) {
        ini.SetInt(CriteriaSection(report), "Time2", time2);
    }
    return Save(profilePath, ini);
}

bool WriteSelIndex(const std::string& profilePath, int report, int index) {
    platform::IniFile ini = LoadWindowProfile(profilePath);
    ini.SetInt(CriteriaSection(report), "SelIndex", index);
    return Save(profilePath, ini);
}

} // namespace morvello
