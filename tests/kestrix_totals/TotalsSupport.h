#pragma once
// The real program on a working folder made from the shipped data, printing into PDF files, with
// its totals window open over an operation log the test writes.
#include <QApplication>
#include <QTreeWidget>
#include <memory>

#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CMainFrame.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/windows/CKvTotDlg.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/kestrix_shell/KestrixShellSupport.h"

namespace totalstest {

using kshelltest::WorkFolder;

// One log line: date, type, user code, kind, amount.
inline std::string LogLine(const std::string& date, int type, const std::string& userCode, int kind,
                           int amount) {
    return date + "\t" + std::to_string(type) + "\t" + userCode + "\t" + std::to_string(kind) + "\t" +
           std::to_string(amount) + "\r\n";
}

class TotalsProgram {
public:
    // printer: where print jobs go (default: PDF files in the working folder's "prints"); boxes:
    // the message boxes shown (default: the scripted ones of boxes()).
    explicit TotalsProgram(const WorkFolder& work, platform::ui::PrintService* printer = nullptr,
                           platform::ui::MessageBoxes* boxes = nullptr)
        : m_pdf(QString::fromStdString(work.File("prints"))) {
        m_app = std::make_unique<kestrix::shell::CKestrixApp>(
            work.Path(), kestrix::shell::CKestrixApp::Services{boxes ? boxes : &m_boxes, &m_files,
                                                               printer ? printer : &m_pdf});
    }
    ~TotalsProgram() {
        if (m_app->MainFrame())
            m_app->MainFrame()->close();
        if (m_started)
            m_app->ExitInstance();
    }
    bool Start() { return m_started = m_app->InitInstance(); }
    // Opens the totals window through its command.
    kestrix::shell::CKvTotDlg* OpenTotals() {
        frame().ExecuteCommand(kestrix::shell::cmd::kAuditWindow);
        return m_app->TotalsView();
    }
    kestrix::shell::CKestrixApp& app() { return *m_app; }
    kestrix::shell::CMainFrame& frame() { return *m_app->MainFrame(); }
    platform::ui::ScriptedMessageBoxes& boxes() { return m_boxes; }
    platform::ui::PdfPrintService& pdf() { return m_pdf; }

private:
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    platform::ui::PdfPrintService m_pdf;
    std::unique_ptr<kestrix::shell::CKestrixApp> m_app;
    bool m_started = false;
};

// The texts of a list row, column by column.
inline QStringList RowTexts(QTreeWidget* list, int row) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c)
        texts << list->topLevelItem(row)->text(c);
    return texts;
}

} // namespace totalstest
