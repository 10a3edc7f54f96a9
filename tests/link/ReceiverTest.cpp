#include "LineFixture.h"

#include "kestrix/link/DdcmpMessages.h"
#include "kestrix/link/DdcmpReceiver.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace kestrix::link;

namespace {

std::vector<uint8_t> Control(uint8_t type, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t station = 1) {
    std::vector<uint8_t> m{0x05, type, b2, b3, b4, station, 0, 0};
    const uint16_t crc = DdcmpCrc16(m.data(), 6, 0);
    m[6] = static_cast<uint8_t>(crc >> 8);
    m[7] = static_cast<uint8_t>(crc);
    return m;
}

// A reply data message: 0x88, code, status, data.
std::vector<uint8_t> Reply(std::vector<uint8_t> payload, uint8_t station = 1) {
    std::vector<uint8_t> m(8 + payload.size() + 2);
    DdcmpBuildDataHeader(m.data(), 0, static_cast<uint16_t>(payload.size()), 0, 0, 2, 1, station);
    std::copy(payload.begin(), payload.end(), m.begin() + 8);
    const uint16_t crc = DdcmpCrc16(payload.data(), payload.size(), 0);
    m[m.size() - 2] = static_cast<uint8_t>(crc >> 8);
    m[m.size() - 1] = static_cast<uint8_t>(crc);
    return m;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class Receiver : public LineTest {
protected:
    // Full time: noise sends the receiver back to hunting, where the overall time is examined.
    void SetUp() override {
        LineTest::SetUp();
        platform::SetTimeScale(1.0);
    }
    uint8_t Receive() { return DdcmpReceiveFrame(m_port, m_buf.data(), 250, 1000, 0, 1); }
    std::vector<uint8_t> Head(size_t n) const {
        return std::vector<uint8_t>(m_buf.begin(), m_buf.begin() + n);
    }
    std::vector<uint8_t> m_buf = std::vector<uint8_t>(kDdcmpFrameBufferSize);
};

TEST_F(Receiver, SkipsNoiseAndRestartsOnRepeatedStartByte) {
    const auto start = Control(0x06, 0x40, 0, 8);
    Send(Cat({0x00, 0xFF, 0x13, 0x40, 0x05}, start));
    ASSERT_EQ(Receive(), kReceiveFrame);
    EXPECT_EQ(Head(8), start);
}

TEST_F(Receiver, ReasonBitsOnlyForNak) {
    const auto nak = Control(0x02, 0x41, 1, 0);
    Send(Cat(Control(0x01, 0x41, 1, 0), nak));
    ASSERT_EQ(Receive(), kReceiveFrame);
    EXPECT_EQ(Head(8), nak);
}

TEST_F(Receiver, IgnoresOtherStationsAndTimesOut) {
    platform::SetTimeScale(0.05);
    Send(Control(0x01, 0x40, 1, 0, 2));
    Send(Reply({0x88, 0xD0, 1, 1}, 2));
    EXPECT_EQ(Receive(), kReceiveTimeout);
}

TEST_F(Receiver, ResynchronisesOnDataHeaderInsideBadHeader) {
    const auto reply = Reply({0x88, 0xD0, 1, 4});
    // 81 10 00 and then the real message: the first 8 bytes fail their CRC; reception goes on
    // from the 0x81 at byte 3.
    Send(Cat({0x81, 0x10, 0x00}, reply));
    ASSERT_EQ(Receive(), kReceiveFrame);
    EXPECT_EQ(Head(reply.size()), reply);
}

TEST_F(Receiver, ControlMessageInsidePayloadIsReturned) {
    // A header announcing 20 payload bytes, of which only a few arrive before an ACK.
    auto lost = Reply(std::vector<uint8_t>(20, 0x33));
    lost[8] = 0x88;
    lost.resize(12);
    const auto ack = Control(0x01, 0x40, 3, 0);
    Send(Cat(lost, ack));
    ASSERT_EQ(Receive(), kReceiveFrame);
    EXPECT_EQ(Head(8), ack);
}

TEST_F(Receiver, DataHeaderInsidePayloadRestartsTheMessage) {
    auto lost = Reply(std::vector<uint8_t>(30, 0x33));
    lost[8] = 0x88;
    lost.resize(14);
    const auto reply = Reply({0x88, 0xDA, 1, 'C', 'X'});
    Send(Cat(lost, reply));
    ASSERT_EQ(Receive(), kReceiveFrame);
    EXPECT_EQ(Head(reply.size()), reply);
}

TEST_F(Receiver, DropsDataWithUnknownPayloadStartAndHuntsOn) {
    auto odd = Reply({0x42, 0xD0, 1, 1});
    const auto ack = Control(0x01, 0x40, 1, 0);
    Send(Cat(odd, ack));
    ASSERT_EQ(Receive(), kReceiveFrame);
    EXPECT_EQ(Head(8), ack);
}

TEST_F(Receiver, BadPayloadCrcIsReportedWithTheHeader) {
    auto reply = Reply({0x88, 0xD2, 1, 1, 2, 3});
    reply.back() ^= 0xFF;
    Send(reply);
    ASSERT_EQ(Receive(), kReceiveCrcError);
    EXPECT_EQ(Head(8), std::vector<uint8_t>(reply.begin(), reply.begin() + 8));
}

TEST_F(Receiver, SilentLineWaitsTheInterByteTimeNotJustTheOverallTime) {
    platform::SetTimeScale(0.05);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Receive(), kReceiveTimeout);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Overall 250 ms, inter-byte 1000 ms (both scaled): the first read already waits 1000 ms.
    EXPECT_GE(elapsed, platform::Scaled(std::chrono::milliseconds(1000)) - std::chrono::milliseconds(2));
}

TEST_F(Receiver, EndlessRunOfStartBytesEndsWithATimeOut) {
    // A unit that keeps sending 0x05 never lets the receiver back to hunting, where the overall
    // time is examined. Past that time the receiver still takes the bytes of a whole frame (and a
    // restart), but no endless run.
    platform::SetTimeScale(0.05);
    constexpr size_t cap = 40 * kDdcmpFrameBufferSize;
    std::atomic<bool> done{false};
    std::atomic<size_t> sent{0};
    std::thread writer([&] {
        const std::vector<uint8_t> chunk(512, 0x05);
        while (!done && sent < cap && m_far.Write(chunk.data(), chunk.size()))
            sent += chunk.size();
    });
    const uint8_t result = Receive();
    const size_t sentWhenDone = sent;
    done = true;
    writer.join();
    EXPECT_EQ(result, kReceiveTimeout);
    EXPECT_LT(sentWhenDone, cap);
}
