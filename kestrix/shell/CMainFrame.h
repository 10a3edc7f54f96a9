#pragma once
// Kestrix's main frame: menus, toolbar, status prompts and tooltips from the message table, the
// status pane, and the remembered rectangle of the frame.
#include "platform/ui/MainFrame.h"

namespace kestrix::shell {

class CKestrixApp;

class CMainFrame : public platform::ui::MainFrame {
    Q_OBJECT
public:
    enum : int { IDR_MAINFRAME = 128, IDR_KESTRTYPE = 129, IDR_TOTALS = 130, IDR_MEMORY = 131 };
    explicit CMainFrame(CKestrixApp& app);

    // Menu, toolbar and status texts again from the message table.
    void SetMenuTexts();
    // The status prompt and the toolbar tooltip of a command ("" for ids without one).
    QString Prompt(int id) const;
    QString ToolTip(int id) const;
    // Pane 1 of the status bar (command 59142).
    QString StatusPaneText() const { return m_statusPaneText; }
    // The pane that shows, while there are any, how many changes in doubt are kept ("" when none).
    void ShowChangesInDoubtKept(int count);
    QString ChangesInDoubtKeptText() const { return m_inDoubtText; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StoreRect();

    CKestrixApp& m_app;
    int m_statusPane = -1;
    QString m_statusPaneText;
    int m_inDoubtPane = -1;
    int m_inDoubtCount = 0;
    QString m_inDoubtText;
};

} // namespace kestrix::shell
