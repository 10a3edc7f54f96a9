#pragma once
// The one page loop behind printing, preview and PDF output.
#include "platform/ui/PrintInfo.h"

#include <QString>

class QPrinter;

namespace platform::ui {

class Printable;

// Metrics of a printer as the page code computes with them: resolution and printable area.
PrintMetrics MetricsOf(const QPrinter& printer);

// Runs OnBeginPrinting, OnPrepareDC/OnPrint for pages fromPage..toPage (or until
// continuePrinting is cleared) and OnEndPrinting on the printer. The caller has run
// OnPreparePrinting. Returns the number of pages printed.
int RunPageLoop(QPrinter& printer, Printable& printable, PrintInfo& info);

// Prepares and prints the pages into a PDF file (A4, margins 0 unless given, at the given
// resolution). Returns the number of pages printed, or -1 when preparation cancelled the job or
// the file could not be written. info (when given) receives the job's final state.
int PrintToPdf(Printable& printable, const QString& path, PrintInfo* info = nullptr, int resolution = 600,
               bool preview = false);

} // namespace platform::ui
