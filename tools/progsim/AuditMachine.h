#pragma once
// A simulated audited vending machine on a pseudo-terminal: answers START with STACK 00 00, Who
// Are You, Read Data (sending its audit data as data blocks), Write Data (keeping the blocks it
// receives), Delete Data and Finis. It numbers its data messages either as the public standard
// does (a header's response number is the number of the last message received) or as the
// program's own link does (the number of the next message expected), and it can fall silent or
// put only noise on the line.
#include "tools/progsim/PseudoTerminal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace progsim {

struct MachineOptions {
    bool standardNumbering = true; // response number = last message received
    bool separateAck = true;       // ACK a request before replying, or let the reply acknowledge it
    std::string auditData;         // served on Read Data (list 1 and list 0x40)
    uint16_t blockData = 100;      // data bytes per block it sends
    bool lengthInReply = true;     // Read Data reply gives the length; else 65535 and flag B at the end
    uint16_t db = 256;
    uint8_t er = 0;
    std::array<uint8_t, 8> serial = {0, 0, 0, 0, 4, 2, 4, 2};
    uint16_t securityCode = 0;
    uint16_t passCode = 0;
    bool checkCodes = false;
    bool refuseReadData = false;
    int readsServed = -1;              // Read Data requests of list 1 served before refusing (-1: all)
    std::vector<std::string> logFiles; // served one per Read Data of list 4, then refused
    std::vector<size_t> d6Replies;     // data bytes of each reply to command D6 (flag B on the last)
    bool silent = false;               // reads and never answers
    bool noise = false;                // answers nothing and sends random bytes
};

struct MachineCounters {
    int starts = 0;
    int readData = 0;
    int writeData = 0;
    int finis = 0;
    int naksReceived = 0;
    std::vector<std::vector<uint8_t>> blocks; // data of every new block received (after 0x99 n)
    std::vector<bool> blockFlagB;
};

class AuditMachine {
public:
    explicit AuditMachine(MachineOptions options);
    ~AuditMachine();
    AuditMachine(const AuditMachine&) = delete;
    AuditMachine& operator=(const AuditMachine&) = delete;

    bool Start();
    void Stop();
    std::string TerminalPath() const { return m_terminal.Path(); }
    MachineCounters Counters() const;

private:
    void Run();
    bool NextFrame(std::vector<uint8_t>& frame);
    void Handle(const std::vector<uint8_t>& f);
    void Serve(const uint8_t* payload, size_t length);
    void SendControl(uint8_t type, uint8_t b2, uint8_t b3);
    // Queues a data message (payload without CRC) and sends it when nothing is outstanding.
    void Queue(std::vector<uint8_t> payload, bool flagB = false);
    // Read Data reply and the data as blocks.
    void QueueData(uint8_t list, size_t offset, const std::string& data);
    void SendFront();

    MachineOptions m_options;
    PseudoTerminal m_terminal;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_probe = 0; // the machine's peer probe while it runs
    mutable std::mutex m_mutex;
    MachineCounters m_counters;

    std::vector<uint8_t> m_input;
    uint8_t m_R = 1; // next message expected from the program
    uint8_t m_N = 1; // number of our next data message
    struct Outgoing {
        std::vector<uint8_t> payload;
        bool flagB = false;
        uint8_t number = 0;
    };
    std::deque<Outgoing> m_pending;
    uint8_t m_nextNumber = 1;
    uint8_t m_expectedBlock = 1;
    int m_readsServed = 0;
    size_t m_logsServed = 0;
};

} // namespace progsim
