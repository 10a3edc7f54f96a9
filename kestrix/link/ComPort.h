#pragma once
// The serial port driver of the device link: plain functions over a table of seven port records,
// addressed by port number 1 to 7. Writes wait for the turnaround time after the last read; a
// millisecond clock with two deadline functions serves the time-outs of the layers above. Every
// time-out and delay goes through platform::Scaled, so tests on a silent unit run fast.
#include "platform/serial/SerialPort.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrix::link {

struct ComPort {
    std::unique_ptr<platform::SerialPort> handle; // null: closed
    platform::SerialPort::LineSettings lineSettings;
    int32_t earliestWrite = 0;      // clock value before which no write starts; 0: no wait
    uint32_t turnaroundFactor = 10; // character times between a read and the next write
    int32_t readTimeoutMs = -1;     // scaled; -1: a read waits for its full count
    int32_t readTimeoutFullMs = -1; // the same unscaled (see ComTimeUp)
    // When the bytes written so far have left the line (their line time from the write on).
    std::chrono::steady_clock::time_point lineFree{};
    uint16_t inQueue = 0;
    uint16_t outQueue = 0;
};

constexpr int kComPortCount = 7;
extern std::array<ComPort, kComPortCount> ComPortTable;

// Port name "COM1".."COM7", or an absolute device path (which takes the first free record).
// Returns the port number, 0 on failure.
uint8_t ComOpen(const std::string& name, uint16_t inQueue, uint16_t outQueue);
bool ComSetQueues(uint8_t port, uint16_t inQueue, uint16_t outQueue);
// Parity letter "E", "O", "M", "S"; anything else no parity. Stop bits 2 gives two, else one.
bool ComConfigure(uint8_t port, uint32_t baud, char parity, uint8_t dataBits, uint8_t stopBits,
                  uint8_t ctsFlag);
// The parity of a letter as ComConfigure reads it.
platform::SerialPort::Parity ComParityOfLetter(char parity);
bool ComSetReadTimeout(uint8_t port, uint32_t milliseconds);
// Returns when the system has taken the bytes (a real port's output drained). Their line time
// may still be running: the reads after it wait that much longer (ComLineBusyMs), so a reply wait
// still starts when the message is out, and it ends when the first byte comes rather than on a
// timer.
uint32_t ComWrite(uint8_t port, const uint8_t* data, uint32_t length);
// Milliseconds (rounded up) until the bytes written so far have left the line; 0 when it is free.
int32_t ComLineBusyMs(uint8_t port);
// True when the port is closed or its line is gone (the far end hung up, the device failed):
// nothing more can pass, so waiting for an answer is pointless.
bool ComLineLost(uint8_t port);
// Length 0 reads everything queued.
uint32_t ComRead(uint8_t port, uint8_t* buffer, uint32_t length);
bool ComReadByte(uint8_t port, uint8_t* byte);
uint32_t ComGetErrors(uint8_t port);
bool ComSetBaud(uint8_t port, uint32_t baud);
uint32_t ComGetBaud(uint8_t port);
// Bit 1: output, bit 0: input. A purge of the input waits first while a simulated peer in this
// process is busy answering (see platform::ShortenedWaitMayEnd), up to a ceiling of seconds, so
// that what it answers to messages before the purge is purged too, however busy the machine.
bool ComPurge(uint8_t port, uint8_t what);
bool ComSetTurnaround(uint8_t port, uint8_t factor);
bool ComClose(uint8_t port);
uint32_t ComBytesQueued(uint8_t port);

// Milliseconds since the program started, on a steady clock.
int32_t TimeNow();
// The end of a time-out: the clock now plus the scaled milliseconds (at), and plus the
// milliseconds themselves (full). The two are the same in the programs.
struct TimeLimit {
    int32_t at = 0;
    int32_t full = 0;
};
TimeLimit TimeLimitAfter(uint32_t milliseconds);
// True when the clock now is past the deadline.
bool TimeExpired(int32_t deadline);
// True when a wait on the port for the limit is over: past its scaled end (its full end in the
// programs) while the line is quiet (nothing to read and no simulated peer busy, see
// platform::ShortenedWaitMayEnd), and past a ceiling of seconds after its full end whatever the
// line. A time-out in a test thus ends on a silence made on purpose, never on a peer that a busy
// machine keeps from answering in time. With no simulated peer in the process the line is quiet
// (nothing waits past the full end). Reads with a read time-out wait the same way.
bool ComTimeUp(uint8_t port, const TimeLimit& limit);
// Sleeps for the (scaled) milliseconds.
void TimeSleep(uint32_t milliseconds);

} // namespace kestrix::link
