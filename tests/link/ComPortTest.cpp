#include "LineFixture.h"

#include "kestrix/link/ComPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace kestrix::link;
using platform::SerialPort;

TEST(ComPortNames, RefusesNamesOutsideCom1ToCom7BeforeOpening) {
    for (const char* name : {"COM0", "COM8", "COM-1", "COM", "COMX", "com1", "LPT1", "", "relative/path"})
        EXPECT_EQ(ComOpen(name, 16400, 16400), 0) << name;
    EXPECT_EQ(SerialPort::DevicePathOf("COM1"), "/dev/ttyS0");
    EXPECT_EQ(SerialPort::DevicePathOf("COM7"), "/dev/ttyS6");
    EXPECT_EQ(SerialPort::DevicePathOf("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_FALSE(SerialPort::DevicePathOf("COM8"));
}

TEST(ComPortClock, DeadlineEqualToNowIsNotExpired) {
    bool compared = false; // the clock stood still across one check at least once
    for (int i = 0; i < 100 && !compared; ++i) {
        const int32_t now = TimeNow();
        const bool expired = TimeExpired(now);
        if (TimeNow() == now) {
            EXPECT_FALSE(expired);
            compared = true;
        }
    }
    EXPECT_TRUE(compared);
    EXPECT_TRUE(TimeExpired(TimeNow() - 1));
}

using ComPortLine = LineTest;

// Times a step that must be done at once is timed over, keeping the quickest.
constexpr int kTries = 3;

TEST_F(ComPortLine, OpenIsExclusiveUntilClosedAndCloseTwiceIsHarmless) {
    EXPECT_EQ(ComOpen(m_far.Path(), 16400, 16400), 0);
    EXPECT_TRUE(ComClose(m_port));
    EXPECT_FALSE(ComClose(m_port));
    m_port = ComOpen(m_far.Path(), 16400, 16400);
    EXPECT_NE(m_port, 0);
}

TEST(ComPortSettings, ParityLetters) {
    EXPECT_EQ(ComParityOfLetter('E'), SerialPort::Parity::Even);
    EXPECT_EQ(ComParityOfLetter('O'), SerialPort::Parity::Odd);
    EXPECT_EQ(ComParityOfLetter('M'), SerialPort::Parity::Mark);
    EXPECT_EQ(ComParityOfLetter('S'), SerialPort::Parity::Space);
    EXPECT_EQ(ComParityOfLetter('N'), SerialPort::Parity::None);
    EXPECT_EQ(ComParityOfLetter('e'), SerialPort::Parity::None);
}

// A pseudo-terminal keeps speed, data and stop bits (it has no parity to keep).
TEST_F(ComPortLine, LineSettingsAreWrittenAndReadBack) {
    struct Case {
        uint32_t baud;
        uint8_t stop;
        int expectStop;
    };
    for (const Case c : {Case{9600, 2, 2}, Case{115200, 1, 1}, Case{2400, 3, 1}}) {
        ASSERT_TRUE(ComConfigure(m_port, c.baud, 'N', 8, c.stop, 0)) << c.baud;
        const auto s = ComPortTable[m_port - 1].handle->ReadSettings();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->stopBits, c.expectStop);
        EXPECT_EQ(s->dataBits, 8);
        EXPECT_FALSE(s->ctsFlow);
        EXPECT_EQ(ComGetBaud(m_port), c.baud);
    }
    EXPECT_FALSE(ComConfigure(m_port, 12345, 'N', 8, 1, 0)); // no such speed
    EXPECT_TRUE(ComSetBaud(m_port, 57600));
    EXPECT_EQ(ComGetBaud(m_port), 57600u);
}

TEST_F(ComPortLine, WriteWaitsTheTurnaroundAfterARead) {
    platform::SetTimeScale(1.0);
    using Clock = std::chrono::steady_clock;
    uint8_t buf[4];
    const uint8_t byte = 0x55;
    // An empty queue: a read of everything queued returns 0 at once, and still sets the time.
    // What is done at once is timed a few times and the quickest kept: a busy machine can hold
    // any one of them back.
    Clock::duration quickest = Clock::duration::max();
    for (int i = 0; i < kTries; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(ComRead(m_port, buf, 0), 0u);
        quickest = std::min(quickest, Clock::now() - t0);
        EXPECT_EQ(ComWrite(m_port, &byte, 1), 1u);
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(41)); // factor 10 at 2400 baud
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(35));

    ASSERT_TRUE(ComSetBaud(m_port, 115200));
    quickest = Clock::duration::max();
    for (int i = 0; i < kTries; ++i) {
        ComRead(m_port, buf, 0);
        const auto t0 = Clock::now();
        EXPECT_EQ(ComWrite(m_port, &byte, 1), 1u);
        quickest = std::min(quickest, Clock::now() - t0);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(35));

    uint8_t got[2] = {};
    size_t n = 0;
    for (int i = 0; i < 10 && n < 2; ++i)
        n += m_far.Read(got + n, 2 - n, std::chrono::milliseconds(100));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[1], 0x55);
}

TEST_F(ComPortLine, ReadReturnsWhatArrivedWithinTheTimeout) {
    platform::SetTimeScale(1.0);
    Send({1, 2, 3});
    uint8_t buf[8] = {};
    ASSERT_TRUE(ComSetReadTimeout(m_port, 200));
    EXPECT_EQ(ComRead(m_port, buf, 8), 3u);
    EXPECT_EQ(buf[2], 3);
    Send({9});
    EXPECT_TRUE(ComReadByte(m_port, buf));
    EXPECT_EQ(buf[0], 9);
    EXPECT_FALSE(ComReadByte(m_port, buf));
}

// A write hands its bytes over and returns; their line time (48 bytes: 200 ms at 2400 baud) is
// added to the reads after it, so a wait for the answer runs from when the message has left the
// line, and an answer that comes sooner is taken at once.
TEST_F(ComPortLine, ReadsAfterAWriteWaitOutItsLineTime) {
    platform::SetTimeScale(1.0);
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(ComSetBaud(m_port, 2400));
    const std::vector<uint8_t> message(48, 0x55);
    // What is done at once is timed a few times and the quickest kept (see above).
    Clock::duration quickest = Clock::duration::max();
    uint8_t byte = 0;
    for (int i = 0; i < kTries; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(ComWrite(m_port, message.data(), 48), 48u);
        quickest = std::min(quickest, Clock::now() - t0);
        EXPECT_GT(ComLineBusyMs(m_port), 50);
        ASSERT_TRUE(ComSetReadTimeout(m_port, 100));
        EXPECT_FALSE(ComReadByte(m_port, &byte));
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300));
        EXPECT_EQ(ComLineBusyMs(m_port), 0);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(150));

    quickest = Clock::duration::max();
    for (int i = 0; i < kTries; ++i) {
        EXPECT_EQ(ComWrite(m_port, message.data(), 48), 48u);
        Send({7});
        const auto t0 = Clock::now();
        EXPECT_TRUE(ComReadByte(m_port, &byte));
        quickest = std::min(quickest, Clock::now() - t0);
        EXPECT_EQ(byte, 7);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(150));
}

// A purge in a process that plays the unit too (tests) waits for the unit to send what it still
// had to answer, and takes that too: a busy machine that holds the unit back must not leave an
// answer to a message before the purge on the line, where it would be taken for the answer to the
// next one. Here the unit sends its last answer once the purge asks after it, or 200 ms on.
TEST_F(ComPortLine, APurgeTakesWhatABusyPeerStillHadToSend) {
    platform::SetTimeScale(1.0);
    std::atomic<bool> asked{false}, sent{false};
    const int probe = platform::AddPeerProbe([&] {
        asked = true;
        return sent ? platform::PeerState::Silent : platform::PeerState::Busy;
    });
    std::thread peer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!asked && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Send({0x05, 0x01, 0x40, 0x03, 0x00, 0x01, 0x19, 0x95});
        sent = true;
    });
    EXPECT_TRUE(ComPurge(m_port, 3));
    peer.join();
    platform::RemovePeerProbe(probe);
    uint8_t byte = 0;
    ASSERT_TRUE(ComSetReadTimeout(m_port, 100));
    EXPECT_FALSE(ComReadByte(m_port, &byte)) << "the answer sent before the purge was left on the line";
}

// A peer in the process that a busy machine holds back past a time-out's full length (a reply
// wait at 115200 baud is 20 ms) is waited for while it is busy, by a read and by a frame's
// time-out alike; once it is silent with nothing sent, the wait ends. Here the peer answers
// 300 ms after the 50 ms a wait would last.
TEST_F(ComPortLine, AWaitGoesOnPastItsFullLengthWhileAPeerIsBusy) {
    platform::SetTimeScale(1.0);
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "frame time-out");
        std::atomic<bool> sent{false};
        const int probe = platform::AddPeerProbe(
            [&] { return sent ? platform::PeerState::Silent : platform::PeerState::Busy; });
        std::thread peer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Send({7});
            sent = true;
        });
        uint8_t byte = 0;
        if (read) {
            ASSERT_TRUE(ComSetReadTimeout(m_port, 50));
            EXPECT_TRUE(ComReadByte(m_port, &byte));
        } else {
            const TimeLimit limit = TimeLimitAfter(50);
            bool up = false;
            while (!(up = ComTimeUp(m_port, limit)) && ComBytesQueued(m_port) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_FALSE(up) << "the wait ended while the peer was busy";
            ASSERT_TRUE(ComSetReadTimeout(m_port, 50));
            EXPECT_TRUE(ComReadByte(m_port, &byte));
        }
        peer.join();
        EXPECT_EQ(byte, 7);
        // Silent, nothing more sent: the wait ends.
        EXPECT_FALSE(ComReadByte(m_port, &byte));
        const TimeLimit over = TimeLimitAfter(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(ComTimeUp(m_port, over));
        platform::RemovePeerProbe(probe);
    }
}
