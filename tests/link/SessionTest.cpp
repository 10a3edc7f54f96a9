#include "UnitFixture.h"

#include "kestrix/link/DdcmpDump.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <numeric>
#include <string>
#include <unistd.h>

using namespace kestrix::link;
using progsim::Fault;
using progsim::UnitOptions;

using Session = UnitTest;

TEST_F(Session, WholeSessionFromLinkStartToFinis) {
    StartUnit({}, 1.0);
    ASSERT_EQ(DdcmpLinkStart(m_port, m_job, m_link), kResultOk);
    // 115200 offered, agreed (STACK 08 08), then START 00 at the new speed, answered STACK 00 00.
    EXPECT_EQ(m_job.baud, 115200u);
    EXPECT_EQ(m_link.state, 4);
    EXPECT_EQ(m_job.crcMode, 0);
    EXPECT_EQ(m_unit->LineBaud(), 115200u);
    EXPECT_EQ(m_unit->Counters().startCodes, (std::vector<uint8_t>{8, 0}));
    m_link.R = m_link.N = 1;

    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(m_port, m_job, m_link, status), kResultOk);
    ASSERT_EQ(status, kStatusAccepted);
    EXPECT_EQ(m_job.db, 256);
    EXPECT_EQ(m_link.sendBuffer.size(), 256u);
    EXPECT_EQ(m_job.sw, 1);
    EXPECT_EQ(m_job.manuf, 2);
    EXPECT_EQ(m_job.er, 3);
    const auto& identity = m_host.lastArguments.at(static_cast<int>(LinkMessage::Identity));
    EXPECT_EQ(std::get<std::string>(identity.at(0)), "12345678");
    EXPECT_EQ(std::get<int64_t>(identity.at(4)), 256);
    const auto way = m_unit->Counters().lastWhoAreYou;
    ASSERT_EQ(way.size(), 16u);
    EXPECT_EQ(way[3] << 8 | way[4], kInitialCode);
    EXPECT_EQ(way[15], 12); // mode byte

    uint8_t ident[256] = {};
    uint16_t length = 255;
    ASSERT_EQ(CmdReadIdent(m_port, m_job, m_link, 1, length, ident, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ident), length), "C PROGSIM 1.0");

    uint8_t kind = 0;
    ASSERT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(kind, 1);

    std::vector<uint8_t> data(300);
    std::iota(data.begin(), data.end(), uint8_t{7});
    ASSERT_EQ(CmdWriteMemory(m_port, m_job, m_link, 100, data.data(), 300, 0, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    const auto memory = Memory();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + 100));
    EXPECT_EQ(memory[99], 0);
    EXPECT_EQ(memory[400], 0);

    std::vector<uint8_t> back(300, 0xEE);
    for (int piece = 0; piece < 3; ++piece) {
        ASSERT_EQ(
            CmdReadMemory(m_port, m_job, m_link, 100 + piece * 100, 100, back.data() + piece * 100, status),
            kResultOk);
        EXPECT_EQ(status, kStatusAccepted);
    }
    EXPECT_EQ(back, data);

    // D5 on a key programs the credit record at the address: the amount is the length, the fill
    // value its anti-copy counter; it becomes valid in credit mode 1.
    ASSERT_EQ(CmdFillMemory(m_port, m_job, m_link, 350, 100, 0xA5, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    std::vector<uint8_t> filled(20);
    ASSERT_EQ(CmdReadMemoryD4(m_port, m_job, m_link, 345, 20, filled.data(), status), kResultOk);
    std::vector<uint8_t> expected(data.begin() + 245, data.begin() + 265);
    for (auto [at, value] : {std::pair{0, 0x00}, {1, 100}, {4, 1}, {6, 1}, {7, 0xA5}})
        expected[5 + at] = static_cast<uint8_t>(value);
    EXPECT_EQ(filled, expected);

    ASSERT_EQ(DdcmpFinis(m_port, m_job, m_link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    const auto counters = m_unit->Counters();
    EXPECT_EQ(counters.finis, 1);
    EXPECT_EQ(counters.naksReceived, 0);
    EXPECT_EQ(counters.repeats, 0);
    EXPECT_EQ(m_host.Count(static_cast<int>(LinkMessage::Timeout)), 0);
}

TEST_F(Session, SpeedNegotiation) {
    struct Case {
        uint8_t maxCode;
        uint32_t baud;
        uint8_t state;
    };
    // STACK 00 00; STACK 02 08 (the speed in use); STACK 04 08 and 08 08 (a change of speed, then
    // STACK 00 00 to the START 00 at the new speed).
    for (const Case c : {Case{0, 2400, 4}, Case{2, 2400, 5}, Case{4, 9600, 4}, Case{8, 115200, 4}}) {
        SCOPED_TRACE(c.maxCode);
        UnitOptions options;
        options.maxBaudCode = c.maxCode;
        StartUnit(options);
        EXPECT_EQ(Connect(), kStatusAccepted);
        EXPECT_EQ(m_job.baud, c.baud);
        EXPECT_EQ(m_link.state, c.state);
        EXPECT_EQ(m_job.crcMode, 0);
        EXPECT_EQ(ComGetBaud(m_port), c.baud);
        TearDown();
        m_port = 0;
    }
}

TEST_F(Session, StackCodesOutsideTheSpeedTable) {
    struct Case {
        const char* name;
        std::array<uint8_t, 2> codes;
        uint8_t state;
        std::vector<uint8_t> startCodes;
    };
    const Case cases[] = {
        // A code above 8 has no speed: the same START goes again, ten times in all, then the
        // fallback's START 00 is answered at 2400 baud.
        {"STACK 09 09", {9, 9}, 4, std::vector<uint8_t>{8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0}},
        {"STACK 0A 0C", {10, 12}, 4, std::vector<uint8_t>{8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0}},
        // The lower code 0 has the rate 0: the link is up at the speed in use.
        {"STACK 00 08", {0, 8}, 5, std::vector<uint8_t>{8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitOptions options;
        options.stackCodes = c.codes;
        StartUnit(options);
        EXPECT_EQ(Connect(), kStatusAccepted);
        EXPECT_EQ(m_job.baud, 2400u);
        EXPECT_EQ(ComGetBaud(m_port), 2400u);
        EXPECT_EQ(m_link.state, c.state);
        EXPECT_EQ(m_job.crcMode, 0);
        EXPECT_EQ(m_unit->Counters().startCodes, c.startCodes);
        TearDown();
        m_port = 0;
    }
}

TEST_F(Session, FallbackOfSpeedAndCrcMode) {
    // Silent for the ten offers of 115200: START 00 at 2400 baud is answered.
    StartUnit();
    m_unit->InjectFault(Fault::Silence, 10);
    EXPECT_EQ(Connect(), kStatusAccepted);
    EXPECT_EQ(m_job.baud, 2400u);
    EXPECT_EQ(m_link.state, 4);
    EXPECT_EQ(m_job.crcMode, 0);
    TearDown();

    // Silent for fifteen: the link comes up at 9600 baud with CRC mode 1, and stays usable.
    StartUnit();
    m_unit->InjectFault(Fault::Silence, 15);
    EXPECT_EQ(Connect(), kStatusAccepted);
    EXPECT_EQ(m_job.baud, 9600u);
    EXPECT_EQ(m_job.crcMode, 1);
    EXPECT_EQ(m_link.state, 4);
    uint8_t status = 9, kind = 0;
    EXPECT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultOk);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(m_unit->Counters().lastCrcMode, 1);
}

TEST_F(Session, SilentUnitGetsNoLinkAfterAllOffers) {
    StartUnit({}, 0.05);
    m_unit->InjectFault(Fault::Silence, 1000);
    EXPECT_EQ(DdcmpLinkStart(m_port, m_job, m_link), kResultNoLink);
    ASSERT_TRUE(WaitForUnit([](const auto& c) { return c.startCodes.size() >= 20; }));
    const auto c = m_unit->Counters();
    ASSERT_EQ(c.startCodes.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.startCodes[i], i < 10 ? 8 : 0);
        EXPECT_EQ(c.startCrcModes[i], i < 15 ? 0 : 1);
        EXPECT_EQ(c.startBauds[i], i < 15 ? 2400u : 9600u);
    }
    EXPECT_EQ(m_host.progress, 20);
}

TEST_F(Session, StopRequestEndsLinkStart) {
    StartUnit();
    m_unit->InjectFault(Fault::Silence, 1000);
    m_stop = 1;
    EXPECT_EQ(DdcmpLinkStart(m_port, m_job, m_link), kResultStopped);
}

TEST_F(Session, UnitBlockSizeIsCheckedBeforeUse) {
    struct Case {
        uint16_t db;
        uint8_t status;
        uint16_t adopted;
    };
    for (const Case c :
         {Case{0, kStatusAccepted, 256}, Case{16, kStatusRefused, 0}, Case{24, kStatusRefused, 0},
          Case{32, kStatusAccepted, 32}, Case{16401, kStatusRefused, 0}}) {
        SCOPED_TRACE(c.db);
        UnitOptions options;
        options.blockSize = c.db;
        StartUnit(options);
        EXPECT_EQ(Connect(), c.status);
        EXPECT_EQ(m_job.db, c.adopted);
        if (c.status == kStatusAccepted) {
            EXPECT_EQ(m_link.sendBuffer.size(), c.adopted);
            // The smallest block size still moves data, in chunks that fit it.
            std::vector<uint8_t> data(40, 0x3C);
            uint8_t status = 9;
            EXPECT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0, data.data(), 40, 0, status), kResultOk);
            EXPECT_EQ(status, kStatusAccepted);
            EXPECT_EQ(Memory()[39], 0x3C);
        }
        TearDown();
        m_port = 0;
    }
}

TEST_F(Session, WrongCodesAreRefused) {
    StartUnit();
    m_job.securityCode = 0x1111;
    EXPECT_EQ(Connect(), kStatusRefused);
    EXPECT_EQ(m_job.db, 0);
}

TEST_F(Session, DumpOfAShortExchangeMasksTheCodes) {
    const testsupport::ScratchFolder folder("link-session");
    const std::string path = folder.File("session_dump");
    UnitOptions options;
    options.maxBaudCode = 0;
    StartUnit(options, 1.0);
    ASSERT_TRUE(DdcmpDumpOpen(path));
    DdcmpDumpReset();
    EXPECT_EQ(Connect(), kStatusAccepted);
    uint8_t status = 9;
    EXPECT_EQ(DdcmpFinis(m_port, m_job, m_link, status), kResultOk);
    DdcmpDumpClose();
    const auto bytes = platform::ReadFileBytes(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // START 115200 and the unit's STACK 00 00, in mode 0.
    EXPECT_NE(text.find("Tx 05 06 40 00 08 01 5b 95 \r\nRx 05 07 40 00 00 01 61 95 "), std::string::npos)
        << text;
    // Who Are You: header, then the codes and the CRC masked.
    EXPECT_NE(text.find("\r\nTx 81 10 00 01 01 01 4e 42 77 e0 00 ** ** ** ** "), std::string::npos) << text;
    // The reply echoes the codes; masked as well. Then the computer's ACK, Finis and the unit's ACK.
    EXPECT_NE(
        text.find(
            "88 e0 01 ** ** ** ** 01 02 03 04 05 06 07 08 01 02 03 00 01 00 ** ** \r\nTx 05 01 40 01 00 "
            "01 b8 55 "),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("b8 55 81 02 00 02 02 01 "), std::string::npos) << text;
    EXPECT_EQ(text.find("6d 2b"), std::string::npos) << text;
}

TEST_F(Session, DumpMasksKeyMemoryWrittenAndRead) {
    // Key memory holds PINs, passwords and access codes: the bytes written and read appear only
    // as "**", while the command, its address and the reply's status stay readable.
    const testsupport::ScratchFolder folder("link-session");
    const std::string path = folder.File("memory_dump");
    StartUnit();
    ASSERT_EQ(Connect(), kStatusAccepted);
    ASSERT_TRUE(DdcmpDumpOpen(path));
    DdcmpDumpReset();
    const uint8_t secret[4] = {0xC7, 0xC7, 0xC7, 0xC7};
    uint8_t status = 9;
    ASSERT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0x10, secret, sizeof secret, 0, status), kResultOk);
    ASSERT_EQ(status, kStatusAccepted);
    uint8_t back[4] = {};
    ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0x10, sizeof back, back, status), kResultOk);
    DdcmpDumpClose();
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(secret, secret + 4));
    const auto bytes = platform::ReadFileBytes(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_NE(text.find("77 d3 00 00 00 10 ** ** ** ** ** ** "), std::string::npos) << text;
    EXPECT_NE(text.find("88 d2 01 ** ** ** ** ** ** "), std::string::npos) << text;
    EXPECT_EQ(text.find("c7"), std::string::npos) << text;
}
