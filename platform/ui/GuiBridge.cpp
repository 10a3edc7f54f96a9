#include "platform/ui/GuiBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::ui {

namespace {
// The worker waits on this until the GUI thread has run the function. Kept by the queued call
// too, so either side may finish first.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return finished; });
    }
};
} // namespace

bool GuiBridge::OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void GuiBridge::Call(const std::function<void()>& function) {
    if (OnGuiThread()) {
        function();
        return;
    }
    auto completion = std::make_shared<Completion>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion, &function]() {
            // Finish even if the function throws, so the worker never waits for ever.
            struct Guard {
                Completion& completion;
                ~Guard() { completion.Finish(); }
            } guard{*completion};
            function();
        },
        Qt::QueuedConnection);
    completion->Wait();
}

void GuiBridge::Post(std::function<void()> function) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        function();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
}

} // namespace platform::ui
