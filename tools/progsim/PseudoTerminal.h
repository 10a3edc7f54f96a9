#pragma once
// A pseudo-terminal pair for the simulated unit: the program under test opens the terminal's
// path as its serial port; the simulator reads and writes the other side. The simulator keeps
// the terminal side open too, so that the program may close and reopen its port at will, and
// reads the line speed the program set from it. Output can be paced at that line rate.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace progsim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Open();
    void Close();
    // Closes the simulator's end only: the program's side of the line sees a hang-up.
    void HangUp();
    const std::string& Path() const { return m_path; }

    // The speed the program set on its side of the line (0 when unknown).
    uint32_t LineBaud() const;

    // Waits at most `timeout` for input; returns the number of bytes read into buffer.
    size_t Read(uint8_t* buffer, size_t length, std::chrono::milliseconds timeout);
    // True when the simulator waits in Read and nothing the program sent is waiting for it: it
    // has taken in and handled all there was. Safe to ask from another thread.
    bool WaitsForInput() const;
    // Writes all bytes; with pacing on, no faster than the line rate allows (10 bits a byte).
    bool Write(const uint8_t* data, size_t length);
    void SetPacing(bool on) { m_pacing = on; }
    bool Pacing() const { return m_pacing; }
    // Time on the line for `bytes` bytes at the current speed (times the process's time scale).
    std::chrono::nanoseconds CharacterTime(size_t bytes) const;

private:
    std::atomic<int> m_master{-1}; // read by WaitsForInput from other threads
    int m_slave = -1;
    std::string m_path;
    bool m_pacing = false;
    std::chrono::steady_clock::time_point m_lineFree{};
    // Odd while Read waits for input; bumped as the wait begins and before anything is read.
    std::atomic<uint64_t> m_waits{0};
};

} // namespace progsim
