/*
 * Turns each print or preview request into a PDF file through PrintToPdf and records it in m_jobs,
 * whose size also numbers the next file.
 */
#include "platform/ui/PdfPrintService.h"

#include "platform/ui/PageLoop.h"
#include "platform/ui/Printable.h"

#include <QDir>

namespace platform::ui {

PdfPrintService::PdfPrintService(QString folder, QString prefix)
    : m_folder(std::move(folder)), m_prefix(std::move(prefix)) {}

int PdfPrintService::Print(QWidget*, Printable& printable) {
    return Run(printable, false);
}

int PdfPrintService::Preview(QWidget*, Printable& printable, const std::function<void()>& /*print*/) {
    return Run(printable, true);
}

bool PdfPrintService::PrintSetup(QWidget*) {
    ++m_printSetups;
    return true;
}

int PdfPrintService::Run(Printable& printable, bool preview) {
    QDir().mkpath(m_folder);
    Job job;
    job.preview = preview;
    // With the prefix "print", the third job goes to print-3.pdf. Cancelled jobs are recorded too,
    // so they use up a number.
    job.path = QDir(m_folder).filePath(QStringLiteral("%1-%2.pdf").arg(m_prefix).arg(m_jobs.size() + 1));
    const int pages = PrintToPdf(printable, job.path, &job.info, 600, preview);
    // Callers see 0 for a cancelled or failed job, never -1.
    job.pages = pages < 0 ? 0 : pages;
    m_jobs.push_back(job);
    return job.pages;
}

} // namespace platform::ui
