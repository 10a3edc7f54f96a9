/*
 * Builds the working folder and the program object that the viewer tests run on, and gives them
 * helpers to answer dialogs, wait for worker threads and read a printed PDF. A test makes a
 * WorkFolder, passes its path to Program and then calls Start; a second Program on the same path
 * finds what the first one left there. An answer given to WhenModal must be set before the command
 * that opens the dialog, since that command blocks. The wait helpers run the event loop
 * themselves, on the thread the panes belong to.
 */
#include "ViewerTestSupport.h"
#include <QElapsedTimer>

#include <QProcess>
#include <filesystem>

#include "auditshared/MessageTable.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "platform/ui/UiText.h"
#include "tests/morvello_dialogs/DialogTestSupport.h"

namespace fs = std::filesystem;

#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"

namespace viewertest {

WorkFolder::WorkFolder(bool seeded) : m_path(m_scratch.Path()) {
    fs::create_directories(m_path + "/data");
    for (const char* name : {"Morvello.lng", "morvello_en.msg", "morvello_it.msg"}) {
        fs::copy_file(std::string(SUITE_DATA_DIR) + "/morvello/" + name, m_path + "/data/" + name);
    }
    if (!seeded) {
        return;
    }
    fs::create_directories(m_path + "/Init");
    m_scratch.Write("Morvelo.ini", "[Config]\r\nLanguage=1\r\n");
    CAuditDatabase db(Database());
    EXPECT_TRUE(db.CreateIfMissing());
    int rows = 0;
    EXPECT_EQ(db.ImportAuditFile(std::string(SUITE_FIXTURES_DIR) + "/morvello/import/day1.txt", rows), 0);
    CLocationList list;
    list.AddMachine("CENTRO", "101", "Hall", 0, 2147483647u);
    list.AddMachine("STAZIONE", "102", "Platform", 0, 2147483647u);
    EXPECT_TRUE(list.Save(db));
}

Program::Program(const std::string& base) : m_pdf(QString::fromStdString(base + "/pdf")) {
    m_app = std::make_unique<morvello::CMorvelloApp>(
        base, morvello::CMorvelloApp::Services{&m_boxes, &m_files, &m_pdf});
}

void Program::Quit() {
    // A test may call Quit itself and the destructor calls it again; the empty pointer makes the
    // second call do nothing.
    if (!m_app) {
        return;
    }
    // A start that failed before it made the main frame has nothing to exit from, so the app is
    // just released.
    if (m_app->MainFrame()) {
        m_app->ExitInstance();
    }
    m_app.reset();
}

void WhenModal(std::function<void(QWidget*)> answer) {
    // The timer fires inside the dialog's own event loop. A failed ASSERT in here ends the lambda,
    // not the test that set it.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        answer(modal);
    });
}

QString Message(int language, int n) {
    static dialogtest::Texts italian(dialogtest::kItalian);
    static dialogtest::Texts english(dialogtest::kEnglish);
    return language == kEnglish ? english(n) : italian(n);
}

void WaitForRun(morvello::CDataDlg& pane) {
    QElapsedTimer timer;
    timer.start();
    // The limit of 60 seconds turns a worker that hangs into a failed test.
    while (pane.IsRunning() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(pane.IsRunning()) << "the report run did not end";
}

void WaitForLists(morvello::CCriteriaDlg& pane) {
    QElapsedTimer timer;
    timer.start();
    while (pane.ReadingLists() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(pane.ReadingLists()) << "the lists of the criteria pane were not read";
}

int PdfPages(const QString& path) {
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(20000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("Pages:")) {
            return line.mid(6).trimmed().toInt();
        }
    }
    return -1;
}

std::string PdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(20000);
    return p.readAllStandardOutput().toStdString();
}

} // namespace viewertest
