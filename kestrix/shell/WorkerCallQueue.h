#pragma once
// Blocking calls from a worker thread into the GUI thread. A call waits in a queue guarded by a
// mutex; the GUI thread, woken by a queued Qt event, runs it and signals its end through a
// condition variable. Everything the two threads share passes through the mutex, so the hand-over
// is visible to the thread sanitizer as well. Calls made on the GUI thread run at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrix::shell {

class WorkerCallQueue {
public:
    WorkerCallQueue();
    ~WorkerCallQueue();
    WorkerCallQueue(const WorkerCallQueue&) = delete;
    WorkerCallQueue& operator=(const WorkerCallQueue&) = delete;

    // Runs the function on the GUI thread and waits for it.
    void Call(const std::function<void()>& function);
    // Queues the function for the GUI thread without waiting.
    void Post(std::function<void()> function);
    // Runs every queued call (on the GUI thread).
    void Drain();

private:
    struct Item {
        std::function<void()> function;
        bool done = false;
        bool waited = false;
    };
    void Enqueue(const std::shared_ptr<Item>& item);

    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    std::deque<std::shared_ptr<Item>> m_items;
    std::shared_ptr<bool> m_alive;
};

} // namespace kestrix::shell
