/*
 * Drives a real MainFrame with small document windows and reads the result back from its menus,
 * actions and tool bar. Menu specs are registered under an id, and which one is shown follows the
 * active window, with texts fetched through a lookup the tests can change. Commands are offered to
 * the active DocFrame, which answers both for running them and for their state, and frame-level
 * handlers cover the rest. Frame menus and handlers are set up before the first child is added,
 * and each test builds its own frame, so no state passes between them.
 */
#include "platform/ui/MainFrame.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/StdCommands.h"
#include "tests/ui/TextTable.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <gtest/gtest.h>
#include <map>

using namespace platform::ui;

namespace {

constexpr int ID_SUMMARY = 32778;
constexpr int ID_PREFERENCES = 32771;
constexpr int MENU_FRAME = 128;
constexpr int MENU_DOC = 129;

using Language = TextTable;

// A document window reduced to what the tests observe: they set hasFile directly and read prints
// to see whether a command really arrived.
class DocFrame : public ChildFrame {
public:
    DocFrame() : ChildFrame(MENU_DOC) {}
    bool hasFile = false;
    bool summary = false;
    int prints = 0;

    // False means the command was not taken here. ID_PREFERENCES relies on that: the frame's own
    // handler must still run while a DocFrame is active.
    bool OnCommand(int id) override {
        switch (id) {
        case StdCommand::FilePrint:
            ++prints;
            return true;
        case ID_SUMMARY:
            summary = !summary;
            return true;
        default:
            return false;
        }
    }
    // State is computed from the fields at each call, so changing a field does not by itself alter
    // an action already shown.
    bool OnUpdateCommand(CommandUi& ui) override {
        switch (ui.id) {
        case StdCommand::FilePrint:
            ui.Enable(hasFile);
            return true;
        case ID_SUMMARY:
            ui.Enable();
            ui.SetCheck(summary);
            return true;
        default:
            return false;
        }
    }
};

// Each number before a text is the message id given to the lookup; the text beside it is the
// fallback. With 140 mapped to "&Vista" the bar shows that, and without an entry it shows "&View".
MenuBarSpec FrameMenu() {
    return {MenuItem::Popup(132, "&File",
                            {MenuItem::Command(StdCommand::FileNew, 133, "&New"),
                             MenuItem::Command(ID_PREFERENCES, 44, "Preferences"), MenuItem::Separator(),
                             MenuItem::Command(StdCommand::AppExit, 139, "E&xit")}),
            MenuItem::Popup(140, "&View", {MenuItem::Command(StdCommand::ViewToolBar, 141, "&Toolbar")})};
}

// The tests reach popups by position, File at 0 and Window at 2, so reordering them breaks those
// checks. Print must also stay the only popup nested in File, because it is found by type alone.
MenuBarSpec DocMenu() {
    return {MenuItem::Popup(
                132, "&File",
                {MenuItem::Command(StdCommand::FileNew, 133, "&New"),
                 MenuItem::Popup(256, "Print", {MenuItem::Command(StdCommand::FilePrint, 252, "&Print")})}),
            MenuItem::Popup(140, "&View", {MenuItem::Command(ID_SUMMARY, 234, "Summary", {}, true)}),
            MenuItem::Popup(
                143, "&Window",
                {MenuItem::Command(StdCommand::WindowCascade, 144, "&Cascade"), MenuItem::WindowList()})};
}

// Titles keep their "&" mnemonic marks, so expected lists must include them.
QStringList Titles(const QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions())
        titles << action->text();
    return titles;
}

} // namespace

TEST(MainFrame, MenusSwitchWithTheActiveWindowAndTakeTheirTextsFromMessages) {
    Language language;
    language.table = {{132, "&File"},     {140, "&Vista"}, {143, "&Finestra"},  {133, "&Nuova"},
                      {234, "Riepilogo"}, {256, "Stampa"}, {252, "&Stampa..."}, {151, "Stampa il documento"}};
    MainFrame frame(language.Lookup());
    // The status prompt has a message of its own, 151, separate from the menu text 252. Other
    // commands get a null string.
    frame.SetPromptLookup(
        [&](int id) { return id == StdCommand::FilePrint ? language.Lookup()(151) : QString(); });
    frame.RegisterMenu(MENU_FRAME, FrameMenu());
    frame.RegisterMenu(MENU_DOC, DocMenu());
    frame.SetFrameMenu(MENU_FRAME);
    frame.resize(800, 600);
    frame.show();
    EXPECT_EQ(Titles(frame.menuBar()), QStringList({"&File", "&Vista"}));

    auto* doc = new DocFrame;
    doc->SetTitle("A1.txt");
    frame.AddChild(doc, QSize(400, 300));
    EXPECT_EQ(frame.ActiveChild(), doc);
    EXPECT_EQ(frame.CurrentMenuId(), MENU_DOC);
    EXPECT_EQ(Titles(frame.menuBar()), QStringList({"&File", "&Vista", "&Finestra"}));
    EXPECT_EQ(frame.Action(ID_SUMMARY)->text(), "Riepilogo");
    EXPECT_EQ(frame.Action(StdCommand::FilePrint)->statusTip(), "Stampa il documento");
    // The pointer is used again after the language change, so the nested popup has to be retitled
    // in place, not rebuilt.
    QMenu* print = frame.Popup(0)->findChild<QMenu*>();
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->title(), "Stampa");

    // A language change: texts re-applied from the lookup; a missing message keeps the template.
    language.table = {{132, "&File"}, {140, "&View"}, {256, "Print"}, {234, "Summary data"}};
    // Messages 133 and 143 are now absent: "&Finestra" must return to "&Window" instead of
    // lingering from the previous language.
    frame.ApplyTexts();
    EXPECT_EQ(Titles(frame.menuBar()), QStringList({"&File", "&View", "&Window"}));
    EXPECT_EQ(frame.Action(ID_SUMMARY)->text(), "Summary data");
    EXPECT_EQ(frame.Action(StdCommand::FileNew)->text(), "&New");
    EXPECT_EQ(print->title(), "Print");

    // Tool tips by command id follow the language as well; the Window menu lists the windows.
    frame.SetToolTipLookup([&](int id) { return id == ID_SUMMARY ? language.Lookup()(234) : QString(); });
    frame.SetToolBar({StdCommand::FileNew, 0, ID_SUMMARY});
    EXPECT_EQ(frame.ToolBar()->widgetForAction(frame.Action(ID_SUMMARY))->toolTip(), "Summary data");
    // The tool tip lookup holds the table by reference, so ApplyTexts is enough to pick up the new
    // entry without setting the lookup again.
    language.table[234] = "Riepilogo";
    frame.ApplyTexts();
    EXPECT_EQ(frame.ToolBar()->widgetForAction(frame.Action(ID_SUMMARY))->toolTip(), "Riepilogo");
    QMenu* window = frame.Popup(2);
    ASSERT_NE(window, nullptr);
    // Emitting the signal by hand fills the window list without opening a popup on screen. The
    // windowEntry property then tells listed windows from fixed entries such as Cascade, and the
    // star is added here to mark the checked one.
    emit window->aboutToShow();
    QStringList entries;
    for (QAction* action : window->actions())
        if (action->property("windowEntry").toBool())
            entries << action->text() + (action->isChecked() ? " *" : "");
    EXPECT_EQ(entries, QStringList({"&1 A1.txt *"}));

    doc->SubWindow()->close();
    // Handling the events left by the close can post further ones, hence the second round. The doc
    // pointer is not used after this.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(frame.ActiveChild(), nullptr);
    EXPECT_EQ(frame.CurrentMenuId(), MENU_FRAME);
    EXPECT_TRUE(frame.ChildFrames().empty());
}

TEST(MainFrame, CommandsGoToTheActiveWindowWithItsStates) {
    Language language;
    MainFrame frame(language.Lookup());
    frame.RegisterMenu(MENU_FRAME, FrameMenu());
    frame.RegisterMenu(MENU_DOC, DocMenu());
    frame.SetFrameMenu(MENU_FRAME);
    int preferences = 0;
    frame.SetCommandHandler(ID_PREFERENCES, [&] { ++preferences; });
    frame.SetToolBar({StdCommand::FileNew, 0, StdCommand::FilePrint, ID_PREFERENCES, ID_SUMMARY});
    frame.resize(800, 600);
    frame.show();

    // No window: print and summary have no handler, so they are disabled.
    EXPECT_FALSE(frame.QueryCommand(StdCommand::FilePrint).enabled);
    // False reports that nothing ran: ID_SUMMARY is handled only by a DocFrame, and none is open
    // yet.
    EXPECT_FALSE(frame.ExecuteCommand(ID_SUMMARY));
    EXPECT_TRUE(frame.ExecuteCommand(ID_PREFERENCES));
    EXPECT_EQ(preferences, 1);

    auto* first = new DocFrame;
    auto* second = new DocFrame;
    first->SetTitle("first");
    second->SetTitle("second");
    frame.AddChild(first);
    frame.AddChild(second);
    EXPECT_EQ(frame.ChildFrames(), (std::vector<ChildFrame*>{first, second}));
    EXPECT_FALSE(SaveScreenshot(&frame, ScreenshotFolder(SUITE_BIN_DIR), "ui-main-frame").isEmpty());
    EXPECT_EQ(frame.ActiveChild(), second);

    EXPECT_FALSE(frame.QueryCommand(StdCommand::FilePrint).enabled);
    // Setting the field tells the frame nothing, so UpdateCommandUi is needed before the QAction
    // is read.
    second->hasFile = true;
    frame.UpdateCommandUi();
    EXPECT_TRUE(frame.Action(StdCommand::FilePrint)->isEnabled());
    EXPECT_TRUE(frame.ExecuteCommand(StdCommand::FilePrint));
    EXPECT_EQ(second->prints, 1);

    EXPECT_TRUE(frame.ExecuteCommand(ID_SUMMARY));
    // No UpdateCommandUi call comes in between: running a command has to refresh the check mark
    // itself.
    EXPECT_TRUE(frame.Action(ID_SUMMARY)->isChecked());
    // The other window has its own state.
    frame.ActivateChild(first);
    EXPECT_EQ(frame.ActiveChild(), first);
    EXPECT_FALSE(frame.Action(ID_SUMMARY)->isChecked());
    EXPECT_FALSE(frame.Action(StdCommand::FilePrint)->isEnabled());
    // DocFrame::OnCommand would count a print whatever hasFile says, so prints staying at 0 shows
    // that the frame refuses a disabled command before passing it on.
    EXPECT_FALSE(frame.ExecuteCommand(StdCommand::FilePrint));
    EXPECT_EQ(first->prints, 0);

    // Frame-level handlers still run with a window active; standard commands too.
    EXPECT_TRUE(frame.ExecuteCommand(ID_PREFERENCES));
    EXPECT_EQ(preferences, 2);
    EXPECT_TRUE(frame.QueryCommand(StdCommand::ViewToolBar).checked);
    frame.ExecuteCommand(StdCommand::ViewToolBar);
    EXPECT_FALSE(frame.ToolBar()->isVisible());
    EXPECT_FALSE(frame.QueryCommand(StdCommand::ViewToolBar).checked);
}

TEST(MainFrame, ChildPlacementIsKeptInMdiAreaCoordinates) {
    Language language;
    MainFrame frame(language.Lookup());
    frame.resize(1000, 800);
    frame.show();
    auto* doc = new DocFrame;
    frame.AddChild(doc, QSize(300, 200));

    doc->ApplyPlacement({0, QRect(20, 30, 400, 250)});
    ChildPlacement placement = doc->GetPlacement();
    EXPECT_EQ(placement.position, 0);
    EXPECT_EQ(placement.rect, QRect(20, 30, 400, 250));

    // The rectangle passed is empty, so the 400 by 250 one read back can only come from the
    // previous placement.
    doc->ApplyPlacement({1, QRect()});
    placement = doc->GetPlacement();
    EXPECT_EQ(placement.position, 1);
    EXPECT_EQ(placement.rect, QRect(20, 30, 400, 250)); // the normal rectangle is kept

    // A stored "minimised" is restored to its rectangle, not minimised.
    doc->ApplyPlacement({2, QRect(40, 50, 300, 200)});
    placement = doc->GetPlacement();
    EXPECT_EQ(placement.position, 0);
    EXPECT_EQ(placement.rect, QRect(40, 50, 300, 200));
}
