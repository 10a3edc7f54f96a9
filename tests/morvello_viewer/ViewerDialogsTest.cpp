// The expected product life and the location codes dialogs.
#include <QComboBox>
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/LocationDates.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "morvello/viewer/dialogs/CInputStringDlg.h"
#include "morvello/viewer/dialogs/CMachineSelectDlg.h"
#include "morvello/viewer/dialogs/CNewWindowDlg.h"
#include "morvello/viewer/dialogs/CPreferencesDlg.h"
#include "morvello/viewer/dialogs/CProductLifeDlg.h"
#include "morvello/viewer/dialogs/CSetupLocationDlg.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/GridCtrl.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello_dialogs/DialogTestSupport.h"

using namespace morvello;
using namespace viewertest;
using platform::ui::GridCtrl;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

// Drives the dialog twice: first built directly on a local array, so that refusals can be checked
// case by case, then through the program's menu, so that the way from the grid to the settings
// file is covered too.
TEST(ProductLife, EveryRowMustBeANumberAboveZero) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    // A value is kept with two decimals, as the settings keep it.
    struct Case {
        // What is typed in the cell for product 57. Two decimals are what counts: "0.004" is above
        // zero but comes to 0.00 and is refused, while "1.257" is kept as 1.26. A decimal comma
        // and an exponent are refused as well.
        const char* text;
        bool accepted;
        // Read for accepted texts; the refused ones must leave the 1.0 that was there.
        double kept;
    } const cases[] = {{"0.00", false, 0}, {"", false, 0},      {"2,5", false, 0}, {"-1", false, 0},
                       {"1e3", false, 0},  {"0.004", false, 0}, {"3", true, 3.0},  {"1.257", true, 1.26}};
    for (const Case& c : cases) {
        std::array<double, kProductCount> lives;
        // Every life starts at 1.0, so a changed element shows that the dialog wrote into the
        // array it was given.
        lives.fill(1.0);
        // Boxes of this case alone, so the counts below are exactly 0 or 1.
        platform::ui::ScriptedMessageBoxes boxes;
        CProductLifeDlg dlg(lives, true, p.app().TextLookup(), boxes);
        dlg.Create();
        // Row 0 is the header, so product n stands in row n + 1: row 58 shows product 57 and is
        // checked against lives[57].
        ASSERT_EQ(dlg.Grid()->GetRowCount(), 101);
        EXPECT_EQ(dlg.Grid()->GetItemText(58, 0), "57");
        EXPECT_EQ(dlg.Grid()->GetItemText(58, 1), "1.00");
        dlg.Grid()->SetItemText(58, 1, c.text);
        dlg.SendCommand(IDOK);
        if (c.accepted) {
            EXPECT_EQ(dlg.Result(), IDOK) << c.text;
            EXPECT_EQ(boxes.Count(), 0) << c.text;
            EXPECT_DOUBLE_EQ(lives[57], c.kept) << c.text;
        } else {
            ASSERT_EQ(boxes.Count(), 1) << c.text;
            EXPECT_EQ(boxes.Last().text, Message(kEnglish, 59)) << c.text;
            // The refusal puts the focus on the offending cell and leaves the dialog open, so the
            // user can correct the value in place.
            EXPECT_EQ(dlg.Grid()->GetFocusCell(), (platform::ui::GridCellRef{58, 1})) << c.text;
            EXPECT_TRUE(dlg.isVisible()) << c.text;
            EXPECT_DOUBLE_EQ(lives[57], 1.0) << c.text;
        }
    }
    // Through the menu: the values are written at exit with two decimals.
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<CProductLifeDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // Row 6 is product 5, hence the key VitaAttesa5 looked for at the end; "2.5" must come out
        // there as 2.50.
        dlg->Grid()->SetItemText(6, 1, "2.5");
        dlg->SendCommand(IDOK);
    });
    // The handler above has to be set before this call, as the dialog is answered while the
    // command runs.
    EXPECT_TRUE(p.frame().ExecuteCommand(cmd::kProductLife));
    // The settings are written on exit, so the file is read after this and not before.
    p.Quit();
    EXPECT_NE(ReadFile(work / "Morvelo.ini").find("VitaAttesa5=2.50"), std::string::npos);
}

// Types a code into the editable list and presses OK, once per case. The code is taken as text,
// not as a number: "0123" comes back with its leading zero.
TEST(MachineChooser, OffersTheAuditMachinesAndRefusesCodesThatAreNotDigits) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    struct Case {
        const char* machine;
        // The number of the message expected, or -1 when the code is accepted.
        int message;
    } const cases[] = {{"", 73}, {"12A", 164}, {"12 ", 164}, {"0123", -1}};
    for (const Case& c : cases) {
        platform::ui::ScriptedMessageBoxes boxes;
        CMachineSelectDlg dlg(p.app().MainDatabase(), "CENTRO", true, p.app().TextLookup(), boxes);
        dlg.Create();
        auto* combo = dlg.Item<QComboBox>(CMachineSelectDlg::IDC_MACHINE);
        // The audit data offers two machines, yet the typed code need not be one of them.
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "101");
        combo->setEditText(c.machine);
        dlg.SendCommand(IDOK);
        if (c.message < 0) {
            EXPECT_EQ(dlg.Result(), IDOK);
            EXPECT_EQ(dlg.Machine(), c.machine);
            // The description of the accepted code is a single space, not an empty text.
            EXPECT_EQ(dlg.Description(), " ");
        } else {
            ASSERT_EQ(boxes.Count(), 1) << c.machine;
            EXPECT_EQ(boxes.Last().text, Message(kEnglish, c.message)) << c.machine;
        }
    }
}

// Each test starts the program on a work folder of its own and works on the location dialog
// without running it modally: the dialog holds the edits, and Rows() reads the table behind its
// back to tell what was really saved. The message boxes belong to the program and are shared by
// the dialogs a test opens, so their count goes on growing; tests that look for one new box
// compare with the count taken just before.
class LocationCodes : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can count on a
        // started program.
        ASSERT_TRUE(m_p.Start());
        // The table as it stands before any edit; tests compare with it to show that nothing was
        // saved.
        m_before = Rows();
    }
    std::unique_ptr<CSetupLocationDlg> Open() {
        auto dlg = std::make_unique<CSetupLocationDlg>(m_p.app().MainDatabase(), true, m_p.app().TextLookup(),
                                                       m_p.boxes());
        dlg->Create();
        return dlg;
    }
    // Ordered by location and then machine, so indexes into the result are stable: CENTRO's row
    // comes before STAZIONE's.
    std::vector<std::vector<std::string>> Rows() {
        return QueryRows(m_work.Database(), "SELECT * FROM Locazioni ORDER BY \"Locazione\", \"Macchina\"");
    }
    // Adds a machine through the machine chooser.
    void AddMachine(CSetupLocationDlg& dlg, const char* machine) {
        // Set up before the command is sent, since the chooser is answered while that command
        // runs. If the machine is already placed, the dialog also asks a question, whose answer
        // the caller must have queued beforehand.
        WhenModal([machine](QWidget* w) {
            auto* chooser = dynamic_cast<CMachineSelectDlg*>(w);
            ASSERT_NE(chooser, nullptr);
            chooser->Item<QComboBox>(CMachineSelectDlg::IDC_MACHINE)->setEditText(machine);
            chooser->SendCommand(IDOK);
        });
        dlg.SendCommand(CSetupLocationDlg::IDC_ADD_MACHINE);
    }
    // The name is a QString because one test passes a NUL in the middle of it, where a plain C
    // string would end.
    void NewLocation(CSetupLocationDlg& dlg, const QString& name) {
        WhenModal([name](QWidget* w) {
            auto* input = dynamic_cast<CInputStringDlg*>(w);
            ASSERT_NE(input, nullptr);
            // OK is disabled while the text is empty and enabled once there is some. Control
            // characters do not disable it; the location dialog refuses those afterwards.
            EXPECT_FALSE(input->IsItemEnabled(IDOK));
            input->SetDlgItemText(CInputStringDlg::IDC_TEXT, name);
            EXPECT_TRUE(input->IsItemEnabled(IDOK));
            input->SendCommand(IDOK);
        });
        dlg.SendCommand(CSetupLocationDlg::IDC_NEW_LOCATION);
    }

    // Must be declared before the program, which is built from its path; in the reverse order of
    // destruction the program also goes before the folder.
    WorkFolder m_work;
    Program m_p{m_work.Path()};
    std::vector<std::vector<std::string>> m_before;
};

// Makes three kinds of edit before cancelling: a date, a location and a machine. The grid's
// columns are the machine, its description, and the first and last day of its stay.
TEST_F(LocationCodes, ShowsTheLocationsAndCancelLeavesTheTableUntouched) {
    auto dlg = Open();
    ASSERT_EQ(dlg->Locations()->count(), 2);
    EXPECT_EQ(dlg->CurrentLocation(), "CENTRO");
    EXPECT_EQ(dlg->Grid()->GetItemText(1, 0), "101");
    EXPECT_EQ(dlg->Grid()->GetItemText(1, 1), "Hall");
    EXPECT_EQ(dlg->Grid()->GetItemText(1, 2), "");
    dlg->Grid()->SetItemText(1, 2, "01/01/2005");
    NewLocation(*dlg, "NUOVA");
    // The new location is the current one by now, so the machine goes there and NUOVA is not
    // dropped merely for being empty.
    AddMachine(*dlg, "555");
    dlg->SendCommand(IDCANCEL);
    EXPECT_EQ(Rows(), m_before);
}

// A list that cannot be read is not shown empty (to be saved over the table): the dialog says why
// and closes, the database untouched.
TEST_F(LocationCodes, AListThatCannotBeReadSaysWhyAndCloses) {
    // Done after SetUp, so the program started on a good database and it is the dialog that meets
    // the bad one.
    WriteFile(m_work.Database(), "not a database\n");
    auto dlg = Open();
    // Pending events run first; the message and the closing are looked for after them.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_p.boxes().Count(), 1);
    EXPECT_EQ(m_p.boxes().Last().text,
              Message(kEnglish, 24).replace("%s", QString::fromStdString(m_work.Database())));
    EXPECT_EQ(dlg->Result(), IDCANCEL);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(ReadFile(m_work.Database()), "not a database\n");
}

// Runs the same round in each time zone: a refused year, a saved period, the period shown again,
// and the dates cleared for the next zone.
TEST_F(LocationCodes, DatesAreCheckedAndStoredAsLocalDays) {
    for (const char* zone : kTestTimeZones) {
        // Set before the dialog opens and restored after both dialogs are gone, so conversions in
        // both directions use the same zone.
        ScopedTimeZone tz(zone);
        auto dlg = Open();
        GridCtrl* grid = dlg->Grid();
        // A year outside 2000 to 2037 is refused with the machine named.
        grid->SetItemText(1, 2, "01/01/1999");
        dlg->SendCommand(IDOK);
        // At least one, not exactly one: the boxes shown in earlier zones are still counted.
        ASSERT_GE(m_p.boxes().Count(), 1);
        EXPECT_EQ(m_p.boxes().Last().text,
                  Message(kEnglish, 304).replace("%s", "101") + "\n" + Message(kEnglish, 305))
            << zone;
        EXPECT_EQ(Rows(), m_before);
        // An impossible day carries into the next month.
        grid->SetItemText(1, 2, "31/02/2005");
        grid->SetItemText(1, 3, "15/3/2005");
        dlg->SendCommand(IDOK);
        ASSERT_EQ(dlg->Result(), IDOK) << zone;
        const auto rows = Rows();
        EXPECT_EQ(rows[0][0], "CENTRO");
        EXPECT_EQ(rows[0][3], std::to_string(LocalDayStart(3, 3, 2005))) << zone;
        // The last day is stored as its end, not its start, so the whole of 15 March belongs to
        // the period.
        EXPECT_EQ(rows[0][4], std::to_string(LocalDayEnd(15, 3, 2005))) << zone;
        // Shown again as the local date.
        auto again = Open();
        EXPECT_EQ(again->Grid()->GetItemText(1, 2), "03/03/2005") << zone;
        // Takes the period away again, so the next zone begins without dates.
        again->Grid()->SetItemText(1, 2, "");
        again->Grid()->SetItemText(1, 3, "");
        again->SendCommand(IDOK);
        // The table has been saved twice in this round, so the next zone's refusal is compared
        // with the table as it is now.
        m_before = Rows();
    }
}

// Machine 101 is in CENTRO from 1 January to 30 June 2005, both days included. A second stay
// starting on 30 June shares that day and is refused, in another location or in the same one; one
// starting on 1 July is saved. The saved case comes last because the refused ones expect the table
// unchanged.
TEST_F(LocationCodes, OverlappingPeriodsAreRefusedAndNothingIsSaved) {
    struct Case {
        const char* name;
        const char* location; // where the second assignment of 101 goes
        const char* start;
        // The first of two consecutive messages: the refusal ends with the text of the next
        // number, for example 308 for 307.
        int message; // -1: saved
    } const cases[] = {
        {"B starts the day A ends", "STAZIONE", "30/06/2005", 307},
        {"twice in one location", "CENTRO", "30/06/2005", 309},
        {"B starts the day after A ends", "STAZIONE", "01/07/2005", -1},
    };
    for (const Case& c : cases) {
        auto dlg = Open();
        dlg->Grid()->SetItemText(1, 2, "01/01/2005");
        dlg->Grid()->SetItemText(1, 3, "30/06/2005");
        if (std::string(c.location) == "STAZIONE") {
            dlg->Locations()->setCurrentIndex(1);
            ASSERT_EQ(dlg->CurrentLocation(), "STAZIONE") << c.name;
        }
        m_p.boxes().QueueAnswer(platform::ui::IDYES); // 101 is already placed: add it all the same
        AddMachine(*dlg, "101");
        GridCtrl* grid = dlg->Grid();
        // A machine is added at the end of the grid, even in STAZIONE, where 102 comes before it.
        const int row = grid->GetRowCount() - 1;
        ASSERT_EQ(grid->GetItemText(row, 0), "101") << c.name;
        grid->SetItemText(row, 2, c.start);
        // Counted after the machine is added, so the question about 101 is not taken for the
        // refusal.
        const int shown = m_p.boxes().Count();
        dlg->SendCommand(IDOK);
        if (c.message < 0) {
            EXPECT_EQ(dlg->Result(), IDOK) << c.name;
            // The two original rows and the second stay of 101.
            EXPECT_EQ(Rows().size(), 3u) << c.name;
            continue;
        }
        ASSERT_EQ(m_p.boxes().Count(), shown + 1) << c.name;
        EXPECT_TRUE(m_p.boxes().Last().text.endsWith(Message(kEnglish, c.message + 1))) << c.name;
        EXPECT_TRUE(m_p.boxes().Last().text.contains("101")) << c.name;
        EXPECT_TRUE(dlg->isVisible()) << c.name;
        EXPECT_EQ(Rows(), m_before) << c.name;
    }
}

// The table holds locations through their machines, so one without machines has no row to be saved
// in. OK asks about it: Cancel goes back to the dialog, OK saves without it.
TEST_F(LocationCodes, NewLocationWithoutMachinesIsAskedAboutAndNotKept) {
    auto dlg = Open();
    NewLocation(*dlg, "VUOTA");
    EXPECT_EQ(dlg->CurrentLocation(), "VUOTA");
    // The header row alone.
    EXPECT_EQ(dlg->Grid()->GetRowCount(), 1);
    m_p.boxes().QueueAnswer(IDCANCEL);
    dlg->SendCommand(IDOK);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(m_p.boxes().Last().text.contains("VUOTA"));
    m_p.boxes().QueueAnswer(IDOK);
    dlg->SendCommand(IDOK);
    EXPECT_EQ(dlg->Result(), IDOK);
    EXPECT_EQ(Rows(), m_before);
}

// Location names go into TAB-separated exports and result files: a name with a control character
// is refused with the message, and nothing is added.
TEST_F(LocationCodes, ANameWithAControlCharacterIsRefused) {
    // One dialog serves all the cases, so a name wrongly added by one would still show in the
    // count of the next.
    auto dlg = Open();
    const struct {
        const char* name;
        QChar character;
    } cases[] = {
        {"TAB", QChar(0x09)}, {"CR", QChar(0x0d)},  {"LF", QChar(0x0a)},
        {"ESC", QChar(0x1b)}, {"NUL", QChar(0x00)}, {"DEL", QChar(0x7f)},
    };
    for (const auto& c : cases) {
        const int shown = m_p.boxes().Count();
        NewLocation(*dlg, QStringLiteral("BAR") + c.character + QStringLiteral("SPORT"));
        ASSERT_EQ(m_p.boxes().Count(), shown + 1) << c.name;
        EXPECT_EQ(m_p.boxes().Last().text, Message(kEnglish, CSetupLocationDlg::kBadName)) << c.name;
        EXPECT_EQ(dlg->Locations()->count(), 2) << c.name;
        EXPECT_EQ(dlg->CurrentLocation(), "CENTRO") << c.name;
    }
    // A letter of the code page is no control character.
    NewLocation(*dlg, QStringLiteral("CAFF\u00c8"));
    // The dialog gives the name in the code page, where this letter is the single byte C8.
    EXPECT_EQ(dlg->CurrentLocation(), "CAFF\xc8");
    // Without a machine the location would not be kept, and the row checked below would not exist.
    AddMachine(*dlg, "555");
    dlg->SendCommand(IDOK);
    ASSERT_EQ(dlg->Result(), IDOK);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), m_before.size() + 1);
    // First in the table's order, as CA comes before CE.
    EXPECT_EQ(rows[0][0], "CAFF\xc8");
    // Both languages have the message.
    EXPECT_FALSE(Message(kEnglish, CSetupLocationDlg::kBadName).isEmpty());
    EXPECT_FALSE(Message(kItalian, CSetupLocationDlg::kBadName).isEmpty());
}

// The database takes location names without regard to the case of the letters A to Z: a name
// that differs from a listed one only so is that location, not a new one.
TEST_F(LocationCodes, ANameTheDatabaseTakesForAListedOneIsThatLocation) {
    auto dlg = Open();
    // The dialog opens on CENTRO, so the first name has to move it to STAZIONE and the third has
    // to move it back.
    for (const char* name : {"stazione", "Stazione", "CENTRO", "centro"}) {
        const int shown = m_p.boxes().Count();
        NewLocation(*dlg, name);
        ASSERT_EQ(m_p.boxes().Count(), shown + 1) << name;
        EXPECT_EQ(m_p.boxes().Last().text, Message(kEnglish, 64)) << name;
        EXPECT_EQ(dlg->Locations()->count(), 2) << name;
        // The listed spelling stays: typing "stazione" selects STAZIONE and does not rename it.
        EXPECT_EQ(QString::fromLatin1(name).toUpper().toStdString(), dlg->CurrentLocation()) << name;
    }
    // Letters beyond A to Z keep their case for the database: another location.
    NewLocation(*dlg, QStringLiteral("CAFF\u00c8"));
    NewLocation(*dlg, QStringLiteral("CAFF\u00e8"));
    // The two listed before and the two new ones, which differ only in the case of the accented
    // letter.
    EXPECT_EQ(dlg->Locations()->count(), 4);
    dlg->SendCommand(IDCANCEL);
    EXPECT_EQ(Rows(), m_before);
}

// Creates each dialog in both languages, takes its picture and expects no layout problem. No
// command is sent, so the dialogs are seen as they open.
TEST(Screenshots, EveryViewerDialog) {
    for (int language : {kEnglish, kItalian}) {
        WorkFolder work;
        // Written before the program starts, so that it comes up in this language.
        WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        const QString suffix = language == kEnglish ? "_en" : "_it";
        auto check = [&](platform::ui::Dialog& dlg, const char* name) {
            dlg.Create();
            dialogtest::Screenshot(&dlg, QString("morvello_%1%2").arg(name, suffix));
            EXPECT_EQ(dialogtest::LayoutProblems(&dlg), std::vector<std::string>{})
                << name << suffix.toStdString();
        };
        // A copy, so the dialogs given it do not work on the program's own settings.
        MorvelloConfig config = p.app().Config();
        {
            CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                              [](const std::string&) { return true; });
            check(dlg, "new_window");
        }
        {
            CPreferencesDlg dlg(config, p.app().Messages().GetLanguageNames(), p.app().TextLookup(),
                                p.files());
            check(dlg, "preferences");
        }
        {
            CProductLifeDlg dlg(config.expectedLife, true, p.app().TextLookup(), p.boxes());
            check(dlg, "product_life");
        }
        {
            CSetupLocationDlg dlg(p.app().MainDatabase(), true, p.app().TextLookup(), p.boxes());
            check(dlg, "location_codes");
        }
        {
            CMachineSelectDlg dlg(p.app().MainDatabase(), "CENTRO", true, p.app().TextLookup(), p.boxes());
            check(dlg, "machine_select");
        }
        {
            CInputStringDlg dlg(p.app().Msg(62), p.app().Msg(63), p.app().TextLookup());
            check(dlg, "input_string");
        }
    }
}

// The questions and refusals of the location dialog: a name that exists (64), a machine placed
// already (70), removing a location (71) or a machine (72), and a removal with no machine
// chosen (73). No keeps everything; Yes removes.
TEST_F(LocationCodes, RemovalsAndDuplicatesAskOrRefuse) {
    using platform::FormatText;
    using platform::msgbox::IDNO;
    using platform::msgbox::IDYES;
    auto dlg = Open();
    GridCtrl* grid = dlg->Grid();
    // Fills a message's placeholders with the arguments, to give the exact text the box must show.
    auto text = [](int message, auto... args) {
        return QString::fromStdString(FormatText(Message(kEnglish, message).toStdString(), args...));
    };

    // The location exists: said, and it becomes the current one.
    dlg->Locations()->setCurrentIndex(1);
    NewLocation(*dlg, "CENTRO");
    EXPECT_EQ(m_p.boxes().Last().text, Message(kEnglish, 64));
    EXPECT_EQ(dlg->Locations()->count(), 2);
    EXPECT_EQ(dlg->CurrentLocation(), "CENTRO");

    // A machine of this grid, then one of another location: asked, No adds nothing.
    for (const auto& [machine, location] : {std::pair{"101", "CENTRO"}, std::pair{"102", "STAZIONE"}}) {
        m_p.boxes().QueueAnswer(IDNO);
        AddMachine(*dlg, machine);
        EXPECT_EQ(m_p.boxes().Last().text, text(70, machine, location) + "\n" + Message(kEnglish, 306));
        // The header and 101, as before the question.
        EXPECT_EQ(grid->GetRowCount(), 2) << machine;
    }

    // No machine chosen: refused.
    grid->ClearSelection();
    dlg->SendCommand(CSetupLocationDlg::IDC_REMOVE_MACHINE);
    EXPECT_EQ(m_p.boxes().Last().text, Message(kEnglish, 73));
    EXPECT_EQ(grid->GetRowCount(), 2);
    // A chosen machine: asked, No keeps it, Yes removes it.
    for (int answer : {IDNO, IDYES}) {
        grid->SetFocusCell(1, 1);
        // Moving the focus also selects the cell; the removal needs a selection, as the refusal
        // above shows.
        ASSERT_TRUE(grid->IsCellSelected(1, 1));
        m_p.boxes().QueueAnswer(answer);
        dlg->SendCommand(CSetupLocationDlg::IDC_REMOVE_MACHINE);
        EXPECT_EQ(m_p.boxes().Last().text, text(72, "101"));
        EXPECT_EQ(grid->GetRowCount(), answer == IDNO ? 2 : 1);
    }

    // Removing the location: No keeps it, Yes removes it and shows the first one left.
    for (int answer : {IDNO, IDYES}) {
        m_p.boxes().QueueAnswer(answer);
        // CENTRO has no machine left by now but is still listed, and its removal is asked about
        // all the same.
        dlg->SendCommand(CSetupLocationDlg::IDC_REMOVE_LOCATION);
        EXPECT_EQ(m_p.boxes().Last().text, text(71, "CENTRO"));
        EXPECT_EQ(dlg->Locations()->count(), answer == IDNO ? 2 : 1);
    }
    EXPECT_EQ(dlg->CurrentLocation(), "STAZIONE");
    // The grid has followed the change of location and shows STAZIONE's machine.
    EXPECT_EQ(grid->GetItemText(1, 0), "102");
    EXPECT_EQ(m_p.boxes().Unexpected(), 0);
    dlg->SendCommand(IDOK);
    ASSERT_EQ(dlg->Result(), IDOK);
    const auto rows = Rows();
    // CENTRO's only row has gone with it, and 102 in STAZIONE is what remains.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "STAZIONE");
}
