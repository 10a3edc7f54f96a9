// The program offscreen: start and exit with the settings file, report windows and their panes,
// the new-window dialog, the preferences with a language switch, and screenshots.
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "morvello/viewer/dialogs/CNewWindowDlg.h"
#include "morvello/viewer/dialogs/CPreferencesDlg.h"
#include "morvello/viewer/dialogs/CSetupLocationDlg.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/IniFile.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/UiText.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello_dialogs/DialogTestSupport.h"

namespace fs = std::filesystem;
using namespace morvello;
using namespace viewertest;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

// The unseeded folder has neither settings nor a database, so the start has to make the database
// and offer the new-window dialog. The inner block ends the program, whose exit writes
// Morvelo.ini; the file is read after that brace, and the values checked are those of a program
// nobody has configured.
TEST(ViewerProgram, FirstStartOffersANewWindowAndWritesEveryKeyAtExit) {
    WorkFolder work(false);
    {
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        EXPECT_TRUE(fs::exists(work.Database()));
        bool asked = false;
        // Set before ProcessCommandLine, which stays in the modal dialog until it is answered. The
        // flag shows that the dialog did come up and was of the right class.
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<CNewWindowDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            asked = true;
            dlg->SendCommand(IDCANCEL);
        });
        p.app().ProcessCommandLine();
        EXPECT_TRUE(asked);
        // Without an Init folder the recent list cannot be read: message 3 names the folder.
        ASSERT_EQ(p.boxes().Count(), 1);
        EXPECT_TRUE(p.boxes().Last().text.contains(QString::fromStdString(work / "Init")))
            << p.boxes().Last().text.toStdString();
        EXPECT_TRUE(p.app().Documents().empty());
        EXPECT_TRUE(p.frame().isVisible());
    }
    const platform::IniFile ini(work / "Morvelo.ini");
    const std::vector<std::string> keys = ini.Keys("Config");
    // The exact count and the two positions pin the order in which the keys are written: Language
    // at index 0, ImportSubDir at index 15. A key added, dropped or moved before them shows up
    // here.
    ASSERT_EQ(keys.size(), 116u);
    EXPECT_EQ(keys.front(), "Language");
    EXPECT_EQ(keys[15], "ImportSubDir");
    EXPECT_EQ(ini.GetString("Config", "ToolTips", ""), "1");
    EXPECT_EQ(ini.GetString("Config", "DPP", ""), "2");
    EXPECT_EQ(ini.GetString("Config", "FieldSeparator", ""), "9");
    EXPECT_EQ(ini.GetString("Config", "HistoryDate", ""), "-1");
    EXPECT_EQ(ini.GetString("Config", "VitaAttesa99", ""), "1.00");
}

TEST(ViewerProgram, ExpectedLivesKeepTwoDecimals) {
    WorkFolder work;
    WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=1\r\nVitaAttesa5=1.257\r\nVitaAttesa6=3\r\n");
    {
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        p.Quit();
    }
    const platform::IniFile ini(work / "Morvelo.ini");
    EXPECT_EQ(ini.GetString("Config", "VitaAttesa5", ""), "1.26");
    EXPECT_EQ(ini.GetString("Config", "VitaAttesa6", ""), "3.00");
}

// The settings are written as they change, not only at exit: the archive's as its dialog stores
// them, before the archive runs (here it fails, the dialog staying open), the preferences and the
// expected lives as their commands end. A program that never reaches its exit (killed) starts
// again with them.
TEST(ViewerProgram, SettingsAreWrittenAsTheyChangeAndOutliveAKill) {
    WorkFolder work;
    const std::string settings = work / "Morvelo.ini";
    const std::string history = work / "Storico.mdb";
    const std::string folder = work / "Init";
    // Reads the file anew at each call instead of asking the program, so a value counts once it is
    // on the disk. A key that is not there gives "(none)", which no comparison below expects.
    const auto value = [&](const char* key) {
        return platform::IniFile(settings).GetString("Config", key, "(none)");
    };
    // Held by a pointer so that this program can be ended in the middle of the test, before
    // another one starts on the same folder.
    auto p = std::make_unique<Program>(work.Path());
    ASSERT_TRUE(p->Start());
    bool storedFirst = false;
    WhenModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<CFilingDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // A folder is no database: the archive fails, after the dialog stored its settings.
        dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, QString::fromStdString(folder));
        dlg->CheckRadioButton(CFilingDlg::IDC_APPEND, CFilingDlg::IDC_OVERWRITE, CFilingDlg::IDC_APPEND);
        dlg->SendCommand(IDOK);
        // Read between the two presses of OK: the folder's path on the disk at this point shows
        // that the settings were saved while the dialog was still open.
        storedFirst = value("HistoryDbName") == folder;
        dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, QString::fromStdString(history));
        // The second OK names a file that can be made, which lets the dialog end. Were it to stay
        // open, ExecuteCommand would not return from the modal loop.
        dlg->SendCommand(IDOK);
    });
    p->frame().ExecuteCommand(cmd::kArchive);
    EXPECT_TRUE(storedFirst) << value("HistoryDbName");
    EXPECT_EQ(value("HistoryDbName"), history);
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<CPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // The index chosen is also the value stored: index 3 becomes DPP=3 in the file.
        dlg->Item<QComboBox>(CPreferencesDlg::IDC_DECIMALS)->setCurrentIndex(3);
        dlg->SendCommand(IDOK);
    });
    p->frame().ExecuteCommand(cmd::kPreferences);
    EXPECT_EQ(value("DPP"), "3");

    // Killed: the program ends without its exit. Saves killed half way left their temporary files
    // (the settings', a window profile's, a report result's), which the next start removes.
    const std::string left = ReadFile(settings);
    // Ending the Program object does run its exit and writes the settings. The text saved just
    // before is therefore put back, which leaves the file as a kill at that moment would have left
    // it.
    p.reset();
    WriteFile(settings, left);
    // The child exists to supply the number of a process that has surely ended once waitpid has
    // collected it; with an invented number the temporary files might seem to belong to a running
    // process. It leaves through _exit, so that it runs none of the test program's own cleanup.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // The process number in the name tells whose file it was: for process 4711 the settings'
    // leftover is called .Morvelo.ini.tmp4711-Ab12Cd.
    const std::string mark = ".tmp" + std::to_string(gone) + "-Ab12Cd";
    const std::vector<std::string> stale = {work / (".Morvelo.ini" + mark), work / ("Init/.Demo.ini" + mark),
                                            work / ("Init/.Demo_1.txt" + mark)};
    for (const std::string& file : stale) {
        WriteFile(file, "half");
    }
    Program again(work.Path());
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.app().Config().database.historyDbName, history);
    EXPECT_EQ(again.app().Config().dpp, 3);
    // The three leftovers lie in two folders, the settings' beside Morvelo.ini and the other two
    // in Init, so the start has to clean both.
    for (const std::string& file : stale) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
}

// An archive killed part-way is finished (killed once the new history had taken its place) or
// undone (killed while the history was being built) at the next start, which tells the user
// which, in the program's language, once.
TEST(ViewerProgram, TheStartAfterAKilledArchiveSaysWhatItDid) {
    for (const bool finished : {false, true}) {
        for (const int language : {kItalian, kEnglish}) {
            SCOPED_TRACE(std::string(finished ? "finished, " : "undone, ") + std::to_string(language));
            WorkFolder work;
            WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
            const std::string history = work / "Storico.mdb";
            // The history being built stands beside the final one under this longer name until it
            // takes its place.
            const std::string temp = history + ".archive-Ab12Cd";
            const auto count = [&] { return QueryRows(work.Database(), "SELECT count(*) FROM Audit")[0][0]; };
            const std::string rows = count();
            ASSERT_NE(rows, "0");
            if (finished) {
                // The finished case needs the new history in place while the main database still
                // holds its rows. A real archive gives the first, and writing back the bytes saved
                // before it gives the second. The inner block ends the database object before its
                // file is overwritten.
                const std::string before = ReadFile(work.Database());
                {
                    CAuditDatabase db(work.Database());
                    ASSERT_GT(db.Archive(history, -1, false), 0);
                }
                WriteFile(work.Database(), before);
            } else {
                // In the undone case an empty temporary file and no history stand for a build that
                // had just begun.
                WriteFile(temp, "");
            }
            // The note an archive keeps beside the main database while it runs: the history, the
            // temporary file and the same -1 that is passed to Archive above, with a zero byte
            // after each. The zeros are added as characters, since inside a string literal the
            // first one would end the text.
            WriteFile(work.Database() + "-archive", history + '\0' + temp + '\0' + "-1" + '\0');
            {
                Program p(work.Path());
                ASSERT_TRUE(p.Start());
                ASSERT_EQ(p.boxes().Count(), 1);
                // Message 406 with the history's path makes the first line. The second is message
                // 407 for a finished archive, or 408 and 409 with a space between them for an
                // undone one.
                const QString told = Message(language, 406).replace("%s", QString::fromStdString(history)) +
                                     '\n' +
                                     (finished ? Message(language, 407)
                                               : Message(language, 408) + ' ' + Message(language, 409));
                EXPECT_EQ(p.boxes().Last().text, told);
                // A finished archive has moved the rows out, so the main database counts 0 and the
                // history exists. An undone one leaves the count as it was and no history behind.
                // The temporary file is gone in both cases.
                EXPECT_EQ(count(), finished ? "0" : rows);
                EXPECT_EQ(fs::exists(history), finished);
                EXPECT_FALSE(fs::exists(temp));
            }
            // A second start on the same folder has nothing left to finish or undo, so no box may
            // appear.
            Program again(work.Path());
            ASSERT_TRUE(again.Start());
            EXPECT_EQ(again.boxes().Count(), 0);
        }
    }
}

// The main database on a full disk, where the program is used: the import dialog counts its rows
// and tells the import's failure as a full disk with the database named; the location codes and a
// report window show its locations; nothing of the engine's log is left beside it, also after the
// exit.
TEST(ViewerProgram, AFullDiskUnderTheMainDatabaseIsReadAndToldAsFull) {
    WorkFolder work;
    ScratchFolder scratch;
    const std::string base = scratch.File("disk");
    SmallDisk disk(base);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a file system cannot be mounted here (not root)";
    }
    // Copied while there is still room. The program runs on the copy, whereas the file to import
    // lies in the scratch folder outside the small disk, where it can be written and read whatever
    // the disk's state.
    fs::copy(work.Path(), base, fs::copy_options::recursive);
    const std::string database = base + "/AuditEstesa.mdb";
    const std::string rows = QueryRows(database, "SELECT count(*) FROM Audit")[0][0];
    const std::string file = scratch.File("more.txt");
    WriteFile(file, "DXS*X*VA*V0/6*1\r\nST*001*0001\r\nID1*901*TVX*0*7\r\nEA3*5*261115*0900\r\n"
                    "MR5*1000*1*100*1*5*1000\r\nSE*9*0001\r\nDXE*1*1\r\n");
    // SQLite keeps its write-ahead log in a file ending in -wal and the index to it in one ending
    // in -shm; either of them counts as left behind. This is asked three times: after the failed
    // import, with the report window open, and after the exit.
    const auto logLeft = [&] { return fs::exists(database + "-wal") || fs::exists(database + "-shm"); };
    // Filled before the program starts, so that the start, the reading and the import all meet the
    // full disk.
    disk.Fill();
    {
        Program p(base);
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(p.boxes().Count(), 0);
        QString counted;
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<CImportDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            // Pending events are run first, so that a row count filled in after the dialog is
            // shown is already there when it is read.
            QCoreApplication::processEvents();
            counted = dlg->GetDlgItemText(CImportDlg::IDC_ROWCOUNT);
            dlg->CheckRadioButton(CImportDlg::IDC_FILES, CImportDlg::IDC_DIRECTORY, CImportDlg::IDC_FILES);
            // The answer has to be queued before the Select command, which takes it in place of a
            // user's choice of file.
            p.files().QueueAnswer(QString::fromStdString(file));
            dlg->SendCommand(CImportDlg::IDC_SELECT);
            dlg->SendCommand(IDOK);
            // The import dialog stays open after OK, so Cancel is what ends the modal loop and
            // lets ExecuteCommand return.
            dlg->SendCommand(IDCANCEL);
        });
        p.frame().ExecuteCommand(cmd::kImport);
        // Message 18 has a %ld where the number goes; the expected text puts in the count that was
        // read before the disk was filled.
        EXPECT_EQ(counted, Message(kEnglish, 18).replace("%ld", QString::fromStdString(rows)));
        ASSERT_GE(p.boxes().Count(), 1);
        // The failure is told as message 134 with the database's path, a colon and message 366. It
        // is looked for within the box's text, which may say more around it.
        const QString full = Message(kEnglish, 134).replace("%s", QString::fromStdString(database)) +
                             QStringLiteral(": ") + Message(kEnglish, 366);
        EXPECT_TRUE(p.boxes().Last().text.contains(full)) << p.boxes().Last().text.toStdString();
        EXPECT_FALSE(logLeft());

        CSetupLocationDlg locations(p.app().MainDatabase(), true, p.app().TextLookup(), p.boxes());
        locations.Create();
        // The folder was seeded with two machines, one at CENTRO and one at STAZIONE, and both
        // must be listed although nothing can be written.
        EXPECT_EQ(locations.Locations()->count(), 2);
        locations.SendCommand(IDCANCEL);

        CChildFrame* frame = p.Open("Pieno");
        ASSERT_NE(frame, nullptr);
        // Button 1006 shows the report whose criteria pane has a list of locations. That list is
        // read on a worker thread, so it is counted after WaitForLists.
        frame->ShowReport(1006, false);
        WaitForLists(*p.doc().m_criteriaPane);
        EXPECT_EQ(p.doc().m_criteriaPane->Item<QComboBox>(CCriteriaDlg::IDC_LOCATION)->count(), 2);
        EXPECT_FALSE(logLeft());
        // The exit too happens on the full disk. Closing the database is a moment at which SQLite
        // tidies its log, so the check for leftovers is repeated after the block.
        p.Quit();
    }
    EXPECT_FALSE(logLeft());
    disk.Free();
    // The count read once there is room again equals the first one: the import that failed added
    // no rows.
    EXPECT_EQ(QueryRows(database, "SELECT count(*) FROM Audit")[0][0], rows);
}

// On a full disk every file the program cannot write is told, naming it and why, in the
// program's language: the settings, a window's profile (written behind the window), a report's
// result. Each once, until it is written again.
TEST(ViewerProgram, FilesThatCannotBeWrittenAreToldOnceEach) {
    WorkFolder work;
    ScratchFolder scratch;
    const std::string base = scratch.File("disk");
    SmallDisk disk(base);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a file system cannot be mounted here (not root)";
    }
    fs::copy(work.Path(), base, fs::copy_options::recursive);
    // The expected texts below are taken from the English messages, so the language is set here
    // whatever the copied settings say.
    WriteFile(base + "/Morvelo.ini", "[Config]\r\nLanguage=" + std::to_string(kEnglish) + "\r\n");
    Program p(base);
    ASSERT_TRUE(p.Start());
    CChildFrame* frame = p.Open("Pieno");
    ASSERT_NE(frame, nullptr);
    frame->ShowReport(1006, false);
    WaitForLists(*p.doc().m_criteriaPane);
    // The range from 1998 to 2037 takes in the fixture's reads. With the pane's own dates the
    // report could be empty, and the checks on its rows would fail for a reason that has nothing
    // to do with the disk.
    for (int id : {CCriteriaDlg::IDC_FROM, CCriteriaDlg::IDC_TO}) {
        if (auto* picker = p.doc().m_criteriaPane->Item<QDateEdit>(id)) {
            picker->setDate(id == CCriteriaDlg::IDC_FROM ? QDate(1998, 1, 1) : QDate(2037, 12, 31));
        }
    }
    // Carries one report run to its very end: the worker's result is waited for, profiles still to
    // be written are flushed, and pending events are run so that the boxes of failed writes have
    // appeared before they are counted.
    const auto run = [&] {
        p.doc().m_criteriaPane->SendCommand(CCriteriaDlg::IDC_RUN);
        WaitForRun(*p.doc().m_dataPane);
        FlushWindowProfiles();
        QCoreApplication::processEvents();
    };
    run();
    // The run with room on the disk is the baseline: no box, some rows, and a result path that can
    // be named below.
    ASSERT_EQ(p.boxes().Count(), 0) << p.boxes().Last().text.toStdString();
    ASSERT_GT(p.doc().m_dataPane->Rows().RowCount(), 0);
    // Counts the boxes whose whole text is message 179 with the path, a colon and message 394.
    // Comparing for equality keeps the failure of one file from being counted for another.
    const auto told = [&](const std::string& path) {
        const QString text = Message(kEnglish, 179).replace("%s", QString::fromStdString(path)) +
                             QStringLiteral(": ") + Message(kEnglish, 394);
        int count = 0;
        for (const auto& box : p.boxes().Boxes()) {
            count += box.text == text ? 1 : 0;
        }
        return count;
    };
    const std::string settings = base + "/Morvelo.ini";
    const std::string profile = base + "/Init/Pieno.ini";
    const std::string result = p.doc().m_dataPane->ResultPath();

    disk.Fill();
    // The value of dpp is 3 in the first round and 2 in the second, which gives KeepSettings a
    // change to save both times. The second round must add no box, so three remain in all: the
    // settings, the profile and the result.
    for (int i = 0; i < 2; ++i) {
        p.app().Config().dpp = 3 - i;
        p.app().KeepSettings();
        run();
    }
    EXPECT_EQ(told(settings), 1);
    EXPECT_EQ(told(profile), 1);
    EXPECT_EQ(told(result), 1);
    EXPECT_EQ(p.boxes().Count(), 3);
    // The rows show all the same.
    EXPECT_GT(p.doc().m_dataPane->Rows().RowCount(), 0);

    // Written again once there is room, a later failure is told again.
    disk.Free();
    // The save of dpp 4 succeeds and makes the settings file count as written again; the save of
    // dpp 1 then fails, and the number of boxes for that file goes from 1 to 2.
    p.app().Config().dpp = 4;
    p.app().KeepSettings();
    disk.Fill();
    p.app().Config().dpp = 1;
    p.app().KeepSettings();
    EXPECT_EQ(told(settings), 2);
    // Room is made again before the Program's destructor runs, as its exit writes the settings
    // once more.
    disk.Free();
}

// Damages the Italian message file in an unseeded folder, where no settings choose another
// language. Start must return false after a single box, and the box's text is a fixed English one,
// as there are no messages to take it from.
TEST(ViewerProgram, MissingLanguageFilesEndTheStart) {
    // A message file that is empty or no text is refused as a missing one is.
    const std::pair<const char*, std::string> cases[] = {
        {"missing", "<remove>"},
        {"empty", ""},
        {"binary", std::string("\xff\xfeM\0e\0\r\0\n\0", 10)},
    };
    // The text "<remove>" is a marker and not contents to write. The binary case gives its length
    // of 10, because the zero bytes in it would otherwise end the string at the first of them,
    // after three bytes.
    for (const auto& [name, contents] : cases) {
        WorkFolder work(false);
        if (contents == "<remove>")
            fs::remove(work / "data/morvello_it.msg");
        else
            WriteFile(work / "data/morvello_it.msg", contents);
        Program p(work.Path());
        EXPECT_FALSE(p.Start()) << name;
        ASSERT_EQ(p.boxes().Count(), 1) << name;
        EXPECT_EQ(p.boxes().Last().text, "ERROR: Cannot load messages file") << name;
    }
}

// Language 2 lies just past the two languages these tests use, and -3 lies below the first.
// Neither may be used as an index: both starts end with language 0 in the configuration.
TEST(ViewerProgram, LanguageTheIndexDoesNotListStartsInTheDefaultOne) {
    for (const char* language : {"2", "-3"}) {
        WorkFolder work(false);
        WriteFile(work / "Morvelo.ini", std::string("[Config]\r\nLanguage=") + language + "\r\n");
        Program p(work.Path());
        ASSERT_TRUE(p.Start()) << language;
        EXPECT_EQ(p.app().Config().language, 0) << language;
        // Comparing a message as well shows that the texts loaded are those of language 0, and not
        // just that the number was corrected.
        EXPECT_EQ(p.app().Msg(1), Message(0, 1)) << language;
    }
}

// Follows a window from the new-window command to its first stored result and its profile, then
// tries to open a second one whose name differs in letter case alone.
TEST(ViewerWindows, WindowOpensOnKeyCreditCheckAndNamesAreUniqueWhateverTheCase) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    // Through the new-window command, as the user opens a window.
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<CNewWindowDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->CheckRadioButton(CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_RECENT, CNewWindowDlg::IDC_MAIN);
        dlg->SetDlgItemText(CNewWindowDlg::IDC_NAME, "Sales");
        dlg->SendCommand(IDOK);
    });
    EXPECT_TRUE(p.frame().ExecuteCommand(platform::ui::StdCommand::FileNew));
    ASSERT_EQ(p.app().Documents().size(), 1u);
    CMorvelloDoc& doc = p.doc();
    EXPECT_EQ(doc.Title(), "Sales");
    // A new window starts on button 1003, which shows report 4. Button numbers and report numbers
    // are separate series, so both are checked.
    EXPECT_EQ(doc.m_frame->CurrentButton(), 1003);
    EXPECT_EQ(doc.m_dataPane->Report(), 4);
    // With no result stored yet the report is computed at once: an empty list would read as a
    // report that found nothing.
    WaitForLists(*doc.m_criteriaPane);
    // The pane is inspected once the run has ended; before that neither the loaded state nor the
    // result file can be relied on.
    WaitForRun(*doc.m_dataPane);
    EXPECT_TRUE(doc.m_dataPane->IsLoaded());
    EXPECT_TRUE(fs::exists(doc.m_dataPane->ResultPath()));
    // Profiles are written behind the window, so they are flushed before the file is read.
    FlushWindowProfiles();
    EXPECT_EQ(platform::GetPrivateProfileString("DB", "Default", "", work / "Init/Sales.ini"), "1");
    EXPECT_EQ(p.app().Config().openDocName, "Sales");
    // The list shows the report's columns.
    EXPECT_EQ(doc.m_dataPane->Rows().columnCount(), 6);
    EXPECT_EQ(doc.m_dataPane->Rows().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              Message(kEnglish, 34));

    CChildFrame* other = p.Open("Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(p.frame().ActiveReportWindow(), other);
    // SALES is Sales in other letters: no window is made, and the one already open comes to the
    // front, taking the place of Other.
    EXPECT_EQ(p.Open("SALES"), nullptr);
    EXPECT_EQ(p.app().Documents().size(), 2u);
    EXPECT_EQ(p.frame().ActiveReportWindow(), doc.m_frame);
}

// Goes from report 3, chosen with button 1002, to report 7, chosen with menu command 32784. The
// width of the criteria pane in the splitter follows the report, 165 for the first and 205 for the
// second.
TEST(ViewerWindows, ReportButtonsReplaceBothPanesOnlyForAnotherReport) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    CChildFrame* frame = p.Open("W");
    ASSERT_NE(frame, nullptr);
    CMorvelloDoc& doc = p.doc();
    doc.m_buttonPane->SendCommand(1002);
    // The pointer is kept to tell a pane left alone from one built anew. After the second press of
    // the same button it must still be the document's pane, so criteria already entered are not
    // lost.
    CCriteriaDlg* criteria = doc.m_criteriaPane;
    EXPECT_EQ(criteria->Report(), 3);
    EXPECT_EQ(doc.m_dataPane->Report(), 3);
    EXPECT_EQ(frame->InnerSplitter()->sizes().at(0), 165);
    EXPECT_EQ(frame->InnerSplitter()->widget(0), criteria);
    doc.m_buttonPane->SendCommand(1002);
    EXPECT_EQ(doc.m_criteriaPane, criteria);
    // The menu commands choose the same reports.
    EXPECT_TRUE(p.frame().ExecuteCommand(32784));
    EXPECT_EQ(doc.m_dataPane->Report(), 7);
    EXPECT_EQ(frame->InnerSplitter()->sizes().at(0), 205);
    // The default button marks the report shown, also when the menu and not the button chose it;
    // the mark has to leave the previous button as well.
    EXPECT_TRUE(doc.m_buttonPane->Item<QPushButton>(1006)->isDefault());
    EXPECT_FALSE(doc.m_buttonPane->Item<QPushButton>(1002)->isDefault());
    // The button pane's title names the kind of database.
    EXPECT_EQ(doc.m_buttonPane->GetDlgItemText(CButtonDlg::IDC_TITLE), Message(kEnglish, 196));
    // With false as its second argument the window opens on the history database given third, and
    // not on the main one. The title then is message 195 where a main window has 196, and the path
    // is kept in the profile as HistDbName.
    ASSERT_NE(p.app().OpenWindow("Hist", false, work / "Hist.mdb"), nullptr);
    EXPECT_EQ(p.doc(1).m_buttonPane->GetDlgItemText(CButtonDlg::IDC_TITLE), Message(kEnglish, 195));
    FlushWindowProfiles();
    EXPECT_EQ(platform::GetPrivateProfileString("DB", "HistDbName", "", work / "Init/Hist.ini"),
              work / "Hist.mdb");
}

// Each case sets a mode and its input and presses OK. A message number of 0 or more means that the
// dialog must refuse with that text and stay open; -1 means that it must close and give the
// window's name, the kind of database and the path.
TEST(NewWindowDialog, ModesCheckTheirInputAndGiveTheWindow) {
    WorkFolder work;
    // Two windows of earlier runs for the recent list. Old has no DB section and is taken as a
    // window on the main database, while Hist2004 names a history, so the dialog has to find the
    // path in the profile.
    WriteFile(work / "Init/Old.ini", "[Criteria_1]\r\nTime1=5\r\n");
    WriteFile(work / "Init/Hist2004.ini", "[DB]\r\nDefault=0\r\nHistDbName=/data/Hist2004.mdb\r\n");
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    struct Case {
        const char* name;
        int radio;
        const char* text; // name or path
        const char* recent;
        int message; // -1: accepted
        bool mainDatabase;
        const char* window;
        const char* path;
    } const cases[] = {
        {"main without name", CNewWindowDlg::IDC_MAIN, "", nullptr, 284, true, "", ""},
        {"main with a path in the name", CNewWindowDlg::IDC_MAIN, "../x", nullptr, 288, true, "", ""},
        {"main", CNewWindowDlg::IDC_MAIN, "Sales", nullptr, -1, true, "Sales", ""},
        {"history without path", CNewWindowDlg::IDC_HISTORY, "", nullptr,
         DatabaseErrorMessage::kNoDatabaseName, true, "", ""},
        {"history names the window", CNewWindowDlg::IDC_HISTORY, "/data/Hist2004.mdb", nullptr, -1, false,
         "Hist2004", "/data/Hist2004.mdb"},
        {"recent without selection", CNewWindowDlg::IDC_RECENT, "", nullptr, 189, true, "", ""},
        {"recent without DB section", CNewWindowDlg::IDC_RECENT, "", "Old", -1, true, "Old", ""},
        {"recent on a history database", CNewWindowDlg::IDC_RECENT, "", "Hist2004", -1, false, "Hist2004",
         "/data/Hist2004.mdb"},
    };
    // The configuration, the boxes and the dialog are made anew for each case. Nothing chosen
    // before carries over, and the number of boxes can be compared with 1 or 0.
    for (const Case& c : cases) {
        MorvelloConfig config;
        platform::ui::ScriptedMessageBoxes boxes;
        CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), boxes, p.files(),
                          [](const std::string&) { return true; });
        dlg.Create();
        dlg.CheckRadioButton(CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_RECENT, c.radio);
        // The case's text is a name in the main mode and a path otherwise. The recent cases leave
        // it empty and choose from the list instead.
        if (c.radio == CNewWindowDlg::IDC_MAIN) {
            dlg.SetDlgItemText(CNewWindowDlg::IDC_NAME, c.text);
        } else {
            dlg.SetDlgItemText(CNewWindowDlg::IDC_PATH, c.text);
        }
        auto* list = dlg.Item<QListWidget>(CNewWindowDlg::IDC_LIST);
        // Clears a selection the dialog may have made by itself, so that "recent without
        // selection" really has none.
        list->setCurrentRow(-1);
        if (c.recent) {
            const auto found = list->findItems(c.recent, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << c.name;
            list->setCurrentItem(found.first());
        }
        dlg.SendCommand(IDOK);
        if (c.message >= 0) {
            ASSERT_EQ(boxes.Count(), 1) << c.name;
            EXPECT_EQ(boxes.Last().text, Message(kEnglish, c.message)) << c.name;
            EXPECT_TRUE(dlg.isVisible()) << c.name;
            // A refused case ends here, as the dialog has not closed and has no window to give.
            continue;
        }
        EXPECT_EQ(boxes.Count(), 0) << c.name;
        EXPECT_EQ(dlg.Result(), IDOK) << c.name;
        EXPECT_EQ(dlg.MainDatabase(), c.mainDatabase) << c.name;
        EXPECT_EQ(dlg.WindowName(), c.window) << c.name;
        EXPECT_EQ(dlg.HistoryPath(), c.path) << c.name;
    }
    // Cancel keeps the mode chosen.
    MorvelloConfig config;
    CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                      [](const std::string&) { return true; });
    dlg.Create();
    dlg.CheckRadioButton(CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_RECENT, CNewWindowDlg::IDC_HISTORY);
    dlg.SendCommand(IDCANCEL);
    // The modes are numbered in the order of the buttons from 0, so 1 is the history mode chosen
    // before Cancel.
    EXPECT_EQ(config.openDocMode, 1);
}

// A server's address that holds a password is refused wherever a database is named (the history
// of a new window, the archive's history, the main database of the settings), with the layer's
// reason in the user's language; the password is neither kept in Morvelo.ini nor shown again.
TEST(NewWindowDialog, AServerAddressHoldingAPasswordIsRefusedNeitherKeptNorShown) {
    const std::string secret = "s3cr3t";
    const struct {
        const char* name;
        std::string address;
    } cases[] = {
        {"URI user part", "postgresql://office:" + secret + "@%2Fnowhere/audit"},
        {"URI parameter", "postgresql:///audit?host=/nowhere&password=" + secret},
        {"keywords", "host=/nowhere dbname=audit password=" + secret},
    };
    // Looks for the bare password, which catches it in all three forms of address and in the
    // middle of any longer text.
    const auto noSecret = [&](const std::string& text) { return text.find(secret) == std::string::npos; };
    for (const auto& c : cases) {
        WorkFolder work;
        WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=0\r\nMainDbName=" + c.address + "\r\n");
        {
            Program p(work.Path());
            ASSERT_TRUE(p.Start()) << c.name;
            // The start tells, in Italian and without the password, that the password was taken
            // out of the settings: the main database is the address without it (here on a server
            // that is not there, which the next box tells).
            ASSERT_EQ(p.boxes().Count(), 2) << c.name;
            const QString told = p.boxes().Boxes()[0].text;
            // The part of the message before its %s is compared, since what is put in at that
            // place depends on the address. The checks that follow look for the reason and for the
            // server's name in the rest.
            EXPECT_TRUE(told.startsWith(Message(kItalian, DatabaseErrorMessage::kMainPasswordTakenOut)
                                            .section(QStringLiteral("%s"), 0, 0)))
                << told.toStdString();
            EXPECT_TRUE(told.contains(Message(kItalian, DatabaseErrorMessage::kServerPasswordGiven)))
                << c.name;
            // The rest of the address has to survive the removal, so that the user can tell which
            // database is meant.
            EXPECT_TRUE(told.contains(QStringLiteral("nowhere"))) << told.toStdString();
            EXPECT_TRUE(noSecret(told.toStdString())) << c.name;
            EXPECT_TRUE(noSecret(p.app().MainDatabase().GetPath())) << c.name;
            // The second box is about the server that cannot be reached. The address used by then
            // holds no password, so the reason must not be given again.
            EXPECT_FALSE(
                p.boxes().Last().text.contains(Message(kItalian, DatabaseErrorMessage::kServerPasswordGiven)))
                << p.boxes().Last().text.toStdString();
            // Nor is it left in the settings file meanwhile.
            EXPECT_TRUE(noSecret(ReadFile(work / "Morvelo.ini"))) << c.name;

            // A configuration of its own shows what this dialog would keep, apart from the
            // program's settings.
            MorvelloConfig config;
            CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                              [](const std::string&) { return true; });
            dlg.Create();
            dlg.CheckRadioButton(CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_RECENT,
                                 CNewWindowDlg::IDC_HISTORY);
            dlg.SetDlgItemText(CNewWindowDlg::IDC_PATH, QString::fromStdString(c.address));
            dlg.SendCommand(IDOK);
            // The boxes add up over the program's run: two from the start, the third from this
            // dialog and the fourth from the archive's.
            ASSERT_EQ(p.boxes().Count(), 3) << c.name;
            EXPECT_TRUE(
                p.boxes().Last().text.contains(Message(kItalian, DatabaseErrorMessage::kServerPasswordGiven)))
                << c.name;
            EXPECT_TRUE(noSecret(p.boxes().Last().text.toStdString())) << c.name;
            // The dialog stays open for a correction. Its field still shows the address with the
            // server's name in it, but the password has been taken out.
            EXPECT_TRUE(dlg.isVisible()) << c.name;
            EXPECT_TRUE(noSecret(dlg.GetDlgItemText(CNewWindowDlg::IDC_PATH).toStdString())) << c.name;
            EXPECT_TRUE(dlg.GetDlgItemText(CNewWindowDlg::IDC_PATH).contains("nowhere")) << c.name;
            EXPECT_TRUE(noSecret(config.openHistDocName)) << c.name;

            // The archive dialog works on the program's live settings. A password left in
            // historyDbName would reach Morvelo.ini at the next save.
            DatabaseDialogSettings& settings = p.app().Config().database;
            CFilingDlg archive(p.app().MainDatabase(), settings, p.app().TextLookup(), p.boxes(), p.files());
            archive.Create();
            archive.SetDlgItemText(CFilingDlg::IDC_DBNAME, QString::fromStdString(c.address));
            archive.SendCommand(IDOK);
            ASSERT_EQ(p.boxes().Count(), 4) << c.name;
            EXPECT_TRUE(
                p.boxes().Last().text.contains(Message(kItalian, DatabaseErrorMessage::kServerPasswordGiven)))
                << c.name;
            EXPECT_TRUE(archive.isVisible()) << c.name;
            EXPECT_TRUE(noSecret(archive.GetDlgItemText(CFilingDlg::IDC_DBNAME).toStdString())) << c.name;
            EXPECT_TRUE(noSecret(settings.historyDbName)) << c.name;
        }
        // Read after the exit has written the settings once more, which would bring the password
        // back if the program still held it. The key must still be there, so dropping it
        // altogether would not pass either.
        const std::string ini = ReadFile(work / "Morvelo.ini");
        EXPECT_TRUE(noSecret(ini)) << c.name;
        EXPECT_NE(ini.find("MainDbName="), std::string::npos) << c.name;
    }
}

// Enter presses OK whichever of the three choices' buttons has the focus: it never changes the
// choice (the recent window offered at the start opens).
TEST(NewWindowDialog, EnterPressesOkWithoutChangingTheChoice) {
    WorkFolder work;
    WriteFile(work / "Init/Demo.ini", "[DB]\r\nDefault=1\r\n");
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    for (const int focused :
         {CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_HISTORY, CNewWindowDlg::IDC_RECENT}) {
        MorvelloConfig config;
        // Mode 2 with the name Demo is how a program is left by a user whose last window was Demo:
        // the dialog opens with the recent choice and that entry selected. The profile written
        // above is what puts Demo in the list.
        config.openDocMode = 2;
        config.openDocName = "Demo";
        CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                          [](const std::string&) { return true; });
        dlg.Create();
        dlg.GetDlgItem(focused)->setFocus();
        // The key goes to the radio button itself, which might take it as a click. The mode still
        // being 2 in all three rounds shows that it did not.
        QTest::keyClick(dlg.GetDlgItem(focused), Qt::Key_Return);
        EXPECT_EQ(dlg.Result(), IDOK) << focused;
        EXPECT_EQ(config.openDocMode, 2) << focused;
        EXPECT_EQ(dlg.WindowName(), "Demo") << focused;
    }
    EXPECT_EQ(p.boxes().Count(), 0);
}

// Enter while "Set" has the focus presses OK on the path chosen before (the first dialog's
// history database, the preferences' default import folder); Space there opens the chooser.
TEST(NewWindowDialog, EnterOnSetPressesOkAndSpaceOpensTheChooser) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    const std::string history = work / "Storico.mdb";
    MorvelloConfig config;
    // Mode 1 is the history choice. With its path already set, OK has something to accept without
    // the chooser.
    config.openDocMode = 1;
    config.openHistDocName = history;
    config.database.defImportDir = work.Path();
    CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                      [](const std::string&) { return true; });
    dlg.Create();
    CPreferencesDlg preferences(config, p.app().Messages().GetLanguageNames(), p.app().TextLookup(),
                                p.files());
    preferences.Create();
    for (platform::ui::Dialog* d : std::initializer_list<platform::ui::Dialog*>{&dlg, &preferences}) {
        // The same control number finds the "Set" button in both dialogs, which lets one loop test
        // them.
        QWidget* set = d->GetDlgItem(CNewWindowDlg::IDC_SET);
        set->setFocus();
        // The number of file dialogs opened tells the two keys apart: Space raises it by one, and
        // Return leaves it there and ends the dialog with OK.
        const int opened = p.files().Count();
        QTest::keyClick(set, Qt::Key_Space);
        EXPECT_EQ(p.files().Count(), opened + 1);
        QTest::keyClick(set, Qt::Key_Return);
        EXPECT_EQ(p.files().Count(), opened + 1);
        EXPECT_EQ(d->Result(), IDOK);
    }
    EXPECT_FALSE(dlg.MainDatabase());
    // Opening the chooser with Space gave no new path, so the history set before is the one
    // accepted.
    EXPECT_EQ(dlg.HistoryPath(), history);
    EXPECT_EQ(p.boxes().Count(), 0);
}

// "Set" takes the name of a history database that does not exist yet, and the window opened on
// it creates the file as an empty history database.
TEST(NewWindowDialog, SetTakesANewHistoryFileThatTheWindowCreates) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    const std::string history = work / "Nuovo.mdb";
    MorvelloConfig config;
    CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                      [](const std::string&) { return true; });
    dlg.Create();
    // A click chooses the mode as the user would, and with it enables "Set".
    dlg.Item<QRadioButton>(CNewWindowDlg::IDC_HISTORY)->click();
    p.files().QueueAnswer(QString::fromStdString(history));
    dlg.SendCommand(CNewWindowDlg::IDC_SET);
    ASSERT_EQ(p.files().Count(), 1);
    // The chooser has to accept a name with no file behind it, or a new history could not be named
    // here. The default extension completes a name typed without one.
    EXPECT_FALSE(p.files().LastOptions().fileMustExist);
    EXPECT_EQ(p.files().LastOptions().defaultExt, "mdb");
    dlg.SendCommand(IDOK);
    ASSERT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(dlg.HistoryPath(), history);
    // The dialog's own results are passed on, as the program does after OK, and the window must
    // open without a box.
    ASSERT_NE(p.app().OpenWindow(dlg.WindowName(), false, dlg.HistoryPath()), nullptr);
    EXPECT_EQ(p.boxes().Count(), 0);
    // A second database object reads the file while the window is still open on it.
    EXPECT_EQ(CAuditDatabase(history).GetRowCount(), 0);
}

// The three modes are one choice: a click on a mode's button leaves only that one checked.
TEST(NewWindowDialog, OneModeIsCheckedAtATime) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    MorvelloConfig config;
    CNewWindowDlg dlg(config, work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                      [](const std::string&) { return true; });
    dlg.Create();
    const int modes[] = {CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_HISTORY, CNewWindowDlg::IDC_RECENT};
    // The clicks go down and up the three choices, since a button that fails to clear another may
    // do so in one direction alone.
    for (int clicked : {CNewWindowDlg::IDC_HISTORY, CNewWindowDlg::IDC_RECENT, CNewWindowDlg::IDC_MAIN,
                        CNewWindowDlg::IDC_RECENT, CNewWindowDlg::IDC_HISTORY}) {
        dlg.Item<QRadioButton>(clicked)->click();
        for (int mode : modes) {
            EXPECT_EQ(dlg.IsDlgButtonChecked(mode), mode == clicked ? 1 : 0) << clicked << " " << mode;
        }
        // "Set" chooses a history file, so it is enabled in the history mode and disabled in the
        // other two.
        EXPECT_EQ(dlg.IsItemEnabled(CNewWindowDlg::IDC_SET), clicked == CNewWindowDlg::IDC_HISTORY);
    }
}

// A history database that was refused is not chosen again by the dialog, nor after a restart.
TEST(NewWindowDialog, ARefusedDatabaseIsNotOfferedAgain) {
    WorkFolder work;
    WriteFile(work / "Note.mdb", "not a database\r\n");
    {
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        // One window is open already, so a refusal has to leave the number of documents at 1.
        ASSERT_NE(p.Open("Vendite"), nullptr);
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<CNewWindowDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->Item<QRadioButton>(CNewWindowDlg::IDC_HISTORY)->click();
            dlg->SetDlgItemText(CNewWindowDlg::IDC_PATH, QString::fromStdString(work / "Note.mdb"));
            dlg->SendCommand(IDOK);
        });
        EXPECT_EQ(p.app().OnFileNew(), nullptr);
        EXPECT_EQ(p.boxes().Count(), 1);
        EXPECT_EQ(p.app().Documents().size(), 1u);
    }
    // The second program reads the settings the first one wrote at its exit. Mode 0 and two empty
    // names mean that its dialog starts without the refused database.
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    EXPECT_EQ(p.app().Config().openDocMode, 0);
    EXPECT_EQ(p.app().Config().openHistDocName, "");
    EXPECT_EQ(p.app().Config().openDocName, "");
}

TEST(NewWindowDialog, RemoveDeletesAClosedWindowsFilesButRefusesAnOpenOne) {
    WorkFolder work;
    // Two closed windows of earlier runs: A with its profile alone, and Old with three result
    // files as well. The files' contents play no part here, as they are listed and removed by
    // their names.
    for (const char* f :
         {"Init/A.ini", "Init/Old.ini", "Init/Old_1.txt", "Init/Old_7.txt", "Init/Old_0.txt"}) {
        WriteFile(work / f, "x");
    }
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    ASSERT_NE(p.Open("Open"), nullptr);
    // The dialog asks through this callback whether a window of that name is open; the program
    // brings such a window to the front and answers true. That answer is what stops the removal of
    // an open window.
    CNewWindowDlg dlg(p.app().Config(), work.Path(), p.app().TextLookup(), p.boxes(), p.files(),
                      [&](const std::string& name) { return p.app().ActivateReportWindow(name); });
    dlg.Create();
    dlg.CheckRadioButton(CNewWindowDlg::IDC_MAIN, CNewWindowDlg::IDC_RECENT, CNewWindowDlg::IDC_RECENT);
    // The mode is checked and its command sent too, as a click would do, so that the list and
    // "Remove" follow the new mode.
    dlg.SendCommand(CNewWindowDlg::IDC_RECENT);
    auto* list = dlg.Item<QListWidget>(CNewWindowDlg::IDC_LIST);
    // The three entries are A, Old and Open, whose profile appeared when its window was opened.
    // The result files of Old are not windows and add nothing.
    ASSERT_EQ(list->count(), 3);
    // MatchFixedString compares without regard to letter case, so OPEN finds the entry Open.
    list->setCurrentItem(list->findItems("OPEN", Qt::MatchFixedString).first());
    EXPECT_TRUE(dlg.IsItemEnabled(CNewWindowDlg::IDC_REMOVE));
    dlg.SendCommand(CNewWindowDlg::IDC_REMOVE);
    ASSERT_EQ(p.boxes().Count(), 1);
    EXPECT_EQ(p.boxes().Last().text, Message(kEnglish, 287));
    EXPECT_TRUE(fs::exists(work / "Init/Open.ini"));
    // Removing the last entry selects the new last one.
    const int oldRow = list->row(list->findItems("Old", Qt::MatchExactly).first());
    list->setCurrentRow(oldRow);
    dlg.SendCommand(CNewWindowDlg::IDC_REMOVE);
    for (const char* f : {"Init/Old.ini", "Init/Old_1.txt", "Init/Old_7.txt", "Init/Old_0.txt"}) {
        EXPECT_FALSE(fs::exists(work / f)) << f;
    }
    // A was closed as well, so its profile remaining shows that the removal kept to the files of
    // the entry selected.
    EXPECT_TRUE(fs::exists(work / "Init/A.ini"));
    ASSERT_EQ(list->count(), 2);
    // Two entries are left, so the highest row is 1. If Old was in row 2 the selection moves to 1,
    // and if it was in row 1 the entry that moved up there is selected.
    EXPECT_EQ(list->currentRow(), std::min(oldRow, 1));
}

// Opens two windows on different reports, then changes the language and the decimals through the
// preferences. The texts already on screen must be replaced in place, without opening the windows
// again.
TEST(Preferences, LanguageSwitchRetitlesEveryWindowAndTheMenus) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    ASSERT_NE(p.Open("One"), nullptr);
    ASSERT_NE(p.Open("Two"), nullptr);
    // The second window leaves its first report, so that the switch also meets a pane with the
    // list of operation types.
    p.doc(1).m_buttonPane->SendCommand(1006);
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<CPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->Item<QComboBox>(CPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(kItalian);
        dlg->Item<QComboBox>(CPreferencesDlg::IDC_DECIMALS)->setCurrentIndex(3);
        dlg->SendCommand(IDOK);
    });
    EXPECT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
    EXPECT_EQ(p.app().Config().language, kItalian);
    EXPECT_EQ(p.app().Config().dpp, 3);
    // Both windows are checked, not just the active one: a report button, the database title, the
    // run button and the first column's heading.
    for (int i = 0; i < 2; ++i) {
        CMorvelloDoc& doc = p.doc(i);
        EXPECT_EQ(doc.m_buttonPane->GetDlgItemText(1003), Message(kItalian, 22)) << i;
        EXPECT_EQ(doc.m_buttonPane->GetDlgItemText(CButtonDlg::IDC_TITLE), Message(kItalian, 196)) << i;
        EXPECT_EQ(doc.m_criteriaPane->GetDlgItemText(CCriteriaDlg::IDC_RUN), Message(kItalian, 26)) << i;
        EXPECT_EQ(doc.m_dataPane->Rows().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                  Message(kItalian, 29))
            << i;
    }
    EXPECT_EQ(p.doc(1).m_criteriaPane->GetDlgItemText(CCriteriaDlg::IDC_TITLE), Message(kItalian, 313));
    // The operation types are named in the new language and keep their selection.
    EXPECT_EQ(p.doc(1).m_criteriaPane->Item<QComboBox>(CCriteriaDlg::IDC_OPERTYPE)->itemText(0),
              Message(kItalian, 37));
    // One command and one popup title stand for the menus, which belong to the main frame and not
    // to a report window.
    EXPECT_EQ(p.frame().Action(cmd::kImport)->text(), Message(kItalian, 124));
    EXPECT_EQ(p.frame().Popup(2)->title(), Message(kItalian, 113));
}

namespace {

// Screenshots of a window in both languages, and its layout checked in each.
void ShootBothLanguages(const std::function<QWidget*(Program&)>& show, const QString& name) {
    for (int language : {kEnglish, kItalian}) {
        // A new folder and a new program for each language, so the window is built in that
        // language from the start instead of being switched to it.
        WorkFolder work;
        WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        QWidget* w = show(p);
        ASSERT_NE(w, nullptr) << name.toStdString();
        const QString shot = name + (language == kEnglish ? "_en" : "_it");
        dialogtest::Screenshot(w, shot);
        // Compared with an empty list rather than just tested for emptiness, so that a failure
        // prints the problems found.
        EXPECT_EQ(dialogtest::LayoutProblems(w), std::vector<std::string>{}) << shot.toStdString();
    }
}

} // namespace

// Seven reports in two languages give 14 pictures of criteria panes. Two more show the whole
// viewer, taken once in each language when the report is 7.
TEST(Screenshots, ViewerAndEveryCriteriaPane) {
    for (int report = 1; report <= 7; ++report) {
        ShootBothLanguages(
            [report](Program& p) -> QWidget* {
                CChildFrame* frame = p.Open("Shots");
                // ShowReport takes a button number, so the report's own number is looked up first.
                frame->ShowReport(FindReport(report)->button, false);
                p.frame().resize(1200, 800);
                frame->ApplyPlacement({1, QRect()});
                // Lets the new sizes take effect before a picture is taken.
                QApplication::processEvents();
                if (report == 7) {
                    dialogtest::Screenshot(&p.frame(),
                                           QStringLiteral("morvello_viewer_%1")
                                               .arg(p.app().Config().language == kEnglish ? "en" : "it"));
                }
                // The pane at its template size, as a window wide enough shows it.
                QWidget* pane = p.doc().m_criteriaPane;
                // Resized after the picture of the whole viewer, which therefore shows the pane as
                // the splitter laid it out.
                pane->resize(pane->sizeHint());
                return pane;
            },
            QStringLiteral("morvello_criteria_%1").arg(report));
    }
}

// A history window on a file that is no usable database does not open, and says why; a
// criteria list that cannot be filled says why once.
TEST(ViewerWindows, UnusableDatabasesSayWhy) {
    WorkFolder work;
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    WriteFile(work / "Notes.mdb", "not a database, only some text\r\n");
    // The words Standard Jet DB near the start mark the file of an Access database. The header
    // holds zero bytes, so its length is given: 4 bytes, the 15 letters and spaces, and a closing
    // zero make 20. The 2048 zeros after it give the file a body.
    WriteFile(work / "Old.mdb",
              std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(2048, '\0'));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {{"Notes.mdb", "is not an audit database"}, {"Old.mdb", "Access database"}};
    for (const auto& c : cases) {
        // Emptied for each file, so that the one box counted belongs to the file just tried.
        p.boxes().Clear();
        EXPECT_EQ(p.app().OpenWindow(c.file, false, work / c.file), nullptr) << c.file;
        ASSERT_EQ(p.boxes().Count(), 1) << c.file;
        EXPECT_NE(p.boxes().Last().text.toStdString().find(c.reason), std::string::npos)
            << p.boxes().Last().text.toStdString();
        // A profile left by a refused window would put it among the recent windows offered later.
        EXPECT_FALSE(std::filesystem::exists(work / ("Init/" + std::string(c.file) + ".ini"))) << c.file;
    }

    // This window is opened while the main database is still good. The file is spoiled afterwards,
    // so what fails is the reading of the lists and not the opening.
    CChildFrame* frame = p.Open("W");
    ASSERT_NE(frame, nullptr);
    p.boxes().Clear();
    // The log files go as well, since SQLite could otherwise recover pages of the old database
    // from them.
    for (const char* file : {"AuditEstesa.mdb-wal", "AuditEstesa.mdb-shm"}) {
        std::filesystem::remove(work / file);
    }
    WriteFile(work.Database(), std::string(4096, 'x'));
    // The advanced search fills five lists from the database, read on its worker: one box says
    // why.
    frame->ShowReport(1006, false);
    WaitForLists(*p.doc().m_criteriaPane);
    ASSERT_EQ(p.boxes().Count(), 1);
    EXPECT_NE(p.boxes().Last().text.toStdString().find("is not an audit database"), std::string::npos)
        << p.boxes().Last().text.toStdString();
}

// In Italian every failure of a database is told in Italian: the message of its kind with the
// file, and no English words of the program's own.
TEST(ViewerProgram, DatabaseFailuresAreToldInTheProgramsLanguage) {
    WorkFolder work;
    WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=0\r\n");
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    // The word boundaries keep Italian words from being taken for English ones: programma contains
    // program, but not as a whole word.
    const QRegularExpression english(
        QStringLiteral("\\b(cannot|not|is|the|of|this|program|refused|database of)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const std::string folder = "/data/Storico";
    // The kinds are gone through by number, starting after None, which is no failure. A kind added
    // before LogUnreadable is tested without a change here, whereas one added behind it needs a
    // new end for the loop.
    for (int k = static_cast<int>(DatabaseErrorKind::None) + 1;
         k <= static_cast<int>(DatabaseErrorKind::LogUnreadable); ++k) {
        const DatabaseError error{static_cast<DatabaseErrorKind>(k), {}, folder + "/H.mdb", {}};
        const QString italian = DatabaseErrorText(error, p.app().TextLookup());
        const QString inEnglish = DatabaseErrorText(error, [](int n) { return Message(kEnglish, n); });
        EXPECT_TRUE(italian.contains(QString::fromStdString(error.path)))
            << k << ": " << italian.toStdString();
        EXPECT_FALSE(italian.contains(english)) << k << ": " << italian.toStdString();
        // Equal texts would mean that the message was never translated, which the short list of
        // English words could miss.
        EXPECT_NE(italian, inEnglish) << k;
    }

    // The engine's common failures, with its own English words as the detail, are told in
    // Italian whatever the kind that carries them.
    const struct {
        int code;
        const char* words;
        int message;
    } engineFailures[] = {
        {5, "database is locked", 360},
        {6, "database table is locked", 361},
        {11, "database disk image is malformed", 362},
        {26, "file is not a database", 363},
        {14, "unable to open database file", 364},
        {8, "attempt to write a readonly database", 365},
        {13, "database or disk is full", 366},
    };
    for (const auto& failure : engineFailures) {
        for (DatabaseErrorKind kind : {DatabaseErrorKind::Engine, DatabaseErrorKind::CannotOpen}) {
            // The English words are put both before and after the path in the error, while
            // engineCode tells which failure it was. The checks then show that the words are
            // replaced and not passed on from either place.
            DatabaseError error{kind, failure.words, folder + "/H.mdb", failure.words};
            error.engineCode = failure.code;
            const QString italian = DatabaseErrorText(error, p.app().TextLookup());
            // The beginning depends on the kind of error, so the end is compared: a colon and the
            // message for the code.
            EXPECT_TRUE(italian.endsWith(": " + Message(kItalian, failure.message))) << italian.toStdString();
            EXPECT_FALSE(italian.contains(english)) << italian.toStdString();
            EXPECT_FALSE(italian.contains(QString::fromLatin1(failure.words))) << italian.toStdString();
        }
    }
    // The tools tell them in the English messages' words.
    for (const int code : {5, 6, 11, 26, 14, 8, 13, 3, 10, 7}) {
        ASSERT_NE(EngineCodeWords(code), nullptr) << code;
        EXPECT_EQ(QString::fromUtf8(EngineCodeWords(code)), Message(kEnglish, EngineCodeMessage(code)))
            << code;
    }

    // So are the system's reasons (the C library's words for an errno value), whatever the
    // kind that carries them: a history on a read-only medium, a full disk.
    const int systemReasons[] = {EROFS,  EACCES, EPERM, ENOSPC, EDQUOT,       ENOENT, ENOTDIR, EISDIR,
                                 EEXIST, EBUSY,  EIO,   ENOMEM, ENAMETOOLONG, EMFILE, ELOOP,   EIO};
    for (const int code : systemReasons) {
        // Copied into a string at once, since a later call of strerror may overwrite the text it
        // returned.
        const std::string words = std::strerror(code);
        for (DatabaseErrorKind kind :
             {DatabaseErrorKind::CannotCreate, DatabaseErrorKind::FileOpen, DatabaseErrorKind::CannotOpen}) {
            // The error is given no number, so the system's reason can be known by its words
            // alone. They stand both inside the English sentence and by themselves after the path.
            const DatabaseError error{kind, "Cannot create \"" + folder + "/H.mdb\": " + words,
                                      folder + "/H.mdb", words};
            const QString italian = DatabaseErrorText(error, p.app().TextLookup());
            EXPECT_FALSE(italian.contains(QString::fromStdString(words))) << italian.toStdString();
            EXPECT_FALSE(italian.contains(english)) << italian.toStdString();
            EXPECT_NE(italian, DatabaseErrorText(error, [](int n) { return Message(kEnglish, n); })) << words;
        }
    }
    // A database made, and an export written, in a folder the program cannot write.
    {
        const std::string media = work / "media";
        fs::create_directory(media);
        // Owner, group and others may read and enter the folder, but nobody may write in it.
        fs::permissions(media, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        // Through the test thread's file rights: root's would pass over the permissions.
        const bool privileged = ::access(media.c_str(), W_OK) == 0;
        // setfsuid changes the user for file access in this thread alone, so the rest of the
        // process keeps its rights. It is needed for root, whom the folder's permissions would not
        // stop.
        if (privileged) {
            ::setfsuid(65534);
        }
        CAuditDatabase created(media + "/Storico.mdb");
        const bool madeIt = created.CreateIfMissing();
        CAuditDatabase main(work.Database());
        const bool exported = main.Export(media + "/Audit.txt", '\t', true);
        if (privileged) {
            ::setfsuid(0);
        }
        fs::permissions(media, fs::perms::owner_all);
        // Asserted after the user and the permissions have been put back. A failed ASSERT returns
        // at once, and would otherwise leave the thread without its rights and the folder
        // impossible to clear away.
        ASSERT_FALSE(madeIt);
        ASSERT_FALSE(exported);
        for (const DatabaseError& error : {created.GetLastError(), main.GetLastError()}) {
            const QString italian = DatabaseErrorText(error, p.app().TextLookup());
            // Making a database and writing an export fail here for the same missing right, so
            // both texts end in message 393.
            EXPECT_TRUE(italian.endsWith(": " + Message(kItalian, 393))) << italian.toStdString();
            EXPECT_FALSE(italian.contains(QString::fromLatin1(std::strerror(EACCES))))
                << italian.toStdString();
        }
    }

    // The history windows that cannot open say why in Italian, and leave their files as they were.
    WriteFile(work / "Vuoto.mdb", "");
    WriteFile(work / "Note.mdb", "not a database, only some text\r\n");
    // This one is a sound SQLite database, which opens without an error from the engine. Its lack
    // of the audit tables is what must get it refused.
    ExecSql(work / "Altro.mdb", "CREATE TABLE Clienti (id INTEGER, nome TEXT)");
    WriteFile(work / "Vecchio.mdb",
              std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(2048, '\0'));
    auto italian = [](int n, const std::string& path) {
        return QString::fromStdString(platform::FormatText(Message(kItalian, n).toStdString(), path));
    };
    // The empty file gets message 24 with the reason 292 after it, the text file and the foreign
    // database get 24 alone, and the Access file has message 108 of its own.
    const struct {
        const char* file;
        QString text;
    } cases[] = {
        {"Vuoto.mdb", italian(24, work / "Vuoto.mdb") + ": " + Message(kItalian, 292)},
        {"Note.mdb", italian(24, work / "Note.mdb")},
        {"Altro.mdb", italian(24, work / "Altro.mdb")},
        {"Vecchio.mdb", italian(108, work / "Vecchio.mdb")},
    };
    for (const auto& c : cases) {
        // The bytes are taken before the attempt and compared after it. SQLite would turn an empty
        // file into a database at the first write, so Vuoto.mdb in particular must still have
        // none.
        const std::string bytes = ReadFile(work / c.file);
        p.boxes().Clear();
        EXPECT_EQ(p.app().OpenWindow(c.file, false, work / c.file), nullptr) << c.file;
        ASSERT_EQ(p.boxes().Count(), 1) << c.file;
        EXPECT_EQ(p.boxes().Last().text, c.text);
        EXPECT_FALSE(p.boxes().Last().text.contains(english)) << p.boxes().Last().text.toStdString();
        EXPECT_EQ(ReadFile(work / c.file), bytes) << c.file;
        EXPECT_EQ(fs::file_size(work / c.file), bytes.size()) << c.file;
    }
}

// A history database is only read by its window: its file (here in the rollback journal mode of
// older files) stays byte for byte as it was while reports run.
TEST(ViewerWindows, AHistoryDatabaseIsLeftAsItWasByItsReports) {
    WorkFolder work;
    const std::string history = work / "Storico.mdb";
    fs::copy_file(work.Database(), history);
    // The change of journal mode may itself write to the file, so the bytes to compare with are
    // read after it.
    ExecSql(history, "PRAGMA journal_mode=DELETE");
    const std::string bytes = ReadFile(history);
    {
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        ASSERT_NE(p.app().OpenWindow("Storico", false, history), nullptr);
        for (int button : {1003, 1006}) {
            p.doc().m_frame->ShowReport(button, false);
            WaitForLists(*p.doc().m_criteriaPane);
            // The wide range makes the reports find the fixture's reads. A pane that lacks one of
            // the two pickers is left as it is.
            for (int id : {CCriteriaDlg::IDC_FROM, CCriteriaDlg::IDC_TO}) {
                if (auto* picker = p.doc().m_criteriaPane->Item<QDateEdit>(id)) {
                    picker->setDate(id == CCriteriaDlg::IDC_FROM ? QDate(1998, 1, 1) : QDate(2037, 12, 31));
                }
            }
            p.doc().m_criteriaPane->SendCommand(CCriteriaDlg::IDC_RUN);
            WaitForRun(*p.doc().m_dataPane);
        }
        EXPECT_EQ(p.boxes().Count(), 0);
        // Rows in the last report show that the history really was read, so unchanged bytes are
        // not the result of runs that did nothing.
        EXPECT_GT(p.doc().m_dataPane->Rows().RowCount(), 0);
        // Compared here with the window open and again after the exit, because closing a database
        // can write to its file too.
        EXPECT_EQ(ReadFile(history), bytes);
    }
    EXPECT_EQ(ReadFile(history), bytes);
    // SQLite names its rollback journal, its write-ahead log and the log's index by adding these
    // endings to the database's name.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(history + suffix)) << suffix;
    }
}

// The archive's date picker and its calendar speak the program's language.
TEST(ViewerProgram, DatePickersInTheProgramsLanguage) {
    for (const auto& [language, expected] :
         {std::pair{kItalian, QLocale::Italian}, std::pair{kEnglish, QLocale::English}}) {
        WorkFolder work;
        WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        CFilingDlg dlg(p.app().MainDatabase(), p.app().Config().database, p.app().TextLookup(), p.boxes(),
                       p.files());
        dlg.Create();
        auto* picker = dlg.Item<QDateEdit>(CFilingDlg::IDC_DATE);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->locale().language(), expected) << language;
        // The calendar is a widget of its own and could keep another locale than its picker, so it
        // is checked separately.
        ASSERT_NE(picker->calendarWidget(), nullptr);
        EXPECT_EQ(picker->calendarWidget()->locale().language(), expected) << language;
        // An English locale may begin the week on Sunday; Monday is expected in both languages.
        EXPECT_EQ(picker->calendarWidget()->firstDayOfWeek(), Qt::Monday) << language;
        // The 15th cannot be read as a month, so the text leaves no doubt about the order of day
        // and month.
        picker->setDate(QDate(2026, 12, 15));
        // Day first and the year whole in both languages, as the program writes its dates.
        EXPECT_EQ(picker->text(), QStringLiteral("15/12/2026")) << language;
    }
    // The process's default locale must still be the system's: the language is given to the
    // widgets, and code that relies on the default is not affected.
    EXPECT_EQ(QLocale().language(), QLocale::system().language());
}

// A change of language reaches the pickers of the report windows already open, and their
// calendars: names and the first day of the week.
TEST(ViewerProgram, OpenWindowsPickersFollowAChangeOfLanguage) {
    WorkFolder work;
    WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=0\r\n");
    Program p(work.Path());
    ASSERT_TRUE(p.Start());
    CChildFrame* frame = p.Open("W");
    ASSERT_NE(frame, nullptr);
    // Button 1006 gives a criteria pane with a date picker, and touching its calendar before the
    // switch makes sure that the calendar already exists in Italian.
    frame->ShowReport(1006, false);
    auto* picker = p.doc().m_criteriaPane->Item<QDateEdit>(CCriteriaDlg::IDC_FROM);
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->calendarWidget(), nullptr);
    EXPECT_EQ(picker->calendarWidget()->locale().language(), QLocale::Italian);
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->Item<QComboBox>(CPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(kEnglish);
        dlg->SendCommand(platform::ui::IDOK);
    });
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
    // Looked up again, since a change of language may build the pane anew and the old pointer
    // would then lead nowhere.
    picker = p.doc().m_criteriaPane->Item<QDateEdit>(CCriteriaDlg::IDC_FROM);
    EXPECT_EQ(picker->locale().language(), QLocale::English);
    EXPECT_EQ(picker->calendarWidget()->locale().language(), QLocale::English);
    EXPECT_EQ(picker->calendarWidget()->firstDayOfWeek(), Qt::Monday);
}

// Qt's own dialogs (print, preview, files) speak the program's language.
TEST(ViewerProgram, QtDialogsInTheProgramsLanguage) {
    // When no translator has a text, translate returns its source. "Cancel" therefore stands both
    // for English and for no translator at all.
    const QString source = QStringLiteral("Cancel");
    {
        WorkFolder work;
        WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=0\r\n");
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        // Qt's standard buttons take their texts from the QPlatformTheme context, so one lookup
        // there stands for the dialogs without opening any.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Annulla");
        WhenModal([](QWidget* w) {
            auto* dlg = qobject_cast<CPreferencesDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->Item<QComboBox>(CPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
            dlg->SendCommand(platform::ui::IDOK);
        });
        ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), source);
    }
    // Asked again after the program has ended. Translators belong to the application object, which
    // outlives the Program, so one left installed would change the texts in the tests that follow.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), source);
}
