#pragma once
// Tarsino's own command ids of the menus, the toolbar and the panes; the standard ones are
// platform::ui::StdCommand.
namespace tarsino::cmd {

constexpr int kPreferences = 32771;
constexpr int kPrintAllReads = 32774;
constexpr int kPrintIdTable = 32776;
constexpr int kExportRead = 32777;
constexpr int kSummaryData = 32778;
constexpr int kPrintSummaryTable = 32780;
constexpr int kExportSummaryTable = 32782;
constexpr int kUpdate = 32783;
constexpr int kExportExtendedAudit = 32784;

} // namespace tarsino::cmd
