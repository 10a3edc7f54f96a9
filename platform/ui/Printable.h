#pragma once
// The code that draws pages: the same calls for printer, preview and PDF.
#include "platform/ui/PrintInfo.h"

class QPainter;

namespace platform::ui {

class Printable {
public:
    virtual ~Printable() = default;
    // Before the print dialog: set the page count (when known), orientation and dialog
    // options. Returning false cancels the job.
    virtual bool OnPreparePrinting(PrintInfo& /*info*/) { return true; }
    // After the device is known (metrics set): create fonts, compute page tables.
    virtual void OnBeginPrinting(QPainter& /*painter*/, PrintInfo& /*info*/) {}
    // Before each page; clearing info.continuePrinting ends the job (when maxPage is 0).
    virtual void OnPrepareDC(QPainter& /*painter*/, PrintInfo& info) {
        if (info.maxPage == 0 && info.currentPage > 1)
            info.continuePrinting = false;
    }
    virtual void OnPrint(QPainter& painter, PrintInfo& info) = 0;
    virtual void OnEndPrinting(QPainter& /*painter*/, PrintInfo& /*info*/) {}
};

} // namespace platform::ui
