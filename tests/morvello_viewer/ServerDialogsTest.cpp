// The import and archive dialogs on a database of the test server: the server's disk full during
// an import, two windows importing into one database at once, and an archive into a history typed
// as the server's address and the history's schema.
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "tests/morvello/AuditGenerator.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello/TestServer.h"
#include "tests/morvello_dialogs/DialogTestSupport.h"

using namespace dialogtest;
using namespace platform::ui;
using morvello::CFilingDlg;
using morvello::CImportDlg;
using morvello::DatabaseDialogSettings;

namespace {

using Rows = std::vector<std::vector<std::string>>;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

long long Count(const std::string& database, const std::string& sql) {
    const Rows rows = testserver::Rows(database, sql);
    return rows.size() == 1 && rows[0].size() == 1 ? std::stoll(rows[0][0]) : -1;
}

// A message with its %d or %s given.
QString Formatted(const Texts& texts, int message, const std::string& value) {
    return texts(message).replace(QStringLiteral("%d"), Q(value)).replace(QStringLiteral("%s"), Q(value));
}

// The server, as a database's address shows it: its socket folder.
QString ServerName() {
    return Q(std::filesystem::path(testserver::Host()).filename().string());
}

// An import dialog on a database, with a list of files, in a language.
struct ImportWindow {
    ImportWindow(const std::string& address, const Texts& texts, const std::vector<std::string>& paths)
        : db(address), dlg(db, settings, texts.Lookup(), boxes, files) {
        dlg.Create();
        for (const std::string& path : paths) {
            files.QueueAnswer(Q(path));
            dlg.SendCommand(CImportDlg::IDC_SELECT);
        }
        // The count of the rows, shown once the dialog is up, comes first.
        QCoreApplication::processEvents();
    }

    CAuditDatabase db;
    DatabaseDialogSettings settings;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    CImportDlg dlg;
};

// A tablespace of the server over a folder, dropped with the object (after the databases in it).
class Tablespace {
public:
    Tablespace(std::string name, const std::string& folder) : m_name(std::move(name)) {
        testserver::Exec("postgres", "CREATE TABLESPACE " + m_name + " LOCATION '" + folder + "'");
    }
    ~Tablespace() { testserver::Exec("postgres", "DROP TABLESPACE IF EXISTS " + m_name); }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// The server's disk full during an import: the database's tables on a small disk of their own,
// filled but for a little room. The file that does not fit is told in the user's language, naming
// the server and the database; its reads are undone, and the import stops there. Once there is
// room again, the next import stores what is missing, once.
TEST(ServerImportDlg, TheServersFullDiskIsToldAndTheNextImportStoresTheRest) {
    REQUIRE_TEST_SERVER();
    const std::string folder = testserver::Host() + "/disk_" + std::to_string(::getpid());
    SmallDisk disk(folder, "4m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "the server's full disk is a small disk of its own, which only root can mount";
    }
    // The folder belongs to the server's user, as the server's own folder does.
    struct stat server {};
    ASSERT_EQ(::stat((testserver::Host() + "/data").c_str(), &server), 0);
    ASSERT_EQ(::chown(folder.c_str(), server.st_uid, server.st_gid), 0);
    const Tablespace small("small_" + std::to_string(::getpid()), folder);
    const testserver::ScratchDatabase scratch;
    testserver::Exec("postgres",
                     "ALTER DATABASE " + scratch.Name() + " SET default_tablespace = " + small.Name());
    {
        CAuditDatabase made(scratch.Uri());
        ASSERT_TRUE(made.CreateIfMissing()) << made.GetLastError().text;
    }
    // Room for the first file's read, not for the second file's.
    disk.Fill(256 * 1024);
    ScratchFolder files;
    const std::string big = files.File("big.txt");
    const long long bigRows = morvello_test::GenerateAuditFile(big, 50, 100);
    ASSERT_EQ(bigRows, 5000);

    const Texts italian(kItalian);
    ImportWindow window(scratch.Uri(), italian, {Fixture("import/a.txt"), big, Fixture("import/sub/b.DAT")});
    window.dlg.SendCommand(IDOK);
    EXPECT_EQ(window.dlg.GetRowImage(0), CImportDlg::kImported);
    EXPECT_EQ(window.dlg.GetRowResult(0), Formatted(italian, 5, "3"));
    const QString reason = window.dlg.GetRowResult(1);
    EXPECT_EQ(window.dlg.GetRowImage(1), CImportDlg::kFailed);
    EXPECT_EQ(reason, Formatted(italian, DatabaseErrorMessage::kEngine, window.db.GetPath()) + ": " +
                          italian(DatabaseErrorMessage::kServerDiskFull));
    EXPECT_TRUE(reason.contains(ServerName()) && reason.contains(Q(scratch.Name()))) << reason.toStdString();
    EXPECT_EQ(window.dlg.GetRowResult(2), italian(DatabaseErrorMessage::kImportStopped));
    ASSERT_EQ(window.boxes.Count(), 1);
    EXPECT_TRUE(window.boxes.Last().text.startsWith(Formatted(italian, 5, "3") + "\n" + reason + "\n\n"))
        << window.boxes.Last().text.toStdString();
    // The second file's reads went with its rows.
    EXPECT_EQ(testserver::Rows(scratch.Name(),
                               "SELECT (SELECT count(*) FROM Audit), (SELECT count(*) FROM Letture)"),
              (Rows{{"3", "1"}}));

    disk.Free();
    window.dlg.SendCommand(IDOK);
    const QString results[] = {Formatted(italian, 5, "0"), Formatted(italian, 5, std::to_string(bigRows)),
                               Formatted(italian, 5, "2")};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(window.dlg.GetRowImage(row), CImportDlg::kImported) << row;
        EXPECT_EQ(window.dlg.GetRowResult(row), results[row]) << row;
    }
    const std::string total = std::to_string(3 + bigRows + 2);
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*), count(DISTINCT \"Indice\") FROM Audit"),
              (Rows{{total, total}}));
    EXPECT_EQ(window.dlg.GetTotal(), 3 + bigRows + 2);
}

// Two windows, each with its import dialog on one server database, import overlapping files at
// once (each on its worker's connection, as the program does): both imports end without a
// failure, every operation is stored once, none is lost, and the two counts add up to the rows
// stored. Both imports are held at their start until both wait for the server, so that they meet.
TEST(ServerImportDlg, TwoWindowsImportingAtOnceStoreEveryOperationOnce) {
    REQUIRE_TEST_SERVER();
    const testserver::ScratchDatabase scratch;
    ScratchFolder folder;
    const std::vector<std::string> paths = morvello_test::GenerateOverlappingFiles(folder.Path(), 4);
    ASSERT_EQ(paths.size(), 4u);
    CAuditDatabase file(folder.File(CAuditDatabase::kMainFileName));
    for (const std::string& path : paths) {
        int rows = 0;
        ASSERT_EQ(file.ImportAuditFile(path, rows), ImportResult::kSuccess);
    }
    const Texts english(kEnglish);
    ImportWindow first(scratch.Uri(), english, paths);
    ImportWindow second(scratch.Uri(), english, {paths[3], paths[1], paths[2], paths[0]});

    const libpq::Connection holder = testserver::Connect(scratch.Name());
    PQclear(
        PQexec(holder.get(), ("SELECT pg_advisory_lock(" + std::to_string(kServerImportLock) + ")").c_str()));
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + scratch.Name() +
                                "' AND wait_event_type = 'Lock' AND wait_event = 'advisory'";
    bool met = false;
    QElapsedTimer since;
    since.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        met = Count("postgres", waiting) == 2;
        // Released when both wait, or after a long while all the same (the test then fails).
        if (met || since.elapsed() > 600000) {
            poll.stop();
            PQclear(PQexec(holder.get(),
                           ("SELECT pg_advisory_unlock(" + std::to_string(kServerImportLock) + ")").c_str()));
        }
    });
    // The second window's import starts while the first one's runs (the first window's loop
    // answers meanwhile); the first one's returns once both have ended.
    QTimer::singleShot(0, &second.dlg, [&] {
        poll.start(10);
        second.dlg.SendCommand(IDOK);
    });
    first.dlg.SendCommand(IDOK);
    EXPECT_TRUE(met);

    for (const ImportWindow* window : {&first, &second}) {
        for (int row = 0; row < window->dlg.GetRowCount(); ++row) {
            EXPECT_EQ(window->dlg.GetRowImage(row), CImportDlg::kImported)
                << window->dlg.GetRowResult(row).toStdString();
        }
        ASSERT_EQ(window->boxes.Count(), 1);
        EXPECT_EQ(window->boxes.Last().type & 0xF0u, MB_ICONINFORMATION)
            << window->boxes.Last().text.toStdString();
    }
    const Rows stored = testserver::Rows(scratch.Name(), testserver::kOperationsQuery);
    EXPECT_EQ(stored, QueryRows(file.GetPath(), QString::fromLatin1(testserver::kOperationsQuery)));
    EXPECT_EQ(Count(scratch.Name(), "SELECT count(DISTINCT \"Indice\") FROM Audit"),
              static_cast<long long>(stored.size()));
    EXPECT_EQ(first.dlg.GetTotal() + second.dlg.GetTotal(), static_cast<int>(stored.size()));
}

// A read of machine 301 with an operation on 1998-01-01 and two on 1998-01-03.
constexpr const char* kLaterRead = "DXS*TVX0000003*VA*V0/6*1\r\nID1*301*TVX RV330S*0*7*V2.10**6*0\r\n"
                                   "EA3*3*980103*1200\r\nMR5*3\r\n"
                                   "000600001000100014000346001900\r\n"
                                   "02A400002000100015000346001800\r\n"
                                   "02A500003000100016000346001700\r\n"
                                   "DXE*1*1\r\n";

// The archive dialog on a database of the server, the history typed as the user names one there:
// the server's address with the history's schema (a new history, the operations up to a day),
// then its schema alone (appending the rest), then overwritten. A name that is no history of the database
// (another database's, one no schema takes) is refused, saying why, and nothing moves.
TEST(ServerArchiveDlg, ArchivesIntoAHistoryTypedAsTheServersAddressAndSchema) {
    REQUIRE_TEST_SERVER();
    const testserver::ScratchDatabase scratch;
    const testserver::ScratchDatabase other("_other");
    ScratchFolder folder;
    const std::string later = folder.Write("later.txt", kLaterRead);
    CAuditDatabase main(scratch.Uri());
    for (const std::string& path : {Fixture("import/a.txt"), later}) {
        int rows = 0;
        ASSERT_EQ(main.ImportAuditFile(path, rows), ImportResult::kSuccess) << main.GetLastError().text;
    }
    const Texts english(kEnglish);
    DatabaseDialogSettings settings;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    const auto archive = [&](const std::string& typed, bool overwrite, const QDate& upTo) {
        CFilingDlg dlg(main, settings, english.Lookup(), boxes, files);
        dlg.Create();
        auto* field = dlg.Item<QLineEdit>(CFilingDlg::IDC_DBNAME);
        field->clear();
        QTest::keyClicks(field, Q(typed));
        dlg.SendCommand(overwrite ? CFilingDlg::IDC_OVERWRITE : CFilingDlg::IDC_APPEND);
        dlg.SendCommand(upTo.isValid() ? CFilingDlg::IDC_BEFORE : CFilingDlg::IDC_ALL);
        if (upTo.isValid()) {
            dlg.Item<QDateEdit>(CFilingDlg::IDC_DATE)->setDate(upTo);
        }
        dlg.SendCommand(IDOK);
        return boxes.Last().text;
    };
    const auto rows = [&](const std::string& schema) {
        return Count(scratch.Name(), "SELECT count(*) FROM " + schema + ".audit");
    };
    const std::string history = scratch.Uri({}, "options=-csearch_path%3Dstorico");

    // Up to 1998-01-02: a.txt's three operations and the later read's first.
    EXPECT_EQ(archive(history, false, QDate(1998, 1, 2)), "4 operations archived");
    EXPECT_EQ(rows("storico"), 4);
    EXPECT_EQ(rows("public"), 2);
    EXPECT_EQ(settings.historyDbName, history);
    EXPECT_EQ(archive("storico", false, {}), "2 operations archived");
    EXPECT_EQ(rows("storico"), 6);
    EXPECT_EQ(rows("public"), 0);
    int imported = 0;
    ASSERT_EQ(main.ImportAuditFile(Fixture("import/a.txt"), imported), ImportResult::kSuccess);
    ASSERT_EQ(imported, 3);
    EXPECT_EQ(archive(history, true, {}), "3 operations archived");
    EXPECT_EQ(rows("storico"), 3);
    EXPECT_EQ(rows("public"), 0);

    // Names that are no history of this database: told why, in the program's language; nothing
    // moves.
    ASSERT_EQ(main.ImportAuditFile(later, imported), ImportResult::kSuccess);
    for (const std::string& name :
         {other.Uri({}, "options=-csearch_path%3Dstorico"), std::string("Storico 2007")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(archive(name, false, {}), Formatted(english, DatabaseErrorMessage::kCannotCreate, name) +
                                                ": " + english(DatabaseErrorMessage::kServerNoHistoryName));
        EXPECT_EQ(boxes.Last().type & 0xF0u, MB_ICONERROR);
    }
    EXPECT_EQ(rows("storico"), 3);
    EXPECT_EQ(rows("public"), 3);
    EXPECT_EQ(boxes.Count(), 5);
}

// A role of the guide that imports and may not archive nor, its rights taken since the dialog
// opened, import: the archive says it was refused and moved nothing; every file left by the
// stopped import names the rights as its cause; the count shown is not the one from before.
TEST(ServerImportDlg, ARightsRefusalIsToldAsSuch) {
    REQUIRE_TEST_SERVER();
    const testserver::ScratchDatabase scratch;
    const std::string role = "imp_" + std::to_string(::getpid());
    testserver::Exec("postgres", "DROP ROLE IF EXISTS " + role);
    testserver::Exec("postgres", "CREATE ROLE " + role + " LOGIN");
    {
        CAuditDatabase owner(scratch.Uri());
        int rows = 0;
        ASSERT_EQ(owner.ImportAuditFile(Fixture("import/a.txt"), rows), ImportResult::kSuccess);
    }
    testserver::Exec(scratch.Name(), "GRANT SELECT, INSERT, UPDATE, DELETE ON audit, letture TO " + role +
                                         "; GRANT SELECT ON locazioni TO " + role);
    const Texts italian(kItalian);
    {
        CAuditDatabase main(scratch.Uri(role));
        DatabaseDialogSettings settings;
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs files;
        CFilingDlg dlg(main, settings, italian.Lookup(), boxes, files);
        dlg.Create();
        dlg.SetDlgItemText(CFilingDlg::IDC_DBNAME, QStringLiteral("storico"));
        dlg.SendCommand(IDOK);
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_TRUE(boxes.Last().text.startsWith(italian(DatabaseErrorMessage::kArchiveRefused) + "\n"))
            << boxes.Last().text.toStdString();
        EXPECT_TRUE(boxes.Last().text.endsWith(italian(DatabaseErrorMessage::kServerNoRights)))
            << boxes.Last().text.toStdString();
        EXPECT_EQ(Count(scratch.Name(), "SELECT count(*) FROM audit"), 3);
    }

    ImportWindow window(
        scratch.Uri(role), italian,
        {Fixture("import/sub/b.DAT"), Fixture("import/a.txt"), Fixture("import/sub/deeper/c.Txt")});
    EXPECT_EQ(window.dlg.GetDlgItemText(CImportDlg::IDC_ROWCOUNT),
              italian(18).replace(QStringLiteral("%ld"), QStringLiteral("3")));
    testserver::Exec(scratch.Name(), "REVOKE ALL ON audit, letture, locazioni FROM " + role);
    window.dlg.SendCommand(IDOK);
    EXPECT_TRUE(window.dlg.GetRowResult(0).endsWith(italian(DatabaseErrorMessage::kServerNoRights)))
        << window.dlg.GetRowResult(0).toStdString();
    for (int row = 1; row < 3; ++row) {
        EXPECT_EQ(window.dlg.GetRowResult(row), italian(DatabaseErrorMessage::kImportStoppedRights)) << row;
    }
    EXPECT_TRUE(window.boxes.Last().text.endsWith(": " + italian(DatabaseErrorMessage::kImportStoppedRights)))
        << window.boxes.Last().text.toStdString();
    const QString count = window.dlg.GetDlgItemText(CImportDlg::IDC_ROWCOUNT);
    EXPECT_TRUE(count.endsWith(italian(DatabaseErrorMessage::kServerNoRights))) << count.toStdString();
    testserver::Exec(scratch.Name(), "DROP OWNED BY " + role);
    testserver::Exec("postgres", "DROP ROLE " + role);
}

} // namespace
