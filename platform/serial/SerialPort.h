#pragma once
// A serial line over POSIX termios: raw 8-bit bytes, line settings, reads bounded by a time-out
// (poll on a steady clock), purging, and an exclusive open that Close releases. Knows nothing of
// any protocol; the device link builds its port table on it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class SerialPort {
public:
    enum class Parity { None, Even, Odd, Mark, Space };

    struct LineSettings {
        uint32_t baud = 2400;
        Parity parity = Parity::None;
        int dataBits = 8;
        int stopBits = 1;
        bool ctsFlow = false;
    };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // "COM1".."COM7" name /dev/ttyS0../dev/ttyS6; an absolute path is taken as it stands.
    // Anything else has no device path.
    static std::optional<std::string> DevicePathOf(const std::string& name);

    // Opens an existing device for reading and writing, exclusively (a second open of the same
    // device fails until this one is closed). Puts the line in raw mode at once.
    bool Open(const std::string& devicePath);
    bool IsOpen() const { return m_fd >= 0; }
    // Releases the exclusive use, discards both queues and closes. False when not open.
    bool Close();

    // Writes the settings and reads them back; true only when both succeed and the speed took.
    bool Configure(const LineSettings& settings);
    std::optional<LineSettings> ReadSettings() const;
    bool SetBaud(uint32_t baud);
    uint32_t GetBaud() const; // 0 when the settings cannot be read

    // Writes all bytes unless the time-out passes first; returns the number written. The bytes
    // may still be in the output queue (see Drain).
    size_t Write(const uint8_t* data, size_t length, std::chrono::milliseconds timeout);
    // Reads up to length bytes, returning when they have all arrived or the time-out passed
    // (a negative time-out waits without limit). Returns the number read.
    size_t Read(uint8_t* buffer, size_t length, std::chrono::milliseconds timeout);
    // Reads what is queued now, at most maxLength bytes, without waiting.
    size_t ReadQueued(uint8_t* buffer, size_t maxLength);
    size_t QueuedInput() const;
    // True when a read would find a byte now. Asks as a read does, so that bytes the system is
    // still passing to the line's queue (a pseudo-terminal's) count as well.
    bool InputWaiting() const;

    // Discards queued bytes: output when output is true, input when input is true.
    bool Purge(bool output, bool input);

    // Waits until every byte written has left the output queue, at most the time-out (a
    // negative one waits without limit). False when the time passed first or the line is gone.
    bool Drain(std::chrono::milliseconds timeout);

    // True once the far end has hung up or the line failed (a USB adapter unplugged, the
    // simulator's terminal closed): reads and writes then return at once. Cleared by Open.
    bool HungUp() const { return m_hungUp; }

    int Handle() const { return m_fd; }

    // Speed of a termios constant and back; 0 / nullopt for rates outside the standard set.
    static uint32_t BaudOfSpeed(unsigned speed);
    static std::optional<unsigned> SpeedOfBaud(uint32_t baud);

private:
    int m_fd = -1;
    bool m_hungUp = false;
};

} // namespace platform
