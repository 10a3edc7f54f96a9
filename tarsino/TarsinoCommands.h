#pragma once
// Command ids of the menus, the toolbar and the panes.
namespace tarsino::cmd {

constexpr int kFileNew = 57600;
constexpr int kFileClose = 57602;
constexpr int kFilePrintSetup = 57606;
constexpr int kFilePrint = 57607;
constexpr int kFilePrintPreview = 57609;
constexpr int kAppExit = 57665;
constexpr int kAppAbout = 57664;
constexpr int kViewToolbar = 59392;
constexpr int kViewStatusBar = 59393;
constexpr int kWindowNew = 57648;
constexpr int kWindowCascade = 57650;
constexpr int kWindowTile = 57651;
constexpr int kPreferences = 32771;
constexpr int kPrintAllReads = 32774;
constexpr int kPrintIdTable = 32776;
constexpr int kExportRead = 32777;
constexpr int kSummaryData = 32778;
constexpr int kPrintSummaryTable = 32780;
constexpr int kExportSummaryTable = 32782;
constexpr int kUpdate = 32783;
constexpr int kExportExtendedAudit = 32784;
constexpr int kIdlePrompt = 57345;
constexpr int kWindowListPrompt = 61215;

} // namespace tarsino::cmd
