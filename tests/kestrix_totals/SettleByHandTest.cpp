// The changes in doubt that no reading settles, settled by hand from the totals window: counted
// (log line, totals, settings saved) or dropped, each choice asked first and noted beside the
// records.
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "TotalsSupport.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/shell/dialogs/CInDoubtDlg.h"
#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "platform/core/TextFile.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/WindowTestSupport.h"

using namespace kestrix::shell;
using namespace totalstest;
using namespace platform::msgbox;
using kestrix::operations::InDoubtRecords;
namespace ops = kestrix::operations;

namespace {

const std::string kEarlier = LogLine("15/12/26 10:00:00", 1, "7", 0, 300);

// A credit added to a key whose medium then showed a later change, and a Euro credit deleted from
// a card that was lost.
InDoubtRecords::Record KeyCredit() {
    InDoubtRecords::Record r;
    r.state = InDoubtRecords::State::Unknown;
    r.noted = "16/12/26 04:31:09";
    r.medium = InDoubtRecords::MediumKind::Key;
    r.type = 1;
    r.userCode = 123;
    r.kind = 1;
    r.amount = 500;
    r.credit = 1700;
    r.delta[ops::TotalNcuAdded] = 500;
    r.mark = 9;
    return r;
}

InDoubtRecords::Record CardDebit() {
    InDoubtRecords::Record r;
    r.state = InDoubtRecords::State::Unknown;
    r.noted = "16/12/26 05:02:44";
    r.medium = InDoubtRecords::MediumKind::Card;
    r.type = 3;
    r.userCode = 77;
    r.kind = 2;
    r.amount = 250;
    r.delta[ops::TotalEuroDeleted] = 250;
    r.serial = 0x0A1B2C3D;
    return r;
}

// The working folder with its log, its credit totals and the two notes (numbered 1 and 2).
void Prepare(WorkFolder& work, int language) {
    work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\nLanguage=" + std::to_string(language) + "\r\n");
    work.Write("Data/Report.txt", kEarlier);
    InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
    int number = 0;
    ASSERT_TRUE(records.Add(KeyCredit(), number));
    ASSERT_TRUE(records.Add(CardDebit(), number));
}

const std::array<int32_t, 8> kStart = {1000, 2000, 300, 0, 4000, 500, 12, 3};

// The dates the log gives the seconds from `from` to `to`.
bool DatedBetween(const std::string& date, std::time_t from, std::time_t to) {
    for (std::time_t t = from; t <= to; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32] = {};
        std::strftime(text, sizeof text, "%d/%m/%y %H:%M:%S", &local);
        if (date == text)
            return true;
    }
    return false;
}

// The record's line in the records file.
std::string RecordLine(InDoubtRecords::Record record, int number) {
    record.number = number;
    const std::string text = InDoubtRecords::Serialize({record});
    return text.substr(text.find("\r\n") + 2);
}

// Presses a key on each message box as it shows (the real boxes, as the operator meets them),
// noting the box's text and the button the key answers with.
class KeyOnEveryBox {
public:
    explicit KeyOnEveryBox(Qt::Key key) : m_key(key) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Press(); });
        m_timer.start();
    }
    QStringList texts;
    QStringList answers; // the text of the button the key chose

private:
    void Press() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("pressed").toBool())
            return;
        box->setProperty("pressed", true);
        texts << box->text();
        QObject::connect(box, &QMessageBox::buttonClicked,
                         [this](QAbstractButton* button) { answers << button->text().remove('&'); });
        QTest::keyClick(box, m_key);
    }
    Qt::Key m_key;
    QTimer m_timer;
};

} // namespace

// Two notes: the first is counted (after a No that changes nothing), the second dropped. The log
// gets the counted change's line and nothing else, the totals grow by its change alone and are
// saved, the records are left without either, the settle log holds both choices, and the window
// shows the new row and totals and no longer offers the changes in doubt.
TEST(SettleByHand, CountsOneChangeAndDropsTheOther) {
    WorkFolder work;
    Prepare(work, 1);
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    // The start tells the two changes kept, and how each can be settled.
    ASSERT_EQ(program.boxes().Count(), 1);
    program.app().Settings().totals = kStart;
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->IsItemVisible(CKvTotDlg::IDC_IN_DOUBT));
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_IN_DOUBT), "Changes in doubt...");
    ASSERT_EQ(view->List()->topLevelItemCount(), 1);
    const kestrix::MessageTable& texts = program.app().Messages();
    const std::string report = work.File("Data/Report.txt");
    const std::string settledPath = work.File("Data/InDoubtSettled.txt");

    std::time_t from = 0, to = 0;
    bool shown = false;
    testsupport::WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CInDoubtDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        QTreeWidget* list = dlg->List();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // Each with how it can be settled: the key's credit, noted with the write's mark but not
        // what the key held, by a reading only where it proves the change whole.
        // Each with what matches it to its medium: its number, a card's serial number, the credit
        // the change leaves (not noted for the lost card's).
        EXPECT_EQ(RowTexts(list, 0),
                  (QStringList{"1", "16/12/26 04:31:09", "Key, type 1, user code 123", "", "5.00 added",
                               "17.00", "a reading finding it whole, or here"}));
        EXPECT_EQ(RowTexts(list, 1),
                  (QStringList{"2", "16/12/26 05:02:44", "Card, type 3, user code 77", "0A1B2C3D",
                               "2.50 deleted", "not noted", "reading its card, or here"}));

        // Asked, and answered No: nothing changes.
        list->setCurrentItem(list->topLevelItem(0));
        program.boxes().QueueAnswer(IDNO);
        dlg->SendCommand(CInDoubtDlg::IDC_COUNT);
        ASSERT_EQ(program.boxes().Count(), 2);
        EXPECT_EQ(program.boxes().Last().text.toStdString(),
                  "Count change no. 1, to a key, noted on 16/12/26 04:31:09?\ntype 1, user code 123, 5.00 "
                  "added. Credit after it: 17.00.\n\n" +
                      texts.Format(911) + "\nThe choice is noted in " + settledPath + ".");
        EXPECT_EQ(program.boxes().Last().type & 0xF00, MB_DEFBUTTON2) << "No, the default";
        EXPECT_EQ(work.Read("Data/Report.txt"), kEarlier);
        EXPECT_EQ(program.app().Settings().totals, kStart);
        EXPECT_EQ(list->topLevelItemCount(), 2);

        // Counted.
        program.boxes().QueueAnswer(IDYES);
        from = std::time(nullptr);
        dlg->SendCommand(CInDoubtDlg::IDC_COUNT);
        to = std::time(nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(RowTexts(list, 0).at(CInDoubtDlg::ColumnNumber), "2");
        // The window behind follows at once.
        EXPECT_EQ(view->List()->topLevelItemCount(), 2);
        EXPECT_TRUE(view->IsItemVisible(CKvTotDlg::IDC_IN_DOUBT));

        // Dropped.
        list->setCurrentItem(list->topLevelItem(0));
        program.boxes().QueueAnswer(IDYES);
        dlg->SendCommand(CInDoubtDlg::IDC_DROP);
        EXPECT_EQ(program.boxes().Last().text.toStdString(),
                  "Drop change no. 2, to a card, noted on 16/12/26 05:02:44?\ntype 3, user code 77, 2.50 "
                  "deleted. Noted on the card of serial number 0A1B2C3D.\n\n" +
                      texts.Format(913) + "\nThe choice is noted in " + settledPath + ".");
        EXPECT_EQ(program.boxes().Last().type & 0xF00, MB_DEFBUTTON2) << "No, the default";
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_FALSE(dlg->IsItemEnabled(CInDoubtDlg::IDC_COUNT));
        EXPECT_FALSE(dlg->IsItemEnabled(CInDoubtDlg::IDC_DROP));
        dlg->EndDialog(IDCANCEL);
    });
    view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
    ASSERT_TRUE(shown);
    EXPECT_EQ(program.boxes().Count(), 4); // the start's, the three questions, no failure
    EXPECT_EQ(program.boxes().PendingAnswers(), 0u);

    // The log: exactly the counted change's line, dated when it was counted.
    const std::string log = work.Read("Data/Report.txt");
    ASSERT_EQ(log.rfind(kEarlier, 0), 0u) << log;
    const std::string added = log.substr(kEarlier.size());
    const std::string date = added.substr(0, added.find('\t'));
    EXPECT_TRUE(DatedBetween(date, from, to)) << date;
    EXPECT_EQ(added, date + "\t1\t123\t1\t500\r\n");

    // The totals: grown by the counted change alone, in the program and in its saved files.
    std::array<int32_t, 8> counted = kStart;
    counted[ops::TotalNcuAdded] += 500;
    EXPECT_EQ(program.app().Settings().totals, counted);
    KestrixSettings saved(program.app().Installation().settingsKey);
    saved.LoadSettings(work.Path());
    EXPECT_EQ(saved.totals, counted);

    // The records hold neither; the settle log holds both choices, with the notes as they were.
    InDoubtRecords left(InDoubtRecords::PathBeside(report));
    ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_TRUE(left.Records().empty());
    EXPECT_EQ(work.Read("Data/InDoubtSettled.txt"), date + "\tcounted\t" + RecordLine(KeyCredit(), 1) + date +
                                                        "\tdropped\t" + RecordLine(CardDebit(), 2));

    // The window: the new row, its report total and credit total; the button gone.
    ASSERT_EQ(view->List()->topLevelItemCount(), 2);
    EXPECT_EQ(RowTexts(view->List(), 1), (QStringList{QString::fromStdString(date), "USER KEY TYPE 1",
                                                      "00123", "Credit added", "5.00"}));
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_ADDED), "5.00");
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_NCU_ADDED), "25.00");
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_EURO_DELETED), "5.00");
    EXPECT_FALSE(view->IsItemVisible(CKvTotDlg::IDC_IN_DOUBT));
}

// The button follows the records: hidden without a note to settle (none, or one a start finishes),
// shown once an operation's last save of the settings finds one.
TEST(SettleByHand, TheButtonShowsWhileANoteAwaitsTheOperator) {
    WorkFolder work;
    work.Write("Data/Report.txt", kEarlier);
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->IsItemVisible(CKvTotDlg::IDC_IN_DOUBT));

    // The notes an operation makes, on the records the program keeps and hands to its worker.
    const TransferContext context = program.app().TransferContextFor();
    ASSERT_NE(context.application.ChangesInDoubt(), nullptr);
    InDoubtRecords& records = *context.application.ChangesInDoubt();
    InDoubtRecords::Record counting = KeyCredit();
    counting.state = InDoubtRecords::State::Counting;
    int number = 0;
    ASSERT_TRUE(records.Add(counting, number));
    EXPECT_EQ(context.application.SaveSettings(), "");
    EXPECT_FALSE(view->IsItemVisible(CKvTotDlg::IDC_IN_DOUBT));

    ASSERT_TRUE(records.Add(CardDebit(), number));
    EXPECT_EQ(context.application.SaveSettings(), "");
    EXPECT_TRUE(view->IsItemVisible(CKvTotDlg::IDC_IN_DOUBT));
}

TEST(SettleByHand, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        WorkFolder work;
        Prepare(work, language);
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        program.app().Settings().totals = kStart;
        {
            // The start's box as the operator reads it.
            ASSERT_EQ(program.boxes().Count(), 1) << tag;
            QMessageBox box(QMessageBox::Information, "Kestrix", program.boxes().Boxes()[0].text);
            box.show();
            QApplication::processEvents();
            EXPECT_FALSE(
                platform::ui::SaveScreenshot(&box, folder, "kestrix_start_kept" + QStringLiteral("_") + tag)
                    .isEmpty());
        }
        program.frame().resize(1000, 620);
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        QApplication::processEvents();
        const QString suffix = QStringLiteral("_") + tag;
        EXPECT_FALSE(platform::ui::SaveScreenshot(&program.frame(), folder, "kestrix_totals_indoubt" + suffix)
                         .isEmpty());
        EXPECT_EQ(testsupport::LayoutProblems(view), std::vector<std::string>{}) << tag;
        bool shown = false;
        testsupport::WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CInDoubtDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            shown = true;
            QApplication::processEvents();
            EXPECT_FALSE(platform::ui::SaveScreenshot(dlg, folder, "kestrix_indoubt" + suffix).isEmpty());
            EXPECT_EQ(testsupport::LayoutProblems(dlg), std::vector<std::string>{}) << tag;
            // Every column shows its heading and its texts whole.
            QTreeWidget* list = dlg->List();
            for (int c = 0; c < CInDoubtDlg::ColumnCount; ++c) {
                const int needed = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c),
                                            list->header()->sectionSizeHint(c));
                EXPECT_GE(list->columnWidth(c), needed) << tag << " column " << c;
            }
            dlg->EndDialog(IDCANCEL);
        });
        view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
        EXPECT_TRUE(shown) << tag;
        EXPECT_EQ(program.boxes().Count(), 1) << tag; // the start's
        // The main window shows that changes are kept.
        EXPECT_EQ(program.frame().ChangesInDoubtKeptText(),
                  program.app().Context().FormatMsg(ops::indoubt_texts::KeptInStatus, 2))
            << tag;
    }
}

// The totals and the log that a choice changes are behind the totals password, as their resets:
// without it the changes in doubt are not shown; with it they are.
TEST(SettleByHand, AsksTheTotalsPasswordFirst) {
    WorkFolder work;
    Prepare(work, 1);
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    program.app().Settings().totalsPassword = "tot";
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "the password typed" : "the password dialog cancelled");
        bool asked = false, listed = false;
        testsupport::WhenModal([&](QWidget* w) {
            auto* password = qobject_cast<CPasswordDlg*>(w);
            ASSERT_NE(password, nullptr);
            asked = true;
            if (!typed) {
                password->RunCommand(IDCANCEL);
                return;
            }
            testsupport::WhenModal([&](QWidget* d) {
                auto* dlg = qobject_cast<CInDoubtDlg*>(d);
                ASSERT_NE(dlg, nullptr);
                listed = dlg->List()->topLevelItemCount() == 2;
                dlg->EndDialog(IDCANCEL);
            });
            password->SetDlgItemText(CPasswordDlg::IDC_EDIT, "tot");
            password->RunCommand(IDOK);
        });
        view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
        EXPECT_TRUE(asked);
        EXPECT_EQ(listed, typed);
    }
}

// A choice whose line cannot be appended to the settle log (its name taken by a folder) is carried
// out and told: a count and a drop alike.
TEST(SettleByHand, TellsAChoiceThatCannotBeNoted) {
    WorkFolder work;
    Prepare(work, 1);
    std::filesystem::create_directories(work.File("Data/InDoubtSettled.txt"));
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    const std::string notNoted =
        "The choice could not be noted in " + work.File("Data/InDoubtSettled.txt") + ".";
    bool shown = false;
    testsupport::WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CInDoubtDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        for (const int button : {CInDoubtDlg::IDC_COUNT, CInDoubtDlg::IDC_DROP}) {
            SCOPED_TRACE(button == CInDoubtDlg::IDC_COUNT ? "counted" : "dropped");
            dlg->List()->setCurrentItem(dlg->List()->topLevelItem(0));
            program.boxes().QueueAnswer(IDYES);
            const int before = program.boxes().Count();
            dlg->SendCommand(button);
            EXPECT_EQ(program.boxes().Count(), before + 2); // the question, then what went wrong
            EXPECT_EQ(program.boxes().Last().text.toStdString(), notNoted);
        }
        EXPECT_EQ(dlg->List()->topLevelItemCount(), 0);
        dlg->EndDialog(IDCANCEL);
    });
    view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
    ASSERT_TRUE(shown);
    EXPECT_EQ(work.Read("Data/Report.txt").substr(kEarlier.size()).find("\t1\t123\t1\t500\r\n"), 17u);
}

// A choice its record or the log cannot follow is not carried out, and told with the file and why:
// a count whose line cannot be logged (the log's name taken by a folder), a drop whose record
// cannot be written (the record's). Both notes stay listed, and the settle log notes nothing.
TEST(SettleByHand, TellsAChoiceItsRecordOrItsLogCannotFollow) {
    WorkFolder work;
    Prepare(work, 1);
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    const std::string report = work.File("Data/Report.txt");
    const std::string records = InDoubtRecords::PathBeside(report);
    bool shown = false;
    testsupport::WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CInDoubtDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        const std::string kept = work.Read("Data/InDoubt.txt");
        std::filesystem::remove(report);
        std::filesystem::create_directories(report);
        dlg->List()->setCurrentItem(dlg->List()->topLevelItem(0));
        program.boxes().QueueAnswer(IDYES);
        dlg->SendCommand(CInDoubtDlg::IDC_COUNT);
        EXPECT_EQ(program.boxes().Last().text.toStdString(),
                  "The operation log " + report + " cannot be written: " + std::strerror(EISDIR) + ".");
        EXPECT_EQ(dlg->List()->topLevelItemCount(), 2);
        EXPECT_EQ(InDoubtRecords::Parse(work.Read("Data/InDoubt.txt")), InDoubtRecords::Parse(kept))
            << "the note as it was";

        std::filesystem::remove(records);
        std::filesystem::create_directories(records);
        dlg->List()->setCurrentItem(dlg->List()->topLevelItem(1));
        program.boxes().QueueAnswer(IDYES);
        const int before = program.boxes().Count();
        dlg->SendCommand(CInDoubtDlg::IDC_DROP);
        // The question, what went wrong, then the record read again (no longer a file) told.
        ASSERT_EQ(program.boxes().Count(), before + 3);
        EXPECT_EQ(program.boxes().Boxes()[static_cast<size_t>(before + 1)].text.toStdString(),
                  "The change is not settled: its record " + records + " cannot be written (" +
                      std::strerror(EISDIR) + ").");
        dlg->EndDialog(IDCANCEL);
    });
    view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(std::filesystem::exists(work.File("Data/InDoubtSettled.txt")));
    std::filesystem::remove(records);
    std::filesystem::remove(report);
}

// A count whose totals cannot be saved (the totals' file name taken by a folder) is logged and
// told, and its note stays "being counted" with the totals it goes on from: the next start adds
// them, once, and clears it.
TEST(SettleByHand, ACountWhoseTotalsCannotBeSavedIsLeftForTheNextStart) {
    WorkFolder work;
    Prepare(work, 1);
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    const std::string report = work.File("Data/Report.txt");
    const std::string totalsFile = work.File("KestrStd.ini");
    bool shown = false;
    testsupport::WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CInDoubtDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        std::filesystem::remove(totalsFile);
        std::filesystem::create_directories(totalsFile + "/taken");
        dlg->List()->setCurrentItem(dlg->List()->topLevelItem(0));
        program.boxes().QueueAnswer(IDYES);
        dlg->SendCommand(CInDoubtDlg::IDC_COUNT);
        const std::string told = program.boxes().Last().text.toStdString();
        EXPECT_NE(told.find(totalsFile + " cannot be written"), std::string::npos) << told;
        EXPECT_NE(told.find(program.app().Messages().Get(ops::kTotalsLaterMsg)), std::string::npos) << told;
        dlg->EndDialog(IDCANCEL);
    });
    view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
    ASSERT_TRUE(shown);

    EXPECT_EQ(work.Read("Data/Report.txt").substr(kEarlier.size()).find("\t1\t123\t1\t500\r\n"), 17u);
    InDoubtRecords left(InDoubtRecords::PathBeside(report));
    ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(left.Records().size(), 2u);
    EXPECT_EQ(left.Records()[0].state, InDoubtRecords::State::Counting);
    // The next start, the totals as the disk kept them: the change added once, its line not again.
    InDoubtRecords::Totals totals = left.Records()[0].totalsBefore;
    const InDoubtRecords::Totals before = totals;
    const InDoubtRecords::Settling settling = left.SettleAtStart(report, totals);
    EXPECT_EQ(settling.counted, std::vector<int>{1});
    EXPECT_EQ(settling.logLinesAppended, 0);
    EXPECT_EQ(totals[ops::TotalNcuAdded], before[ops::TotalNcuAdded] + 500);
    EXPECT_TRUE(left.FinishSettling(settling));
    std::filesystem::remove_all(totalsFile);
}

// The safe answer is every box's default: Enter (or Escape) pressed on each real box, as an
// operator hurrying through them would, counts and drops nothing. The start's box, then each
// note's Count and Drop and their questions in the changes-in-doubt window, then the window itself
// closed by the key: the notes, the log, the totals and the settle log are left as they were.
TEST(SettleByHand, EnterOrEscapeOnEveryBoxKeepsEveryNote) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Escape");
        WorkFolder work;
        Prepare(work, 1);
        const std::string notes = work.Read("Data/InDoubt.txt");
        platform::ui::QtMessageBoxes real;
        KeyOnEveryBox presser(key);
        TotalsProgram program(work, nullptr, &real);
        ASSERT_TRUE(program.Start());
        ASSERT_EQ(presser.texts.size(), 1); // the start's box
        program.app().Settings().totals = kStart;
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        bool shown = false, closed = false;
        testsupport::WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CInDoubtDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            shown = true;
            QTreeWidget* list = dlg->List();
            for (int row = 0; row < 2; ++row)
                for (const int button : {CInDoubtDlg::IDC_COUNT, CInDoubtDlg::IDC_DROP}) {
                    list->setCurrentItem(list->topLevelItem(row));
                    dlg->SendCommand(button);
                    EXPECT_EQ(list->topLevelItemCount(), 2);
                }
            // The key on the window, its Drop button focused: Enter presses it (its question, No),
            // Escape closes the window; then on its list: Enter closes it too. Nothing chosen.
            QObject::connect(dlg, &QDialog::finished, [&] { closed = true; });
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text().remove('&') == "Drop")
                    b->setFocus();
            QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, key);
            EXPECT_EQ(closed, key == Qt::Key_Escape);
            if (!closed) {
                EXPECT_EQ(list->topLevelItemCount(), 2);
                list->setFocus();
                QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, key);
            }
            if (!closed)
                dlg->EndDialog(IDCANCEL);
        });
        view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(closed);
        // The start's box, then a question for each of the four choices (and for Drop pressed by
        // Enter), each answered No.
        const bool enter = key == Qt::Key_Return;
        ASSERT_EQ(presser.texts.size(), enter ? 6 : 5) << presser.texts.join("\n---\n").toStdString();
        EXPECT_TRUE(presser.texts[1].startsWith("Count change no. 1, to a key"))
            << presser.texts[1].toStdString();
        EXPECT_TRUE(presser.texts.back().startsWith("Drop change no. 2, to a card"))
            << presser.texts.back().toStdString();
        EXPECT_EQ(presser.answers, enter ? (QStringList{"OK", "No", "No", "No", "No", "No"})
                                         : (QStringList{"OK", "No", "No", "No", "No"}));
        EXPECT_EQ(work.Read("Data/InDoubt.txt"), notes);
        EXPECT_EQ(work.Read("Data/Report.txt"), kEarlier);
        EXPECT_EQ(program.app().Settings().totals, kStart);
        EXPECT_FALSE(std::filesystem::exists(work.File("Data/InDoubtSettled.txt")));
    }
}

// A PIN change moves no money: listed as a PIN change that leaves the credit unchanged, its count
// question promises no amount, and counting it logs its line with none and moves no total. The
// totals window lists its line as a PIN change, with no amount, beside a programming of no credit
// of the same key, whose line reads the same.
TEST(SettleByHand, APinChangeIsListedAndCountedWithNoAmount) {
    WorkFolder work;
    work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\nLanguage=1\r\n");
    const std::string earlier = kEarlier + LogLine("15/12/26 10:01:00", 1, "123", 0, 0);
    work.Write("Data/Report.txt", earlier);
    InDoubtRecords::Record pins;
    pins.state = InDoubtRecords::State::Unknown;
    pins.noted = "16/12/26 04:31:09";
    pins.type = 1;
    pins.userCode = 123;
    pins.mark = 9;
    pins.pins = std::string(64, 'A'); // sealed codes: the list never opens them
    {
        InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        int number = 0;
        ASSERT_TRUE(records.Add(pins, number));
    }
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    program.app().Settings().totals = kStart;
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    const kestrix::MessageTable& texts = program.app().Messages();
    bool shown = false;
    testsupport::WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CInDoubtDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        QTreeWidget* list = dlg->List();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(RowTexts(list, 0), (QStringList{"1", "16/12/26 04:31:09", "Key, type 1, user code 123", "",
                                                  "PIN change", "unchanged", "reading its key, or here"}));
        list->setCurrentItem(list->topLevelItem(0));
        program.boxes().QueueAnswer(IDYES);
        dlg->SendCommand(CInDoubtDlg::IDC_COUNT);
        const std::string asked = program.boxes().Last().text.toStdString();
        EXPECT_EQ(asked, "Count change no. 1, to a key, noted on 16/12/26 04:31:09?\n" +
                             texts.Format(1008, 1, 123u) + "\n\n" +
                             texts.Format(ops::indoubt_texts::CountEffectNoAmount) +
                             "\nThe choice is noted in " + work.File("Data/InDoubtSettled.txt") + ".");
        EXPECT_EQ(list->topLevelItemCount(), 0);
        dlg->EndDialog(IDCANCEL);
    });
    view->SendCommand(CKvTotDlg::IDC_IN_DOUBT);
    ASSERT_TRUE(shown);
    const std::string log = work.Read("Data/Report.txt");
    ASSERT_EQ(log.rfind(earlier, 0), 0u) << log;
    const std::string added = log.substr(earlier.size());
    EXPECT_EQ(added.substr(added.find('\t')), "\t1\t123\t0\t0\r\n");
    EXPECT_EQ(program.app().Settings().totals, kStart);

    // As the count left the window, and as the log reads again.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "read again" : "as counted");
        if (again) {
            view->LoadTotals();
            view->FillOperationList();
        }
        QTreeWidget* operations = view->List();
        ASSERT_EQ(operations->topLevelItemCount(), 3);
        EXPECT_EQ(RowTexts(operations, 1),
                  (QStringList{"15/12/26 10:01:00", "USER KEY TYPE 1", "00123", "Programmed", "0.00"}));
        EXPECT_EQ(RowTexts(operations, 2),
                  (QStringList{QString::fromStdString(added.substr(0, added.find('\t'))), "USER KEY TYPE 1",
                               "00123", "PIN change", ""}));
        EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED), "3.00");
    }
}
