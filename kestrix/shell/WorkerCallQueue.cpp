/*
 * Lets other threads run functions on the GUI thread, either waiting for the end or not. Items are
 * queued under a mutex and each one posts a wake-up that drains the queue in order.
 */
#include "kestrix/shell/WorkerCallQueue.h"

#include "platform/ui/GuiBridge.h"

namespace kestrix::shell {

WorkerCallQueue::WorkerCallQueue() : m_alive(std::make_shared<bool>(true)) {}

WorkerCallQueue::~WorkerCallQueue() {
    *m_alive = false;
}

void WorkerCallQueue::Enqueue(const std::shared_ptr<Item>& item) {
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(item);
    }
    // The wake-up carries no data: the GUI thread takes the calls from the queue under the mutex.
    std::weak_ptr<bool> alive = m_alive;
    // The flag is tested before the queue is touched, so a wake-up that arrives after destruction
    // does nothing.
    platform::ui::GuiBridge::Post([this, alive] {
        if (auto a = alive.lock(); a && *a)
            Drain();
    });
}

void WorkerCallQueue::Call(const std::function<void()>& function) {
    // Waiting here would deadlock, because this thread is the one that drains the queue.
    if (platform::ui::GuiBridge::OnGuiThread()) {
        function();
        return;
    }
    auto item = std::make_shared<Item>();
    item->function = function;
    item->waited = true;
    Enqueue(item);
    std::unique_lock lock(m_mutex);
    // The condition is checked under the mutex before sleeping, so an item finished before the
    // wait began is not missed.
    m_doneSignal.wait(lock, [&] { return item->done; });
}

void WorkerCallQueue::Post(std::function<void()> function) {
    auto item = std::make_shared<Item>();
    item->function = std::move(function);
    Enqueue(item);
}

void WorkerCallQueue::Drain() {
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard lock(m_mutex);
            // One wake-up may run several items; later ones then find the queue empty.
            if (m_items.empty())
                return;
            item = m_items.front();
            m_items.pop_front();
        }
        std::function<void()> function;
        {
            std::lock_guard lock(m_mutex);
            function = std::move(item->function);
        }
        // Runs without the mutex, so the function may itself queue more work.
        function();
        {
            std::lock_guard lock(m_mutex);
            item->done = true;
        }
        // All waiters share one signal, so all are woken and each checks its own item.
        m_doneSignal.notify_all();
    }
}

} // namespace kestrix::shell
