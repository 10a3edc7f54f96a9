/*
 * Builds the application's main window: its two menu bars, toolbar, status bar and the handlers of
 * the commands that belong to the program as a whole. Menus, prompts and tool tips refer to texts
 * by message number, so a language change comes down to a new lookup and one pass over the texts.
 * The window's placement is copied into the configuration as it moves, resizes or changes state,
 * and closing the window saves the settings.
 */
#include "tarsino/CMainFrame.h"

#include <QEvent>
#include <QStyle>
#include <map>

#include "platform/ui/PrintService.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/StdIcons.h"
#include "tarsino/CChildFrame.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/TarsinoCommands.h"

namespace tarsino {

using namespace cmd;
namespace StdCommand = platform::ui::StdCommand;
using platform::ui::MenuItem;

namespace {

// Status-bar prompts by command id.
const std::map<int, int> kPrompts = {
    {kPreferences, 154},
    {kPrintAllReads, 180},
    {kPrintIdTable, 186},
    {kExportRead, 192},
    {kSummaryData, 235},
    {kPrintSummaryTable, 236},
    {kExportSummaryTable, 255},
    {kUpdate, 259},
    {kExportExtendedAudit, 264},
    {StdCommand::IdleMessage, 161},
    {StdCommand::FileNew, 149},
    {StdCommand::FileClose, 150},
    {StdCommand::FilePrintSetup, 153},
    {StdCommand::FilePrint, 151},
    {StdCommand::FilePrintPreview, 152},
    {StdCommand::WindowCascade, 158},
    {StdCommand::WindowTileHorz, 159},
    {StdCommand::AppAbout, 160},
    {StdCommand::AppExit, 155},
    {StdCommand::ViewToolBar, 156},
    {StdCommand::ViewStatusBar, 157},
    {StdCommand::WindowListPrompt, 162},
};

// Tool tips of the toolbar buttons.
const std::map<int, int> kToolTips = {
    {StdCommand::FileNew, 133},   {kPreferences, 44},          {kSummaryData, 235},
    {StdCommand::FilePrint, 151}, {StdCommand::AppAbout, 148},
};

// Commands shared with ChildMenu are written out in both bars, so a change to one of them has to
// be made twice. The numbers here are for labels and differ from the prompt's: FileNew is labelled
// by 133 and prompted by 149.
platform::ui::MenuBarSpec FrameMenu() {
    return {
        MenuItem::Popup(132, "&File",
                        {MenuItem::Command(StdCommand::FileNew, 133, "&New\tCtrl+N", "Ctrl+N"),
                         MenuItem::Separator(),
                         MenuItem::Command(StdCommand::FilePrintSetup, 138, "P&rint Setup..."),
                         MenuItem::Separator(), MenuItem::Command(kPreferences, 44, "Preferences"),
                         MenuItem::Separator(), MenuItem::Command(StdCommand::AppExit, 139, "E&xit")}),
        MenuItem::Popup(140, "&View",
                        {MenuItem::Command(StdCommand::ViewToolBar, 141, "&Toolbar", {}, true),
                         MenuItem::Command(StdCommand::ViewStatusBar, 142, "&Status Bar", {}, true)}),
        MenuItem::Popup(146, "&Help", {MenuItem::Command(StdCommand::AppAbout, 147, "&About Tarsino...")}),
    };
}

// Adds what needs an open read: printing, exports, update and window arrangement. Message 252
// serves both FilePrint and kExportRead, and 253 both summary-table commands, so changing either
// text touches the Print and the Export submenu. A shortcut stands twice, after the tab in the
// label and as its own argument; change the two together.
platform::ui::MenuBarSpec ChildMenu() {
    return {
        MenuItem::Popup(
            132, "&File",
            {MenuItem::Command(StdCommand::FileNew, 133, "&New\tCtrl+N", "Ctrl+N"),
             MenuItem::Command(StdCommand::FileClose, 135, "&Close"), MenuItem::Separator(),
             MenuItem::Popup(256, "Print",
                             {MenuItem::Command(StdCommand::FilePrint, 252, "Stam&pa...\tCtrl+P", "Ctrl+P"),
                              MenuItem::Command(kPrintAllReads, 258, "Stampa letture..."),
                              MenuItem::Command(kPrintIdTable, 257, "Print Id Table"),
                              MenuItem::Command(kPrintSummaryTable, 253, "Print summary Table")}),
             MenuItem::Popup(254, "Export",
                             {MenuItem::Command(kExportRead, 252, "Export to File"),
                              MenuItem::Command(kExportExtendedAudit, 265, "Extended audit"),
                              MenuItem::Command(kExportSummaryTable, 253, "Export summary table")}),
             MenuItem::Command(StdCommand::FilePrintPreview, 137, "Antepri&ma di stampa"),
             MenuItem::Command(StdCommand::FilePrintSetup, 138, "P&rint Setup..."), MenuItem::Separator(),
             MenuItem::Command(kPreferences, 44, "Preferences"), MenuItem::Separator(),
             MenuItem::Command(StdCommand::AppExit, 139, "E&xit")}),
        MenuItem::Popup(140, "&View",
                        {MenuItem::Command(StdCommand::ViewToolBar, 141, "&Toolbar", {}, true),
                         MenuItem::Command(StdCommand::ViewStatusBar, 142, "&Status Bar", {}, true),
                         MenuItem::Separator(),
                         MenuItem::Command(kSummaryData, 234, "Summary data", {}, true),
                         MenuItem::Command(kUpdate, 259, "Update\tF5", "F5")}),
        MenuItem::Popup(143, "&Window",
                        {MenuItem::Command(StdCommand::WindowNew, 143, "&New Window"),
                         MenuItem::Command(StdCommand::WindowCascade, 144, "&Cascade"),
                         MenuItem::Command(StdCommand::WindowTileHorz, 145, "&Tile"),
                         MenuItem::WindowList()}),
        MenuItem::Popup(146, "&Help", {MenuItem::Command(StdCommand::AppAbout, 147, "&About Tarsino...")}),
    };
}

} // namespace

CMainFrame::CMainFrame(CTarsinoApp& app) : MainFrame(app.TextLookup()), m_app(app) {
    setObjectName("MainFrame");
    setWindowTitle(QStringLiteral("Tarsino"));
    // Both bars are registered under their ids before SetFrameMenu picks one by id.
    RegisterMenu(IDR_MAINFRAME, FrameMenu());
    RegisterMenu(IDR_TARSTYPE, ChildMenu());
    SetFrameMenu(IDR_MAINFRAME);
    QStyle* s = style();
    SetCommandIcon(StdCommand::FileNew, s->standardIcon(QStyle::SP_FileIcon));
    SetCommandIcon(StdCommand::FilePrint, platform::ui::PrinterIcon());
    SetCommandIcon(kPreferences, s->standardIcon(QStyle::SP_FileDialogDetailedView));
    SetCommandIcon(kSummaryData, s->standardIcon(QStyle::SP_FileDialogListView));
    SetCommandIcon(StdCommand::AppAbout, s->standardIcon(QStyle::SP_MessageBoxQuestion));
    // A button draws on three places: its icon above, its position in this list and its message in
    // kToolTips.
    SetToolBar({StdCommand::FileNew, 0, StdCommand::FilePrint, 0, kPreferences, kSummaryData, 0,
                StdCommand::AppAbout});
    // The message is looked up when the tip is asked for, not stored here. kPreferences gives
    // message 44; an id without an entry gives an empty tip.
    SetToolTipLookup([this](int id) {
        const auto it = kToolTips.find(id);
        return it == kToolTips.end() ? QString() : Msg(it->second);
    });
    SetPromptLookup([this](int id) { return Prompt(id); });
    // The same number stands under IdleMessage in kPrompts; keep the two equal.
    SetIdleMessage(161);
    // The panes share one width, measured from the longest label plus 12 pixels, so they line up
    // in the current font.
    for (const char* indicator : {"CAP", "NUM", "SCRL"})
        AddStatusPane(fontMetrics().horizontalAdvance("SCRL") + 12, indicator);

    // FileNew and WindowNew lead to the same call. Printing a read, exporting and updating get no
    // handler here.
    SetCommandHandler(StdCommand::FileNew, [this] { m_app.NewWindow(); });
    SetCommandHandler(StdCommand::WindowNew, [this] { m_app.NewWindow(); });
    SetCommandHandler(kPreferences, [this] { m_app.OnPreferences(); });
    SetCommandHandler(StdCommand::AppAbout, [this] { m_app.OnAbout(); });
    SetCommandHandler(StdCommand::FilePrintSetup, [this] { m_app.Printer().PrintSetup(this); });
    // The placement needs no last reading here, since the window events have already stored it.
    // The result is true whatever becomes of the save.
    SetCloseHandler([this] {
        m_app.SaveSettings();
        return true;
    });
    // Comes after the menus are registered, so that their texts are there to be set.
    SetMenuTexts();
}

// Null when no child is active or the active one is of another class, so callers must test the
// result.
CChildFrame* CMainFrame::ActiveTarsinoChild() const {
    return qobject_cast<CChildFrame*>(ActiveChild());
}

// An id missing from kPrompts gives an empty string: ViewToolBar yields message 156, an unlisted
// command no text.
QString CMainFrame::Prompt(int id) const {
    const auto it = kPrompts.find(id);
    return it == kPrompts.end() ? QString() : Msg(it->second);
}

// The lookup is fetched from the application again before the texts are applied; in the other
// order they would still come from the previous one.
void CMainFrame::SetMenuTexts() {
    SetTextLookup(m_app.TextLookup());
    ApplyTexts();
}

// The rectangle is left alone while the window is maximized or minimized, so mainRect keeps the
// last normal size to restore to.
void CMainFrame::StorePlacement() {
    TarsinoConfig& config = m_app.MutableConfig();
    config.maximize = isMaximized() ? 1 : 0;
    if (!isMaximized() && !isMinimized()) {
        // Right and bottom are one past the last pixel, unlike QRect::right(): left 100 and width
        // 800 store 900, where right() gives 899.
        const QRect g = geometry();
        config.mainRect = platform::WindowRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    MainFrame::moveEvent(event);
    StorePlacement();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    MainFrame::resizeEvent(event);
    StorePlacement();
}

// Change events also report fonts, titles and more, hence the test. Qt sends this one after the
// state has changed, so isMaximized() already tells the new state.
void CMainFrame::changeEvent(QEvent* event) {
    MainFrame::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        StorePlacement();
}

} // namespace tarsino
