#pragma once
// The real program on a working folder made from the shipped data: the application object with
// scripted message boxes and file dialogs, and the simulated programmer unit on a pseudo-terminal.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CMainFrame.h"
#include "platform/core/SteadyClock.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/support/ScratchFolder.h"
#include "tools/progsim/ProgrammerUnit.h"

namespace kshelltest {

inline const std::string kData = std::string(SUITE_DATA_DIR) + "/kestrix";

// A working folder as scripts/run prepares it.
class WorkFolder : public testsupport::ScratchFolder {
public:
    WorkFolder() : ScratchFolder("kestrix-shell") {
        std::filesystem::copy(kData, Path(), std::filesystem::copy_options::recursive);
    }
};

// One run of the program.
class Program {
public:
    explicit Program(const std::string& workDir) {
        m_app = std::make_unique<kestrix::shell::CKestrixApp>(
            workDir, kestrix::shell::CKestrixApp::Services{&m_boxes, &m_files});
    }
    ~Program() { Quit(); }
    bool Start() { return m_started = m_app->InitInstance(); }
    // Closes the frame and runs the program's exit.
    void Quit() {
        if (!m_app)
            return;
        if (m_app->MainFrame() && m_app->MainFrame()->isVisible())
            m_app->MainFrame()->close();
        if (m_started)
            m_app->ExitInstance();
        m_app.reset();
    }
    kestrix::shell::CKestrixApp& app() { return *m_app; }
    kestrix::shell::CMainFrame& frame() { return *m_app->MainFrame(); }
    platform::ui::ScriptedMessageBoxes& boxes() { return m_boxes; }
    platform::ui::ScriptedFileDialogs& files() { return m_files; }

private:
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    std::unique_ptr<kestrix::shell::CKestrixApp> m_app;
    bool m_started = false;
};

// Answers the next modal dialog by running the function on it once it is shown.
inline void WhenModal(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        answer(modal);
    });
}

} // namespace kshelltest
