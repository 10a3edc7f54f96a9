/*
 * Drives the link procedures against a simulated unit that is told to misbehave, and checks that
 * the program recovers or gives up with the right result. The usual path is to connect, inject a
 * fault for a number of times, run a command over the port, and compare the result and status with
 * what the host counted (messages, progress) and what the unit counted (requests, repeats, ACKs,
 * NAK reasons). The unit works alongside the test, so counters that can lag behind the program are
 * awaited or given time to settle. The buffer and sequence tests need no unit.
 */
#include "UnitFixture.h"

#include "kestrix/link/DdcmpMessages.h"
#include "tests/support/ScratchFolder.h"
#include "tools/progsim/Console.h"
#include "tools/progsim/KeyMedia.h"

#include <algorithm>

using namespace kestrix::link;
using progsim::Fault;
using progsim::UnitOptions;

namespace {

constexpr int kTimeoutMessage = static_cast<int>(LinkMessage::Timeout);

} // namespace

class Faults : public UnitTest {
protected:
    // Faults are injected after this returns, so the connection itself runs undisturbed. A failed
    // ASSERT leaves just this helper, not the test that called it. The time scale 0.1 shortens the
    // waits; 1.0 is full time.
    void Connected(UnitOptions options = {}, double timeScale = 0.1) {
        StartUnit(options, timeScale);
        ASSERT_EQ(Connect(), kStatusAccepted);
        ASSERT_EQ(m_job.baud, 115200u);
    }

    // Reads 200 bytes at address 0 after writing a pattern into the medium.
    void ReadsBackDespite(Fault fault, int count = 1, uint32_t delayMs = 0) {
        // The values i * 7 modulo 256 repeat only after 256 bytes, so the 200 bytes read are all
        // different and a lost, doubled or shifted byte shows. Byte 37, for example, holds 259 -
        // 256 = 3.
        m_unit->WithMedium([](progsim::Medium* m) {
            for (size_t i = 0; i < m->memory.size(); ++i)
                m->memory[i] = static_cast<uint8_t>(i * 7);
        });
        m_unit->InjectFault(fault, count, delayMs);
        std::vector<uint8_t> got(200);
        uint8_t status = 9;
        ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 200, got.data(), status), kResultOk);
        ASSERT_EQ(status, kStatusAccepted);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], static_cast<uint8_t>(i * 7)) << i;
        // The link is still in step: the next command goes through at once.
        uint8_t kind = 0;
        ASSERT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultOk);
        EXPECT_EQ(kind, 1);
    }
};

// One request goes unanswered, its wait runs out and the message is shown once; the second send is
// answered, so the fault costs a single retry.
TEST_F(Faults, SilenceOnceIsRetriedWithTheTimeoutMessage) {
    Connected();
    ReadsBackDespite(Fault::Silence);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 1);
}

TEST_F(Faults, NoiseBeforeMessagesIsSkipped) {
    // Full time: noise sends the receiver back to hunting, where a short first wait may end.
    Connected({}, 1.0);
    ReadsBackDespite(Fault::Noise, 3);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 0);
}

TEST_F(Faults, NakIsAnsweredBySendingAgain) {
    Connected();
    ReadsBackDespite(Fault::Nak);
    // A NAK shows the same time-out message as silence does, once for the one repeat.
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 1);
    // E0 is the Who Are You of Connect and D0 the closing check in ReadsBackDespite. The request
    // met by the NAK does not count as served.
    EXPECT_EQ(m_unit->Counters().commands, (std::vector<uint8_t>{0xE0, 0xD2, 0xD0})); // D2 served once
}

// The separate ACK has already confirmed the request, so just the reply has to come again. The
// program asks for it with a NAK, and the single entry in the list shows that the second copy was
// good.
TEST_F(Faults, BadCrcAfterAckIsAnsweredWithNakReason2) {
    Connected();
    ReadsBackDespite(Fault::BadCrc);
    const auto c = m_unit->Counters();
    EXPECT_EQ(c.nakReasons, (std::vector<uint8_t>{2}));
}

// Without a separate ACK the reply is the request's only confirmation, and a damaged one confirms
// nothing. So the program sends the request again, which the unit counts as a repeat, where the
// test above had a NAK.
TEST_F(Faults, BadCrcOfAReplyWithoutAckMakesTheRequestGoAgain) {
    UnitOptions options;
    options.separateAck = false;
    Connected(options);
    ReadsBackDespite(Fault::BadCrc);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 1);
    EXPECT_EQ(m_unit->Counters().repeats, 1);
}

// 3000 ms is past the first wait and inside the later one. With no time-out message, the ACK must
// have ended the first wait and the reply been taken in the second.
TEST_F(Faults, SlowReplyIsAwaitedInTheLaterWait) {
    Connected();
    ReadsBackDespite(Fault::SlowAnswer, 1, 3000); // first wait 200 ms, later wait 5000 ms
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 0);
}

// The reply's header carries a response number that confirms the request as an ACK would (see
// DdcmpAckMatches below), so the lost ACK causes no repeat.
TEST_F(Faults, DroppedAckIsCoveredByTheReply) {
    Connected();
    ReadsBackDespite(Fault::DropAck);
    EXPECT_EQ(m_unit->Counters().repeats, 0);
}

// The next request is the D0 at the end of ReadsBackDespite. It goes through without a time-out
// although the unit passed over the ACK before it.
TEST_F(Faults, LostAckOfTheComputerIsCoveredByTheNextRequest) {
    Connected();
    ReadsBackDespite(Fault::IgnoreHostAck);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 0);
}

// No reply follows a Finis to make up for its ACK, as one did for the read above, so here a lost
// ACK costs a repeat. The unit knows the second Finis for a repeat and still confirms it.
TEST_F(Faults, FinisWhoseAckIsLostIsSentAgain) {
    Connected();
    m_unit->InjectFault(Fault::DropAck);
    uint8_t status = 9;
    EXPECT_EQ(DdcmpFinis(m_port, m_job, m_link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 1);
    EXPECT_EQ(m_unit->Counters().repeats, 1);
}

TEST_F(Faults, FinisAnsweredByADataMessageIsSentAgainFiveTimes) {
    Connected();
    // Both faults are in force together: the Finis gets a data message and no ACK. That does not
    // count as its answer, so the program sends five times in all, one Finis and four repeats. The
    // status then says no answer while the result stays kResultOk.
    m_unit->InjectFault(Fault::AnswerFinis);
    m_unit->InjectFault(Fault::DropAck, 1000);
    uint8_t status = 9;
    EXPECT_EQ(DdcmpFinis(m_port, m_job, m_link, status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
    // The program can be done before the unit has taken in the last send, so the counters are read
    // once the fifth has arrived.
    ASSERT_TRUE(WaitForUnit([](const auto& c) { return c.finis + c.repeats >= 5; }));
    const auto c = m_unit->Counters();
    EXPECT_EQ(c.finis, 1);
    EXPECT_EQ(c.repeats, 4);
}

// How silence is reported depends on the command. DB, D0 and DC return kResultError, while Finis
// and the reads of memory and identification return kResultOk and put kStatusNoAnswer in the
// status, so a caller has to look at both.
TEST_F(Faults, SilentUnitGivesEachCommandsNoAnswerResult) {
    Connected();
    m_unit->InjectFault(Fault::Silence, 1000);
    uint8_t status = 9;
    uint8_t kind = 0, first = 0, second = 0;
    const int before = m_host.progress;
    EXPECT_EQ(CmdDB(m_port, m_job, m_link, status, 1, 0), kResultError);
    EXPECT_EQ(m_host.progress - before, 5); // one step per send
    EXPECT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultError);
    EXPECT_EQ(CmdDC(m_port, m_job, m_link, status, first, second), kResultError);
    uint8_t buf[16];
    status = 9;
    EXPECT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 16, buf, status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
    // Reading the identification never shows the time-out message.
    const int timeouts = m_host.Count(kTimeoutMessage);
    uint16_t length = 16;
    // Set back to 9 because the read above left kStatusNoAnswer here, which could pass for the
    // outcome of this call.
    status = 9;
    EXPECT_EQ(CmdReadIdent(m_port, m_job, m_link, 1, length, buf, status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), timeouts);
    status = 9;
    EXPECT_EQ(DdcmpFinis(m_port, m_job, m_link, status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
}

TEST_F(Faults, SilentUnitAnswersNoWhoAreYou) {
    StartUnit();
    // The link start has to succeed, so the silence is injected after it and hits just the Who Are
    // You. This test calls the two steps itself in place of Connect and sets both numbers by hand
    // in between.
    ASSERT_EQ(DdcmpLinkStart(m_port, m_job, m_link), kResultOk);
    m_link.R = m_link.N = 1;
    m_unit->InjectFault(Fault::Silence, 1000);
    uint8_t status = 9;
    EXPECT_EQ(DdcmpWhoAreYou(m_port, m_job, m_link, status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
}

TEST_F(Faults, StopRequestEndsAWaitingCommand) {
    Connected();
    m_unit->InjectFault(Fault::Silence, 1000);
    // Set after Connected, so the stop meets the command and not the connection. Without it, the
    // silence would give D0 a kResultError, as in the test of the silent unit.
    m_stop = 1;
    uint8_t status = 9, kind = 0;
    EXPECT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultStopped);
}

TEST_F(Faults, StopRequestEndsACommandToAUnitThatKeepsAnswering) {
    Connected();
    // The unit answers promptly here, so the stop has to be noticed in a normal exchange too, not
    // just while a wait runs out.
    m_stop = 1;
    std::vector<uint8_t> got(200);
    uint8_t status = 9;
    EXPECT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 200, got.data(), status), kResultStopped);
}

TEST_F(Faults, MediumKindWithMoreThanOneBitIsRefusedWithNakReason0) {
    Connected();
    m_unit->InjectFault(Fault::BadKind, 1000); // kind 1 reported as 0x03
    uint8_t status = 9, kind = 0;
    EXPECT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultError);
    EXPECT_EQ(kind, 0);
    const auto reasons = m_unit->Counters().nakReasons;
    // all_of is true for an empty list, so the test first makes sure that any NAK was sent at all.
    ASSERT_FALSE(reasons.empty());
    EXPECT_TRUE(std::all_of(reasons.begin(), reasons.end(), [](uint8_t r) { return r == 0; }));
}

// The unit does answer here, if only to refuse: the result is kResultOk and the status
// kStatusRefused, unlike silence, for which D0 returns kResultError.
TEST_F(Faults, NoMediumIsARefusal) {
    Connected();
    m_unit->RemoveMedium();
    uint8_t status = 9, kind = 0;
    EXPECT_EQ(CmdD0(m_port, m_job, m_link, status, kind), kResultOk);
    EXPECT_EQ(status, kStatusRefused);
    std::vector<uint8_t> data(8, 1);
    EXPECT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0, data.data(), 8, 0, status), kResultOk);
    EXPECT_EQ(status, kStatusRefused);
}

// A write the unit refuses after doing it, whole or its first half: the refusal is what the program
// hears, the medium holds what was done. Reads pass such a fault by.
TEST_F(Faults, WriteRefusedAfterTheUnitDidAllOrPartOfIt) {
    const progsim::KeyCode oldCode = progsim::MakeKeyCode(1, 2, 3, 0x2222, 0x1111);
    // Part of a write is its first four bytes in both commands. Of the eight memory bytes the last
    // four stay 0xFF. Of the seven code bytes 4, 5, 6, 0x44 are new, and 0x22, 0x11, 0x11 remain
    // from the old code 1, 2, 3, 0x22, 0x22, 0x11, 0x11.
    struct Case {
        Fault fault;
        uint8_t command;             // D3 or D9
        std::vector<uint8_t> memory; // bytes 0x100 to 0x107 afterwards
        progsim::KeyCode code;       // the key's code afterwards
    } cases[] = {
        {Fault::RefuseAfterWrite, 0xD3, {1, 2, 3, 4, 5, 6, 7, 8}, oldCode},
        {Fault::RefuseAfterPart, 0xD3, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, oldCode},
        {Fault::RefuseAfterWrite, 0xD9, std::vector<uint8_t>(8, 0xFF),
         progsim::MakeKeyCode(4, 5, 6, 0x4444, 0x3333)},
        {Fault::RefuseAfterPart, 0xD9, std::vector<uint8_t>(8, 0xFF), {4, 5, 6, 0x44, 0x22, 0x11, 0x11}},
    };
    Connected();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(progsim::FaultName(c.fault)) + (c.command == 0xD3 ? " D3" : " D9"));
        // Each case starts from erased memory and the old code, since the case before may have
        // changed either. The link itself runs on through all four.
        m_unit->WithMedium([&](progsim::Medium* m) {
            std::fill(m->memory.begin(), m->memory.end(), 0xFF);
            m->codes = {oldCode};
        });
        m_unit->InjectFault(c.fault);
        uint8_t status = 9;
        std::vector<uint8_t> read(8);
        ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0x100, 8, read.data(), status), kResultOk);
        EXPECT_EQ(status, kStatusAccepted);
        // The read has left the fault unspent. In the D9 cases the D1 below must pass it by as
        // well, because the D9 is what has to meet it.
        EXPECT_EQ(m_unit->FaultsLeft(), 1);
        const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
        if (c.command == 0xD3) {
            ASSERT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0x100, data.data(), 8, 0, status), kResultOk);
        } else {
            ASSERT_EQ(CmdD1(m_port, m_job, m_link, 1, 2, 3, 0x1111, 0x2222, status), kResultOk);
            ASSERT_EQ(status, kStatusAccepted);
            ASSERT_EQ(CmdD9(m_port, m_job, m_link, 4, 5, 6, 0x3333, 0x4444, status), kResultOk);
        }
        EXPECT_EQ(status, kStatusRefused);
        EXPECT_EQ(m_unit->FaultsLeft(), 0);
        const progsim::Medium held = *m_unit->CurrentMedium();
        EXPECT_EQ(std::vector<uint8_t>(held.memory.begin() + 0x100, held.memory.begin() + 0x108), c.memory);
        ASSERT_EQ(held.codes.size(), 1u);
        EXPECT_EQ(held.codes.front(), c.code);
    }
}

TEST_F(Faults, ReadSixHundredBytesInThreePieces) {
    Connected();
    // The unit's count of ACKs trails the program, so the starting value of 1 is awaited before
    // the read adds its own three.
    ASSERT_TRUE(WaitForUnit([](const auto& c) { return c.acksReceived == 1; })); // of Who Are You
    std::vector<uint8_t> got(600);
    uint8_t status = 9;
    ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 600, got.data(), status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    // 232 + 232 + 136 bytes: three ACKs, and no fourth piece awaited.
    EXPECT_TRUE(WaitForUnit([](const auto& c) { return c.acksReceived == 4; }));
    // A surplus ACK would come late, so the unit gets 20 ms to count one before the total of 1 + 3
    // is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_unit->Counters().acksReceived, 4);
}

TEST_F(Faults, LongerReplyIsCutToTheLengthAsked) {
    Connected();
    m_unit->WithMedium([](progsim::Medium* m) { std::fill(m->memory.begin(), m->memory.end(), 0x77); });
    m_unit->InjectFault(Fault::LongRead); // 20 bytes for the 10 asked
    // The buffer holds 16 bytes of 0xEE, fewer than the 20 that arrive. Copying more than the 10
    // asked for would show at index 10.
    std::vector<uint8_t> got(16, 0xEE);
    uint8_t status = 9;
    ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 10, got.data(), status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0x77), 10);
    EXPECT_EQ(got[10], 0xEE);
}

TEST_F(Faults, EmptyPiecesCannotHoldTheLinkForEver) {
    Connected();
    ASSERT_TRUE(WaitForUnit([](const auto& c) { return c.acksReceived == 1; })); // of Who Are You
    m_unit->InjectFault(Fault::EmptyPieces, 1000);
    std::vector<uint8_t> got(16);
    uint8_t status = 9;
    ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 16, got.data(), status), kResultOk);
    // The unit did reply each time, yet pieces that bring no data end as no answer, the same
    // status as silence.
    EXPECT_EQ(status, kStatusNoAnswer);
    // Each empty piece counts as an attempt: the program gives up after five, not after all 50.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(m_unit->Counters().acksReceived, 1 + 5);
}

TEST_F(Faults, WriteIsCutIntoChunksOfTheBlockSize) {
    Connected();
    std::vector<uint8_t> data(500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    uint8_t status = 9;
    const int progressBefore = m_host.progress;
    ASSERT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0x100, data.data(), 500, 1, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    // Progress advances by the bytes written here, not by one step per send as it did for DB with
    // a silent unit.
    EXPECT_EQ(m_host.progress - progressBefore, 500);
    // A recorded payload is 0x77, the command, four address bytes high byte first, then the data,
    // so its size less six is the data length. 500 bytes go as 232 + 232 + 36.
    std::vector<std::pair<uint32_t, size_t>> chunks;
    for (const auto& p : m_unit->Counters().requestPayloads)
        if (p[1] == 0xD3)
            chunks.emplace_back(uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | p[5],
                                p.size() - 6);
    EXPECT_EQ(chunks, (std::vector<std::pair<uint32_t, size_t>>{
                          {0x100, 232}, {0x100 + 232, 232}, {0x100 + 464, 36}}));
    const auto memory = Memory();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + 0x100));
}

TEST_F(Faults, RefusedChunkEndsTheWrite) {
    Connected();
    std::vector<uint8_t> data(500, 0x42);
    uint8_t status = 9;
    // Memory is 1024 bytes: the chunk at 900 runs past its end.
    ASSERT_EQ(CmdWriteMemory(m_port, m_job, m_link, 668, data.data(), 500, 0, status), kResultOk);
    EXPECT_EQ(status, kStatusRefused);
    const auto commands = m_unit->Counters().commands;
    // The first chunk, 668 to 899, fits. The second would reach 1131 and is refused, and the last
    // 36 bytes are not sent, hence two D3 commands and not three.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0xD3), 2);
}

TEST_F(Faults, KeyCodesGateWriting) {
    Connected();
    m_unit->WithMedium([](progsim::Medium* m) {
        m->writeNeedsCode = true;
        m->codes = {progsim::MakeKeyCode(1, 2, 3, 0x2222, 0x1111)};
    });
    // The order of the steps matters: the write is refused until a D1 has given the medium's code,
    // a blank code does not open it, and one good D1 serves both the write and the D9 after it.
    uint8_t status = 9;
    const uint8_t byte = 0x99;
    EXPECT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0, &byte, 1, 0, status), kResultOk);
    EXPECT_EQ(status, kStatusRefused);
    EXPECT_EQ(CmdD1(m_port, m_job, m_link, 0, 0, 0, 0, 0, status), kResultOk); // blank code
    EXPECT_EQ(status, kStatusRefused);
    // The caller's second word goes first on the line.
    EXPECT_EQ(CmdD1(m_port, m_job, m_link, 1, 2, 3, 0x1111, 0x2222, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0, &byte, 1, 0, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(CmdD9(m_port, m_job, m_link, 4, 5, 6, 0x3333, 0x4444, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    // D9 swaps the words as D1 does: called with 0x3333 and then 0x4444, it leaves 0x4444 first in
    // the medium's code.
    EXPECT_EQ(m_unit->CurrentMedium()->codes.front(), progsim::MakeKeyCode(4, 5, 6, 0x4444, 0x3333));
}

// A default DdcmpLink has no buffers, and the procedures report that as kResultOutOfMemory. Port 1
// is a mere number here, as this test opens no port.
TEST(Buffers, ProceduresRefuseToRunWithoutThem) {
    DdcmpJob job;
    DdcmpLink link; // never allocated
    uint8_t status = 9, kind = 0;
    EXPECT_EQ(DdcmpLinkStart(1, job, link), kResultOutOfMemory);
    EXPECT_EQ(DdcmpWhoAreYou(1, job, link, status), kResultOutOfMemory);
    EXPECT_EQ(CmdD0(1, job, link, status, kind), kResultOutOfMemory);
    const uint8_t byte = 0;
    EXPECT_EQ(CmdWriteMemory(1, job, link, 0, &byte, 1, 0, status), kResultOutOfMemory);
    EXPECT_EQ(DdcmpFinis(1, job, link, status), kResultOutOfMemory);
}

TEST(Sequence, AcknowledgementAndOrderChecks) {
    DdcmpJob job;
    DdcmpLink link;
    link.receiveBuffer.assign(kDdcmpFrameBufferSize, 0);
    uint8_t* f = link.receiveBuffer.data();
    link.N = 255;
    link.R = 9;
    // A reply with response number N + 1 acknowledges, wrapping at 256; N + 2 does not.
    DdcmpBuildDataHeader(f, 0, 3, 0, 0, 0, 9, 1);
    EXPECT_TRUE(DdcmpAckMatches(job, link));
    f[3] = 1;
    EXPECT_FALSE(DdcmpAckMatches(job, link));
    // An ACK matches with N itself, 255, whereas the data reply above matched with N + 1, which is
    // 0 after the wrap.
    DdcmpBuildAck(f, 0, 255, 1);
    EXPECT_TRUE(DdcmpAckMatches(job, link));
    // In sequence once N has advanced: response number N, message number R.
    link.N = 0;
    DdcmpBuildDataHeader(f, 0, 3, 0, 0, 0, 9, 1);
    uint8_t repeat = 9;
    EXPECT_TRUE(DdcmpDataSeqOk(job, link, false, 0, repeat));
    f[4] = 8;
    EXPECT_FALSE(DdcmpDataSeqOk(job, link, false, 0, repeat));
    // With the block check: a repeat is the previous message with the previous block.
    f[8] = 0x99;
    // The message number is still 8, one below R = 9, and block 4 is one below the 5 expected. The
    // number refused a moment ago is therefore accepted now, with repeat set to 1 so the caller
    // can tell it from new data.
    f[9] = 4;
    EXPECT_TRUE(DdcmpDataSeqOk(job, link, true, 5, repeat));
    EXPECT_EQ(repeat, 1);
}

// "remove N" on progsim's console takes the medium off just before the Nth request from then on,
// through the unit's own fault: the writes before it are on the medium, that one and those after
// find none. The medium taken is what "putback" presents again, as it was then, and what "save"
// writes once it is back.
TEST_F(Faults, TheConsoleTakesTheMediumOffAtTheRequestItNames) {
    Connected();
    testsupport::ScratchFolder folder("progsim-remove");
    progsim::Medium key;
    key.kind = 2;
    key.memory.assign(512, 0xFF);
    const std::string image = folder.File("key.bin");
    ASSERT_TRUE(progsim::SaveKeyImage(image, key));
    progsim::Console console(*m_unit);
    ASSERT_EQ(console.Run("keyimage " + image), "presented: key of kind 2 from " + image);
    const std::string refused =
        "remove takes the number of the request to take the medium off before: remove N (1: the next; up to "
        "1000000)";
    for (const char* bad : {"remove 0", "remove -1", "remove x", "remove 3x"})
        EXPECT_EQ(console.Run(bad), refused) << bad;
    EXPECT_EQ(console.Run("remove 3"), "the medium is taken off just before request 3 from now");

    // Each call makes one request, which is what "remove N" counts. The lambda returns a value, so
    // it uses EXPECT; ASSERT needs a function returning void.
    const auto write = [&](uint32_t address, uint8_t value) {
        const std::vector<uint8_t> bytes(4, value);
        uint8_t status = 9;
        EXPECT_EQ(CmdWriteMemory(m_port, m_job, m_link, address, bytes.data(), 4, 0, status), kResultOk);
        return status;
    };
    EXPECT_EQ(write(0, 0x11), kStatusAccepted);
    EXPECT_EQ(write(4, 0x22), kStatusAccepted);
    EXPECT_EQ(console.Run("list"), "presented: key of kind 2 from " + image);
    write(8, 0x33); // the third: the medium is gone before it is served
    EXPECT_FALSE(m_unit->CurrentMedium());
    EXPECT_EQ(console.Run("list"), "presented: nothing");
    EXPECT_EQ(console.Run("save " + folder.File("none.bin")), "nothing presented to save");
    EXPECT_EQ(console.Run("putback"), "presented: key of kind 2 from " + image + " (put back)");
    // Just the first two writes are in: bytes 0 to 3 hold 0x11 and 4 to 7 hold 0x22, while 8 to 11
    // stay 0xFF because the third write found no medium.
    std::vector<uint8_t> expected = key.memory;
    std::fill_n(expected.begin(), 4, 0x11);
    std::fill_n(expected.begin() + 4, 4, 0x22);
    ASSERT_TRUE(m_unit->CurrentMedium());
    EXPECT_EQ(m_unit->CurrentMedium()->memory, expected);
    const std::string saved = folder.File("saved.bin");
    EXPECT_EQ(console.Run("save " + saved), "saved: key of kind 2 from " + image + " (put back) to " + saved);
    const auto again = progsim::LoadKeyImage(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->memory, expected);

    // Called off by a remove at once: the medium put back stays through the requests after.
    EXPECT_EQ(console.Run("remove 2"), "the medium is taken off just before request 2 from now");
    EXPECT_EQ(console.Run("remove"), "medium removed");
    EXPECT_EQ(console.Run("putback"), "presented: key of kind 2 from " + image + " (put back) (put back)");
    EXPECT_EQ(write(12, 0x44), kStatusAccepted);
    EXPECT_EQ(write(16, 0x55), kStatusAccepted);
    EXPECT_TRUE(m_unit->CurrentMedium());
}
