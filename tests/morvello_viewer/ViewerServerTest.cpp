// The program's windows on databases of the test server: the main database named in Morvelo.ini
// taking the first window and the import window's rows, a new window on a server's database named
// in the new-window dialog, and a server's database that cannot be opened told in the user's
// language.
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/reports/CriteriaBlock.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/dialogs/CNewWindowDlg.h"
#include "platform/core/IniFile.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello/TestServer.h"

namespace fs = std::filesystem;
using namespace morvello;
using namespace viewertest;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

const std::string kDay1 = std::string(SUITE_FIXTURES_DIR) + "/morvello/import/day1.txt";
const std::string kDay2 = std::string(SUITE_FIXTURES_DIR) + "/morvello/import/more/day2.DAT";

// Answers the new-window dialog with a window on the main database, or on the database named.
void AnswerNewWindow(const std::string& name, const std::string& address) {
    WhenModal([name, address](QWidget* w) {
        auto* dlg = dynamic_cast<CNewWindowDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        const int mode = address.empty() ? CNewWindowDlg::IDC_MAIN : CNewWindowDlg::IDC_HISTORY;
        dlg->SendCommand(mode);
        dlg->SetDlgItemText(CNewWindowDlg::IDC_NAME, QString::fromStdString(name));
        // The address typed, as the user does.
        auto* path = dlg->Item<QLineEdit>(CNewWindowDlg::IDC_PATH);
        path->clear();
        QTest::keyClicks(path, QString::fromStdString(address));
        dlg->SendCommand(IDOK);
        // Refused: the dialog stays, and is closed here so that the test goes on.
        if (dlg->isVisible()) {
            dlg->SendCommand(IDCANCEL);
        }
    });
}

} // namespace

TEST(ViewerOnServer, TheMainDatabaseOnAServerTakesTheFirstWindowAndTheImport) {
    REQUIRE_TEST_SERVER();
    const testserver::ScratchDatabase main("main");
    WorkFolder work(false);
    fs::create_directories(work / "Init");
    WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=1\r\nMainDbName=" + main.Uri() + "\r\n");
    {
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(p.boxes().Count(), 0) << p.boxes().Last().text.toStdString();
        EXPECT_TRUE(p.app().MainDatabase().IsServer());
        // No database file is made beside the settings.
        EXPECT_FALSE(fs::exists(work.Database()));

        AnswerNewWindow("Offices", {});
        p.app().ProcessCommandLine();
        ASSERT_EQ(p.app().Documents().size(), 1u);
        EXPECT_TRUE(p.doc().IsMainDatabase());
        EXPECT_TRUE(p.doc().Database().IsServer());

        int imported = -1;
        QString result;
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<CImportDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->SendCommand(CImportDlg::IDC_FILES);
            p.files().QueueAnswer(QString::fromStdString(kDay1));
            dlg->SendCommand(CImportDlg::IDC_SELECT);
            dlg->SendCommand(IDOK);
            result = dlg->GetRowResult(0);
            imported = dlg->GetTotal();
            dlg->SendCommand(IDCANCEL);
        });
        p.app().OnImport();
        EXPECT_GT(imported, 0) << result.toStdString();
        EXPECT_EQ(testserver::Rows(main.Name(), "SELECT count(*) FROM audit"),
                  (std::vector<std::vector<std::string>>{{std::to_string(imported)}}));
    }
    const platform::IniFile ini(work / "Morvelo.ini");
    EXPECT_EQ(ini.GetString("Config", "MainDbName", ""), main.Uri());
}

// A window on a server's database named in the new-window dialog: opened, and kept in the window's
// profile; a database the server lacks is told in Italian, naming it, and no window opens. A window
// makes no tables: on a database without them yet, it says so (not that the database is foreign).
TEST(ViewerOnServer, ANewWindowOnAServerDatabaseOrOnOneTheServerLacks) {
    REQUIRE_TEST_SERVER();
    const testserver::ScratchDatabase history("history");
    WorkFolder work;
    WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=0\r\n");
    Program p(work.Path());
    ASSERT_TRUE(p.Start());

    const int boxes = p.boxes().Count();
    AnswerNewWindow({}, history.Uri());
    EXPECT_EQ(p.app().OnFileNew(), nullptr);
    ASSERT_EQ(p.boxes().Count(), boxes + 1);
    EXPECT_TRUE(p.boxes().Last().text.contains(Message(kItalian, DatabaseErrorMessage::kServerNoTables)))
        << p.boxes().Last().text.toStdString();
    EXPECT_EQ(testserver::Rows(history.Name(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
              (std::vector<std::vector<std::string>>{{"0"}}));
    {
        CAuditDatabase made(history.Uri()); // as its first import makes them
        ASSERT_TRUE(made.CreateIfMissing()) << made.GetLastError().text;
    }
    AnswerNewWindow({}, history.Uri());
    ASSERT_NE(p.app().OnFileNew(), nullptr);
    ASSERT_EQ(p.app().Documents().size(), 1u);
    EXPECT_EQ(p.doc().Title(), history.Name());
    EXPECT_FALSE(p.doc().IsMainDatabase());
    EXPECT_TRUE(p.doc().Database().IsServer());
    FlushWindowProfiles();
    const platform::IniFile profile(WindowProfilePath(work.Path(), history.Name()));
    EXPECT_EQ(profile.GetString("DB", "HistDbName", ""), history.Uri());
    EXPECT_EQ(p.app().Config().openHistDocName, history.Uri());

    // The window's own report may tell its outcome in a box meanwhile: the refusal is the box that
    // names the missing database.
    const std::string missing = "pgwin_no_such_database";
    AnswerNewWindow({}, testserver::Uri(missing));
    EXPECT_EQ(p.app().OnFileNew(), nullptr);
    std::vector<QString> told;
    for (const auto& box : p.boxes().Boxes()) {
        if (box.text.contains(QString::fromStdString(missing))) {
            told.push_back(box.text);
        }
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains(Message(kItalian, DatabaseErrorMessage::kServerNoDatabase)))
        << told[0].toStdString();
    // The server: its socket folder, as the address writes it.
    const std::string server = fs::path(testserver::Host()).filename().string();
    EXPECT_TRUE(told[0].contains(QString::fromStdString(server))) << told[0].toStdString();
    EXPECT_EQ(p.app().Documents().size(), 1u);
    // The database refused is not offered again.
    EXPECT_EQ(p.app().Config().openHistDocName, history.Uri());
}

// Windows on histories that live on the server, each named as the user names one there: the main
// database's address with the history's schema, typed in the first dialog's history field, then
// in a new window's. Each window opens on its own history, under the history's name.
TEST(ViewerOnServer, WindowsOnHistoriesOfAServerDatabase) {
    REQUIRE_TEST_SERVER();
    const testserver::ScratchDatabase main("main");
    int dayOne = 0;
    int dayTwo = 0;
    {
        CAuditDatabase db(main.Uri());
        ASSERT_EQ(db.ImportAuditFile(kDay1, dayOne), ImportResult::kSuccess) << db.GetLastError().text;
        ASSERT_EQ(db.Archive("storico_a", -1, false), dayOne) << db.GetLastError().text;
        // The second history holds both days.
        for (const std::string& path : {kDay1, kDay2}) {
            int rows = 0;
            ASSERT_EQ(db.ImportAuditFile(path, rows), ImportResult::kSuccess) << db.GetLastError().text;
            dayTwo += rows;
        }
        ASSERT_EQ(db.Archive("storico_b", -1, false), dayTwo) << db.GetLastError().text;
    }
    ASSERT_GT(dayTwo, dayOne);
    WorkFolder work(false);
    std::filesystem::create_directories(work / "Init");
    WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=0\r\nMainDbName=" + main.Uri() + "\r\n");
    Program p(work.Path());
    ASSERT_TRUE(p.Start());

    const std::string first = main.Uri({}, "options=-csearch_path%3Dstorico_a");
    AnswerNewWindow({}, first);
    p.app().ProcessCommandLine();
    const std::string second = main.Uri({}, "options=-csearch_path%3Dstorico_b");
    AnswerNewWindow({}, second);
    EXPECT_NE(p.app().OnFileNew(), nullptr);
    ASSERT_EQ(p.app().Documents().size(), 2u);
    const struct {
        const char* name;
        const std::string& address;
        int rows;
    } windows[] = {{"storico_a", first, dayOne}, {"storico_b", second, dayTwo}};
    FlushWindowProfiles();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(windows[i].name);
        EXPECT_EQ(p.doc(i).Title(), windows[i].name);
        EXPECT_FALSE(p.doc(i).IsMainDatabase());
        EXPECT_TRUE(p.doc(i).Database().IsServer());
        EXPECT_EQ(p.doc(i).Database().GetRowCount(), windows[i].rows)
            << p.doc(i).Database().GetLastError().text;
        const platform::IniFile profile(WindowProfilePath(work.Path(), windows[i].name));
        EXPECT_EQ(profile.GetString("DB", "HistDbName", ""), windows[i].address);
    }
    EXPECT_EQ(p.boxes().Count(), 0) << p.boxes().Last().text.toStdString();
}
