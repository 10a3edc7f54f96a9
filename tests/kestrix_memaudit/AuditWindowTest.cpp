// The audit window: its controls follow the settings, and an audit key read from the simulated
// programmer unit lands in the historical audit file and in the fixed audit file (replaced or
// appended to) or in a PREL file named after the key.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "MemAuditSupport.h"
#include "kestrix/editors/CUserCodeDlg.h"
#include "kestrix/editors/types/CReadAuditDlg.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/dialogs/CProgPreferencesDlg.h"
#include "kestrix/shell/windows/CAuditFirstPage.h"
#include "kestrix/shell/windows/CHexEdit.h"
#include "kestrix/shell/windows/CKvMemDlg.h"
#include "platform/core/TextFile.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace kestrix::shell;
using namespace kshelltest;
using namespace memaudittest;

namespace {

// When ReadFileBytes gives no value, the result is the word missing in angle brackets rather than
// an error, so a comparison with an expected text fails and prints that word.
std::string ReadAll(const std::string& path) {
    return platform::ReadFileBytes(path).value_or("<missing>");
}

// Every historical audit file written, oldest first.
std::vector<std::string> HistoricalFiles(const std::string& folder) {
    // A folder that does not exist yet gives an empty list, so a test can count historical files
    // even when nothing was written. The search goes into subfolders too.
    std::vector<std::string> files;
    if (fs::exists(folder))
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                files.push_back(e.path().string());
    // Directory iteration promises no order, so the full paths are sorted as text. That is oldest
    // first only as long as the paths themselves sort by time.
    std::sort(files.begin(), files.end());
    return files;
}

// While it lives, closes each audit key dialog that a reading opens, noting the target and mode
// the window gave it, and the message that follows it.
class AuditDialogCloser {
public:
    // A reading blocks in the modal dialog's own event loop, so the test cannot press anything
    // itself; this timer still fires inside that loop. An instance must therefore exist before the
    // reading starts and stay alive until it returns.
    AuditDialogCloser() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    // Filled together with modes, one entry for each dialog, so the same index in both belongs to
    // the same reading.
    std::vector<std::string> targets;
    std::vector<std::string> modes;
    // Counts the message dialogs closed. Each reading that goes through the audit key dialog is
    // expected to add one.
    int messages = 0;

private:
    void Poll() {
        // Between dialogs there may be no modal widget, or one that is not visible yet. Such a
        // poll does nothing and the next one, 10 ms later, looks again.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // While an audit key dialog is closing, its message is the active modal widget, so this
        // branch must work with m_closing still set.
        if (auto* message = qobject_cast<CMessageDlg*>(modal)) {
            ++messages;
            message->RunCommand(platform::ui::IDOK);
        } else if (auto* dlg = qobject_cast<kestrix::editors::CReadAuditDlg*>(modal);
                   dlg && dlg != m_closing) {
            // Marks the dialog as noted. It can still be the active modal widget at later polls,
            // and without the mark its target and mode would be recorded again.
            m_closing = dlg;
            targets.push_back(dlg->GetTargetFile());
            modes.push_back(dlg->GetOpenMode());
            // Closed from outside this poll: closing shows a message that the poll must see.
            QTimer::singleShot(0, dlg, [this, dlg] {
                // This call returns only after the message that closing shows has been dismissed,
                // which a later poll does from within it. The mark is cleared afterwards, and dlg
                // is not used again, so a following dialog is noted even if it gets the same
                // address.
                dlg->RunCommand(platform::ui::IDCANCEL);
                m_closing = nullptr;
            });
        }
    }
    QTimer m_timer;
    // Only compared with the active widget, never dereferenced; null when no closing is under way.
    QWidget* m_closing = nullptr;
};

// Opens the audit window as the program does for an operator who only reads audit keys.
CAuditFirstPage* OpenAuditWindow(Program& program) {
    // The command toggles the main window. The first call closes the one opened at the start, the
    // permissions are changed while none is open, and the second call opens the window that fits
    // them. The program must have been started before; callers check the result for null.
    program.frame().ExecuteCommand(cmd::kMainWindow);
    program.app().Settings().permissions = KestrixSettings::PermAuditKeys;
    program.frame().ExecuteCommand(cmd::kMainWindow);
    return program.app().AuditPage();
}

TEST(AuditWindow, ControlsFollowTheSettings) {
    WorkFolder work;
    // The settings file has to exist before the program starts, since the window takes its first
    // state from it. Each value here is non-empty or 1, so the later steps can show a change.
    work.Write("Kestrix.ini",
               "[Lite]\r\nAuditFile=/data/audit.txt\r\nOverwriteFile=1\r\nUseDefName=1\r\nCfg=/p/op.clt\r\n");
    Program program(work.Path());
    ASSERT_TRUE(program.Start());
    CAuditFirstPage* page = OpenAuditWindow(program);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(program.app().Window(WindowKind::Audit)->Title().toStdString(), "Main Window");
    EXPECT_EQ(page->GetDlgItemText(CAuditFirstPage::IDC_PROFILE), "/p/op.clt");
    EXPECT_EQ(page->GetDlgItemText(CAuditFirstPage::IDC_AUDIT_FILE), "/data/audit.txt");
    EXPECT_EQ(page->GetCheckedRadioButton(CAuditFirstPage::IDC_OVERWRITE, CAuditFirstPage::IDC_APPEND),
              CAuditFirstPage::IDC_OVERWRITE);
    EXPECT_EQ(page->ToolTipFor(CAuditFirstPage::IDC_DEFAULT_NAME).toStdString(),
              "Name the audit file after the key and the date");

    const int fileControls[] = {CAuditFirstPage::IDC_AUDIT_FILE, CAuditFirstPage::IDC_SET_FILE,
                                CAuditFirstPage::IDC_OVERWRITE, CAuditFirstPage::IDC_APPEND};
    // The file starts with UseDefName=1, so the loop first confirms that state and then switches
    // it off. With the default name on, the four controls of the fixed file are disabled; ending
    // on 0 leaves them enabled for the steps below.
    for (const int checked : {1, 0}) {
        page->CheckDlgButton(CAuditFirstPage::IDC_DEFAULT_NAME, checked);
        page->RunCommand(CAuditFirstPage::IDC_DEFAULT_NAME);
        for (const int id : fileControls)
            EXPECT_EQ(page->IsItemEnabled(id), checked == 0) << id;
        EXPECT_EQ(program.app().Settings().useDefName, checked);
    }
    page->CheckRadioButton(CAuditFirstPage::IDC_OVERWRITE, CAuditFirstPage::IDC_APPEND,
                           CAuditFirstPage::IDC_APPEND);
    // OverwriteFile was 1 in the file, so the 0 found next can only come from this command, before
    // the window is closed.
    page->RunCommand(CAuditFirstPage::IDC_APPEND);
    EXPECT_EQ(program.app().Settings().overwriteFile, 0);

    // The file chosen in the save dialog; Cancel keeps it.
    program.files().QueueAnswer(QStringLiteral("/data/chosen.txt"));
    page->RunCommand(CAuditFirstPage::IDC_SET_FILE);
    EXPECT_EQ(program.files().LastOptions().filter, "Text Files (*.txt)|*.txt||");
    EXPECT_EQ(program.files().LastOptions().defaultExt, "txt");
    // An empty optional stands for Cancel in the save dialog. The path chosen just before must
    // survive in both the setting and the control.
    program.files().QueueAnswer(std::nullopt);
    page->RunCommand(CAuditFirstPage::IDC_SET_FILE);
    EXPECT_EQ(program.app().Settings().liteAuditFile, "/data/chosen.txt");
    EXPECT_EQ(page->GetDlgItemText(CAuditFirstPage::IDC_AUDIT_FILE), "/data/chosen.txt");
}

TEST(AuditWindow, AuditKeysReadIntoTheAuditFile) {
    struct Case {
        const char* name;
        const char* settings; // [Lite] values; AuditFile is added
        // With two readings, the second one shows whether the first audit was kept or replaced.
        int readings;
        bool earlierText; // the audit file holds an earlier text before the first reading
    };
    const Case cases[] = {
        {"overwrite", "OverwriteFile=1\r\nUseDefName=0\r\n", 2, true},
        {"append", "OverwriteFile=0\r\nUseDefName=0\r\n", 2, true},
        {"default name", "UseDefName=1\r\n", 1, false},
    };
    for (const Case& c : cases) {
        UnitOnPort port;
        const std::string auditFile = port.Work().File("audit.txt");
        const std::string prelFolder = port.Work().File("Prel");
        fs::create_directories(prelFolder);
        // The unit's settings file already holds text that the program needs, so the new values
        // are added behind it. AutoAuditDir must come before the [Lite] heading, or it would count
        // as a value of that section.
        port.Work().Write("Kestrix.ini", ReadAll(port.Work().File("Kestrix.ini")) +
                                             "AutoAuditDir=" + prelFolder +
                                             "\r\n[Lite]\r\nAuditFile=" + auditFile + "\r\n" + c.settings);
        if (c.earlierText)
            port.Work().Write("audit.txt", "earlier\r\n");
        Program program(port.Work().Path());
        ASSERT_TRUE(program.Start()) << c.name;
        CAuditFirstPage* page = OpenAuditWindow(program);
        ASSERT_NE(page, nullptr);

        // Created before the first reading, because the command below does not return until its
        // dialogs are closed.
        AuditDialogCloser closer;
        for (int r = 0; r < c.readings; ++r) {
            // The checks below need two separate historical files whose paths sort in reading
            // order, so the second reading begins in a later second.
            if (r > 0)
                NextSecond();
            // The user code and the text carry the same number: reading 0 gives code 41 and the
            // line ID1*41, reading 1 gives code 42 and ID1*42. That lets each file be matched to
            // its reading.
            port.Unit().PresentMedium(
                AuditKey(static_cast<uint16_t>(41 + r), "DXS*K" + std::to_string(r) + "*VA*V0/6*1\r\nID1*4" +
                                                            std::to_string(1 + r) + "\r\n"));
            page->RunCommand(CAuditFirstPage::IDC_READ);
        }
        EXPECT_EQ(program.boxes().Count(), 0) << c.name << ": " << program.boxes().Last().text.toStdString();
        // Every reading went through the audit key dialog, which saved the audit when it closed.
        ASSERT_EQ(closer.targets.size(), static_cast<size_t>(c.readings)) << c.name;
        EXPECT_EQ(closer.messages, c.readings) << c.name;
        const std::string name = c.name;
        for (int r = 0; r < c.readings; ++r) {
            // With the default name the target is not the fixed file; its PREL name is checked
            // further down instead.
            if (name != "default name") {
                EXPECT_EQ(closer.targets[r], auditFile) << c.name;
            }
            // Only append opens with "a". The default name case also expects "w", although its
            // settings leave OverwriteFile out.
            EXPECT_EQ(closer.modes[r], name == "append" ? "a" : "w") << c.name;
        }
        // The historical copy is written for each reading whatever the settings say about the
        // fixed file, so it serves as the reference for what the key held.
        const std::vector<std::string> historical = HistoricalFiles(port.Work().File("AuditHist"));
        ASSERT_EQ(historical.size(), static_cast<size_t>(c.readings)) << c.name;
        for (int r = 0; r < c.readings; ++r)
            EXPECT_NE(ReadAll(historical[r]).find("ID1*4" + std::to_string(1 + r)), std::string::npos)
                << c.name;

        if (name == "overwrite") {
            // The second audit alone remains: both the earlier text and the first reading are
            // gone.
            EXPECT_EQ(ReadAll(auditFile), ReadAll(historical[1])) << c.name;
        } else if (name == "append") {
            EXPECT_EQ(ReadAll(auditFile), "earlier\r\n" + ReadAll(historical[0]) + ReadAll(historical[1]))
                << c.name;
        } else {
            // AuditFile is set in this case as well, yet the default name wins and the fixed file
            // is never created.
            EXPECT_FALSE(fs::exists(auditFile)) << c.name;
            std::vector<std::string> prel;
            for (const auto& e : fs::directory_iterator(prelFolder))
                prel.push_back(e.path().filename().string());
            ASSERT_EQ(prel.size(), 1u) << c.name;
            EXPECT_TRUE(prel[0].starts_with("PREL_")) << prel[0];
            // The name ends with the user code of the only reading, 41. The date and time in the
            // middle depend on the clock and are left unchecked.
            EXPECT_TRUE(prel[0].ends_with("_41.TXT")) << prel[0];
            EXPECT_EQ(ReadAll(prelFolder + "/" + prel[0]), ReadAll(historical[0])) << c.name;
        }
    }
}

TEST(AuditWindow, KeyThatIsNoAuditKeyOpensNoFurtherDialog) {
    UnitOnPort port;
    Program program(port.Work().Path());
    ASSERT_TRUE(program.Start());
    CAuditFirstPage* page = OpenAuditWindow(program);
    ASSERT_NE(page, nullptr);
    int opened = 0;
    bool hasUserCode = false;
    std::string sourceFile;
    // The key's list lives only as long as the reading that hands it over: look at it there.
    page->SetContentsDialog([&](const AuditKeyContents& contents, QWidget*) {
        // This callback takes the place of the audit key dialog, so no modal window opens and no
        // closer is needed here.
        ++opened;
        hasUserCode = contents.list && FindMemVarById(*contents.list, 18) != nullptr;
        sourceFile = contents.sourceFile;
    });
    port.Unit().PresentMedium(progsim::MakeBlankKey());
    page->RunCommand(CAuditFirstPage::IDC_READ);
    EXPECT_EQ(opened, 0);

    // An audit key opens it with the key's variables and the historical file.
    port.Unit().PresentMedium(AuditKey(7, "DXS*1\r\n"));
    page->RunCommand(CAuditFirstPage::IDC_READ);
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(hasUserCode);
    // Exactly one historical file exists and it is the one handed over, which also proves that the
    // blank key left none behind.
    EXPECT_EQ(HistoricalFiles(port.Work().File("AuditHist")), std::vector<std::string>{sourceFile});
}

TEST(AuditWindow, UserCodeAskedForAKeyThatHoldsNone) {
    struct Case {
        const char* name;
        uint16_t userCode;
        // Written into the settings as 0 or 1. It matters only when the key's own code is 0; a key
        // with code 41 is not asked about even with 1.
        int ask;         // AskUserCode
        bool asked;      // the user-code dialog shows
        const char* end; // of the PREL name
    } cases[] = {
        {"code 0, asked", 0, 1, true, "_77.TXT"},
        {"code 0, not asked", 0, 0, false, "_0.TXT"},
        {"code on the key", 41, 1, false, "_41.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitOnPort port("AskUserCode=" + std::to_string(c.ask) + "\r\n[Lite]\r\nUseDefName=1\r\n");
        Program program(port.Work().Path());
        ASSERT_TRUE(program.Start());
        CAuditFirstPage* page = OpenAuditWindow(program);
        ASSERT_NE(page, nullptr);
        std::string target;
        // A key's code is an unsigned 16-bit number, so -1 remaining here would mean that the
        // callback never ran.
        int32_t userCode = -1;
        page->SetContentsDialog([&](const AuditKeyContents& contents, QWidget*) {
            target = contents.targetFile;
            // Variable 18 holds the user code. A code typed into the dialog must already be in the
            // list at this point, not just in the file name.
            userCode = FindMemVarById(*contents.list, 18)->GetValue(0);
        });
        bool asked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<kestrix::editors::CUserCodeDlg*>(QApplication::activeModalWidget());
            // Ignores other modal widgets and a dialog still being built, and answers once only.
            // In the cases where no dialog may appear, asked simply stays false.
            if (!dlg || !dlg->isVisible() || asked)
                return;
            asked = true;
            dlg->Item<QLineEdit>(kestrix::editors::CUserCodeDlg::IDC_CODE)->setText("77");
            dlg->RunCommand(platform::ui::IDOK);
        });
        // The timer must run before the reading starts, because the user-code dialog blocks the
        // command that opens it.
        answer.start(10);
        port.Unit().PresentMedium(AuditKey(c.userCode, "DXS*U*VA*V0/6*1\r\n"));
        page->RunCommand(CAuditFirstPage::IDC_READ);

        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(target.ends_with(c.end)) << target;
        EXPECT_EQ(userCode, c.asked ? 77 : c.userCode);
    }
}

TEST(AuditWindow, AuditTextWrittenWholeOrAppended) {
    testsupport::ScratchFolder folder("kestrix-audittext");
    const std::string source = folder.Write("source.txt", "DXS*1\r\nID1*5\r\n");
    const std::string target = folder.Write("target.txt", "earlier\r\n");
    // The last argument chooses between appending (false) and replacing (true). The steps share
    // one target, so each expected text builds on the step before.
    EXPECT_TRUE(CAuditFirstPage::WriteAuditText(source, target, false));
    EXPECT_EQ(ReadAll(target), "earlier\r\nDXS*1\r\nID1*5\r\n");
    EXPECT_TRUE(CAuditFirstPage::WriteAuditText(source, target, true));
    EXPECT_EQ(ReadAll(target), "DXS*1\r\nID1*5\r\n");
    // Nothing to copy, or nowhere to write: the target stays as it was.
    EXPECT_FALSE(CAuditFirstPage::WriteAuditText(folder.File("missing.txt"), target, true));
    EXPECT_FALSE(CAuditFirstPage::WriteAuditText(source, folder.File("no/such/folder/x.txt"), true));
    // Replacing was asked for with a missing source, so an unchanged target shows that it is not
    // emptied before the source has been read.
    EXPECT_EQ(ReadAll(target), "DXS*1\r\nID1*5\r\n");
}

// Pictures of the two windows in both languages, for a person to look at; every text fits.
TEST(MemAuditWindows, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        WorkFolder work;
        work.Write("Kestrix.ini",
                   "[Config]\r\nLanguage=" + std::to_string(language) +
                       "\r\n[Lite]\r\nAuditFile=/data/audit.txt\r\nCfg=/data/operator.clt\r\n");
        Program program(work.Path());
        ASSERT_TRUE(program.Start());
        program.frame().resize(1100, 700);
        const QString suffix = QStringLiteral("_") + tag;

        program.app().OnMemoryWindow();
        CKvMemDlg* memory = program.app().MemoryView();
        ASSERT_NE(memory, nullptr);
        std::vector<uint16_t> cells(4100);
        // The first 16 cells show as not read and the others hold the low byte of their index:
        // cell 16 holds 0x10, cell 256 starts again at 0x00 and the last, 4099, holds 0x03.
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = i < 16 ? CHexEdit::kNotRead : static_cast<uint16_t>(i & 0xFF);
        memory->TakeCells(cells, false, 1, 0);
        // Lets pending layout and paint events run, so that the measuring and the picture see the
        // finished window.
        QApplication::processEvents();
        EXPECT_EQ(testsupport::LayoutProblems(memory), std::vector<std::string>{}) << tag;
        EXPECT_FALSE(platform::ui::SaveScreenshot(program.app().Window(WindowKind::Memory)->SubWindow(),
                                                  folder, "kestrix_memory" + suffix)
                         .isEmpty());
        program.app().OnMemoryWindow();

        CAuditFirstPage* page = OpenAuditWindow(program);
        ASSERT_NE(page, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(testsupport::LayoutProblems(page), std::vector<std::string>{}) << tag;
        EXPECT_FALSE(platform::ui::SaveScreenshot(program.app().Window(WindowKind::Audit)->SubWindow(),
                                                  folder, "kestrix_audit" + suffix)
                         .isEmpty());
    }
}

} // namespace

namespace {

TEST(AuditWindow, PrelNamesHoldNoFolderOfTheirOwn) {
    struct Case {
        const char* code;
        const char* extension;
        const char* name;
    };
    // Slashes in the code and the extension become underscores while dots stay. "../dat" thus
    // turns into ".._dat", and with the separating dot after the 7 the name ends in "7..._dat".
    const Case cases[] = {
        {"00042", "TXT", "PREL_20040305_235959_00042.TXT"},
        {"", "TXT", "PREL_20040305_235959_.TXT"}, // an empty code leaves its field empty
        {"../../etc/x", "TXT", "PREL_20040305_235959_.._.._etc_x.TXT"},
        {"7", "../dat", "PREL_20040305_235959_7..._dat"},
    };
    for (const Case& c : cases) {
        WorkFolder work;
        work.Write("Kestrix.ini",
                   std::string("[Config]\r\nAutoAuditDir=/srv/aud\r\nAutoAuditExt=") + c.extension + "\r\n");
        Program program(work.Path());
        ASSERT_TRUE(program.Start());
        std::tm local{};
        // Years count from 1900 and months from 0, so 104 and 2 mean March 2004.
        local.tm_year = 104;
        local.tm_mon = 2;
        local.tm_mday = 5;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 59;
        // Lets mktime work out daylight saving itself, so the local time comes back as 23:59:59 in
        // the name whatever the time zone.
        local.tm_isdst = -1;
        // Only the path is built; the test never creates /srv/aud.
        EXPECT_EQ(program.app().MakeAutoAuditFileName(c.code, std::mktime(&local)),
                  std::string("/srv/aud/") + c.name)
            << c.code;
    }
}

} // namespace

namespace {

TEST(MemAuditWindows, LanguageSwitchRelabelsBothWindows) {
    WorkFolder work;
    work.Write("Kestrix.ini", "[Config]\r\nLanguage=0\r\n");
    Program program(work.Path());
    ASSERT_TRUE(program.Start());
    // Both windows are open before the switch, and the same two pointers are read after it, so the
    // labels must change in place without the views being created anew.
    program.app().OnMemoryWindow();
    CKvMemDlg* memory = program.app().MemoryView();
    CAuditFirstPage* page = OpenAuditWindow(program);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(memory->GetDlgItemText(CKvMemDlg::IDC_ADDRESS_LABEL).toStdString(), "Indirizzo:");
    EXPECT_EQ(page->GetDlgItemText(CAuditFirstPage::IDC_READ).toStdString(), "&Leggi chiave/carta");

    // Registered before the command runs, since the preferences dialog blocks it until closed. A
    // failed assertion in here leaves only the lambda, not the test.
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CProgPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // Entry 1 is English, matching Language=1 in the settings file.
        dlg->Item<QComboBox>(CProgPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
        dlg->RunCommand(platform::ui::IDOK);
    });
    program.frame().ExecuteCommand(cmd::kPreferences);
    EXPECT_EQ(program.app().Window(WindowKind::Memory)->Title().toStdString(), "Key Memory");
    EXPECT_EQ(memory->GetDlgItemText(CKvMemDlg::IDC_ADDRESS_LABEL).toStdString(), "Address:");
    EXPECT_EQ(memory->GetDlgItemText(CKvMemDlg::IDC_READ).toStdString(), "Read");
    EXPECT_EQ(program.app().Window(WindowKind::Audit)->Title().toStdString(), "Main Window");
    EXPECT_EQ(page->GetDlgItemText(CAuditFirstPage::IDC_READ).toStdString(), "&Read key/card");
    EXPECT_EQ(page->GetDlgItemText(CAuditFirstPage::IDC_APPEND).toStdString(), "Append");
}

} // namespace
