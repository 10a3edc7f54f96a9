#pragma once
// Work that must not hold up the window: it runs on a worker thread while the GUI thread goes on
// answering (painting, timers, the bridge's calls) in an event loop of its own, and Run returns
// once the work has ended. What the worker hands to the window on its way (Post) runs on the GUI
// thread, in order, all of it before Run returns. Meanwhile the wait cursor shows, the user's
// clicks and keys are dropped (a window the user closes closes afterwards), and the caller,
// which disables its buttons, takes no command of its own while IsRunning. When the program
// leaves its event loops meanwhile (it quits), Run still waits for the work, after telling it to
// stop at its next step.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>

#include "platform/ui/WorkerCallQueue.h"

namespace platform::ui {

class BackgroundWork {
public:
    // stop turns true when the program quits while the work runs: work that takes long looks at
    // it between steps that leave its data whole.
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    // Create on the GUI thread.
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // On the GUI thread: runs work on a worker thread and returns when it has ended.
    void Run(const Work& work);
    // The user's clicks and keys on this widget pass while the work runs (while it is visible
    // and enabled): the way to stop a wait of the work.
    void AllowInput(QWidget* widget) { m_allowed = widget; }
    bool IsRunning() const { return m_running; }
    // From the worker: runs the function on the GUI thread without waiting for it.
    void Post(std::function<void()> function) { m_calls.Post(std::move(function)); }

private:
    WorkerCallQueue m_calls;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    QPointer<QWidget> m_allowed;
};

} // namespace platform::ui
