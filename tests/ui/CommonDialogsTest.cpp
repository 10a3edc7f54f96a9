/*
 * Exercises message boxes and file dialogs on two levels: scripted ones that hand back queued
 * answers, and the Qt ones that open real modal dialogs. Exporter plays a window that gets both
 * interfaces by reference and asks for a path first, then confirms. A real dialog blocks its
 * caller, so each such test arms a zero-delay timer before the call; the callback runs inside the
 * modal loop, inspects the active dialog and closes it. What the callback sees travels back
 * through captured locals, which are checked once the blocking call has returned.
 */
#include "platform/ui/FileDialogs.h"
#include "platform/ui/QtFileDialogs.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

#include "tests/support/ScratchFolder.h"

using namespace platform::ui;

namespace {

// A window's logic as the programs write it: it asks through the interfaces it is given.
class Exporter {
public:
    // Both references are kept, not owned: the boxes and the dialogs must outlive the exporter.
    Exporter(MessageBoxes& boxes, FileDialogs& files) : m_boxes(boxes), m_files(files) {}
    // Returns the file written to, or empty.
    QString Export(bool exists) {
        FileDialogOptions options;
        // Name and pattern alternate, separated by bars, and a double bar ends the list; this
        // string offers the single pattern *.txt.
        options.filter = "Text file(*.txt)|*.txt||";
        options.defaultExt = "txt";
        options.initialName = "TABLE_A1.txt";
        options.overwritePrompt = true;
        const std::optional<QString> path = m_files.GetSaveFileName(nullptr, options);
        // No value means the user cancelled. Leaving here, before any message box, is what keeps
        // the box count unchanged in the Cancel case of the test below.
        if (!path)
            return {};
        // The question is asked only when exists is true, since && stops at a false left side. Any
        // answer but IDYES abandons the export.
        if (exists && m_boxes.MessageBox(nullptr, "Replace?", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return {};
        // A box with only OK has nothing to decide, so its result is dropped. The test queues no
        // answer for it and still expects Unexpected() to be 0.
        m_boxes.MessageBox(nullptr, "Done", MB_OK | MB_ICONINFORMATION);
        return *path;
    }

private:
    MessageBoxes& m_boxes;
    FileDialogs& m_files;
};

} // namespace

// Runs the exporter three times on the same scripted objects: refused, confirmed and cancelled.
// Box counts add up over the runs, so each expected count includes the boxes of the runs before
// it.
TEST(MessageBoxes, ScriptedAnswersReachTheWindowInOrder) {
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    Exporter exporter(boxes, files);

    files.QueueAnswer(QString("/tmp/out")); // no extension: the default one is added
    boxes.QueueAnswer(IDNO);
    EXPECT_EQ(exporter.Export(true), "");
    // Only the question was shown: the IDNO answer returned before "Done" was reached.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().type, MB_YESNO | MB_ICONQUESTION);

    files.QueueAnswer(QString("/tmp/out"));
    boxes.QueueAnswer(IDYES);
    EXPECT_EQ(exporter.Export(true), "/tmp/out.txt");
    // One box from the first run, then the question and "Done" from this one: 1 + 2 = 3.
    ASSERT_EQ(boxes.Count(), 3);
    EXPECT_EQ(boxes.Last().text, "Done");
    EXPECT_EQ(files.LastOptions().initialName, "TABLE_A1.txt");
    EXPECT_EQ(boxes.Unexpected(), 0);

    files.QueueAnswer(std::nullopt); // Cancel
    EXPECT_EQ(exporter.Export(false), "");
    // Still 3: a cancelled file dialog leads to no box at all.
    EXPECT_EQ(boxes.Count(), 3);

    // A question without a queued answer gets its default button and is counted.
    EXPECT_EQ(boxes.MessageBox(nullptr, "?", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
    // The default of Yes, No, Cancel was moved to the second button, hence IDNO above. This is the
    // first question asked with an empty queue, so the count goes from 0 to 1.
    EXPECT_EQ(boxes.Unexpected(), 1);
}

// Opens a real box for each Windows type, clicks one of its buttons through Qt and expects the
// Windows result. The number of buttons and the icon are checked as well, so a set with an extra
// or a missing button fails even when the click gives the right result.
TEST(MessageBoxes, WindowsButtonSetsGiveWindowsResults) {
    struct Case {
        unsigned type;
        QMessageBox::StandardButton click;
        int expected;
        int buttons;
    };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok, IDOK, 1},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Cancel, IDCANCEL, 2},
        {MB_OKCANCEL, QMessageBox::Ok, IDOK, 2},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO, 2},
        {MB_YESNO, QMessageBox::Yes, IDYES, 2},
        {MB_YESNOCANCEL | MB_ICONSTOP, QMessageBox::Cancel, IDCANCEL, 3},
        {MB_YESNOCANCEL, QMessageBox::No, IDNO, 3},
        {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY, 2},
    };
    QtMessageBoxes boxes;
    for (const Case& c : cases) {
        // Names the type value in any failure below, as all rows share the same checks.
        SCOPED_TRACE(c.type);
        // Declared outside the callback, which writes them by reference; MessageBox returns only
        // after the click, so they are filled in when read.
        int buttonsSeen = 0;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The timer must be armed before MessageBox is called, because that call does not return
        // until the box is closed. With a delay of 0 it fires as soon as the box's own event loop
        // runs.
        QTimer::singleShot(0, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // An ASSERT inside a lambda leaves only the lambda, not the test.
            ASSERT_NE(box, nullptr);
            buttonsSeen = static_cast<int>(box->buttons().size());
            icon = box->icon();
            // The click closes the box and thereby ends the blocking call, so the buttons and the
            // icon are read before it.
            box->button(c.click)->click();
        });
        EXPECT_EQ(boxes.MessageBox(nullptr, "text", "caption", c.type), c.expected);
        EXPECT_EQ(buttonsSeen, c.buttons);
        // The mask 0xF0 drops the button set and the default button and leaves the icon. The icon
        // is compared as a whole value: the Windows codes are 0x10, 0x20 and 0x30, so the warning
        // shares bits with both others. For example, 0x31 & 0xF0 = 0x30, a warning with OK and
        // Cancel.
        const QMessageBox::Icon expectedIcon = (c.type & 0xF0) == MB_ICONQUESTION  ? QMessageBox::Question
                                               : (c.type & 0xF0) == MB_ICONWARNING ? QMessageBox::Warning
                                               : (c.type & 0xF0) == MB_ICONSTOP    ? QMessageBox::Critical
                                                                                   : QMessageBox::NoIcon;
        EXPECT_EQ(icon, expectedIcon);
    }
}

// Enter answers the default button the type names (the first unless MB_DEFBUTTONn moves it);
// Escape answers Cancel where there is one, else No, whatever the default: a question whose safe
// answer is No or Cancel is never answered otherwise by either key.
TEST(MessageBoxes, EnterAnswersTheDefaultButtonAndEscapeCancelOrNo) {
    // Each row gives the expected result for both keys. The fourth tells them apart best: with the
    // second of three buttons as default, Enter gives IDNO while Escape still gives IDCANCEL.
    const struct {
        unsigned type;
        int enter, escape;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, IDYES, IDNO},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, IDCANCEL, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
        {MB_OK, IDOK, IDOK},
    };
    QtMessageBoxes boxes;
    // Each type is shown twice, once per key, because either key closes the box: six types make
    // twelve boxes.
    for (const auto& c : cases)
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::to_string(c.type) + (key == Qt::Key_Return ? " Enter" : " Escape"));
            // Proves that a box was really on screen. Without it, a MessageBox that returned the
            // default without opening anything would pass the Enter rows.
            bool shown = false;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                shown = true;
                // The key goes to the box itself and not to one of its buttons, so the box has to
                // work out which button it stands for.
                QTest::keyClick(box, key);
            });
            EXPECT_EQ(boxes.MessageBox(nullptr, "?", "caption", c.type),
                      key == Qt::Key_Return ? c.enter : c.escape);
            EXPECT_TRUE(shown);
        }
}

// Checks the helpers that turn Windows filter strings into Qt's form, with no dialog involved. The
// pattern repeated in the shown name is replaced by the converted one, so it does not appear
// twice, and *.* becomes *, which in Qt also matches names without a dot.
TEST(FileDialogs, WindowsFilterStringsBecomeNameFilters) {
    EXPECT_EQ(ParseFilterString("Audit files (*.txt)|*.txt|All files (*.*)|*.*||"),
              QStringList({"Audit files (*.txt)", "All files (*)"}));
    // The source has no space before its parenthesis; the result has one.
    EXPECT_EQ(ParseFilterString("Text file(*.txt)|*.txt||"), QStringList({"Text file (*.txt)"}));
    // A name without a pattern in it gets one, and the semicolons between patterns become spaces,
    // as Qt separates them.
    EXPECT_EQ(ParseFilterString("Configurations|*.cfg;*.clt||"),
              QStringList({"Configurations (*.cfg *.clt)"}));
    EXPECT_EQ(ParseFilterString(""), QStringList({"(*)"}));
    // The filter index counts from 1, as in Windows: 2 picks "B". An index past the end, like 5 of
    // 1 below, gives the pattern that matches everything.
    EXPECT_EQ(FilterPatterns("A|*.a|B|*.b;*.c||", 2), QStringList({"*.b", "*.c"}));
    EXPECT_EQ(FilterPatterns("A|*.a||", 5), QStringList({"*"}));

    EXPECT_EQ(ApplyDefaultExtension("/x/name", "txt"), "/x/name.txt");
    // An extension already typed wins, even when it differs from the default.
    EXPECT_EQ(ApplyDefaultExtension("/x/name.csv", "txt"), "/x/name.csv");
    // Only the file name is searched for a dot: the one in the folder x.d does not count. A
    // default given with its own dot does not produce two.
    EXPECT_EQ(ApplyDefaultExtension("/x.d/name", ".txt"), "/x.d/name.txt");
    EXPECT_EQ(ApplyDefaultExtension("/x/name", ""), "/x/name");
}

// The real file dialogs: one given no folder starts in the folder of the last file chosen.
TEST(QtFileDialogs, StartInTheFolderOfTheLastFileChosen) {
    const testsupport::ScratchFolder scratch("ui-file-dialogs");
    const QString first = QString::fromStdString(scratch.Path());
    const QString second = QString::fromStdString(scratch.Path() + "/second");
    // The folder has to exist before the dialog is told to start in it.
    QDir().mkpath(second);
    QtFileDialogs files;
    QString startedIn;
    // Arms the answer to the next dialog, so it must be called before each GetSaveFileName. The
    // callback records the folder the dialog opened in, then picks the file and accepts.
    const auto answer = [&](const QString& file) {
        // The file name is captured by value: the argument is a temporary string that is gone by
        // the time the timer fires.
        QTimer::singleShot(0, [&startedIn, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Read before selectFile, which moves the dialog to the folder of an absolute path and
            // would hide where it started.
            startedIn = dialog->directory().absolutePath();
            dialog->selectFile(file);
            // QFileDialog declares accept as protected, so it is reached by name through the
            // meta-object; the direct connection runs it at once.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
    };
    FileDialogOptions options;
    options.initialFolder = second;
    answer(second + "/a.txt");
    EXPECT_EQ(files.GetSaveFileName(nullptr, options), second + "/a.txt");
    EXPECT_EQ(startedIn, second);
    // From here on no folder is given. The three dialogs open in second, second and first: each of
    // the last two starts where the one before it ended.
    options.initialFolder.clear();
    answer(first + "/b.txt");
    EXPECT_EQ(files.GetSaveFileName(nullptr, options), first + "/b.txt");
    EXPECT_EQ(startedIn, second); // where the last file was chosen
    // The previous file was chosen in the first folder, so this dialog has to open there, which
    // shows that the remembered folder moves with each choice.
    answer(first + "/c.txt");
    EXPECT_EQ(files.GetSaveFileName(nullptr, options), first + "/c.txt");
    EXPECT_EQ(startedIn, first);
}

// The file dialog of a program in Italian speaks Italian whatever the system's language: Qt's
// texts (its own translation, and the kinds of entries it leaves out) and the entries' dates.
TEST(QtFileDialogs, SpeakTheProgramsLanguage) {
    const testsupport::ScratchFolder scratch("ui-file-dialogs");
    const QString folder = QString::fromStdString(scratch.Path());
    QDir().mkpath(folder + "/sub");
    QtTranslation translation;
    translation.Load("program_it.msg");
    // Stops here if the language did not load, since every text compared below depends on it.
    ASSERT_EQ(QtTranslation::Locale().language(), QLocale::Italian);
    QtFileDialogs files;
    FileDialogOptions options;
    options.initialFolder = folder;
    // Wraps each dialog as a function that tells whether a path was chosen, so one loop can drive
    // both kinds.
    const std::pair<const char*, std::function<bool()>> dialogs[] = {
        {"open", [&] { return files.GetOpenFileName(nullptr, options).has_value(); }},
        {"folder", [&] { return files.BrowseForFolder(nullptr, "Folder", folder).has_value(); }},
    };
    for (const auto& [name, open] : dialogs) {
        QStringList shown; // the kind and the date of "sub"
        QTimer::singleShot(0, [&shown] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Finds the list by the object name Qt's own dialog gives it; a native system dialog
            // has no such child.
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(view, nullptr);
            QAbstractItemModel* model = view->model();
            // The folder is listed as the file system answers (a minute at most).
            QElapsedTimer clock;
            clock.start();
            // Looks up the entry "sub" again on each call, because rows may come and move while
            // the folder loads. An invalid index means not listed yet.
            const auto row = [&] {
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < model->rowCount(root); ++r)
                    if (model->index(r, 0, root).data().toString() == "sub")
                        return model->index(r, 0, root);
                return QModelIndex();
            };
            // The callback holds up the dialog's event loop, so events are pumped here, 20 ms at a
            // time at most; otherwise the model could never deliver its entries.
            while (!row().isValid() && clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndex sub = row();
            ASSERT_TRUE(sub.isValid());
            // Columns 2 and 3 of Qt's file model are the kind and the modification date.
            shown << sub.siblingAtColumn(2).data().toString() << sub.siblingAtColumn(3).data().toString();
            dialog->reject();
        });
        EXPECT_FALSE(open()) << name;
        // The expected date comes from the folder itself and is formatted in Italian explicitly,
        // so it does not depend on the system's language.
        const QDateTime modified = QFileInfo(folder + "/sub").lastModified();
        EXPECT_EQ(shown, (QStringList{"Cartella",
                                      QLocale(QLocale::Italian).toString(modified, QLocale::ShortFormat)}))
            << name;
    }
}

// The file and folder dialogs show each column's title and texts whole, side by side, and the
// places beside them, in either language (an Italian "Dimensione", the kind of a text file and an
// English date were clipped).
TEST(QtFileDialogs, ColumnsShowTheirTitlesAndTextsWhole) {
    const testsupport::ScratchFolder scratch("ui-file-dialogs");
    const QString folder = QString::fromStdString(scratch.Path());
    // Not the widths Qt kept from the user's dialogs (nor from the last run of this test).
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + "/settings");
    QDir().mkpath(folder + "/sub");
    // A file beside the folder fills the size column too, and its kind is a longer text than the
    // folder's.
    QFile text(folder + "/a.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("some text\r\n");
    text.close();
    QtTranslation translation;
    QtFileDialogs files;
    FileDialogOptions options;
    options.initialFolder = folder;
    options.filter = "Text file(*.txt)|*.txt||";
    const std::pair<const char*, std::function<bool()>> dialogs[] = {
        {"save", [&] { return files.GetSaveFileName(nullptr, options).has_value(); }},
        {"folder", [&] { return files.BrowseForFolder(nullptr, "Folder", folder).has_value(); }},
    };
    for (const char* language : {"program_it.msg", "program_en.msg"}) {
        translation.Load(language);
        for (const auto& [name, open] : dialogs) {
            // Collects every text that does not fit instead of stopping at the first, so one run
            // reports all of them. An empty list is a pass.
            QStringList clipped;
            QTimer::singleShot(0, [&clipped] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_NE(view, nullptr);
                // The folder is listed, with the kinds of its entries, as the file system answers
                // (a minute at most).
                const auto listed = [view] {
                    // Done only when every row has its kind. An empty list passes the loop, hence
                    // the row count check after it.
                    const QModelIndex root = view->rootIndex();
                    for (int r = 0; r < view->model()->rowCount(root); ++r)
                        if (view->model()->index(r, 2, root).data().toString().isEmpty())
                            return false;
                    return view->model()->rowCount(root) > 0;
                };
                QElapsedTimer clock;
                clock.start();
                while (!listed() && clock.elapsed() < 60000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                ASSERT_TRUE(listed());
                QHeaderView* header = view->header();
                const QFontMetrics cells(view->font());
                for (int c = 0; c < header->count(); ++c) {
                    const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
                    // The size hint is the width the header needs to show its title whole.
                    if (header->sectionSize(c) < header->sectionSizeHint(c))
                        clipped << "title " + title;
                    // The texts beside the names, with a margin on either side.
                    for (int r = 0; c > 0 && r < view->model()->rowCount(view->rootIndex()); ++r) {
                        // Column 0, the names, is left out by c > 0. For the others the text needs
                        // 8 px more than its own width: one of 60 px is clipped in a column under
                        // 68 px.
                        const QString text = view->model()->index(r, c, view->rootIndex()).data().toString();
                        if (header->sectionSize(c) < cells.horizontalAdvance(text) + 8)
                            clipped << title + ": " + text;
                    }
                }
                // Columns wide enough for their texts are not sufficient: together they must also
                // fit the visible width, or the list would have to be scrolled.
                if (header->length() > view->viewport()->width())
                    clipped << "columns beyond the list's width";
                auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
                // The sidebar is checked only if the dialog has one.
                if (places && places->viewport()->width() < places->sizeHintForColumn(0))
                    clipped << "places";
                dialog->reject();
            });
            EXPECT_FALSE(open()) << name;
            // Joined into one standard string so that a failure prints the clipped texts readably.
            EXPECT_EQ(clipped.join(", ").toStdString(), "") << language << " " << name;
        }
    }
}
