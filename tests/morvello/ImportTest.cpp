// The import of audit files: time corrections, duplicates, result codes and running numbers.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"

namespace {

constexpr long long E = 883612800LL; // 1998-01-01 00:00:00 in seconds from 1970

const std::string kFixtures = std::string(SUITE_FIXTURES_DIR) + "/morvello";

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// The lines of one read with the given MR5 records (packed 30-character records or
// star-separated lines beginning with "MR5*").
std::vector<std::string> Read(const std::string& machine, int number, const std::vector<std::string>& records,
                              const std::string& date = "080315") {
    std::vector<std::string> lines = {
        "DXS*TVX0000001*VA*V0/6*1", "ID1*" + machine + "*TVX RV330S*0*7*V2.10**6*0",
        "EA3*" + std::to_string(number) + "*" + date + "*1410", "MR5*" + std::to_string(records.size())};
    lines.insert(lines.end(), records.begin(), records.end());
    lines.push_back("DXE*1*1");
    return lines;
}

std::string Packed(const char* time, int type, const char* amount = "000100", const char* sel = "001",
                   const char* user = "000005", const char* key = "001000") {
    char typeText[8];
    std::snprintf(typeText, sizeof typeText, "%03d", type);
    return std::string(time) + typeText + amount + sel + user + key;
}

// A clock record: type 0, the kind in field 3, the device's clock in field 4.
std::string Clock(const char* time, int kind, const char* field4) {
    return std::string("MR5*") + time + "*0*" + std::to_string(kind) + "*" + field4 + "*0*0";
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_db.CreateIfMissing()); }
    std::string AuditFile(const std::string& name, const std::vector<std::vector<std::string>>& reads) {
        std::string text;
        for (const auto& read : reads) {
            text += Join(read);
        }
        const std::string path = m_folder.File(name);
        WriteFile(path, text);
        return path;
    }
    // Ora Operazione, Tipo and Indice of every row, in stored order.
    std::vector<std::array<long long, 3>> Times() {
        std::vector<std::array<long long, 3>> out;
        for (const auto& row :
             QueryRows(m_path, "SELECT \"Ora Operazione\", \"Tipo\", \"Indice\" FROM Audit ORDER BY rowid")) {
            out.push_back({std::stoll(row[0]), std::stoll(row[1]), std::stoll(row[2])});
        }
        return out;
    }
    int Import(const std::string& path, int expectedResult = 0) {
        int rows = -1;
        EXPECT_EQ(m_db.ImportAuditFile(path, rows), expectedResult) << m_db.GetLastError().text;
        return rows;
    }
    ScratchFolder m_folder;
    std::string m_path = m_folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase m_db{m_path};
};

TEST_F(ImportTest, TimeCorrectionsInEveryTimeZone) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> reads;
        std::vector<long long> times; // Ora Operazione of the rows in order
    };
    const Case cases[] = {
        {"no clock records: field 1 counts seconds from 1998",
         {Read("1", 1, {Packed("000010", 1)})},
         {E + 16}},
        {"field 1 is seconds whatever its length",
         {Read("1", 1, {"MR5*12345678*1*100*1*5*1000"})},
         {E + 0x12345678}},
        {"kind 2 adds field 4 - field 1 to the records before it",
         {Read("1", 1, {Packed("000100", 1), Clock("10", 2, "40"), Packed("000200", 1)})},
         {E + 0x100 + 48, 0x10, E + 0x200}},
        {"kind 1 and kind 2 each correct their own span",
         {Read("1", 1,
               {Packed("000100", 1), Clock("20", 1, "30"), Packed("000200", 2), Clock("5", 2, "6"),
                Packed("000300", 3)})},
         {E + 0x110, 0x20, E + 0x201, 0x5, E + 0x300}},
        {"a kind-3 offset also shifts the later reads of the file",
         {Read("1", 1, {Clock("0", 3, "100"), Packed("000010", 1)}), Read("1", 2, {Packed("000020", 1)})},
         {0, E + 0x10 + 0x100, E + 0x20 + 0x100}},
        {"a later kind-3 record replaces the offset",
         {Read("1", 1, {Clock("0", 3, "100"), Packed("000010", 1)}),
          Read("1", 2, {Clock("0", 3, "1000"), Packed("000020", 1)})},
         {0, E + 0x110, 0, E + 0x1020}},
        {"a clock record without field 4 changes nothing",
         {Read("1", 1, {Packed("000100", 1), "MR5*10*0*2**0*0", Packed("000200", 1)})},
         {E + 0x100, E + 0x200}},
    };
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        int file = 0;
        for (const Case& c : cases) {
            ExecSql(m_path, "DELETE FROM Audit");
            const std::string path = AuditFile("t" + std::to_string(file++) + ".txt", c.reads);
            Import(path);
            std::vector<long long> times;
            for (const auto& row : Times()) {
                times.push_back(row[0]);
            }
            EXPECT_EQ(times, c.times) << c.name << " (" << zone << ")";
        }
    }
}

TEST_F(ImportTest, AReadStoredBeforeStillSetsTheOffsetOfTheReadsAfterIt) {
    const auto first = Read("1", 1, {Clock("0", 3, "100"), Packed("000010", 1)});
    Import(AuditFile("first.txt", {first}));
    // The first read is passed over now; its kind-3 clock record still shifts the second.
    EXPECT_EQ(Import(AuditFile("both.txt", {first, Read("1", 2, {Packed("000020", 1)})})), 1);
    std::vector<long long> times;
    for (const auto& row : Times()) {
        times.push_back(row[0]);
    }
    EXPECT_EQ(times, (std::vector<long long>{0, E + 0x110, E + 0x120}));
}

TEST_F(ImportTest, StoresEveryColumnAndSkipsIncompleteRecords) {
    const std::string path = AuditFile(
        "a.txt", {Read("101", 12,
                       {Packed("000010", 1, "000150", "012", "000345", "002000"), "MR5*000020*1**1*5*100",
                        "MR5*000030*10* -50*7*+345*1950", "00004000100015001200034500200"})});
    EXPECT_EQ(Import(path), 2);
    const auto rows = QueryRows(m_path, "SELECT * FROM Audit ORDER BY rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"101", "7", "12", "080315", "1410", std::to_string(E + 16),
                                                 "1", "150", "12", "345", "2000", "0"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"101", "7", "12", "080315", "1410", std::to_string(E + 0x30),
                                                 "10", "-50", "7", "345", "1950", "1"}));
}

TEST_F(ImportTest, FixtureFolderImportedTwiceStoresItsRowsOnce) {
    const std::string command =
        std::string(SUITE_BIN_DIR) + "/auditimport '" + m_path + "' '" + kFixtures + "/import' 2>/dev/null";
    auto run = [&]() {
        std::string out;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        EXPECT_EQ(::pclose(pipe), 0);
        return out;
    };
    EXPECT_EQ(run(), "0: imported\t5\t" + kFixtures + "/import/day1.txt\n0: imported\t2\t" + kFixtures +
                         "/import/more/day2.DAT\n");
    const auto first = QueryRows(m_path, "SELECT * FROM Audit ORDER BY rowid");
    EXPECT_EQ(run(), "0: imported\t0\t" + kFixtures + "/import/day1.txt\n0: imported\t0\t" + kFixtures +
                         "/import/more/day2.DAT\n");
    EXPECT_EQ(QueryRows(m_path, "SELECT * FROM Audit ORDER BY rowid"), first);

    // Machine, read, Ora Operazione, Tipo, Valore, Selezione, Utente, Valore chiave, Indice.
    const std::vector<std::vector<std::string>> expected = {
        {"101", "12", "883613056", "1", "150", "12", "345", "2000", "0"},
        {"101", "12", "883613312", "1", "200", "13", "345", "1800", "1"},
        {"101", "12", "883613568", "6", "1000", "0", "345", "2800", "2"},
        {"102", "5", "883653760", "2", "50", "1", "77", "950", "3"},
        {"102", "5", "883653776", "10", "100", "0", "77", "850", "4"},
        {"101", "13", "884595840", "1", "150", "12", "345", "1850", "5"},
        {"101", "13", "884595841", "7", "500", "0", "345", "2350", "6"},
    };
    EXPECT_EQ(QueryRows(m_path,
                        "SELECT \"Macchina\", \"Lettura\", \"Ora Operazione\", \"Tipo\", \"Valore\", "
                        "\"Selezione\", \"Utente\", \"Valore chiave\", \"Indice\" FROM Audit ORDER BY rowid"),
              expected);
}

TEST_F(ImportTest, ResultCodes) {
    int rows = 7;
    EXPECT_EQ(m_db.ImportAuditFile(m_folder.File("absent.txt"), rows), ImportResult::kCannotOpen);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(Import(AuditFile("blank.txt", {{"", "   "}})), 0);

    // The second read lacks EA3 field 2: the first stays, the third is not imported.
    auto second = Read("2", 2, {Packed("000020", 1)});
    second[2] = "EA3*2**1410";
    const std::string missing =
        AuditFile("missing.txt", {Read("1", 1, {Packed("000010", 1), Packed("000011", 1)}), second,
                                  Read("3", 3, {Packed("000030", 1)})});
    EXPECT_EQ(Import(missing, ImportResult::kMissingIdentification), 2);
    EXPECT_EQ(QueryRows(m_path, "SELECT DISTINCT \"Macchina\" FROM Audit"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    // Importing it again adds nothing and stops at the same read.
    EXPECT_EQ(Import(missing, ImportResult::kMissingIdentification), 0);

    // A database that cannot take rows: -3 for a new read, 0 for reads already stored.
    CAuditDatabase readOnly(m_path, CAuditDatabase::Access::ReadOnly);
    const std::string fresh = AuditFile("fresh.txt", {Read("9", 9, {Packed("000010", 1)})});
    EXPECT_EQ(readOnly.ImportAuditFile(fresh, rows), ImportResult::kCannotAppend);
    EXPECT_EQ(rows, 0);
    const std::string old = AuditFile("old.txt", {Read("1", 1, {Packed("000010", 1), Packed("000011", 1)})});
    EXPECT_EQ(readOnly.ImportAuditFile(old, rows), ImportResult::kSuccess);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(QueryRows(m_path, "SELECT count(*) FROM Audit")[0][0], "2");
}

// Newer machines write the read's date with its century and its time with its seconds: the read
// is kept under its date and time in the columns' YYMMDD and HHMM form, as the same read of an
// older machine would be.
TEST_F(ImportTest, NewerMachinesDatesAreStoredInTheColumnsForm) {
    const std::string newer = std::string(SUITE_FIXTURES_DIR) + "/audit/newer-machine.dex";
    EXPECT_EQ(Import(newer), 4);
    EXPECT_EQ(QueryRows(m_path, "SELECT DISTINCT \"Lettura\", \"Data Lettura\", \"Ora Lettura\" FROM Audit "
                                "ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"0", "250709", "1508"}, {"1", "250710", "0815"}}));
    EXPECT_EQ(Import(newer), 0);
    // The same read written in the older form is the read already stored.
    const std::string older = AuditFile("older.txt", {{"ID1*77001234*TVX SB310P**21", "EA3*0*250709*1508",
                                                       "MR5*1", Packed("000010", 1), "DXE*1*1"}});
    EXPECT_EQ(Import(older), 0);
    EXPECT_EQ(QueryRows(m_path, "SELECT count(*) FROM Audit")[0][0], "4");
}

TEST_F(ImportTest, AValueTheColumnCannotTakeStopsTheFileAndKeepsEarlierReadsWhole) {
    // Utente is a 16-bit column: 40000 does not fit; nothing of that read is stored.
    const std::string path = AuditFile(
        "big.txt", {Read("1", 1, {Packed("000010", 1)}),
                    Read("2", 2, {Packed("000020", 1), Packed("000021", 1, "000100", "001", "040000")}),
                    Read("3", 3, {Packed("000030", 1)})});
    EXPECT_EQ(Import(path, ImportResult::kBadRead), 1);
    EXPECT_NE(m_db.GetLastError().text.find("Utente"), std::string::npos) << m_db.GetLastError().text;
    EXPECT_EQ(QueryRows(m_path, "SELECT \"Macchina\" FROM Audit"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    // Times far outside the column, even from absurd clock records.
    const std::string absurd = AuditFile(
        "absurd.txt",
        {Read("4", 1,
              {"MR5*7fffffffffffffff*1*1*1*1*1", Clock("-7fffffffffffffff", 2, "7fffffffffffffff")})});
    EXPECT_EQ(Import(absurd, ImportResult::kBadRead), 0);
    EXPECT_NE(m_db.GetLastError().text.find("out of range"), std::string::npos) << m_db.GetLastError().text;
    // A machine code longer than the column.
    const std::string longName =
        AuditFile("long.txt", {Read("123456789012345678901", 1, {Packed("000010", 1)})});
    EXPECT_EQ(Import(longName, ImportResult::kBadRead), 0);
    EXPECT_NE(m_db.GetLastError().text.find("Macchina"), std::string::npos);
    // Neither refused file left a row behind.
    EXPECT_EQ(QueryRows(m_path, "SELECT \"Macchina\" FROM Audit"),
              (std::vector<std::vector<std::string>>{{"1"}}));
}

// The import holds every value against its column itself and stores the rows without the
// table's checks: a value at a column's limit is stored, one past it refuses the read with the
// column named, and the stored rows keep every check of the table (the quick check tests them).
TEST_F(ImportTest, EveryColumnsLimitIsKeptByTheImport) {
    const std::string machine20(20, 'M');
    const std::string location30(30, 'L');
    const std::string atLimits = AuditFile(
        "limits.txt", {{"ID1*" + machine20 + "*TVX RV330S*0*" + location30, "EA3*2147483647*080315*1410",
                        "MR5*2", "MR5*000010*32767*2147483647*32767*32767*2147483647",
                        "MR5*000011*-32768*-2147483648*-32768*-32768*-2147483648", "DXE*1*1"}});
    EXPECT_EQ(Import(atLimits), 2);
    EXPECT_TRUE(m_db.CheckIntegrity()) << m_db.GetLastError().text;

    struct Case {
        std::string id1;    // ID1 fields 1 to 4
        std::string ea3;    // EA3 fields 1 to 3
        std::string record; // the read's MR5 record
        const char* column; // named in the reason
    };
    const std::string id1 = "1*TVX RV330S*0*7";
    const std::string ea3 = "5*080315*1410";
    const std::string record = "MR5*000010*1*100*1*5*1000";
    const Case cases[] = {
        {machine20 + "X*TVX RV330S*0*7", ea3, record, "Macchina"},
        {"1*TVX RV330S*0*" + location30 + "X", ea3, record, "Locazione"},
        {id1, "2147483648*080315*1410", record, "EA3"},
        {id1, "-2147483649*080315*1410", record, "EA3"},
        {id1, "5*080315*14100", record, "Ora Lettura"},
        {id1, ea3, "MR5*000010*32768*100*1*5*1000", "Tipo"},
        {id1, ea3, "MR5*000010*-32769*100*1*5*1000", "Tipo"},
        {id1, ea3, "MR5*000010*1*2147483648*1*5*1000", "Valore"},
        {id1, ea3, "MR5*000010*1*-2147483649*1*5*1000", "Valore"},
        {id1, ea3, "MR5*000010*1*100*32768*5*1000", "Selezione"},
        {id1, ea3, "MR5*000010*1*100*-32769*5*1000", "Selezione"},
        {id1, ea3, "MR5*000010*1*100*1*32768*1000", "Utente"},
        {id1, ea3, "MR5*000010*1*100*1*5*2147483648", "Valore chiave"},
        {id1, ea3, "MR5*000010*1*100*1*5*-2147483649", "Valore chiave"},
        {id1, ea3, "MR5*80000000*1*100*1*5*1000", "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record + " " + c.ea3 + " " + c.id1);
        const std::string path =
            AuditFile("past.txt", {{"ID1*" + c.id1, "EA3*" + c.ea3, "MR5*1", c.record, "DXE*1*1"}});
        EXPECT_EQ(Import(path, ImportResult::kBadRead), 0);
        EXPECT_NE(m_db.GetLastError().text.find(c.column), std::string::npos) << m_db.GetLastError().text;
    }
    EXPECT_EQ(QueryRows(m_path, "SELECT count(*) FROM Audit")[0][0], "2");
    EXPECT_TRUE(m_db.CheckIntegrity()) << m_db.GetLastError().text;
}

TEST_F(ImportTest, ClockRecordsCarryingTheDeviceClockAreStored) {
    // Field 4 of a clock record is the device's clock in hexadecimal: it drives the correction
    // and is no selection number, so the clock row keeps a null Selezione instead of refusing
    // the read and every read after it.
    const std::string path = AuditFile(
        "clock.txt", {Read("101", 1, {"MR5*12c59000*1*150*12*345*2000", Clock("12c5a100", 1, "12c5a1f0")}),
                      Read("101", 2, {Packed("000010", 1)})});
    EXPECT_EQ(Import(path), 3);
    const auto rows = QueryRows(m_path, "SELECT * FROM Audit ORDER BY rowid");
    ASSERT_EQ(rows.size(), 3u);
    // 0x12c59000 = 314937344, corrected by 0x12c5a1f0 - 0x12c5a100 = 240.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"101", "7", "1", "080315", "1410", std::to_string(E + 314937584), "1",
                                        "150", "12", "345", "2000", "0"}));
    // The clock record keeps its own time, 0x12c5a100 = 314941696.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"101", "7", "1", "080315", "1410", "314941696", "0", "1",
                                                 "NULL", "0", "0", "1"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"101", "7", "2", "080315", "1410", std::to_string(E + 16),
                                                 "1", "100", "1", "5", "1000", "2"}));
}

TEST_F(ImportTest, AReadOfManyRecordsIsStoredRowForRowInFileOrder) {
    // Enough records that the rows are stored in groups of every size the import uses (64, 8
    // and 1); clock records with a null Selezione fall inside a group and among the last rows.
    constexpr int kRecords = 2 * 64 + 8 + 3;
    std::vector<std::string> records;
    std::vector<std::vector<std::string>> expected;
    for (int i = 0; i < kRecords; ++i) {
        char time[8];
        std::snprintf(time, sizeof time, "%06x", i * 3);
        if (i % 50 == 25 || i == kRecords - 2) {
            records.push_back(Clock(time, 0, "zz"));
            expected.push_back({std::to_string(i * 3), "0", "0", "NULL", "0", "0", std::to_string(i)});
            continue;
        }
        char packed[40];
        std::snprintf(packed, sizeof packed, "%s%03d%06d%03d%06d%06d", time, 1 + i % 9, i * 7, i % 100, i + 1,
                      i * 11);
        records.push_back(packed);
        expected.push_back({std::to_string(E + i * 3), std::to_string(1 + i % 9), std::to_string(i * 7),
                            std::to_string(i % 100), std::to_string(i + 1), std::to_string(i * 11),
                            std::to_string(i)});
    }
    const std::string path = AuditFile("many.txt", {Read("55", 4, records)});
    EXPECT_EQ(Import(path), kRecords);
    EXPECT_EQ(QueryRows(m_path, "SELECT \"Ora Operazione\", \"Tipo\", \"Valore\", \"Selezione\", \"Utente\", "
                                "\"Valore chiave\", \"Indice\" FROM Audit ORDER BY rowid"),
              expected);
    EXPECT_EQ(QueryRows(m_path, "SELECT DISTINCT \"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", "
                                "\"Ora Lettura\" FROM Audit"),
              (std::vector<std::vector<std::string>>{{"55", "7", "4", "080315", "1410"}}));

    // A database that cannot take rows refuses a read as large, and stores none of it.
    CAuditDatabase readOnly(m_path, CAuditDatabase::Access::ReadOnly);
    int rows = -1;
    EXPECT_EQ(readOnly.ImportAuditFile(AuditFile("next.txt", {Read("55", 5, records)}), rows),
              ImportResult::kCannotAppend);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(QueryRows(m_path, "SELECT count(*) FROM Audit")[0][0], std::to_string(kRecords));
}

TEST_F(ImportTest, IndiceContinuesAcrossReadsFilesAndArchives) {
    Import(
        AuditFile("a.txt", {Read("1", 1, {Packed("000010", 1), Packed("000011", 1), Packed("000012", 1)})}));
    Import(AuditFile("b.txt", {Read("2", 1, {Packed("000020", 1), Packed("000021", 1)}),
                               Read("2", 2, {Packed("000022", 1), Packed("000023", 1)})}));
    std::vector<long long> indices;
    for (const auto& row : Times()) {
        indices.push_back(row[2]);
    }
    EXPECT_EQ(indices, (std::vector<long long>{0, 1, 2, 3, 4, 5, 6}));
    // After the first file's rows are archived the numbers still go on from the largest one.
    ASSERT_EQ(m_db.Archive(m_folder.File("h.mdb"), static_cast<long>(E + 0x12), true), 3);
    Import(AuditFile("c.txt", {Read("3", 1, {Packed("000030", 1)})}));
    indices.clear();
    for (const auto& row : Times()) {
        indices.push_back(row[2]);
    }
    EXPECT_EQ(indices, (std::vector<long long>{3, 4, 5, 6, 7}));
}

// Running numbers are 32-bit: a read whose rows would need a larger one is refused with the
// reason, and nothing of it is stored.
TEST_F(ImportTest, RunningNumbersStopAtTheLargestTheColumnTakes) {
    const std::string refused = "The running numbers (column Indice) of the database " + m_path +
                                " would pass 2147483647, the largest the column takes: no more rows can be "
                                "imported";
    struct Case {
        long long stored; // the largest running number stored
        bool checks;      // the table has the column's range check (else an older table without)
        int records;      // of the read imported
        int rows;         // -1: refused
    } const cases[] = {
        {2147483645LL, true, 2, 2},
        {2147483646LL, true, 2, -1},
        {2147483647LL, true, 1, -1},
        {9223372036854775807LL, false, 1, -1},
    };
    int file = 0;
    for (const Case& c : cases) {
        ExecSql(m_path, "DROP TABLE Audit");
        ExecSql(m_path, c.checks ? CAuditDatabase::SchemaStatements()[0] : QString(kPlainAuditTable));
        InsertAuditRow(m_path, {"9", "9", 1, "080315", "1410", 1000, 1, 1, 1, 1, 1, c.stored});
        std::vector<std::string> records;
        for (int i = 0; i < c.records; ++i) {
            records.push_back(Packed("000010", 1));
        }
        const std::string path = AuditFile("f" + std::to_string(++file) + ".txt", {Read("1", 1, records)});
        int rows = -1;
        const int result = m_db.ImportAuditFile(path, rows);
        const auto count = QueryRows(m_path, "SELECT count(*), max(\"Indice\") FROM Audit")[0];
        if (c.rows >= 0) {
            EXPECT_EQ(result, ImportResult::kSuccess) << c.stored << ": " << m_db.GetLastError().text;
            EXPECT_EQ(rows, c.rows) << c.stored;
            EXPECT_EQ(count, (std::vector<std::string>{std::to_string(1 + c.rows), "2147483647"}))
                << c.stored;
        } else {
            EXPECT_EQ(result, ImportResult::kDatabaseFailure) << c.stored;
            EXPECT_EQ(rows, 0) << c.stored;
            EXPECT_EQ(m_db.GetLastError().text, refused) << c.stored;
            EXPECT_EQ(count, (std::vector<std::string>{"1", std::to_string(c.stored)})) << c.stored;
        }
    }
}

TEST_F(ImportTest, ACollectingToolsTrailerIsNoReadToImport) {
    // Plain text between two reads and after the last DXE line: no reads, so both reads are
    // stored and the file imports without a missing identification.
    const std::string path =
        AuditFile("trailer.txt", {Read("1", 1, {Packed("000010", 1)}),
                                  {"", "collected by TOOL", ""},
                                  Read("2", 1, {Packed("000020", 1), Packed("000021", 1)}),
                                  {"<AAAA|BBBB>"}});
    EXPECT_EQ(Import(path), 3);
    EXPECT_EQ(QueryRows(m_path, "SELECT \"Macchina\", \"Indice\" FROM Audit ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"1", "0"}, {"2", "1"}, {"2", "2"}}));
}

TEST_F(ImportTest, ReadsDifferingOnlyInLetterCaseAreTheSameRead) {
    Import(AuditFile("a.txt", {Read("A1", 1, {Packed("000010", 1)})}));
    EXPECT_EQ(Import(AuditFile("b.txt", {Read("a1", 1, {Packed("000010", 1)})})), 0);
    EXPECT_EQ(Import(AuditFile("c.txt", {Read("a1", 1, {Packed("000010", 1)}, "080316")})), 1);
}

} // namespace

// A copy cut anywhere in its last read (still being written, a broken download), imported before
// the whole file: in the end every event is stored once, with the times the whole read gives.
TEST_F(ImportTest, CutOffReadIsCompletedByTheWholeFile) {
    const std::vector<std::vector<std::string>> reads = {
        Read("7", 1, {Packed("000010", 1), Packed("000011", 2)}),
        Read("7", 2,
             {Packed("000100", 1), "MR5*000200*1*100*1*5*1000", Packed("000300", 3), Clock("10", 2, "40"),
              Packed("000400", 4), "MR5*000500*1*250*2*6*1234"})};
    const std::string whole = AuditFile("whole.txt", reads);
    const std::string text = platform::ReadFileBytes(whole).value();
    const auto sorted = [](const std::string& db) {
        return QueryRows(
            db, "SELECT \"Macchina\", \"Lettura\", \"Ora Operazione\", \"Tipo\", \"Valore\", "
                "\"Selezione\", \"Utente\", \"Valore chiave\" FROM Audit ORDER BY 1, 2, 3, 4, 5, 6, 7, 8");
    };
    ASSERT_EQ(Import(whole), 8);
    const auto expected = sorted(m_path);
    const size_t secondRead = text.find("DXS", 1);
    const size_t end = text.rfind("DXE");
    for (size_t cut = secondRead + 80; cut <= end; cut += 5) {
        SCOPED_TRACE(cut);
        const std::string db = m_folder.File("cut" + std::to_string(cut) + ".mdb");
        CAuditDatabase database(db);
        const std::string part = m_folder.Write("part.txt", text.substr(0, cut));
        int rows = -1;
        ASSERT_EQ(database.ImportAuditFile(part, rows), ImportResult::kSuccess);
        EXPECT_TRUE(database.LastImportHadOpenRead());
        const int first = rows;
        ASSERT_EQ(database.ImportAuditFile(part, rows), ImportResult::kSuccess);
        EXPECT_EQ(rows, 0) << "the same cut copy again adds nothing";
        ASSERT_EQ(database.ImportAuditFile(whole, rows), ImportResult::kSuccess);
        EXPECT_FALSE(database.LastImportHadOpenRead());
        EXPECT_EQ(first + rows, 8);
        EXPECT_EQ(sorted(db), expected);
        // The read is whole now: neither copy changes it again.
        ASSERT_EQ(database.ImportAuditFile(part, rows), ImportResult::kSuccess);
        ASSERT_EQ(database.ImportAuditFile(whole, rows), ImportResult::kSuccess);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(sorted(db), expected);
    }
}

// What a user does: a read cut short is imported and archived, then the whole file is imported
// (the main database no longer holds the read) and archived into the same history. Two cash sales
// of one product in one second (key value 0) are alike in every column but Indice; the history
// ends with each of the read's operations once, both of them included.
TEST_F(ImportTest, AReadCutShortArchivedThenImportedWholeIsArchivedOperationForOperation) {
    const std::string sale = Packed("000200", 1, "000150", "012", "000000", "000000");
    const std::string whole =
        AuditFile("whole.txt", {Read("7", 1, {Packed("000100", 2), sale, sale, Packed("000300", 2)})});
    const std::string text = ReadFile(whole);
    // Cut after the first of the two sales.
    const std::string cut = m_folder.File("cut.txt");
    WriteFile(cut, text.substr(0, text.find(sale) + sale.size() + 2));
    const std::string history = m_folder.File("Storico.mdb");
    const auto operations = [](const std::string& db) {
        return QueryRows(db, "SELECT \"Ora Operazione\", \"Tipo\", \"Valore\" FROM Audit ORDER BY 1, 2, 3");
    };

    EXPECT_EQ(Import(cut), 2);
    ASSERT_EQ(m_db.Archive(history, -1, true), 2) << m_db.GetLastError().text;
    EXPECT_EQ(Import(whole), 4);
    const auto read = operations(m_path);
    EXPECT_EQ(m_db.Archive(history, -1, false), 4) << m_db.GetLastError().text;
    EXPECT_EQ(m_db.GetRowCount(), 0);
    EXPECT_EQ(operations(history), read);
}

TEST_F(ImportTest, EmptyFileIsANewDatabaseAndADeviceIsRefusedWithItsReason) {
    const std::string audit = AuditFile("a.txt", {Read("1", 1, {Packed("000010", 1), Packed("000011", 1)})});
    const std::string empty = m_folder.Write("empty.mdb", "");
    CAuditDatabase database(empty);
    int rows = -1;
    ASSERT_EQ(database.ImportAuditFile(audit, rows), ImportResult::kSuccess) << database.GetLastError().text;
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(database.GetRowCount(), 2);

    CAuditDatabase device("/dev/null");
    EXPECT_EQ(device.ImportAuditFile(audit, rows), ImportResult::kDatabaseFailure);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(device.GetLastError().text, "Cannot use \"/dev/null\" as a database: it is not a plain file");
}
