#include "kestrix/link/DdcmpReceiver.h"

#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DdcmpMessages.h"

#include <cstring>

namespace kestrix::link {

namespace {

bool IsControlType(uint8_t b) {
    return b == kTypeStart || b == kTypeStack || b == kTypeAck || b == kTypeNak;
}

bool IsControlByte2(uint8_t type, uint8_t b) {
    return b == 0x40 || (type == kTypeNak && DdcmpIsNakByte(b));
}

struct Receiver {
    uint8_t* buf;
    uint8_t mode;
    uint8_t station;
    int state = 0;
    uint16_t index = 0;
    uint16_t count = 0;
    int controlSub = 0;
    int controlCounter = 0;
    bool headerActive = false;
    int headerCounter = 0;

    void Restart(uint8_t b) {
        buf[0] = b;
        index = 1;
        state = b == kDdcmpData ? 4 : 1;
    }

    void MoveToFront(uint16_t from, uint16_t end) {
        std::memmove(buf, buf + from, end - from);
        index = static_cast<uint16_t>(end - from);
    }

    // After a failed 8-byte header: continue with the first control message or data header that
    // can begin in bytes start..7.
    void Resynchronise(uint16_t start) {
        for (uint16_t p = start; p < 8; ++p) {
            if (buf[p] != kDdcmpControl)
                continue;
            const int after = 7 - p;
            int next = -1;
            if (after == 0)
                next = 1;
            else if (after == 1 && IsControlType(buf[p + 1]))
                next = 2;
            else if (after >= 2 && IsControlType(buf[p + 1]) && IsControlByte2(buf[p + 1], buf[p + 2]))
                next = 3;
            if (next >= 0) {
                MoveToFront(p, 8);
                state = next;
                return;
            }
        }
        for (uint16_t p = start; p < 8; ++p) {
            if (buf[p] == kDdcmpData) {
                MoveToFront(p, 8);
                state = p == 7 ? 4 : 5;
                return;
            }
        }
        state = 0;
    }

    // A control message hidden in a payload (a byte of the data message was lost). True when
    // one for this station is complete; it is then in bytes 0-7.
    bool ScanControl(uint8_t b) {
        switch (controlSub) {
        case 0:
            if (b == kDdcmpControl) {
                controlSub = 1;
                controlCounter = 1;
            }
            break;
        case 1:
            if (IsControlType(b)) {
                controlSub = 2;
                ++controlCounter;
            } else {
                controlSub = 0;
            }
            break;
        case 2:
            if (IsControlByte2(buf[index - 1], b)) {
                controlSub = 3;
                ++controlCounter;
            } else {
                controlSub = 0;
            }
            break;
        default:
            if (++controlCounter == 8) {
                const uint16_t start = static_cast<uint16_t>(index - 7);
                if (DdcmpCrc16(buf + start, 8, mode) == 0 && buf[start + 5] == station) {
                    std::memmove(buf, buf + start, 8);
                    return true;
                }
                controlSub = 0;
            }
            break;
        }
        return false;
    }

    // A data header hidden in a payload. True when one with a good CRC is complete; it is then
    // in bytes 0-7 and reception goes on with its payload.
    bool ScanHeader(uint8_t b) {
        if (!headerActive) {
            if (b != kDdcmpData)
                return false;
            headerActive = true;
            headerCounter = 0;
        }
        if (++headerCounter < 8)
            return false;
        const uint16_t start = static_cast<uint16_t>(index - 7);
        if (DdcmpCrc16(buf + start, 8, mode) == 0) {
            std::memmove(buf, buf + start, 8);
            index = 8;
            state = 6;
            return true;
        }
        for (uint16_t j = static_cast<uint16_t>(start + 1); j <= index; ++j) {
            if (buf[j] == kDdcmpData) {
                headerCounter = index - j + 1;
                return false;
            }
        }
        headerActive = false;
        return false;
    }

    bool SecretAt() const {
        if (state != 7 || index < 11)
            return false;
        // Who Are You received by the computer playing the device: its security and pass code.
        if (buf[8] == kPayloadRequest && buf[9] == 0xE0)
            return (index >= 11 && index <= 14) || index >= count + 8;
        if (buf[8] != kPayloadResponse)
            return false;
        // The unit's answer to Who Are You echoes the security and pass code.
        if (buf[9] == 0xE0)
            return index <= 14 || index >= count + 8;
        // Memory read from a key holds its PINs, passwords and access codes.
        return buf[9] == 0xD2 || buf[9] == 0xD4;
    }
};

} // namespace

uint8_t DdcmpReceiveFrame(uint8_t port, uint8_t* buffer, uint32_t overallMs, uint32_t interByteMs,
                          uint8_t crcMode, uint8_t station) {
    // The overall time runs from when the message we sent has left the line.
    TimeLimit limit = TimeLimitAfter(overallMs);
    const auto busy = static_cast<uint32_t>(ComLineBusyMs(port));
    limit.at = static_cast<int32_t>(static_cast<uint32_t>(limit.at) + busy);
    limit.full = static_cast<int32_t>(static_cast<uint32_t>(limit.full) + busy);
    ComSetReadTimeout(port, interByteMs);
    Receiver r{buffer, crcMode, station};
    // Past the overall time a frame under way is still completed, but a unit that never stops
    // sending (a run of 0x05, say) must not hold the receiver for ever: it takes at most the
    // bytes of two of the largest frames after that time.
    constexpr size_t kLateByteLimit = 2 * kDdcmpFrameBufferSize;
    size_t lateBytes = 0;
    for (;;) {
        if (r.state == 0) {
            if (ComTimeUp(port, limit))
                return kReceiveTimeout;
            r.index = 0;
        }
        uint8_t b = 0;
        if (!ComReadByte(port, &b)) {
            if (ComLineLost(port))
                return kReceiveTimeout; // nothing more will come: no answer, at once
            r.state = 0;
            continue;
        }
        if (ComTimeUp(port, limit) && ++lateBytes > kLateByteLimit)
            return kReceiveTimeout;
        DdcmpDumpByte(kDumpReceive, b, r.SecretAt());
        switch (r.state) {
        case 0:
            if (b == kDdcmpControl || b == kDdcmpData)
                r.Restart(b);
            break;
        case 1:
            if (b == kDdcmpControl || b == kDdcmpData) {
                r.Restart(b);
            } else if (IsControlType(b)) {
                buffer[r.index++] = b;
                r.state = 2;
            } else {
                r.state = 0;
            }
            break;
        case 2:
            if (b == kDdcmpControl || b == kDdcmpData) {
                r.Restart(b);
            } else if (IsControlByte2(buffer[1], b)) {
                buffer[r.index++] = b;
                r.state = 3;
            } else {
                r.state = 0;
            }
            break;
        case 3:
            buffer[r.index++] = b;
            if (r.index == 8) {
                if (DdcmpCrc16(buffer, 8, crcMode) == 0 && buffer[5] == station)
                    return kReceiveFrame;
                r.Resynchronise(3);
            }
            break;
        case 4:
            buffer[r.index++] = b;
            r.state = 5;
            break;
        case 5:
            buffer[r.index++] = b;
            if (r.index == 8) {
                if (DdcmpCrc16(buffer, 8, crcMode) == 0)
                    r.state = 6;
                else
                    r.Resynchronise(1);
            }
            break;
        case 6:
            r.count = DdcmpDataCount(buffer);
            if (b == kDdcmpControl || b == kDdcmpData) {
                r.Restart(b);
            } else if (b == kPayloadRequest || b == kPayloadResponse || b == kPayloadBlock) {
                buffer[r.index++] = b;
                r.state = 7;
                r.controlSub = 0;
                r.controlCounter = 0;
                r.headerActive = false;
                r.headerCounter = 0;
            } else {
                r.state = 0;
            }
            break;
        default: // 7: payload
            buffer[r.index] = b;
            if (r.ScanControl(b))
                return kReceiveFrame;
            if (r.ScanHeader(b))
                break;
            ++r.index;
            if (r.index == r.count + 10) {
                if (DdcmpCrc16(buffer + 8, r.count + 2u, crcMode) != 0)
                    return kReceiveCrcError;
                if (buffer[5] != station) {
                    r.state = 0;
                    break;
                }
                return kReceiveFrame;
            }
            break;
        }
    }
}

} // namespace kestrix::link
