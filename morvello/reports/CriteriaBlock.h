#pragma once
// The criteria of one report and the state of its data pane, as the window profile keeps them:
// section "Criteria_n" and section "Data_n" of the file "<base>/Init/<window>.ini".
#include <ctime>
#include <string>

namespace morvello {

struct CriteriaBlock {
    int useUserCode = 0;
    std::string userCode; // the user code, or the first code of a range
    std::string lastUserCode;
    int useLocation = 0;
    std::string location;
    int useMachine = 0;
    std::string machine;
    int useProduct = 0;
    std::string product; // selection number as text
    int useOperType = 0;
    int operType = 1;
    int time1 = 0; // calendar time values (seconds since 1970-01-01 00:00 UTC)
    int time2 = 0;
    int period = 0;
    int badCreditGrow = 1;
    int selIndex = -1;
    bool operator==(const CriteriaBlock&) const = default;
};

// The data pane's own keys.
struct DataState {
    int orderBy = 0;
    int orderMode = 0; // 0 ascending, -1 descending
    int load = 0;      // the user has run the report
    int dbModified = 0;
    bool operator==(const DataState&) const = default;
};

// Reports are numbered 1 to 7.
constexpr int kFirstReport = 1;
constexpr int kLastReport = 7;

// "<base>/Init/<window>.ini" and "<base>/Init/<window>_<n>.txt".
std::string WindowProfilePath(const std::string& baseFolder, const std::string& window);
std::string ResultFilePath(const std::string& baseFolder, const std::string& window, int report);

// A block with the defaults (both times `now`).
CriteriaBlock DefaultCriteria(std::time_t now);

// Reads both sections of report n; missing keys give the defaults (times: now). Texts are read
// back whole.
void LoadReportProfile(const std::string& profilePath, int report, std::time_t now, CriteriaBlock& criteria,
                       DataState& state);
// Writes every key of both sections, behind the window (ReportProfiles.h). False when the Init
// folder is missing: nothing is written.
bool SaveReportProfile(const std::string& profilePath, int report, const CriteriaBlock& criteria,
                       const DataState& state);

// Prepare another report of the same window before switching to it.
bool WriteUserCodeCriteria(const std::string& profilePath, int report, int use, const std::string& code);
bool WriteLocationCriteria(const std::string& profilePath, int report, int use, const std::string& location);
// A value of -1 is not written.
bool WritePeriodCriteria(const std::string& profilePath, int report, int time1, int time2);
bool WriteSelIndex(const std::string& profilePath, int report, int index);

} // namespace morvello
