#pragma once
// The main window: menus, toolbar and status bar with message-table texts, and the area that
// holds the document windows. Commands go to the active window first, then to the application.
#include "platform/ui/MainFrame.h"

namespace tarsino {

class CChildFrame;
class CTarsinoApp;

class CMainFrame : public platform::ui::MainFrame {
    Q_OBJECT
public:
    enum : int { IDR_MAINFRAME = 128, IDR_TARSTYPE = 129 };
    explicit CMainFrame(CTarsinoApp& app);

    CChildFrame* ActiveTarsinoChild() const;
    // The menu, toolbar and status-bar texts again from the message table.
    void SetMenuTexts();
    QString Prompt(int id) const;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void StorePlacement();

    CTarsinoApp& m_app;
};

} // namespace tarsino
