#pragma once
// The window's answer time while it works: a timer ticks every few ms on the GUI thread, and the
// longest gap between two ticks is how long the window stopped answering.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "morvello/reports/panes/CDataDlg.h"

namespace bench {

// Runs the event loop, does what the user does (a click) from inside it as the window would
// receive it, and goes on until done() holds; the longest time between two ticks of a 5 ms timer
// meanwhile (ms), the action's own time included.
inline qint64 LongestStallOf(const std::function<void()>& action, const std::function<bool()>& done) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    bool acted = false;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (acted && done()) {
            loop.quit();
        }
    });
    tick.start();
    QTimer::singleShot(0, [&] {
        if (action) {
            action();
        }
        acted = true;
    });
    loop.exec();
    return longest;
}

// Runs the event loop until the pane's run or load has ended and its rows are all in the table;
// the longest stall meanwhile (ms).
inline qint64 LongestStall(morvello::CDataDlg& pane) {
    return LongestStallOf({}, [&pane] { return !pane.IsRunning() && !pane.Rows().IsListing(); });
}

} // namespace bench
