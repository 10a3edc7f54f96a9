#pragma once
// The printed report of one audit read, drawn on any paint device (printer, preview, PDF) with
// the measures of the print job: the identification, cash, products, vends, events and balance
// sections, the notes box and the formula legend of the Id table, the report pages, the balance
// page, the extended-audit listing and the raw lines. Lengths are printer pixels computed from
// points with the printer's resolution, so every paper size and resolution gives the same pages.
#include <QFont>
#include <QRect>
#include <string>
#include <vector>

#include "tarsino/PrintMetrics.h"
#include "tarsino/ReadSections.h"

class CAuditRead;
class QPainter;

namespace tarsino {

class AuditReport {
public:
    AuditReport(QPainter& dc, const QRect& page, const PrintMetrics& metrics, const QFont& headerFont,
                const QFont& valueFont, const QFont& labelFont, MessageText messages, NumberFormat format);

    void SetIdTable(bool idTable) { m_idTable = idTable; }
    void SetPrintMode(int mode) { m_printMode = mode; }
    void SetProductCount(int count) { m_productCount = count; }

    // Pages of the extended-audit listing (70 records on page 1, 80 on later ones) and of the
    // raw lines (a title and 80 lines on page 1, 82 lines on later ones).
    static int ExtendedAuditPageCount(int records);
    static int RawLinesPageCount(int lines);

    // An events table longer than page 1 has room for goes on over further pages, placed right
    // after page 1. The rows per page follow from the layout, which scales with the page, so
    // they are measured once on a nominal page and hold for every paper and resolution.
    struct EventsFit {
        int firstPage = 10; // event rows on page 1
        int perPage = 80;   // event rows on each further page
        int events = 0;
        int ExtraPages() const;
    };
    static EventsFit FitEvents(const CAuditRead& read, int productCount, bool idTable);

    // Draws one line of text in the rectangle; a text wider than the rectangle (a long heading
    // in a narrow column, a large figure) is drawn smaller until it fits whole, rather than cut.
    // A field already cut for its length is drawn at the font's size, cut to the rectangle.
    static void DrawFittedText(QPainter& dc, const QRect& rect, int flags, const QString& text);

    // The header line of the Id table: format and DTS level of the read.
    void PrintIdTableHeader(const CAuditRead* read);

    void PrintReportPage1(const CAuditRead& read);
    // Page 2 of a 100-product report: the products in two half tables. Listed products
    // (ReadSections::ProductLayoutCount) beyond what one page holds go on over further pages;
    // n counts these pages from 0.
    void PrintReportPage2(const CAuditRead& read, int n = 0);
    // Pages that PrintReportPage2 needs, 1 or more.
    static int ProductPageCount(const CAuditRead& read);
    void PrintBalancePage(const CAuditRead& read);
    void PrintExtendedAudit(const CAuditRead& read, const std::string& status,
                            const std::vector<std::vector<std::string>>& records, int pageNumber);
    void PrintRawLines(const std::vector<std::string>& lines, int pageNumber);
    // Further page n (from 1) of an events table that page 1 could not hold.
    void PrintEventsContinued(const CAuditRead& read, int n);

    // The sections; each returns the y just below what it drew.
    int PrintIdentification(const CAuditRead& read, int left, int top, int right);
    int PrintCash(const CAuditRead& read, int top);
    int PrintProducts(const CAuditRead& read, int left, int top, int right, int page = 0);
    int PrintProductTable(const ProductsSection& products, int left, int top, int right);
    int PrintProductHalfTable(const ProductsSection& products, int left, int top, int right, int first,
                              int last);
    int PrintVends(const CAuditRead& read, int left, int top, int right);
    int PrintBalance(const CAuditRead& read, int left, int top, int right);
    // Event rows first to first + count - 1 (all that fit on page 1 when count is negative).
    int PrintEvents(const CAuditRead& read, int left, int top, int right, int first = 0, int count = -1);
    int PrintNotesBox(int left, int top, int right);
    void PrintFormulaLegend(const CAuditRead& read);

private:
    enum class Kind { Label, Value, Title };
    ReadSections Sections(const CAuditRead& read) const;
    int Row() const { return m_metrics.Row(); }
    int Left() const;
    int Right() const;
    // x of the edge at a share (per cent) of a width, rounded.
    static int At(int left, int width, double percent);
    std::vector<int> Edges(int left, int right, std::initializer_list<double> percents) const;
    void Cell(const QRect& rect, const std::string& text, Kind kind, int align);
    void Value(const QRect& rect, const SectionCell& cell, int align);
    void Band(int left, int top, int right, int message);
    void Rule(int left, int top, int right);
    QString Msg(int n) const;

    QPainter& m_dc;
    QRect m_page;
    const PrintMetrics& m_metrics;
    QFont m_headerFont, m_valueFont, m_labelFont;
    MessageText m_messages;
    NumberFormat m_format;
    bool m_idTable = false;
    int m_printMode = 0;
    int m_productCount = 10;
    bool m_measure = false; // lay out without drawing
    int m_eventRowsTop = 0; // measured: where the events table's rows begin
};

} // namespace tarsino
