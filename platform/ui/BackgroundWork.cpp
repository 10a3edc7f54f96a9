#include "platform/ui/BackgroundWork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <thread>
#include <vector>

#include "platform/ui/WaitCursor.h"

namespace platform::ui {

namespace {

// While it lives, the program takes no input from the user (clicks, keys, shortcuts are
// dropped), while it goes on painting and running its timers. A window the user closes meanwhile
// closes once it is gone.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* allowed) : m_allowed(allowed) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QWidget>& window : m_closed) {
            if (window) {
                QTimer::singleShot(0, window, [window] { window->close(); });
            }
        }
    }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            if (Allowed(object, event)) {
                return false;
            }
            return event->spontaneous() || event->type() == QEvent::Shortcut;
        case QEvent::Close:
            if (auto* window = qobject_cast<QWidget*>(object);
                window && window->isWindow() && event->spontaneous()) {
                m_closed.emplace_back(window);
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    // Input for the allowed widget: to it or within it, or to its window where it lies (a
    // click) or where it has the focus (a key).
    bool Allowed(QObject* object, QEvent* event) const {
        QWidget* allowed = m_allowed;
        if (!allowed || !allowed->isVisible() || !allowed->isEnabled()) {
            return false;
        }
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            return widget == allowed || allowed->isAncestorOf(widget);
        }
        if (object != static_cast<QObject*>(allowed->window()->windowHandle())) {
            return false;
        }
        if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event)) {
            return allowed->rect().contains(allowed->mapFromGlobal(mouse->globalPosition().toPoint()));
        }
        if (dynamic_cast<const QKeyEvent*>(event) != nullptr) {
            return QApplication::focusWidget() == allowed;
        }
        return false;
    }

    QPointer<QWidget> m_allowed;
    std::vector<QPointer<QWidget>> m_closed;
};

} // namespace

void BackgroundWork::Run(const Work& work) {
    m_stop = false;
    if (!QCoreApplication::instance()) {
        work(m_stop);
        return;
    }
    m_running = true;
    {
        const WaitCursor wait;
        const InputBlocker blocker(m_allowed);
        QEventLoop loop;
        bool ended = false; // GUI thread only: set by the worker's last call
        std::thread worker([this, &work, &loop, &ended] {
            work(m_stop);
            m_calls.Post([&loop, &ended] {
                ended = true;
                loop.quit();
            });
        });
        // The loop ends with the work, or earlier when the program quits: the work is then told
        // to stop and waited for.
        loop.exec();
        if (!ended) {
            m_stop = true;
        }
        worker.join();
        m_calls.Drain();
    }
    m_running = false;
}

} // namespace platform::ui
