#include "tools/progsim/ProgrammerUnit.h"

#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyRobot.h"

#include "kestrix/link/DdcmpMessages.h"
#include "platform/core/SteadyClock.h"

#include <algorithm>

namespace progsim {

using namespace kestrix::link;

namespace {

constexpr uint8_t kNoise[] = {0xFF, 0x00, 0x05, 0x13, 0x81, 0x11, 0x05, 0x02, 0x55};

bool IsControlType(uint8_t b) {
    return b == kTypeStart || b == kTypeStack || b == kTypeAck || b == kTypeNak;
}

constexpr std::pair<Fault, const char*> kFaultNames[] = {
    {Fault::Silence, "silence"},
    {Fault::Noise, "noise"},
    {Fault::BadCrc, "bad-crc"},
    {Fault::Nak, "nak"},
    {Fault::SlowAnswer, "slow"},
    {Fault::DropAck, "drop-ack"},
    {Fault::IgnoreHostAck, "ignore-ack"},
    {Fault::HangUp, "hang-up"},
    {Fault::AnswerFinis, "answer-finis"},
    {Fault::BadKind, "bad-kind"},
    {Fault::LongRead, "long-read"},
    {Fault::EmptyPieces, "empty-pieces"},
    {Fault::RefuseRead, "refuse-read"},
    {Fault::TakeMedium, "take-medium"},
    {Fault::RefuseAfterWrite, "refuse-after-write"},
    {Fault::RefuseAfterPart, "refuse-after-part"},
};

// The faults of commands that the request with the code may play.
std::vector<Fault> CommandFaults(uint8_t code) {
    switch (code) {
    case 0xFF:
        return {Fault::TakeMedium, Fault::AnswerFinis};
    case 0xD0:
        return {Fault::TakeMedium, Fault::BadKind};
    case 0xD2:
    case 0xD4:
        return {Fault::TakeMedium, Fault::LongRead, Fault::EmptyPieces, Fault::RefuseRead};
    case 0xD3:
    case 0xD5:
    case 0xD9:
    case 0xDD:
        return {Fault::TakeMedium, Fault::RefuseAfterWrite, Fault::RefuseAfterPart};
    default:
        return {Fault::TakeMedium};
    }
}

// Undoes on `medium` the second half of what a write changed since `before`: of the bytes of its
// memory that changed, the first half (rounded up) stays; failing those, of the bytes of its own
// code (the first; a key that had none had all bytes FF there).
void KeepFirstHalfOfChange(const Medium& before, Medium& medium) {
    const auto keepHalf = [](const auto& old, auto& now) {
        std::vector<size_t> changed;
        for (size_t i = 0; i < std::min(old.size(), now.size()); ++i)
            if (old[i] != now[i])
                changed.push_back(i);
        for (size_t k = (changed.size() + 1) / 2; k < changed.size(); ++k)
            now[changed[k]] = old[changed[k]];
        return !changed.empty();
    };
    if (keepHalf(before.memory, medium.memory) || medium.codes.empty())
        return;
    KeyCode old;
    old.fill(0xFF);
    if (!before.codes.empty())
        old = before.codes.front();
    keepHalf(old, medium.codes.front());
}

constexpr std::pair<UnitKind, const char*> kKindNames[] = {
    {UnitKind::Key, "key"},
    {UnitKind::Card, "card"},
    {UnitKind::KeyAndCard, "key-and-card"},
};

std::string Hex(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

// The name a table of values and names gives a value ("" for none), and the value of a name.
template <class Value, size_t N>
const char* NameIn(const std::pair<Value, const char*> (&table)[N], Value value) {
    for (const auto& [v, name] : table)
        if (v == value)
            return name;
    return "";
}

template <class Value, size_t N>
std::optional<Value> ValueIn(const std::pair<Value, const char*> (&table)[N], const std::string& name) {
    for (const auto& [v, n] : table)
        if (name == n)
            return v;
    return std::nullopt;
}

} // namespace

const char* FaultName(Fault fault) {
    return NameIn(kFaultNames, fault);
}

std::optional<Fault> FaultOfName(const std::string& name) {
    return ValueIn(kFaultNames, name);
}

std::vector<Fault> AllFaults() {
    std::vector<Fault> faults;
    for (const auto& entry : kFaultNames)
        faults.push_back(entry.first);
    return faults;
}

const char* UnitKindName(UnitKind kind) {
    return NameIn(kKindNames, kind);
}

std::optional<UnitKind> UnitKindOfName(const std::string& name) {
    return ValueIn(kKindNames, name);
}

ProgrammerUnit::ProgrammerUnit(UnitOptions options) : m_options(std::move(options)) {
    InstallDefaultCommands();
    InstallCardCommands(*this);
    if (m_options.robot) {
        m_robot = std::make_unique<KeyRobot>();
        m_robot->Install(*this);
    }
}

ProgrammerUnit::~ProgrammerUnit() {
    Stop();
}

bool ProgrammerUnit::Start() {
    if (m_running)
        return true;
    if (!m_terminal.Open())
        return false;
    m_terminal.SetPacing(m_options.pacing);
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    // A program in this process that waits for the unit with shortened time-outs (tests) may
    // stop waiting only while the unit is silent on purpose.
    m_probe = platform::AddPeerProbe([this] {
        if (std::chrono::steady_clock::now().time_since_epoch().count() < m_holdUntil.load())
            return platform::PeerState::Silent;
        return m_terminal.WaitsForInput() ? platform::PeerState::Silent : platform::PeerState::Busy;
    });
    return true;
}

void ProgrammerUnit::Stop() {
    if (m_probe != 0)
        platform::RemovePeerProbe(m_probe);
    m_probe = 0;
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    m_terminal.Close();
}

void ProgrammerUnit::PresentMedium(Medium medium) {
    std::lock_guard lock(m_mutex);
    m_medium = std::move(medium);
    m_medium->loggedSector = -1; // a card presented anew has no sector open
    m_codeAccepted = false;
}

std::optional<Medium> ProgrammerUnit::RemoveMedium() {
    std::lock_guard lock(m_mutex);
    std::optional<Medium> removed = std::move(m_medium);
    m_medium.reset();
    m_codeAccepted = false;
    return removed;
}

std::optional<Medium> ProgrammerUnit::CurrentMedium() const {
    std::lock_guard lock(m_mutex);
    return m_medium;
}

void ProgrammerUnit::WithMedium(const std::function<void(Medium*)>& f) {
    std::lock_guard lock(m_mutex);
    f(m_medium ? &*m_medium : nullptr);
}

void ProgrammerUnit::InjectFault(Fault fault, int count, uint32_t delayMs) {
    std::lock_guard lock(m_mutex);
    m_faults[fault] = {count, delayMs};
}

void ProgrammerUnit::SetFaultsAfter(int requests) {
    std::lock_guard lock(m_mutex);
    m_faultsAfter = requests;
}

std::optional<Medium> ProgrammerUnit::TakenMedium() const {
    std::lock_guard lock(m_mutex);
    return m_taken;
}

void ProgrammerUnit::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

int ProgrammerUnit::FaultsLeft() const {
    std::lock_guard lock(m_mutex);
    int left = 0;
    for (const auto& [fault, occasions] : m_faults)
        left += std::max(occasions.first, 0);
    return left;
}

UnitCounters ProgrammerUnit::Counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

std::string ProgrammerUnit::Identification() const {
    if (m_options.identification)
        return *m_options.identification;
    switch (m_options.kind) {
    case UnitKind::Key:
        return KeyUnitIdentification;
    case UnitKind::Card:
        return CardUnitIdentification;
    case UnitKind::KeyAndCard:
        break;
    }
    std::lock_guard lock(m_mutex);
    return m_medium && IsCardKind(m_medium->kind) ? CardUnitIdentification : KeyUnitIdentification;
}

void ProgrammerUnit::SetCommandHandler(uint8_t code, CommandHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handlers[code] = std::move(handler);
}

ProgrammerUnit::CommandHandler ProgrammerUnit::GetCommandHandler(uint8_t code) const {
    std::lock_guard lock(m_mutex);
    auto it = m_handlers.find(code);
    return it == m_handlers.end() ? CommandHandler{} : it->second;
}

void ProgrammerUnit::SetStatusFlags(uint8_t first, uint8_t second) {
    std::lock_guard lock(m_mutex);
    m_flag1 = first;
    m_flag2 = second;
}

std::pair<uint8_t, uint8_t> ProgrammerUnit::StatusFlags() const {
    std::lock_guard lock(m_mutex);
    return {m_flag1, m_flag2};
}

bool ProgrammerUnit::TakeFault(Fault fault, uint32_t* delayMs) {
    std::lock_guard lock(m_mutex);
    auto it = m_faults.find(fault);
    if (it == m_faults.end() || it->second.first <= 0 || m_counters.requests < m_faultsAfter)
        return false;
    if (delayMs)
        *delayMs = it->second.second;
    if (--it->second.first == 0)
        m_faults.erase(it);
    if (m_options.log)
        m_options.log(std::string("fault ") + FaultName(fault));
    return true;
}

void ProgrammerUnit::Run() {
    while (m_running) {
        auto frame = NextFrame();
        if (!frame)
            continue;
        if (m_terminal.Pacing()) {
            // The frame has been on the line for as long as its bytes take at this speed.
            std::this_thread::sleep_until(m_rxLineFree);
        }
        Handle(*frame);
    }
}

// Assembles the next frame from the line: a control message or data message whose header CRC
// holds in either mode (the unit answers in the mode it was spoken to).
std::optional<ProgrammerUnit::Frame> ProgrammerUnit::NextFrame() {
    for (;;) {
        // Drop bytes that cannot begin a frame.
        size_t skip = 0;
        while (skip < m_input.size() && m_input[skip] != kDdcmpControl && m_input[skip] != kDdcmpData)
            ++skip;
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(skip));
        if (m_input.size() >= kDdcmpHeaderSize) {
            const uint8_t* h = m_input.data();
            int mode = -1;
            for (uint8_t m : {m_crcMode, static_cast<uint8_t>(1 - m_crcMode)})
                if (mode < 0 && DdcmpCrc16(h, 8, m) == 0)
                    mode = m;
            const bool shapeOk = h[0] == kDdcmpData || (IsControlType(h[1]) && (h[2] & 0xC0) == 0x40);
            if (mode < 0 || !shapeOk) {
                m_input.erase(m_input.begin());
                continue;
            }
            size_t total = kDdcmpHeaderSize;
            if (h[0] == kDdcmpData)
                total += DdcmpDataCount(h) + 2u;
            if (m_input.size() >= total) {
                Frame frame;
                frame.bytes.assign(m_input.begin(), m_input.begin() + static_cast<long>(total));
                frame.crcMode = static_cast<uint8_t>(mode);
                if (h[0] == kDdcmpData)
                    frame.payloadCrcOk = DdcmpCrc16(frame.bytes.data() + 8, total - 8, frame.crcMode) == 0;
                m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(total));
                return frame;
            }
        }
        if (!m_running)
            return std::nullopt;
        uint8_t chunk[4096];
        const size_t n = m_terminal.Read(chunk, sizeof chunk, std::chrono::milliseconds(20));
        if (n == 0) {
            if (m_input.size() < kDdcmpHeaderSize || !m_running)
                return std::nullopt;
            // A partial frame: wait on, unless the line stays silent (then a lost byte broke it).
            const size_t more = m_terminal.Read(chunk, sizeof chunk, std::chrono::milliseconds(200));
            if (more == 0) {
                m_input.erase(m_input.begin());
                continue;
            }
            m_input.insert(m_input.end(), chunk, chunk + more);
            continue;
        }
        if (m_terminal.Pacing()) {
            const auto now = std::chrono::steady_clock::now();
            m_rxLineFree = std::max(m_rxLineFree, now) + m_terminal.CharacterTime(n);
        }
        m_input.insert(m_input.end(), chunk, chunk + n);
    }
}

void ProgrammerUnit::Handle(const Frame& frame) {
    const uint8_t* f = frame.bytes.data();
    if (f[0] == kDdcmpControl && f[5] != m_options.station)
        return;
    if (f[0] == kDdcmpControl) {
        switch (f[1]) {
        case kTypeStart: {
            std::lock_guard lock(m_mutex);
            m_counters.startCodes.push_back(f[4]);
            m_counters.startCrcModes.push_back(frame.crcMode);
            m_counters.startBauds.push_back(m_terminal.LineBaud());
        }
            if (TakeFault(Fault::Silence))
                return;
            m_crcMode = frame.crcMode;
            HandleStart(f);
            return;
        case kTypeAck: {
            {
                std::lock_guard lock(m_mutex);
                ++m_counters.acksReceived;
            }
            if (TakeFault(Fault::IgnoreHostAck))
                return;
            if (!m_pending.empty() && f[3] == m_N) {
                ++m_N;
                m_pending.pop_front();
                if (!m_pending.empty())
                    SendFront();
            }
            return;
        }
        case kTypeNak: {
            {
                std::lock_guard lock(m_mutex);
                ++m_counters.naksReceived;
                m_counters.nakReasons.push_back(static_cast<uint8_t>(f[2] & 0x3F));
            }
            if (!m_pending.empty())
                SendFront();
            return;
        }
        default:
            return;
        }
    }
    if (f[5] != m_options.station)
        return;
    m_crcMode = frame.crcMode;
    HandleRequest(frame);
}

void ProgrammerUnit::HandleStart(const uint8_t* f) {
    const uint8_t asked = f[4];
    {
        std::lock_guard lock(m_mutex);
        ++m_counters.starts;
        m_counters.lastCrcMode = m_crcMode;
    }
    m_R = 1;
    m_N = 1;
    m_pending.clear();
    m_codeAccepted = false;
    if (asked != 0 && m_options.stackCodes) {
        SendControl(kTypeStack, 0x40, (*m_options.stackCodes)[0], (*m_options.stackCodes)[1]);
        return;
    }
    if (asked == 0 || m_options.maxBaudCode == 0 || asked > 8) {
        SendControl(kTypeStack, 0x40, 0, 0);
        if (m_options.log)
            m_options.log("START code " + std::to_string(asked) + " at " +
                          std::to_string(m_terminal.LineBaud()) + " baud: STACK 0 0");
        return;
    }
    const uint8_t agreed = std::min(asked, m_options.maxBaudCode);
    SendControl(kTypeStack, 0x40, agreed, asked);
    if (m_options.log)
        m_options.log("START code " + std::to_string(asked) + " at " + std::to_string(m_terminal.LineBaud()) +
                      " baud: STACK " + std::to_string(agreed) + " " + std::to_string(asked));
}

void ProgrammerUnit::HandleRequest(const Frame& frame) {
    const uint8_t* f = frame.bytes.data();
    if (!frame.payloadCrcOk) {
        {
            std::lock_guard lock(m_mutex);
            ++m_counters.crcErrors;
        }
        SendControl(kTypeNak, 0x42, m_R, 0);
        return;
    }
    if (TakeFault(Fault::Silence))
        return;
    if (TakeFault(Fault::Nak)) {
        SendControl(kTypeNak, 0x42, m_R, 0);
        return;
    }
    const uint8_t response = f[3];
    const uint8_t message = f[4];
    // A request that acknowledges our last message (the program's ACK was lost) counts as its ACK.
    if (!m_pending.empty() && response == static_cast<uint8_t>(m_N + 1)) {
        ++m_N;
        m_pending.clear();
    }
    if (message == static_cast<uint8_t>(m_R - 1)) {
        // Heard again: the program missed our answer. Acknowledge again, and resend what it has
        // not acknowledged yet.
        {
            std::lock_guard lock(m_mutex);
            ++m_counters.repeats;
        }
        SendAck(message);
        if (!m_pending.empty())
            SendFront();
        return;
    }
    if (message != m_R) {
        SendControl(kTypeNak, 0x40, m_R, 0);
        return;
    }
    const uint8_t* payload = f + kDdcmpHeaderSize;
    const size_t length = DdcmpDataCount(f);
    const bool finis = length >= 2 && payload[0] == kPayloadRequest && payload[1] == 0xFF;
    // Faults of the command are taken before the request counts as served, as silence and NAK are.
    std::vector<Fault> faults;
    if (length >= 2 && payload[0] == kPayloadRequest)
        for (const Fault fault : CommandFaults(payload[1]))
            if (TakeFault(fault))
                faults.push_back(fault);
    if (length >= 2 && payload[0] == kPayloadRequest) {
        // Counted before anything is answered, so that what the program sees is already here.
        std::lock_guard lock(m_mutex);
        ++m_counters.requests;
        m_counters.finis += finis ? 1 : 0;
        m_counters.commands.push_back(payload[1]);
        if (m_counters.requestPayloads.size() < 10000)
            m_counters.requestPayloads.emplace_back(payload, payload + length);
    }
    if (m_options.separateAck || finis)
        SendAck(message);
    if (TakeFault(Fault::HangUp)) {
        m_terminal.HangUp();
        return;
    }
    ++m_R;
    m_pending.clear();
    Serve(payload, length, faults);
    if (m_options.log && length >= 2 && payload[0] == kPayloadRequest) {
        // The status byte of the first reply (payload byte 2 after the header).
        const std::string status = m_pending.empty() || m_pending.front().size() < 3
                                       ? "no reply"
                                       : "status " + std::to_string(m_pending.front()[2]);
        m_options.log("command " + Hex(payload[1]) + (finis ? " (Finis)" : "") + ", " +
                      std::to_string(length) + " bytes: " + std::to_string(m_pending.size()) +
                      " reply message(s), " + status);
    }
    if (!m_pending.empty()) {
        uint32_t delayMs = 0;
        if (TakeFault(Fault::SlowAnswer, &delayMs)) {
            const auto delay = platform::Scaled(std::chrono::milliseconds(delayMs));
            const auto end = std::chrono::steady_clock::now() + delay;
            m_holdUntil =
                std::chrono::time_point_cast<std::chrono::nanoseconds>(end).time_since_epoch().count();
            std::this_thread::sleep_until(end);
        }
        SendFront();
    }
}

void ProgrammerUnit::Serve(const uint8_t* payload, size_t length, const std::vector<Fault>& faults) {
    if (length < 2 || payload[0] != kPayloadRequest)
        return;
    const uint8_t code = payload[1];
    const auto plays = [&faults](Fault fault) {
        return std::find(faults.begin(), faults.end(), fault) != faults.end();
    };
    if (plays(Fault::TakeMedium)) {
        std::lock_guard lock(m_mutex);
        if (m_medium)
            m_taken = std::move(m_medium);
        m_medium.reset();
        m_codeAccepted = false;
    }
    std::vector<uint8_t> reply(kDdcmpFrameBufferSize);
    switch (code) {
    case 0xE0: {
        bool accepted = length >= 16;
        if (accepted) {
            const uint16_t security = static_cast<uint16_t>((payload[3] << 8) | payload[4]);
            const uint16_t pass = static_cast<uint16_t>((payload[5] << 8) | payload[6]);
            if (m_options.checkCodes && (security != m_options.securityCode || pass != m_options.passCode))
                accepted = false;
            std::lock_guard lock(m_mutex);
            m_counters.lastWhoAreYou.assign(payload, payload + length);
        }
        const size_t n = DdcmpBuildWhoAreYouReply(reply.data(), 0, accepted ? 1 : 0, m_options.securityCode,
                                                  m_options.passCode, m_options.serial.data(), m_options.sw,
                                                  m_options.manuf, m_options.er, m_options.blockSize);
        reply.resize(n - 2);
        m_pending.push_back(std::move(reply));
        return;
    }
    case 0xE2:
    case 0xE3:
    case 0xE4: {
        // The unit keeps no EVA-DTS data lists.
        reply.assign({kPayloadResponse, code, 0x00});
        m_pending.push_back(std::move(reply));
        return;
    }
    default:
        break;
    }
    CommandHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_handlers.find(code);
        if (it != m_handlers.end())
            handler = it->second;
    }
    // A write refused part-way: what the medium held before it, to undo the rest.
    std::optional<Medium> before;
    if (plays(Fault::RefuseAfterPart)) {
        std::lock_guard lock(m_mutex);
        before = m_medium;
    }
    std::vector<CommandReply> replies;
    if (handler && plays(Fault::LongRead) && length >= 8) {
        // The same read for twice the bytes, in one piece.
        std::vector<uint8_t> twice(payload, payload + length);
        const uint16_t count = static_cast<uint16_t>(std::min(0xFFFF, 2 * ((payload[6] << 8) | payload[7])));
        twice[6] = static_cast<uint8_t>(count >> 8);
        twice[7] = static_cast<uint8_t>(count & 0xFF);
        for (const CommandReply& r : handler(*this, twice.data(), twice.size())) {
            if (replies.empty())
                replies.push_back({r.status, {}});
            replies.front().data.insert(replies.front().data.end(), r.data.begin(), r.data.end());
        }
        if (replies.empty() || replies.front().status != 1)
            replies = handler(*this, payload, length); // the medium has no more: answered as asked
    } else if (handler) {
        replies = handler(*this, payload, length);
    } else {
        replies.push_back({0, {}});
    }
    if (plays(Fault::AnswerFinis))
        replies = {{1, {}}};
    if (plays(Fault::BadKind) && !replies.empty() && replies.front().status == 1 &&
        !replies.front().data.empty()) {
        uint8_t& kind = replies.front().data.front();
        kind = static_cast<uint8_t>(kind | (kind == 1 ? 2 : 1));
    }
    if (plays(Fault::EmptyPieces))
        replies.assign(50, CommandReply{1, {}});
    if (plays(Fault::RefuseRead))
        replies = {{0, {}}};
    if (before) {
        std::lock_guard lock(m_mutex);
        if (m_medium)
            KeepFirstHalfOfChange(*before, *m_medium);
    }
    if (plays(Fault::RefuseAfterWrite) || plays(Fault::RefuseAfterPart))
        replies = {{0, {}}};
    for (const auto& r : replies) {
        std::vector<uint8_t> p{kPayloadResponse, code, r.status};
        // Finis is only acknowledged; a handler may make the unit answer it all the same.
        p.insert(p.end(), r.data.begin(), r.data.end());
        m_pending.push_back(std::move(p));
    }
}

void ProgrammerUnit::SendControl(uint8_t type, uint8_t b2, uint8_t b3, uint8_t b4) {
    std::vector<uint8_t> msg{kDdcmpControl, type, b2, b3, b4, m_options.station, 0, 0};
    const uint16_t crc = DdcmpCrc16(msg.data(), 6, m_crcMode);
    msg[6] = static_cast<uint8_t>(crc >> 8);
    msg[7] = static_cast<uint8_t>(crc & 0xFF);
    SendRaw(std::move(msg), false);
}

void ProgrammerUnit::SendAck(uint8_t response) {
    if (TakeFault(Fault::DropAck))
        return;
    SendControl(kTypeAck, 0x40, response, 0);
}

void ProgrammerUnit::SendFront() {
    const auto& payload = m_pending.front();
    std::vector<uint8_t> msg(kDdcmpHeaderSize + payload.size() + 2);
    DdcmpBuildDataHeader(msg.data(), m_crcMode, static_cast<uint16_t>(payload.size()), 0, 0, m_R, m_N,
                         m_options.station);
    std::copy(payload.begin(), payload.end(), msg.begin() + kDdcmpHeaderSize);
    const uint16_t crc = DdcmpCrc16(payload.data(), payload.size(), m_crcMode);
    msg[msg.size() - 2] = static_cast<uint8_t>(crc >> 8);
    msg[msg.size() - 1] = static_cast<uint8_t>(crc & 0xFF);
    SendRaw(std::move(msg), true);
}

void ProgrammerUnit::SendRaw(std::vector<uint8_t> bytes, bool isData) {
    if (isData && TakeFault(Fault::BadCrc))
        bytes.back() ^= 0x5A;
    if (TakeFault(Fault::Noise))
        bytes.insert(bytes.begin(), std::begin(kNoise), std::end(kNoise));
    m_terminal.Write(bytes.data(), bytes.size());
}

} // namespace progsim
