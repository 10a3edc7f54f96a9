#pragma once
// Printing and preview as a window starts them: preparation, the print dialog, the page loop.
// Windows receive a PrintService (the real one, or one that writes PDF files in tests).
#include <functional>

class QWidget;

namespace platform::ui {

class Printable;

class PrintService {
public:
    virtual ~PrintService() = default;
    // Prepares, asks for the printer (print dialog) and prints. Returns the pages printed,
    // 0 when cancelled.
    virtual int Print(QWidget* parent, Printable& printable) = 0;
    // Prepares and shows the pages in a preview window. Returns the pages shown. The preview's
    // Print button prints the pages; with `print` (the window's own print command) it closes the
    // preview instead and then runs `print`.
    virtual int Preview(QWidget* parent, Printable& printable, const std::function<void()>& print = {}) = 0;
    // The print setup dialog: the printer and paper that later jobs use (each job still sets its
    // own orientation). False when cancelled.
    virtual bool PrintSetup(QWidget* parent) = 0;
};

} // namespace platform::ui
