// An audit key read by the worker into a historical audit file, and that file imported into the
// audit database: the clock record carries the key's clock first and the computer's second, so
// the events of a key whose clock runs behind are stored at the computer's time.
#include "morvello/database/CAuditDatabase.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/operations/OperationsFixture.h"

#include "kestrix/operations/TransferOp.h"

using namespace kestrix;
using namespace kestrix::operations;

namespace {

constexpr long long kFrom1970To1998 = 883612800LL;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

using HistoricalAuditImport = opstest::OperationsTest;

TEST_F(HistoricalAuditImport, EventsOfAKeyWhoseClockRunsBehindGetTheComputersTime) {
    m_app.settings.workDir = opstest::kData;
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.eraseAuditKey = 1;
    std::filesystem::create_directories(m_folder.File("AuditHist"));
    StartUnit({}, 0.2);

    // The key's clock: 2024-05-17 10:35:22; the computer's: one hour later.
    const long long keyClock = 832329322;
    const long long computerClock = keyClock + 3600;
    m_clock = [] { return LocalTime(2024, 5, 17, 11, 35, 22); };
    std::array<uint8_t, 64> header{};
    header[0x0C] = 0x55;
    header[0x0D] = 0xAA;
    std::tm clock{};
    clock.tm_year = 124;
    clock.tm_mon = 4;
    clock.tm_mday = 17;
    clock.tm_hour = 10;
    clock.tm_min = 35;
    clock.tm_sec = 22;
    // Two events on the key's clock: ten minutes and one second before the reading.
    const long long first = keyClock - 600, second = keyClock - 1;
    const std::string text = platform::FormatC("DXS*TVX0000001*VA*V0/6*1\r\n"
                                               "ID1*17*TVX RV330S*0*7*V2.10**6*0\r\n"
                                               "EA3*9*240517*1035\r\n"
                                               "MR5*2\r\n"
                                               "MR5*%llX*1*100*1*5*1000\r\n"
                                               "MR5*%llX*1*250*2*5*750\r\n"
                                               "DXE*1*1\r\n",
                                               first, second);
    m_unit->PresentMedium(progsim::MakeAuditKey(header, clock, text));
    CMemVarList list;
    TransferData data(m_unit->TerminalPath(), &list, 1);
    RunOperation(data, CodeReadKey, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk);
    const std::string file = data.GetAuditFileName();
    ASSERT_EQ(file, m_folder.File("AuditHist/2024_05/17_113522.txt"));
    EXPECT_NE(ReadFile(file).find(platform::FormatC("MR5*%llX*0*3*%llX\r\n", keyClock, computerClock)),
              std::string::npos);

    int n = 0;
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        const std::string dbPath = m_folder.File("Audit" + std::to_string(n++) + ".mdb");
        CAuditDatabase db(dbPath);
        ASSERT_TRUE(db.CreateIfMissing());
        int rows = 0;
        ASSERT_EQ(db.ImportAuditFile(file, rows), 0) << db.GetLastError().text;
        std::vector<long long> events;
        for (const auto& row : QueryRows(dbPath, "SELECT \"Ora Operazione\" FROM Audit WHERE \"Tipo\" <> 0 "
                                                 "ORDER BY \"Indice\""))
            events.push_back(std::stoll(row[0]));
        EXPECT_EQ(events,
                  (std::vector<long long>{kFrom1970To1998 + first + 3600, kFrom1970To1998 + second + 3600}))
            << zone;
    }
}
