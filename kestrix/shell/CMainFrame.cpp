/*
 * Builds the program's outer window: the menu bars of the frame and of its child windows, the
 * toolbar, the status panes and the link from each command to its handler. Nearly all commands are
 * passed straight to the application object, which does the work and keeps the state; this class
 * adds the enabling and check marks of the window commands. Texts are kept as message numbers and
 * turned into words on request, so SetMenuTexts can be called again when the message table
 * changes. The constructor must create the status panes before its first SetMenuTexts call, since
 * that writes into them. Later moves and resizes report the normal rectangle back to the
 * application, from which the constructor takes the starting one.
 */
#include "kestrix/shell/CMainFrame.h"

#include <QAction>
#include <QKeySequence>
#include <QStyle>
#include <map>

#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/KestrixCommands.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/StdIcons.h"

namespace kestrix::shell {

using namespace cmd;
using platform::ui::MenuItem;
namespace Std = platform::ui::StdCommand;

namespace {

// Status-bar prompts by command id.
const std::map<int, int> kPrompts = {
    {kMainWindow, 51},        {kAuditWindow, 52},          {kMemoryWindow, 53},     {kNewLiteConfig, 54},
    {kOpenLiteConfig, 55},    {kLoadLiteConfig, 56},       {kConvertTemplates, 57}, {kPreferences, 58},
    {kSecurity, 59},          {Std::AppExit, 60},          {Std::ViewToolBar, 61},  {Std::ViewStatusBar, 62},
    {Std::WindowCascade, 63}, {Std::WindowTileHorz, 64},   {Std::AppAbout, 65},     {kProgrammerInfo, 66},
    {Std::IdleMessage, 67},   {Std::WindowListPrompt, 68}, {kAutoAuditRead, 749},   {kReadAuditKeyInfo, 767},
    {kMifareKey, 820},
};

// Toolbar tooltips by command id; a tool without one gets an empty text.
const std::map<int, int> kToolTips = {
    {kMainWindow, 51},     {kAuditWindow, 52},    {kMemoryWindow, 53},   {kNewLiteConfig, 54},
    {kOpenLiteConfig, 55}, {kLoadLiteConfig, 56}, {kPreferences, 58},    {kSecurity, 59},
    {Std::AppAbout, 65},   {kProgrammerInfo, 66}, {kAutoAuditRead, 749}, {kReadAuditKeyInfo, 767},
    {kMifareKey, 820},
};

// Exit is appended last so that the print group, when asked for, falls between Security and Exit.
// The list before it already ends in a separator, so without totals Exit still stands in a group
// of its own.
std::vector<MenuItem> FileItems(bool totals) {
    std::vector<MenuItem> items = {
        MenuItem::Command(kMainWindow, 34, "&Main Window\tCtrl+M", "Ctrl+M", true),
        MenuItem::Command(kAuditWindow, 35, "&Audit Window\tCtrl+A", "Ctrl+A", true),
        MenuItem::Command(kMemoryWindow, 36, "M&emory Window\tCtrl+W", "Ctrl+W", true),
        MenuItem::Separator(),
        MenuItem::Command(kNewLiteConfig, 37, "New Lite Configuration"),
        MenuItem::Command(kOpenLiteConfig, 38, "Open Lite Configuration"),
        MenuItem::Command(kConvertTemplates, 39, "Convert templates..."),
        MenuItem::Separator(),
        MenuItem::Command(kAutoAuditRead, 749, "Enable Audit Key Automatic Read"),
        MenuItem::Command(kReadAuditKeyInfo, 767, "Read Audit Key Info"),
        MenuItem::Separator(),
        MenuItem::Command(kPreferences, 40, "&Preferences"),
        MenuItem::Command(kSecurity, 41, "&Security"),
        MenuItem::Separator(),
    };
    // The print group brings its own closing separator; left outside this block, the separator
    // would double the one above when totals is false.
    if (totals) {
        items.push_back(MenuItem::Command(Std::FilePrint, 393, "Print Report..."));
        items.push_back(MenuItem::Command(Std::FilePrintPreview, 394, "Print report preview..."));
        items.push_back(MenuItem::Separator());
    }
    items.push_back(MenuItem::Command(Std::AppExit, 42, "E&xit"));
    return items;
}

MenuItem ViewMenu() {
    return MenuItem::Popup(32, "&View",
                           {MenuItem::Command(Std::ViewToolBar, 43, "&Toolbar", {}, true),
                            MenuItem::Command(Std::ViewStatusBar, 44, "&Status Bar", {}, true)});
}

MenuItem HelpMenu() {
    return MenuItem::Popup(33, "&Help",
                           {MenuItem::Command(Std::AppAbout, 45, "&About Kestrix..."),
                            MenuItem::Command(kProgrammerInfo, 46, "&Veldro Programmer Info...")});
}

// The bar without a Window menu, used under IDR_MAINFRAME. Its File menu has no print entries.
platform::ui::MenuBarSpec FrameMenu() {
    return {MenuItem::Popup(31, "&File", FileItems(false)), ViewMenu(), HelpMenu()};
}

// The frame's bar with a Window menu put before Help. Only the totals flavour, ChildMenu(true),
// gets the two print commands in File.
platform::ui::MenuBarSpec ChildMenu(bool totals) {
    return {MenuItem::Popup(31, "&File", FileItems(totals)), ViewMenu(),
            MenuItem::Popup(48, "&Window",
                            {MenuItem::Command(Std::WindowCascade, 49, "&Cascade"),
                             MenuItem::Command(Std::WindowTileHorz, 50, "&Tile"), MenuItem::WindowList()}),
            HelpMenu()};
}

} // namespace

// The application is held by reference and captured through this in the handlers, so it must
// outlive the frame.
CMainFrame::CMainFrame(CKestrixApp& app) : MainFrame(app.Context().Texts()), m_app(app) {
    setObjectName("MainFrame");
    setWindowTitle(QStringLiteral("Kestrix Rev. 3.04"));
    RegisterMenu(IDR_MAINFRAME, FrameMenu());
    RegisterMenu(IDR_KESTRTYPE, ChildMenu(false));
    RegisterMenu(IDR_TOTALS, ChildMenu(true));
    RegisterMenu(IDR_MEMORY, ChildMenu(false));
    // Comes after the registrations because it selects a menu by the id registered above.
    SetFrameMenu(IDR_MAINFRAME);

    QStyle* s = style();
    SetCommandIcon(kMainWindow, s->standardIcon(QStyle::SP_DesktopIcon));
    SetCommandIcon(kAuditWindow, s->standardIcon(QStyle::SP_FileDialogContentsView));
    SetCommandIcon(kMemoryWindow, s->standardIcon(QStyle::SP_DriveFDIcon));
    SetCommandIcon(kAutoAuditRead, s->standardIcon(QStyle::SP_BrowserReload));
    SetCommandIcon(kReadAuditKeyInfo, s->standardIcon(QStyle::SP_FileDialogInfoView));
    SetCommandIcon(kPreferences, s->standardIcon(QStyle::SP_FileDialogDetailedView));
    SetCommandIcon(kSecurity, s->standardIcon(QStyle::SP_MessageBoxWarning));
    SetCommandIcon(kNewLiteConfig, s->standardIcon(QStyle::SP_FileIcon));
    SetCommandIcon(kOpenLiteConfig, s->standardIcon(QStyle::SP_DialogOpenButton));
    SetCommandIcon(Std::AppAbout, s->standardIcon(QStyle::SP_MessageBoxQuestion));
    SetCommandIcon(kProgrammerInfo, s->standardIcon(QStyle::SP_DriveHDIcon));
    // A 0 in the list parts two groups of tools.
    SetToolBar({kMainWindow, kAuditWindow, kMemoryWindow, 0, kAutoAuditRead, 0, kReadAuditKeyInfo, 0,
                kPreferences, kSecurity, 0, kNewLiteConfig, kOpenLiteConfig, 0, Std::AppAbout,
                kProgrammerInfo});
    // Both lookups call back into this object at the time of asking, so no translated text is
    // fixed here.
    SetToolTipLookup([this](int id) { return ToolTip(id); });
    SetPromptLookup([this](int id) { return Prompt(id); });
    SetIdleMessage(67);
    // Hidden until a count above zero arrives through ShowChangesInDoubtKept. The value returned
    // is kept, as every later text or visibility change names the pane by it.
    m_inDoubtPane = AddStatusPane(220);
    ShowStatusPane(m_inDoubtPane, false);
    m_statusPane = AddStatusPane(200, QStringLiteral("STANDARD KESTRIX"));

    SetCommandHandler(kMainWindow, [this] { m_app.OnMainWindow(); });
    // The check mark is read from the application's window pointer at each update, not toggled by
    // the command, so it also follows a window closed by other means.
    SetUpdateHandler(kMainWindow, [this](platform::ui::CommandUi& ui) {
        ui.Enable();
        ui.SetCheck(m_app.Window(WindowKind::Main) != nullptr);
    });
    SetCommandHandler(kAuditWindow, [this] { m_app.OnAuditWindow(); });
    // The audit command stands for the window of kind Totals, so that is the pointer tested.
    SetUpdateHandler(kAuditWindow, [this](platform::ui::CommandUi& ui) {
        ui.Enable();
        ui.SetCheck(m_app.Window(WindowKind::Totals) != nullptr);
    });
    // The memory window cannot be opened: its command stays disabled.
    SetUpdateHandler(kMemoryWindow, [](platform::ui::CommandUi& ui) { ui.Enable(false); });
    SetCommandHandler(kNewLiteConfig, [this] { m_app.OnNewLiteConfig(); });
    SetCommandHandler(kOpenLiteConfig, [this] { m_app.OnOpenLiteConfig(); });
    SetCommandHandler(kLoadLiteConfig, [this] { m_app.OnLoadLiteConfig(); });
    SetCommandHandler(kConvertTemplates, [this] { m_app.OnConvertTemplates(); });
    SetCommandHandler(kAutoAuditRead, [this] { m_app.OnAutoAuditRead(); });
    SetCommandHandler(kReadAuditKeyInfo, [this] { m_app.OnReadAuditKeyInfo(); });
    SetCommandHandler(kPreferences, [this] { m_app.OnPreferences(); });
    SetCommandHandler(kSecurity, [this] { m_app.OnSecurity(); });
    SetCommandHandler(Std::AppAbout, [this] { m_app.OnAppAbout(); });
    SetCommandHandler(kProgrammerInfo, [this] { m_app.OnProgrammerInfo(); });
    SetCommandHandler(kMifareKey, [this] { m_app.OnMifareKey(); });
    // Ctrl+N has no menu entry: the choice of a new window's document type.
    Action(Std::FileNew)->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    // Qt fires an action's shortcut only when the action belongs to a widget; with no menu holding
    // this one, the frame itself must.
    addAction(Action(Std::FileNew));
    SetCommandHandler(Std::FileNew, [this] { m_app.OnFileNew(); });
    SetMenuTexts();
    // A default QRect has width 0 and height 0 and so counts as empty: with nothing remembered the
    // window opens at 900 by 640.
    const QRect remembered = m_app.MainWindowRect();
    if (!remembered.isEmpty())
        setGeometry(remembered);
    else
        resize(900, 640);
}

// Goes from command id to message number to text: kConvertTemplates gives message 57. An id
// without an entry yields an empty string, not an error.
QString CMainFrame::Prompt(int id) const {
    const auto it = kPrompts.find(id);
    return it == kPrompts.end() ? QString() : Msg(it->second);
}

// Works as Prompt does, but on the smaller table: kConvertTemplates, which has a prompt, gets an
// empty tooltip.
QString CMainFrame::ToolTip(int id) const {
    const auto it = kToolTips.find(id);
    return it == kToolTips.end() ? QString() : Msg(it->second);
}

// Safe to repeat. The new lookup must be set before ApplyTexts, or the menus would be filled from
// the old one.
void CMainFrame::SetMenuTexts() {
    SetTextLookup(m_app.Context().Texts());
    ApplyTexts();
    m_statusPaneText = Msg(69);
    SetStatusPaneText(m_statusPane, m_statusPaneText);
    // The in-doubt text is formatted with its number inside, so it is built afresh from the count
    // kept.
    ShowChangesInDoubtKept(m_inDoubtCount);
}

// Keeps the count for the next change of texts. A count of 3 is formatted into the message and the
// pane appears; 0 empties the text and hides the pane.
void CMainFrame::ShowChangesInDoubtKept(int count) {
    m_inDoubtCount = count;
    m_inDoubtText =
        count > 0 ? m_app.Context().FormatMsg(operations::indoubt_texts::KeptInStatus, count) : QString();
    SetStatusPaneText(m_inDoubtPane, m_inDoubtText);
    ShowStatusPane(m_inDoubtPane, count > 0);
}

// Passes on geometry(), the rectangle without the window border, which is what setGeometry takes
// at the next start; a rectangle with the border would make the window shift or grow from run to
// run.
void CMainFrame::StoreRect() {
    // A minimized or maximized window has no normal rectangle to report, so the last one stored
    // stays in force.
    if (isMinimized() || isMaximized())
        return;
    m_app.StoreMainWindowRect(geometry());
}

// The base class handles the event first; then the new position is stored, so the application is
// up to date without a separate step at closing.
void CMainFrame::moveEvent(QMoveEvent* event) {
    MainFrame::moveEvent(event);
    StoreRect();
}

// Needed beside moveEvent, because dragging the right or bottom edge changes the size without
// moving the window.
void CMainFrame::resizeEvent(QResizeEvent* event) {
    MainFrame::resizeEvent(event);
    StoreRect();
}

} // namespace kestrix::shell
