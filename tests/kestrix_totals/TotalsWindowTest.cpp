// The totals window in the running program: the operations of the log with their sums, the credit
// totals, the resets, and the rows the worker adds while a robot run programs keys on the
// simulated unit.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QTimer>
#include <cerrno>
#include <filesystem>

#include "TotalsSupport.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CProgTransferDlg.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "kestrix/shell/dialogs/CProgPreferencesDlg.h"
#include "platform/core/SteadyClock.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/WindowTestSupport.h"
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/KeyRobot.h"

namespace fs = std::filesystem;
using namespace kestrix::shell;
using namespace totalstest;
using namespace platform::msgbox;

namespace {

// Registered during static initialisation, before the tests run, so the environment is set up
// ahead of the first test and torn down after the last. googletest takes ownership of the object;
// the pointer exists only to give the registering call a variable to initialise and must not be
// deleted here.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_totals", true));

// A log with the lines a real one may hold: a row without user code, an incomplete line, a sixth
// field, an unknown kind and a last line without its line end.
const std::string kLog = LogLine("14/12/26 10:00:00", 1, "42", 0, 1234) +
                         LogLine("14/12/26 10:01:00", 6, "", 1, 7) + "14/12/26 10:02:00\t3\t5\r\n" +
                         "14/12/26 10:03:00\t3\t9\t5\t250\textra\r\n" +
                         LogLine("14/12/26 10:04:00", 1, "42", 2, 0) + "14/12/26 10:05:00\t4\t100\t1\t99";

// googletest builds a new fixture object for each test, so each one starts with its own working
// folder and nothing a reset deletes carries over. Tests that need other files change the folder
// before they construct TotalsProgram, which is given the folder's path.
class TotalsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Two decimals for NCU amounts: the expected texts below depend on it, for example 1234
        // shown as "12.34".
        m_work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\n");
        m_work.Write("Data/Report.txt", kLog);
    }
    std::string ReportPath() const { return m_work.File("Data/Report.txt"); }
    WorkFolder m_work;
};

// Checks two independent sources in one window: the list and report sums come from the log file,
// the credit totals from the settings. The totals are set before the window opens, so opening
// alone has to show them.
TEST_F(TotalsWindow, ShowsTheRowsAndSumsOfTheLog) {
    TotalsProgram program(m_work);
    ASSERT_TRUE(program.Start());
    // A reference into the live settings, so the assignments below change what the program itself
    // holds.
    auto& totals = program.app().Settings().totals;
    totals[kestrix::operations::TotalNcuProgrammed] = 1234;
    totals[kestrix::operations::TotalEuroAdded] = 5;
    totals[kestrix::operations::TotalKeys] = 3;
    // A negative count is shown as it stands, "-1", and like the key count it takes no decimal
    // point.
    totals[kestrix::operations::TotalCards] = -1;
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(program.app().Window(WindowKind::Totals)->Title(), "Audit Window");

    QTreeWidget* list = view->List();
    // Six lines in the log give five rows: the third has only three fields and is left out without
    // a message.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    // User codes are padded to five digits, so "42" becomes "00042", while a missing code stays
    // blank. The line with kind 5 is listed as "Credit deleted", just like kind 2, and its sixth
    // field is ignored. The last line counts although it has no line end.
    const std::vector<QStringList> rows = {
        {"14/12/26 10:00:00", "USER KEY TYPE 1", "00042", "Programmed", "12.34"},
        {"14/12/26 10:01:00", "CURRENCY CONVERSION KEY", "", "Credit added", "0.07"},
        {"14/12/26 10:03:00", "EURO USER KEY TYPE 1", "00009", "Credit deleted", "2.50"},
        {"14/12/26 10:04:00", "USER KEY TYPE 1", "00042", "Credit deleted", "0.00"},
        {"14/12/26 10:05:00", "EURO USER KEY TYPE 2", "00100", "Credit added", "0.99"},
    };
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(RowTexts(list, r), rows[static_cast<size_t>(r)]) << r;
    EXPECT_EQ(list->headerItem()->text(CKvTotDlg::ColumnUserCode), "User code");

    // Gathers the texts of several controls in the order of the ids, so that one comparison covers
    // a whole group and a failure prints all of it.
    const auto texts = [&](std::initializer_list<int> ids) {
        QStringList shown;
        for (int id : ids)
            shown << view->GetDlgItemText(id);
        return shown;
    };
    using V = CKvTotDlg;
    const std::initializer_list<int> report = {V::IDC_REPORT_NCU_PROGRAMMED, V::IDC_REPORT_NCU_ADDED,
                                               V::IDC_REPORT_NCU_DELETED,    V::IDC_REPORT_EURO_PROGRAMMED,
                                               V::IDC_REPORT_EURO_ADDED,     V::IDC_REPORT_EURO_DELETED};
    // Types 1 and 6 add to the NCU sums, types 3 and 4 to the Euro sums. So 1234 gives 12.34
    // programmed and 7 gives 0.07 added, while the Euro side gets 99 added and 250 deleted, the
    // latter from the line with the unknown kind.
    EXPECT_EQ(texts(report), (QStringList{"12.34", "0.07", "0.00", "0.00", "0.99", "2.50"}));
    // NCU added reads 0.00 here although the report above says 0.07: the credit totals are not
    // recomputed from the log.
    EXPECT_EQ(texts({V::IDC_NCU_PROGRAMMED, V::IDC_NCU_ADDED, V::IDC_EURO_ADDED, V::IDC_KEYS, V::IDC_CARDS}),
              (QStringList{"12.34", "0.00", "0.05", "3", "-1"}));
    // Tooltips: the report totals say they cover the listed operations.
    EXPECT_EQ(view->ToolTipFor(V::IDC_REPORT_NCU_PROGRAMMED),
              "NCU credit programmed in the listed operations");
    EXPECT_EQ(view->ToolTipFor(V::IDC_RESET_KEYS), "Reset the number of keys");

    // Fewer decimals move the point of every NCU amount, from the same integers; Euro stays.
    program.app().Settings().dpp = 1;
    // A change in the settings is not expected to reach the window by itself; ShowTotals writes
    // the texts again. With one decimal 1234 becomes "123.4" and 7 becomes "0.7".
    view->ShowTotals();
    EXPECT_EQ(texts(report), (QStringList{"123.4", "0.7", "0.0", "0.00", "0.99", "2.50"}));
    EXPECT_EQ(list->topLevelItem(0)->text(CKvTotDlg::ColumnAmount), "123.4");
    EXPECT_EQ(list->topLevelItem(1)->text(CKvTotDlg::ColumnAmount), "0.7");
    // The third row is a Euro operation, so its 250 keeps two decimals whatever dpp says.
    EXPECT_EQ(list->topLevelItem(2)->text(CKvTotDlg::ColumnAmount), "2.50");
    EXPECT_EQ(view->GetDlgItemText(V::IDC_NCU_PROGRAMMED), "123.4");
    program.app().Settings().dpp = 0;
    view->ShowTotals();
    // With no decimals the point disappears as well: 7 is shown as "7", not "7.".
    EXPECT_EQ(list->topLevelItem(1)->text(CKvTotDlg::ColumnAmount), "7");
    // Neither the incomplete line nor the unknown kind may raise a message box.
    EXPECT_EQ(program.boxes().Count(), 0);
}

// Changes language and decimals through the preferences dialog while the totals window is open.
// Unlike the test above it does not call ShowTotals, so the window must be refreshed by the
// command itself.
TEST_F(TotalsWindow, PreferencesRelabelTheWindowAndMoveTheNcuPoint) {
    // Takes the place of the fixture's settings before the program is built; language 0 gives the
    // Italian texts expected first.
    m_work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\nLanguage=0\r\n");
    TotalsProgram program(m_work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(program.app().Window(WindowKind::Totals)->Title(), "Finestra audit");
    // mid(3) drops the date, operation and user code columns and leaves the kind and the amount.
    EXPECT_EQ(RowTexts(view->List(), 0).mid(3), (QStringList{"Programmazione", "12.34"}));
    // The operation column shows its texts whole, in either language.
    const auto operationsCutOff = [view] {
        QTreeWidget* list = view->List();
        QStringList cut;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QString text = list->topLevelItem(r)->text(CKvTotDlg::ColumnOperation);
            // Compares the column's width in pixels with the width of the text in the list's own
            // font, so the result follows the font in use rather than a fixed number.
            if (list->columnWidth(CKvTotDlg::ColumnOperation) < list->fontMetrics().horizontalAdvance(text))
                cut << text;
        }
        // The cut texts are joined into one string, so a failing comparison with "" names the
        // operations that do not fit.
        return cut.join(", ").toStdString();
    };
    EXPECT_EQ(operationsCutOff(), "");
    // Has to be arranged before the command is sent: the command opens a modal dialog and does not
    // return until that is closed. An ASSERT inside the lambda leaves only the lambda, not the
    // test.
    testsupport::WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CProgPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // Index 1 selects English, the language the texts are checked in after the dialog closes.
        dlg->Item<QComboBox>(CProgPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
        // Index 1 of this box means one decimal, which turns 12.34 into 123.4 below.
        dlg->Item<QComboBox>(CProgPreferencesDlg::IDC_DPP)->setCurrentIndex(1);
        dlg->RunCommand(IDOK);
    });
    program.frame().ExecuteCommand(cmd::kPreferences);
    EXPECT_EQ(program.app().Window(WindowKind::Totals)->Title(), "Audit Window");
    EXPECT_EQ(view->GetDlgItemText(1298), "REPORT");
    EXPECT_EQ(view->List()->headerItem()->text(CKvTotDlg::ColumnDate), "Date");
    EXPECT_EQ(RowTexts(view->List(), 0).mid(3), (QStringList{"Programmed", "123.4"}));
    // Measured again because the English operation texts have other lengths than the Italian ones.
    EXPECT_EQ(operationsCutOff(), "");
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED), "123.4");
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_EURO_DELETED), "2.50");
}

// Runs each reset through its whole sequence: the Yes/No question, then the password if one is
// set, and only then the clearing. A No or a cancelled password must leave both the totals and the
// log as they were.
TEST_F(TotalsWindow, ResetsAskAndClearWhatTheyName) {
    struct Case {
        const char* name;
        int button;
        std::vector<int> answers; // Yes/No boxes in order
        const char* password;     // typed in the password dialog (null: none asked / none set)
        bool setPassword;
        std::array<int32_t, 8> after; // credit totals afterwards, in the settings' order
        bool logKept;
    };
    // Eight different nonzero values, so a reset that clears the wrong total, or one too many,
    // shows in the comparison. Index 1 is the NCU added total and index 7 the cards.
    const std::array<int32_t, 8> start = {100, 200, 300, 400, 500, 600, 7, 8};
    using V = CKvTotDlg;
    const std::vector<Case> cases = {
        {"reset answered No: nothing changes, no password",
         V::IDC_RESET_NCU_ADDED,
         {IDNO},
         nullptr,
         true,
         start,
         true},
        {"reset of one total",
         V::IDC_RESET_NCU_ADDED,
         {IDYES},
         nullptr,
         false,
         {100, 0, 300, 400, 500, 600, 7, 8},
         true},
        {"reset of the cards with the password",
         V::IDC_RESET_CARDS,
         {IDYES},
         "tot",
         true,
         {100, 200, 300, 400, 500, 600, 7, 0},
         true},
        {"password cancelled", V::IDC_RESET_EURO_DELETED, {IDYES}, "", true, start, true},
        {"reset all clears every total and the log", V::IDC_RESET_ALL, {IDYES}, nullptr, false, {}, false},
        {"reset report keeps the totals", V::IDC_RESET_REPORT, {IDYES}, "tot", true, start, false},
        {"reset report answered No", V::IDC_RESET_REPORT, {IDNO}, nullptr, true, start, true},
    };
    // Each case gets its own folder and program, since a reset changes the settings and may delete
    // the log. The fixture's folder is not used, and no DPP is written here: NCU amounts in this
    // test appear without decimals.
    for (const Case& c : cases) {
        WorkFolder work;
        work.Write("Data/Report.txt", kLog);
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        program.app().Settings().totals = start;
        program.app().Settings().totalsPassword = c.setPassword ? "tot" : "";
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        // Answers are queued before the command because the boxes are answered while SendCommand
        // is running.
        for (int answer : c.answers)
            program.boxes().QueueAnswer(answer);
        // Set from inside the dialog handler, so it tells after the command whether the password
        // was really asked for.
        bool asked = false;
        if (c.password)
            testsupport::WhenModal([&](QWidget* w) {
                auto* dlg = qobject_cast<CPasswordDlg*>(w);
                ASSERT_NE(dlg, nullptr);
                asked = true;
                // A password with characters is typed and confirmed; one without any cancels the
                // dialog instead. A null pointer, tested above, means that no dialog is expected.
                if (*c.password) {
                    dlg->SetDlgItemText(CPasswordDlg::IDC_EDIT, c.password);
                    dlg->RunCommand(IDOK);
                } else {
                    dlg->EndDialog(IDCANCEL);
                }
            });
        view->SendCommand(c.button);
        EXPECT_EQ(asked, c.password != nullptr) << c.name;
        EXPECT_EQ(program.app().Settings().totals, c.after) << c.name;
        EXPECT_EQ(fs::exists(work.File("Data/Report.txt")), c.logKept) << c.name;
        // The list is read again after the log is gone: five rows while it exists, none
        // afterwards.
        EXPECT_EQ(view->List()->topLevelItemCount(), c.logKept ? 5 : 0) << c.name;
        if (!c.logKept) {
            EXPECT_EQ(view->GetDlgItemText(V::IDC_REPORT_NCU_PROGRAMMED), "0") << c.name;
        }
        // 200 appears as "200" when the total is kept and as "0" when it is cleared, so the form
        // has to follow the settings after the command.
        EXPECT_EQ(view->GetDlgItemText(V::IDC_NCU_ADDED), QString::number(c.after[1])) << c.name;
        // One box for each queued answer: a successful reset adds no confirmation. The password
        // dialog is not counted here, because it is not a message box.
        EXPECT_EQ(program.boxes().Count(), static_cast<int>(c.answers.size())) << c.name;
        EXPECT_EQ(program.boxes().PendingAnswers(), 0u) << c.name;
    }
}

// A log that does not exist is not a failure: the window opens empty, and resetting everything
// still clears the credit totals.
TEST_F(TotalsWindow, ResetAllWithoutLogShowsAnEmptyListAndNoMessage) {
    // Removed before the program starts, so the window finds no log when it opens.
    fs::remove(ReportPath());
    TotalsProgram program(m_work);
    ASSERT_TRUE(program.Start());
    program.app().Settings().totals = {1, 2, 3, 4, 5, 6, 7, 8};
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->List()->topLevelItemCount(), 0);
    program.boxes().QueueAnswer(IDYES);
    view->SendCommand(CKvTotDlg::IDC_RESET_ALL);
    EXPECT_EQ(program.app().Settings().totals, (std::array<int32_t, 8>{}));
    EXPECT_EQ(program.boxes().Count(), 1); // the question only
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_EURO_DELETED), "0.00");
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_KEYS), "0");
}

// Uses a real failure of the file system, whereas the next test supplies the error codes itself.
TEST_F(TotalsWindow, LogThatCannotBeDeletedForAnotherReasonIsReadAgainSilently) {
    // A folder in the log's place: it cannot be removed while it holds a file, and reads as empty.
    fs::remove(ReportPath());
    m_work.Write("Data/Report.txt/held", "x");
    TotalsProgram program(m_work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    program.boxes().QueueAnswer(IDYES);
    view->SendCommand(CKvTotDlg::IDC_RESET_REPORT);
    EXPECT_EQ(program.boxes().Count(), 1); // the question only
    // The reset must not delete a folder with its contents, only a log file.
    EXPECT_TRUE(fs::exists(m_work.File("Data/Report.txt/held")));
    EXPECT_EQ(view->List()->topLevelItemCount(), 0);
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED), "0.00");
}

// A log whose deletion is refused for lack of access stays, and so does the window: the list is
// not read again. Any other failure reads the log again without a word.
TEST_F(TotalsWindow, LogWhoseDeletionIsRefusedStaysAndTheWindowWithIt) {
    // A case pairs the button with the error code its deletion reports and says whether that code
    // counts as a refusal.
    struct Case {
        int button;
        int error;
        bool refused;
    };
    const Case cases[] = {
        {CKvTotDlg::IDC_RESET_REPORT, EACCES, true},
        {CKvTotDlg::IDC_RESET_ALL, EPERM, true},
        {CKvTotDlg::IDC_RESET_REPORT, EBUSY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        WorkFolder work;
        // Written here as well, since these folders are new and the expected "12.34" needs two
        // decimals.
        work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\n");
        work.Write("Data/Report.txt", kLog);
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        std::string removed;
        // Replaces the real deletion: it notes the path, leaves the file alone and returns an
        // errno value. This makes the refusal independent of the rights of the user who runs the
        // tests.
        view->SetFileRemover([&removed, &c](const std::string& path) {
            removed = path;
            return c.error;
        });
        // A line written after the window read the log shows whether it is read again.
        const std::string log = kLog + "\r\n" + LogLine("14/12/26 11:00:00", 1, "7", 0, 100);
        // The extra line end before the new record matters: kLog stops without one, and the record
        // would otherwise run on in the last line.
        work.Write("Data/Report.txt", log);
        program.boxes().QueueAnswer(IDYES);
        view->SendCommand(c.button);
        EXPECT_EQ(removed, work.File("Data/Report.txt"));
        // A refusal shows two boxes, the question and the error; another failure shows the
        // question alone.
        ASSERT_EQ(program.boxes().Count(), c.refused ? 2 : 1);
        if (c.refused) {
            EXPECT_EQ(program.boxes().Last().text, "The operation log cannot be deleted: access denied");
        }
        EXPECT_EQ(work.Read("Data/Report.txt"), log);
        // Five rows mean the old list is still shown, six mean the log was read again and the
        // added line was found.
        EXPECT_EQ(view->List()->topLevelItemCount(), c.refused ? 5 : 6);
        // Reading again adds 100 to 1234, hence 13.34 in place of 12.34.
        EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED), c.refused ? "12.34" : "13.34");
    }
}

// A type-1 configuration for the robot to program: user code 123, 500 units of credit.
std::unique_ptr<kestrix::CMemVarList> KeyTemplate(const std::string& base) {
    // The caller owns the list and must keep it until the transfer that uses it has ended.
    auto list = std::make_unique<kestrix::CMemVarList>();
    kestrix::CKvConfFile conf(base, 7);
    kestrix::CVarList ids;
    // The variables of the type are loaded first, because the loop below sets values by id in this
    // list. EXPECT is used since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(conf.GetTypeCfg(*list, &ids, 1, base + "/KeyDesc/IdKey.txt", false));
    // Id and value pairs; 18 carries the user code 123 and 10 the credit of 500.
    const std::pair<int, int32_t> values[] = {{1, 0x0A0B0C}, {2, 0x1111}, {3, 0x2222}, {900, 0x3333},
                                              {901, 0x4444}, {904, 0},    {18, 123},   {16, 77},
                                              {24, 300},     {10, 500},   {12, 1},     {906, 1}};
    for (auto [id, value] : values)
        EXPECT_EQ(kestrix::SetVarValueById(*list, static_cast<uint16_t>(id), value, 0), 1) << id;
    return list;
}

// Runs the real transfer dialog against a simulated unit and watches the open totals window from
// inside the dialog's event loop. All observers and the closing of the final message must be in
// place before DoModal, which blocks until the run is over.
TEST_F(TotalsWindow, GrowsWhileARobotRunProgramsKeys) {
    kestrix::InstallationValues installation;
    // The unit is given the link code of the same installation file that lies in the program's
    // working folder, so both sides agree on it.
    ASSERT_TRUE(kestrix::InstallationConfig::Load(m_work.Path(), installation).Ok());
    // The time scale belongs to the whole process, so it is set back to 1.0 after the run; later
    // tests would otherwise inherit it.
    platform::SetTimeScale(0.2);
    progsim::UnitOptions options;
    options.securityCode = options.passCode = installation.linkCode;
    options.robot = true;
    progsim::ProgrammerUnit unit(options);
    // Three blank keys for the three the dialog is asked to program.
    unit.Robot()->Stack({progsim::MakeBlankKey(), progsim::MakeBlankKey(), progsim::MakeBlankKey()});
    ASSERT_TRUE(unit.Start());

    TotalsProgram program(m_work);
    ASSERT_TRUE(program.Start());
    program.app().Settings().robot = 1;
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    QTreeWidget* list = view->List();
    // Each row arrives while the transfer dialog is still up, with the NCU report total so far.
    std::vector<std::pair<int, QString>> seen;
    bool allDuringRun = true;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, view, [&] {
        // The signal comes while the row is being inserted, when the sums may not be updated yet.
        // A zero timer postpones the reading until control returns to the event loop.
        QTimer::singleShot(0, view, [&] {
            seen.emplace_back(list->topLevelItemCount(),
                              view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED));
        });
        // Checked at once and not in the timer, because the dialog in front at the moment of
        // insertion is what counts.
        allDuringRun = allDuringRun && qobject_cast<CProgTransferDlg*>(QApplication::activeModalWidget());
    });
    // The run ends with its one-line message.
    std::function<void()> closeMessage = [&] {
        // Looks every 20 ms for the closing message and stops once it has dismissed it. The
        // function refers to itself by reference, so the variable has to outlive the run.
        if (auto* message = qobject_cast<CMessageDlg*>(QApplication::activeModalWidget())) {
            message->EndDialog(IDOK);
            return;
        }
        QTimer::singleShot(20, closeMessage);
    };
    QTimer::singleShot(0, closeMessage);
    auto config = KeyTemplate(m_work.Path());
    CProgTransferDlg dlg(program.app().TransferContextFor(), unit.TerminalPath(), config.get(), 3,
                         &program.frame());
    dlg.DoModal(kestrix::operations::CodeProgram);
    // Lets a reading postponed for the last row take place before the list of readings is
    // compared.
    QApplication::processEvents();
    unit.Stop();
    platform::SetTimeScale(1.0);

    ASSERT_EQ(dlg.IsSuccess(), 1);
    EXPECT_TRUE(allDuringRun);
    // The log already gives five rows and 12.34. Each key adds 500, so the sums go 1734, 2234,
    // 2734 with rows six to eight.
    EXPECT_EQ(seen, (std::vector<std::pair<int, QString>>{{6, "17.34"}, {7, "22.34"}, {8, "27.34"}}));
    // The user code goes up by one with each key: 123, 124 and 125 for the third. The date is
    // skipped because it depends on when the test runs.
    EXPECT_EQ(RowTexts(list, 7).mid(1), (QStringList{"USER KEY TYPE 1", "00125", "Programmed", "5.00"}));
    // The credit totals follow each key; the window shows what the settings hold.
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_KEYS), "3");
    // Three times 500 is 1500, shown as 15.00. The report says 27.34 because it also includes the
    // operation already in the log.
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_NCU_PROGRAMMED), "15.00");
    // What was added is what the log now holds: the fixture's last line had no line end, and the
    // first new record still stands on a line of its own.
    view->LoadTotals();
    // Reading the file afresh gives five old and three new operations, so no record was lost or
    // joined to another.
    EXPECT_EQ(view->Operations().size(), 8u);
}

// Saves one picture of the main window for each language and checks the layout of the totals form
// at the same time.
TEST_F(TotalsWindow, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\nLanguage=" + std::to_string(language) + "\r\n");
        work.Write("Data/Report.txt", kLog);
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        program.app().Settings().totals = {15000, 2500, 700, 1200, 300, 0, 12, 3};
        // A fixed size, set before the window is opened, keeps the pictures comparable between
        // runs.
        program.frame().resize(1000, 620);
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        // Pending layout and paint events are handled first, so that the picture shows the
        // finished window.
        QApplication::processEvents();
        const QString suffix = QStringLiteral("_") + tag;
        // An empty result means that no picture was saved. The language tag in the name keeps the
        // second picture from replacing the first.
        EXPECT_FALSE(
            platform::ui::SaveScreenshot(&program.frame(), folder, "kestrix_totals" + suffix).isEmpty());
        // The form's texts fit their controls in both languages.
        EXPECT_EQ(testsupport::LayoutProblems(view), std::vector<std::string>{}) << tag;
    }
}

} // namespace
