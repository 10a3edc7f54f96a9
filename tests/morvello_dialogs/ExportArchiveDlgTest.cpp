// The export and archive dialogs driven through their controls, and the layout of the three
// dialogs in both languages (with screenshots).
#include <QDateEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/dialogs/CExportDlg.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"

using namespace dialogtest;
using namespace platform::ui;
using morvello::CExportDlg;
using morvello::CFilingDlg;
using morvello::CImportDlg;
using morvello::DatabaseDialogSettings;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Seconds from 1970-01-01 00:00 to 1998-01-01 00:00.
constexpr long kEpoch1998 = 883612800L;

// Opens the file through a second database object, so the count comes from the file and not from
// the object a dialog worked with.
long CountRows(const std::string& path) {
    CAuditDatabase db(path);
    return db.GetRowCount();
}

// Starts each test with three operations in m_db. The two aliases below name this same class, so
// they only give the tests separate suite names.
class DatabaseDlgTest : public DatabaseDialogTest {
protected:
    DatabaseDlgTest() {
        // a.txt: one read of three operations at 256, 512 and 768 seconds after 1998-01-01.
        int rows = 0;
        EXPECT_EQ(m_db.ImportAuditFile(Fixture("import/a.txt"), rows), 0);
        EXPECT_EQ(rows, 3);
    }
};

using ExportDlgTest = DatabaseDlgTest;
using ArchiveDlgTest = DatabaseDlgTest;

// Follows the settings through one export: they fill the controls when the dialog opens, the
// controls are changed, and OK writes the file and stores the new choices back in m_settings.
TEST_F(ExportDlgTest, WritesTheFileWithTheOtherSeparator) {
    m_settings.exportOverwrite = 1;
    auto dlg = Open<CExportDlg>();
    EXPECT_EQ(dlg->IsDlgButtonChecked(CExportDlg::IDC_TAB), 1);
    EXPECT_FALSE(dlg->IsItemEnabled(CExportDlg::IDC_OTHERCHAR));
    EXPECT_EQ(dlg->IsDlgButtonChecked(CExportDlg::IDC_OVERWRITE), 1);

    // The name is chosen without an extension; the dialog adds it, so "audit" shows as "audit.txt"
    // in the field.
    const std::string path = m_scratch.File("audit");
    m_files.QueueAnswer(Q(path));
    dlg->SendCommand(CExportDlg::IDC_SET);
    EXPECT_EQ(m_files.LastOptions().filter, "Text file(*.txt)|*.txt||");
    EXPECT_EQ(m_files.LastOptions().initialName, "AuditEstesa.txt");
    EXPECT_TRUE(m_files.LastOptions().overwritePrompt);
    EXPECT_EQ(dlg->GetDlgItemText(CExportDlg::IDC_FILENAME), Q(path + ".txt"));

    dlg->SendCommand(CExportDlg::IDC_OTHER);
    EXPECT_TRUE(dlg->IsItemEnabled(CExportDlg::IDC_OTHERCHAR));
    // Two characters are typed but only the first counts: the separator stored and written below
    // is ';'.
    dlg->SetDlgItemText(CExportDlg::IDC_OTHERCHAR, ";x");
    // Reverses the stored choice of 1, so the 0 expected in exportOverwrite can only come from the
    // control. The file does not exist yet, and appending creates it.
    dlg->SendCommand(CExportDlg::IDC_APPEND);
    dlg->SendCommand(IDOK);

    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "Export completed");
    EXPECT_EQ(m_boxes.Last().type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(dlg->Result(), IDOK);
    EXPECT_EQ(m_settings.fieldSeparator, ';');
    EXPECT_EQ(m_settings.exportOverwrite, 0);
    EXPECT_EQ(m_settings.exportFileName, path + ".txt");
    // The sixth and seventh fields are the date and time of the operation, worked out from its
    // seconds since 1998: 256 is 4 min 16 s, "000416"; 512 gives "000832" and 768 gives "001248".
    // Lines end in "\r\n", the last one too.
    EXPECT_EQ(ReadFile(path + ".txt"), "201;7;1;261101;0900;980101;000416;1;150;12;345;2000;0\r\n"
                                       "201;7;1;261101;0900;980101;000832;1;200;13;345;1800;1\r\n"
                                       "201;7;1;261101;0900;980101;001248;6;1000;0;345;2800;2\r\n");
}

// Tab (9) and comma (44) have radio buttons of their own; another character selects the "other"
// button and appears in its edit field, which is enabled in that case only.
TEST_F(ExportDlgTest, SeparatorSettingChecksItsRadio) {
    const struct {
        int separator;
        int radio;
        const char* other;
    } cases[] = {
        {9, CExportDlg::IDC_TAB, ""}, {44, CExportDlg::IDC_COMMA, ""}, {'#', CExportDlg::IDC_OTHER, "#"}};
    for (const auto& c : cases) {
        // Set before the dialog opens, since the controls take their state from the settings at
        // that point; hence a new dialog for each case.
        m_settings.fieldSeparator = c.separator;
        auto dlg = Open<CExportDlg>();
        EXPECT_EQ(dlg->GetCheckedRadioButton(CExportDlg::IDC_TAB, CExportDlg::IDC_OTHER), c.radio)
            << c.separator;
        EXPECT_EQ(dlg->GetDlgItemText(CExportDlg::IDC_OTHERCHAR), c.other);
        EXPECT_EQ(dlg->IsItemEnabled(CExportDlg::IDC_OTHERCHAR), c.radio == CExportDlg::IDC_OTHER);
    }
}

// OK checks the path first, then the separator, and only then tries to write. A refusal shows one
// message and leaves the dialog open, so the same dialog serves for the whole test and the box
// count rises by one at each step.
TEST_F(ExportDlgTest, RefusesMissingPathOrSeparatorAndReportsAFileThatCannotBeWritten) {
    // 0 means that no separator is set, so the edit field gives none and the second OK is refused.
    m_settings.fieldSeparator = 0;
    auto dlg = Open<CExportDlg>();
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text, "Enter the file name");

    dlg->SetDlgItemText(CExportDlg::IDC_FILENAME, Q(m_scratch.File("out.txt")));
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text, "Enter the separator character");

    // The parent folders do not exist, so the file cannot be created.
    const std::string unwritable = m_scratch.File("no/such/folder/out.txt");
    dlg->SetDlgItemText(CExportDlg::IDC_FILENAME, Q(unwritable));
    dlg->SetDlgItemText(CExportDlg::IDC_OTHERCHAR, "|");
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text, Q("Cannot write the file " + unwritable));
    EXPECT_EQ(m_boxes.Last().type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(m_boxes.Count(), 3);
    EXPECT_TRUE(dlg->isVisible());
    // The path was valid when the separator was refused; the check comes before the file is
    // created, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(m_scratch.File("out.txt")));

    // The database file itself, under another name and with "Overwrite": refused, kept whole.
    std::filesystem::create_directory(m_scratch.File("sub"));
    // The text differs from m_db's path but leads to the same file, so a plain comparison of
    // strings would not catch it. The folder "sub" has to exist for "sub/.." to resolve.
    const std::string database = m_scratch.File("sub/../AuditEstesa.mdb");
    dlg->SetDlgItemText(CExportDlg::IDC_FILENAME, Q(database));
    dlg->SendCommand(CExportDlg::IDC_OVERWRITE);
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text, Q("Cannot write the file " + database));
    EXPECT_EQ(m_boxes.Count(), 4);
    EXPECT_EQ(CountRows(m_db.GetPath()), 3);
}

// Runs four archives in a row on one history database. The dialogs are new each time but share
// m_settings, so each opens with the choices that the one before stored. Each dialog is closed at
// the end of its block, before the rows are counted.
TEST_F(ArchiveDlgTest, MovesUpToTheDateThenAppendsThenOverwrites) {
    const std::string history = m_scratch.File("HistoryDb.mdb");
    m_settings.historyDbName = history;
    // This limit lies between the operations at 512 and 768 seconds, but the picker shows only its
    // day.
    m_settings.historyDate = kEpoch1998 + 600; // 1998-01-01 00:10:00 of the device clock
    {
        auto dlg = Open<CFilingDlg>();
        // The chosen day is archived with the days before it.
        EXPECT_EQ(dlg->GetDlgItemText(CFilingDlg::IDC_BEFORE), "Operations up to:");
        EXPECT_EQ(dlg->IsDlgButtonChecked(CFilingDlg::IDC_BEFORE), 1);
        EXPECT_TRUE(dlg->IsItemEnabled(CFilingDlg::IDC_DATE));
        EXPECT_EQ(dlg->Item<QDateEdit>(CFilingDlg::IDC_DATE)->date(), QDate(1998, 1, 1));
        EXPECT_EQ(dlg->IsDlgButtonChecked(CFilingDlg::IDC_APPEND), 1);
        // The day before the first operation: nothing qualifies, yet the archive still succeeds
        // and reports 0.
        dlg->Item<QDateEdit>(CFilingDlg::IDC_DATE)->setDate(QDate(1997, 12, 31));
        dlg->SendCommand(IDOK);
        EXPECT_EQ(m_boxes.Last().text, "0 operations archived");
        EXPECT_EQ(dlg->Result(), IDOK);
    }
    EXPECT_EQ(CountRows(history), 0);
    EXPECT_EQ(CountRows(m_db.GetPath()), 3);
    // The stored limit is the last second of the chosen day: 1997-12-31 23:59:59 is one second
    // before the start of 1998.
    EXPECT_EQ(m_settings.historyDate, kEpoch1998 - 1);
    // The stored day whole: the operations of 1998-01-01 up to its last second.
    {
        auto dlg = Open<CFilingDlg>();
        EXPECT_EQ(dlg->Item<QDateEdit>(CFilingDlg::IDC_DATE)->date(), QDate(1997, 12, 31));
        dlg->Item<QDateEdit>(CFilingDlg::IDC_DATE)->setDate(QDate(1998, 1, 1));
        dlg->SendCommand(IDOK);
        EXPECT_EQ(m_boxes.Last().text, "3 operations archived");
    }
    EXPECT_EQ(CountRows(history), 3);
    EXPECT_EQ(CountRows(m_db.GetPath()), 0);
    // A day has 86400 seconds, so its last one is 86399 after its start.
    EXPECT_EQ(m_settings.historyDate, kEpoch1998 + 86399);

    // The same read imported again (the main database no longer holds it), then all
    // operations appended to the same history database: it holds them already, and they leave
    // the main database as archived.
    int rows = 0;
    ASSERT_EQ(m_db.ImportAuditFile(Fixture("import/a.txt"), rows), 0);
    ASSERT_EQ(rows, 3);
    {
        auto dlg = Open<CFilingDlg>();
        dlg->SendCommand(CFilingDlg::IDC_ALL);
        EXPECT_FALSE(dlg->IsItemEnabled(CFilingDlg::IDC_DATE));
        dlg->SendCommand(IDOK);
        EXPECT_EQ(m_boxes.Last().text, "3 operations archived");
    }
    // Three and not six: operations the history already holds are not added a second time.
    EXPECT_EQ(CountRows(history), 3);
    EXPECT_EQ(CountRows(m_db.GetPath()), 0);
    // -1 stands for no date limit. The next dialog reads it back and opens with "all" checked and
    // the date disabled.
    EXPECT_EQ(m_settings.historyDate, -1);

    // Imported again and archived with "Overwrite": the old batches are gone.
    ASSERT_EQ(m_db.ImportAuditFile(Fixture("import/a.txt"), rows), 0);
    {
        auto dlg = Open<CFilingDlg>();
        EXPECT_EQ(dlg->IsDlgButtonChecked(CFilingDlg::IDC_ALL), 1);
        EXPECT_FALSE(dlg->IsItemEnabled(CFilingDlg::IDC_DATE));
        dlg->SendCommand(CFilingDlg::IDC_OVERWRITE);
        dlg->SendCommand(IDOK);
        EXPECT_EQ(m_boxes.Last().text, "3 operations archived");
    }
    EXPECT_EQ(CountRows(history), 3);
    EXPECT_EQ(m_settings.historyOverwrite, 1);
    // One message for each of the four archives, and no question or error in between.
    EXPECT_EQ(m_boxes.Count(), 4);
}

// Enter while "Set" has the focus presses OK on the path chosen before: it does not open the
// chooser again. Space there still opens it.
TEST_F(DatabaseDlgTest, EnterOnSetPressesOkAndSpaceOpensTheChooser) {
    // Both paths are set beforehand, so OK can succeed without the chooser.
    m_settings.exportFileName = m_scratch.File("audit.txt");
    m_settings.historyDbName = m_scratch.File("HistoryDb.mdb");
    // Gives the button the focus first, then sends the key to it, as a user at the keyboard would.
    const auto press = [](Dialog& dlg, int id, Qt::Key key) {
        dlg.GetDlgItem(id)->setFocus();
        QTest::keyClick(dlg.GetDlgItem(id), key);
    };
    {
        auto dlg = Open<CExportDlg>();
        // No answer is queued for this chooser; the path set before still serves for the export
        // that follows.
        press(*dlg, CExportDlg::IDC_SET, Qt::Key_Space);
        EXPECT_EQ(m_files.Count(), 1);
        press(*dlg, CExportDlg::IDC_SET, Qt::Key_Return);
        // Still 1: Return went to OK and did not open the chooser a second time.
        EXPECT_EQ(m_files.Count(), 1);
        EXPECT_EQ(dlg->Result(), IDOK);
        EXPECT_TRUE(std::filesystem::exists(m_settings.exportFileName));
    }
    {
        auto dlg = Open<CFilingDlg>();
        // Qt::Key_Enter is the key of the numeric keypad and Qt::Key_Return the main one; the two
        // blocks cover both.
        press(*dlg, CFilingDlg::IDC_SET, Qt::Key_Enter);
        // m_files is shared by both dialogs, so the 1 is still the opening by Space in the export
        // dialog.
        EXPECT_EQ(m_files.Count(), 1);
        EXPECT_EQ(dlg->Result(), IDOK);
        EXPECT_EQ(m_boxes.Last().text, "3 operations archived");
        EXPECT_EQ(CountRows(m_settings.historyDbName), 3);
    }
}

// The file chooser asks before replacing a history only when the archive replaces it.
TEST_F(ArchiveDlgTest, TheChooserAsksAboutReplacingOnlyForOverwrite) {
    const std::string history = m_scratch.File("HistoryDb.mdb");
    auto dlg = Open<CFilingDlg>();
    const struct {
        int radio;
        bool prompt;
    } cases[] = {{CFilingDlg::IDC_APPEND, false}, {CFilingDlg::IDC_OVERWRITE, true}};
    for (const auto& c : cases) {
        // The radio button comes before "Set", because the chooser's prompt depends on the choice
        // at the moment it opens. The same dialog is used for both cases, so this also shows that
        // the prompt follows a change.
        dlg->SendCommand(c.radio);
        // Queued before the command, which opens the chooser and fills in the path before it
        // returns.
        m_files.QueueAnswer(Q(history));
        dlg->SendCommand(CFilingDlg::IDC_SET);
        EXPECT_EQ(m_files.LastOptions().overwritePrompt, c.prompt) << c.radio;
        EXPECT_EQ(m_files.LastOptions().initialName, "HistoryDb.mdb");
        EXPECT_EQ(dlg->GetDlgItemText(CFilingDlg::IDC_DBNAME), Q(history));
    }
}

// The archive takes the operations up to and including the chosen day: the first and the last
// second of that day go, the first second of the next day stays, whether the picker starts on
// today or on a stored limit that carried a time of day (an older setting, or the time an
// archive ran).
TEST_F(ArchiveDlgTest, CutsAtTheEndOfTheChosenDayWhateverTheTimeOfDay) {
    // One read of operations at 1998-01-05 00:00:00, 08:00:00, 19:01:31, 23:59:59 and
    // 1998-01-06 00:00:00 of the device clock (hexadecimal seconds from 1998).
    const std::string file = m_scratch.File("day.txt");
    {
        // Binary mode, so that the "\r\n" line ends reach the file unchanged.
        std::ofstream out(file, std::ios::binary);
        out << "DXS*TVX0000001*VA*V0/6*1\r\nST*001*0001\r\nID1*202*TVX*0*7\r\nEA3*9*980106*0900\r\n";
        // Day 0 is 1998-01-01, so 4 * 86400 is the start of 1998-01-05, and 68491 seconds are 19 h
        // 1 min 31 s. The last two values are one second apart, on either side of midnight.
        for (long seconds :
             {4 * 86400L, 4 * 86400L + 8 * 3600L, 4 * 86400L + 68491L, 5 * 86400L - 1L, 5 * 86400L}) {
            // The seconds are written in hexadecimal: 4 * 86400 = 345600 gives
            // "MR5*54600*1*100*1*5*1000". std::dec puts the stream back to decimal afterwards.
            out << "MR5*" << std::hex << seconds << std::dec << "*1*100*1*5*1000\r\n";
        }
        out << "SE*9*0001\r\nDXE*1*1\r\n";
    }
    // 1998-01-05 23:59:59: five whole days after the start of 1998, less one second.
    const long endOfDay = kEpoch1998 + 5 * 86400L - 1;
    // 86400 + 3723 is 1998-01-02 01:02:03. The third limit equals the operation at 19:01:31; if
    // its time of day were kept, the archive would stop there and move three operations instead of
    // four.
    const struct {
        const char* name;
        long stored; // HistoryDate when the dialog opens
    } cases[] = {
        {"today, at whatever time the test runs", -1},
        {"a stored limit early in a day", kEpoch1998 + 86400 + 3723},
        {"a stored limit in the evening of the chosen day", kEpoch1998 + 4 * 86400 + 68491},
    };
    // An archive moves rows out of the main database, so each case gets its own database and
    // history, named after the case.
    for (const auto& c : cases) {
        const std::string history = m_scratch.File(std::string("Storico ") + c.name + ".mdb");
        {
            // The inner block closes the database and the dialog before the history is opened for
            // counting.
            CAuditDatabase db(m_scratch.File(std::string(c.name) + ".mdb"));
            int rows = 0;
            ASSERT_EQ(db.ImportAuditFile(file, rows), 0) << c.name;
            ASSERT_EQ(rows, 5);
            morvello::DatabaseDialogSettings settings;
            settings.historyDbName = history;
            settings.historyDate = c.stored;
            CFilingDlg dlg(db, settings, m_texts.Lookup(), m_boxes, m_files);
            dlg.Create();
            // With a stored -1 the dialog opens on "all" with the date disabled; this command
            // makes the date count in that case too.
            dlg.SendCommand(CFilingDlg::IDC_BEFORE);
            dlg.Item<QDateEdit>(CFilingDlg::IDC_DATE)->setDate(QDate(1998, 1, 5));
            // The picker holds only a day; the dialog turns it into that day's last second,
            // whatever limit it was opened with.
            EXPECT_EQ(dlg.GetPickerTime(), endOfDay) << c.name;
            dlg.SendCommand(IDOK);
            EXPECT_EQ(m_boxes.Last().text, "4 operations archived") << c.name;
            EXPECT_EQ(settings.historyDate, endOfDay) << c.name;
            // The row left is the operation at 1998-01-06 00:00:00, one second past the limit.
            EXPECT_EQ(db.GetRowCount(), 1) << c.name;
        }
        EXPECT_EQ(CountRows(history), 4) << c.name;
    }
}

// Three refusals in one dialog. After each of them the dialog stays open, and the counts show that
// no operation has left the main database.
TEST_F(ArchiveDlgTest, RefusesMissingPathTheMainDatabaseAndAFileThatCannotBeRemoved) {
    auto dlg = Open<CFilingDlg>();
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text, "Enter the file name or the database's address");

    // The main database itself, named through another path.
    dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, Q(m_scratch.File("sub/../AuditEstesa.mdb")));
    // Needed before OK is pressed: "sub/.." leads to the main database only once the folder
    // exists.
    std::filesystem::create_directory(m_scratch.File("sub"));
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Count(), 2);
    EXPECT_EQ(m_boxes.Last().type, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(m_boxes.Last().text.isEmpty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(CountRows(m_db.GetPath()), 3);

    // "Overwrite" onto something that cannot be removed (a folder that holds a file).
    const std::string busy = m_scratch.File("busy.mdb");
    // Removing a folder that is not empty fails for root as well, which a file without write
    // permission would not ensure.
    std::filesystem::create_directory(busy);
    std::ofstream(busy + "/keep") << "x";
    dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, Q(busy));
    dlg->SendCommand(CFilingDlg::IDC_OVERWRITE);
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text,
              Q("Cannot remove the file " + busy + ". The file may be in use by another program."));
    EXPECT_TRUE(dlg->isVisible());
    // The old history has to be removed before any operation is moved, so a failure there leaves
    // all three in place.
    EXPECT_EQ(CountRows(m_db.GetPath()), 3);
    EXPECT_EQ(m_boxes.Count(), 3);
}

// Every dialog in both languages: no clipped text, no overlapping controls; a screenshot each.
TEST(DialogLayout, BothLanguages) {
    // The objects are made anew for each language, so the second pass starts with an empty
    // database and the same settings as the first.
    for (const int language : {kItalian, kEnglish}) {
        const QString suffix = language == kItalian ? "it" : "en";
        Texts texts(language);
        Scratch scratch;
        CAuditDatabase db(scratch.File("AuditEstesa.mdb"));
        DatabaseDialogSettings settings;
        settings.exportFileName = scratch.File("AuditEstesa.txt");
        settings.historyDbName = scratch.File("HistoryDb.mdb");
        // 3650 days after 1998-01-01. The ten years up to 2008 have 3652 days, with the leap years
        // 2000 and 2004, so this is 2007-12-30, the date expected in the archive dialog below.
        settings.historyDate = kEpoch1998 + 10 * 365 * 86400;
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs files;

        CImportDlg import(db, settings, texts.Lookup(), boxes, files);
        import.Create();
        // Takes the dialog through three selections, so that its layout is checked with results on
        // show and not only as it opens.
        for (const char* name : {"import/a.txt", "broken.txt", "missing.txt"}) {
            files.QueueAnswer(Q(Fixture(name)));
            import.SendCommand(CImportDlg::IDC_SELECT);
        }
        // The file choosers name the kinds of file in the dialog's language.
        const bool italian = language == kItalian;
        EXPECT_EQ(files.LastOptions().filter, italian ? "File di audit (.txt;.dat)|*.txt;*.dat||"
                                                      : "Audit File (.txt;.dat)|*.txt;*.dat||");
        import.SendCommand(IDOK);
        CExportDlg exportDlg(db, settings, texts.Lookup(), boxes, files);
        exportDlg.Create();
        // Opens the chooser without a queued answer; only the filter it was given matters here.
        exportDlg.SendCommand(CExportDlg::IDC_SET);
        EXPECT_EQ(files.LastOptions().filter,
                  italian ? "File di testo (*.txt)|*.txt||" : "Text file(*.txt)|*.txt||");
        CFilingDlg archive(db, settings, texts.Lookup(), boxes, files);
        archive.Create();
        // The archive's date as the program writes dates in both languages.
        EXPECT_EQ(archive.Item<QDateEdit>(CFilingDlg::IDC_DATE)->text(), QStringLiteral("30/12/2007"));
        archive.SendCommand(CFilingDlg::IDC_SET);
        EXPECT_EQ(files.LastOptions().filter,
                  italian ? "File MDB (*.mdb)|*.mdb||" : "MDB files(*.mdb)|*.mdb||");

        // Plain pointers to the dialogs above, which stay alive until the end of this pass.
        const std::pair<QWidget*, QString> dialogs[] = {
            {&import, "morvello_import_" + suffix},
            {&exportDlg, "morvello_export_" + suffix},
            {&archive, "morvello_archive_" + suffix},
        };
        for (const auto& [dialog, name] : dialogs) {
            // A problem is recorded without stopping the loop, so the screenshot is still saved
            // and the remaining dialogs are still checked.
            const std::vector<std::string> problems = LayoutProblems(dialog);
            EXPECT_TRUE(problems.empty()) << name.toStdString() << ": " << ::testing::PrintToString(problems);
            // The language suffix keeps the second pass from overwriting the images of the first:
            // "morvello_export_it" and "morvello_export_en".
            Screenshot(dialog, name);
        }
    }
}

} // namespace
