#pragma once
// The base of the two panes of a window that show audit reads: the measures and fonts of a
// print job, the page header and footer, and the drawing of one table cell.
#include <QColor>
#include <QFont>
#include <QRect>
#include <functional>
#include <string>

#include "platform/ui/FormView.h"
#include "tarsino/PrintMetrics.h"

class CAuditRead;
class QPainter;

namespace tarsino {

class CTarsinoApp;

class CAuditPage : public platform::ui::FormView {
    Q_OBJECT
public:
    CAuditPage(CTarsinoApp& app, const platform::ui::DialogTemplate& tpl, QWidget* parent = nullptr);

    int PrintMode() const { return m_printMode; }
    void SetPrintMode(int mode) { m_printMode = mode; }
    const PrintMetrics& Metrics() const { return m_metrics; }

    // Measures and fonts for a job on a device of that resolution and printable size (pixels).
    virtual void OnBeginPrinting(int dpiX, int dpiY, const QSize& printable);
    virtual void OnEndPrinting() {}
    // Draws page pageNumber (from 1) of the job.
    virtual void OnPrint(QPainter& /*dc*/, const QRect& /*page*/, int /*pageNumber*/, int /*lastPage*/) {}

    // The band at the top of a page: title, program and version; a line below it.
    virtual void PrintPageHeader(QPainter& dc, const QRect& page, const CAuditRead* read);
    // The band at the bottom of a page: the text, and "page n of m".
    virtual void PrintPageFooter(QPainter& dc, const QRect& page, const std::string& text, int pageNumber,
                                 int lastPage);

    // The page footer of a read: its file name and number when the setting asks for them.
    virtual void PrintReadFooter(QPainter& dc, const QRect& page, const CAuditRead* read, int pageNumber,
                                 int lastPage);

    // Draws one line of text in the rectangle less the margins, with Qt alignment flags.
    static void DrawCellText(QPainter& dc, const QString& text, const QRect& rect, int flags, int xMargin,
                             int yMargin);
    // A framed cell with its text, vertically centred and inset by one point.
    void DrawCell(QPainter& dc, const QRect& rect, const QString& text, int flags) const;

protected:
    // The name of the file chooser's text files, "Text file(*.txt)".
    static constexpr int kTextFilesMessage = 289;

    QString Msg(int n) const;
    // Asks for a text file to write (proposing the name) and writes the text that makeText
    // gives, with CR LF line ends, whole through a temporary file: a failed write reports the
    // error and leaves any earlier file as it was. The text is made only once a file is chosen.
    void ExportTextFile(const std::string& proposedName, const std::function<std::string()>& makeText);
    CTarsinoApp& m_app;
    int m_printMode = 0;
    PrintMetrics m_metrics;
    QFont m_headerFont;
    QFont m_valueFont;
    QFont m_labelFont;
    QColor m_shade{230, 230, 230};
};

} // namespace tarsino
