/*
 * Prints a job through one page loop that the dialog, preview and PDF routes share. Each route
 * sets up a QPrinter, gives it the job's title and orientation, and passes it to PrintOn, which
 * opens a painter and lets RunPages call the job's functions. The job is held by reference, so its
 * functions must stay valid until Run returns.
 */
#include "tarsino/PrintRunner.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace tarsino {

namespace {

void Prepare(QPrinter& printer, const PrintJob& job) {
    printer.setFullPage(false);
    printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(job.title);
}

QRect PageRect(QPrinter& printer) {
    // With full page off the painter's origin already lies inside the margins, so the rectangle's
    // own offset is dropped.
    return QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
}

bool PrintOn(QPrinter& printer, const PrintJob& job, int first, int last) {
    QPainter painter;
    // When the painter cannot start, none of the job's functions is called, end included.
    if (!painter.begin(&printer))
        return false;
    PrintRunner::RunPages(
        printer, painter, PageRect(printer), job, [&] { printer.newPage(); }, first, last);
    painter.end();
    return true;
}

} // namespace

void PrintRunner::RunPages(QPaintDevice& device, QPainter& painter, const QRect& page, const PrintJob& job,
                           const std::function<void()>& newPage, int firstPage, int lastPage) {
    if (job.begin)
        job.begin(device, page);
    for (int p = firstPage; p <= lastPage; ++p) {
        // The printer starts on a fresh page, so pages 2 to 4 need two calls, not three.
        if (p > firstPage)
            newPage();
        painter.save();
        job.printPage(painter, page, p, job.pageCount);
        painter.restore();
    }
    if (job.end)
        job.end();
}

bool QtPrintRunner::Run(QWidget* parent, const PrintJob& job) {
    // Every print starts again from the default printer, with the job's orientation.
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    Prepare(printer, job);
    if (job.preview) {
        QPrintPreviewDialog preview(&printer, parent);
        // The preview can ask for its pages repeatedly, so the job's functions must bear being run
        // again from begin to end.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, parent,
                         [&](QPrinter* p) { PrintOn(*p, job, 1, job.pageCount); });
        preview.exec();
        return true;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, job.pageCount);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    int first = 1, last = job.pageCount;
    if (printer.printRange() == QPrinter::PageRange) {
        // Keeps the range within the job: 3 to 9 of 5 pages prints 3 to 5.
        first = std::max(1, printer.fromPage());
        last = std::min(job.pageCount, printer.toPage());
    }
    return PrintOn(printer, job, first, last);
}

bool PdfPrintRunner::Run(QWidget* /*parent*/, const PrintJob& job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    Prepare(printer, job);
    ++m_jobs;
    return PrintOn(printer, job, 1, job.pageCount);
}

} // namespace tarsino
