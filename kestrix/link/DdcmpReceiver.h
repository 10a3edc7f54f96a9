#pragma once
// The frame receiver: reads the serial port one byte at a time and assembles the next complete
// DDCMP message for this station, coping with noise, bad headers and frames that start inside
// others.
#include <cstdint>

namespace kestrix::link {

constexpr uint8_t kReceiveFrame = 0;
constexpr uint8_t kReceiveTimeout = 1;
constexpr uint8_t kReceiveCrcError = 2;

// buffer: at least kDdcmpFrameBufferSize bytes. Returns 0 with the frame from byte 0, 1 on
// time-out, 2 when a data message arrived with a bad payload CRC (its header is in the buffer).
// The overall time is examined only between frames; each byte waits at most the inter-byte time.
// Past the overall time at most two of the largest frames' bytes are taken, then 1 is returned.
uint8_t DdcmpReceiveFrame(uint8_t port, uint8_t* buffer, uint32_t overallMs, uint32_t interByteMs,
                          uint8_t crcMode, uint8_t station);

} // namespace kestrix::link
