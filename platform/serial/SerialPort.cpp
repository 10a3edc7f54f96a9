/*
 * Drives a terminal device in raw, non-blocking mode and does its own timing. Open sets m_fd, and
 * the calls that use the line check it first and report failure, 0 or nothing when it is closed.
 * Read and Write try the transfer, then poll until a deadline fixed on entry; Drain watches the
 * output queue against such a deadline. These three share m_hungUp: once one of them finds the
 * line failed, they return at once until the next Open.
 */
#include "platform/serial/SerialPort.h"

#include "platform/core/SteadyClock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct SpeedPair {
    uint32_t baud;
    speed_t speed;
};

// The termios constants are codes that need not equal the rate, so both lookups go through this
// table. A rate missing here cannot be set by Configure or SetBaud, and reads back as 0.
constexpr SpeedPair kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// Milliseconds left until the end, for poll(): -1 waits without limit.
int PollTimeout(bool unlimited, SteadyTime end) {
    if (unlimited)
        return -1;
    // The cast drops the fraction: with 2.4 ms left it gives 2, and the result is 3.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::Now());
    if (left.count() <= 0)
        return 0;
    // Round up so that a wait of a fraction of a millisecond does not spin.
    return static_cast<int>(left.count()) + 1;
}

} // namespace

SerialPort::~SerialPort() {
    Close();
}

std::optional<std::string> SerialPort::DevicePathOf(const std::string& name) {
    if (!name.empty() && name[0] == '/')
        return name;
    // The prefix must be all upper or all lower case, and the length test rules out two-digit
    // ports. The digit counts from 1 and the device from 0: "COM3" gives /dev/ttyS2, while "Com3"
    // and "COM8" give nothing.
    if (name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0) &&
        name[3] >= '1' && name[3] <= '7')
        return "/dev/ttyS" + std::to_string(name[3] - '1');
    return std::nullopt;
}

uint32_t SerialPort::BaudOfSpeed(unsigned speed) {
    for (const auto& pair : kSpeeds)
        if (pair.speed == speed)
            return pair.baud;
    return 0;
}

std::optional<unsigned> SerialPort::SpeedOfBaud(uint32_t baud) {
    for (const auto& pair : kSpeeds)
        if (pair.baud == baud)
            return pair.speed;
    return std::nullopt;
}

bool SerialPort::Open(const std::string& devicePath) {
    if (IsOpen())
        return false;
    // O_NONBLOCK keeps the open from waiting for a carrier and later makes reads and writes return
    // at once, which leaves the waiting to poll. O_NOCTTY keeps the line from becoming the
    // process's controlling terminal.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The lock keeps out every other open of the device (root included); TIOCEXCL keeps out
    // programs that do not take the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd)) {
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores the carrier line, and CREAD turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    m_fd = fd;
    m_hungUp = false;
    return true;
}

// Unsent output is thrown away, so a caller that needs it sent must call Drain first. m_hungUp
// keeps its value until the next Open.
bool SerialPort::Close() {
    if (!IsOpen())
        return false;
    ::tcflush(m_fd, TCIOFLUSH);
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool SerialPort::Configure(const LineSettings& settings) {
    if (!IsOpen())
        return false;
    const auto speed = SpeedOfBaud(settings.baud);
    termios tio{};
    if (!speed || ::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // The flags start from what the driver holds now, so the fields chosen below are cleared
    // first; otherwise an earlier parity, stop bit or CTS setting could survive.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (settings.dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    // Any count other than 5, 6 or 7 means 8 data bits; likewise any stopBits other than 2 means
    // one stop bit.
    default:
        tio.c_cflag |= CS8;
        break;
    }
    switch (settings.parity) {
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear
    // for space.
    case Parity::Mark:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    case Parity::None:
        break;
    }
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (settings.ctsFlow)
        tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return false;
    // DTR and RTS on; a pseudo-terminal has no modem lines, which is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_fd, TIOCMBIS, &lines);
    // tcsetattr reports success when any one of the changes was made, so the speed is read back.
    // Only the speed is compared, not the framing or flow control.
    const auto back = ReadSettings();
    return back && back->baud == settings.baud;
}

std::optional<SerialPort::LineSettings> SerialPort::ReadSettings() const {
    termios tio{};
    if (!IsOpen() || ::tcgetattr(m_fd, &tio) != 0)
        return std::nullopt;
    LineSettings s;
    // A speed outside kSpeeds gives baud 0 here, while the other fields are still filled in.
    s.baud = BaudOfSpeed(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB))
        s.parity = Parity::None;
    else if (tio.c_cflag & CMSPAR)
        s.parity = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    else
        s.parity = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    s.ctsFlow = (tio.c_cflag & CRTSCTS) != 0;
    return s;
}

// Starts from the current settings, so framing and flow control stay as they are. Unlike
// Configure, it does not read the speed back.
bool SerialPort::SetBaud(uint32_t baud) {
    const auto speed = SpeedOfBaud(baud);
    termios tio{};
    if (!IsOpen() || !speed || ::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

uint32_t SerialPort::GetBaud() const {
    termios tio{};
    if (!IsOpen() || ::tcgetattr(m_fd, &tio) != 0)
        return 0;
    return BaudOfSpeed(::cfgetospeed(&tio));
}

size_t SerialPort::Write(const uint8_t* data, size_t length, std::chrono::milliseconds timeout) {
    if (!IsOpen() || m_hungUp)
        return 0;
    // The deadline is fixed once, so partial writes and interrupted polls do not lengthen the
    // wait. The write comes before the time check, so even a time-out of 0 sends what the queue
    // accepts now.
    const SteadyTime end = SteadyClock::Now() + timeout;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN only means that the output queue is full, and EINTR that a signal came; both go
        // on to poll. Other errors mark the line as failed, and the bytes already accepted are
        // still counted.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_hungUp = true;
            break;
        }
        const int wait = PollTimeout(false, end);
        if (wait == 0)
            break;
        pollfd pfd{m_fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL | POLLHUP))) {
            m_hungUp = true;
            break;
        }
    }
    return done;
}

bool SerialPort::Drain(std::chrono::milliseconds timeout) {
    if (!IsOpen() || m_hungUp)
        return false;
    const bool unlimited = timeout.count() < 0;
    const SteadyTime end = SteadyClock::Now() + (unlimited ? std::chrono::milliseconds(0) : timeout);
    // tcdrain cannot be bounded in time: watch the output queue instead, sleeping for about the
    // line time of what is left.
    const uint32_t baud = GetBaud();
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0) {
            m_hungUp = true;
            return false;
        }
        if (queued <= 0)
            return true;
        const int rest = PollTimeout(unlimited, end);
        if (rest == 0)
            return false;
        // Counts ten bit times for each byte: 12 bytes at 2400 baud take 50 ms. The clamp keeps
        // the sleep from 1 to 50 ms, so a long queue is looked at again regularly and a short one
        // does not spin.
        const long lineMs = baud == 0 ? 1 : static_cast<long>(queued) * 10000L / static_cast<long>(baud);
        const int sleepMs = static_cast<int>(std::clamp(lineMs, 1L, 50L));
        // With no events requested, poll acts as a sleep that ends early only for an error or a
        // hang-up.
        pollfd pfd{m_fd, 0, 0};
        if (::poll(&pfd, 1, rest < 0 ? sleepMs : std::min(rest, sleepMs)) > 0 &&
            (pfd.revents & (POLLERR | POLLNVAL | POLLHUP))) {
            m_hungUp = true;
            return false;
        }
    }
}

size_t SerialPort::Read(uint8_t* buffer, size_t length, std::chrono::milliseconds timeout) {
    if (!IsOpen() || length == 0 || m_hungUp)
        return 0;
    const bool unlimited = timeout.count() < 0;
    const SteadyTime end = SteadyClock::Now() + (unlimited ? std::chrono::milliseconds(0) : timeout);
    // A raw line with no byte waiting reads 0 bytes, so a read of 0 says nothing by itself; after
    // poll has reported a hang-up or an error it means the far end is gone: nothing more will
    // come, and waiting on would only spin.
    bool hangUpReported = false;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(m_fd, buffer + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A reported hang-up does not end the read by itself: bytes still queued are taken first,
        // and only a following read of 0 marks the line as gone.
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            (n == 0 && hangUpReported)) {
            m_hungUp = true;
            break;
        }
        const int wait = PollTimeout(unlimited, end);
        if (wait == 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR)
            break;
        hangUpReported = ready > 0 && (pfd.revents & (POLLERR | POLLNVAL | POLLHUP));
    }
    return done;
}

size_t SerialPort::QueuedInput() const {
    int queued = 0;
    if (!IsOpen() || ::ioctl(m_fd, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<size_t>(queued);
}

// A poll that reports an error or hang-up without POLLIN counts as no input.
bool SerialPort::InputWaiting() const {
    if (!IsOpen())
        return false;
    pollfd pfd{m_fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

// An error gives 0 just as an empty queue does, and m_hungUp is left alone; only Read, Write and
// Drain set it.
size_t SerialPort::ReadQueued(uint8_t* buffer, size_t maxLength) {
    if (!IsOpen() || maxLength == 0)
        return 0;
    const ssize_t n = ::read(m_fd, buffer, maxLength);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool SerialPort::Purge(bool output, bool input) {
    if (!IsOpen())
        return false;
    if (output && input)
        return ::tcflush(m_fd, TCIOFLUSH) == 0;
    if (output)
        return ::tcflush(m_fd, TCOFLUSH) == 0;
    if (input)
        return ::tcflush(m_fd, TCIFLUSH) == 0;
    // With neither queue chosen there is nothing to discard, which counts as success on an open
    // line.
    return true;
}

} // namespace platform
