// The two dialogs of a read audit key: the title with the memory size, the page figures and the
// clock of the information dialog, the status line of the read dialog, and the copy it makes of
// the historical audit file when it closes: appended, replaced whole or not at all, with the
// messages that say where the audit is.
#include "kestrix/editors/types/CAuditInfoTplDlg.h"
#include "kestrix/editors/types/CReadAuditDlg.h"
#include "platform/ui/Screenshot.h"
#include "tests/kestrix_editors/EditorsTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowTestSupport.h"

#include <QKeyEvent>
#include <QTest>
#include <filesystem>
#include <optional>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

class AuditKeyDlgTest : public editorstest::EditorsTest {
public:
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    AuditKeyDlgTest() {
        CKvConfFile conf(m_context.baseFolder, 0);
        int type = 0;
        std::string path = editorstest::DataBase + "/Template/Audit.ADT";
        EXPECT_EQ(conf.OpenMemCfg(m_list, nullptr, type, editorstest::IdPath, path), 1);
        EXPECT_EQ(type, 18);
        // The first line ends with CR LF, the second with LF alone. The copy must end both with CR
        // LF, which tells a text copy from a plain byte copy.
        m_source = m_dir.Write("hist/PREL_20260101_120000_5.TXT", "DXS*1\r\nID1*2\n");
        m_services.autoAuditDir = m_dir.File("auto");
        // A fixed time in the name makes it predictable: code 42 gives
        // PREL_20261214_101500_42.TXT. The folder is read when the function is called.
        m_services.autoAuditFileName = [this](const std::string& code) {
            return m_services.autoAuditDir + "/PREL_20261214_101500_" + code + ".TXT";
        };
        // Collects the closing messages apart from m_boxes, so tests can count errors and end
        // messages separately.
        m_services.messageDlg = [this](const QString& text, QWidget*) { m_endMessages.push_back(text); };
    }

    void Set(uint16_t id, int32_t value) { ASSERT_EQ(SetVarValueById(m_list, id, value, 0), 1) << id; }

    // Source and target are set before Create, since the status line shown at the start depends on
    // them. The flag in the pair selects replacing over appending; without a pair the dialog has
    // to ask for a file when it closes.
    std::unique_ptr<CReadAuditDlg> OpenRead(std::optional<std::pair<std::string, bool>> target = {}) {
        auto dlg = std::make_unique<CReadAuditDlg>(m_list, m_context, m_services);
        if (!m_sourceOff)
            dlg->SetSourceFile(m_source);
        if (target)
            dlg->SetTargetFile(target->first, target->second);
        dlg->Create();
        return dlg;
    }

    QString Saved(const std::string& path) const {
        return "Audit data saved in " + QString::fromStdString(path);
    }
    // Files left in a folder (no temporary file stays behind).
    static std::vector<std::string> Names(const std::string& folder) {
        // A directory iterator gives no fixed order, hence the sorting.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScratchFolder m_dir{"kestrix-audit"};
    CMemVarList m_list;
    std::string m_source;
    // Makes OpenRead leave out the source file, the state in which no historical audit exists.
    bool m_sourceOff = false;
    AuditSaveServices m_services;
    std::vector<QString> m_endMessages;
};

TEST_F(AuditKeyDlgTest, InformationShowsPagesMemoryAndClock) {
    using D = CAuditInfoTplDlg;
    // Page numbers are shown one lower than stored, and 16 pages make 1K. In the second case 0
    // pages count as 1024, or 64K; write page 5 shows as 4 and read page 2 as 1. That leaves 1024
    // - 4 = 1020 pages available, 1020 / 16 = 63 whole KB free and 4 - 1 = 3 pages to read. Week
    // days run from 1 for Sunday to 7 for Saturday; 9 shows as question marks.
    struct Case {
        const char* name;
        int32_t pages, write, read, alreadyRead, weekDay;
        QString size;
        std::vector<QString> figures; // pages, write page, read page, available, free KB, to read
        QString written, clock;
    } cases[] = {
        {"a fresh key",
         16,
         1,
         1,
         0,
         1,
         "(1K)",
         {"16", "0", "0", "16", "1", "0"},
         "Written blocks:",
         "Sunday 24/12/26 13:05:09"},
        {"0 pages are 1024",
         0,
         5,
         2,
         0,
         7,
         "(64K)",
         {"1024", "4", "1", "1020", "63", "3"},
         "Written blocks:",
         "Saturday 24/12/26 13:05:09"},
        {"7 pages round to 0K",
         7,
         8,
         8,
         1,
         9,
         "(0K)",
         {"7", "7", "7", "0", "0", "0"},
         "Blocks of the audit data:",
         "??? 24/12/26 13:05:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(518, c.pages);
        Set(501, c.write);
        Set(502, c.read);
        Set(519, c.alreadyRead);
        FindMemVarById(m_list, 512)->SetMax(99, 0); // a key may hold any byte there
        Set(512, c.weekDay);
        // Listed in the order of the clock text: 24/12/26 and then 13:05:09, with 5 and 9 padded
        // to two digits.
        for (auto [id, v] : {std::pair{513, 24}, {514, 12}, {515, 26}, {511, 13}, {510, 5}, {509, 9}})
            Set(static_cast<uint16_t>(id), v);
        D dlg(m_list, m_context);
        dlg.Create();
        EXPECT_EQ(dlg.windowTitle(), "Audit Key Information");
        EXPECT_TRUE(dlg.GetDlgItemText(D::IDC_TITLE).endsWith(" " + c.size));
        // Comparing two truth values checks both directions: the prefix must be there when 519 is
        // set and absent when it is 0.
        EXPECT_EQ(dlg.GetDlgItemText(D::IDC_TITLE).startsWith("AUDIT KEY ALREADY READ"), c.alreadyRead != 0);
        const int ids[] = {D::IDC_PAGES,      D::IDC_WRITE_PAGE,  D::IDC_READ_PAGE,
                           D::IDC_FREE_PAGES, D::IDC_FREE_MEMORY, D::IDC_PAGES_TO_READ};
        for (size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(dlg.GetDlgItemText(ids[i]), c.figures[i]) << ids[i];
        EXPECT_EQ(dlg.GetDlgItemText(D::IDC_WRITTEN_BLOCKS_LABEL), c.written);
        EXPECT_EQ(dlg.GetDlgItemText(D::IDC_TIME), c.clock);
        // The dialog has one visible way out, the cancel button labelled OK.
        EXPECT_FALSE(dlg.IsItemVisible(IDOK));
        EXPECT_EQ(dlg.GetDlgItemText(IDCANCEL), "OK");
    }
    // A layout without the page variables: every figure it needs is unknown.
    CMemVarList empty;
    // Missing page variables give question marks, while missing clock numbers show as zeros and
    // only the week day is unknown.
    D dlg(empty, m_context);
    dlg.Create();
    EXPECT_EQ(dlg.GetDlgItemText(D::IDC_PAGES), "???");
    EXPECT_EQ(dlg.GetDlgItemText(D::IDC_FREE_MEMORY), "???");
    EXPECT_EQ(dlg.GetDlgItemText(D::IDC_TIME), "??? 00/00/00 00:00:00");
}

TEST_F(AuditKeyDlgTest, StatusLineSaysWhereTheAuditGoes) {
    const std::string target = m_dir.File("audit.txt");
    // With a source file the status depends on whether a target is set. Without one it depends on
    // 519 and 503: 12 written blocks on a key already read are reported, but with 0 blocks the
    // text is the same as for no data.
    struct Case {
        const char* name;
        bool source, target;
        int32_t alreadyRead, written;
        QString status;
    } cases[] = {
        {"no historical file", false, false, 0, 0, "No audit data read from the key"},
        {"target chosen on closing", true, false, 0, 0, "The audit file is chosen when this window closes"},
        {"target set", true, true, 0, 0, "The audit data go into " + QString::fromStdString(target)},
        {"read already, blocks on the key", false, false, 1, 12,
         "Audit data already read: 12 blocks on the key"},
        {"read already, nothing on the key", false, false, 1, 0, "No audit data read from the key"},
    };
    Set(513, 24);
    Set(509, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(519, c.alreadyRead);
        Set(503, c.written);
        // Set before OpenRead, which looks at it to decide whether to pass the source.
        m_sourceOff = !c.source;
        auto dlg = OpenRead(c.target ? std::optional(std::pair(target, true)) : std::nullopt);
        EXPECT_EQ(dlg->GetDlgItemText(CReadAuditDlg::IDC_STATUS), c.status);
        EXPECT_EQ(dlg->GetDlgItemText(CReadAuditDlg::IDC_TIME), "24/01/00 00:00:07");
        EXPECT_EQ(dlg->windowTitle(), "Key/Card Template");
    }
}

TEST_F(AuditKeyDlgTest, ClosingCopiesTheAuditAppendedOrReplacedWhole) {
    const std::string copy = "DXS*1\r\nID1*2\r\n"; // as a text copy writes it
    struct Case {
        const char* name;
        // A function rather than a path, because the files must be prepared inside the loop, after
        // the cleaning and just before the dialog opens.
        std::function<std::string(AuditKeyDlgTest&)> target; // prepares it, gives its path
        bool overwrite;
        std::string expected; // the target afterwards ("<missing>" when there is none)
        QString box;          // the one box shown, if any ("%t": the target, "%s": the source)
        bool savedInTarget;   // the end message names the target, else the historical file
    } cases[] = {
        {"appended to an existing file", [](auto& t) { return t.m_dir.Write("out/a.txt", "OLD\r\n"); }, false,
         "OLD\r\n" + copy, "", true},
        {"appended to a new file", [](auto& t) { return t.m_dir.File("hist/new.txt"); }, false, copy, "",
         true},
        {"replacing an existing file", [](auto& t) { return t.m_dir.Write("out/a.txt", "OLD\r\n"); }, true,
         copy, "", true},
        {"replace into a missing folder", [](auto& t) { return t.m_dir.File("gone/a.txt"); }, true,
         "<missing>", "Cannot open the file %t", false},
        {"append into a missing folder", [](auto& t) { return t.m_dir.File("gone/a.txt"); }, false,
         "<missing>", "Cannot open the file %t", false},
        {"replacing a folder",
         [](auto& t) {
             // A folder in the place of the file makes the replacement fail. The expected text is
             // empty because there is no file content to compare.
             fs::create_directories(t.m_dir.File("out/a.txt"));
             return t.m_dir.File("out/a.txt");
         },
         true, "", "CReadAuditDlg::OnCancel\nError creating audit file", false},
        {"historical file gone",
         [](auto& t) {
             // The target must keep OLD even though it was to be replaced: a source that cannot be
             // opened may not cost the user the existing file.
             fs::remove(t.m_source);
             return t.m_dir.Write("out/a.txt", "OLD\r\n");
         },
         true, "OLD\r\n", "Cannot open the file %s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again in each pass, so a case that removes the source does not affect another,
        // whatever their order.
        m_source = m_dir.Write("hist/PREL_20260101_120000_5.TXT", "DXS*1\r\nID1*2\n");
        // Several cases use out/a.txt, once as a folder; a leftover would change what the next one
        // appends to or replaces.
        fs::remove_all(m_dir.File("out"));
        const std::string target = c.target(*this);
        m_boxes.Clear();
        m_endMessages.clear();
        auto dlg = OpenRead(std::pair(target, c.overwrite));
        // Closing with cancel is what starts the copy, and the result stays IDCANCEL whether it
        // succeeds or not.
        dlg->SendCommand(IDCANCEL);
        EXPECT_EQ(dlg->Result(), IDCANCEL);
        if (!c.expected.empty()) {
            EXPECT_EQ(platform::ReadFileBytes(target).value_or("<missing>"), c.expected);
        }
        if (c.box.isEmpty()) {
            EXPECT_EQ(m_boxes.Count(), 0);
        } else {
            ASSERT_EQ(m_boxes.Count(), 1);
            QString box = c.box;
            box.replace("%t", QString::fromStdString(target)).replace("%s", QString::fromStdString(m_source));
            EXPECT_EQ(m_boxes.Last().text, box);
        }
        // There is one end message even after an error box. It then names the historical file
        // instead of the target.
        ASSERT_EQ(m_endMessages.size(), 1u);
        EXPECT_EQ(m_endMessages[0], Saved(c.savedInTarget ? target : m_source));
        // Cases that write elsewhere never create this folder, and iterating over a missing one
        // would throw.
        if (fs::exists(m_dir.File("out"))) {
            for (const std::string& name : Names(m_dir.File("out")))
                EXPECT_EQ(name, "a.txt"); // no temporary file left behind
        }
    }
}

TEST_F(AuditKeyDlgTest, EscapeAndTheCloseBoxSaveAsCancelDoes) {
    // Starts empty and is opened for appending, so the file counts the saves: three ways of
    // closing must leave exactly three copies. A close that saved twice or not at all would show
    // in the length.
    const std::string target = m_dir.Write("a.txt", "");
    std::vector<std::function<void(CReadAuditDlg&)>> closers = {
        [](CReadAuditDlg& d) { d.SendCommand(IDCANCEL); },
        [](CReadAuditDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](CReadAuditDlg& d) { d.close(); },
    };
    for (const auto& close : closers) {
        auto dlg = OpenRead(std::pair(target, false));
        close(*dlg);
        EXPECT_FALSE(dlg->isVisible());
    }
    EXPECT_EQ(m_dir.Read("a.txt"), "DXS*1\r\nID1*2\r\nDXS*1\r\nID1*2\r\nDXS*1\r\nID1*2\r\n");
    EXPECT_EQ(m_endMessages.size(), 3u);
}

TEST_F(AuditKeyDlgTest, WithoutTargetTheUserPicksOneNamedByTheUserCode) {
    // The user code becomes part of the proposed name. A code of 0 is asked for when askUserCode
    // is set, and the 77 entered there is used; otherwise the name ends in 0. The extension
    // decides filter and default extension in either letter case, but not the proposed name, which
    // the fixture's function always ends with TXT.
    struct Case {
        const char* name;
        int32_t userCode;
        bool ask;
        std::string ext;
        std::optional<QString> answer; // the save dialog's
        QString initialName, filter;
        bool asked;
    } cases[] = {
        {"code on the key", 42, true, "TXT", "pick.txt", "PREL_20261214_101500_42.TXT",
         "Text Files (*.txt)|*.txt||", false},
        {"code 0, asked first", 0, true, "txt", "pick.txt", "PREL_20261214_101500_77.TXT",
         "Text Files (*.txt)|*.txt||", true},
        {"code 0, not asked", 0, false, "DAT", "pick.txt", "PREL_20261214_101500_0.TXT",
         "Data Files (*.dat)|*.dat||", false},
        {"save dialog cancelled", 42, false, "TXT", std::nullopt, "PREL_20261214_101500_42.TXT",
         "Text Files (*.txt)|*.txt||", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(18, c.userCode);
        bool asked = false;
        m_services.askUserCode = c.ask;
        m_services.autoAuditExt = c.ext;
        m_services.userCodeDlg = [&](CVar& code, QWidget*) {
            asked = true;
            code.SetValue(77, 0);
        };
        const std::string picked = m_dir.File("pick.txt");
        // Removed first, so that its existence after closing shows whether this pass wrote it.
        fs::remove(picked);
        m_endMessages.clear();
        // Only the presence of the answer counts; its text is replaced by the full path in the
        // scratch folder. An empty optional cancels the dialog, and the end message then names the
        // historical file.
        m_files.QueueAnswer(c.answer ? std::optional(QString::fromStdString(picked)) : std::nullopt);
        auto dlg = OpenRead();
        dlg->SendCommand(IDCANCEL);
        EXPECT_EQ(asked, c.asked);
        const FileDialogOptions& options = m_files.LastOptions();
        EXPECT_EQ(options.initialName, QString::fromStdString(m_services.autoAuditDir) + "/" + c.initialName);
        EXPECT_EQ(options.initialFolder, QString::fromStdString(m_services.autoAuditDir));
        EXPECT_EQ(options.filter, c.filter);
        EXPECT_EQ(options.defaultExt, QString::fromStdString(c.ext));
        EXPECT_TRUE(options.overwritePrompt);
        EXPECT_EQ(fs::exists(picked), c.answer.has_value());
        ASSERT_EQ(m_endMessages.size(), 1u);
        EXPECT_EQ(m_endMessages[0], Saved(c.answer ? picked : m_source));
    }
    // No historical file: the dialog closes without asking or saying anything.
    m_sourceOff = true;
    // The dialogs of the cases above are still counted, so the check is that the number does not
    // grow.
    const int dialogs = m_files.Count();
    m_endMessages.clear();
    auto dlg = OpenRead();
    dlg->SendCommand(IDCANCEL);
    EXPECT_EQ(m_files.Count(), dialogs);
    EXPECT_TRUE(m_endMessages.empty());
}

TEST_F(AuditKeyDlgTest, ScreenshotsInBothLanguagesWithoutClippedText) {
    const QString folder = ScreenshotFolder(SUITE_BIN_DIR);
    // 0 stands for 1024 pages, which gives long figures for the layout check.
    Set(518, 0);
    Set(512, 4);
    // The texts are loaded before the dialogs are created, so both windows are laid out in the
    // language of the pass.
    for (int language : {editorstest::English, 0}) {
        ASSERT_EQ(m_messages.LoadFromBase(editorstest::DataBase, language), MessageLoadResult::Ok);
        const QString suffix = language ? "_eng" : "_ita";
        auto read = OpenRead(std::pair(m_dir.File("a.txt"), true));
        EXPECT_EQ(testsupport::LayoutProblems(read.get()), std::vector<std::string>{});
        EXPECT_FALSE(SaveScreenshot(read.get(), folder, "kestrix_readaudit" + suffix).isEmpty());
        // Ended directly instead of through the cancel command, which is the way that copies the
        // audit.
        read->EndDialog(IDCANCEL);
        CAuditInfoTplDlg info(m_list, m_context);
        info.Create();
        EXPECT_EQ(testsupport::LayoutProblems(&info), std::vector<std::string>{});
        EXPECT_FALSE(SaveScreenshot(&info, folder, "kestrix_auditinfo" + suffix).isEmpty());
    }
}

} // namespace
