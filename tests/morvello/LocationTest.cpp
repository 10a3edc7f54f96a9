// The location list: loading and saving Locazioni, the overlap check, the assignment dates;
// and the other pieces of import support that have no database behind them.
#include <filesystem>
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/database/ImportFileList.h"
#include "morvello/database/LocationDates.h"
#include "morvello/database/ReportProfiles.h"
#include "platform/core/IniFile.h"

namespace {

constexpr std::uint32_t kNoEnd = 2147483647u;

class LocationDbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_db.CreateIfMissing()); }
    ScratchFolder m_folder;
    std::string m_path = m_folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase m_db{m_path};
};

TEST_F(LocationDbTest, SaveAndLoadKeepEveryAssignment) {
    CLocationList list;
    list.AddMachine("Roma", "300", "Bar", 100, 200);
    list.AddMachine("Milano", "101", "", 0, kNoEnd);
    list.AddMachine("Roma", "250", "Caff\xe8", 300, 400);
    ASSERT_TRUE(list.Save(m_db)) << m_db.GetLastError().text;
    // Rows in list order, an empty description as one blank.
    const auto rows = QueryRows(m_path, "SELECT * FROM Locazioni ORDER BY rowid");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Roma", "300", "Bar", "100", "200"}));
    EXPECT_EQ(rows[1][1], "250");
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Milano", "101", " ", "0", "2147483647"}));

    CLocationList loaded;
    ASSERT_TRUE(loaded.Load(m_db));
    // Locations by name, machines by code.
    ASSERT_EQ(loaded.GetSize(), 2);
    EXPECT_EQ(loaded.GetAt(0)->GetName(), "Milano");
    const CLocation* roma = loaded.GetAt(1);
    ASSERT_EQ(roma->GetCount(), 2);
    EXPECT_EQ(roma->GetMachine(0), "250");
    EXPECT_EQ(roma->GetDescription(0), "Caff\xe8");
    EXPECT_EQ(roma->GetStart(0), 300u);
    EXPECT_EQ(roma->GetEnd(0), 400u);
    EXPECT_EQ(roma->GetMachine(1), "300");
    EXPECT_EQ(roma->GetDescription(1), "Bar");
    EXPECT_EQ(roma->GetStart(1), 100u);
    EXPECT_EQ(roma->GetEnd(1), 200u);
    const CLocation* milano = loaded.GetAt(0);
    ASSERT_EQ(milano->GetCount(), 1);
    EXPECT_EQ(milano->GetMachine(0), "101");
    EXPECT_EQ(milano->GetStart(0), 0u);
    EXPECT_EQ(milano->GetEnd(0), kNoEnd);
    EXPECT_EQ(loaded.FindMachine("101"), 0);
    EXPECT_EQ(loaded.FindMachine("999"), -1);
    int index = -1;
    EXPECT_EQ(loaded.FindLocation("Roma", &index), roma);
    EXPECT_EQ(index, 1);
    // Names as the database compares them: the letters A to Z without regard to case.
    EXPECT_EQ(loaded.FindLocation("roma"), roma);
    EXPECT_EQ(loaded.FindLocation("Rom"), nullptr);
    const struct {
        const char* a;
        const char* b;
        bool same;
    } names[] = {{"Roma", "ROMA", true},          {"Roma", "Roma ", false}, {"CAFF\xc8", "caff\xc8", true},
                 {"CAFF\xc8", "CAFF\xe8", false}, {"Via 1", "via 1", true}, {"", "", true}};
    for (const auto& n : names) {
        EXPECT_EQ(CLocationList::SameLocationName(n.a, n.b), n.same) << n.a << " / " << n.b;
        const std::vector<std::vector<std::string>> equal = QueryRows(
            m_path, "SELECT ? = ? COLLATE NOCASE", {QString::fromLatin1(n.a), QString::fromLatin1(n.b)});
        EXPECT_EQ(equal[0][0], n.same ? "1" : "0") << n.a << " / " << n.b;
    }
    loaded.RemoveLocation("Milano");
    EXPECT_EQ(loaded.GetSize(), 1);
}

TEST_F(LocationDbTest, AnOlderThreeColumnTableLoadsWithoutDatesAndSavesFiveColumns) {
    ExecSql(m_path, "DROP TABLE Locazioni");
    ExecSql(m_path, "CREATE TABLE Locazioni (\"Locazione\" TEXT, \"Macchina\" TEXT, \"Descrizione\" TEXT)");
    ExecSql(m_path, "INSERT INTO Locazioni VALUES ('Roma', '100', 'Bar'), ('Roma', '099', 'Hall')");
    CLocationList list;
    ASSERT_TRUE(list.Load(m_db)) << m_db.GetLastError().text;
    ASSERT_EQ(list.GetSize(), 1);
    const CLocation* roma = list.GetAt(0);
    ASSERT_EQ(roma->GetCount(), 2);
    EXPECT_EQ(roma->GetMachine(0), "099");
    EXPECT_EQ(roma->GetStart(0), 0u);
    EXPECT_EQ(roma->GetEnd(0), kNoEnd);
    ASSERT_TRUE(list.Save(m_db));
    EXPECT_EQ(QueryRows(m_path, "SELECT count(*) FROM pragma_table_info('Locazioni')")[0][0], "5");
    EXPECT_EQ(QueryRows(m_path, "SELECT * FROM Locazioni WHERE \"Macchina\" = '100'")[0],
              (std::vector<std::string>{"Roma", "100", "Bar", "0", "2147483647"}));
}

TEST_F(LocationDbTest, AFailedSaveLeavesTheTableAsItWas) {
    CLocationList list;
    list.AddMachine("Roma", "100", "Bar", 0, kNoEnd);
    ASSERT_TRUE(list.Save(m_db));
    const auto before = QueryRows(m_path, "SELECT * FROM Locazioni ORDER BY rowid");
    // A location name longer than the column's 40 characters fails the whole save.
    list.AddMachine("Ristorante della stazione centrale di Roma", "101", "x", 0, kNoEnd);
    EXPECT_FALSE(list.Save(m_db));
    EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::Engine);
    const auto rows = QueryRows(m_path, "SELECT * FROM Locazioni ORDER BY rowid");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Roma");
    EXPECT_EQ(rows, before);
}

struct Assignment {
    const char* location;
    const char* machine;
    const char* start; // "d/m/Y" or "" for none
    const char* end;
};

struct OverlapCase {
    const char* name;
    std::vector<Assignment> assignments;
    bool accepted;
    const char* location; // reported pair when refused
    const char* other;
};

CLocationList Build(const std::vector<Assignment>& assignments) {
    CLocationList list;
    for (const Assignment& a : assignments) {
        int d, m, y;
        std::uint32_t start = 0, end = kNoEnd;
        if (*a.start) {
            EXPECT_TRUE(morvello::ParseLocationDate(a.start, d, m, y));
            start = morvello::LocalDayStart(d, m, y);
        }
        if (*a.end) {
            EXPECT_TRUE(morvello::ParseLocationDate(a.end, d, m, y));
            end = morvello::LocalDayEnd(d, m, y);
        }
        list.AddMachine(a.location, a.machine, "", start, end);
    }
    return list;
}

TEST(LocationList, OverlapRules) {
    const OverlapCase cases[] = {
        {"consecutive periods",
         {{"A", "5", "01/01/2005", "30/06/2005"}, {"B", "5", "01/07/2005", ""}},
         true,
         "",
         ""},
        {"second starts on the last day of the first",
         {{"A", "5", "01/01/2005", "30/06/2005"}, {"B", "5", "30/06/2005", ""}},
         false,
         "A",
         "B"},
        {"twice in one location",
         {{"A", "5", "01/01/2005", "31/03/2005"}, {"A", "5", "01/03/2005", "30/06/2005"}},
         false,
         "A",
         "A"},
        {"no dates at two locations", {{"A", "5", "", ""}, {"B", "5", "", ""}}, false, "A", "B"},
        {"other machines do not matter", {{"A", "5", "", ""}, {"B", "6", "", ""}}, true, "", ""},
        {"outer period found from either side",
         {{"A", "5", "10/02/2005", "20/02/2005"}, {"B", "5", "01/01/2005", "31/12/2005"}},
         false,
         "A",
         "B"},
        // The second stay at A lies inside B's period although A's first stay does not.
        {"a later assignment of the same location",
         {{"A", "5", "01/01/2005", "31/01/2005"},
          {"A", "5", "01/06/2005", "30/06/2005"},
          {"B", "5", "01/05/2005", "31/07/2005"}},
         false,
         "A",
         "B"},
        {"a machine code compares exactly", {{"A", "05", "", ""}, {"B", "5", "", ""}}, true, "", ""},
    };
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        for (const OverlapCase& c : cases) {
            const CLocationList list = Build(c.assignments);
            std::string machine, location, other;
            EXPECT_EQ(list.FindOverlap(machine, location, other), c.accepted) << c.name << " " << zone;
            if (!c.accepted) {
                EXPECT_EQ(location, c.location) << c.name;
                EXPECT_EQ(other, c.other) << c.name;
                EXPECT_EQ(machine, c.assignments[0].machine) << c.name;
            }
        }
    }
}

TEST(LocationDates, ParseCarryAndFormat) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {{"1/1/2000", true},   {"31/12/2037", true}, {"01/01/1999", false},
                          {"1/1/2038", false},  {"1-1-2005", false},  {"", false},
                          {"45/13/2005", true}, {"1/1/05", false}};
    for (const Case& c : cases) {
        int d, m, y;
        EXPECT_EQ(morvello::ParseLocationDate(c.text, d, m, y), c.ok) << c.text;
    }
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        EXPECT_EQ(morvello::FormatLocalDate(morvello::LocalDayStart(31, 2, 2005)), "03/03/2005") << zone;
        EXPECT_EQ(morvello::LocalDayStart(31, 2, 2005), morvello::LocalDayStart(3, 3, 2005)) << zone;
        EXPECT_EQ(morvello::LocalDayEnd(30, 6, 2005) - morvello::LocalDayStart(30, 6, 2005), 86399u) << zone;
        EXPECT_EQ(morvello::FormatLocalDate(morvello::LocalDayEnd(31, 12, 2037)), "31/12/2037") << zone;
    }
    {
        ScopedTimeZone tz("UTC");
        EXPECT_EQ(morvello::LocalDayStart(1, 1, 2005), 1104537600u);
    }
    EXPECT_EQ(morvello::CheckMachineCode("12A"), morvello::MachineCodeCheck::NotDigits);
    EXPECT_EQ(morvello::CheckMachineCode(""), morvello::MachineCodeCheck::Empty);
    EXPECT_EQ(morvello::CheckMachineCode("0123456789"), morvello::MachineCodeCheck::Ok);
}

TEST(ImportFileList, FolderScanListsAuditFilesOnce) {
    ScratchFolder folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.File("sub/deeper"));
    for (const char* name : {"x.Txt", "sub/y.DAT", "sub/deeper/notes_txt", "z.log", "sub/a.txt.bak"}) {
        WriteFile(folder.File(name), "DXE*1\r\n");
    }
    fs::create_directory(folder.File("folder.txt"));
    ASSERT_EQ(::symlink(folder.Path().c_str(), folder.File("sub/loop").c_str()), 0);

    ImportFileList flat;
    ASSERT_TRUE(flat.ScanFolder(folder.Path(), false));
    EXPECT_EQ(flat.GetPaths(), (std::vector<std::string>{folder.File("x.Txt")}));

    ImportFileList deep;
    ASSERT_TRUE(deep.ScanFolder(folder.Path(), true));
    EXPECT_EQ(deep.GetPaths(), (std::vector<std::string>{folder.File("sub/deeper/notes_txt"),
                                                         folder.File("sub/y.DAT"), folder.File("x.Txt")}));
    ASSERT_TRUE(deep.ScanFolder(folder.Path(), true));
    EXPECT_EQ(deep.GetSize(), 3);
    EXPECT_FALSE(deep.ScanFolder(folder.File("absent"), true));
    EXPECT_FALSE(deep.ScanFolder("", true)); // an empty default import folder
}

TEST(ImportFileList, APathIsListedTwiceOnlyWhenItNamesAnotherFile) {
    ScratchFolder folder;
    namespace fs = std::filesystem;
    fs::create_directory(folder.File("sub"));
    WriteFile(folder.File("sub/x.txt"), "DXE*1\r\n");
    WriteFile(folder.File("sub/X.TXT"), "DXE*2\r\n");
    ASSERT_EQ(::symlink(folder.File("sub").c_str(), folder.File("link").c_str()), 0);
    ImportFileList list;
    ASSERT_TRUE(list.ScanFolder(folder.Path(), true));
    // Names in another letter case are other files on this file system.
    EXPECT_EQ(list.GetPaths(),
              (std::vector<std::string>{folder.File("sub/X.TXT"), folder.File("sub/x.txt")}));
    // The same file through a link, a doubled slash, "." or "..", also one not made yet.
    for (const std::string& same :
         {folder.File("link/x.txt"), folder.Path() + "//sub//X.TXT", folder.File("sub/../sub/./x.txt")})
        EXPECT_FALSE(list.Add(same)) << same;
    EXPECT_TRUE(list.Add(folder.File("sub/later.txt")));
    EXPECT_FALSE(list.Add(folder.File("link/../sub/later.txt")));
    EXPECT_TRUE(list.Add(folder.File("sub/Later.txt")));
    // A path removed can be listed again.
    list.Remove(0);
    EXPECT_TRUE(list.Add(folder.File("link/X.TXT")));
    EXPECT_EQ(list.GetSize(), 4);
}

TEST(ReportProfiles, MarkReportsModifiedWritesEveryDataSection) {
    ScratchFolder folder;
    EXPECT_FALSE(morvello::MarkReportsModified(folder.Path()));
    std::filesystem::create_directory(folder.File("Init"));
    WriteFile(folder.File("Init/Sales.ini"), "[DB]\r\nDefault=1\r\n[Data_4]\r\nDBModified=0\r\n");
    WriteFile(folder.File("Init/Sales_4.txt"), "result");
    ASSERT_TRUE(morvello::MarkReportsModified(folder.Path()));
    morvello::FlushWindowProfiles();
    platform::IniFile profile(folder.File("Init/Sales.ini"));
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(profile.GetInt("Data_" + std::to_string(n), "DBModified", 0), 1) << n;
    }
    EXPECT_EQ(profile.GetInt("DB", "Default", 0), 1);
    EXPECT_EQ(ReadFile(folder.File("Init/Sales_4.txt")), "result");
}

// Profiles are written behind the window: a load sees the last save at once, and the disk gets
// every profile as saved last, also one saved just before the reports are marked, or one saved
// again while its first save was being written.
TEST(ReportProfiles, ProfilesSavedBehindTheWindowReachTheDiskAsSavedLast) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.File("Init"));
    const std::string sales = folder.File("Init/Sales.ini");
    const std::string hist = folder.File("Init/Hist.ini");
    WriteFile(sales, "[DB]\r\nDefault=1\r\n");
    for (int n = 0; n < 50; ++n) {
        platform::IniFile profile = morvello::LoadWindowProfile(sales);
        profile.SetInt("Criteria_1", "Time1", n);
        morvello::SaveWindowProfile(sales, profile);
        EXPECT_EQ(morvello::LoadWindowProfile(sales).GetInt("Criteria_1", "Time1", -1), n);
    }
    // A new window's profile, and the import's mark right after it.
    platform::IniFile profile;
    profile.Set("DB", "HistDbName", "/data/Hist.mdb");
    morvello::SaveWindowProfile(hist, profile);
    ASSERT_TRUE(morvello::MarkReportsModified(folder.Path()));
    morvello::FlushWindowProfiles();
    for (const std::string& path : {sales, hist}) {
        const platform::IniFile written(path);
        for (int n = 1; n <= 7; ++n) {
            EXPECT_EQ(written.GetInt("Data_" + std::to_string(n), "DBModified", 0), 1) << path << n;
        }
    }
    EXPECT_EQ(platform::IniFile(sales).GetInt("Criteria_1", "Time1", -1), 49);
    EXPECT_EQ(platform::IniFile(sales).GetInt("DB", "Default", 0), 1);
    EXPECT_EQ(platform::IniFile(hist).GetString("DB", "HistDbName", ""), "/data/Hist.mdb");
    // A removed profile stays removed, a save not yet written included.
    morvello::SaveWindowProfile(sales, morvello::LoadWindowProfile(sales));
    morvello::RemoveWindowProfile(sales);
    morvello::FlushWindowProfiles();
    EXPECT_FALSE(std::filesystem::exists(sales));
    EXPECT_FALSE(morvello::LoadWindowProfile(sales).Loaded());
}

} // namespace
