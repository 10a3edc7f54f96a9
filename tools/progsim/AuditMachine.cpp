/*
 * Plays the machine's end of a DDCMP link on a thread of its own. The thread cuts the bytes read
 * into frames, checks their numbering, serves the requests in them and queues the replies. Only
 * the front of the queue is on the line at a time; its ACK releases the next. The mutex guards the
 * counters, which other threads may read, while the numbering, the input and the queue are used by
 * the machine's thread alone.
 */
#include "tools/progsim/AuditMachine.h"

#include "kestrix/link/DdcmpMessages.h"
#include "platform/core/SteadyClock.h"

#include <chrono>

namespace progsim {

using namespace kestrix::link;

namespace {

// Goes into each message sent; frames for another station get no answer.
constexpr uint8_t kStation = 1;

// Drops the CRC a builder appended: the machine adds its own when it sends.
std::vector<uint8_t> Payload(const uint8_t* built, size_t lengthWithCrc) {
    // The length counts the two CRC bytes, so it must be at least 2.
    return std::vector<uint8_t>(built, built + lengthWithCrc - 2);
}

} // namespace

AuditMachine::AuditMachine(MachineOptions options) : m_options(std::move(options)) {}

// A std::thread still joinable when destroyed ends the process, so the thread is joined here at
// the latest.
AuditMachine::~AuditMachine() {
    Stop();
}

bool AuditMachine::Start() {
    if (!m_terminal.Open())
        return false;
    // Set before the thread starts, or Run could find it false and return at once.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    // A program in this process waiting with shortened time-outs may stop waiting only while the
    // machine is silent on purpose.
    m_probe = platform::AddPeerProbe([this] {
        // Noise is asked first, as it wins when silent is set too.
        if (m_options.noise)
            return platform::PeerState::Babbling;
        if (m_options.silent || m_terminal.WaitsForInput())
            return platform::PeerState::Silent;
        return platform::PeerState::Busy;
    });
    return true;
}

// The probe goes first because it uses this object and its terminal; the terminal is closed only
// after the join, when the thread can no longer read it.
void AuditMachine::Stop() {
    if (m_probe != 0)
        platform::RemovePeerProbe(m_probe);
    m_probe = 0;
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    m_terminal.Close();
}

MachineCounters AuditMachine::Counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

// A silent or noisy machine still takes its input but drops it, so no frame is handled and no
// counter moves. The fixed seed gives the same noise on every run.
void AuditMachine::Run() {
    uint32_t seed = 12345;
    std::vector<uint8_t> frame;
    while (m_running) {
        if (m_options.silent || m_options.noise) {
            uint8_t sink[4096];
            m_terminal.Read(sink, sizeof sink, std::chrono::milliseconds(1));
            if (m_options.noise) {
                uint8_t noise[64];
                for (uint8_t& b : noise) {
                    seed = seed * 1103515245u + 12345u;
                    b = static_cast<uint8_t>(seed >> 16);
                }
                m_terminal.Write(noise, sizeof noise);
            }
            continue;
        }
        if (NextFrame(frame))
            Handle(frame);
    }
}

// Returns one whole frame, or false when a read brings nothing, which lets Run look at m_running
// again. Bytes of an unfinished frame stay in m_input for the next call, as do those of a
// following frame.
bool AuditMachine::NextFrame(std::vector<uint8_t>& frame) {
    for (;;) {
        size_t skip = 0;
        while (skip < m_input.size() && m_input[skip] != kDdcmpControl && m_input[skip] != kDdcmpData)
            ++skip;
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(skip));
        if (m_input.size() >= kDdcmpHeaderSize) {
            // The CRC taken over a header and its own CRC is 0 when intact. Otherwise just one
            // byte is dropped, since the true start may lie among the next ones.
            if (DdcmpCrc16(m_input.data(), kDdcmpHeaderSize, 0) != 0) {
                m_input.erase(m_input.begin());
                continue;
            }
            size_t total = kDdcmpHeaderSize;
            // A control message is a header alone; a data message with 16 bytes of data adds 18,
            // its CRC included. That CRC is left to Handle, which can answer with a NAK.
            if (m_input[0] == kDdcmpData)
                total += DdcmpDataCount(m_input.data()) + 2u;
            if (m_input.size() >= total) {
                frame.assign(m_input.begin(), m_input.begin() + static_cast<long>(total));
                m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(total));
                return true;
            }
        }
        uint8_t chunk[4096];
        const size_t n = m_terminal.Read(chunk, sizeof chunk, std::chrono::milliseconds(20));
        if (n == 0)
            return false;
        m_input.insert(m_input.end(), chunk, chunk + n);
    }
}

void AuditMachine::SendControl(uint8_t type, uint8_t b2, uint8_t b3) {
    uint8_t msg[8] = {kDdcmpControl, type, b2, b3, 0, kStation, 0, 0};
    const uint16_t crc = DdcmpCrc16(msg, 6, 0);
    msg[6] = static_cast<uint8_t>(crc >> 8);
    msg[7] = static_cast<uint8_t>(crc & 0xFF);
    m_terminal.Write(msg, sizeof msg);
}

// m_N is the number of the front message, so with m_N 5 and two messages waiting the new one gets
// 7; numbers wrap from 255 to 0.
void AuditMachine::Queue(std::vector<uint8_t> payload, bool flagB) {
    Outgoing out;
    out.payload = std::move(payload);
    out.flagB = flagB;
    out.number = static_cast<uint8_t>(m_N + m_pending.size());
    m_pending.push_back(std::move(out));
    if (m_pending.size() == 1)
        SendFront();
}

// Needs a non-empty queue. The message stays queued until its ACK, so it can be sent again under
// the same number, with a response number made afresh from m_R: when message 3 was the last
// received, that is 3 by the standard and 4 otherwise.
void AuditMachine::SendFront() {
    const Outgoing& out = m_pending.front();
    // The standard names the last message received; the program's link the next one expected.
    const uint8_t response = m_options.standardNumbering ? static_cast<uint8_t>(m_R - 1) : m_R;
    std::vector<uint8_t> msg(kDdcmpHeaderSize + out.payload.size() + 2);
    DdcmpBuildDataHeader(msg.data(), 0, static_cast<uint16_t>(out.payload.size()), 0, out.flagB ? 1 : 0,
                         response, out.number, kStation);
    std::copy(out.payload.begin(), out.payload.end(), msg.begin() + kDdcmpHeaderSize);
    const uint16_t crc = DdcmpCrc16(out.payload.data(), out.payload.size(), 0);
    msg[msg.size() - 2] = static_cast<uint8_t>(crc >> 8);
    msg[msg.size() - 1] = static_cast<uint8_t>(crc & 0xFF);
    m_terminal.Write(msg.data(), msg.size());
}

void AuditMachine::Handle(const std::vector<uint8_t>& frame) {
    const uint8_t* f = frame.data();
    if (f[5] != kStation)
        return;
    if (f[0] == kDdcmpControl) {
        if (f[1] == kTypeStart) {
            {
                std::lock_guard lock(m_mutex);
                ++m_counters.starts;
            }
            // A START begins both numberings again and drops waiting replies, but the counts of
            // reads and logs already served run on.
            m_R = 1;
            m_N = 1;
            m_pending.clear();
            SendControl(kTypeStack, 0x40, 0);
        } else if (f[1] == kTypeAck) {
            // Only an ACK of the front message counts; a late or repeated one changes nothing.
            if (!m_pending.empty() && f[3] == m_pending.front().number) {
                m_pending.pop_front();
                ++m_N;
                if (!m_pending.empty())
                    SendFront();
            }
        } else if (f[1] == kTypeNak) {
            {
                std::lock_guard lock(m_mutex);
                ++m_counters.naksReceived;
            }
            if (!m_pending.empty())
                SendFront();
        }
        return;
    }
    const size_t length = DdcmpDataCount(f);
    // m_R stays as it is, so the same message is accepted when sent again.
    if (DdcmpCrc16(f + kDdcmpHeaderSize, length + 2, 0) != 0) {
        SendControl(kTypeNak, 0x42, static_cast<uint8_t>(m_R - 1));
        return;
    }
    const uint8_t message = f[4];
    // A repeat is acknowledged but not served or counted twice. The cast matters at the wrap: with
    // m_R 0 the last message was 255, not -1.
    if (message == static_cast<uint8_t>(m_R - 1)) {
        SendControl(kTypeAck, 0x40, message); // heard again
        if (!m_pending.empty())
            SendFront();
        return;
    }
    if (message != m_R) {
        SendControl(kTypeNak, 0x40, static_cast<uint8_t>(m_R - 1));
        return;
    }
    // Advanced before any reply is built, because without a separate ACK the reply's response
    // number is what acknowledges this request.
    ++m_R;
    const uint8_t* payload = f + kDdcmpHeaderSize;
    if (length >= 2 && payload[0] == kPayloadBlock) {
        {
            std::lock_guard lock(m_mutex);
            m_counters.blocks.emplace_back(payload + 2, payload + length);
            m_counters.blockFlagB.push_back(DdcmpFlagB(f));
        }
        SendControl(kTypeAck, 0x40, message);
        return;
    }
    // Finis gets no reply that could acknowledge it, so it is always given an ACK.
    const bool finis = length >= 2 && payload[0] == kPayloadRequest && payload[1] == 0xFF;
    if (m_options.separateAck || finis)
        SendControl(kTypeAck, 0x40, message);
    if (finis) {
        std::lock_guard lock(m_mutex);
        ++m_counters.finis;
        return;
    }
    // Emptying the queue lets the first reply to this request go out at once.
    m_pending.clear();
    Serve(payload, length);
}

void AuditMachine::Serve(const uint8_t* p, size_t length) {
    if (length < 2 || p[0] != kPayloadRequest)
        return;
    uint8_t built[64];
    switch (p[1]) {
    case 0xE0: {
        bool accepted = length >= 16;
        // The codes come high byte first: 0x12 0x34 is 0x1234. A mismatch, like a short request,
        // is still answered, with 0 for accepted.
        if (accepted && m_options.checkCodes)
            accepted =
                ((p[3] << 8) | p[4]) == m_options.securityCode && ((p[5] << 8) | p[6]) == m_options.passCode;
        const size_t n =
            DdcmpBuildWhoAreYouReply(built, 0, accepted ? 1 : 0, m_options.securityCode, m_options.passCode,
                                     m_options.serial.data(), 1, 2, m_options.er, m_options.db);
        Queue(Payload(built, n));
        break;
    }
    case 0xE2: {
        {
            std::lock_guard lock(m_mutex);
            ++m_counters.readData;
        }
        if (length < 9)
            return;
        const uint8_t list = p[3];
        const size_t offset = static_cast<size_t>((p[5] << 8) | p[6]);
        // Each request takes the next log file whole, whatever offset it asks for.
        if (list == 4) {
            if (m_logsServed < m_options.logFiles.size())
                QueueData(list, 0, m_options.logFiles[m_logsServed++]);
            else
                Queue(Payload(built, DdcmpBuildReadDataReply(built, 0, 0, list, 0, 0)));
            return;
        }
        const std::string& data = m_options.auditData;
        // With readsServed 2 the third read is refused; a negative value sets no limit. Refused
        // reads are not counted.
        const bool served = m_options.readsServed < 0 || m_readsServed < m_options.readsServed;
        // The offset test also refuses empty data, and keeps QueueData's subtraction from going
        // below zero.
        if (m_options.refuseReadData || !served || offset >= data.size()) {
            Queue(Payload(built, DdcmpBuildReadDataReply(built, 0, 0, list, 0, 0)));
            return;
        }
        ++m_readsServed;
        QueueData(list, offset, data);
        break;
    }
    case 0xE3: {
        std::lock_guard lock(m_mutex);
        ++m_counters.writeData;
    }
        m_expectedBlock = 1;
        Queue(Payload(built, DdcmpBuildWriteDataReply(built, 0, 1)));
        break;
    case 0xE4: {
        std::vector<uint8_t> reply = {kPayloadResponse, 0xE4, 0x01};
        Queue(std::move(reply));
        break;
    }
    case 0xC1:
        Queue({kPayloadResponse, 0xC1, 0x01});
        break;
    case 0xD6:
        // Sizes 2 and 3 give the data 0 1 and then 1 2 3; with no sizes nothing is sent.
        for (size_t i = 0; i < m_options.d6Replies.size(); ++i) {
            std::vector<uint8_t> reply = {kPayloadResponse, 0xD6, 0x01};
            for (size_t k = 0; k < m_options.d6Replies[i]; ++k)
                reply.push_back(static_cast<uint8_t>(i + k));
            Queue(std::move(reply), i + 1 == m_options.d6Replies.size());
        }
        break;
    default:
        break;
    }
}

// The offset must not lie past the end of the data. From offset 0, 250 bytes in blocks of 100 make
// blocks 1, 2 and 3 of 100, 100 and 50 bytes, flag B on the third. An empty log file gives the
// reply alone.
void AuditMachine::QueueData(uint8_t list, size_t offset, const std::string& data) {
    uint8_t built[16];
    const size_t remaining = data.size() - offset;
    const auto replyLength = static_cast<uint16_t>(m_options.lengthInReply ? remaining : 65535);
    Queue(Payload(built,
                  DdcmpBuildReadDataReply(built, 0, 1, list, static_cast<uint16_t>(offset), replyLength)));
    uint8_t block = 1;
    // blockData must be above zero, or pos would never advance.
    for (size_t pos = offset; pos < data.size(); pos += m_options.blockData, ++block) {
        const size_t n = std::min<size_t>(m_options.blockData, data.size() - pos);
        std::vector<uint8_t> payload = {kPayloadBlock, block};
        payload.insert(payload.end(), data.begin() + static_cast<long>(pos),
                       data.begin() + static_cast<long>(pos + n));
        Queue(std::move(payload), pos + n >= data.size());
    }
}

} // namespace progsim
