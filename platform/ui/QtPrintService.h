#pragma once
// Printing on the system's printers: the default printer with the job's orientation, the print
// dialog with the job's options (page range, selection and print-to-file off unless allowed,
// copies and collation by the driver), and the preview window.
#include "platform/ui/PrintService.h"

#include <QPageSize>
#include <QString>

class QPrinter;

namespace platform::ui {

struct PrintInfo;

class QtPrintService : public PrintService {
public:
    int Print(QWidget* parent, Printable& printable) override;
    int Preview(QWidget* parent, Printable& printable, const std::function<void()>& print = {}) override;
    bool PrintSetup(QWidget* parent) override;

private:
    void SetUpPrinter(QPrinter& printer, const PrintInfo& info) const;

    // The choice of the last print setup; empty until then (the default printer and its paper).
    QString m_printerName;
    QString m_lastFileFolder; // the folder of the last print to a file, for the next one
    QPageSize m_pageSize;
};

} // namespace platform::ui
