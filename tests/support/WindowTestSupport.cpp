/*
 * Gives window tests their checks on printed PDFs and on live dialogs. The PDF readers run a
 * command-line tool through RunTool and work on its captured output, so a tool that cannot start
 * looks like empty text. The dialog helpers work on Qt widgets directly: one queues an answer for
 * a modal dialog, the other measures the dialog's direct children and reports faults as text.
 */
#include "tests/support/WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "tests/support/SpawnedProcess.h"

namespace testsupport {

std::string RunTool(const QString& program, const QStringList& args) {
    // Not QProcess: see SpawnedProcess.h.
    SpawnedProcess process;
    std::vector<std::string> arguments;
    for (const QString& arg : args)
        arguments.push_back(arg.toStdString());
    if (!process.Start(program.toStdString(), arguments))
        return std::string();
    // The result is not checked: after a timeout the output read so far is returned, and the
    // destructor of process ends the program.
    process.WaitForFinished(30000);
    return process.Output();
}

namespace {

std::string Describe(QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .toStdString();
}

} // namespace

std::string PdfText(const QString& path, int page) {
    QStringList args{"-layout"};
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << path << "-";
    return RunTool("pdftotext", args);
}

int PdfPages(const QString& path) {
    const QString out = QString::fromStdString(RunTool("pdfinfo", {path}));
    // Without a "Pages:" line, as when the tool gave no output, the loop falls through to -1.
    for (const QString& line : out.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure()
                   << "\"" << part << "\" missing after offset " << at << " in:\n"
                   << text;
        // The next search starts behind this match, so parts may not share characters: "ab" then
        // "bc" fails on "abc".
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

void WhenModal(std::function<void(QWidget*)> answer) {
    // Call this before the dialog's blocking exec(): the zero timer fires in the event loop that
    // exec() runs. If events are processed earlier, no modal widget exists and the assertion
    // fails.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        answer(modal);
    });
}

std::vector<std::string> LayoutProblems(QWidget* dialog) {
    std::vector<std::string> problems;
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<QWidget*> controls;
    for (QWidget* w : children) {
        // isHidden() is true only for children hidden explicitly, so a dialog not yet shown can be
        // measured too.
        if (w->isWindow() || w->isHidden())
            continue;
        const QFontMetrics fm(w->font());
        int needed = 0;
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            needed = w->sizeHint().width();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            needed = fm.horizontalAdvance(b->text()) + 8;
        else if (auto* l = qobject_cast<QLabel*>(w))
            // A label that wraps may take as many lines as its height holds.
            needed = l->wordWrap() && l->heightForWidth(l->width()) <= l->height()
                         ? 0
                         : fm.horizontalAdvance(l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            needed = fm.horizontalAdvance(g->title()) + 16;
        // Kinds not handled above keep needed at 0 and are never reported as clipped. A button
        // whose text takes 60 px needs 68.
        if (needed > w->width())
            problems.push_back("clipped: " + Describe(w) + " needs " + std::to_string(needed) + " px, has " +
                               std::to_string(w->width()));
        if (!qobject_cast<QGroupBox*>(w))
            controls.push_back(w);
    }
    // Direct children share the dialog's coordinates, so their geometries compare as they are.
    // Starting j at i + 1 reports a pair once.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i]->geometry().intersects(controls[j]->geometry()))
                problems.push_back("overlap: " + Describe(controls[i]) + " and " + Describe(controls[j]));
    return problems;
}

} // namespace testsupport
