/*
 * Carries the news of a lock wait from the worker to the window, and the user's wish to stop back
 * to the worker. The notice built by For posts Shown to the window, while Stop sets an atomic flag
 * that the stop callback reads.
 */
#include "morvello/database/dialogs/DatabaseLockWait.h"

namespace morvello {

DatabaseLockWait::DatabaseLockWait(platform::ui::BackgroundWork& work, QWidget* stopButton, Show show)
    : m_work(work), m_button(stopButton), m_show(std::move(show)) {
    m_work.AllowInput(stopButton);
}

CAuditDatabase::LockWait DatabaseLockWait::For(const CAuditDatabase::LockWait& base,
                                               const std::atomic<bool>& stop, std::function<int()> place) {
    CAuditDatabase::LockWait wait = base;
    wait.notice = [this, place = std::move(place)](bool waiting) {
        // Asked on the worker before posting, so the window shows the place that waited even if
        // the work has moved on by the time Shown runs.
        const int where = place ? place() : -1;
        m_work.Post([this, where, waiting] { Shown(where, waiting); });
    };
    // The work's stop flag is held by reference and must outlive the returned wait, as must this
    // object.
    wait.stop = [this, &stop] { return m_stopped || stop; };
    return wait;
}

void DatabaseLockWait::Shown(int place, bool waiting) {
    // What waits is shown before the button that stops it.
    if (m_show) {
        m_show(place, waiting);
    }
    if (m_button) {
        m_button->setVisible(waiting);
        m_button->setEnabled(waiting && !m_stopped);
    }
}

void DatabaseLockWait::Stop() {
    m_stopped = true;
    if (m_button) {
        m_button->setEnabled(false);
    }
}

} // namespace morvello
