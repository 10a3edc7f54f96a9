#pragma once
// Two pseudo-terminals joined like a null-modem cable: what is written to one terminal's line is
// read from the other's. Two programs (or two instances of the link in one test) open the two
// paths as their serial ports and talk to each other; the line speed is not simulated.
#include "tools/progsim/PseudoTerminal.h"

#include <atomic>
#include <string>
#include <thread>

namespace progsim {

class NullModem {
public:
    NullModem() = default;
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    bool Start();
    void Stop();
    std::string FirstPath() const { return m_first.Path(); }
    std::string SecondPath() const { return m_second.Path(); }

private:
    void Run();

    PseudoTerminal m_first;
    PseudoTerminal m_second;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace progsim
