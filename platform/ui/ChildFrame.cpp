/*
 * Ties a document widget to the MDI sub-window that holds it. NoteSubWindow has to run first: it
 * stores the sub-window and installs this object as its event filter, which then tracks the normal
 * rectangle, reports placement changes and lets CanClose veto a close. Until then ApplyPlacement
 * does nothing and GetPlacement reports position 0.
 */
#include "platform/ui/ChildFrame.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMdiSubWindow>

namespace platform::ui {

ChildFrame::ChildFrame(int menuId, QWidget* parent) : QWidget(parent), m_menuId(menuId) {}

QMdiSubWindow* ChildFrame::SubWindow() const {
    return m_subWindow;
}

void ChildFrame::SetTitle(const QString& title) {
    setWindowTitle(title);
    if (m_subWindow)
        m_subWindow->setWindowTitle(title);
}

QString ChildFrame::Title() const {
    return windowTitle();
}

void ChildFrame::NoteSubWindow(QMdiSubWindow* subWindow) {
    m_subWindow = subWindow;
    subWindow->installEventFilter(this);
    m_normalRect = subWindow->geometry();
}

ChildPlacement ChildFrame::GetPlacement() const {
    ChildPlacement placement;
    placement.rect = m_normalRect;
    if (m_subWindow) {
        if (m_subWindow->isMaximized())
            placement.position = 1;
        else if (m_subWindow->isMinimized())
            placement.position = 2;
    }
    return placement;
}

void ChildFrame::ApplyPlacement(const ChildPlacement& placement) {
    if (!m_subWindow)
        return;
    if (placement.position == 1) {
        m_subWindow->showMaximized();
        return;
    }
    if (m_subWindow->isMaximized() || m_subWindow->isMinimized())
        m_subWindow->showNormal();
    // A rectangle that was never filled in is empty; the window then keeps its present geometry.
    if (placement.rect.isValid() && !placement.rect.isEmpty())
        m_subWindow->setGeometry(placement.rect);
    m_normalRect = m_subWindow->geometry();
}

bool ChildFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_subWindow) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // The geometry of a maximised or minimised window is not its normal one, so the last
            // normal rectangle is kept.
            if (!m_subWindow->isMaximized() && !m_subWindow->isMinimized())
                m_normalRect = m_subWindow->geometry();
            emit placementChanged();
            break;
        case QEvent::Close:
            if (!CanClose()) {
                // Ignoring the event refuses the close, and returning true keeps it from reaching
                // the sub-window.
                event->ignore();
                return true;
            }
            emit closed();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace platform::ui
