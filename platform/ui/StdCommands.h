#pragma once
// Command ids of the standard menu entries of the Windows framework, kept so that menus,
// toolbars and prompts can be described with the numbers the programs use.
namespace platform::ui::StdCommand {

constexpr int FileNew = 57600;
constexpr int FileOpen = 57601;
constexpr int FileClose = 57602;
constexpr int FileSave = 57603;
constexpr int FileSaveAs = 57604;
constexpr int FilePageSetup = 57605;
constexpr int FilePrintSetup = 57606;
constexpr int FilePrint = 57607;
constexpr int FilePrintDirect = 57608;
constexpr int FilePrintPreview = 57609;
constexpr int WindowNew = 57648;
constexpr int WindowArrange = 57649;
constexpr int WindowCascade = 57650;
constexpr int WindowTileHorz = 57651;
constexpr int WindowTileVert = 57652;
constexpr int AppAbout = 57664;
constexpr int AppExit = 57665;
constexpr int ViewToolBar = 59392;
constexpr int ViewStatusBar = 59393;
constexpr int IdleMessage = 57345;      // prompt shown when no command is pointed at
constexpr int WindowListPrompt = 61215; // prompt of the entries listing the open windows

} // namespace platform::ui::StdCommand
