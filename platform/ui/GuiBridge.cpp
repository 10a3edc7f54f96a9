#include "platform/ui/GuiBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform::ui {

bool GuiBridge::OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void GuiBridge::Call(const std::function<void()>& function) {
    if (OnGuiThread()) {
        function();
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&function]() { function(); }, Qt::BlockingQueuedConnection);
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
