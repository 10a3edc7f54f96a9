// The line itself: transfers at every speed against a unit that takes the line time real bytes
// take, and a unit that hangs up in the middle of an exchange.
#include "UnitFixture.h"

#include "kestrix/link/DdcmpMessages.h"

#include <ctime>
#include <numeric>

using namespace kestrix::link;
using progsim::Fault;
using progsim::UnitOptions;

namespace {

constexpr int kTimeoutMessage = static_cast<int>(LinkMessage::Timeout);

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

using Line = UnitTest;

// A unit at 1200 or 2400 baud takes over a second for a 248-byte message: the reply wait must
// not start before the message has left. Slow speeds run time-scaled (the unit's line time and
// the program's waits alike), so each speed takes about the same short time.
TEST_F(Line, OneKibibyteWrittenAndReadAtEverySpeedCode) {
    for (uint8_t code = 1; code <= 8; ++code) {
        SCOPED_TRACE(static_cast<int>(code));
        const uint32_t baud = DdcmpBaudOfCode(code);
        UnitOptions options;
        options.maxBaudCode = code;
        options.pacing = true;
        StartUnit(options, std::min(1.0, baud / 24000.0));
        ASSERT_EQ(Connect(), kStatusAccepted);
        ASSERT_EQ(m_job.baud, baud);
        ASSERT_EQ(m_unit->LineBaud(), baud);
        std::vector<uint8_t> data(1024);
        std::iota(data.begin(), data.end(), static_cast<uint8_t>(code));
        uint8_t status = 9;
        ASSERT_EQ(CmdWriteMemory(m_port, m_job, m_link, 0, data.data(), 1024, 0, status), kResultOk);
        ASSERT_EQ(status, kStatusAccepted);
        EXPECT_EQ(Memory(), data);
        std::vector<uint8_t> back(1024, 0xEE);
        ASSERT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 1024, back.data(), status), kResultOk);
        ASSERT_EQ(status, kStatusAccepted);
        EXPECT_EQ(back, data);
        TearDown();
        m_port = 0;
        m_host = RecordingHost{};
    }
}

// The unit acknowledges a request and then its line goes (unplugged): the exchange ends at once
// with no answer and the time-out message, without spinning on the dead line.
TEST_F(Line, HangUpInTheMiddleOfAnExchangeEndsItAtOnce) {
    StartUnit({}, 1.0);
    ASSERT_EQ(Connect(), kStatusAccepted);
    m_unit->InjectFault(Fault::HangUp);
    const auto wallStart = platform::SteadyClock::Now();
    const double cpuStart = ThreadCpuSeconds();
    std::vector<uint8_t> got(200);
    uint8_t status = 9;
    EXPECT_EQ(CmdReadMemory(m_port, m_job, m_link, 0, 200, got.data(), status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
    EXPECT_EQ(m_host.Count(kTimeoutMessage), 1);
    EXPECT_TRUE(ComLineLost(m_port));
    // What follows on the dead line ends as fast: a command, Finis, a new link start.
    uint8_t kind = 0;
    EXPECT_EQ(CmdD0(m_port, m_job, m_link, status, kind), 9);
    EXPECT_EQ(DdcmpFinis(m_port, m_job, m_link, status), kResultOk);
    EXPECT_EQ(status, kStatusNoAnswer);
    EXPECT_EQ(DdcmpLinkStart(m_port, m_job, m_link), kResultNoLink);
    EXPECT_LT(ThreadCpuSeconds() - cpuStart, 0.5);
    EXPECT_LT(platform::SteadyClock::Now() - wallStart, std::chrono::seconds(1));
}
