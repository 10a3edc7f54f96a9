#pragma once
// The main window: the menus of the frame (no report window) and of the report windows, the
// toolbar and the status bar, all with message-table texts; the application's commands.
#include "platform/ui/MainFrame.h"

class QPushButton;

namespace morvello {

class CChildFrame;
class CMorvelloApp;

class CMainFrame : public platform::ui::MainFrame {
    Q_OBJECT
public:
    enum : int { IDR_MAINFRAME = 128, IDR_MORVTYPE = 129 };
    explicit CMainFrame(CMorvelloApp& app);

    CChildFrame* ActiveReportWindow() const;
    // The menu, toolbar and status-bar texts again from the message table.
    void SetMenuTexts();
    // The status-bar prompt of a command.
    QString GetMessageString(int id) const;
    // The status bar's button that stops a wait for a database another program holds locked
    // (shown only while one is shown).
    QPushButton* StopWaitingButton() const { return m_stopWaiting; }
    // A report window being opened waits for its database: the status bar says so, or no more.
    void ShowLockWait(bool waiting);

private:
    CMorvelloApp& m_app;
    QPushButton* m_stopWaiting;
    bool m_statusBarShownForWait = false;
};

} // namespace morvello
