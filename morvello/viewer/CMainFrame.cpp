/*
 * Sets up the main window's menus, toolbar, status bar and command handlers, and shows waits for a
 * locked database. Two menu bars are registered, one for the bare frame and one for report
 * windows, sharing the popups they have in common. Texts are found by message number through the
 * application's lookup, so SetMenuTexts can renew them after a change. Commands are forwarded to
 * the application, and those that may change settings have them kept afterwards.
 */
#include "morvello/viewer/CMainFrame.h"

#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <map>
#include <utility>

#include "morvello/database/DatabaseErrorText.h"
#include "morvello/reports/CriteriaBlock.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMorvelloApp.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/StdIcons.h"

namespace morvello {

using namespace cmd;
using platform::ui::MenuItem;
namespace std_cmd = platform::ui::StdCommand;

namespace {

// The status bar's text while the program waits for nothing ("Ready").
constexpr int kIdleMessage = 163;

// Status-bar prompts by command id.
const std::map<int, int> kPrompts = {
    {kImport, 151},
    {kExport, 152},
    {kArchive, 153},
    {32774, 19},
    {32775, 20},
    {32776, 21},
    {32777, 22},
    {32778, 23},
    {kProductLife, 154},
    {kPreferences, 149},
    {kLocationCodes, 155},
    {32783, 311},
    {32784, 313},
    {std_cmd::IdleMessage, 163},
    {std_cmd::FileNew, 144},
    {std_cmd::FileClose, 145},
    {std_cmd::FilePrintSetup, 148},
    {std_cmd::FilePrint, 146},
    {std_cmd::FilePrintPreview, 147},
    {std_cmd::WindowCascade, 158},
    {std_cmd::WindowTileHorz, 159},
    {std_cmd::AppAbout, 161},
    {std_cmd::AppExit, 150},
    {std_cmd::ViewToolBar, 156},
    {std_cmd::ViewStatusBar, 157},
    {std_cmd::WindowListPrompt, 162},
};

// Tool tips of the toolbar buttons.
const std::map<int, int> kToolTips = {
    {std_cmd::FileNew, 117}, {std_cmd::FilePrint, 119}, {std_cmd::AppAbout, 131}};

// Used by both menu bars, so a change here shows with and without a report window.
MenuItem DatabasePopup() {
    return MenuItem::Popup(112, "&Database",
                           {MenuItem::Command(kImport, 124, "&Import..."),
                            MenuItem::Command(kExport, 125, "&Export..."),
                            MenuItem::Command(kArchive, 126, "&Archive...")});
}

MenuItem ToolsPopup() {
    return MenuItem::Popup(113, "&Tools",
                           {MenuItem::Command(kProductLife, 127, "Expected product &life..."),
                            MenuItem::Command(kLocationCodes, 128, "&Location codes...")});
}

MenuItem HelpPopup() {
    return MenuItem::Popup(116, "&Help", {MenuItem::Command(std_cmd::AppAbout, 131, "&About Morvello...")});
}

platform::ui::MenuBarSpec FrameMenu() {
    return {
        MenuItem::Popup(111, "&File",
                        {MenuItem::Command(std_cmd::FileNew, 117, "&New window\tCtrl+N", "Ctrl+N"),
                         MenuItem::Separator(),
                         MenuItem::Command(std_cmd::FilePrintSetup, 121, "P&rint setup..."),
                         MenuItem::Command(kPreferences, 122, "Pre&ferences..."), MenuItem::Separator(),
                         MenuItem::Command(std_cmd::AppExit, 123, "E&xit")}),
        DatabasePopup(),
        ToolsPopup(),
        MenuItem::Popup(114, "&View",
                        {MenuItem::Command(std_cmd::ViewToolBar, 129, "&Toolbar", {}, true),
                         MenuItem::Command(std_cmd::ViewStatusBar, 130, "&Status bar", {}, true)}),
        HelpPopup(),
    };
}

// Differs from FrameMenu by the items that need a report window: Close, printing, the list of
// reports and the Window menu.
platform::ui::MenuBarSpec ChildMenu() {
    std::vector<MenuItem> view = {MenuItem::Command(std_cmd::ViewToolBar, 129, "&Toolbar", {}, true),
                                  MenuItem::Command(std_cmd::ViewStatusBar, 130, "&Status bar", {}, true),
                                  MenuItem::Separator()};
    // The report items come from the report table, and their command ids are the ones CChildFrame
    // looks up with FindReportByCommand. Each number in the range must have an entry, as the
    // result is used unchecked.
    for (int report = kFirstReport; report <= kLastReport; ++report) {
        const ReportInfo* info = FindReport(report);
        // The literal is the same for all reports; textMsg is what tells the items apart. They are
        // checkable because CChildFrame::OnUpdateCommand marks the current report.
        view.push_back(MenuItem::Command(info->command, info->textMsg, "Report", {}, true));
    }
    return {
        MenuItem::Popup(111, "&File",
                        {MenuItem::Command(std_cmd::FileNew, 117, "&New window\tCtrl+N", "Ctrl+N"),
                         MenuItem::Command(std_cmd::FileClose, 118, "&Close"), MenuItem::Separator(),
                         MenuItem::Command(std_cmd::FilePrint, 119, "&Print...\tCtrl+P", "Ctrl+P"),
                         MenuItem::Command(std_cmd::FilePrintPreview, 120, "Print pre&view"),
                         MenuItem::Command(std_cmd::FilePrintSetup, 121, "P&rint setup..."),
                         MenuItem::Separator(), MenuItem::Command(kPreferences, 122, "Pre&ferences..."),
                         MenuItem::Separator(), MenuItem::Command(std_cmd::AppExit, 123, "E&xit")}),
        DatabasePopup(),
        ToolsPopup(),
        MenuItem::Popup(114, "&View", view),
        MenuItem::Popup(115, "&Window",
                        {MenuItem::Command(std_cmd::WindowCascade, 132, "&Cascade"),
                         MenuItem::Command(std_cmd::WindowTileHorz, 133, "&Tile"), MenuItem::WindowList()}),
        HelpPopup(),
    };
}

} // namespace

CMainFrame::CMainFrame(CMorvelloApp& app) : MainFrame(app.TextLookup()), m_app(app) {
    setObjectName("MainFrame");
    setWindowTitle(QStringLiteral("Morvello"));
    RegisterMenu(IDR_MAINFRAME, FrameMenu());
    // CChildFrame hands its base class kMenuId, which has the same value, 129, as IDR_MORVTYPE;
    // the two must stay equal.
    RegisterMenu(IDR_MORVTYPE, ChildMenu());
    SetFrameMenu(IDR_MAINFRAME);
    QStyle* s = style();
    SetCommandIcon(std_cmd::FileNew, s->standardIcon(QStyle::SP_FileIcon));
    SetCommandIcon(std_cmd::FilePrint, platform::ui::PrinterIcon());
    SetCommandIcon(std_cmd::AppAbout, s->standardIcon(QStyle::SP_MessageBoxQuestion));
    SetToolBar({std_cmd::FileNew, 0, std_cmd::FilePrint, 0, std_cmd::AppAbout});
    // Looked up at the time of asking, so tips follow the current texts. A command without an
    // entry gets an empty tip.
    SetToolTipLookup([this](int id) {
        const auto it = kToolTips.find(id);
        return it == kToolTips.end() ? QString() : Msg(it->second);
    });
    SetPromptLookup([this](int id) { return GetMessageString(id); });
    // kPrompts also maps std_cmd::IdleMessage to 163, so a change of kIdleMessage has to be made
    // there too.
    SetIdleMessage(kIdleMessage);
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        // Measured by "SCRL" for all three indicators, which makes the panes equally wide, with 12
        // pixels to spare.
        AddStatusPane(fontMetrics().horizontalAdvance("SCRL") + 12, indicator);
    }
    // Created without a text, which SetMenuTexts supplies. It starts hidden and this class does
    // not show it; StopWaitingButton hands it out.
    m_stopWaiting = new QPushButton(this);
    m_stopWaiting->setObjectName(QStringLiteral("StopWaiting"));
    m_stopWaiting->hide();
    // Left of the indicators, after the message pane.
    statusBar()->insertPermanentWidget(1, m_stopWaiting);

    // The settings a command changed are written as it ends.
    const auto kept = [this](void (CMorvelloApp::*command)()) {
        return [this, command] {
            (m_app.*command)();
            m_app.KeepSettings();
        };
    };
    // Keeps the settings like the handlers made with kept, though it is written out.
    SetCommandHandler(std_cmd::FileNew, [this] {
        m_app.OnFileNew();
        m_app.KeepSettings();
    });
    SetCommandHandler(kImport, kept(&CMorvelloApp::OnImport));
    SetCommandHandler(kExport, kept(&CMorvelloApp::OnExport));
    SetCommandHandler(kArchive, kept(&CMorvelloApp::OnArchive));
    SetCommandHandler(kProductLife, kept(&CMorvelloApp::OnProductLife));
    SetCommandHandler(kPreferences, kept(&CMorvelloApp::OnPreferences));
    // This handler and the next two do not keep the settings afterwards.
    SetCommandHandler(kLocationCodes, [this] { m_app.OnLocationCodes(); });
    SetCommandHandler(std_cmd::AppAbout, [this] { m_app.OnAppAbout(); });
    SetCommandHandler(std_cmd::FilePrintSetup, [this] { m_app.Printer().PrintSetup(this); });
    // Has to come after m_stopWaiting is created: SetMenuTexts uses that pointer, which has no
    // initial value before.
    SetMenuTexts();
}

CChildFrame* CMainFrame::ActiveReportWindow() const {
    // Null when no child window is active or the active one is not a report window, so callers
    // must check.
    return qobject_cast<CChildFrame*>(ActiveChild());
}

QString CMainFrame::GetMessageString(int id) const {
    // For example, kImport leads to message 151; an id missing from the table gives an empty
    // prompt.
    const auto it = kPrompts.find(id);
    return it == kPrompts.end() ? QString() : Msg(it->second);
}

void CMainFrame::SetMenuTexts() {
    // The lookup is replaced first, because ApplyTexts and Msg take their texts from it.
    SetTextLookup(m_app.TextLookup());
    ApplyTexts();
    // The button was added by hand and is no part of the menus, so it is given its text here.
    m_stopWaiting->setText(Msg(DatabaseErrorMessage::kStopWaiting));
}

void CMainFrame::ShowLockWait(bool waiting) {
    if (waiting) {
        SetStatusText(Msg(DatabaseErrorMessage::kWaiting));
        // A status bar the user hid shows for the wait.
        if (statusBar()->isHidden()) {
            m_statusBarShownForWait = true;
            statusBar()->show();
        }
    } else {
        // Puts the ready text back in place of the waiting message.
        SetIdleMessage(kIdleMessage);
        // Reads and clears the flag in one step. The bar is hidden again only if the wait had
        // shown it, and a second call with false leaves alone a bar the user has shown since.
        if (std::exchange(m_statusBarShownForWait, false)) {
            statusBar()->hide();
        }
    }
}

} // namespace morvello
