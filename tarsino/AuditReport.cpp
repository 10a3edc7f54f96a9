/*
 * Paints the pages of an audit report from the tables that ReadSections makes in paper form. A
 * section method that returns a position gives the y below what it drew, and the page methods
 * stack sections by passing that y on. The sections draw through Cell, Band and Rule, which do
 * nothing while m_measure is set, so FitEvents can run the same layout code just to learn its
 * height. With m_idTable set, value cells show field ids instead of values. Page counts and page
 * contents rest on the same row limits and must change together.
 */
#include "tarsino/AuditReport.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "auditshared/CAuditRead.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/UiText.h"
#include "tarsino/AuditCodeTables.h"

namespace tarsino {

using platform::ui::FromCp1252;

namespace {

constexpr int kLeftAlign = Qt::AlignLeft;
constexpr int kRightAlign = Qt::AlignRight;
constexpr int kCentreAlign = Qt::AlignHCenter;
const QColor kShade(230, 230, 230);

// Rows per page, used both to count pages and to find the first row of a page. Page 1 of either
// list holds fewer because of what stands above it: 70 against 80 records, 80 against 82 raw
// lines.
constexpr int kExtendedFirstPage = 70;
constexpr int kExtendedPerPage = 80;
constexpr int kRawFirstPage = 80;
constexpr int kRawPerPage = 82;
// Rows of a product half table on a page of its own (with its band and header rows it stays
// clear of the footer on every paper).
constexpr int kHalfTableRows = 75;

} // namespace

// The painter is held by reference and must outlive the report. Measuring, the id table and the
// product count are not set here; they are separate members that must be right before a page is
// printed.
AuditReport::AuditReport(QPainter& dc, const QRect& page, const PrintMetrics& metrics,
                         const QFont& headerFont, const QFont& valueFont, const QFont& labelFont,
                         MessageText messages, NumberFormat format)
    : m_dc(dc), m_page(page), m_metrics(metrics), m_headerFont(headerFont), m_valueFont(valueFont),
      m_labelFont(labelFont), m_messages(std::move(messages)), m_format(format) {}

int AuditReport::ExtendedAuditPageCount(int records) {
    if (records <= kExtendedFirstPage)
        return 1;
    // Adding kExtendedPerPage - 1 rounds the division up: 71 records leave 1 for later pages, (1 +
    // 79) / 80 = 1, so 2 pages; 150 records still fit on 2 and 151 need 3.
    return 1 + (records - kExtendedFirstPage + kExtendedPerPage - 1) / kExtendedPerPage;
}

int AuditReport::RawLinesPageCount(int lines) {
    // The 2 stands for the title band and the empty row of page 1, which take the space of two
    // lines. So 80 lines give (82 + 81) / 82 = 1 page and 81 lines give 2. No lines still give one
    // page.
    return std::max(1, (lines + 2 + kRawPerPage - 1) / kRawPerPage);
}

int AuditReport::EventsFit::ExtraPages() const {
    // The perPage test also keeps the division below from dividing by zero. With 71 events, 20 on
    // page 1 and 50 on a further page, the result is (51 + 49) / 50 = 2.
    if (events <= firstPage || perPage <= 0)
        return 0;
    return (events - firstPage + perPage - 1) / perPage;
}

// Finds how many event rows fit on page 1 and on each further page by laying out page 1 on a
// nominal page with a report that only measures. The real painter and paper play no part, so calls
// with the same read, product count and id table setting give the same split. The page methods
// rely on this to print each event once.
AuditReport::EventsFit AuditReport::FitEvents(const CAuditRead& read, int productCount, bool idTable) {
    // An A4 page in points; every measure below is a share of it.
    const PrintMetrics nominal = PrintMetrics::Compute(595, 842, 72, 72, 0);
    // The report needs a painter, but nothing is drawn on this one, so a single pixel is enough.
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    const QRect page(0, 0, 595, 842);
    AuditReport r(
        painter, page, nominal, QFont(), QFont(), QFont(), [](int) { return std::string(); }, NumberFormat{});
    // Must be set before the first section method runs, or that method would draw.
    r.m_measure = true;
    r.m_idTable = idTable;
    r.m_productCount = productCount;
    EventsFit fit;
    fit.events = static_cast<int>(r.Sections(read).Events().size());
    const int row = r.Row();
    // The footer is taken to start two thirds of a band above the page's bottom edge; event rows
    // must end above it.
    const int footerTop = page.bottom() - nominal.ToPixelsY(2 * nominal.band / 3);
    // Page 1: the events rows start below everything above them; below them stand the balance
    // (100 products) and the notes box.
    int y = page.top() + nominal.Band();
    y = r.PrintIdentification(read, r.Left(), y, r.Right());
    y = r.PrintCash(read, y);
    // The same steps as in PrintReportPage1, in the same order. A section added, moved or resized
    // there must be followed here, or the events run into what stands below them.
    if (productCount != 100)
        y = r.PrintProducts(read, r.Left(), y + row, r.Right());
    y += row;
    // The band, an empty row and the heading row come before the first event, as PrintEvents lays
    // them out.
    const int eventsRows = y + 3 * row;
    int below = row + 3 * row; // gap and notes box
    // With a top of 0, the y that PrintBalance returns is its height. The condition matches the
    // one in PrintReportPage1, so the space is kept only when the balance is printed.
    if (productCount == 100 && (read.GetBalance().value != 0 || idTable))
        below += row + r.PrintBalance(read, r.Left(), 0, r.Right());
    // The whole rows that fit, less one kept spare: 400 units free with rows of 10 give 40 - 1 =
    // 39. The floor of 10 matches the ten rows that PrintEvents shows on page 1 even for fewer
    // events.
    fit.firstPage = std::max(10, (footerTop - eventsRows - below) / row - 1);
    // Further pages: title band, an empty row and the header row above the event rows.
    const int top = page.top() + nominal.Band() + 3 * row;
    // At least one row a page, so that the events always come to an end and ExtraPages has a
    // divisor.
    fit.perPage = std::max(1, (footerTop - top) / row - 1);
    return fit;
}

QString AuditReport::Msg(int n) const {
    return FromCp1252(m_messages(n));
}

ReadSections AuditReport::Sections(const CAuditRead& read) const {
    return ReadSections(read, m_format, m_messages, SectionForm::Paper);
}

int AuditReport::Left() const {
    return m_page.left() + m_metrics.Margin();
}

int AuditReport::Right() const {
    return m_page.right() - m_metrics.Margin();
}

int AuditReport::At(int left, int width, double percent) {
    // Measured from the left edge of the whole table each time, so rounding does not add up from
    // column to column.
    return left + static_cast<int>(std::lround(width * percent / 100.0));
}

// Turns column widths in per cent into edge positions. The last column is not listed and takes
// what is left: {40, 20, 20} gives four columns, the last 20 per cent wide. Column c runs from
// x[c] to x[c + 1], so the result has one entry more than there are columns.
std::vector<int> AuditReport::Edges(int left, int right, std::initializer_list<double> percents) const {
    std::vector<int> x{left};
    double sum = 0;
    for (double p : percents) {
        sum += p;
        x.push_back(At(left, right - left, sum));
    }
    x.push_back(right);
    return x;
}

// Draws one bordered cell. The border is filled with the painter's current brush, which is how
// Band gets its shade, and titles share the label font. Callers move y themselves, so returning
// early while measuring does not change the layout.
void AuditReport::Cell(const QRect& rect, const std::string& text, Kind kind, int align) {
    if (m_measure)
        return;
    m_dc.drawRect(rect);
    m_dc.setFont(kind == Kind::Value ? m_valueFont : m_labelFont);
    const int inset = m_metrics.ToPixelsX(1);
    const QRect inner = rect.adjusted(inset, 0, -inset, 0);
    DrawFittedText(m_dc, inner, align | Qt::AlignVCenter, FromCp1252(ReadsTable::CellText(text)));
}

// Draws text on the given rectangle, shrinking the font until the widest line fits, and puts the
// painter's font back at the end. Only the width is tested, not the height.
void AuditReport::DrawFittedText(QPainter& dc, const QRect& rect, int flags, const QString& text) {
    // A field cut for its length (ReadsTable::CellText) would shrink to a hairline: it is printed
    // at the page's size, cut again to its rectangle, where it ends in the mark.
    if (text.size() == static_cast<qsizetype>(ReadsTable::kLongestCellText) + 1 &&
        text.back() == FromCp1252(std::string(1, ReadsTable::kCutMark)).front()) {
        dc.drawText(rect, flags | Qt::TextSingleLine,
                    dc.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, rect.width())));
        return;
    }
    const QFont old = dc.font();
    const QStringList lines = text.split(QLatin1Char('\n'));
    auto widest = [&] {
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, dc.fontMetrics().horizontalAdvance(line));
        return width;
    };
    // Each step scales the font by the share of the width that fits; rounding to whole sizes and
    // the font's own steps may need a few more, each at least one size smaller.
    for (int tries = 0; tries < 32 && rect.width() > 0; ++tries) {
        // A text that needs 200 in a rectangle 100 wide has a scale of 0.98 * 100 / 200 = 0.49, so
        // a pixel size of 20 becomes min(19, 9) = 9 and is measured again.
        const int needed = widest();
        if (needed <= rect.width())
            break;
        QFont smaller = dc.font();
        const double scale = 0.98 * rect.width() / static_cast<double>(needed);
        // Qt gives a pixel size of -1 for a font set in points, so such a font is scaled by its
        // point size instead.
        if (smaller.pixelSize() > 0) {
            const int size = std::min(smaller.pixelSize() - 1, static_cast<int>(smaller.pixelSize() * scale));
            // Below size 1 the loop stops with the last font that was set, and the text is drawn
            // with that even if it is too wide.
            if (size < 1)
                break;
            smaller.setPixelSize(size);
        } else {
            const double size = std::min(smaller.pointSizeF() - 0.5, smaller.pointSizeF() * scale);
            if (size < 1)
                break;
            smaller.setPointSizeF(size);
        }
        dc.setFont(smaller);
    }
    // The single-line flag would run several lines together, so it is left out when the text has
    // line breaks.
    dc.drawText(rect, lines.size() > 1 ? flags : flags | Qt::TextSingleLine, text);
    dc.setFont(old);
}

// In the id table the id is always left-aligned and the align argument is ignored. Cells that must
// look the same in both modes, such as row numbers and signs, go straight to Cell.
void AuditReport::Value(const QRect& rect, const SectionCell& cell, int align) {
    if (m_idTable)
        Cell(rect, cell.id, Kind::Value, kLeftAlign);
    else
        Cell(rect, cell.text, Kind::Value, align);
}

// A shaded title one row high. Callers go on two rows further down, which leaves an empty row
// under it. The brush is put back so that the cells after it are not shaded.
void AuditReport::Band(int left, int top, int right, int message) {
    if (m_measure)
        return;
    const QBrush oldBrush = m_dc.brush();
    const QBrush oldBackground = m_dc.background();
    m_dc.setBrush(kShade);
    m_dc.setBackground(kShade);
    Cell(QRect(QPoint(left, top), QPoint(right, top + Row())), m_messages(message), Kind::Title,
         kCentreAlign);
    m_dc.setBrush(oldBrush);
    m_dc.setBackground(oldBackground);
}

void AuditReport::Rule(int left, int top, int right) {
    if (m_measure)
        return;
    // A QRect made from two corners includes both, hence the - 1: a thickness of 3 covers top to
    // top + 2. Callers move y on by the same ToPixelsY(1).
    m_dc.fillRect(QRect(QPoint(left, top), QPoint(right, top + m_metrics.ToPixelsY(1) - 1)), Qt::black);
}

// ---------------------------------------------------------------------------------------------
// Page frame

void AuditReport::PrintIdTableHeader(const CAuditRead* read) {
    if (!read)
        return;
    std::string text = m_messages(read->IsOldFormat() ? 270 : 269) + " " + read->GetDtsLevel();
    if (!read->GetRevision().empty())
        text += " - TOLV " + read->GetRevision();
    // The text stands in the middle third of the band at the top of the page, above the first
    // section, which starts a full band down.
    const int top = m_page.top() + m_metrics.ToPixelsY(m_metrics.band / 3);
    const int bottom = m_page.top() + m_metrics.ToPixelsY(2 * m_metrics.band / 3);
    const QFont old = m_dc.font();
    m_dc.setFont(m_headerFont);
    m_dc.drawText(QRect(QPoint(Left(), top), QPoint(Right(), bottom)),
                  Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, FromCp1252(text));
    m_dc.setFont(old);
}

// ---------------------------------------------------------------------------------------------
// Pages

void AuditReport::PrintReportPage1(const CAuditRead& read) {
    const int left = Left(), right = Right();
    const int width = m_page.width();
    int y = m_page.top() + m_metrics.Band();
    // Identification, cash and, unless there are 100 products, the product table take the full
    // width one under another. Vends and events then share one top, and the notes box goes below
    // the lower of the two columns.
    y = PrintIdentification(read, left, y, right);
    y = PrintCash(read, y);
    if (m_productCount != 100)
        y = PrintProducts(read, left, y + Row(), right);
    y += Row();
    const int middle = left + (right - left) / 2;
    const int vendsBottom = PrintVends(read, left, y, middle);
    // The events column starts one per cent of the page width to the right of the middle, which
    // leaves a gap beside the vends table.
    const int eventsLeft = right - (right - left) / 2 + static_cast<int>(std::lround(width / 100.0));
    int eventsBottom =
        PrintEvents(read, eventsLeft, y, right, 0, FitEvents(read, m_productCount, m_idTable).firstPage);
    // With 100 products the product table goes on pages of its own and the balance takes its turn
    // here. A balance of 0 is left out, except in the id table, where the ids matter and not the
    // amounts.
    if (m_productCount == 100 && (read.GetBalance().value != 0 || m_idTable))
        eventsBottom = PrintBalance(read, left, eventsBottom + Row(), right);
    PrintNotesBox(left, std::max(vendsBottom, eventsBottom) + Row(), right);
    if (m_idTable)
        PrintFormulaLegend(read);
}

// Here n counts from 0, as PrintProducts uses it: with 100 products or more listed in halves, n =
// 1 starts at row 151.
void AuditReport::PrintReportPage2(const CAuditRead& read, int n) {
    PrintProducts(read, Left(), m_page.top() + m_metrics.Band(), Right(), n);
}

int AuditReport::ProductPageCount(const CAuditRead& read) {
    if (!read.ListsProducts())
        return 1;
    const int rows = static_cast<int>(read.GetProductLines().size());
    // Two half tables hold 150 rows a page, rounded up: 150 rows give 1 page, 151 give 2, and none
    // still gives 1.
    return std::max(1, (rows + 2 * kHalfTableRows - 1) / (2 * kHalfTableRows));
}

void AuditReport::PrintBalancePage(const CAuditRead& read) {
    int y = m_page.top() + m_metrics.Band();
    // Only print mode 1 repeats the identification above the balance; otherwise the balance starts
    // right below the band.
    if (m_printMode == 1)
        y = PrintIdentification(read, Left(), y, Right()) + Row();
    PrintBalance(read, Left(), y, Right());
}

// Here pageNumber counts from 1. Page 1 carries the identification and the title band, while the
// status line and the column headings are repeated on every page.
void AuditReport::PrintExtendedAudit(const CAuditRead& read, const std::string& status,
                                     const std::vector<std::vector<std::string>>& records, int pageNumber) {
    const int left = Left(), right = Right();
    int y = m_page.top() + m_metrics.Band();
    if (pageNumber == 1) {
        y = PrintIdentification(read, left, y, right) + Row();
        Band(left, y, right, 185);
        y += 2 * Row();
    }
    Cell(QRect(QPoint(left, y), QPoint(right, y + Row())), status, Kind::Value, kCentreAlign);
    y += Row();
    const std::vector<int> x = Edges(left, right, {20, 40, 10, 10, 10});
    const int heads[6] = {126, 128, 77, 129, 130, 131};
    for (int c = 0; c < 6; ++c)
        Cell(QRect(QPoint(x[c], y), QPoint(x[c + 1], y + Row())), m_messages(heads[c]), Kind::Label,
             kCentreAlign);
    y += Row();
    // Page 2 starts at record 70 and page 3 at 70 + 80 = 150, in step with ExtendedAuditPageCount.
    const int first = pageNumber == 1 ? 0 : kExtendedFirstPage + kExtendedPerPage * (pageNumber - 2);
    const int count = pageNumber == 1 ? kExtendedFirstPage : kExtendedPerPage;
    const int aligns[6] = {kCentreAlign, kLeftAlign, kRightAlign, kRightAlign, kRightAlign, kRightAlign};
    for (int k = first; k < first + count && k < static_cast<int>(records.size()); ++k) {
        // A record may hold fewer than six texts; its missing cells are not drawn, not even their
        // borders.
        for (int c = 0; c < 6 && c < static_cast<int>(records[k].size()); ++c)
            Cell(QRect(QPoint(x[c], y), QPoint(x[c + 1], y + Row())), records[k][c], Kind::Value, aligns[c]);
        y += Row();
    }
}

void AuditReport::PrintRawLines(const std::vector<std::string>& lines, int pageNumber) {
    const int left = Left(), right = Right();
    int y = m_page.top() + m_metrics.Band();
    int first = 0, count = kRawFirstPage;
    if (pageNumber == 1) {
        Band(left, y, right, 184);
        y += 2 * Row();
    } else {
        first = kRawFirstPage + kRawPerPage * (pageNumber - 2);
        count = kRawPerPage;
    }
    for (int k = first; k < first + count && k < static_cast<int>(lines.size()); ++k) {
        Cell(QRect(QPoint(left, y), QPoint(right, y + Row())), lines[k], Kind::Value, kLeftAlign);
        y += Row();
    }
}

// ---------------------------------------------------------------------------------------------
// Sections

int AuditReport::PrintIdentification(const CAuditRead& read, int left, int top, int right) {
    const ReadSections s = Sections(read);
    const auto rows = s.Identification();
    Band(left, top, right, 169);
    int y = top + 2 * Row();
    // Three pairs of a label and a value side by side: pair p has its label in column 2p and its
    // value in column 2p + 1. The last value gets the remaining 11 per cent.
    const std::vector<int> x = Edges(left, right, {17, 19, 20, 13, 20});
    for (int r = 0; r < 5; ++r) {
        for (int p = 0; p < 3; ++p) {
            Cell(QRect(QPoint(x[2 * p], y), QPoint(x[2 * p + 1], y + Row())),
                 m_messages(s.IdentificationLabel(r, p)), Kind::Label, kLeftAlign);
            Value(QRect(QPoint(x[2 * p + 1], y), QPoint(x[2 * p + 2], y + Row())), rows[r][p], kLeftAlign);
        }
        y += Row();
    }
    return y;
}

int AuditReport::PrintCash(const CAuditRead& read, int top) {
    const ReadSections s = Sections(read);
    const CashSection cash = s.Cash();
    const int left = Left(), right = Right();
    const int width = right - left;
    // Unlike the other sections, this one leaves an empty row above its band itself, so callers
    // pass the bottom of the section before it without adding a row.
    Band(left, top + Row(), right, 168);
    const int blocksTop = top + 3 * Row();
    auto share = [&](double percent) { return static_cast<int>(std::lround(width * percent / 100.0)); };
    // Three blocks start at blocksTop and share the width: 39 for coins, 22 for bills and 37 for
    // the summary, with gaps of 1 between them, 100 in all. Each block sets y back to blocksTop.
    const int coinsLeft = left, coinsRight = left + share(39);
    const int billsLeft = coinsRight + share(1), billsRight = billsLeft + share(22);
    const int summaryLeft = billsRight + share(1), summaryRight = summaryLeft + share(37);
    auto rect = [&](const std::vector<int>& x, int c, int y, int span = 1) {
        return QRect(QPoint(x[c], y), QPoint(x[c + span], y + Row()));
    };
    auto title = [&](int l, int r, int y, int message) {
        Cell(QRect(QPoint(l, y), QPoint(r, y + Row())), m_messages(message), Kind::Title, kCentreAlign);
    };

    // Coins.
    int y = blocksTop;
    title(coinsLeft, coinsRight, y, 86);
    y += Row();
    std::vector<int> x = Edges(coinsLeft, coinsRight, {12, 22, 22, 22});
    // A heading of -1 leaves the cell above the row numbers empty.
    const int coinHeads[5] = {-1, 77, 76, 87, 88};
    for (int c = 0; c < 5; ++c)
        Cell(rect(x, c, y), coinHeads[c] < 0 ? std::string() : m_messages(coinHeads[c]), Kind::Label,
             kCentreAlign);
    y += Row();
    for (const auto& row : cash.coins) {
        Cell(rect(x, 0, y), row[0].text, Kind::Value, kRightAlign);
        for (int c = 1; c < 5; ++c)
            Value(rect(x, c, y), row[c], kRightAlign);
        y += Row();
    }

    // Bills.
    y = blocksTop;
    title(billsLeft, billsRight, y, 89);
    y += Row();
    x = Edges(billsLeft, billsRight, {20, 40});
    Cell(rect(x, 0, y), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(x, 1, y), m_messages(77), Kind::Label, kCentreAlign);
    Cell(rect(x, 2, y), m_messages(76), Kind::Label, kCentreAlign);
    y += Row();
    for (const auto& row : cash.bills) {
        Cell(rect(x, 0, y), row[0].text, Kind::Value, kRightAlign);
        Value(rect(x, 1, y), row[1], kRightAlign);
        Value(rect(x, 2, y), row[2], kRightAlign);
        y += Row();
    }

    // Cash summary.
    y = blocksTop;
    title(summaryLeft, summaryRight, y, 90);
    y += Row();
    x = Edges(summaryLeft, summaryRight, {60});
    for (const auto& row : cash.summary) {
        Cell(rect(x, 0, y), row.label >= 0 ? m_messages(row.label) : std::string(), Kind::Label, kLeftAlign);
        // A negative label marks a spacer row: it keeps its height and borders but prints neither
        // a value nor an id.
        if (row.label >= 0)
            Value(rect(x, 1, y), row.cells[0], kRightAlign);
        else
            Cell(rect(x, 1, y), std::string(), Kind::Value, kRightAlign);
        y += Row();
    }

    // Coins and bills, three empty rows below the summary.
    y += 3 * Row();
    title(summaryLeft, summaryRight, y, 98);
    y += Row();
    x = Edges(summaryLeft, summaryRight, {40, 30});
    Cell(rect(x, 0, y), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(x, 1, y), m_messages(99), Kind::Label, kCentreAlign);
    Cell(rect(x, 2, y), m_messages(100), Kind::Label, kCentreAlign);
    y += Row();
    for (const auto& row : cash.coinsAndBills) {
        // A separator row is only a thin line and moves y by its thickness, not by a row.
        if (row.label == kSeparatorRow) {
            Rule(summaryLeft, y, summaryRight);
            y += m_metrics.ToPixelsY(1);
            continue;
        }
        Cell(rect(x, 0, y), m_messages(row.label), Kind::Label, kLeftAlign);
        Value(rect(x, 1, y), row.cells[0], kRightAlign);
        Value(rect(x, 2, y), row.cells[1], kRightAlign);
        y += Row();
    }

    // Cashless, across the bills and summary columns.
    y += 4 * Row() - m_metrics.ToPixelsY(1);
    // The rule's thickness was taken off again just above, so that this block ends on a whole
    // number of rows.
    Band(billsLeft, y, summaryRight, 166);
    y += 2 * Row();
    title(billsLeft, summaryRight, y, 103);
    y += Row();
    x = Edges(billsLeft, summaryRight, {50, 25});
    Cell(rect(x, 0, y), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(x, 1, y), m_messages(99), Kind::Label, kCentreAlign);
    Cell(rect(x, 2, y), m_messages(100), Kind::Label, kCentreAlign);
    y += Row();
    for (const auto& row : s.Cashless()) {
        Cell(rect(x, 0, y), m_messages(row.label), Kind::Label, kLeftAlign);
        Value(rect(x, 1, y), row.cells[0], kRightAlign);
        if (row.cells[1].id.empty() && row.cells[1].text.empty())
            Cell(rect(x, 2, y), std::string(), Kind::Value, kRightAlign);
        else
            Value(rect(x, 2, y), row.cells[1], kRightAlign);
        y += Row();
    }
    // This is the bottom of the cashless block alone. With nine summary rows, three coin and bill
    // rows plus the rule, and six cashless rows, it lies 32 rows below blocksTop, level with 30
    // coin rows under their title and headings. Changing a gap or a row count in the right-hand
    // blocks breaks that match, and the next section could then run into the coins.
    return y;
}

int AuditReport::PrintProducts(const CAuditRead& read, int left, int top, int right, int page) {
    const ProductsSection products = Sections(read).Products();
    Band(left, top, right, 170);
    const int y = top + 2 * Row();
    // Any count but 100 gives one table across the full width, and page is not used for it.
    if (products.productCount != 100)
        return PrintProductTable(products, left, y, right);
    const int width = right - left;
    const int middle = left + width / 2;
    const int gap = static_cast<int>(std::lround(width / 100.0));
    // Products 1 to 50 and 51 to 100. Listed products beyond 100 are shared out evenly between
    // the two halves, at most kHalfTableRows each, and go on over further pages.
    const int perPage = 2 * kHalfTableRows;
    const int first = page * perPage;
    // With 240 rows, page 0 takes 150, split 75 and 75. Page 1 has 90 left; half is max(50, 45) =
    // 50, so the left table shows 151 to 200 and the right one starts at 201 and ends with the
    // last row.
    const int count = std::min(perPage, static_cast<int>(products.rows.size()) - first);
    const int half = std::max(50, (count + 1) / 2);
    const int bottom = PrintProductHalfTable(products, left, y, middle - gap, first + 1, first + half);
    // The gap is taken from the left table only; the right one starts at the middle.
    return std::max(bottom,
                    PrintProductHalfTable(products, middle, y, right, first + half + 1, first + 2 * half));
}

int AuditReport::PrintProductTable(const ProductsSection& products, int left, int top, int right) {
    const bool extra = products.extraList != 0;
    // The widths fill the table exactly: 2 + 14 * 7 = 100 with the extra list and 4 + 12 * 8 = 100
    // without it.
    const int columns = extra ? 15 : 13;
    const double first = extra ? 2 : 4, other = extra ? 7 : 8;
    std::vector<int> x{left};
    for (int c = 1; c < columns; ++c)
        x.push_back(At(left, right - left, first + other * (c - 1)));
    x.push_back(right);
    int y = top;
    // The lambda takes y by reference, so the same call gives the next row once y has moved.
    auto rect = [&](int c, int span) { return QRect(QPoint(x[c], y), QPoint(x[c + span], y + Row())); };
    Cell(rect(0, 1), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(1, 2), m_messages(72), Kind::Label, kCentreAlign);
    // List j covers columns 3 + 2j and 4 + 2j; the extra list, when there is one, follows in
    // columns 13 and 14.
    for (int j = 0; j < 5; ++j)
        Cell(rect(3 + 2 * j, 2), platform::FormatText(m_messages(183), j + 1), Kind::Label, kCentreAlign);
    if (extra)
        Cell(rect(13, 2), m_messages(products.extraList == 8 ? 277 : 278), Kind::Label, kCentreAlign);
    y += Row();
    Cell(rect(0, 1), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(1, 1), m_messages(190), Kind::Label, kCentreAlign);
    Cell(rect(2, 1), m_messages(191), Kind::Label, kCentreAlign);
    for (int c = 3; c + 1 < columns; c += 2) {
        Cell(rect(c, 1), m_messages(73), Kind::Label, kCentreAlign);
        Cell(rect(c + 1, 1), m_messages(76), Kind::Label, kCentreAlign);
    }
    y += Row();
    for (const auto& row : products.rows) {
        Cell(rect(0, 1), row[0].text, Kind::Value, kRightAlign);
        // Each row must hold as many cells as there are columns, 13 or 15.
        for (int c = 1; c < columns; ++c)
            Value(rect(c, 1), row[c], kRightAlign);
        y += Row();
    }
    return y;
}

// Prints rows first to last, counted from 1 and both included, with only the first seven cells of
// each: the number, two general columns and the first two lists. Rows beyond the end of the data
// are skipped, but the headings are still drawn, so a half without products shows as an empty
// table.
int AuditReport::PrintProductHalfTable(const ProductsSection& products, int left, int top, int right,
                                       int first, int last) {
    const std::vector<int> x = Edges(left, right, {10, 15, 15, 15, 15, 15});
    int y = top;
    auto rect = [&](int c, int span) { return QRect(QPoint(x[c], y), QPoint(x[c + span], y + Row())); };
    Cell(rect(0, 1), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(1, 2), m_messages(72), Kind::Label, kCentreAlign);
    Cell(rect(3, 2), platform::FormatText(m_messages(183), 1), Kind::Label, kCentreAlign);
    Cell(rect(5, 2), platform::FormatText(m_messages(183), 2), Kind::Label, kCentreAlign);
    y += Row();
    const int heads[7] = {-1, 190, 191, 73, 76, 73, 76};
    for (int c = 0; c < 7; ++c)
        Cell(rect(c, 1), heads[c] < 0 ? std::string() : m_messages(heads[c]), Kind::Label, kCentreAlign);
    y += Row();
    for (int p = first; p <= last && p <= static_cast<int>(products.rows.size()); ++p) {
        const auto& row = products.rows[p - 1];
        Cell(rect(0, 1), row[0].text, Kind::Value, kRightAlign);
        for (int c = 1; c < 7; ++c)
            Value(rect(c, 1), row[c], kRightAlign);
        y += Row();
    }
    return y;
}

int AuditReport::PrintVends(const CAuditRead& read, int left, int top, int right) {
    const auto rows = Sections(read).Vends();
    Band(left, top, right, 171);
    int y = top + 2 * Row();
    const std::vector<int> x = Edges(left, right, {32, 17, 17, 17});
    auto rect = [&](int c, int span) { return QRect(QPoint(x[c], y), QPoint(x[c + span], y + Row())); };
    Cell(rect(0, 1), std::string(), Kind::Label, kCentreAlign);
    Cell(rect(1, 2), m_messages(74), Kind::Label, kCentreAlign);
    Cell(rect(3, 2), m_messages(75), Kind::Label, kCentreAlign);
    y += Row();
    const int heads[5] = {-1, 76, 77, 76, 77};
    for (int c = 0; c < 5; ++c)
        Cell(rect(c, 1), heads[c] < 0 ? std::string() : m_messages(heads[c]), Kind::Label, kCentreAlign);
    y += Row();
    for (const SectionRow& row : rows) {
        // Two kinds of row carry no data: a separator becomes a thin line and a row without a
        // label an empty space one row high. Both must be caught before the label is looked up as
        // a message number.
        if (row.label == kSeparatorRow) {
            Rule(left, y, right);
            y += m_metrics.ToPixelsY(1);
            continue;
        }
        if (row.label == kNoLabel) {
            y += Row();
            continue;
        }
        Cell(rect(0, 1), m_messages(row.label), Kind::Label, kLeftAlign);
        for (int c = 0; c < 4; ++c) {
            const SectionCell& cell = row.cells[c];
            if (cell.id.empty() && cell.text.empty())
                Cell(rect(c + 1, 1), std::string(), Kind::Value, kRightAlign);
            else
                Value(rect(c + 1, 1), cell, kRightAlign);
        }
        y += Row();
    }
    return y;
}

int AuditReport::PrintBalance(const CAuditRead& read, int left, int top, int right) {
    const BalanceSection balance = Sections(read).Balance();
    Band(left, top, right, 172);
    const int width = right - left;
    const int rowsTop = top + 2 * Row();
    // The left set takes 26 + 20 + 4 per cent of the whole width.
    const std::vector<int> leftX = {left, At(left, width, 26), At(left, width, 46), At(left, width, 50)};
    const int rightLeft = At(left, width, 51);
    const std::vector<int> rightX = {rightLeft, At(left, width, 76), At(left, width, 96), right};
    auto draw = [&](const std::vector<int>& x, int y, const std::string& label, const SectionCell& value,
                    const std::string& sign) {
        Cell(QRect(QPoint(x[0], y), QPoint(x[1], y + Row())), label, Kind::Label, kLeftAlign);
        Value(QRect(QPoint(x[1], y), QPoint(x[2], y + Row())), value, kRightAlign);
        // The sign goes through Cell, so the signs of the rows appear in the id table too.
        Cell(QRect(QPoint(x[2], y), QPoint(x[3], y + Row())), sign, Kind::Value, kCentreAlign);
    };
    int y = rowsTop;
    // The first six rows go on the left and the next seven on the right, so the section must
    // supply at least 13. The result follows under a rule on the right.
    for (int r = 0; r < 6; ++r) {
        draw(leftX, y, m_messages(balance.rows[r].label), balance.rows[r].cells[0],
             balance.rows[r].cells[1].text);
        y += Row();
    }
    const int leftBottom = y;
    y = rowsTop;
    for (int r = 6; r < 13; ++r) {
        draw(rightX, y, m_messages(balance.rows[r].label), balance.rows[r].cells[0],
             balance.rows[r].cells[1].text);
        y += Row();
    }
    Rule(rightX[0], y, right);
    y += m_metrics.ToPixelsY(1);
    // The sign of the result is left empty in the id table, where the value cell shows an id and
    // not an amount.
    draw(rightX, y, m_messages(40), balance.result, m_idTable ? std::string() : balance.resultSign);
    y += Row();
    return std::max(y, leftBottom);
}

// Here first counts from 0, and a negative count means all events from there on. The band and
// headings are drawn on every page, also when no event is left to show.
int AuditReport::PrintEvents(const CAuditRead& read, int left, int top, int right, int first, int count) {
    const auto events = Sections(read).Events();
    Band(left, top, right, 173);
    int y = top + 2 * Row();
    const std::vector<int> x = Edges(left, right, {40, 20, 20});
    auto rect = [&](int c) { return QRect(QPoint(x[c], y), QPoint(x[c + 1], y + Row())); };
    const int heads[4] = {123, 124, 125, 77};
    for (int c = 0; c < 4; ++c)
        Cell(rect(c), m_messages(heads[c]), Kind::Label, kCentreAlign);
    y += Row();
    const int total = static_cast<int>(events.size());
    const int last = count < 0 ? total : std::min(total, first + count);
    for (int k = first; k < last; ++k) {
        const auto& row = events[k];
        // In the id table the first column takes the value font like the other ids; otherwise the
        // event text is printed as a label.
        if (m_idTable)
            Cell(rect(0), row[0].id, Kind::Value, kLeftAlign);
        else
            Cell(rect(0), row[0].text, Kind::Label, kLeftAlign);
        for (int c = 1; c < 4; ++c)
            Value(rect(c), row[c], kRightAlign);
        y += Row();
    }
    // Page 1 always shows ten rows.
    for (int k = total + 1; first == 0 && k <= 10; ++k) {
        // With 7 events, rows 8 to 10 are filled: with the ids those occurrences would have in the
        // id table, else with dashes. Further pages start above 0 and get no filler.
        for (int c = 0; c < 4; ++c)
            Cell(rect(c), m_idTable ? ReadSections::OccurrenceId("EA2", c + 1, k) : std::string("---"),
                 Kind::Value, kLeftAlign);
        y += Row();
    }
    return y;
}

void AuditReport::PrintEventsContinued(const CAuditRead& read, int n) {
    // The split is worked out again and must match page 1, so m_productCount and m_idTable have to
    // be the same for every page of a report. With 39 events on page 1 and 70 on a further page, n
    // = 1 starts at event 39 and n = 2 at 109, counted from 0.
    const EventsFit fit = FitEvents(read, m_productCount, m_idTable);
    PrintEvents(read, Left(), m_page.top() + m_metrics.Band(), Right(), fit.firstPage + fit.perPage * (n - 1),
                fit.perPage);
}

int AuditReport::PrintNotesBox(int left, int top, int right) {
    Band(left, top, right, 178);
    const int y = top + 2 * Row();
    const std::vector<int> x = Edges(left, right, {25, 25, 25});
    // The four headings are the consecutive messages 174 to 177.
    for (int c = 0; c < 4; ++c)
        Cell(QRect(QPoint(x[c], y), QPoint(x[c + 1], y + Row())), m_messages(174 + c), Kind::Label,
             kCentreAlign);
    return y + 2 * Row();
}

void AuditReport::PrintFormulaLegend(const CAuditRead& read) {
    const int left = Left(), right = Right();
    const int middle = left + (right - left) / 2;
    // Three rows that end one band above the bottom of the page, placed from the bottom up and
    // independent of where the sections ended.
    const int top = m_page.bottom() - m_metrics.Band() - 3 * Row();
    const std::string word = m_messages(189);
    using platform::FormatC;
    // The numbered formulas depend on the kind of read. For (3) the new audit is tested first, so
    // the VA1 test decides only for the others: with it the formula has the word in front and
    // CA901 added, without it the word is dropped.
    const std::string leftRows[3] = {
        read.IsOldFormat() ? FormatC("%s %s CA307+CA1002-CA403-CA404", "(1)", word.c_str())
                           : FormatC("%s %s CA307-CA403", "(1)", word.c_str()),
        FormatC("%s CA204+DA204", "(2)"),
        read.IsNewAudit() ? FormatC("%s %s CA203+DA203-CA701-DA501", "(3)", word.c_str())
        : read.HasVendsTotalFromVa1()
            ? FormatC("%s %s CA203+DA203-CA701-DA501+CA901", "(3)", word.c_str()) // no CA2 line
            : FormatC("%s CA203+DA203-CA701-DA501+CA901", "(3)"),
    };
    const std::string rightRows[2] = {
        FormatC("%s CA202+DA202", "(4)"),
        read.IsOldAudit() ? FormatC("%s CA201+DA201-CA702-DA503+CA902", "(5)")
                          : FormatC("%s CA201+DA201-CA702-DA503", "(5)"),
    };
    // This text is drawn without Cell, so the font has to be set here.
    m_dc.setFont(m_valueFont);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    for (int r = 0; r < 3; ++r) {
        const int y = top + r * Row();
        m_dc.drawText(QRect(QPoint(left, y), QPoint(middle, y + Row())), flags, FromCp1252(leftRows[r]));
        // The right column has only two formulas, so the third row must not read from it.
        if (r < 2)
            m_dc.drawText(QRect(QPoint(middle, y), QPoint(right, y + Row())), flags,
                          FromCp1252(rightRows[r]));
    }
}

} // namespace tarsino
