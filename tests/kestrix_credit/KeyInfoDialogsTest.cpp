// The program's small key dialogs and what the preferences reach: the values of an invalid key,
// the user code asked by the transfer dialog, the audit key information after Read Audit Key
// Info against the simulated unit, and the tooltips and memory font handed to open windows.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>

#include "kestrix/editors/CInvalidKeyInfoDlg.h"
#include "kestrix/editors/CUserCodeDlg.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/types/CAuditInfoTplDlg.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/PreferencesTarget.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/dialogs/CProgPreferencesDlg.h"
#include "kestrix/shell/windows/CHexEdit.h"
#include "kestrix/shell/windows/CKvMemDlg.h"
#include "platform/ui/FormView.h"
#include "platform/ui/Screenshot.h"
#include "tests/kestrix_shell/KestrixShellSupport.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/WindowTestSupport.h"
#include "tools/progsim/KeyMedia.h"

using namespace kestrix;
using namespace kestrix::shell;
using kshelltest::Program;
using kshelltest::WorkFolder;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

// Registered during static initialisation, so the environment is in place before the first test
// runs. GoogleTest takes ownership of the object and deletes it, so the pointer kept here must not
// be deleted.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_key_info", true));

// Each test gets its own work folder and starts the program on it through StartProgram, because
// what the ini must hold differs from test to test. Until that call m_program and m_editor are
// null, so Frame() may only be used after it.
class KeyInfoDialogs : public ::testing::Test {
protected:
    // The ini is written before the Program is built on the folder. The extra text follows the
    // Language line directly, so it can open a section of its own. A failed ASSERT leaves only
    // this function, with m_editor not renewed, and the test goes on. A second call in one test,
    // as in Screenshots, rewrites the ini and replaces both the program and the editor context.
    void StartProgram(int language = 1, const std::string& extra = {}) {
        m_work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n" + extra);
        m_program = std::make_unique<Program>(m_work.Path());
        ASSERT_TRUE(m_program->Start());
        m_editor = std::make_unique<editors::EditorContext>(m_program->app().EditorContextFor());
    }
    // Also runs after a failed assertion, so a started unit is stopped in any case. The time scale
    // is set through a free function rather than on a fixture member, so it is put back to 1.0 for
    // the tests that follow.
    void TearDown() override {
        if (m_unit)
            m_unit->Stop();
        platform::SetTimeScale(1.0);
    }
    QWidget* Frame() { return &m_program->frame(); }

    // Members are destroyed in reverse order: the unit, the editor context, the program that
    // supplied the context, and the folder last. Keep the folder first so that it outlives the
    // program working in it.
    WorkFolder m_work;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<editors::EditorContext> m_editor;
    std::unique_ptr<progsim::ProgrammerUnit> m_unit;
};

TEST_F(KeyInfoDialogs, InvalidKeyShowsTheValuesReadWithTheirDecimals) {
    StartProgram();
    using D = editors::CInvalidKeyInfoDlg;
    CMemVarList list;
    CKvConfFile conf(m_work.Path(), 7);
    CVarList ids;
    ASSERT_TRUE(conf.GetTypeCfg(list, &ids, 1, m_work.File("KeyDesc/IdKey.txt"), false));
    // Values are stored as whole numbers and the decimals appear only in the dialog: 1234 is shown
    // as 12.34, 5 as 0.05 and 700 as 7.00, while counter 401 shows 42 unchanged.
    for (auto [id, value] : {std::pair{10, 1234}, {11, 5}, {58, 700}, {401, 42}})
        ASSERT_EQ(SetVarValueById(list, static_cast<uint16_t>(id), value, 0), 1) << id;
    struct Case {
        int controlId;
        QString shown; // "" also for a variable the list lacks
    };
    // Builds the dialog on the given list without a modal loop, so the fields can be read straight
    // after Create. The texts come back in the order of the id list, which the expected vectors
    // must follow.
    const auto shown = [&](CMemVarList& from) {
        D dlg(2, from, *m_editor, Frame());
        dlg.Create();
        std::vector<QString> texts;
        for (int id : {D::IDC_CREDIT1, D::IDC_CREDIT2, D::IDC_FREE1, D::IDC_COUNTER1})
            texts.push_back(dlg.GetDlgItemText(id));
        EXPECT_EQ(dlg.GetDlgItemText(D::IDC_ADVICE),
                  "These are the values read; program the key/card again.");
        dlg.RunCommand(IDOK);
        EXPECT_FALSE(dlg.isVisible());
        return texts;
    };
    EXPECT_EQ(shown(list), (std::vector<QString>{"12.34", "0.05", "7.00", "42"}));
    CMemVarList empty;
    // Variables missing from the list leave their fields blank instead of showing 0, and the
    // advice text checked inside the lambda appears all the same.
    EXPECT_EQ(shown(empty), (std::vector<QString>{"", "", "", ""}));
    EXPECT_EQ(FindMemVarById(list, 10)->GetValue(0), 1234); // nothing written back
}

TEST_F(KeyInfoDialogs, UserCodeAskedThroughTheTransferDialogsHook) {
    StartProgram();
    const TransferContext transfer = m_program->app().TransferContextFor();
    ASSERT_TRUE(transfer.userCodeDlg);
    struct Case {
        const char* name;
        std::vector<QString> typed; // each followed by OK; Cancel when the dialog is still open
        bool taken;
        std::string code;
        int refusals; // range messages
    };
    // 70000 lies above the upper limit of 65535, so the dialog stays open and 7 is then accepted;
    // two message boxes are expected for that run although only one entry is out of range. In the
    // cancelled case 9 is typed but OK is not pressed.
    const std::vector<Case> cases = {
        {"typed", {"42"}, true, "42", 0},
        {"out of range, then corrected", {"70000", "7"}, true, "7", 2},
        {"cancelled", {"9"}, false, "", 0},
    };
    for (const Case& c : cases) {
        m_program->boxes().Clear();
        QString initial;
        bool selected = false;
        // Queued before the hook is called, because the hook blocks in the dialog's modal loop and
        // the timer fires inside that loop. Capturing by reference works since the locals outlive
        // the call.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<editors::CUserCodeDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr) << c.name;
            auto* edit = dlg->Item<QLineEdit>(editors::CUserCodeDlg::IDC_CODE);
            initial = edit->text();
            // The whole text has to be selected, so that typing replaces the old code. Two empty
            // texts would also compare equal, which is why the initial text is checked separately.
            selected = edit->selectedText() == edit->text();
            for (const QString& text : c.typed) {
                edit->setText(text);
                if (c.taken)
                    dlg->RunCommand(IDOK);
            }
            // An accepted OK has already hidden the dialog. In the other cases Cancel ends the
            // modal loop, without which the hook would not return.
            if (dlg->isVisible())
                dlg->RunCommand(IDCANCEL);
        });
        // The dialog runs on the key's own variable, with the identifier file's range.
        CVar code(18, "USER_CODE", true, 'N', 0, "0", 0, 65535, 1, -1, false, false, 0);
        // 123 differs from every typed value, so finding it again after Cancel shows that the
        // variable was left alone.
        code.SetValue(123, 0);
        EXPECT_EQ(transfer.userCodeDlg(code), c.taken) << c.name;
        EXPECT_EQ(initial, "123") << c.name;
        EXPECT_TRUE(selected) << c.name;
        EXPECT_EQ(code.GetString(0, false), c.taken ? c.code : "123") << c.name;
        EXPECT_EQ(m_program->boxes().Count(), c.refusals) << c.name;
    }
}

TEST_F(KeyInfoDialogs, AuditKeyInformationFollowsItsReading) {
    InstallationValues installation;
    ASSERT_TRUE(InstallationConfig::Load(m_work.Path(), installation).Ok());
    platform::SetTimeScale(0.2);
    progsim::UnitOptions options;
    // The unit gets the link code of the same installation folder the program runs on, for both of
    // its codes.
    options.securityCode = options.passCode = installation.linkCode;
    m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
    ASSERT_TRUE(m_unit->Start());
    std::array<uint8_t, 64> header{};
    header[0x0C] = 0x55;
    header[0x0D] = 0xAA; // the audit key's marker
    // This byte comes back as variable 18 of the information dialog, where the test expects 9.
    header[0x35] = 9;    // user code 9
    std::tm clock{};
    // Years count from 1900 and months from 0, so 126 and 11 give December 2026. tm_wday stays 0,
    // which would mean Sunday, so the Tuesday expected below cannot come from that field.
    clock.tm_year = 126;
    clock.tm_mon = 11;
    clock.tm_mday = 15; // a Tuesday
    clock.tm_hour = 9;
    m_unit->PresentMedium(progsim::MakeAuditKey(header, clock, "DXS*1\r\n"));
    // Started after the unit, because the ini has to carry the unit's terminal path as DriverName.
    StartProgram(1, "[Settings]\r\nDriverName=" + m_unit->TerminalPath() + "\r\n");

    int dialogId = 0, type = 0;
    QString time;
    int32_t userCode = -1;
    bool watching = true;
    // Polls every 20 ms from inside the command's modal loops until the information dialog is
    // active, then records its contents, cancels it and stops rearming. It is a named
    // std::function because it has to pass itself to the next timer.
    std::function<void()> waitForInfo = [&] {
        if (!watching)
            return;
        // Acknowledges a message so that the command can go on. The active modal widget is asked
        // for again afterwards, since closing the message may have changed it.
        if (auto* message = qobject_cast<CMessageDlg*>(QApplication::activeModalWidget()))
            message->RunCommand(IDOK);
        auto* info = qobject_cast<editors::CAuditInfoTplDlg*>(QApplication::activeModalWidget());
        if (!info) {
            QTimer::singleShot(20, waitForInfo);
            return;
        }
        dialogId = info->GetDialogId();
        type = info->GetKeyType();
        // If the variable is missing, userCode keeps its -1 and the check for 9 fails.
        if (const CMemVar* var = FindMemVarById(info->GetSource(), 18))
            userCode = var->GetValue(0);
        time = info->GetDlgItemText(editors::CAuditInfoTplDlg::IDC_TIME);
        info->RunCommand(IDCANCEL);
    };
    QTimer::singleShot(0, waitForInfo);
    EXPECT_TRUE(m_program->frame().ExecuteCommand(cmd::kReadAuditKeyInfo));
    EXPECT_EQ(dialogId, 192);
    EXPECT_EQ(type, 18);
    EXPECT_EQ(userCode, 9);
    EXPECT_EQ(time, "Tuesday 15/12/26 09:00:00"); // the key's clock with its day of the week
    EXPECT_EQ(m_program->boxes().Count(), 0);

    // No key: the transfer dialog reports it and no information follows.
    m_unit->RemoveMedium();
    // Clears the 192 left by the first reading, so that a dialog appearing now would be noticed.
    // The watch ended with that reading and has to be armed again.
    dialogId = 0;
    QTimer::singleShot(0, waitForInfo);
    m_program->frame().ExecuteCommand(cmd::kReadAuditKeyInfo);
    watching = false;
    // With no information dialog the watch keeps rearming itself. The 50 ms exceed the 20 ms
    // interval, so the pending timer fires, sees watching false and returns while the captured
    // locals still exist.
    QTest::qWait(50); // the watch ends
    EXPECT_EQ(dialogId, 0);
    EXPECT_GE(m_program->boxes().Count(), 1);
}

// A view that takes more than its tooltips.
class FontTaker : public QWidget, public PreferencesTarget {
public:
    using QWidget::QWidget;
    void ApplyPreferences(bool toolTips, const QFont& memoryFont) override {
        tips = toolTips;
        font = memoryFont;
    }
    // Starts true, so a false can only come from ApplyPreferences.
    bool tips = true;
    QFont font;
};

TEST_F(KeyInfoDialogs, PreferencesReachTheViewsOfOpenWindows) {
    StartProgram(1, "[MemFont]\r\nFaceName=Liberation Mono\r\nHeight=-16\r\nSize=12\r\n");
    CChildFrame* window = m_program->app().Window(WindowKind::Main);
    ASSERT_NE(window, nullptr);
    platform::ui::DialogTemplate tpl;
    tpl.dlu = QSize(50, 20);
    auto* form = new platform::ui::FormView(tpl, m_program->app().Context().Texts(), window);
    // Switched on beforehand, so that staying on after Cancel and going off after OK can be told
    // apart.
    form->EnableToolTips(true);
    auto* taker = new FontTaker(window);
    // The memory window's hex view, given another font meanwhile, takes the memory font again.
    m_program->app().OnMemoryWindow();
    CKvMemDlg* memory = m_program->app().MemoryView();
    ASSERT_NE(memory, nullptr);
    // A different family and size, so the later checks pass only if the view is really given the
    // memory font again.
    memory->HexView().setFont(QFont("Liberation Sans", 30));

    // Cancel changes nothing; OK with tooltips off reaches both.
    for (const int answer : {IDCANCEL, IDOK}) {
        QTimer::singleShot(0, [answer] {
            auto* dlg = qobject_cast<CProgPreferencesDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            // Cleared in both rounds, so the Cancel round also shows that an edited box is
            // discarded.
            dlg->CheckDlgButton(CProgPreferencesDlg::IDC_ONLINE_HELP, 0);
            dlg->RunCommand(answer);
        });
        m_program->frame().ExecuteCommand(cmd::kPreferences);
        EXPECT_EQ(form->ToolTipsEnabled(), answer == IDCANCEL) << answer;
        EXPECT_EQ(taker->tips, answer == IDCANCEL) << answer;
    }
    EXPECT_EQ(taker->font.family(), "Liberation Mono");
    // The font is the one of the [MemFont] description (height in pixels); Size is only shown.
    EXPECT_EQ(taker->font.pixelSize(), 16);
    EXPECT_TRUE(taker->font.fixedPitch());
    EXPECT_EQ(memory->HexView().font().family(), "Liberation Mono");
    EXPECT_EQ(memory->HexView().font().pixelSize(), 16);
    EXPECT_FALSE(memory->ToolTipsEnabled());
}

// Pictures of the two dialogs in both languages.
TEST_F(KeyInfoDialogs, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        // Starts a fresh program for each language. The dialogs of the previous round are locals
        // of the loop body, so they are gone before the frame given to them is replaced.
        StartProgram(language);
        CMemVarList list;
        CKvConfFile conf(m_work.Path(), 7);
        CVarList ids;
        ASSERT_TRUE(conf.GetTypeCfg(list, &ids, 1, m_work.File("KeyDesc/IdKey.txt"), false));
        SetVarValueById(list, 10, 1250, 0);
        editors::CInvalidKeyInfoDlg invalid(2, list, *m_editor, Frame());
        invalid.Create();
        EXPECT_FALSE(
            platform::ui::SaveScreenshot(&invalid, folder, QStringLiteral("kestrix_invalidkey_") + tag)
                .isEmpty());
        // Comparing with an empty vector, rather than testing for emptiness, makes a failure print
        // the problems found.
        EXPECT_EQ(testsupport::LayoutProblems(&invalid), std::vector<std::string>{}) << tag;
        invalid.RunCommand(IDOK);
        CVar userCode(18, "USER_CODE", true, 'N', 0, "0", 0, 65535, 1, -1, false, false, 0);
        editors::CUserCodeDlg ask(userCode, *m_editor, Frame());
        ask.Create();
        EXPECT_FALSE(
            platform::ui::SaveScreenshot(&ask, folder, QStringLiteral("kestrix_usercode_") + tag).isEmpty());
        EXPECT_EQ(testsupport::LayoutProblems(&ask), std::vector<std::string>{}) << tag;
        ask.RunCommand(IDCANCEL);
    }
}

} // namespace
