#pragma once
// The measures of one print job of an audit page: printer resolution, printable page size in
// points, and the font size, row height, margin and header band that the print mode derives
// from them. Points become printer pixels as points x resolution / 72, truncated.
namespace tarsino {

constexpr int kPrintModeAllReads = 4;
constexpr int kPrintModeSummaryTable = 5;

struct PrintMetrics {
    int resX = 72;
    int resY = 72;
    int pageWidth = 0;  // points
    int pageHeight = 0; // points
    int fontSize = 0;   // points
    int rowHeight = 0;  // points
    int margin = 0;     // points
    int band = 0;       // points

    // From the printable area in pixels and the resolution in pixels per inch.
    static PrintMetrics Compute(int pixelsX, int pixelsY, int resX, int resY, int printMode);

    int ToPixelsX(int points) const { return static_cast<int>(points * static_cast<double>(resX) / 72.0); }
    int ToPixelsY(int points) const { return static_cast<int>(points * static_cast<double>(resY) / 72.0); }
    int Row() const { return ToPixelsY(rowHeight); }
    int Margin() const { return ToPixelsX(margin); }
    int Band() const { return ToPixelsY(band); }
};

} // namespace tarsino
