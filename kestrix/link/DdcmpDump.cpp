#include "kestrix/link/DdcmpDump.h"

#include "kestrix/link/DdcmpMessages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::link {

namespace {

struct DumpState {
    std::FILE* file = nullptr;
    int error = 0;          // the first write that failed since the file was opened
    int lastDirection = -1; // none yet in the file open
    uint8_t bytes[16] = {};
    bool secret[16] = {};
    size_t count = 0;
};

DumpState g_dump;

// Notes why a write of the file failed (its result EOF or negative), the first time.
void Note(int result) {
    if (result < 0 && g_dump.error == 0)
        g_dump.error = errno != 0 ? errno : EIO;
}

// Line breaks in the dump file are CR LF.
void WriteText(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            Note(std::fputc('\r', g_dump.file));
        Note(std::fputc(*p, g_dump.file));
    }
}

void Append(int direction, uint8_t byte, bool secret) {
    if (direction != g_dump.lastDirection) {
        DdcmpDumpFlush();
        WriteText(direction == kDumpTransmit ? "\nTx " : "\nRx ");
        g_dump.lastDirection = direction;
    }
    g_dump.bytes[g_dump.count] = byte;
    g_dump.secret[g_dump.count] = secret;
    if (++g_dump.count == 16)
        DdcmpDumpFlush();
}

bool InRange(size_t index, size_t first, size_t last) {
    return index >= first && index <= last;
}

} // namespace

bool DdcmpDumpOpen(const std::string& path) {
    DdcmpDumpClose();
    g_dump.error = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_dump.error = errno;
        return false;
    }
    ::fchmod(fd, 0600);
    g_dump.file = ::fdopen(fd, "wb");
    if (!g_dump.file) {
        g_dump.error = errno;
        ::close(fd);
        return false;
    }
    // A new file names the direction of its first bytes, whatever the last file ended with.
    g_dump.lastDirection = -1;
    return true;
}

void DdcmpDumpClose() {
    if (!g_dump.file)
        return;
    DdcmpDumpFlush();
    if (std::fclose(g_dump.file) != 0)
        Note(EOF);
    g_dump.file = nullptr;
}

int DdcmpDumpError() {
    return g_dump.error;
}

bool DdcmpDumpIsOpen() {
    return g_dump.file != nullptr;
}

void DdcmpDumpReset() {
    g_dump.count = 0;
}

void DdcmpDumpFlush() {
    if (!g_dump.file) {
        g_dump.count = 0;
        return;
    }
    for (size_t i = 0; i < g_dump.count; ++i) {
        if (g_dump.secret[i])
            Note(std::fputs("** ", g_dump.file));
        else
            Note(std::fprintf(g_dump.file, "%02x ", g_dump.bytes[i]));
    }
    g_dump.count = 0;
    Note(std::fflush(g_dump.file));
}

void DdcmpDump(int direction, const uint8_t* data, size_t length) {
    if (!g_dump.file)
        return;
    if (direction != kDumpTransmit && direction != kDumpReceive) {
        DdcmpDumpFlush();
        WriteText("\nDBG ");
        WriteText(reinterpret_cast<const char*>(data));
        return;
    }
    for (size_t i = 0; i < length; ++i)
        Append(direction, data[i], DdcmpIsSecretByte(data, length, i));
}

void DdcmpDumpByte(int direction, uint8_t byte, bool secret) {
    if (!g_dump.file)
        return;
    Append(direction == kDumpTransmit ? kDumpTransmit : kDumpReceive, byte, secret);
}

bool DdcmpIsSecretByte(const uint8_t* m, size_t length, size_t index) {
    if (length < 12 || m[0] != kDdcmpData || index < 8)
        return false;
    const size_t count = DdcmpDataCount(m);
    const size_t payload = index - 8;
    const bool crc = payload >= count; // the payload CRC
    auto secretIn = [&](size_t first, size_t last) { return crc || InRange(payload, first, last); };
    if (m[8] == kPayloadRequest) {
        switch (m[9]) {
        case 0xE0: // security and pass code
            return secretIn(3, 6);
        case 0xD1: // password bytes with PINs or access keys
        case 0xD9:
            return secretIn(2, 8);
        case 0xDD: // key A and key B
            return crc || InRange(payload, 6, 11) || InRange(payload, 16, 21);
        case 0xDE:
            return secretIn(6, 11);
        case 0xD3: // memory contents written to a key: they hold its PINs, passwords and codes
            return crc || payload >= 6;
        default:
            return false;
        }
    }
    if (m[8] == kPayloadResponse && m[9] == 0xE0 && m[10] == 0x01)
        return secretIn(3, 6);
    if (m[8] == kPayloadResponse && (m[9] == 0xD2 || m[9] == 0xD4)) // memory contents read
        return payload >= 3;
    return false;
}

} // namespace kestrix::link
