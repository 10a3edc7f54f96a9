/*
 * Prints a Printable on a real printer or into a preview window, and remembers the printer and
 * paper accepted in the setup dialog. Print and Preview both let the printable fill a PrintInfo
 * first, configure a fresh QPrinter from it, and leave the pages to RunPageLoop. The setup choice
 * lives in this object's members, so it reaches later jobs only through the same object.
 */
#include "platform/ui/QtPrintService.h"

#include "platform/ui/PageLoop.h"
#include "platform/ui/Printable.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform::ui {

void QtPrintService::SetUpPrinter(QPrinter& printer, const PrintInfo& info) const {
    if (!m_printerName.isEmpty()) {
        printer.setPrinterName(m_printerName);
    } else {
        const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
        if (!defaultPrinter.isNull())
            printer.setPrinterName(defaultPrinter.printerName());
    }
    // The page size stays invalid until a setup has been accepted, and the printer then keeps its
    // own paper.
    if (m_pageSize.isValid())
        printer.setPageSize(m_pageSize);
    printer.setPageOrientation(info.orientation);
    if (!info.documentName.isEmpty())
        printer.setDocName(info.documentName);
}

bool QtPrintService::PrintSetup(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, PrintInfo{});
    QPageSetupDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only the printer and the paper are kept; the orientation comes from each job's PrintInfo.
    m_printerName = printer.printerName();
    m_pageSize = printer.pageLayout().pageSize();
    return true;
}

int QtPrintService::Print(QWidget* parent, Printable& printable) {
    PrintInfo info;
    if (!printable.OnPreparePrinting(info))
        return 0;
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, info);
    // A print to a file goes on proposing the folder of the last one.
    if (!m_lastFileFolder.isEmpty())
        printer.setOutputFileName(
            QDir(m_lastFileFolder)
                .filePath((info.documentName.isEmpty() ? QStringLiteral("print") : info.documentName) +
                          ".pdf"));
    QPrintDialog dialog(&printer, parent);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
    if (info.allowPageRange)
        options |= QAbstractPrintDialog::PrintPageRange;
    if (info.allowSelection)
        options |= QAbstractPrintDialog::PrintSelection;
    // Without any printer installed, printing to a PDF file is the only way to print.
    if (info.allowPrintToFile || QPrinterInfo::availablePrinters().isEmpty())
        options |= QAbstractPrintDialog::PrintToFile;
    options |= QAbstractPrintDialog::PrintCollateCopies;
    dialog.setOptions(options);
    // Without a positive maxPage the dialog gets no page limits.
    if (info.maxPage > 0)
        dialog.setMinMax(info.minPage, info.maxPage);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    if (!printer.outputFileName().isEmpty())
        m_lastFileFolder = QFileInfo(printer.outputFileName()).absolutePath();
    // The printer reports 0 when the user gave no range, and the job's own limits then apply: with
    // pages 1 to 12, a range of 3 to 5 gives 3 and 5, no range gives 1 and 12.
    info.fromPage = printer.fromPage() > 0 ? printer.fromPage() : info.minPage;
    info.toPage = printer.toPage() > 0 ? printer.toPage() : info.maxPage;
    info.copies = printer.copyCount();
    return RunPageLoop(printer, printable, info);
}

int QtPrintService::Preview(QWidget* parent, Printable& printable, const std::function<void()>& print) {
    PrintInfo info;
    if (!printable.OnPreparePrinting(info))
        return 0;
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, info);
    int pages = 0;
    QPrintPreviewDialog dialog(&printer, parent);
    // The dialog asks for a repaint whenever its layout changes, so each run works on a fresh copy
    // of info, and pages holds the result of the latest run.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
        PrintInfo job = info;
        job.preview = true;
        job.fromPage = job.minPage;
        job.toPage = job.maxPage;
        pages = RunPageLoop(*target, printable, job);
    });
    // The window's own print command takes over the Print button: the preview closes first.
    bool printPressed = false;
    if (print) {
        // The button is recognised by its translated text; if none matches, the dialog keeps its
        // own Print command.
        for (QAction* action : dialog.findChildren<QAction*>()) {
            if (action->text() != QCoreApplication::translate("QPrintPreviewDialog", "Print"))
                continue;
            // Existing connections to the dialog go first, or its own print slot would run too.
            action->disconnect(&dialog);
            QObject::connect(action, &QAction::triggered, &dialog, [&] {
                printPressed = true;
                dialog.reject();
            });
        }
    }
    dialog.exec();
    if (printPressed)
        print();
    return pages;
}

} // namespace platform::ui
