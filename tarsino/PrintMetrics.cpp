/*
 * Turns a printer's pixel area into points and divides the page into fixed fractions chosen by the
 * print mode, all in truncating integer arithmetic.
 */
#include "tarsino/PrintMetrics.h"

namespace tarsino {

PrintMetrics PrintMetrics::Compute(int pixelsX, int pixelsY, int resX, int resY, int printMode) {
    PrintMetrics m;
    m.resX = resX > 0 ? resX : 72;
    m.resY = resY > 0 ? resY : 72;
    // Multiplying before dividing keeps the precision: 4960 pixels at 600 per inch give 357120 /
    // 600 = 595 points.
    m.pageWidth = pixelsX * 72 / m.resX;
    m.pageHeight = pixelsY * 72 / m.resY;
    if (printMode == kPrintModeSummaryTable) {
        m.fontSize = m.pageHeight / 81;
        m.rowHeight = m.pageHeight / 63;
        m.margin = m.pageWidth / 67;
        m.band = m.pageHeight / 15;
    } else {
        m.fontSize = m.pageHeight / 101;
        m.rowHeight = m.pageHeight / 90;
        m.margin = m.pageWidth / 47;
        m.band = m.pageHeight / 22;
    }
    return m;
}

} // namespace tarsino
