/*
 * Checks that work handed over by a worker thread runs on the GUI thread, here the test's own.
 * Call makes the worker wait for the result, while Post returns at once and keeps the order. In
 * both cases the work runs only while the test processes events, for at most ten seconds.
 */
#include "platform/ui/WorkerCallQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform::ui;

TEST(WorkerCallQueue, WorkerCallsRunOnTheGuiThreadAndBlockUntilDone) {
    WorkerCallQueue calls;
    QThread* gui = QThread::currentThread();
    std::atomic<bool> done{false};
    bool ranOnGui = false;
    int answer = 0;
    std::thread worker([&]() {
        int local = 0;
        calls.Call([&]() {
            ranOnGui = QThread::currentThread() == gui;
            local = 42; // the worker's local, safe because the worker waits
        });
        answer = local;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Events must be processed before the join: the worker waits for its call to run here, and
    // joining first would leave both threads waiting for each other.
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(ranOnGui);
    EXPECT_EQ(answer, 42);

    bool direct = false;
    calls.Call([&]() { direct = true; }); // on the GUI thread: at once
    EXPECT_TRUE(direct);
}

TEST(WorkerCallQueue, PostedCallsRunLaterOnTheGuiThreadInOrder) {
    WorkerCallQueue calls;
    QThread* gui = QThread::currentThread();
    std::vector<int> order;
    bool allOnGui = true;
    std::thread worker([&]() {
        // Each call takes its own copy of i, which has changed or gone by the time the call runs.
        for (int i = 1; i <= 3; ++i)
            calls.Post([&, i]() {
                allOnGui = allOnGui && QThread::currentThread() == gui;
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty()); // nothing runs until the GUI thread processes its events
    QElapsedTimer timer;
    timer.start();
    while (order.size() < 3 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnGui);
}
