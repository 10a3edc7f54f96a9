/*
 * Draws a Printable's pages onto a QPrinter. PrintToPdf prepares the job, sets up a PDF printer
 * and hands both to RunPageLoop, which fills in the metrics and calls the Printable page by page.
 * The PrintInfo is shared in both directions: the Printable reads the current page from it and can
 * stop the loop through it.
 */
#include "platform/ui/PageLoop.h"

#include "platform/ui/Printable.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace platform::ui {

PrintMetrics MetricsOf(const QPrinter& printer) {
    PrintMetrics metrics;
    const int resolution = printer.resolution();
    metrics.dpiX = printer.logicalDpiX() > 0 ? printer.logicalDpiX() : resolution;
    metrics.dpiY = printer.logicalDpiY() > 0 ? printer.logicalDpiY() : resolution;
    const QRect paint = printer.pageLayout().paintRectPixels(resolution);
    metrics.printableWidth = paint.width();
    metrics.printableHeight = paint.height();
    return metrics;
}

int RunPageLoop(QPrinter& printer, Printable& printable, PrintInfo& info) {
    // Puts the painter's origin at the top left of the printable area, which is why drawRect
    // starts at 0,0.
    printer.setFullPage(false);
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    info.metrics = MetricsOf(printer);
    info.drawRect = QRect(0, 0, info.metrics.printableWidth, info.metrics.printableHeight);
    info.continuePrinting = true;
    printable.OnBeginPrinting(painter, info);
    // Read after OnBeginPrinting, so a maxPage set there still counts. With toPage 9 and maxPage 5
    // the last page is 5; with both 0, last stays 0 and the loop has no upper page.
    int last = info.toPage > 0 ? info.toPage : info.maxPage;
    if (info.maxPage > 0 && last > info.maxPage)
        last = info.maxPage;
    int first = std::max(info.fromPage, info.minPage);
    int printed = 0;
    for (int page = first; last == 0 || page <= last; ++page) {
        info.currentPage = page;
        painter.save();
        printable.OnPrepareDC(painter, info);
        if (!info.continuePrinting) {
            painter.restore();
            break;
        }
        // Started only after OnPrepareDC has agreed to the page, so stopping there leaves no blank
        // sheet at the end.
        if (printed > 0)
            printer.newPage();
        printable.OnPrint(painter, info);
        painter.restore();
        ++printed;
        if (last == 0 && printed > 10000)
            break; // a page count that never ends
    }
    printable.OnEndPrinting(painter, info);
    painter.end();
    return printed;
}

int PrintToPdf(Printable& printable, const QString& path, PrintInfo* infoOut, int resolution, bool preview) {
    PrintInfo info;
    if (!printable.OnPreparePrinting(info))
        return -1;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(resolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(info.orientation);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (!info.documentName.isEmpty())
        printer.setDocName(info.documentName);
    // Overwrites any range set during preparation: a PDF always gets the whole document.
    info.fromPage = info.minPage;
    info.toPage = info.maxPage;
    info.preview = preview;
    const int printed = RunPageLoop(printer, printable, info);
    // Filled in even when -1 follows below, but left untouched when preparation cancels.
    if (infoOut)
        *infoOut = info;
    if (printed == 0 && printer.printerState() == QPrinter::Error)
        return -1;
    return printed;
}

} // namespace platform::ui
