#pragma once
// The viewer program run offscreen on a working folder: the language files of the repository,
// an Init folder, and a main database imported from the fixtures with two locations.
#include <QApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "morvello/viewer/CMorvelloApp.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/support/ScratchFolder.h"

namespace morvello {
class CChildFrame;
class CCriteriaDlg;
class CDataDlg;
class CMainFrame;
class CMorvelloDoc;
} // namespace morvello

namespace viewertest {

constexpr int kItalian = 0;
constexpr int kEnglish = 1;

// A working folder: data/ with the language files; with `seeded`, Init/, the English language
// chosen and a main database holding the fixture reads (machines 101 and 102, users 345 and 77)
// with machine 101 at location "CENTRO" and 102 at "STAZIONE".
class WorkFolder {
public:
    explicit WorkFolder(bool seeded = true);
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::string Database() const { return m_path + "/AuditEstesa.mdb"; }

private:
    testsupport::ScratchFolder m_scratch{"morvello-viewer"};
    std::string m_path;
};

// One run of the program.
class Program {
public:
    explicit Program(const std::string& base);
    ~Program() { Quit(); }
    bool Start() { return m_app->InitInstance(); }
    // Exit as the program does: the settings are written.
    void Quit();
    morvello::CMorvelloApp& app() { return *m_app; }
    morvello::CMainFrame& frame() { return *m_app->MainFrame(); }
    morvello::CMorvelloDoc& doc(int i = 0) { return *m_app->Documents().at(i); }
    morvello::CChildFrame* Open(const std::string& name) { return m_app->OpenWindow(name, true, {}); }
    platform::ui::ScriptedMessageBoxes& boxes() { return m_boxes; }
    platform::ui::ScriptedFileDialogs& files() { return m_files; }
    platform::ui::PdfPrintService& pdf() { return m_pdf; }

private:
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    platform::ui::PdfPrintService m_pdf;
    std::unique_ptr<morvello::CMorvelloApp> m_app;
};

// Answers the next modal dialog by running the function on it once it is shown.
void WhenModal(std::function<void(QWidget*)> answer);

// The message of the repository's language file.
QString Message(int language, int n);

// Lets the event loop run until the pane's report run has ended (it runs on a worker thread).
void WaitForRun(morvello::CDataDlg& pane);
// Lets the event loop run until the criteria pane offers its lists (read on a worker thread).
void WaitForLists(morvello::CCriteriaDlg& pane);

int PdfPages(const QString& path);
std::string PdfText(const QString& path);

} // namespace viewertest
