#pragma once
// Blocking calls from a worker thread into the GUI thread. A call waits in a queue guarded by a
// mutex; the worker wakes the GUI thread by writing one byte into a pipe watched by a socket
// notifier (which fires in every event loop, the modal ones included); the GUI thread runs the
// calls and signals their end through a condition variable. No data travels through Qt's event
// queue, so everything the two threads share passes through the mutex and the hand-over is
// visible to the thread sanitizer. Calls made on the GUI thread, or while no application
// exists, run at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace platform::ui {

class WorkerCallQueue {
public:
    // Create on the GUI thread.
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
    };
    bool Direct() const;
    void Enqueue(const std::shared_ptr<Item>& item);

    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    std::deque<std::shared_ptr<Item>> m_items;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform::ui
