#pragma once
// Command ids of Morvello's own menu entries (the standard ones are platform::ui::StdCommand).
namespace morvello::cmd {

constexpr int kImport = 32771;
constexpr int kExport = 32772;
constexpr int kArchive = 32773;
constexpr int kProductLife = 32780;
constexpr int kPreferences = 32781;
constexpr int kLocationCodes = 32782;
// The report commands 32774 to 32778, 32783 and 32784 are in morvello/reports/panes/ReportPanes.

} // namespace morvello::cmd
