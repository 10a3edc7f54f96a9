// libFuzzer target: any bytes on the line into the frame receiver. The port is in memory and the
// clock virtual: each byte takes a millisecond, an empty read the whole read time-out. A frame
// the receiver returns must be whole and sound, and it must give up once the line is silent: a
// receiver that keeps reading a silent line is a hang, and fails.
#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpMessages.h"
#include "kestrix/link/DdcmpReceiver.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct MemoryLine {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int64_t now = 0;
    uint32_t readTimeout = 0;
    int silentReads = 0;
};

MemoryLine g_line;

} // namespace

// The port functions the receiver uses, on the memory line.
namespace kestrix::link {

bool ComSetReadTimeout(uint8_t, uint32_t milliseconds) {
    g_line.readTimeout = milliseconds;
    return true;
}

bool ComReadByte(uint8_t, uint8_t* byte) {
    if (g_line.pos < g_line.size) {
        g_line.now += 1;
        *byte = g_line.data[g_line.pos++];
        return true;
    }
    g_line.now += g_line.readTimeout;
    if (++g_line.silentReads > 1000)
        std::abort(); // the line has long been silent and the receiver still waits
    return false;
}

bool ComLineLost(uint8_t) {
    return false;
}

// The memory line sends nothing, so it is never busy with bytes of ours.
int32_t ComLineBusyMs(uint8_t) {
    return 0;
}

TimeLimit TimeLimitAfter(uint32_t milliseconds) {
    const auto end = static_cast<int32_t>(g_line.now + milliseconds);
    return {end, end};
}

bool ComTimeUp(uint8_t, const TimeLimit& limit) {
    return g_line.now > limit.full;
}

} // namespace kestrix::link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrix::link;
    if (size < 3)
        return 0;
    const uint8_t crcMode = data[0] & 1;
    const uint8_t station = data[1];
    const uint32_t overallMs = 1 + data[2] * 20u;
    g_line = MemoryLine{data + 3, size - 3};
    std::vector<uint8_t> buffer(kDdcmpFrameBufferSize);
    // Frames one after another until the line has nothing more to give.
    for (int frames = 0; frames <= static_cast<int>(size); ++frames) {
        g_line.silentReads = 0;
        const size_t before = g_line.pos;
        const uint8_t result = DdcmpReceiveFrame(1, buffer.data(), overallMs, 1000, crcMode, station);
        if (result == kReceiveFrame || result == kReceiveCrcError) {
            const uint8_t* f = buffer.data();
            if (DdcmpCrc16(f, 8, crcMode) != 0)
                std::abort(); // a header that fails its CRC was taken
            if (f[0] == kDdcmpData) {
                const size_t count = DdcmpDataCount(f);
                const bool payloadOk = DdcmpCrc16(f + 8, count + 2, crcMode) == 0;
                if (payloadOk != (result == kReceiveFrame) || 10 + count > kDdcmpFrameBufferSize)
                    std::abort();
            }
            if (result == kReceiveFrame && f[5] != station)
                std::abort(); // a frame for another station
        } else if (result != kReceiveTimeout) {
            std::abort();
        }
        if (result == kReceiveTimeout && g_line.pos == before && g_line.pos >= g_line.size)
            break;
    }
    return 0;
}
