// The audit database file: creation, refusal of foreign files, the duplicate check of reads,
// field value texts and the operation type table.
#include <filesystem>
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/OperationType.h"
#include "morvello/database/RecordValue.h"

namespace {

// The database tests build an audit file in a scratch folder, put rows into it by path rather than
// through the object under test, then call CAuditDatabase and compare both its answers and the
// file's content. CreateIfMissing comes before Open where the file does not exist yet, and a query
// is closed before its database. Row supplies the twelve values of one audit row in column order,
// with a fixed read date and time that the duplicate check cases repeat. The last test needs no
// file: it checks the operation type functions code by code.
std::vector<QVariant> Row(const char* machine, const char* location, int read, long long time, int type,
                          int index) {
    // The order must stay that of the table's columns. After the type come Valore 150, Selezione
    // 12, Utente 345 and Valore chiave 2000, and the index is last.
    return {QString::fromLatin1(machine),
            QString::fromLatin1(location),
            read,
            QStringLiteral("080315"),
            QStringLiteral("1410"),
            time,
            type,
            150,
            12,
            345,
            2000,
            index};
}

TEST(AuditDatabase, CreatesBothTablesOnceAndLeavesAnExistingFile) {
    ScratchFolder folder;
    const std::string path = folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing()) << db.GetLastError().text;
    // The count is asked for without an Open before it. Zero means an empty table, while a failure
    // would give -1.
    EXPECT_EQ(db.GetRowCount(), 0);
    // Nothing but the database is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    // The count query returns a row even for an empty table, so it proves that Locazioni exists;
    // the next check proves that it holds nothing.
    EXPECT_EQ(QueryRows(path, "SELECT count(*) FROM Locazioni")[0][0], "0");
    EXPECT_EQ(QueryRows(path, "SELECT * FROM Locazioni").size(), 0u);

    // The row is stored before the second CreateIfMissing, so a table made anew would show as a
    // count of 0 instead of 1.
    InsertAuditRow(path, Row("101", "7", 1, 100, 1, 0));
    ASSERT_TRUE(db.CreateIfMissing());
    EXPECT_EQ(db.GetRowCount(), 1);
    // The twelve columns in their fixed order.
    const auto columns = QueryRows(path, "SELECT name FROM pragma_table_info('Audit') ORDER BY cid");
    const std::vector<std::string> expected = {
        "Macchina", "Locazione", "Lettura",   "Data Lettura", "Ora Lettura",   "Ora Operazione",
        "Tipo",     "Valore",    "Selezione", "Utente",       "Valore chiave", "Indice"};
    // The sizes must agree before the loop, which indexes both lists by the same position.
    ASSERT_EQ(columns.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(columns[i][0], expected[i]);
    }
}

TEST(AuditDatabase, RefusesAnAccessFileAndLeavesIt) {
    ScratchFolder folder;
    const std::string path = folder.File("Old.mdb");
    // The length is given because the text holds zero bytes: 4 leading bytes, 15 letters and
    // spaces and a closing zero make 20. Without it the string would end at its first byte and be
    // empty.
    std::string jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    jet.append(2000, '\x55');
    WriteFile(path, jet);

    CAuditDatabase db(path);
    // This kind of file is recognised before any Open, unlike other foreign files, which pass
    // CreateIfMissing and fail only when opened.
    EXPECT_FALSE(db.CreateIfMissing());
    EXPECT_EQ(db.GetLastError().kind, DatabaseErrorKind::AccessFile);
    EXPECT_NE(db.GetLastError().text.find("Access database"), std::string::npos);
    EXPECT_FALSE(db.Open());
    EXPECT_EQ(db.GetRowCount(), -1);
    EXPECT_EQ(ReadFile(path), jet);
}

TEST(AuditDatabase, AFileThatIsNoDatabaseIsLeftAndFailsAtOpen) {
    ScratchFolder folder;
    const std::string path = folder.File("notes.mdb");
    const std::string text(4096, 'x');
    WriteFile(path, text);
    CAuditDatabase db(path);
    // True here means only that a file is there already: its content is not judged until Open.
    EXPECT_TRUE(db.CreateIfMissing());
    EXPECT_FALSE(db.Open());
    EXPECT_EQ(db.GetLastError().kind, DatabaseErrorKind::NotDatabase);
    // The error carries the absolute, normalised path, so the expected value is brought to the
    // same form before comparing.
    EXPECT_EQ(db.GetLastError().path, std::filesystem::absolute(path).lexically_normal().string());
    EXPECT_EQ(ReadFile(path), text);
}

// A database chosen to be read from (a history database) that is an empty file is refused, and
// the file stays empty; where an empty file is not refused it becomes a new database.
TEST(AuditDatabase, AnEmptyFileIsRefusedWhereADatabaseMustExist) {
    ScratchFolder folder;
    const std::string path = folder.File("History.mdb");
    WriteFile(path, "");
    CAuditDatabase history(path);
    // The refusal is a setting of the object and must be set before CreateIfMissing, which would
    // otherwise turn the empty file into a database, as the last part of this test shows.
    history.RefuseEmptyFile();
    EXPECT_FALSE(history.CreateIfMissing());
    EXPECT_EQ(history.GetLastError().kind, DatabaseErrorKind::EmptyFile);
    // The later calls must refuse by themselves too: the kind is checked after each, so that none
    // of them replaces the reason with a vaguer one or fills the file.
    EXPECT_EQ(history.GetRowCount(), -1);
    EXPECT_EQ(history.GetLastError().kind, DatabaseErrorKind::EmptyFile);
    EXPECT_FALSE(history.Open());
    EXPECT_EQ(history.GetLastError().kind, DatabaseErrorKind::EmptyFile);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    // A missing history file is still created.
    CAuditDatabase missing(folder.File("New.mdb"));
    missing.RefuseEmptyFile();
    EXPECT_TRUE(missing.CreateIfMissing()) << missing.GetLastError().text;
    EXPECT_EQ(missing.GetRowCount(), 0);

    // The same path, still empty after the refusals, is now opened by an object without the
    // setting.
    CAuditDatabase main(path);
    EXPECT_TRUE(main.CreateIfMissing()) << main.GetLastError().text;
    EXPECT_EQ(main.GetRowCount(), 0);
}

// Opening a database and reading it leave its file byte for byte as it was, in whatever journal
// mode it is; the first write sets the write-ahead log.
TEST(AuditDatabase, ReadingChangesNothingInTheFileUntilSomethingIsWritten) {
    ScratchFolder folder;
    const std::string path = folder.File("History.mdb");
    {
        // The inner scope ends this object before the journal mode is changed, since SQLite can
        // leave the write-ahead log only when no other connection has the file open.
        CAuditDatabase db(path);
        ASSERT_TRUE(db.CreateIfMissing()) << db.GetLastError().text;
    }
    InsertAuditRow(path, Row("101", "7", 1, 100, 1, 0));
    ExecSql(path, "PRAGMA journal_mode=DELETE");
    const std::string bytes = ReadFile(path);
    // Bytes 18 and 19 of an SQLite header are the write and read versions: 1 and 1 for a rollback
    // journal, 2 and 2 for a write-ahead log. This confirms the starting state, without which the
    // last check would prove nothing.
    ASSERT_EQ(bytes.substr(18, 2), std::string("\x01\x01", 2)); // the rollback journal

    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    EXPECT_EQ(db.GetRowCount(), 1);
    ASSERT_TRUE(db.Open()) << db.GetLastError().text;
    auto rows = db.OpenQuery(QStringLiteral("SELECT * FROM Audit"));
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->IsEOF());
    // The query is closed before the database, and the bytes are compared only after both, so that
    // anything written on closing would be seen too.
    db.CloseQuery(rows);
    db.Close();
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    int stored = 0;
    // The database was closed above, so the import opens it by itself; it is the first call here
    // that writes.
    ASSERT_EQ(db.ImportAuditFile(std::string(SUITE_FIXTURES_DIR) + "/morvello/import/day1.txt", stored),
              ImportResult::kSuccess)
        << db.GetLastError().text;
    EXPECT_EQ(ReadFile(path).substr(18, 2), std::string("\x02\x02", 2)); // the write-ahead log
}

// Another program's database is refused with the reason before anything is written to it: the
// file stays byte for byte as it was, with no log or journal beside it.
TEST(AuditDatabase, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
    const std::string audit = std::string(SUITE_FIXTURES_DIR) + "/morvello/import/day1.txt";
    struct Case {
        const char* name;
        std::vector<const char*> statements;
        const char* reason;
    } const cases[] = {
        {"no tables", {"PRAGMA user_version = 7"}, "it has no table Audit"},
        {"other tables",
         {"CREATE TABLE Customers (id INTEGER PRIMARY KEY, name TEXT)",
          "INSERT INTO Customers VALUES (1, 'Rossi')"},
         "it has no table Audit"},
        {"an Audit of other columns",
         {"CREATE TABLE Audit (id INTEGER, machine TEXT, at INTEGER)",
          "INSERT INTO Audit VALUES (1, '101', 5)"},
         "its table Audit does not have the columns of the audit operations"},
        {"no Locazioni", {kPlainAuditTable}, "it has no table Locazioni"},
        {"a Locazioni of other columns",
         {kPlainAuditTable, "CREATE TABLE Locazioni (Locazione, Macchina, Note, Since)"},
         "its table Locazioni does not have the columns of the locations"},
        {"a write-ahead log of its own",
         {"PRAGMA journal_mode=WAL", "CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"},
         "it has no table Audit"},
    };
    // The cases follow the order of the checks: table Audit, its columns, then table Locazioni and
    // its columns. A case for a later check therefore has to pass the earlier ones, which is why
    // the Locazioni cases start from a valid Audit.
    for (const Case& c : cases) {
        ScratchFolder folder;
        const std::string path = folder.File("other.db");
        for (const char* sql : c.statements) {
            ExecSql(path, sql);
        }
        const std::string bytes = ReadFile(path);
        // An empty file would take the path of a new database instead, so each case must have
        // written something; setting user_version is enough for that.
        ASSERT_FALSE(bytes.empty()) << c.name;
        CAuditDatabase db(path);
        EXPECT_TRUE(db.CreateIfMissing()) << c.name;
        EXPECT_FALSE(db.Open()) << c.name;
        EXPECT_EQ(db.GetLastError().kind, DatabaseErrorKind::NotAudit) << c.name;
        EXPECT_EQ(db.GetLastError().text,
                  "\"" + path + "\" is not an audit database of this program: " + c.reason + ".")
            << c.name;
        // Starting from -1 shows that a failed import sets the count to 0 rather than leaving it
        // untouched.
        int rows = -1;
        EXPECT_EQ(db.ImportAuditFile(audit, rows), ImportResult::kDatabaseFailure) << c.name;
        EXPECT_EQ(rows, 0) << c.name;
        EXPECT_EQ(db.GetLastError().kind, DatabaseErrorKind::NotAudit) << c.name;
        EXPECT_EQ(db.GetRowCount(), -1) << c.name;
        // Export and Archive are given targets in the same folder, so the file list below also
        // shows that neither created its target before refusing.
        EXPECT_FALSE(db.Export(folder.File("export.txt"), '\t', true)) << c.name;
        EXPECT_EQ(db.Archive(folder.File("history.mdb"), -1, true), ArchiveResult::kFailed) << c.name;
        EXPECT_EQ(ReadFile(path), bytes) << c.name;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            files.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(files, std::vector<std::string>{"other.db"}) << c.name;
    }
}

// A database of the program's older layout (columns without types or checks, Locazioni of three
// columns) is the program's own.
TEST(AuditDatabase, AnOlderLayoutIsTheProgramsOwn) {
    ScratchFolder folder;
    const std::string path = folder.File(CAuditDatabase::kMainFileName);
    ExecSql(path, kPlainAuditTable);
    ExecSql(path, "CREATE TABLE Locazioni (Locazione, Macchina, Descrizione)");
    CAuditDatabase db(path);
    // Open is where the layout is judged, so it is tested alone before the import writes to the
    // file.
    ASSERT_TRUE(db.Open()) << db.GetLastError().text;
    db.Close();
    int rows = 0;
    EXPECT_EQ(db.ImportAuditFile(std::string(SUITE_FIXTURES_DIR) + "/morvello/import/day1.txt", rows),
              ImportResult::kSuccess)
        << db.GetLastError().text;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(db.GetRowCount(), 5);
}

TEST(AuditDatabase, IsNewReadComparesTextsWithoutCaseAndTheReadNumberAsNumber) {
    ScratchFolder folder;
    const std::string path = folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    InsertAuditRow(path, Row("101", "Bar \"Roma\"", 12, 100, 1, 0));
    InsertAuditRow(path, Row("102", "L'angolo", 3, 100, 1, 1));
    ASSERT_TRUE(db.Open());
    struct Case {
        const char* machine;
        const char* location;
        long read;
        const char* date;
        const char* time;
        bool isNew;
    };
    // The first two cases match the stored rows, the second in other letter case. Later ones
    // change one part of the key at a time: read 4 for 3, the next day, the next minute. Machine
    // 101 with "L'angolo" is new although both values are stored, because they must match within
    // one row. Quotes in a value have to count as plain characters; pasted into the SQL text they
    // would change the condition.
    const Case cases[] = {
        {"101", "Bar \"Roma\"", 12, "080315", "1410", false},
        {"101", "bar \"ROMA\"", 12, "080315", "1410", false},
        {"102", "L'angolo", 3, "080315", "1410", false},
        {"102", "L'angolo", 4, "080315", "1410", true},
        {"102", "L'angolo", 3, "080316", "1410", true},
        {"102", "L'angolo", 3, "080315", "1411", true},
        {"101", "L'angolo", 3, "080315", "1410", true},
        {"101", "Bar Roma", 12, "080315", "1410", true},
        {"101' OR '1'='1", "x", 12, "080315", "1410", true},
    };
    for (const Case& c : cases) {
        const auto answer = db.IsNewRead(c.machine, c.location, c.read, c.date, c.time);
        // An answer without a value means that the check itself failed, which is neither new nor
        // known, so it is ruled out before the value is read.
        ASSERT_TRUE(answer.has_value()) << db.GetLastError().text;
        EXPECT_EQ(*answer, c.isNew) << c.machine << " / " << c.location << " / " << c.read;
    }
    db.Close();
}

TEST(AuditDatabase, FieldValueTexts) {
    ScratchFolder folder;
    const std::string path = folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    // Locazione is null and Valore negative, to be read back below at positions 1 and 7, counted
    // from 0.
    InsertAuditRow(path, {QStringLiteral("101"), QVariant(), 1, QStringLiteral("080315"),
                          QStringLiteral("1410"), 100, 7, -150, 12, 345, 2000, 0});
    ExecSql(path, "INSERT INTO Locazioni VALUES (?, '5', 'x', 0, 0)", {ToDbText("Caff\xe8")});
    ASSERT_TRUE(db.Open());
    auto rows = db.OpenQuery("SELECT * FROM Audit");
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->IsEmpty());
    EXPECT_EQ(VariantToText(rows->GetFieldValue(1)), "NULL");
    EXPECT_EQ(VariantToText(rows->GetFieldValue("Tipo")), "7");
    EXPECT_EQ(VariantToText(rows->GetFieldValue(7)), "-150");
    EXPECT_EQ(VariantToLong(rows->GetFieldValue(7)), -150);
    // The field holds "101", yet the result is 0: digits in a text are not parsed. A 0 from this
    // function can thus mean a number, a text or a null.
    EXPECT_EQ(VariantToLong(rows->GetFieldValue(0)), 0); // text
    EXPECT_EQ(VariantToLong(rows->GetFieldValue(1)), 0); // null
    db.CloseQuery(rows);
    auto locations = db.OpenQuery("SELECT \"Locazione\" FROM Locazioni");
    ASSERT_TRUE(locations);
    // The letter comes back as the single byte it was before ToDbText, so the two conversions undo
    // each other.
    EXPECT_EQ(VariantToText(locations->GetFieldValue(0)), "Caff\xe8");
    db.CloseQuery(locations);
    auto none = db.OpenQuery("SELECT * FROM Audit WHERE \"Utente\" = ?", {999});
    // A query that finds nothing still gives an object, empty and already at its end; only a
    // failed statement gives none, as with the unknown table below.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->IsEmpty());
    EXPECT_TRUE(none->IsEOF());
    db.CloseQuery(none);
    EXPECT_FALSE(db.OpenQuery("SELECT * FROM Nowhere"));
    EXPECT_EQ(db.GetLastError().kind, DatabaseErrorKind::Engine);
    db.Close();
    EXPECT_EQ(VariantToText(QVariant(true)), "TRUE");
    EXPECT_EQ(BoolToText(false), "FALSE");
}

TEST(AuditDatabase, ColumnsRefuseValuesTheirTypeCannotTake) {
    ScratchFolder folder;
    const std::string path = folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    ASSERT_TRUE(db.Open());
    // The nine columns not named here are left out, so a refusal can come only from the three
    // values under test.
    const QString insert =
        QStringLiteral("INSERT INTO Audit (\"Macchina\", \"Utente\", \"Valore\") VALUES (?, ?, ?)");
    struct Case {
        QVariant machine, user, value;
        bool accepted;
    };
    // Values stand at the edges of each range: 20 characters pass and 21 fail, 32767 passes and
    // 32768 fails, and 2147483647 passes while 2147483648 fails. The lower bounds -32768 and
    // -2147483648 pass as well.
    const Case cases[] = {
        {QString(20, QLatin1Char('9')), 32767, 2147483647LL, true},
        {QString(21, QLatin1Char('9')), 1, 1, false}, // Macchina is Text 20
        {QStringLiteral("1"), 32768, 1, false},       // Utente is a 16-bit Integer
        {QStringLiteral("1"), -32768, -2147483648LL, true},
        {QStringLiteral("1"), 1, 2147483648LL, false}, // Valore is a 32-bit Long
        {QStringLiteral("1"), QStringLiteral("abc"), 1, false},
    };
    for (const Case& c : cases) {
        auto rs = db.OpenQuery(insert, {c.machine, c.user, c.value});
        // OpenQuery also runs statements that return no rows: an accepted insert gives an object,
        // a refused one gives null.
        EXPECT_EQ(rs != nullptr, c.accepted)
            << c.machine.toString().toStdString() << " " << c.user.toString().toStdString();
    }
    db.Close();
    // Only the accepted rows were stored.
    EXPECT_EQ(QueryRows(path, "SELECT \"Utente\", \"Valore\" FROM Audit ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"32767", "2147483647"}, {"-32768", "-2147483648"}}));
}

TEST(OperationTypes, MessagesAndCreditTypes) {
    // The position is the operation code and -1 stands for no message. Codes 1 to 9 give the code
    // plus 36, so 9 gives 45; codes 11 to 13 give the code plus 346, so 11 gives 357. Codes 0, 10
    // and 14 have none.
    const int messages[] = {-1, 37, 38, 39, 40, 41, 42, 43, 44, 45, -1, 357, 358, 359, -1};
    for (int code = 0; code <= 14; ++code) {
        EXPECT_EQ(morvello::OperationTypeMessage(code), messages[code]) << code;
        // The two functions are independent: code 10 is a credit type although it has no message.
        EXPECT_EQ(morvello::IsCreditOperationType(code), code == 6 || code == 7 || code == 8 || code == 10)
            << code;
    }
    // A negative code cannot index the list above, so it is checked apart; it must give -1 as the
    // codes without a message do.
    EXPECT_EQ(morvello::OperationTypeMessage(-1), -1);
}

} // namespace
