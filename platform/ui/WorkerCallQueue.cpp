/*
 * Carries functions from worker threads to the GUI thread. Call and Post run the function on the
 * spot when Direct says so; otherwise Enqueue stores an Item and wakes the notifier, which runs
 * Drain. One mutex guards both the queue and the items' done flags.
 */
#include "platform/ui/WorkerCallQueue.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace platform::ui {

WorkerCallQueue::WorkerCallQueue() {
    if (!QCoreApplication::instance())
        return;
    int fds[2] = {-1, -1};
    // Neither end may block: the read loop has to stop at an empty pipe, and a worker must not
    // hang on a full one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_wakeRead = fds[0];
    m_wakeWrite = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_wakeRead, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char bytes[64];
        // The pipe is emptied before the queue, so a byte written later fires the notifier again.
        while (read(m_wakeRead, bytes, sizeof bytes) > 0) {
        }
        Drain();
    });
}

WorkerCallQueue::~WorkerCallQueue() {
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_wakeRead >= 0)
        close(m_wakeRead);
    if (m_wakeWrite >= 0)
        close(m_wakeWrite);
}

bool WorkerCallQueue::Direct() const {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || !m_notifier || QThread::currentThread() == app->thread();
}

void WorkerCallQueue::Enqueue(const std::shared_ptr<Item>& item) {
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(item);
    }
    const char wake = 1;
    // A full pipe already holds a wake-up: the byte is not needed then.
    [[maybe_unused]] const ssize_t written = write(m_wakeWrite, &wake, 1);
}

void WorkerCallQueue::Call(const std::function<void()>& function) {
    if (Direct()) {
        function();
        return;
    }
    auto item = std::make_shared<Item>();
    item->function = function;
    Enqueue(item);
    std::unique_lock lock(m_mutex);
    // The flag is tested under the mutex, so a call that finished before this wait returns at
    // once.
    m_doneSignal.wait(lock, [&] { return item->done; });
}

void WorkerCallQueue::Post(std::function<void()> function) {
    if (Direct()) {
        function();
        return;
    }
    auto item = std::make_shared<Item>();
    item->function = std::move(function);
    Enqueue(item);
}

void WorkerCallQueue::Drain() {
    for (;;) {
        std::function<void()> function;
        std::shared_ptr<Item> item;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty())
                return;
            item = m_items.front();
            m_items.pop_front();
            function = std::move(item->function);
        }
        // Runs unlocked, so other threads can queue more meanwhile.
        function();
        function = nullptr; // destroyed here, before the worker may go on
        {
            std::lock_guard lock(m_mutex);
            item->done = true;
        }
        m_doneSignal.notify_all();
    }
}

} // namespace platform::ui
