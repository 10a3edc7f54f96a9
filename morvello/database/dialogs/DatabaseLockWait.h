#pragma once
// A window's wait for a database that another program holds locked, while the database's work
// runs on a BackgroundWork: the window shows the wait the moment the engine begins it, with a
// button that stops it (the statement waiting then fails as busy, and the work tells that failure
// once). The import and the opening of a window on a history database wait this way.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>

#include "morvello/database/CAuditDatabase.h"
#include "platform/ui/BackgroundWork.h"

namespace morvello {

class DatabaseLockWait {
public:
    // On the GUI thread, before the stop button shows or hides: a wait has begun (true) or ended
    // (false); place is what the connection's place gave on the worker as it was told (the
    // import's row), -1 without one.
    using Show = std::function<void(int place, bool waiting)>;

    // stopButton: shown while a wait is shown, enabled until the user stops waiting, and let
    // through the input the work blocks. Its command calls Stop.
    DatabaseLockWait(platform::ui::BackgroundWork& work, QWidget* stopButton, Show show);
    DatabaseLockWait(const DatabaseLockWait&) = delete;
    DatabaseLockWait& operator=(const DatabaseLockWait&) = delete;

    // Waits are waited for again (once the user stopped waiting, the work's later connections do
    // not wait either, until this).
    void Reset() { m_stopped = false; }
    // The wait of a connection made on the worker for the work: base's limit, shown as it begins
    // and ends, ended by the user or by the work's stop.
    CAuditDatabase::LockWait For(const CAuditDatabase::LockWait& base, const std::atomic<bool>& stop,
                                 std::function<int()> place = {});
    // The stop button's command.
    void Stop();
    bool Stopped() const { return m_stopped; }

private:
    void Shown(int place, bool waiting);

    platform::ui::BackgroundWork& m_work;
    QPointer<QWidget> m_button;
    Show m_show;
    std::atomic<bool> m_stopped{false};
};

} // namespace morvello
