// The main programming window of the real program, offscreen, against the simulated programmer
// unit: its controls and settings, reading a key into its contents editor, programming runs from
// a template (user codes, counts, the template file, a stop and failures in the middle), and the
// master key with Update Pin.
#include <QAction>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <gtest/gtest.h>

#include "MainWindowSupport.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/types/CReadAuditDlg.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"
#include "kestrix/shell/dialogs/CKeyTypeDlg.h"
#include "kestrix/shell/windows/CChildFrame.h"
#include "kestrix/shell/windows/CFirstPage.h"
#include "platform/core/SteadyClock.h"
#include "platform/core/TextFile.h"
#include "platform/ui/NewTypeDialog.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/StdCommands.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowTestSupport.h"
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/ProgrammerUnit.h"

namespace fs = std::filesystem;
using namespace kestrix;
using namespace kestrix::shell;
using namespace mainwintest;
using editors::CVarPageDlg;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_mainwin", true));

TEST_F(MainWindow, ControlsFollowTheSettingsAndGoBackIntoThem) {
    const std::string longPath = "/" + std::string(300, 'p');
    Setting("Config", "UseTmpl", "1");
    Setting("Config", "TmplName", "");
    Setting("Config", "TmplType", "USER KEY TYPE 1");
    Setting("Config", "NumOfKey", "7");
    Setting("Config", "UserCode", "0");
    Start();
    CFirstPage& page = *Page();
    EXPECT_EQ(page.size(), page.TemplateSize()); // the frame fits the form
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_COUNT), "7");
    // The count label's mnemonic leads to the count.
    EXPECT_EQ(page.Item<QLabel>(CFirstPage::IDC_COUNT_LABEL)->buddy(),
              page.GetDlgItem(CFirstPage::IDC_COUNT));
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_TYPE), "USER KEY TYPE 1");
    EXPECT_EQ(page.IsDlgButtonChecked(CFirstPage::IDC_INCREMENT), 0);
    // Use Template with no file: nothing to format; without the template Format is offered.
    EXPECT_FALSE(page.IsItemEnabled(CFirstPage::IDC_FORMAT));
    EXPECT_TRUE(page.IsItemEnabled(CFirstPage::IDC_BROWSE));
    page.CheckDlgButton(CFirstPage::IDC_USE_TEMPLATE, 0);
    page.RunCommand(CFirstPage::IDC_USE_TEMPLATE);
    EXPECT_TRUE(page.IsItemEnabled(CFirstPage::IDC_FORMAT));
    EXPECT_FALSE(page.IsItemEnabled(CFirstPage::IDC_BROWSE));
    EXPECT_FALSE(page.IsItemEnabled(CFirstPage::IDC_TEMPLATE_PATH));
    // No master key: no padlock, Update Pin off, Load Master offers loading.
    EXPECT_FALSE(page.IsItemVisible(CFirstPage::IDC_MASTER_LABEL));
    EXPECT_FALSE(page.IsItemEnabled(CFirstPage::IDC_UPDATE_PIN));
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_LOAD_MASTER), Msg(223));
    EXPECT_EQ(page.ToolTipFor(CFirstPage::IDC_LOAD_MASTER), Msg(242));

    // Browse: Cancel changes nothing; a template sets the path and its type's name.
    page.CheckDlgButton(CFirstPage::IDC_USE_TEMPLATE, 1);
    page.RunCommand(CFirstPage::IDC_USE_TEMPLATE);
    m_program->files().QueueAnswer(std::nullopt);
    page.RunCommand(CFirstPage::IDC_BROWSE);
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_TEMPLATE_PATH), "");
    m_program->files().QueueAnswer(QString::fromStdString(m_template));
    page.RunCommand(CFirstPage::IDC_BROWSE);
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_TEMPLATE_PATH).toStdString(), m_template);
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_TYPE), Msg(75));
    EXPECT_TRUE(page.IsItemEnabled(CFirstPage::IDC_FORMAT));
    EXPECT_EQ(Boxes().Count(), 0);

    // Closing keeps everything in the settings (the path cut to 259 characters); reopening
    // shows it again.
    page.CheckDlgButton(CFirstPage::IDC_INCREMENT, 1);
    page.RunCommand(CFirstPage::IDC_INCREMENT);
    EXPECT_EQ(m_program->app().Settings().userCode, 1); // at once
    page.SetDlgItemText(CFirstPage::IDC_COUNT, "12");
    page.SetDlgItemText(CFirstPage::IDC_TEMPLATE_PATH, QString::fromStdString(longPath));
    m_program->app().MainFrame()->ExecuteCommand(cmd::kMainWindow);
    EXPECT_EQ(Page(), nullptr);
    const KestrixSettings& s = m_program->app().Settings();
    EXPECT_EQ(s.tmplName, longPath.substr(0, 259));
    EXPECT_EQ(s.numOfKey, 12);
    EXPECT_EQ(s.useTmpl, 1);
    EXPECT_EQ(s.tmplType, Msg(75).toStdString());
    m_program->app().MainFrame()->ExecuteCommand(cmd::kMainWindow);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->GetDlgItemText(CFirstPage::IDC_COUNT), "12");
    EXPECT_EQ(Page()->IsDlgButtonChecked(CFirstPage::IDC_INCREMENT), 1);
    EXPECT_EQ(Page()->GetDlgItemText(CFirstPage::IDC_TEMPLATE_PATH).toStdString(), longPath.substr(0, 259));

    // The program's exit writes what the open window shows.
    Page()->SetDlgItemText(CFirstPage::IDC_COUNT, "5");
    m_program->Quit();
    EXPECT_NE(m_work.Read("Kestrix.ini").find("NumOfKey=5\r\n"), std::string::npos);
}

TEST_F(MainWindow, ScreenshotsInBothLanguages) {
    RunSettings(3);
    for (const int language : {1, 0}) {
        Setting("Config", "Language", std::to_string(language));
        Start();
        QWidget* window = Page()->parentWidget();
        EXPECT_EQ(Page()->GetDlgItemText(CFirstPage::IDC_TITLE), Msg(515));
        EXPECT_EQ(static_cast<CChildFrame*>(window)->Title(), Msg(34));
        // Every text fits; the two pictures lie on the title's band by design.
        std::vector<std::string> problems = testsupport::LayoutProblems(Page());
        std::erase_if(problems, [](const std::string& p) { return p.ends_with("and QLabel \"\""); });
        EXPECT_EQ(problems, std::vector<std::string>{}) << language;
        // The padlock's word stands whole in its picture: the last column is background only.
        const QImage master = Page()->Item<QLabel>(CFirstPage::IDC_MASTER_LABEL)->pixmap().toImage();
        ASSERT_FALSE(master.isNull());
        for (int y = 0; y < master.height(); ++y)
            EXPECT_EQ(master.pixelColor(master.width() - 1, y), master.pixelColor(master.width() - 1, 0))
                << y;
        const QString name = language == 1 ? "kestrix-main-window-eng" : "kestrix-main-window-ita";
        EXPECT_FALSE(platform::ui::SaveScreenshot(Page()->parentWidget()->parentWidget(),
                                                  platform::ui::ScreenshotFolder(SUITE_BIN_DIR), name)
                         .isEmpty());
        m_program.reset();
    }
}

TEST_F(MainWindow, ReadingAsksThePinsAndOpensTheContentsEditor) {
    const progsim::Medium key = TemplateKey(m_template);
    m_unit->PresentMedium(key);
    Start();
    Answerer answerer;
    answerer.Then<CInsertPinsDlg>([](CInsertPinsDlg& dlg) {
        dlg.CheckRadioButton(CInsertPinsDlg::IDC_TYPED, CInsertPinsDlg::IDC_FROM_FILE,
                             CInsertPinsDlg::IDC_TYPED);
        dlg.SetDlgItemText(CInsertPinsDlg::IDC_PIN1, QString::number(kPin1));
        dlg.SetDlgItemText(CInsertPinsDlg::IDC_PIN2, QString::number(kPin2));
        dlg.RunCommand(IDOK);
    });
    int dialogId = 0, page = -1, type = 0;
    int32_t userCode = 0, pin1 = 0;
    answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
        dialogId = editor.GetDialogId();
        page = editor.GetPageKind();
        type = editor.GetKeyType();
        userCode = FindMemVarById(editor.GetSource(), 18)->GetValue(0);
        pin1 = FindMemVarById(editor.GetSource(), 2)->GetValue(0);
        editor.RunCommand(IDCANCEL);
    });
    Page()->RunCommand(CFirstPage::IDC_READ);
    EXPECT_EQ(answerer.Waiting(), 0u);
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_EQ(dialogId, 164); // the credit key's contents
    EXPECT_EQ(page, CVarPageDlg::ContentsPage);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(userCode, kFirstUserCode);
    EXPECT_EQ(pin1, kPin1);
    EXPECT_EQ(Boxes().Count(), 0);

    // Cancel in the PINs dialog: no reading at all.
    const int requests = m_unit->Counters().requests;
    answerer.Then<CInsertPinsDlg>([](CInsertPinsDlg& dlg) { dlg.RunCommand(IDCANCEL); });
    Page()->RunCommand(CFirstPage::IDC_READ);
    EXPECT_EQ(m_unit->Counters().requests, requests);
}

TEST_F(MainWindow, NewWindowOfTheChosenDocumentType) {
    Start();
    CMainFrame& frame = *m_program->app().MainFrame();
    frame.ExecuteCommand(cmd::kMainWindow);
    ASSERT_EQ(Page(), nullptr);
    Answerer answerer;
    const auto choose = [&](int row) {
        answerer.Then<platform::ui::NewTypeDialog>([row](platform::ui::NewTypeDialog& dlg) {
            auto* list = dlg.Item<QListWidget>(platform::ui::NewTypeDialog::IDC_TYPES);
            EXPECT_EQ(list->count(), 3);
            if (row < 0) {
                dlg.RunCommand(IDCANCEL);
                return;
            }
            list->setCurrentRow(row);
            dlg.RunCommand(IDOK);
        });
        EXPECT_TRUE(
            frame.Action(platform::ui::StdCommand::FileNew)->shortcut().matches(QKeySequence("Ctrl+N")));
        frame.ExecuteCommand(platform::ui::StdCommand::FileNew);
    };
    choose(-1);
    EXPECT_EQ(Page(), nullptr);
    choose(0);
    EXPECT_NE(Page(), nullptr);
    choose(2); // the totals window, no password set
    EXPECT_NE(m_program->app().Window(WindowKind::Totals), nullptr);
    EXPECT_TRUE(answerer.Unexpected().empty());
}

TEST_F(MainWindow, NewAndOpenedTemplatesInTheTemplateEditor) {
    Start();
    KestrixSettings& s = m_program->app().Settings();
    s.pin1 = 11;
    s.pin2 = 12;
    s.accessKey1 = 13;
    s.accessKey2 = 14;
    s.operatorCode = 15;
    Answerer answerer;
    int types = 0;
    answerer.Then<CKeyTypeDlg>([&](CKeyTypeDlg& dlg) {
        types = dlg.Item<QListWidget>(CKeyTypeDlg::IDC_TYPES)->count();
        dlg.RunCommand(IDOK); // the first type, 1
    });
    std::vector<int32_t> values;
    bool checksum = true;
    answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
        EXPECT_EQ(editor.GetDialogId(), 134);
        EXPECT_EQ(editor.GetPageKind(), CVarPageDlg::TemplatePage);
        checksum = editor.GetChecksumFlag();
        for (uint16_t id : {2, 3, 900, 901, 16})
            values.push_back(FindMemVarById(editor.GetSource(), id)->GetValue(0));
        editor.RunCommand(IDCANCEL);
    });
    Page()->RunCommand(CFirstPage::IDC_NEW);
    EXPECT_EQ(types, 17); // neither access key type
    EXPECT_EQ(values, (std::vector<int32_t>{11, 12, 13, 14, 15}));
    EXPECT_FALSE(checksum); // a new template has no checksum to check yet

    // Open: the file's own values, its checksum checked; the window's template stays as it was.
    std::string file;
    answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
        file = editor.GetCfgFileName();
        checksum = editor.GetChecksumFlag();
        EXPECT_EQ(FindMemVarById(editor.GetSource(), 2)->GetValue(0), kPin1);
        editor.RunCommand(IDCANCEL);
    });
    m_program->files().QueueAnswer(QString::fromStdString(m_template));
    Page()->RunCommand(CFirstPage::IDC_OPEN);
    EXPECT_EQ(file, m_template);
    EXPECT_TRUE(checksum);
    EXPECT_EQ(Page()->GetDlgItemText(CFirstPage::IDC_TEMPLATE_PATH), "");
    EXPECT_EQ(answerer.Waiting(), 0u);
    EXPECT_TRUE(answerer.Unexpected().empty());
}

TEST_F(MainWindow, AuditKeysReadOpenTheAuditDialogAndMakerKeysNoEditor) {
    std::array<uint8_t, 64> header{};
    header[0x0C] = 0x55;
    header[0x0D] = 0xAA; // the audit key's marker
    header[0x35] = 9;    // its user code
    std::tm clock{};
    clock.tm_year = 124;
    clock.tm_mday = 1;
    const progsim::Medium audit = progsim::MakeAuditKey(header, clock, "DXS*TST*VA*V0/6*1\r\nID1*9\r\n");
    const progsim::Medium maker = progsim::MakeKey(progsim::KindMakerKey, std::vector<uint8_t>(1024, 0), {});
    Start();
    struct Case {
        const char* name;
        progsim::Medium medium;
        bool auditDialog;
        std::vector<QString> boxes;
    };
    const std::string target = m_work.File("audit-out.txt");
    for (const Case& c : {Case{"audit key", audit, true, {}}, Case{"maker key", maker, false, {Msg(713)}}}) {
        SCOPED_TRACE(c.name);
        m_unit->PresentMedium(c.medium);
        Boxes().Clear();
        Answerer answerer;
        answerer.Then<CInsertPinsDlg>([](CInsertPinsDlg& dlg) { dlg.RunCommand(IDOK); });
        // The audit key dialog names no target of its own: closing it asks where the audit goes.
        int32_t userCode = -1;
        if (c.auditDialog) {
            answerer.Then<editors::CReadAuditDlg>([&](editors::CReadAuditDlg& dlg) {
                EXPECT_EQ(dlg.GetDialogId(), editors::CReadAuditDlg::IDD);
                EXPECT_EQ(dlg.GetTargetFile(), "");
                userCode = FindMemVarById(dlg.GetSource(), 18)->GetValue(0);
                // Closed once the answer has returned: closing shows a message the answerer notes.
                QTimer::singleShot(0, &dlg, [&dlg] { dlg.RunCommand(IDCANCEL); });
            });
            m_program->files().QueueAnswer(QString::fromStdString(target));
        }
        Page()->RunCommand(CFirstPage::IDC_READ);
        EXPECT_EQ(answerer.Waiting(), 0u);
        EXPECT_TRUE(answerer.Unexpected().empty()); // no editor
        std::vector<QString> texts;
        for (const auto& box : Boxes().Boxes())
            texts.push_back(box.text);
        EXPECT_EQ(texts, c.boxes);
        if (c.auditDialog) {
            EXPECT_EQ(userCode, 9);
            const std::string saved = platform::ReadFileBytes(target).value_or("");
            EXPECT_NE(saved.find("ID1*9"), std::string::npos) << saved;
            EXPECT_EQ(answerer.Messages().size(), 1u); // where the audit was saved
        }
    }
}

TEST_F(MainWindow, RunOfAChosenTypeOffersTheAccessKeyOfAMasterOnlyAndWritesNothingWhenCancelled) {
    // Cancel in the editor, or in the save dialog that the editor's OK opens for the new
    // template: the run ends before anything reaches the unit.
    struct Case {
        const char* name;
        int editorAnswer;
        int saveDialogs;
    } cases[] = {{"editor cancelled", IDCANCEL, 0}, {"save dialog cancelled", IDOK, 1}};
    Setting("Config", "UseTmpl", "0");
    m_unit->PresentMedium(progsim::MakeBlankKey());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Answerer answerer;
        int types = 0;
        answerer.Then<CKeyTypeDlg>([&](CKeyTypeDlg& dlg) {
            types = dlg.Item<QListWidget>(CKeyTypeDlg::IDC_TYPES)->count();
            dlg.RunCommand(IDOK);
        });
        bool checksum = true;
        answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
            checksum = editor.GetChecksumFlag();
            editor.RunCommand(c.editorAnswer);
        });
        m_program->files().QueueAnswer(std::nullopt);
        const int requests = m_unit->Counters().requests;
        Page()->RunCommand(CFirstPage::IDC_FORMAT);
        EXPECT_EQ(types, 18); // type 25 but not 26 without a master key
        EXPECT_FALSE(checksum);
        EXPECT_EQ(m_program->files().Count(), c.saveDialogs);
        EXPECT_EQ(m_unit->Counters().requests, requests);
        EXPECT_EQ(answerer.Waiting(), 0u);
        EXPECT_TRUE(answerer.Unexpected().empty());
    }
}

// Browse in the read-PINs dialog offers the types by their names and reads the file of a maker's
// key (type 27, known only by the installation's maker code), as the window's own file commands.
TEST_F(MainWindow, ReadPinsBrowseNamesTheTypesAndKnowsTheMakerKey) {
    const MakerKeyCode& maker = m_installation.makerCode;
    const std::string file = m_work.Write(
        "maker.cfg", "PASSWORD*" + std::to_string(maker.code1) + "\r\nPIN1*" + std::to_string(maker.code2) +
                         "\r\nPIN2*" + std::to_string(maker.code3) + "\r\n");
    Start();
    Answerer answerer;
    answerer.Then<CInsertPinsDlg>([&](CInsertPinsDlg& dlg) {
        dlg.CheckRadioButton(CInsertPinsDlg::IDC_TYPED, CInsertPinsDlg::IDC_FROM_FILE,
                             CInsertPinsDlg::IDC_FROM_FILE);
        dlg.RunCommand(CInsertPinsDlg::IDC_FROM_FILE);
        m_program->files().QueueAnswer(QString::fromStdString(file));
        dlg.RunCommand(CInsertPinsDlg::IDC_BROWSE);
        EXPECT_EQ(dlg.GetDlgItemText(CInsertPinsDlg::IDC_FILE).toStdString(), file);
        dlg.RunCommand(IDOK);
    });
    uint16_t pin1 = 0, pin2 = 0;
    uint8_t pw[3] = {};
    ASSERT_TRUE(m_program->app().GetReadPins(pin1, pin2, pw[0], pw[1], pw[2]));
    EXPECT_EQ(Boxes().Count(), 0);
    ASSERT_EQ(m_program->files().Count(), 1);
    const QString filter = m_program->files().LastOptions().filter;
    EXPECT_TRUE(filter.startsWith(Msg(75) + " (*.US1)|*.US1|")) << filter.toStdString();
    EXPECT_EQ(pin1, maker.code2);
    EXPECT_EQ(pin2, maker.code3);
    EXPECT_EQ(pw[0], static_cast<uint8_t>(maker.code1 >> 16));
    EXPECT_EQ(pw[2], static_cast<uint8_t>(maker.code1));
    EXPECT_EQ(answerer.Waiting(), 0u);
}

// With Online help on, the buttons of the form show their tooltips when the pointer rests on
// them, also while another window is the active one; with it off, none.
TEST_F(MainWindow, ButtonsShowTheirTooltipsWithOnlineHelpOn) {
    const std::pair<int, int> tips[] = {
        {CFirstPage::IDC_NEW, 225}, {CFirstPage::IDC_FORMAT, 232}, {CFirstPage::IDC_LOAD_MASTER, 242}};
    for (const char* on : {"1", "0"}) {
        Setting("Config", "ToolTips", on);
        Start();
        QWidget* frame = m_program->app().MainFrame();
        frame->show();
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_FALSE(frame->isActiveWindow());
        for (const auto& [id, msg] : tips) {
            QWidget* button = Page()->GetDlgItem(id);
            ASSERT_NE(button, nullptr);
            QTest::mouseMove(Page(), QPoint(1, 1));
            QToolTip::hideText();
            QTest::mouseMove(button, button->rect().center());
            // The tooltip comes after the pointer has rested a while.
            const QString expected = *on == '1' ? Msg(msg) : QString();
            const auto shown = [] { return QToolTip::isVisible() ? QToolTip::text() : QString(); };
            QTest::qWaitFor([&] { return !shown().isEmpty() && shown() == expected; },
                            expected.isEmpty() ? 1200 : 30000); // a long limit only ends a hang
            EXPECT_EQ(shown().toStdString(), expected.toStdString())
                << "control " << id << ", ToolTips=" << on;
        }
        m_program.reset();
    }
}

// A count that does not fit is refused with the range message before anything is opened or
// written, and never reaches the settings wrapped.
TEST_F(MainWindow, ACountThatDoesNotFitIsRefused) {
    RunSettings(4);
    Start();
    const int requests = m_unit->Counters().requests;
    for (const char* count : {"9999999999", "2147483648", "99999999999999999999999"}) {
        SCOPED_TRACE(count);
        Boxes().Clear();
        Answerer answerer;
        Page()->SetDlgItemText(CFirstPage::IDC_COUNT, count);
        Page()->RunCommand(CFirstPage::IDC_FORMAT);
        ASSERT_EQ(Boxes().Count(), 1);
        EXPECT_EQ(Boxes().Last().text, "The value must lie between 0 and 2147483647");
        EXPECT_TRUE(answerer.Unexpected().empty()); // no editor opened
        EXPECT_EQ(Page()->GetDlgItemText(CFirstPage::IDC_COUNT), count);
        Page()->SaveControls();
        EXPECT_EQ(m_program->app().Settings().numOfKey, 4);
    }
    EXPECT_EQ(m_unit->Counters().requests, requests);
    Page()->SetDlgItemText(CFirstPage::IDC_COUNT, "2147483647");
    Page()->SaveControls();
    EXPECT_EQ(m_program->app().Settings().numOfKey, 2147483647);
}

} // namespace
