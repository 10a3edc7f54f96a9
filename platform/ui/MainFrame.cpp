/*
 * Runs a main window with MDI children, a menu bar, a toolbar and a status bar, all driven by
 * numeric command ids. Each id has one QAction, shared by the menus and the toolbar; triggering it
 * calls ExecuteCommand, which offers the command to the active child, then to the frame's
 * handlers, then to the built-in commands. QueryCommand asks in the same order for the command's
 * state, which UpdateCommandUi copies to the actions. m_active and m_currentMenu follow the active
 * child, and a change of menu rebuilds the bar and applies the texts again.
 */
#include "platform/ui/MainFrame.h"

#include "platform/ui/StdCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

namespace platform::ui {

MainFrame::MainFrame(TextLookup texts, QWidget* parent)
    : QMainWindow(parent), m_texts(std::move(texts)), m_mdiArea(new QMdiArea(this)),
      m_toolBar(new QToolBar(this)), m_idleLabel(new QLabel(this)), m_updateTimer(new QTimer(this)) {
    setCentralWidget(m_mdiArea);
    // The tooltips of the toolbar and of the forms in the windows show whether or not the frame
    // is the active window, as Windows' tooltip controls of forms do (a frame that never got the
    // focus, or lost it to a closed dialog, would show none).
    setAttribute(Qt::WA_AlwaysShowToolTips);
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_toolBar->setObjectName(QStringLiteral("MainToolBar"));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // An ordinary widget, which status tips cover while they show; the panes of AddStatusPane are
    // permanent and stay visible.
    statusBar()->addWidget(m_idleLabel, 1);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainFrame::OnSubWindowActivated);
    // Command states can change without any event reaching the frame, so they are asked for four
    // times a second.
    m_updateTimer->setInterval(250);
    connect(m_updateTimer, &QTimer::timeout, this, &MainFrame::UpdateCommandUi);
    m_updateTimer->start();
    // Action takes its icon from this map when it creates an action, so the icons must be here
    // before the first menu or toolbar is built.
    m_icons[StdCommand::FileNew] = style()->standardIcon(QStyle::SP_FileIcon);
    m_icons[StdCommand::FileOpen] = style()->standardIcon(QStyle::SP_DialogOpenButton);
    m_icons[StdCommand::FileSave] = style()->standardIcon(QStyle::SP_DialogSaveButton);
    m_icons[StdCommand::FilePrint] = QIcon::fromTheme(
        QStringLiteral("document-print"), style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_icons[StdCommand::AppAbout] = style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

MainFrame::~MainFrame() {
    // The child frames go with the MDI area after this; their signals must not reach a frame
    // that is half destroyed.
    disconnect(m_mdiArea, nullptr, this, nullptr);
    // Closed windows wait for their deferred delete: not listed any more, still connected.
    for (ChildFrame* child : findChildren<ChildFrame*>())
        disconnect(child, nullptr, this, nullptr);
}

// ---- menus ---------------------------------------------------------------------------------

void MainFrame::RegisterMenu(int menuId, MenuBarSpec bar) {
    m_menus[menuId] = std::move(bar);
    // Only the menu now on show needs rebuilding; another is built when a child or the frame
    // switches to it.
    if (menuId == m_currentMenu)
        BuildMenuBar();
}

// While a child is active the number is only remembered; ForgetChild and OnSubWindowActivated use
// it later.
void MainFrame::SetFrameMenu(int menuId) {
    m_frameMenu = menuId;
    if (!m_active) {
        m_currentMenu = menuId;
        BuildMenuBar();
    }
}

// Creates the action on first use and returns the same one from then on. The frame owns it, so it
// outlives the menus and toolbars that are cleared and rebuilt around it.
QAction* MainFrame::Action(int commandId) {
    auto found = m_actions.find(commandId);
    if (found != m_actions.end())
        return found->second;
    auto* action = new QAction(this);
    action->setData(commandId);
    if (auto icon = m_icons.find(commandId); icon != m_icons.end())
        action->setIcon(icon->second);
    connect(action, &QAction::triggered, this, [this, commandId]() { ExecuteCommand(commandId); });
    m_actions[commandId] = action;
    return action;
}

QMenu* MainFrame::Popup(int position) const {
    return position >= 0 && position < static_cast<int>(m_popups.size()) ? m_popups[position] : nullptr;
}

// The item's own text stands in when it has no message number (a negative one) or the lookup gives
// nothing.
QString MainFrame::ItemText(const MenuItem& item) const {
    if (item.textMsg >= 0) {
        const QString text = Msg(item.textMsg);
        if (!text.isEmpty())
            return text;
    }
    return item.text;
}

void MainFrame::BuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->clear();
    // Deleted later rather than at once, because the command that leads to a rebuild may have been
    // chosen in one of these popups, which is then still running.
    for (QMenu* popup : m_popups)
        popup->deleteLater();
    m_popups.clear();
    const auto found = m_menus.find(m_currentMenu);
    // A menu number not registered leaves the bar empty.
    if (found == m_menus.end())
        return;
    for (const MenuItem& item : found->second) {
        if (item.kind == MenuItem::Kind::Popup) {
            auto* popup = new QMenu(ItemText(item), bar);
            FillMenu(popup, item.items);
            bar->addMenu(popup);
            // Only top-level popups are listed, in bar order. Popup and ApplyTexts count positions
            // the same way, skipping commands placed directly on the bar.
            m_popups.push_back(popup);
        } else if (item.kind == MenuItem::Kind::Command) {
            QAction* action = Action(item.id);
            bar->addAction(action);
        }
    }
    ApplyTexts();
}

void MainFrame::FillMenu(QMenu* menu, const std::vector<MenuItem>& items) {
    // The states are refreshed just before the menu opens, so it doesn't show those of the last
    // timer tick.
    connect(menu, &QMenu::aboutToShow, this, &MainFrame::UpdateCommandUi);
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Command: {
            QAction* action = Action(item.id);
            // The action is shared, so an item that isn't marked checkable must not undo what
            // another menu or UpdateCommandUi has set.
            action->setCheckable(item.checkable || action->isCheckable());
            if (!item.shortcut.isEmpty())
                action->setShortcut(QKeySequence(item.shortcut));
            // The shortcut works whichever of the application's windows is active.
            action->setShortcutContext(Qt::ApplicationShortcut);
            if (!actions().contains(action))
                addAction(action); // shortcuts work while the menu is closed
            menu->addAction(action);
            break;
        }
        case MenuItem::Kind::Popup: {
            auto* sub = new QMenu(ItemText(item), menu);
            // ApplyTexts finds nested popups as QMenu objects, without their MenuItem, so each
            // carries what is needed to work out its title again.
            sub->setProperty("textMsg", item.textMsg);
            sub->setProperty("templateText", item.text);
            FillMenu(sub, item.items);
            menu->addMenu(sub);
            break;
        }
        case MenuItem::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuItem::Kind::WindowList: {
            // A separator marked by a property, by which FillWindowList recognises it each time
            // the menu opens.
            QAction* marker = menu->addSeparator();
            marker->setProperty("windowList", true);
            connect(menu, &QMenu::aboutToShow, this, [this, menu]() { FillWindowList(menu); });
            break;
        }
        }
    }
}

// Rebuilds the list each time the menu opens: removes the entries of the last time, then appends
// one for each child at the end of the menu. The loop goes over a copy of the action list, so
// removing entries doesn't disturb it.
void MainFrame::FillWindowList(QMenu* menu) {
    QAction* marker = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->property("windowList").toBool())
            marker = action;
        else if (action->property("windowEntry").toBool()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    if (!marker)
        return;
    marker->setVisible(!m_children.empty());
    int number = 1;
    for (ChildFrame* child : ChildFrames()) {
        // The title goes in last, so a %1 inside it isn't taken for a place to fill. The first
        // child gives "&1 Title", with 1 as its access key.
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(number++).arg(child->Title()), menu);
        action->setProperty("windowEntry", true);
        action->setCheckable(true);
        action->setChecked(child == m_active);
        if (m_prompts)
            action->setStatusTip(m_prompts(StdCommand::WindowListPrompt));
        connect(action, &QAction::triggered, this, [this, child]() { ActivateChild(child); });
        menu->addAction(action);
    }
}

// Sets the texts of commands at every depth; the titles of popups are left to ApplyTexts.
void MainFrame::ApplyItemTexts(const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command) {
            QAction* action = Action(item.id);
            action->setText(ItemText(item));
        } else if (item.kind == MenuItem::Kind::Popup) {
            ApplyItemTexts(item.items);
        }
    }
}

// Looks up all texts again without rebuilding the menus. It needs m_popups to match the current
// menu, so BuildMenuBar calls it last.
void MainFrame::ApplyTexts() {
    const auto found = m_menus.find(m_currentMenu);
    if (found != m_menus.end()) {
        size_t position = 0;
        for (const MenuItem& item : found->second) {
            if (item.kind != MenuItem::Kind::Popup)
                continue;
            if (position < m_popups.size()) {
                m_popups[position]->setTitle(ItemText(item));
                // Nested popups by their own message numbers.
                for (QMenu* sub : m_popups[position]->findChildren<QMenu*>()) {
                    const int msg = sub->property("textMsg").toInt();
                    const QString text = msg >= 0 ? Msg(msg) : QString();
                    sub->setTitle(text.isEmpty() ? sub->property("templateText").toString() : text);
                }
            }
            // Advances for popups only, to stay in step with m_popups.
            ++position;
        }
        ApplyItemTexts(found->second);
    }
    for (auto& [id, action] : m_actions) {
        const QString tip = m_toolTips ? m_toolTips(id) : QString();
        // Without a tooltip of its own a command shows its menu text, less the access key and
        // shortcut: "&Save\tCtrl+S" gives "Save".
        action->setToolTip(
            tip.isEmpty() ? QString(action->text()).remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0)
                          : tip);
        action->setStatusTip(m_prompts ? m_prompts(id) : QString());
        if (m_toolBar->widgetForAction(action))
            m_toolBar->widgetForAction(action)->setToolTip(action->toolTip());
    }
    if (m_idleMessage >= 0)
        m_idleLabel->setText(Msg(m_idleMessage));
}

// ---- toolbar and status bar ----------------------------------------------------------------

void MainFrame::SetToolBar(const std::vector<int>& commandIds) {
    // Clearing takes the actions off the toolbar but doesn't delete them, as they belong to the
    // frame.
    m_toolBar->clear();
    m_toolBarIds = commandIds;
    for (int id : commandIds) {
        // An id of 0 stands for a separator.
        if (id == 0)
            m_toolBar->addSeparator();
        else
            m_toolBar->addAction(Action(id));
    }
    ApplyTexts();
}

void MainFrame::SetCommandIcon(int commandId, const QIcon& icon) {
    // Kept in the map as well as set on the action, like the standard icons.
    m_icons[commandId] = icon;
    Action(commandId)->setIcon(icon);
}

void MainFrame::SetIdleMessage(int messageNumber) {
    m_idleMessage = messageNumber;
    m_idleLabel->setText(Msg(messageNumber));
}

// With an idle message set, this text lasts only until the next ApplyTexts, which writes the idle
// message again.
void MainFrame::SetStatusText(const QString& text) {
    m_idleLabel->setText(text);
}

QString MainFrame::StatusText() const {
    return m_idleLabel->text();
}

int MainFrame::AddStatusPane(int width, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(width);
    statusBar()->addPermanentWidget(label);
    m_panes.push_back(label);
    // The index is the handle for the pane's other methods, which ignore an index out of range.
    return static_cast<int>(m_panes.size()) - 1;
}

void MainFrame::SetStatusPaneText(int pane, const QString& text) {
    if (pane >= 0 && pane < static_cast<int>(m_panes.size()))
        m_panes[pane]->setText(text);
}

void MainFrame::ShowStatusPane(int pane, bool shown) {
    if (pane >= 0 && pane < static_cast<int>(m_panes.size()))
        m_panes[pane]->setVisible(shown);
}

// ---- commands ------------------------------------------------------------------------------

void MainFrame::SetCommandHandler(int commandId, std::function<void()> handler) {
    m_handlers[commandId] = std::move(handler);
    // Creates the action now, so that ApplyTexts and UpdateCommandUi cover the command even if no
    // menu or toolbar uses it.
    Action(commandId);
}

void MainFrame::SetUpdateHandler(int commandId, std::function<void(CommandUi&)> update) {
    m_updates[commandId] = std::move(update);
}

// Returns true if something handled the command. The state is asked for afresh, since the action's
// own may date from the last timer tick. Updating afterwards shows the effects at once and also
// corrects a checkable action, which toggles itself when triggered.
bool MainFrame::ExecuteCommand(int commandId) {
    const CommandUi state = QueryCommand(commandId);
    if (!state.enabled)
        return false;
    if (m_active && m_active->OnCommand(commandId)) {
        UpdateCommandUi();
        return true;
    }
    if (auto found = m_handlers.find(commandId); found != m_handlers.end()) {
        // A copy, because the handler may replace its own entry in m_handlers while it runs.
        const std::function<void()> handler = found->second;
        handler();
        UpdateCommandUi();
        return true;
    }
    const bool done = RunStandard(commandId);
    UpdateCommandUi();
    return done;
}

// The first to answer decides: the active child, the frame's update handler, the mere presence of
// a command handler, then the built-in rules. A command that none of them knows comes out
// disabled, so ExecuteCommand refuses it.
CommandUi MainFrame::QueryCommand(int commandId) {
    CommandUi ui;
    ui.id = commandId;
    if (m_active && m_active->OnUpdateCommand(ui))
        return ui;
    // Starts afresh, as the child may have changed the state before declining the command.
    ui = CommandUi{};
    ui.id = commandId;
    if (auto found = m_updates.find(commandId); found != m_updates.end()) {
        // Enabled is the starting value; the update handler may turn it off.
        ui.enabled = true;
        found->second(ui);
        return ui;
    }
    if (m_handlers.count(commandId)) {
        ui.enabled = true;
        return ui;
    }
    UpdateStandard(ui);
    return ui;
}

void MainFrame::UpdateCommandUi() {
    for (auto& [id, action] : m_actions) {
        const CommandUi ui = QueryCommand(id);
        action->setEnabled(ui.enabled);
        // A command reported as checked once stays checkable, so that its later unchecked state is
        // shown too.
        if (action->isCheckable() || ui.checked) {
            action->setCheckable(true);
            action->setChecked(ui.checked);
        }
        // Replaces the menu's text until ApplyTexts sets that again.
        if (ui.text)
            action->setText(*ui.text);
    }
}

bool MainFrame::RunStandard(int commandId) {
    switch (commandId) {
    case StdCommand::ViewToolBar:
        m_toolBar->setVisible(!m_toolBar->isVisible());
        return true;
    case StdCommand::ViewStatusBar:
        statusBar()->setVisible(!statusBar()->isVisible());
        return true;
    case StdCommand::WindowCascade:
        m_mdiArea->cascadeSubWindows();
        return true;
    // QMdiArea has a single way of tiling, so both commands give the same layout.
    case StdCommand::WindowTileHorz:
    case StdCommand::WindowTileVert:
        m_mdiArea->tileSubWindows();
        return true;
    case StdCommand::FileClose:
        if (QMdiSubWindow* sub = m_mdiArea->activeSubWindow())
            sub->close();
        return true;
    case StdCommand::AppExit:
        // Goes through closeEvent, where the close handler can still refuse.
        close();
        return true;
    default:
        return false;
    }
}

bool MainFrame::UpdateStandard(CommandUi& ui) {
    switch (ui.id) {
    case StdCommand::ViewToolBar:
        ui.enabled = true;
        // isHidden tells whether the toolbar itself was hidden; isVisible would also be false
        // while the frame isn't shown.
        ui.checked = !m_toolBar->isHidden();
        return true;
    case StdCommand::ViewStatusBar:
        ui.enabled = true;
        ui.checked = !statusBar()->isHidden();
        return true;
    case StdCommand::WindowCascade:
    case StdCommand::WindowTileHorz:
    case StdCommand::WindowTileVert:
    case StdCommand::FileClose:
        ui.enabled = m_active != nullptr;
        return true;
    case StdCommand::AppExit:
        ui.enabled = true;
        return true;
    default:
        ui.enabled = false;
        return false;
    }
}

// ---- child frames --------------------------------------------------------------------------

QMdiSubWindow* MainFrame::AddChild(ChildFrame* child, const QSize& size) {
    QMdiSubWindow* sub = m_mdiArea->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(child->windowTitle());
    child->NoteSubWindow(sub);
    m_children.push_back(child);
    // Either signal may come first, and the second finds the child already forgotten. At destroyed
    // the object is no longer a whole ChildFrame, so ForgetChild may compare the pointer but must
    // not call through it.
    connect(child, &ChildFrame::closed, this, [this, child]() { ForgetChild(child); });
    connect(child, &QObject::destroyed, this, [this, child]() { ForgetChild(child); });
    // Takes the first usable size: the one asked for, the child's own hint, two thirds of the MDI
    // area (900 x 600 gives 600 x 400), then a fixed one.
    QSize initial = size.isValid() ? size : child->sizeHint();
    if (!initial.isValid() || initial.isEmpty())
        initial = m_mdiArea->viewport()->size() * 2 / 3;
    if (!initial.isValid() || initial.isEmpty())
        initial = QSize(640, 480);
    sub->resize(initial);
    // New windows cascade from the top left corner, as the Windows MDI places them.
    const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
    // Counts the children now open, this one included. With a step of 24 the third goes to 48, 48,
    // and the ninth is back at the corner.
    const int index = static_cast<int>(m_children.size() - 1) % 8;
    sub->move(index * step, index * step);
    if (!child->windowIcon().isNull())
        sub->setWindowIcon(child->windowIcon());
    else if (!QApplication::windowIcon().isNull())
        sub->setWindowIcon(QApplication::windowIcon());
    else {
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        sub->setWindowIcon(QIcon(blank));
    }
    sub->show();
    m_mdiArea->setActiveSubWindow(sub);
    // Called directly so that m_active, the menu and the command states are right before
    // childAdded goes out. If the signal has already done this, the call returns early.
    OnSubWindowActivated(sub);
    emit childAdded(child);
    return sub;
}

// Does nothing for a child already removed. Unlike a change of window, it doesn't call
// OnActivate(false), since the child may be in the middle of its destruction.
void MainFrame::ForgetChild(ChildFrame* child) {
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end())
        return;
    m_children.erase(found);
    if (m_active == child) {
        // Cleared before the menu is rebuilt and the signal sent, so that neither reaches the
        // leaving child.
        m_active = nullptr;
        const int menu = m_frameMenu;
        if (menu != m_currentMenu) {
            m_currentMenu = menu;
            BuildMenuBar();
        }
        emit activeChildChanged(nullptr);
    }
}

std::vector<ChildFrame*> MainFrame::ChildFrames() const {
    // A copy, so a caller may close windows while going through it.
    return m_children;
}

ChildFrame* MainFrame::ActiveChild() const {
    return m_active;
}

void MainFrame::ActivateChild(ChildFrame* child) {
    if (child && child->SubWindow())
        m_mdiArea->setActiveSubWindow(child->SubWindow());
}

void MainFrame::OnSubWindowActivated(QMdiSubWindow* subWindow) {
    // Null also when the subwindow holds something other than a ChildFrame; the frame's own menu
    // then applies.
    ChildFrame* child = subWindow ? qobject_cast<ChildFrame*>(subWindow->widget()) : nullptr;
    if (!subWindow && m_active && m_active->SubWindow() && !m_mdiArea->subWindowList().isEmpty())
        return; // the main window lost the focus; the active child stays
    if (child == m_active)
        return;
    if (m_active)
        m_active->OnActivate(false);
    // Set after the old child is told, but before the menu and the command states are worked out,
    // since QueryCommand asks m_active.
    m_active = child;
    // A MenuId of 0 means the child has no menu of its own and uses the frame's.
    const int menu = child && child->MenuId() != 0 ? child->MenuId() : m_frameMenu;
    if (menu != m_currentMenu) {
        m_currentMenu = menu;
        BuildMenuBar();
    } else {
        // The bar stays, but the previous child may have replaced command texts through CommandUi;
        // this puts the registered ones back.
        ApplyTexts();
    }
    if (child)
        child->OnActivate(true);
    UpdateCommandUi();
    emit activeChildChanged(child);
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // A handler that returns false keeps the frame open, with its timer still running; with no
    // handler set, closing goes ahead.
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    m_updateTimer->stop();
    QMainWindow::closeEvent(event);
}

} // namespace platform::ui
