// Key memory moved group by group, key codes presented and written, credit records, the audit
// key's header blocks and the codes of an access key, against keys of the simulated unit laid
// out by the shipped descriptions.
#include "OperationsFixture.h"

#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"

using namespace kestrix;
using namespace kestrix::operations;
using kestrix::link::kStatusAccepted;
using opstest::OperationsTest;

namespace {

// Reads four bytes at position at as a big-endian number: 00 00 08 00 gives 2048. Each byte but
// the last is widened to uint32_t before its shift, so a top byte of 0x80 or more never goes
// through a signed int. There is no range check: the payload must hold at least at + 4 bytes.
uint32_t Get32(const std::vector<uint8_t>& p, size_t at) {
    return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}

} // namespace

// A worker with its port open and the link started, ready for the routines.
class KeyTransfer : public OperationsTest {
protected:
    // The medium is on the unit before the port opens, so the first exchange already finds it. The
    // operation has to be set here because some routines choose by it where their results go, as
    // the access key test shows. The helper returns void because the ASSERT macros leave by a
    // plain return. The medium is taken by value: a test that changes its own copy after this call
    // does not change the key on the unit.
    void Connect(progsim::Medium medium, int32_t operation = -1) {
        StartUnit();
        m_unit->PresentMedium(std::move(medium));
        m_thread.SetControls(&m_host, &m_stop);
        m_thread.SetPortName(m_unit->TerminalPath());
        m_thread.SetInstallation(m_installation);
        m_thread.InitInstance();
        m_thread.Settings().workDir = opstest::kData;
        m_thread.Settings().idFile = opstest::kData + "/KeyDesc/IdKey.txt";
        m_thread.SetOperationForTest(operation);
        ASSERT_EQ(m_thread.OpenPort(), kResultOk);
        ASSERT_EQ(link::DdcmpLinkStart(m_thread.Port(), m_thread.Job(), m_thread.Link()), kResultOk);
        m_thread.Link().R = m_thread.Link().N = 1;
        uint8_t status = 0;
        ASSERT_EQ(link::DdcmpWhoAreYou(m_thread.Port(), m_thread.Job(), m_thread.Link(), status), kResultOk);
        ASSERT_EQ(status, kStatusAccepted);
    }
    void TearDown() override {
        // Tests that close the port themselves set it to 0 afterwards, and this check then keeps
        // it from being closed a second time. The port goes before the fixture's own teardown.
        if (m_thread.Port())
            link::ComClose(m_thread.Port());
        OperationsTest::TearDown();
    }

    // Picks the requests sent with one command code, in the order they went out. Commands and
    // payloads are matched by index, and the loop stops at the shorter list. The result covers the
    // whole test so far, so a test with several steps must subtract what it counted earlier. In
    // the payloads used here the first two bytes come before the data, which is why callers start
    // at position 2.
    std::vector<std::vector<uint8_t>> Payloads(uint8_t code) const {
        const auto counters = m_unit->Counters();
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i < counters.commands.size() && i < counters.requestPayloads.size(); ++i)
            if (counters.commands[i] == code)
                out.push_back(counters.requestPayloads[i]);
        return out;
    }

    // Connect hands its address to the worker. It is atomic because the robot test sets it while a
    // wait runs on another thread, and it is declared before m_thread so that it is destroyed
    // after it.
    std::atomic<int> m_stop{0};
    CKvThread m_thread;
};

TEST_F(KeyTransfer, GroupsWrittenAndReadBackByteForByte) {
    Connect(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    auto written = Layout(1);
    // 4660 is 0x1234, 300 is 0x012C and 500 is 0x01F4: values with two different bytes, so that
    // swapped bytes would show. SetVarValueById answers 1 when the variable was set.
    for (auto [id, value] : {std::pair{16, 77}, {18, 4660}, {24, 300}, {20, 5}, {10, 500}, {11, 20}, {14, 9}})
        ASSERT_EQ(SetVarValueById(*written, static_cast<uint16_t>(id), value, 0), 1) << id;

    uint8_t mask = 4, status = 0;
    ASSERT_EQ(m_thread.PresentKeyCode(0x0A, 0x0B, 0x0C, 0x3333, 0x4444, 0x1111, 0x2222, mask, m_thread.Port(),
                                      status),
              kResultOk);
    ASSERT_EQ(status, kStatusAccepted);
    // With -1 for both ends the whole layout is written, except the protected group; the next test
    // gives a first and a last variable instead.
    ASSERT_EQ(m_thread.WriteGroups(m_thread.Port(), status, *written, -1, -1), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);

    // Every group but the protected one (offsets 0x10 to 0x1F) is in the key as the image has it.
    CMemVarCvrt cvrt(m_installation.cipherKey);
    const auto image = cvrt.AllVarsToMem(*written);
    ASSERT_TRUE(image);
    const auto memory = m_unit->CurrentMedium()->memory;
    for (size_t i = 0; i < image->bytes.size(); ++i)
        ASSERT_EQ(memory[image->offset + i], image->bytes[i]) << "offset " << image->offset + i;
    for (size_t i = 0x10; i < 0x20; ++i)
        EXPECT_EQ(memory[i], 0) << "protected group written at " << i;
    // The key starts out all zero, so zeros written to the protected group would not show in its
    // memory. The addresses of the write requests settle it: each must start at 0x20 or above,
    // just past the group.
    for (const auto& p : Payloads(0xD3))
        EXPECT_GE(Get32(p, 2), 0x20u);

    // Read back into a fresh layout: the same values, variable for variable.
    auto read = Layout(1);
    // A read made after an accepted code leaves marks in bytes 0x1E and 0x1F, as the protected
    // group test shows. The flag is cleared so that this read does not count as one.
    m_thread.CodeAcceptedFlag() = 0;
    ASSERT_EQ(m_thread.ReadGroups(m_thread.Port(), status, *read), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    const auto again = cvrt.AllVarsToMem(*read);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->offset, image->offset);
    EXPECT_EQ(again->bytes, image->bytes);
    // Equal images alone would also come out if a value were lost in both conversions, so two
    // variables are checked against the numbers set at the start.
    EXPECT_EQ(FindMemVarById(*read, 18)->GetValue(0), 4660);
    EXPECT_EQ(FindMemVarById(*read, 10)->GetValue(0), 500);
}

TEST_F(KeyTransfer, WriteOfTwoVariablesWritesOnlyTheirSpan) {
    Connect(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    auto list = Layout(1);
    SetVarValueById(*list, 5, 2, 0);
    SetVarValueById(*list, 6, 3, 0);
    uint8_t mask = 4, status = 0;
    ASSERT_EQ(m_thread.PresentKeyCode(0x0A, 0x0B, 0x0C, 0, 0, 0x1111, 0x2222, mask, m_thread.Port(), status),
              kResultOk);
    // Variables 5 and 6 lie at 0x1E and 0x1F, inside the group that a write of the whole layout
    // passes over. Naming them as first and last does write them.
    ASSERT_EQ(m_thread.WriteGroups(m_thread.Port(), status, *list, 5, 6), kResultOk);
    const auto writes = Payloads(0xD3);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Get32(writes[0], 2), 0x1Eu);
    // Two leading bytes, four of address and two of data make 8, so nothing beyond the two
    // variables was sent.
    EXPECT_EQ(writes[0].size(), 6u + 2u);
    const auto memory = m_unit->CurrentMedium()->memory;
    EXPECT_EQ(memory[0x1E], 2);
    EXPECT_EQ(memory[0x1F], 3);
    EXPECT_EQ(memory[0x1D], 0);
}

TEST_F(KeyTransfer, ProtectedGroupIsReadAndMarkedWhenTheCodeWasAccepted) {
    Connect(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    // The byte is put straight into the key's memory, not over the link, so 0x2A can reach
    // variable 7 only through the read.
    m_unit->WithMedium([](progsim::Medium* m) { m->memory[0x13] = 0x2A; }); // variable 7's low byte
    auto list = Layout(1);
    uint8_t mask = 4, status = 0;
    ASSERT_EQ(m_thread.PresentKeyCode(0x0A, 0x0B, 0x0C, 0, 0, 0x1111, 0x2222, mask, m_thread.Port(), status),
              kResultOk);
    ASSERT_EQ(m_thread.ReadGroups(m_thread.Port(), status, *list), kResultOk);
    EXPECT_EQ(FindMemVarById(*list, 7)->GetValue(0), 0x2A);
    const auto memory = m_unit->CurrentMedium()->memory;
    // This test sends no write of its own and both bytes began as 0: the 2s come from ReadGroups,
    // which therefore changes the key when it reads after an accepted code.
    EXPECT_EQ(memory[0x1E], 2);
    EXPECT_EQ(memory[0x1F], 2);
}

TEST_F(KeyTransfer, KeyCodesArePresentedInTheirOrder) {
    // mask goes in as the set of codes to try, and maskAfter is what the call must leave in it;
    // presentations counts the 0xD1 requests of that case alone.
    struct Case {
        const char* name;
        std::vector<progsim::KeyCode> accepted;
        uint8_t mask;
        size_t presentations;
        uint8_t status;
        uint8_t maskAfter;
    };
    // MakeKeyCode takes the two words as they go on the line, second word first. The PIN pair
    // 0x1111, 0x2222 given to PresentKeyCode is therefore 0x2222, 0x1111 here, and the access pair
    // is turned round the same way.
    const progsim::KeyCode pin = progsim::MakeKeyCode(0x0A, 0x0B, 0x0C, 0x2222, 0x1111);
    const progsim::KeyCode blank = progsim::MakeKeyCode(0, 0, 0, 0, 0);
    const progsim::KeyCode access = progsim::MakeKeyCode(0x0A, 0x0B, 0x0C, 0x4444, 0x3333);
    // Bit 4 stands for the PIN code, bit 1 for the blank code and bit 2 for the access code, tried
    // in that order until one is accepted. Mask 3 on a blank key thus needs one presentation and
    // comes back as 1. On success only the accepted code's bit is left; when nothing fits the mask
    // stays as it was, so mask 6 makes two presentations and returns 6.
    const Case cases[] = {
        {"only the access code, mask 7", {access}, 7, 3, kStatusAccepted, 2},
        {"PIN refused, mask 4", {access}, 4, 1, link::kStatusRefused, 4},
        {"PIN accepted first, mask 7", {pin, access}, 7, 1, kStatusAccepted, 4},
        {"blank key, mask 3", {blank}, 3, 1, kStatusAccepted, 1},
        {"nothing fits, mask 6", {blank}, 6, 2, link::kStatusRefused, 6},
    };
    progsim::Medium medium =
        progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes);
    Connect(medium);
    size_t before = 0;
    for (const Case& c : cases) {
        m_unit->WithMedium([&](progsim::Medium* m) { m->codes = c.accepted; });
        uint8_t mask = c.mask, status = 9;
        // The return value only tells that the exchange worked: it is kResultOk for the refused
        // cases too. Whether a code was accepted is in status.
        EXPECT_EQ(m_thread.PresentKeyCode(0x0A, 0x0B, 0x0C, 0x3333, 0x4444, 0x1111, 0x2222, mask,
                                          m_thread.Port(), status),
                  kResultOk)
            << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(mask, c.maskAfter) << c.name;
        const auto d1 = Payloads(0xD1);
        EXPECT_EQ(d1.size() - before, c.presentations) << c.name;
        before = d1.size();
    }
    // Mask 7 on the access-only key: PIN code, blank code, access code, in that order (each pair
    // of words goes on the line second word first).
    const auto d1 = Payloads(0xD1);
    // The first case made three presentations, so the first three payloads are its own. Positions
    // 2 to 8 hold the seven code bytes: three single bytes, then the two words.
    ASSERT_GE(d1.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(d1[0].begin() + 2, d1[0].begin() + 9),
              (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x22, 0x22, 0x11, 0x11}));
    EXPECT_EQ(std::vector<uint8_t>(d1[1].begin() + 2, d1[1].begin() + 9), std::vector<uint8_t>(7, 0));
    EXPECT_EQ(std::vector<uint8_t>(d1[2].begin() + 2, d1[2].begin() + 9),
              (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x44, 0x44, 0x33, 0x33}));
}

TEST_F(KeyTransfer, NewKeyCodeIsWrittenAndNeverDumpedInClear) {
    opstest::ScratchFolder dumpFolder;
    Connect(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    // Opened after the link's start: its first request carries the clock in clear, and at 11:22
    // or 13:57 the clock's digits spell a code this test looks for.
    ASSERT_TRUE(link::DdcmpDumpOpen(dumpFolder.File("Dump.txt")));
    m_thread.Job().dumpFlag = 1;
    auto list = Layout(1);
    // Variable 1 carries the three leading code bytes in one number, 0x5A6B7C giving 5A, 6B, 7C.
    // Variables 2 and 3 are the new PIN words and are sent in the order 3, 2, hence 24 68 13 57
    // below.
    SetVarValueById(*list, 1, 0x5A6B7C, 0);
    SetVarValueById(*list, 2, 0x1357, 0);
    SetVarValueById(*list, 3, 0x2468, 0);

    uint8_t mask = 4, status = 0;
    ASSERT_EQ(m_thread.PresentKeyCode(0x0A, 0x0B, 0x0C, 0, 0, 0x1111, 0x2222, mask, m_thread.Port(), status),
              kResultOk);
    ASSERT_EQ(status, kStatusAccepted);
    // The new code is written only after the present one was accepted. The call also copies the
    // three leading bytes into Keys().password, so the worker's copy agrees with the key.
    ASSERT_EQ(m_thread.WriteKeyId(*list, m_thread.Port(), status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(m_thread.Keys().password[0], 0x5A);
    EXPECT_EQ(m_thread.Keys().password[1], 0x6B);
    EXPECT_EQ(m_thread.Keys().password[2], 0x7C);
    const auto d9 = Payloads(0xD9);
    ASSERT_EQ(d9.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(d9[0].begin() + 2, d9[0].begin() + 9),
              (std::vector<uint8_t>{0x5A, 0x6B, 0x7C, 0x24, 0x68, 0x13, 0x57}));
    // The key now takes the new PIN code.
    mask = 4;
    ASSERT_EQ(m_thread.PresentKeyCode(0x5A, 0x6B, 0x7C, 0, 0, 0x1357, 0x2468, mask, m_thread.Port(), status),
              kResultOk);
    EXPECT_EQ(status, kStatusAccepted);

    // Closed before reading, so that everything written to the dump is in the file.
    link::DdcmpDumpClose();
    const std::string dump = dumpFolder.Read("Dump.txt");
    EXPECT_NE(dump.find("77 d1 ** ** ** ** ** ** ** ** ** "), std::string::npos) << dump;
    EXPECT_NE(dump.find("77 d9 ** ** ** ** ** ** ** ** ** "), std::string::npos) << dump;
    // Both the old and the new code are looked for. "11 22" would appear if the old PIN words were
    // dumped in call order, "11 11" in either order. The letters must be lower case, as the dump
    // writes them, or the search would find nothing whatever the dump held.
    for (const char* secret : {"11 22", "11 11", "13 57", "24 68", "5a 6b 7c", "0a 0b 0c"})
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
}

TEST_F(KeyTransfer, CreditRecordFieldsAndCheckFlag) {
    auto list = Layout(1);
    // The position of variable 10 in the list, not its id, is what ReadCreditRecords takes to read
    // the first record alone; -1 reads all three.
    size_t index10 = 0;
    const uint32_t offset = FindMemVarById(*list, 10, &index10)->GetOffset();
    progsim::Medium key =
        progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0xFF), kCodes);
    // Traced through the fields: 00 64 gives 100 in variable 10, 00 00 gives 0 in 11, mode 2 gives
    // 0 in 12 and 1 in 13, then 5 goes to 14, 1 to 906 and 7 to 70.
    progsim::SetCreditRecord(key, offset, {0x00, 0x64, 0x00, 0x00, 0x02, 0x05, 0x01, 0x07});
    Connect(key, CodeReadCredit);
    uint8_t status = 0;
    ASSERT_EQ(m_thread.ReadCreditRecords(m_thread.Port(), status, *list, 1, -1, static_cast<int>(index10)),
              kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    const std::pair<uint16_t, int32_t> expected[] = {{10, 100}, {11, 0},  {12, 0}, {13, 1},
                                                     {14, 5},   {906, 1}, {70, 7}};
    for (auto [id, value] : expected)
        EXPECT_EQ(FindMemVarById(*list, id)->GetValue(0), value) << id;
    EXPECT_EQ(m_thread.CreditChecks()[0], 1);

    // All three records: the second and third hold no valid mode, so the check fails with 255.
    EXPECT_EQ(m_thread.ReadCreditRecords(m_thread.Port(), status, *list, 1, -1, -1), 255);
    EXPECT_EQ(m_thread.CreditChecks()[1], 0);

    // A refused read returns 0 with the refusal and leaves the later records alone.
    m_unit->RemoveMedium();
    // Variable 58 is the first field of the second record. The odd value put there must survive,
    // which shows that a refused read stores nothing in it.
    SetVarValueById(*list, 58, 1234, 0);
    // kResultOk here does not mean that data was read; a caller has to look at status as well.
    EXPECT_EQ(m_thread.ReadCreditRecords(m_thread.Port(), status, *list, 1, -1, -1), kResultOk);
    EXPECT_EQ(status, link::kStatusRefused);
    EXPECT_EQ(FindMemVarById(*list, 58)->GetValue(0), 1234);
}

TEST_F(KeyTransfer, EveryFieldOfTheThreeCreditRecords) {
    auto list = Layout(1);
    progsim::Medium key =
        progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0xFF), kCodes);
    // Each field of each record holds a value of its own, so that a field read from the wrong
    // byte or stored into the wrong variable shows.
    const std::pair<uint16_t, std::array<uint8_t, 8>> records[] = {
        {10, {0x12, 0x34, 0x56, 0x78, 0x01, 0x21, 0x01, 0x31}},
        {58, {0x01, 0x02, 0x00, 0x03, 0x02, 0x22, 0x01, 0x32}},
        {401, {0x00, 0x05, 0x04, 0x06, 0x01, 0x23, 0x01, 0x33}},
    };
    // Each record is placed at the offset of its first variable, taken from the layout. This has
    // to be finished before Connect, which receives a copy of the key.
    for (const auto& [first, bytes] : records) {
        const CMemVar* head = FindMemVarById(*list, first);
        ASSERT_NE(head, nullptr) << first;
        progsim::SetCreditRecord(key, head->GetOffset(), bytes);
    }
    Connect(key, CodeReadCredit);
    uint8_t status = 0;
    // The modes are 1, 2 and 1, all valid, so the result is kResultOk and not the 255 of the test
    // before.
    ASSERT_EQ(m_thread.ReadCreditRecords(m_thread.Port(), status, *list, 1, -1, -1), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    // clang-format off
    const std::pair<uint16_t, int32_t> expected[] = {
        // record 1: values, mode 1, byte value, validity, anti-copy counter (also into 70)
        {10, 0x1234}, {11, 0x5678}, {12, 1}, {13, 0}, {14, 0x21}, {906, 1}, {15, 0x31}, {70, 0x31},
        // record 2: mode 2
        {58, 0x0102}, {59, 0x0003}, {60, 0}, {61, 1}, {62, 0x22}, {907, 1}, {63, 0x32},
        // record 3
        {401, 0x0005}, {402, 0x0406}, {403, 1}, {404, 0}, {405, 0x23}, {910, 1}, {406, 0x33},
    };
    // clang-format on
    for (auto [id, value] : expected) {
        const CMemVar* var = FindMemVarById(*list, id);
        ASSERT_NE(var, nullptr) << id;
        EXPECT_EQ(var->GetValue(0), value) << id;
    }
    EXPECT_EQ(m_thread.CreditChecks()[0], 1);
    EXPECT_EQ(m_thread.CreditChecks()[1], 1);
    EXPECT_EQ(m_thread.CreditChecks()[2], 1);
}

TEST_F(KeyTransfer, AuditKeyHeaderAndClock) {
    std::array<uint8_t, 64> header{};
    header[0] = 0x12;
    header[1] = 0x34; // variable 500
    header[0x0C] = 0x55;
    header[0x0D] = 0xAA; // variable 506, the audit key's marker
    // tm counts years from 1900 and months from 0, so 100 and 0 mean January 2000.
    std::tm clock{};
    clock.tm_year = 100;
    clock.tm_mon = 0;
    clock.tm_mday = 2;
    clock.tm_sec = 10; // 2000-01-02 00:00:10: 731 days and 10 seconds after 1998-01-01
    Connect(progsim::MakeAuditKey(header, clock, "DXS*1*2\r\n"));
    auto list = Layout(18);
    uint8_t status = 0;
    ASSERT_EQ(m_thread.ReadAuditKeyHeader(m_thread.Port(), status, *list), kResultOk);
    EXPECT_EQ(FindMemVarById(*list, 500)->GetValue(0), 0x1234);
    EXPECT_EQ(FindMemVarById(*list, 506)->GetValue(0), 0x55AA);
    // 365 days for 1998, 365 for 1999 and one more to reach 2 January make 731; the 10 seconds are
    // added on top.
    EXPECT_EQ(m_thread.KeyClock(), 731u * 86400u + 10u);
    // Relies on the clock of the computer running the test: it must stand more than 28 times 365
    // days past the start of the count.
    EXPECT_GT(m_thread.ComputerClock(), 28u * 365u * 86400u);
    // Two reads, first the block at 0 with the header variables, then the block at 2048 with the
    // clock.
    const std::vector<uint32_t> addresses = {Get32(Payloads(0xD2)[0], 2), Get32(Payloads(0xD2)[1], 2)};
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0, 2048}));

    EXPECT_EQ(FindMemVarById(*list, 501)->GetValue(0), 2); // one text block: blocks 1 to 1
    EXPECT_EQ(FindMemVarById(*list, 502)->GetValue(0), 1);

    // Written back to a blank audit key: both blocks as they were read.
    const progsim::Medium original = *m_unit->CurrentMedium();
    m_unit->PresentMedium(progsim::MakeAuditKey({}, std::tm{}, ""));
    ASSERT_EQ(m_thread.WriteAuditKeyHeader(m_thread.Port(), status, *list), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    const progsim::Medium copy = *m_unit->CurrentMedium();
    EXPECT_EQ(progsim::AuditBlock(copy, 0), progsim::AuditBlock(original, 0));
    // Block 2048: the clock (seconds, minutes, hours; day, month, year) and variable 508 at its
    // end. Byte 3 is not part of the clock.
    const auto clockBlock = progsim::AuditBlock(original, 2048);
    const auto copiedClock = progsim::AuditBlock(copy, 2048);
    for (int i : {0, 1, 2, 4, 5, 6, 62, 63})
        EXPECT_EQ(copiedClock[i], clockBlock[i]) << i;
    // The last write goes to 2048, so the header block at 0 is written before the clock block.
    EXPECT_EQ(Get32(Payloads(0xD3).back(), 2), 2048u);
}

TEST_F(KeyTransfer, AccessKeyGivesTheCodesWhileConnecting) {
    auto access = Layout(26);
    SetVarValueById(*access, 831, 0x0102, 0);
    SetVarValueById(*access, 832, 0x0304, 0);
    // The image is built with the same cipher key that Connect gives the worker through the
    // installation; with another key the two sides would not agree on the contents.
    auto memory = progsim::LayoutImage(*access, m_installation.cipherKey);
    ASSERT_FALSE(memory.empty());
    // One and the same key serves both operations, and the operation decides where its two codes
    // go: to accessKey1 and accessKey2 when programming, to pin1 and pin2 when reading a key.
    for (int32_t op : {CodeProgram, CodeReadKey}) {
        Connect(progsim::MakeKey(progsim::KindOrdinaryKey, memory, kCodes), op);
        uint8_t answer = 0;
        ASSERT_EQ(m_thread.ReadAccessKeyCodes(m_thread.Port(), answer), kResultOk);
        if (op == CodeProgram) {
            EXPECT_EQ(m_thread.Keys().accessKey1, 0x0102);
            EXPECT_EQ(m_thread.Keys().accessKey2, 0x0304);
        } else {
            EXPECT_EQ(m_thread.Keys().pin1, 0x0102);
            EXPECT_EQ(m_thread.Keys().pin2, 0x0304);
        }
        // Connect starts the unit and opens a port on each pass, so each pass must end by closing
        // and stopping them. The port is set to 0 so that TearDown does not close it again.
        link::ComClose(m_thread.Port());
        m_thread.SetPort(0);
        m_unit->Stop();
    }
}

TEST_F(KeyTransfer, OrdinaryKeyLeavesTheCodesAlone) {
    auto user = Layout(1);
    auto memory = progsim::LayoutImage(*user, m_installation.cipherKey);
    for (int32_t op : {CodeProgram, CodeReadKey}) {
        SCOPED_TRACE(op);
        Connect(progsim::MakeKey(progsim::KindOrdinaryKey, memory, kCodes), op);
        // Four different values, so that a code overwritten or stored in the wrong place shows.
        // The call still returns kResultOk for a key that is not an access key.
        m_thread.Keys().pin1 = 0x0777;
        m_thread.Keys().pin2 = 0x0888;
        m_thread.Keys().accessKey1 = 0x0999;
        m_thread.Keys().accessKey2 = 0x0AAA;
        uint8_t answer = 0;
        ASSERT_EQ(m_thread.ReadAccessKeyCodes(m_thread.Port(), answer), kResultOk);
        EXPECT_EQ(m_thread.Keys().pin1, 0x0777);
        EXPECT_EQ(m_thread.Keys().pin2, 0x0888);
        EXPECT_EQ(m_thread.Keys().accessKey1, 0x0999);
        EXPECT_EQ(m_thread.Keys().accessKey2, 0x0AAA);
        link::ComClose(m_thread.Port());
        m_thread.SetPort(0);
        m_unit->Stop();
    }
}

TEST_F(KeyTransfer, LockBytes) {
    struct Case {
        uint8_t first, second;
        bool clear;
        uint8_t result, secondAfter;
    };
    // The result depends on the first byte alone: 0 gives 1, anything else tried here gives 0. The
    // second byte is cleared only when clearing was asked for and the result is 1, so 01 05 keeps
    // its 05.
    const Case cases[] = {
        {0x00, 0x05, true, 1, 0x00},
        {0x00, 0x05, false, 1, 0x05},
        {0x01, 0x05, true, 0, 0x05},
        {0x00, 0x00, true, 1, 0x00},
    };
    Connect(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    // No key code is presented in this test, so the key must accept writes without one for the
    // clearing to reach its memory.
    m_unit->WithMedium([](progsim::Medium* m) { m->writeNeedsCode = false; });
    for (const Case& c : cases) {
        m_unit->WithMedium([&](progsim::Medium* m) { progsim::SetLockBytes(*m, c.first, c.second); });
        m_thread.SetPort(m_thread.Port());
        EXPECT_EQ(m_thread.AccessKeyLockBlock(c.clear), c.result);
        EXPECT_EQ(m_unit->CurrentMedium()->memory[8], c.secondAfter);
    }
}

TEST_F(KeyTransfer, RobotWaitsForTheNextKeyAndItsRemoval) {
    Connect(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    m_unit->RemoveMedium();
    // Waits until a command code has been sent at least count times since the unit's counting
    // began, not since this call. Callers that follow earlier traffic must add what was already
    // there. It answers false after 30 seconds.
    const auto waitFor = [this](uint8_t code, int count) {
        // The limit only ends a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            int n = 0;
            for (uint8_t c : m_unit->Counters().commands)
                n += c == code;
            if (n >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };

    // The next key: the robot reports the place taken, then a key is put on the unit.
    uint8_t answer = 0, deviceType = 0, result = 0xFF;
    // The wait blocks, so it runs on its own thread while the test plays the robot and the unit.
    // result and deviceType are read only after join.
    std::thread next([&] { result = m_thread.WaitForNextKey(m_thread.Port(), answer, deviceType); });
    ASSERT_TRUE(waitFor(0xDC, 3));
    m_unit->SetStatusFlags(1, 0);
    ASSERT_TRUE(waitFor(0xD0, 3)); // no medium yet: asked again
    m_unit->PresentMedium(progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), kCodes));
    next.join();
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(deviceType, progsim::KindOrdinaryKey);
    const auto db = Payloads(0xDB);
    ASSERT_EQ(db.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(db[0].begin() + 2, db[0].end()), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(std::vector<uint8_t>(db[1].begin() + 2, db[1].end()), (std::vector<uint8_t>{0, 0}));

    // Its removal: the second flag goes up, then down again. End stops a wait that never ends.
    m_unit->SetStatusFlags(0, 0);
    std::thread removal([&] { result = m_thread.WaitForKeyRemoval(m_thread.Port(), answer); });
    // Taken after the thread has started, so it may already hold some of its requests. That does
    // no harm: three more 0xDC are asked for, which shows the wait is polling before it is
    // stopped.
    const auto commandsBefore = m_unit->Counters().commands;
    const size_t before = commandsBefore.size();
    const int dcBefore = static_cast<int>(std::count(commandsBefore.begin(), commandsBefore.end(), 0xDC));
    ASSERT_TRUE(waitFor(0xDC, dcBefore + 3));
    m_stop = 1;
    removal.join();
    EXPECT_EQ(result, kResultStopped);
    EXPECT_GT(m_unit->Counters().commands.size(), before);
    // Must be back at 0 before the next wait starts, or that one would be stopped as well.
    m_stop = 0;
    m_unit->SetStatusFlags(0, 1);
    std::thread second([&] { result = m_thread.WaitForKeyRemoval(m_thread.Port(), answer); });
    // Two 0xDB came from the wait for the next key, one from the stopped wait, and the fourth
    // opens this one. The fifth is its closing DB 0 0, sent while the second flag is still up;
    // only then is the flag lowered, which lets the wait return.
    ASSERT_TRUE(waitFor(0xDB, 5));
    m_unit->SetStatusFlags(0, 0);
    second.join();
    EXPECT_EQ(result, kResultOk);
    // Key-failed flag 0: each removal wait starts with DB 1 1 and ends with DB 0 0.
    const auto db2 = Payloads(0xDB);
    // Five and not six: the stopped wait sent its DB 1 1 but no DB 0 0.
    ASSERT_EQ(db2.size(), 5u);
    for (size_t i : {2u, 3u})
        EXPECT_EQ(std::vector<uint8_t>(db2[i].begin() + 2, db2[i].end()), (std::vector<uint8_t>{1, 1})) << i;
    EXPECT_EQ(std::vector<uint8_t>(db2[4].begin() + 2, db2[4].end()), (std::vector<uint8_t>{0, 0}));
}
