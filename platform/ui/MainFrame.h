#pragma once
// The MDI main frame: menu bars described as data (one per kind of window, switched with the
// active window), toolbar and status bar, texts from the message table re-applied on a language
// change, and command routing: a command goes to the active child frame first, then to the
// handlers bound on the frame, then to the frame's standard commands (toolbar and status bar
// toggles, cascade, tile, close, exit). Menu and toolbar states are updated the same way.
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandUi.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/UiText.h"

#include <QIcon>
#include <QMainWindow>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace platform::ui {

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit MainFrame(TextLookup texts, QWidget* parent = nullptr);
    ~MainFrame() override;

    void SetTextLookup(TextLookup texts) { m_texts = std::move(texts); }
    const TextLookup& Texts() const { return m_texts; }
    QString Msg(int messageNumber) const { return m_texts ? m_texts(messageNumber) : QString(); }

    // Menus. The frame's menu (menuId) shows while no child frame is active; a child frame
    // shows the menu it names.
    void RegisterMenu(int menuId, MenuBarSpec bar);
    void SetFrameMenu(int menuId);
    int CurrentMenuId() const { return m_currentMenu; }
    // The action of a command id (one per id, shared by menus and toolbar).
    QAction* Action(int commandId);
    // A popup of the current menu bar by position (0-based), or null.
    QMenu* Popup(int position) const;

    // Toolbar: command ids in order, 0 for a separator.
    void SetToolBar(const std::vector<int>& commandIds);
    void SetCommandIcon(int commandId, const QIcon& icon);
    QToolBar* ToolBar() const { return m_toolBar; }

    // Texts: tool tips and status-bar prompts by command id; the idle prompt's message number.
    void SetToolTipLookup(std::function<QString(int commandId)> lookup) { m_toolTips = std::move(lookup); }
    void SetPromptLookup(std::function<QString(int commandId)> lookup) { m_prompts = std::move(lookup); }
    void SetIdleMessage(int messageNumber);
    // Sets every menu, toolbar and status-bar text again from the lookups (language change).
    void ApplyTexts();

    // Status bar: the message pane and extra panes of a fixed width.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    int AddStatusPane(int width, const QString& text = {});
    void SetStatusPaneText(int pane, const QString& text);
    void ShowStatusPane(int pane, bool shown);

    // Commands.
    void SetCommandHandler(int commandId, std::function<void()> handler);
    void SetUpdateHandler(int commandId, std::function<void(CommandUi&)> update);
    // Routes a command as a menu click does; false when nobody handled it (or it is disabled).
    bool ExecuteCommand(int commandId);
    // The state the command would show now.
    CommandUi QueryCommand(int commandId);
    // Updates every action's enable/check state (also done before menus open and on a timer).
    void UpdateCommandUi();

    // Child frames.
    QMdiArea* MdiArea() const { return m_mdiArea; }
    // Shows the child in a new MDI window of the given size (default: the child's size hint).
    QMdiSubWindow* AddChild(ChildFrame* child, const QSize& size = QSize());
    std::vector<ChildFrame*> ChildFrames() const; // in creation order
    ChildFrame* ActiveChild() const;
    void ActivateChild(ChildFrame* child);

    // Called before the frame closes; returning false keeps it open.
    void SetCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

signals:
    void activeChildChanged(platform::ui::ChildFrame* child);
    void childAdded(platform::ui::ChildFrame* child);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenuBar();
    void FillMenu(QMenu* menu, const std::vector<MenuItem>& items);
    void ApplyItemTexts(const std::vector<MenuItem>& items);
    void FillWindowList(QMenu* menu);
    QString ItemText(const MenuItem& item) const;
    bool RunStandard(int commandId);
    bool UpdateStandard(CommandUi& ui);
    void OnSubWindowActivated(QMdiSubWindow* subWindow);
    void ForgetChild(ChildFrame* child);

    TextLookup m_texts;
    QMdiArea* m_mdiArea;
    QToolBar* m_toolBar;
    QLabel* m_idleLabel;
    std::vector<QLabel*> m_panes;
    std::map<int, MenuBarSpec> m_menus;
    int m_frameMenu = 0;
    int m_currentMenu = -1;
    std::vector<QMenu*> m_popups;
    std::map<int, QAction*> m_actions;
    std::map<int, QIcon> m_icons;
    std::vector<int> m_toolBarIds;
    std::map<int, std::function<void()>> m_handlers;
    std::map<int, std::function<void(CommandUi&)>> m_updates;
    std::function<QString(int)> m_toolTips;
    std::function<QString(int)> m_prompts;
    std::function<bool()> m_closeHandler;
    int m_idleMessage = -1;
    std::vector<ChildFrame*> m_children;
    ChildFrame* m_active = nullptr;
    QTimer* m_updateTimer;
};

} // namespace platform::ui
