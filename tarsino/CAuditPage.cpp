/*
 * Gives audit pages their text export and the drawing steps their printouts share. OnBeginPrinting
 * turns the printable size and resolution into metrics and fonts, which the header, footer and
 * cell drawing then read, so it must run before them. Texts from the application and the reads
 * pass through code page 1252 and become QString just before they are shown or drawn.
 */
#include "tarsino/CAuditPage.h"

#include <QPainter>

#include "auditshared/CAuditRead.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"
#include "platform/core/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiText.h"
#include "tarsino/CTarsinoApp.h"

namespace tarsino {

using namespace platform::ui;

CAuditPage::CAuditPage(CTarsinoApp& app, const DialogTemplate& tpl, QWidget* parent)
    : FormView(tpl, app.TextLookup(), parent), m_app(app) {}

QString CAuditPage::Msg(int n) const {
    return FromCp1252(m_app.Message(n));
}

// The text is built only after a file name has been chosen, so cancelling returns before makeText
// is called. Line ends become CR LF before writing, and a failed write shows message 193 with the
// path instead of the success message.
void CAuditPage::ExportTextFile(const std::string& proposedName,
                                const std::function<std::string()>& makeText) {
    FileDialogOptions options;
    options.initialName = FromPath(proposedName);
    options.defaultExt = "txt";
    options.filter = Msg(kTextFilesMessage) + "|*.txt||";
    options.overwritePrompt = true;
    const auto chosen = m_app.Files().GetSaveFileName(this, options);
    if (!chosen)
        return;
    const std::string path = ToPath(*chosen);
    if (!platform::WriteFileAtomic(path, platform::ToCrLf(makeText()))) {
        m_app.Boxes().MessageBox(this, FormatMsg(193, path), MB_ICONERROR);
        return;
    }
    m_app.Boxes().MessageBox(this, Msg(194), MB_ICONINFORMATION);
}

// The metrics come first because the font height is taken from their font size. Only the value
// font is not bold.
void CAuditPage::OnBeginPrinting(int dpiX, int dpiY, const QSize& printable) {
    m_metrics = PrintMetrics::Compute(printable.width(), printable.height(), dpiX, dpiY, m_printMode);
    const int height = m_metrics.ToPixelsY(m_metrics.fontSize);
    m_headerFont = FontFromHeight("Arial", height, true);
    m_valueFont = FontFromHeight("Arial", height, false);
    m_labelFont = FontFromHeight("Arial", height, true);
}

// The margins come off both sides: an xMargin of 4 leaves 92 of a width of 100. Line breaks in the
// text do not start a new line.
void CAuditPage::DrawCellText(QPainter& dc, const QString& text, const QRect& rect, int flags, int xMargin,
                              int yMargin) {
    const QRect inner = rect.adjusted(xMargin, yMargin, -xMargin, -yMargin);
    dc.drawText(inner, flags | Qt::TextSingleLine, text);
}

void CAuditPage::DrawCell(QPainter& dc, const QRect& rect, const QString& text, int flags) const {
    dc.drawRect(rect);
    DrawCellText(dc, text, rect, flags | Qt::AlignVCenter, m_metrics.ToPixelsX(1), 0);
}

// The strip takes the middle third of the band: with a band of 30 it runs from 10 to 20 below the
// page top, converted to pixels. The painter's font is put back at the end for the caller.
void CAuditPage::PrintPageHeader(QPainter& dc, const QRect& page, const CAuditRead* /*read*/) {
    const QFont old = dc.font();
    dc.setFont(m_headerFont);
    const int margin = m_metrics.Margin();
    const int top = m_metrics.ToPixelsY(m_metrics.band / 3);
    const int bottom = m_metrics.ToPixelsY(2 * m_metrics.band / 3);
    const QRect band(QPoint(page.left() + margin, page.top() + top),
                     QPoint(page.right() - margin, page.top() + bottom));
    DrawCellText(dc, Msg(164), band, Qt::AlignLeft | Qt::AlignVCenter, 0, 0);
    DrawCellText(dc, Msg(0) + " 1.04", band, Qt::AlignRight | Qt::AlignVCenter, 0, 0);
    dc.drawLine(band.left(), band.bottom(), band.right(), band.bottom());
    dc.setFont(old);
}

void CAuditPage::PrintPageFooter(QPainter& dc, const QRect& page, const std::string& text, int pageNumber,
                                 int lastPage) {
    const QFont old = dc.font();
    dc.setFont(m_headerFont);
    const int margin = m_metrics.Margin();
    // Measured up from the page bottom, mirroring the header, so the larger distance gives the top
    // edge and the rule lies above the text.
    const int top = page.bottom() - m_metrics.ToPixelsY(2 * m_metrics.band / 3);
    const int bottom = page.bottom() - m_metrics.ToPixelsY(m_metrics.band / 3);
    const QRect band(QPoint(page.left() + margin, top), QPoint(page.right() - margin, bottom));
    DrawCellText(dc, FromCp1252(text), band, Qt::AlignLeft | Qt::AlignVCenter, 0, 0);
    DrawCellText(dc, FormatMsg(163, pageNumber, lastPage), band, Qt::AlignRight | Qt::AlignVCenter, 0, 0);
    dc.drawLine(band.left(), band.top(), band.right(), band.top());
    dc.setFont(old);
}

// Without a read, or with file names switched off, the left text stays empty but the page numbers
// are still drawn. The name is converted from UTF-8 because PrintPageFooter decodes code page
// 1252; index 0 prints as 1.
void CAuditPage::PrintReadFooter(QPainter& dc, const QRect& page, const CAuditRead* read, int pageNumber,
                                 int lastPage) {
    std::string text;
    if (m_app.Config().printFileName && read)
        text = platform::FormatC("%s / %s %d", platform::Utf8ToCp1252(read->GetName()).c_str(),
                                 m_app.Message(21).c_str(), read->GetIndex() + 1);
    PrintPageFooter(dc, page, text, pageNumber, lastPage);
}

} // namespace tarsino
