#pragma once
// What a print job tells the code that draws its pages, and what that code tells the job:
// page range, current page, preview flag, the device's metrics, and the print dialog options.
#include <QPageLayout>
#include <QRect>

namespace platform::ui {

struct PrintMetrics {
    int dpiX = 0;           // device pixels per inch, horizontal
    int dpiY = 0;           // device pixels per inch, vertical
    int printableWidth = 0; // printable area in device pixels (origin at its top left)
    int printableHeight = 0;
};

struct PrintInfo {
    // Set before the job (by the window's preparation).
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int minPage = 1;
    int maxPage = 0; // 0: not known; the loop runs until continuePrinting is cleared
    bool allowPageRange = false;
    bool allowSelection = false;
    bool allowPrintToFile = false;
    QString documentName;
    // Set by the job.
    int fromPage = 1;
    int toPage = 0; // 0: up to maxPage
    int copies = 1;
    bool preview = false;
    PrintMetrics metrics;
    QRect drawRect; // the page's printable area in device pixels
    int currentPage = 0;
    bool continuePrinting = true;

    void SetMaxPage(int page) { maxPage = page; }
};

} // namespace platform::ui
