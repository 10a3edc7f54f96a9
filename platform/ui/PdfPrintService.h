#pragma once
// Printing into PDF files instead of a printer (tests, headless use): every job is written to
// the next file "<folder>/<prefix>-<n>.pdf" and remembered with its page count. A preview has no
// window, so its Print button is never pressed.
#include "platform/ui/PrintInfo.h"
#include "platform/ui/PrintService.h"

#include <QString>
#include <vector>

namespace platform::ui {

class PdfPrintService : public PrintService {
public:
    struct Job {
        QString path;
        int pages = 0;
        bool preview = false;
        PrintInfo info;
    };

    PdfPrintService(QString folder, QString prefix = QStringLiteral("print"));

    int Print(QWidget* parent, Printable& printable) override;
    int Preview(QWidget* parent, Printable& printable, const std::function<void()>& print = {}) override;
    // No dialog: counts the request and accepts it (the paper stays A4).
    bool PrintSetup(QWidget* parent) override;
    int PrintSetupCount() const { return m_printSetups; }

    const std::vector<Job>& Jobs() const { return m_jobs; }
    const Job& LastJob() const { return m_jobs.back(); }

private:
    int Run(Printable& printable, bool preview);

    QString m_folder;
    QString m_prefix;
    std::vector<Job> m_jobs;
    int m_printSetups = 0;
};

} // namespace platform::ui
