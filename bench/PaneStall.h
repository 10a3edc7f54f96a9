#pragma once
// The window's answer time while a report pane works on its worker: a 10 ms timer ticks on the
// GUI thread, and the longest gap between two ticks is how long the window stopped answering.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "morvello/reports/panes/CDataDlg.h"

namespace bench {

// Runs the event loop until the pane's run or load has ended; the longest time between two ticks
// of a 10 ms timer in between (ms).
inline qint64 LongestStall(morvello::CDataDlg& pane) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (!pane.IsRunning()) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    return longest;
}

} // namespace bench
