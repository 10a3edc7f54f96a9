#include "kestrix/link/ComPort.h"

#include "platform/core/SteadyClock.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrix::link {

std::array<ComPort, kComPortCount> ComPortTable;

namespace {

using platform::Milliseconds;

// The longest a wait goes on past its full length, or a purge waits, for a simulated peer in this
// process that is busy answering. A machine kept busy by other work can hold such a peer back for
// longer than any time-out of the link (a reply wait at 115200 baud is 20 ms), which a unit of its
// own never is; only a peer that stays busy this long ends the wait.
constexpr int64_t kPeerBusyCeilingMs = 30000;

ComPort* Record(uint8_t port) {
    if (port < 1 || port > kComPortCount)
        return nullptr;
    return &ComPortTable[port - 1];
}

ComPort* OpenRecord(uint8_t port) {
    ComPort* rec = Record(port);
    return rec && rec->handle && rec->handle->IsOpen() ? rec : nullptr;
}

// Port number of a "COM%d" name, 0 when the name does not match or is out of range.
uint8_t PortOfName(const std::string& name) {
    int n = 0;
    if (std::sscanf(name.c_str(), "COM%d", &n) != 1 || n < 1 || n > kComPortCount)
        return 0;
    return static_cast<uint8_t>(n);
}

const platform::SteadyTime g_start = platform::SteadyClock::Now();

// Opening and closing ports: two threads (a collection and the device side it talks to, say) may
// each open a port of the table at the same time.
std::mutex g_openClose;

} // namespace

int32_t TimeNow() {
    const auto ms = std::chrono::duration_cast<Milliseconds>(platform::SteadyClock::Now() - g_start);
    return static_cast<int32_t>(static_cast<uint32_t>(ms.count()));
}

TimeLimit TimeLimitAfter(uint32_t milliseconds) {
    const auto scaled = platform::Scaled(Milliseconds(milliseconds)).count();
    const auto now = static_cast<uint32_t>(TimeNow());
    return {static_cast<int32_t>(now + static_cast<uint32_t>(scaled)),
            static_cast<int32_t>(now + milliseconds)};
}

bool TimeExpired(int32_t deadline) {
    // Signed difference, so that the comparison survives the clock's wrap.
    return static_cast<int32_t>(static_cast<uint32_t>(TimeNow()) - static_cast<uint32_t>(deadline)) > 0;
}

namespace {

// A shortened wait on the port may end (see ComTimeUp).
bool QuietLine(const ComPort* rec) {
    return platform::ShortenedWaitMayEnd([rec] { return rec && rec->handle->InputWaiting(); });
}

} // namespace

void TimeSleep(uint32_t milliseconds) {
    platform::SleepScaled(Milliseconds(milliseconds));
}

uint8_t ComOpen(const std::string& name, uint16_t inQueue, uint16_t outQueue) {
    std::lock_guard lock(g_openClose);
    uint8_t port = 0;
    std::string path;
    if (!name.empty() && name[0] == '/') {
        for (uint8_t n = 1; n <= kComPortCount && port == 0; ++n)
            if (!OpenRecord(n))
                port = n;
        path = name;
    } else {
        port = PortOfName(name);
        if (port != 0)
            path = *platform::SerialPort::DevicePathOf("COM" + std::to_string(port));
    }
    if (port == 0 || OpenRecord(port))
        return 0;
    auto handle = std::make_unique<platform::SerialPort>();
    if (!handle->Open(path))
        return 0;
    ComPort& rec = ComPortTable[port - 1];
    rec.handle = std::move(handle);
    rec.earliestWrite = 0;
    rec.turnaroundFactor = 10;
    rec.readTimeoutMs = -1;
    rec.lineFree = {};
    if (auto settings = rec.handle->ReadSettings())
        rec.lineSettings = *settings;
    ComSetQueues(port, inQueue, outQueue);
    return port;
}

bool ComSetQueues(uint8_t port, uint16_t inQueue, uint16_t outQueue) {
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return false;
    // The system's queues need no sizing here; the sizes are kept for the record.
    rec->inQueue = inQueue;
    rec->outQueue = outQueue;
    return true;
}

platform::SerialPort::Parity ComParityOfLetter(char parity) {
    switch (parity) {
    case 'E':
        return platform::SerialPort::Parity::Even;
    case 'O':
        return platform::SerialPort::Parity::Odd;
    case 'M':
        return platform::SerialPort::Parity::Mark;
    case 'S':
        return platform::SerialPort::Parity::Space;
    default:
        return platform::SerialPort::Parity::None;
    }
}

bool ComConfigure(uint8_t port, uint32_t baud, char parity, uint8_t dataBits, uint8_t stopBits,
                  uint8_t ctsFlag) {
    ComPort* rec = OpenRecord(port);
    if (!rec || !rec->handle->ReadSettings())
        return false;
    platform::SerialPort::LineSettings s;
    s.baud = baud;
    s.parity = ComParityOfLetter(parity);
    s.dataBits = dataBits;
    s.stopBits = stopBits == 2 ? 2 : 1;
    s.ctsFlow = ctsFlag == 1;
    if (!rec->handle->Configure(s))
        return false;
    const auto back = rec->handle->ReadSettings();
    if (!back)
        return false;
    rec->lineSettings = *back;
    return true;
}

bool ComSetReadTimeout(uint8_t port, uint32_t milliseconds) {
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return false;
    rec->readTimeoutMs = static_cast<int32_t>(platform::Scaled(Milliseconds(milliseconds)).count());
    rec->readTimeoutFullMs = static_cast<int32_t>(milliseconds);
    return true;
}

uint32_t ComWrite(uint8_t port, const uint8_t* data, uint32_t length) {
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return 0;
    // A write leaves the reads waiting for their full count, as the write time-outs do.
    rec->readTimeoutMs = -1;
    rec->readTimeoutFullMs = -1;
    if (rec->earliestWrite != 0) {
        const int32_t wait = rec->earliestWrite - TimeNow();
        if (wait > 0)
            std::this_thread::sleep_for(Milliseconds(wait));
        rec->earliestWrite = 0;
    }
    const auto timeout = Milliseconds(100) * static_cast<int64_t>(length);
    const platform::SteadyTime start = platform::SteadyClock::Now();
    const size_t written = rec->handle->Write(data, length, timeout);
    // The reply wait that follows must not run while the bytes are still being sent (248 bytes
    // take over a second at 2400 baud). Wait for the queue to drain; the bytes' line time, which a
    // line without a queue of its own (a pseudo-terminal) does not show, is kept as the time the
    // line is free, and the reads wait that much longer. Sleeping it out here instead would add
    // a timer's wake-up to every message: the next message would queue no sooner (it follows on
    // the line anyway), and the reply wait would start only when the sleep ends, not when the
    // reply comes.
    rec->handle->Drain(timeout);
    const uint32_t baud = rec->lineSettings.baud;
    if (baud != 0 && written != 0) {
        const double lineNs = static_cast<double>(written) * 10.0 * 1e9 / baud * platform::TimeScale();
        rec->lineFree =
            std::max(rec->lineFree, start) + std::chrono::nanoseconds(static_cast<int64_t>(lineNs));
    }
    return static_cast<uint32_t>(written);
}

namespace {

// Until the bytes written have left the line.
std::chrono::nanoseconds LineBusy(const ComPort& rec) {
    return std::max(std::chrono::nanoseconds(0), rec.lineFree - platform::SteadyClock::Now());
}

// Waits for the bytes written to leave the line (before the line's settings change or it closes).
void WaitLineFree(const ComPort& rec) {
    std::this_thread::sleep_for(LineBusy(rec));
}

} // namespace

bool ComTimeUp(uint8_t port, const TimeLimit& limit) {
    if (TimeExpired(limit.full)) {
        const auto ceiling = static_cast<int32_t>(static_cast<uint32_t>(limit.full) +
                                                  static_cast<uint32_t>(kPeerBusyCeilingMs));
        return TimeExpired(ceiling) || QuietLine(OpenRecord(port));
    }
    if (limit.at == limit.full || !TimeExpired(limit.at))
        return false;
    return QuietLine(OpenRecord(port));
}

int32_t ComLineBusyMs(uint8_t port) {
    const ComPort* rec = OpenRecord(port);
    if (!rec)
        return 0;
    const auto busy = LineBusy(*rec);
    return static_cast<int32_t>(std::chrono::ceil<Milliseconds>(busy).count());
}

bool ComLineLost(uint8_t port) {
    const ComPort* rec = OpenRecord(port);
    return rec == nullptr || rec->handle->HungUp();
}

uint32_t ComRead(uint8_t port, uint8_t* buffer, uint32_t length) {
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return 0;
    size_t got = 0;
    if (length == 0) {
        got = rec->handle->ReadQueued(buffer, rec->handle->QueuedInput());
    } else {
        // The time-out runs from when our own bytes have left the line.
        const auto start = platform::SteadyClock::Now();
        Milliseconds timeout(rec->readTimeoutMs);
        const Milliseconds busy = std::chrono::ceil<Milliseconds>(LineBusy(*rec));
        if (rec->readTimeoutMs >= 0)
            timeout += busy;
        got = rec->handle->Read(buffer, length, timeout);
        // A time-out that found the line short waits on while a simulated peer is busy (see
        // ComTimeUp): a shortened one up to its full length and on, any one up to the ceiling.
        if (got < length && rec->readTimeoutMs >= 0) {
            const auto ceiling =
                start + Milliseconds(rec->readTimeoutFullMs) + busy + Milliseconds(kPeerBusyCeilingMs);
            while (got < length && !rec->handle->HungUp() && platform::SteadyClock::Now() < ceiling &&
                   !QuietLine(rec))
                got += rec->handle->Read(buffer + got, length - got, Milliseconds(2));
        }
    }
    // Turnaround: the unit needs this long to switch from sending to receiving.
    const uint32_t baud = rec->lineSettings.baud;
    if (baud != 0) {
        const uint32_t ms = rec->turnaroundFactor * 10000u / baud;
        const auto scaled = static_cast<uint32_t>(platform::Scaled(Milliseconds(ms)).count());
        rec->earliestWrite = static_cast<int32_t>(static_cast<uint32_t>(TimeNow()) + scaled);
        if (rec->earliestWrite == 0) // 0 means no wait
            rec->earliestWrite = 1;
    }
    return static_cast<uint32_t>(got);
}

bool ComReadByte(uint8_t port, uint8_t* byte) {
    return ComRead(port, byte, 1) == 1;
}

uint32_t ComGetErrors(uint8_t port) {
    // A termios line reports no error mask; framing and parity errors reach the receiver as
    // bytes that fail the CRC.
    (void)port;
    return 0;
}

bool ComSetBaud(uint8_t port, uint32_t baud) {
    ComPort* rec = OpenRecord(port);
    if (!rec || !rec->handle->ReadSettings())
        return false;
    WaitLineFree(*rec);
    if (!rec->handle->SetBaud(baud))
        return false;
    rec->lineSettings.baud = baud;
    return true;
}

uint32_t ComGetBaud(uint8_t port) {
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return 0;
    const uint32_t baud = rec->handle->GetBaud();
    if (baud != 0)
        rec->lineSettings.baud = baud;
    return baud;
}

bool ComPurge(uint8_t port, uint8_t what) {
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return false;
    if ((what & 1) != 0) {
        // A simulated peer in this process (tests) answers what it was sent before the purge
        // first, as a unit of its own would have by now: a busy machine that holds the peer back
        // must not leave those answers on the line, where each exchange after the purge would
        // take the one before's.
        const platform::SteadyTime end = platform::SteadyClock::Now() + Milliseconds(kPeerBusyCeilingMs);
        while (!platform::ShortenedWaitMayEnd([] { return false; }) && platform::SteadyClock::Now() < end)
            std::this_thread::sleep_for(Milliseconds(1));
    }
    return rec->handle->Purge((what & 2) != 0, (what & 1) != 0);
}

bool ComSetTurnaround(uint8_t port, uint8_t factor) {
    ComPort* rec = Record(port);
    if (!rec)
        return false;
    rec->turnaroundFactor = factor;
    return true;
}

bool ComClose(uint8_t port) {
    std::lock_guard lock(g_openClose);
    ComPort* rec = OpenRecord(port);
    if (!rec)
        return false;
    WaitLineFree(*rec); // closing purges the line
    rec->handle->Close();
    rec->handle.reset();
    return true;
}

uint32_t ComBytesQueued(uint8_t port) {
    ComPort* rec = OpenRecord(port);
    return rec ? static_cast<uint32_t>(rec->handle->QueuedInput()) : 0;
}

} // namespace kestrix::link
