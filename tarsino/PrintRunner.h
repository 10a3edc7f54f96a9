#pragma once
// Runs a print job's page loop on a printer, in a preview or into a PDF file. The job gives
// its page count and orientation; the loop calls begin, every page, and end.
#include <QRect>
#include <QString>
#include <functional>

class QPainter;
class QPaintDevice;
class QWidget;

namespace tarsino {

struct PrintJob {
    QString title;
    int pageCount = 0;
    bool landscape = false;
    bool preview = false;
    std::function<void(const QPaintDevice& device, const QRect& page)> begin;
    std::function<void(QPainter& painter, const QRect& page, int pageNumber, int lastPage)> printPage;
    std::function<void()> end;
};

class PrintRunner {
public:
    virtual ~PrintRunner() = default;
    // False when the user cancelled or no printer could be used.
    virtual bool Run(QWidget* parent, const PrintJob& job) = 0;

    // The page loop on a device whose printable area is page (shared by every runner).
    static void RunPages(QPaintDevice& device, QPainter& painter, const QRect& page, const PrintJob& job,
                         const std::function<void()>& newPage, int firstPage, int lastPage);
};

// The default printer with the print dialog, or the preview window.
class QtPrintRunner : public PrintRunner {
public:
    bool Run(QWidget* parent, const PrintJob& job) override;
};

// Writes every job into one PDF file (A4), without a dialog.
class PdfPrintRunner : public PrintRunner {
public:
    explicit PdfPrintRunner(QString path) : m_path(std::move(path)) {}
    bool Run(QWidget* parent, const PrintJob& job) override;
    const QString& Path() const { return m_path; }
    void SetPath(QString path) { m_path = std::move(path); }
    int Jobs() const { return m_jobs; }

private:
    QString m_path;
    int m_jobs = 0;
};

} // namespace tarsino
