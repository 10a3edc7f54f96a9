#pragma once
// A document window inside the main frame. It names the menu bar shown while it is active,
// receives the commands first, and keeps its placement (normal rectangle in the MDI area's
// coordinates, and whether it is maximised or minimised).
#include "platform/ui/CommandUi.h"

#include <QRect>
#include <QWidget>

class QMdiSubWindow;

namespace platform::ui {

struct ChildPlacement {
    int position = 0; // 0 normal, 1 maximised, 2 minimised
    QRect rect;       // the normal rectangle in the MDI area's coordinates
};

class ChildFrame : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    // menuId: the registered menu bar shown while this window is active (0: the frame's).
    explicit ChildFrame(int menuId = 0, QWidget* parent = nullptr);

    int MenuId() const { return m_menuId; }
    QMdiSubWindow* SubWindow() const;
    void SetTitle(const QString& title);
    QString Title() const;

    ChildPlacement GetPlacement() const;
    // Position 1 maximises; otherwise the window is moved and sized to the rectangle (a
    // stored position 2 is not minimised again, as the programs restore it).
    void ApplyPlacement(const ChildPlacement& placement);

    // Called by the main frame.
    void NoteSubWindow(QMdiSubWindow* subWindow);
    virtual void OnActivate(bool /*active*/) {}
    // Returning false keeps the window open.
    virtual bool CanClose() { return true; }

signals:
    void placementChanged();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_menuId;
    QMdiSubWindow* m_subWindow = nullptr;
    QRect m_normalRect;
};

} // namespace platform::ui
