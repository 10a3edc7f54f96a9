#pragma once
// Printing on the system's printers: the default printer with the job's orientation, the print
// dialog with the job's options (page range, selection and print-to-file off unless allowed,
// copies and collation by the driver), and the preview window.
#include "platform/ui/PrintService.h"

namespace platform::ui {

class QtPrintService : public PrintService {
public:
    int Print(QWidget* parent, Printable& printable) override;
    int Preview(QWidget* parent, Printable& printable) override;
};

} // namespace platform::ui
