// The totals report: the operations on as many pages as they need, then a page with the table of
// totals. Every page has the title and the time at the top and its number at the bottom; the last
// page also the print code that must be typed back before the log may be deleted. Coordinates and
// font heights are device units of the printer (or of the preview).
#include "kestrix/shell/windows/CKvTotDlg.h"

#include <QDateTime>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <random>

#include "kestrix/model/KeyCardType.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/Fonts.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {

constexpr int kMargin = 100;      // left and right of everything, top of the header
constexpr int kRowHeight = 110;   // heading and table rows
constexpr int kFirstRow = 150;    // from the body's top to the first row
constexpr int kBodyInset = 300;   // body below the header and above the footer
constexpr int kPageReserve = 750; // height of a page that holds no row
constexpr int kPrintCodes = 32768;

// Column widths as shares of the width, each rounded to the nearest unit.
std::vector<int> Columns(int width, std::initializer_list<double> shares) {
    std::vector<int> widths;
    for (double share : shares)
        widths.push_back(static_cast<int>(std::lround(width * share)));
    return widths;
}

constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;

} // namespace

bool CKvTotDlg::OnPreparePrinting(PrintInfo& info) {
    info.allowPageRange = false;
    info.allowSelection = false;
    info.allowPrintToFile = false;
    info.documentName = Msg(35);
    return true;
}

void CKvTotDlg::OnBeginPrinting(QPainter& /*painter*/, PrintInfo& info) {
    // The code that guards the log comes from the system's random source.
    std::random_device random;
    m_printCode = static_cast<int32_t>(std::uniform_int_distribution<int>(0, kPrintCodes - 1)(random));
    m_lastPage = false;
    m_titleFont = FontFromHeight(QStringLiteral("Arial"), 100, true);
    m_bodyFont = FontFromHeight(QStringLiteral("Courier"), 80);
    // A page too low for one row still takes one, so that the pages can be counted.
    m_rowsPerPage = std::max(1, (info.drawRect.height() - kPageReserve) / kRowHeight);
    const int n = static_cast<int>(m_operations.size());
    m_pageCount = n / m_rowsPerPage + 1 + (n % m_rowsPerPage ? 1 : 0);
    info.SetMaxPage(m_pageCount);
}

void CKvTotDlg::OnPrepareDC(QPainter& /*painter*/, PrintInfo& info) {
    info.continuePrinting = !m_lastPage && info.currentPage <= m_pageCount;
}

void CKvTotDlg::OnPrint(QPainter& painter, PrintInfo& info) {
    const QFont previous = painter.font();
    painter.setFont(*m_titleFont);
    const QRect& r = info.drawRect;
    const int w = r.x() + r.width();
    const int b = r.y() + r.height();

    const QRect header(QPoint(kMargin, kMargin), QPoint(w - kMargin, 2 * kMargin));
    painter.drawText(header, Qt::AlignLeft | Qt::AlignTop, Msg(191));
    painter.drawText(header, Qt::AlignRight | Qt::AlignTop,
                     QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss")));
    painter.drawLine(kMargin, 2 * kMargin, w - kMargin, 2 * kMargin);

    const bool last = info.currentPage >= m_pageCount;
    const QRect footer(QPoint(kMargin, b - 3 * kMargin), QPoint(w - kMargin, b - 2 * kMargin));
    if (last)
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignTop, m_context.FormatMsg(193, m_printCode));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignTop,
                     m_context.FormatMsg(192, info.currentPage, m_pageCount));
    painter.drawLine(kMargin, b - 3 * kMargin, w - kMargin, b - 3 * kMargin);

    if (last)
        PrintSummaryPage(painter, info);
    else
        PrintOperationPage(painter, info);
    if (!info.preview && last)
        m_lastPage = true;
    painter.setFont(previous);
}

void CKvTotDlg::OnEndPrinting(QPainter& /*painter*/, PrintInfo& /*info*/) {
    m_titleFont.reset();
    m_bodyFont.reset();
}

void CKvTotDlg::PrintOperationPage(QPainter& painter, const PrintInfo& info) {
    const QRect body = info.drawRect.adjusted(kMargin, kBodyInset, -kMargin, -kBodyInset);
    const std::vector<int> widths = Columns(body.width(), {0.20, 0.48, 0.14, 0.09, 0.09});
    const QFont previous = painter.font();
    painter.setFont(*m_bodyFont);

    // Headings in shaded cells.
    painter.save();
    painter.setBrush(m_shade);
    painter.setBackground(m_shade);
    static constexpr int kHeadings[] = {182, 186, 183, 184, 185};
    int x = body.left();
    for (size_t c = 0; c < widths.size(); ++c) {
        const QRect cell(x, body.top(), widths[c], kRowHeight);
        painter.drawRect(cell);
        painter.drawText(cell, kCentred, Msg(kHeadings[c]));
        x += widths[c];
    }
    painter.restore();

    const size_t first = static_cast<size_t>(info.currentPage - 1) * static_cast<size_t>(m_rowsPerPage);
    const size_t end = std::min(first + static_cast<size_t>(m_rowsPerPage), m_operations.size());
    int y = body.top() + kFirstRow;
    for (size_t i = first; i < end; ++i, y += kRowHeight) {
        const CTotalItem& item = m_operations[i];
        const QString texts[] = {
            FromCp1252(item.date),
            FromCp1252(item.typeName),
            IsTypeWithoutUserCode(item.type)
                ? QString()
                : QString::fromStdString(platform::FormatC("%05u", unsigned{item.userCode})),
            FromCp1252(item.GetOperationText(m_context.messages)),
            item.HasAmount() ? QString::fromStdString(FormatAmount(item.amount, DecimalsOf(item.type)))
                             : QString(),
        };
        x = body.left();
        for (size_t c = 0; c < widths.size(); ++c) {
            const QRect cell(x, y, widths[c], kRowHeight);
            painter.drawRect(cell);
            if (c == ColumnAmount)
                painter.drawText(cell.adjusted(0, 0, -10, 0), kRight, texts[c]);
            else
                painter.drawText(cell, kCentred, texts[c]);
            x += widths[c];
        }
    }
    painter.setFont(previous);
}

void CKvTotDlg::PrintSummaryPage(QPainter& painter, const PrintInfo& info) {
    const QRect body = info.drawRect.adjusted(kMargin, kBodyInset, -kMargin, -kBodyInset);
    const std::vector<int> widths = Columns(body.width(), {0.19, 0.27, 0.27, 0.27});
    const QFont previous = painter.font();
    painter.setFont(*m_bodyFont);

    // The first heading cell stays blank and unframed.
    painter.save();
    painter.setBrush(m_shade);
    painter.setBackground(m_shade);
    static constexpr int kHeadings[] = {195, 196, 197};
    int x = body.left() + widths[0];
    for (size_t c = 1; c < widths.size(); ++c) {
        const QRect cell(x, body.top(), widths[c], kRowHeight);
        painter.drawRect(cell);
        painter.drawText(cell, kCentred, Msg(kHeadings[c - 1]));
        x += widths[c];
    }
    painter.restore();

    struct SummaryRow {
        int label;
        int values[3];
    };
    static constexpr SummaryRow kRows[] = {
        {194, {IDC_REPORT_NCU_PROGRAMMED, IDC_REPORT_NCU_ADDED, IDC_REPORT_NCU_DELETED}},
        {199, {IDC_NCU_PROGRAMMED, IDC_NCU_ADDED, IDC_NCU_DELETED}},
        {198, {IDC_REPORT_EURO_PROGRAMMED, IDC_REPORT_EURO_ADDED, IDC_REPORT_EURO_DELETED}},
        {200, {IDC_EURO_PROGRAMMED, IDC_EURO_ADDED, IDC_EURO_DELETED}},
    };
    int y = body.top() + kFirstRow;
    for (const SummaryRow& row : kRows) {
        x = body.left();
        for (size_t c = 0; c < widths.size(); ++c) {
            const QRect cell(x, y, widths[c], kRowHeight);
            painter.drawRect(cell);
            if (c == 0)
                painter.drawText(cell.adjusted(20, 0, 0, 0), kLeft, Msg(row.label));
            else
                painter.drawText(cell.adjusted(0, 0, -20, 0), kRight, GetDlgItemText(row.values[c - 1]));
            x += widths[c];
        }
        y += kRowHeight;
    }
    painter.setFont(previous);
}

} // namespace kestrix::shell
