#pragma once
// The main window: menus, toolbar and status bar with message-table texts, and the area that
// holds the document windows. Commands go to the application or to the active window.
#include <QMainWindow>
#include <map>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace tarsino {

class CChildFrame;
class CTarsinoApp;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CTarsinoApp& app);

    QMdiArea* MdiArea() const { return m_mdi; }
    CChildFrame* ActiveChild() const;
    QAction* Action(int id) const;
    // Runs a command as the menu would (tests use it too).
    void SendCommand(int id);
    // Enables and checks the entries for the active window.
    void UpdateCommands();
    // Menu captions from the message table; positions depend on whether a window is open.
    void SetMenuTexts();
    QString Prompt(int id) const;
    bool IsClosing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* AddAction(QMenu* menu, int id, const char* text);
    void StorePlacement();
    void OnSubWindowActivated();

    CTarsinoApp& m_app;
    QMdiArea* m_mdi = nullptr;
    std::map<int, QAction*> m_actions;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_printMenu = nullptr;
    QMenu* m_exportMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    bool m_closing = false;
};

} // namespace tarsino
