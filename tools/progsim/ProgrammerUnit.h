#pragma once
// The simulated programmer unit: plays the device side of the DDCMP link (START/STACK with speed
// negotiation, Who Are You, numbered data messages with acknowledgements, Finis) and the unit's
// own commands on a pseudo-terminal, with one presented medium held as a memory image. Faults can
// be injected so that the program's retries and time-outs are exercised.
//
// This is the one setup of the unit: the progsim program and every test build it from its
// options, and what may differ between them (the unit's kind, its codes and speeds, its pace, its
// faults) is an option here and on progsim's command line. A unit built with the defaults is the
// one `scripts/run kestrix` starts: keys and cards, their commands, audit keys addressed by block,
// credit records filled by command D5 (KeyMedia.h, CardMedia.h).
//
// Command handling is a table by command code: SetCommandHandler adds or replaces a command, and
// the handlers see the unit (and so the medium) through WithMedium.
#include "tools/progsim/Medium.h"
#include "tools/progsim/PseudoTerminal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace progsim {

// What the unit works with, which its identification (command DA) tells the program: a key unit
// ("C ..."), a card unit ("m ...", which the program uses for cards only), or a unit with a key
// slot and a card reader that identifies as the key unit while a key (or nothing) is presented and
// as the card unit while a card is.
enum class UnitKind { Key, Card, KeyAndCard };

// The name of a kind on progsim's command line ("key", "card", "key-and-card"), and back.
const char* UnitKindName(UnitKind kind);
std::optional<UnitKind> UnitKindOfName(const std::string& name);

constexpr const char* KeyUnitIdentification = "C PROGSIM 1.0";
constexpr const char* CardUnitIdentification = "m PROGSIM CARD";

struct UnitOptions {
    UnitKind kind = UnitKind::KeyAndCard;
    uint8_t maxBaudCode = 8;  // highest speed code the unit agrees to; 0: STACK 00 00, keep the speed
    bool separateAck = true;  // ACK a request before replying, or let the reply acknowledge it
    uint16_t blockSize = 256; // DB reported in Who Are You
    uint16_t pieceSize = 232; // data bytes per reply piece of a memory read
    std::array<uint8_t, 8> serial = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t sw = 1;
    uint8_t manuf = 2;
    uint8_t er = 3;
    bool checkCodes = true; // refuse Who Are You with other codes than these
    uint16_t securityCode = 0;
    uint16_t passCode = 0;
    // The identification text instead of the one of the unit's kind (which may be empty).
    std::optional<std::string> identification;
    // Audit keys are addressed in blocks: the address of a memory command (read D2 and D4, write
    // D3, fill D5) on an audit key is a block number, block n holding bytes n * size onwards.
    // Every other medium is addressed by byte.
    uint32_t auditKeyBlockSize = 64;
    uint8_t station = 1;
    bool pacing = false; // send bytes no faster than the line rate
    // When set, a START that offers a speed is answered with these two codes as they are (a unit
    // that answers codes the program must cope with).
    std::optional<std::array<uint8_t, 2>> stackCodes;
    // Robot mode: commands DB and DC drive a key robot (KeyRobot.h) that puts the keys stacked on
    // it on the unit one after another and sorts those it takes away into good and failed keys.
    // Without it DB is acknowledged and DC reports the flags of SetStatusFlags.
    bool robot = false;
    // Told one line per exchange (a START answered, a request served, a fault played), from the
    // unit's thread; none by default.
    std::function<void(const std::string&)> log;
};

enum class Fault {
    Silence,       // ignore the next frames (START or requests) as if never heard
    Noise,         // put noise bytes on the line before the next messages
    BadCrc,        // spoil the payload CRC of the next data messages
    Nak,           // answer the next requests with NAK instead of serving them
    SlowAnswer,    // hold back the next replies for a while
    DropAck,       // the next ACKs the unit sends are lost
    IgnoreHostAck, // the next ACKs from the program are lost
    HangUp,        // acknowledge the next request, then close the line (a unit unplugged)
    // Faults of the unit's commands and of its medium, each played on the next request it fits.
    AnswerFinis, // answer Finis with a data message besides acknowledging it
    BadKind,     // report the medium's kind (D0) with a second bit set
    LongRead,    // answer a memory read (D2, D4) with twice the bytes asked, where the medium has them
    EmptyPieces, // answer a memory read with pieces that carry no data (50 of them)
    RefuseRead,  // refuse a memory read
    TakeMedium,  // the medium is taken away just before the request is served
    // A write (D3, D5, D9, DD) that the unit performs and then answers refused: all of it, or the
    // first half of the bytes it changes on the medium (rounded up; the key's code for D9).
    RefuseAfterWrite,
    RefuseAfterPart,
};

// The name of a fault on progsim's command line ("silence", "bad-crc", ...), and back.
const char* FaultName(Fault fault);
std::optional<Fault> FaultOfName(const std::string& name);
// Every fault, in declared order.
std::vector<Fault> AllFaults();

class KeyRobot;

struct CommandReply {
    uint8_t status = 1;
    std::vector<uint8_t> data;
};

struct UnitCounters {
    int starts = 0;   // START messages answered
    int requests = 0; // new data requests served
    int repeats = 0;  // requests received again
    int naksReceived = 0;
    std::vector<uint8_t> nakReasons;
    int acksReceived = 0;
    int crcErrors = 0; // requests with a bad payload CRC
    int finis = 0;
    uint8_t lastCrcMode = 0;
    // Every START heard (answered or not): its baud code, CRC mode and the line speed then.
    std::vector<uint8_t> startCodes;
    std::vector<uint8_t> startCrcModes;
    std::vector<uint32_t> startBauds;
    std::vector<uint8_t> commands;                     // code of every request served, in order
    std::vector<std::vector<uint8_t>> requestPayloads; // their payloads (the first 10000)
    std::vector<uint8_t> lastWhoAreYou;                // its payload, as received
};

class ProgrammerUnit {
public:
    // Serves one request: the payload (from 0x77) and its length without CRC. Returns the reply
    // pieces; an empty list sends nothing.
    using CommandHandler =
        std::function<std::vector<CommandReply>(ProgrammerUnit& unit, const uint8_t* payload, size_t length)>;

    explicit ProgrammerUnit(UnitOptions options = {});
    ~ProgrammerUnit();
    ProgrammerUnit(const ProgrammerUnit&) = delete;
    ProgrammerUnit& operator=(const ProgrammerUnit&) = delete;

    // Creates the terminal and starts serving it on a thread of its own.
    bool Start();
    void Stop();
    std::string TerminalPath() const { return m_terminal.Path(); }
    uint32_t LineBaud() const { return m_terminal.LineBaud(); }

    void PresentMedium(Medium medium);
    // Takes the medium off the unit; what it held at that moment is returned.
    std::optional<Medium> RemoveMedium();
    std::optional<Medium> CurrentMedium() const;
    // Runs f on the medium (nullptr when none is presented) under the unit's lock.
    void WithMedium(const std::function<void(Medium*)>& f);

    // The next `count` occasions of the fault; `delayMs` for slow answers (scaled time).
    void InjectFault(Fault fault, int count = 1, uint32_t delayMs = 0);
    // Injected faults play only once this many requests have been served (0, the default: at
    // once), so that a fault can be made to strike at a chosen step of an operation.
    void SetFaultsAfter(int requests);
    // The medium that fault TakeMedium took away last.
    std::optional<Medium> TakenMedium() const;
    void ClearFaults();
    // The occasions of injected faults still to play (0: the unit behaves again).
    int FaultsLeft() const;
    UnitCounters Counters() const;

    void SetCommandHandler(uint8_t code, CommandHandler handler);
    CommandHandler GetCommandHandler(uint8_t code) const;
    const UnitOptions& Options() const { return m_options; }
    // State of the key codes: set by an accepted D1, cleared by a new link or medium.
    bool CodeAccepted() const { return m_codeAccepted; }
    void SetCodeAccepted(bool accepted) { m_codeAccepted = accepted; }
    // Two flags that command DC reports (robot-mode status).
    void SetStatusFlags(uint8_t first, uint8_t second);
    std::pair<uint8_t, uint8_t> StatusFlags() const;
    // The key robot of a unit in robot mode (UnitOptions::robot), else nullptr.
    KeyRobot* Robot() const { return m_robot.get(); }
    // Bytes per address unit of an audit key (kind 8) in the memory commands.
    uint32_t AuditKeyBlockSize() const { return m_options.auditKeyBlockSize; }
    // The identification the unit gives now: the option's text, else that of its kind and, for a
    // key-and-card unit, of the medium presented.
    std::string Identification() const;

private:
    struct Frame {
        std::vector<uint8_t> bytes;
        uint8_t crcMode = 0;
        bool payloadCrcOk = true;
    };

    void Run();
    std::optional<Frame> NextFrame();
    void Handle(const Frame& frame);
    void HandleStart(const uint8_t* f);
    void HandleRequest(const Frame& frame);
    void Serve(const uint8_t* payload, size_t length, const std::vector<Fault>& faults);
    void SendControl(uint8_t type, uint8_t b2, uint8_t b3, uint8_t b4);
    void SendAck(uint8_t response);
    void SendFront();
    void SendRaw(std::vector<uint8_t> bytes, bool isData);
    bool TakeFault(Fault fault, uint32_t* delayMs = nullptr);
    void InstallDefaultCommands();

    UnitOptions m_options;
    PseudoTerminal m_terminal;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    mutable std::mutex m_mutex; // guards the medium, faults, counters and handlers
    std::optional<Medium> m_medium;
    std::optional<Medium> m_taken;
    std::map<Fault, std::pair<int, uint32_t>> m_faults;
    int m_faultsAfter = 0;
    UnitCounters m_counters;
    std::map<uint8_t, CommandHandler> m_handlers;
    uint8_t m_flag1 = 0;
    uint8_t m_flag2 = 0;
    std::atomic<bool> m_codeAccepted{false};
    std::unique_ptr<KeyRobot> m_robot;

    // Link state, used by the unit's thread only.
    std::vector<uint8_t> m_input;
    uint8_t m_crcMode = 0;
    uint8_t m_R = 1;
    uint8_t m_N = 1;
    std::deque<std::vector<uint8_t>> m_pending; // reply payloads (with CRC) not yet acknowledged
    std::chrono::steady_clock::time_point m_rxLineFree{};
    // Until when a slow answer is held back on purpose (steady clock, nanoseconds).
    std::atomic<int64_t> m_holdUntil{0};
    int m_probe = 0; // the unit's peer probe while it runs
};

} // namespace progsim
