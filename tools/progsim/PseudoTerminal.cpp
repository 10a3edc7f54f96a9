#include "tools/progsim/PseudoTerminal.h"

#include "platform/core/SteadyClock.h"
#include "platform/serial/SerialPort.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace progsim {

PseudoTerminal::~PseudoTerminal() {
    Close();
}

bool PseudoTerminal::Open() {
    Close();
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&raw, B2400);
    ::cfsetospeed(&raw, B2400);
    char name[256] = {};
    int master = -1;
    if (::openpty(&master, &m_slave, name, &raw, nullptr) != 0)
        return false;
    m_master = master;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_path = name;
    return true;
}

void PseudoTerminal::Close() {
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

uint32_t PseudoTerminal::LineBaud() const {
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return 0;
    return platform::SerialPort::BaudOfSpeed(::cfgetospeed(&tio));
}

std::chrono::nanoseconds PseudoTerminal::CharacterTime(size_t bytes) const {
    const uint32_t baud = LineBaud();
    if (baud == 0)
        return std::chrono::nanoseconds(0);
    // Under a time scale (tests) the line runs as much faster as the program's time-outs.
    const double ns = static_cast<double>(bytes) * 10'000'000'000.0 / baud * platform::TimeScale();
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

void PseudoTerminal::HangUp() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

size_t PseudoTerminal::Read(uint8_t* buffer, size_t length, std::chrono::milliseconds timeout) {
    ++m_waits;
    if (m_master < 0) {
        std::this_thread::sleep_for(timeout); // a line hung up stays silent
        ++m_waits;
        return 0;
    }
    pollfd pfd{m_master.load(), POLLIN, 0};
    const bool ready = ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0 && (pfd.revents & POLLIN);
    ++m_waits;
    if (!ready)
        return 0;
    const ssize_t n = ::read(m_master, buffer, length);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool PseudoTerminal::WaitsForInput() const {
    const uint64_t before = m_waits.load();
    if (before % 2 == 0)
        return false;
    // Asked as a read asks (poll), so that bytes the system is still passing along count.
    bool pending = false;
    if (const int fd = m_master; fd >= 0) {
        pollfd pfd{fd, POLLIN, 0};
        pending = ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
    }
    // Still the same wait: nothing was read meanwhile.
    return !pending && m_waits.load() == before;
}

bool PseudoTerminal::Write(const uint8_t* data, size_t length) {
    if (m_master < 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto perByte = CharacterTime(1);
    size_t done = 0;
    // Nobody may be reading (the program has closed its port): give up rather than hang.
    const auto giveUp = Clock::now() + std::chrono::seconds(2);
    if (m_pacing && m_lineFree < Clock::now())
        m_lineFree = Clock::now();
    while (done < length) {
        size_t due = length - done;
        if (m_pacing && perByte.count() > 0) {
            // Send the bytes whose time on the line has come, then wait for the next one.
            const auto now = Clock::now();
            if (m_lineFree > now) {
                std::this_thread::sleep_until(m_lineFree);
                continue;
            }
            due = std::min<size_t>(due, 1 + static_cast<size_t>((now - m_lineFree) / perByte));
        }
        const ssize_t n = ::write(m_master, data + done, due);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (m_pacing)
                m_lineFree += perByte * n;
            continue;
        }
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || Clock::now() > giveUp)
            return false;
        pollfd pfd{m_master, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
    }
    return true;
}

} // namespace progsim
