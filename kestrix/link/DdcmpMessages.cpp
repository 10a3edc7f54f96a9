/*
 * Lays out outgoing DDCMP messages in a caller's buffer and tells received ones apart by a few
 * fixed bytes. Each builder fills its fields from byte 0, then AppendCrc closes the message and
 * yields the total size; START, STACK, ACK and NAK all pass through Control. A data message takes
 * two calls, one for the header and one for the payload, and each part carries its own CRC.
 * Builders number payload bytes from 0, while recognisers see the same bytes from frame offset 8.
 * Nothing is kept between calls, and buffer sizes are not checked, so the caller must provide room
 * for the fields plus two CRC bytes.
 */
#include "kestrix/link/DdcmpMessages.h"

#include <array>
#include <cstring>

namespace kestrix::link {

namespace {

// The index is the baud code, so the order of the entries is part of the wire format: code 5
// stands for 19200. Both lookup functions below read this one table.
constexpr std::array<uint32_t, 9> kBaudCodeTable = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Stores the CRC of the first `length` bytes behind them, high byte of the result first.
size_t AppendCrc(uint8_t* buf, size_t length, uint8_t mode) {
    // The CRC is taken before its own two bytes are written. In either mode the stored order makes
    // a CRC over the message and its two CRC bytes come out as 0, which is how the receiver checks
    // a message.
    const uint16_t crc = DdcmpCrc16(buf, length, mode);
    buf[length] = static_cast<uint8_t>(crc >> 8);
    buf[length + 1] = static_cast<uint8_t>(crc & 0xFF);
    return length + 2;
}

// Words inside payloads travel high byte first, unlike the count in a data header, which goes low
// byte first.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v & 0xFF);
}

// Packs the last two decimal digits into one byte, tens in the high nibble: 59 gives 5 * 16 + 9 =
// 0x59.
uint8_t Bcd(int value) {
    const int v = value % 100;
    return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

// Common layout of the control messages: six bytes plus CRC, so the result is 8. The address must
// stay in byte 5, where data headers also have it, because the receiver compares that byte with
// its station whatever the message kind.
size_t Control(uint8_t* buf, uint8_t mode, uint8_t type, uint8_t b2, uint8_t b3, uint8_t b4,
               uint8_t address) {
    buf[0] = kDdcmpControl;
    buf[1] = type;
    buf[2] = b2;
    buf[3] = b3;
    buf[4] = b4;
    buf[5] = address;
    return AppendCrc(buf, 6, mode);
}

// Shared body of commands D1 and D9. With firstWord 0x1234 and secondWord 0xABCD, bytes 5 to 8 are
// AB CD 12 34; the result is 11 with the CRC.
size_t CodeKeyCmd(uint8_t* buf, uint8_t mode, uint8_t code, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                  uint16_t firstWord, uint16_t secondWord) {
    buf[0] = kPayloadRequest;
    buf[1] = code;
    buf[2] = byte1;
    buf[3] = byte2;
    buf[4] = byte3;
    Put16(buf + 5, secondWord); // the word given second goes first
    Put16(buf + 7, firstWord);
    return AppendCrc(buf, 9, mode);
}

// Shared body of commands D2 and D4, which differ only in the code byte. The result is 10: eight
// bytes and the CRC.
size_t AddressLengthCmd(uint8_t* buf, uint8_t mode, uint8_t code, uint32_t address, uint16_t length) {
    buf[0] = kPayloadRequest;
    buf[1] = code;
    Put32(buf + 2, address);
    Put16(buf + 6, length);
    return AppendCrc(buf, 8, mode);
}

// Fills the six bytes in every case, so the fields behind a key keep their offsets. A null key is
// sent as zeros even when the selector is 0.
void PutKey(uint8_t* p, uint8_t selector, const uint8_t* key) {
    if (selector == 0 && key)
        std::memcpy(p, key, 6);
    else
        std::memset(p, 0, 6);
}

// Reads up to byte 9 of the frame without looking at the header's count, so the buffer must hold
// at least ten readable bytes once byte 0 marks a data message.
bool IsRequest(const uint8_t* f, uint8_t code) {
    return f[0] == kDdcmpData && f[8] == kPayloadRequest && f[9] == code;
}

// Byte 10 is the status, and only 0 and 1 pass; a reply with another status is not recognised
// here.
bool IsResponse(const uint8_t* f, uint8_t code) {
    return f[0] == kDdcmpData && f[8] == kPayloadResponse && f[9] == code && (f[10] == 0 || f[10] == 1);
}

// Byte 2 must be exactly 0x40. A NAK carries its reason in that byte, so DdcmpIsNak makes its own
// test.
bool IsControl(const uint8_t* f, uint8_t type) {
    return f[0] == kDdcmpControl && f[1] == type && f[2] == 0x40;
}

} // namespace

// Works bit by bit from a start value of 0, with no table. For the ASCII digits "123456789" mode 1
// gives 0xFEE8; any other mode computes 0xBB3D and returns it swapped as 0x3DBB.
uint16_t DdcmpCrc16(const uint8_t* bytes, size_t length, uint8_t mode) {
    uint16_t crc = 0;
    if (mode == 1) {
        for (size_t i = 0; i < length; ++i) {
            for (int bit = 7; bit >= 0; --bit) {
                const bool dataBit = (bytes[i] >> bit) & 1;
                const bool top = (crc & 0x8000) != 0;
                crc = static_cast<uint16_t>(crc << 1);
                // Comparing the outgoing top bit with the data bit feeds the data in at the top of
                // the register, so no extra 16 zero bits have to be pushed through at the end.
                if (top != dataBit)
                    crc ^= 0x8005;
            }
        }
        return crc;
    }
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool dataBit = (bytes[i] >> bit) & 1;
            const bool low = (crc & 1) != 0;
            crc = static_cast<uint16_t>(crc >> 1);
            // The same step mirrored: data enters lowest bit first, the register shifts right, and
            // 0xA001 is 0x8005 with its bits reversed.
            if (low != dataBit)
                crc ^= 0xA001;
        }
    }
    // AppendCrc writes the high byte first, while this bit order needs the low byte of the
    // register sent first. The swap reconciles the two; without it the check over message and CRC
    // would not come to 0.
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

uint32_t DdcmpBaudOfCode(uint8_t code) {
    return code < kBaudCodeTable.size() ? kBaudCodeTable[code] : kBaudNotInTable;
}

// Rate 0 matches the first entry and gives code 0. The 0xFF for an unknown rate is itself above
// the table, so DdcmpBaudOfCode turns it back into kBaudNotInTable.
uint8_t DdcmpCodeOfBaud(uint32_t baud) {
    for (size_t i = 0; i < kBaudCodeTable.size(); ++i)
        if (kBaudCodeTable[i] == baud)
            return static_cast<uint8_t>(i);
    return 0xFF;
}

// Also used by the receiver to decide whether a byte can continue a NAK, so a value added here
// changes what is accepted from the line as well as what DdcmpIsNak reports.
bool DdcmpIsNakByte(uint8_t byte2) {
    switch (byte2) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x48:
    case 0x49:
    case 0x50:
    case 0x51:
        return true;
    default:
        return false;
    }
}

// The baud code sits in byte 4. A rate outside the table is not refused here: it goes out as 0xFF.
size_t DdcmpBuildStart(uint8_t* buf, uint8_t mode, uint32_t baud, uint8_t address) {
    return Control(buf, mode, kTypeStart, 0x40, 0x00, DdcmpCodeOfBaud(baud), address);
}

// Carries two baud codes, rateA in byte 3 and rateB in byte 4.
size_t DdcmpBuildStack(uint8_t* buf, uint8_t mode, uint32_t rateA, uint32_t rateB, uint8_t address) {
    return Control(buf, mode, kTypeStack, 0x40, DdcmpCodeOfBaud(rateA), DdcmpCodeOfBaud(rateB), address);
}

size_t DdcmpBuildAck(uint8_t* buf, uint8_t mode, uint8_t response, uint8_t address) {
    return Control(buf, mode, kTypeAck, 0x40, response, 0x00, address);
}

// The reason shares byte 2 with the fixed 0x40: reason 3 gives 0x43 and reason 16 gives 0x50.
// Reasons outside the set in DdcmpIsNakByte produce a message that DdcmpIsNak does not recognise.
size_t DdcmpBuildNak(uint8_t* buf, uint8_t mode, uint8_t reason, uint8_t response, uint8_t address) {
    return Control(buf, mode, kTypeNak, static_cast<uint8_t>(0x40 | reason), response, 0x00, address);
}

size_t DdcmpBuildDataHeader(uint8_t* buf, uint8_t mode, uint16_t count, uint8_t flagA, uint8_t flagB,
                            uint8_t response, uint8_t message, uint8_t address) {
    buf[0] = kDdcmpData;
    buf[1] = static_cast<uint8_t>(count & 0xFF);
    // Only 14 bits of the count fit, since the top two bits hold the flags; a count above 16383
    // loses its upper bits. Count 300 (0x012C) with flagB 1 gives byte 1 = 0x2C and byte 2 = 0x81.
    // A flag is set only by the value 1, not by any non-zero value.
    buf[2] = static_cast<uint8_t>(((count >> 8) & 0x3F) | (flagA == 1 ? 0x40 : 0) | (flagB == 1 ? 0x80 : 0));
    buf[3] = response;
    buf[4] = message;
    buf[5] = address;
    return AppendCrc(buf, 6, mode);
}

// The fields of `when` follow the std::tm conventions. The result is 18: sixteen bytes and the
// CRC.
size_t DdcmpBuildWhoAreYouAt(uint8_t* buf, uint8_t mode, uint16_t security, uint16_t pass, uint16_t user,
                             uint8_t modeByte, const std::tm& when) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xE0;
    buf[2] = 0x00;
    Put16(buf + 3, security);
    Put16(buf + 5, pass);
    buf[7] = Bcd(when.tm_mday);
    // tm_mon counts from 0, so January must become 1.
    buf[8] = Bcd(when.tm_mon + 1);
    // tm_year counts from 1900: the year 2024 is 124, which leaves 24 and is sent as 0x24.
    buf[9] = Bcd(when.tm_year % 100);
    buf[10] = Bcd(when.tm_hour);
    buf[11] = Bcd(when.tm_min);
    buf[12] = Bcd(when.tm_sec);
    Put16(buf + 13, user);
    buf[15] = modeByte;
    return AppendCrc(buf, 16, mode);
}

size_t DdcmpBuildWhoAreYou(uint8_t* buf, uint8_t mode, uint16_t security, uint16_t pass, uint16_t user,
                           uint8_t modeByte) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent calls do not share a static result
    // as they could with localtime.
    localtime_r(&now, &local);
    return DdcmpBuildWhoAreYouAt(buf, mode, security, pass, user, modeByte, local);
}

size_t DdcmpBuildWhoAreYouReply(uint8_t* buf, uint8_t mode, uint8_t accepted, uint16_t security,
                                uint16_t pass, const uint8_t* serial, uint8_t sw, uint8_t manuf, uint8_t er,
                                uint16_t db) {
    buf[0] = kPayloadResponse;
    buf[1] = 0xE0;
    // Any value but 1 builds the short refusal of four bytes plus CRC. In that case serial is not
    // read, whereas an accepted reply copies eight bytes from it.
    if (accepted != 1) {
        buf[2] = 0x00;
        buf[3] = 0x01;
        return AppendCrc(buf, 4, mode);
    }
    buf[2] = 0x01;
    Put16(buf + 3, security);
    Put16(buf + 5, pass);
    std::memcpy(buf + 7, serial, 8);
    buf[15] = sw;
    buf[16] = manuf;
    buf[17] = er;
    buf[18] = 0x00;
    Put16(buf + 19, db);
    return AppendCrc(buf, 21, mode);
}

size_t DdcmpBuildReadData(uint8_t* buf, uint8_t mode, uint8_t list, uint16_t offset, uint16_t length) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xE2;
    buf[2] = 0x00;
    buf[3] = list;
    buf[4] = 0x01;
    Put16(buf + 5, offset);
    Put16(buf + 7, length);
    return AppendCrc(buf, 9, mode);
}

// A refusal stops after the status byte and returns 5; an accepted reply repeats list, offset and
// length and returns 11.
size_t DdcmpBuildReadDataReply(uint8_t* buf, uint8_t mode, uint8_t accepted, uint8_t list, uint16_t offset,
                               uint16_t length) {
    buf[0] = kPayloadResponse;
    buf[1] = 0xE2;
    if (accepted != 1) {
        buf[2] = 0x00;
        return AppendCrc(buf, 3, mode);
    }
    buf[2] = 0x01;
    buf[3] = list;
    buf[4] = 0x01;
    Put16(buf + 5, offset);
    Put16(buf + 7, length);
    return AppendCrc(buf, 9, mode);
}

size_t DdcmpBuildWriteData(uint8_t* buf, uint8_t mode, uint8_t list, uint16_t length) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xE3;
    buf[2] = 0x00;
    buf[3] = list;
    Put16(buf + 4, length);
    return AppendCrc(buf, 6, mode);
}

size_t DdcmpBuildWriteDataReply(uint8_t* buf, uint8_t mode, uint8_t accepted) {
    buf[0] = kPayloadResponse;
    buf[1] = 0xE3;
    // Reduced to 0 or 1, the two status values IsResponse lets through.
    buf[2] = accepted == 1 ? 0x01 : 0x00;
    return AppendCrc(buf, 3, mode);
}

size_t DdcmpBuildDeleteData(uint8_t* buf, uint8_t mode, uint8_t list, uint8_t byte) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xE4;
    buf[2] = 0x00;
    buf[3] = list;
    buf[4] = byte;
    return AppendCrc(buf, 5, mode);
}

size_t DdcmpBuildFinis(uint8_t* buf, uint8_t mode) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xFF;
    return AppendCrc(buf, 2, mode);
}

// For a payload placed behind its header, the header's count is length + 2, so at most 16381 data
// bytes fit one message. With length 0, data is not touched and may be null.
size_t DdcmpBuildDataBlock(uint8_t* buf, uint8_t mode, uint8_t block, const uint8_t* data, size_t length) {
    buf[0] = kPayloadBlock;
    buf[1] = block;
    // memmove allows data to lie in the same buffer, but bytes 0 and 1 have already been written,
    // so such data must start at byte 2 or later.
    if (length)
        std::memmove(buf + 2, data, length);
    return AppendCrc(buf, length + 2, mode);
}

size_t DdcmpBuildCmdC1(uint8_t* buf, uint8_t mode, uint8_t byte) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xC1;
    buf[2] = byte;
    return AppendCrc(buf, 3, mode);
}

size_t DdcmpBuildCmdD0(uint8_t* buf, uint8_t mode) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xD0;
    return AppendCrc(buf, 2, mode);
}

size_t DdcmpBuildCmdD1(uint8_t* buf, uint8_t mode, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                       uint16_t firstWord, uint16_t secondWord) {
    return CodeKeyCmd(buf, mode, 0xD1, byte1, byte2, byte3, firstWord, secondWord);
}

size_t DdcmpBuildCmdD9(uint8_t* buf, uint8_t mode, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                       uint16_t firstWord, uint16_t secondWord) {
    return CodeKeyCmd(buf, mode, 0xD9, byte1, byte2, byte3, firstWord, secondWord);
}

size_t DdcmpBuildCmdD2(uint8_t* buf, uint8_t mode, uint32_t address, uint16_t length) {
    return AddressLengthCmd(buf, mode, 0xD2, address, length);
}

size_t DdcmpBuildCmdD4(uint8_t* buf, uint8_t mode, uint32_t address, uint16_t length) {
    return AddressLengthCmd(buf, mode, 0xD4, address, length);
}

// The data length is not a field of this command; it follows from the header's count less 6. Ten
// data bytes return 18 and need a count of 16. Data already inside buf must start at byte 6 or
// later, because the bytes before are written first.
size_t DdcmpBuildCmdD3(uint8_t* buf, uint8_t mode, uint32_t address, const uint8_t* data, size_t length) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xD3;
    Put32(buf + 2, address);
    if (length)
        std::memmove(buf + 6, data, length);
    return AppendCrc(buf, length + 6, mode);
}

size_t DdcmpBuildCmdD5(uint8_t* buf, uint8_t mode, uint32_t address, uint16_t length, uint8_t fill) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xD5;
    Put32(buf + 2, address);
    Put16(buf + 6, length);
    buf[8] = fill;
    return AppendCrc(buf, 9, mode);
}

size_t DdcmpBuildCmdD6(uint8_t* buf, uint8_t mode, uint16_t value) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xD6;
    Put16(buf + 2, value);
    return AppendCrc(buf, 4, mode);
}

// Unlike D3, the length is sent explicitly, ahead of the data. Data already inside buf must start
// at byte 4 or later.
size_t DdcmpBuildCmdD7(uint8_t* buf, uint8_t mode, const uint8_t* data, uint16_t length) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xD7;
    Put16(buf + 2, length);
    if (length)
        std::memmove(buf + 4, data, length);
    return AppendCrc(buf, static_cast<size_t>(length) + 4, mode);
}

size_t DdcmpBuildCmdDA(uint8_t* buf, uint8_t mode, uint8_t selector) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xDA;
    buf[2] = selector;
    return AppendCrc(buf, 3, mode);
}

size_t DdcmpBuildCmdDB(uint8_t* buf, uint8_t mode, uint8_t byte1, uint8_t byte2) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xDB;
    buf[2] = byte1;
    buf[3] = byte2;
    return AppendCrc(buf, 4, mode);
}

size_t DdcmpBuildCmdDC(uint8_t* buf, uint8_t mode) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xDC;
    return AppendCrc(buf, 2, mode);
}

// Fixed layout whatever the selectors: key A in bytes 6 to 11, access bytes in 12 to 15, key B in
// 16 to 21, then the CRC, so the result is 24.
size_t DdcmpBuildCmdDD(uint8_t* buf, uint8_t mode, uint8_t block, uint8_t keyASelector, uint8_t keyBSelector,
                       const uint8_t* keyA, const uint8_t* access, const uint8_t* keyB) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xDD;
    buf[2] = block;
    buf[3] = 0x00;
    buf[4] = keyASelector;
    buf[5] = keyBSelector;
    PutKey(buf + 6, keyASelector, keyA);
    // Access bytes have no selector; a null pointer alone decides that zeros are sent.
    if (access)
        std::memcpy(buf + 12, access, 4);
    else
        std::memset(buf + 12, 0, 4);
    PutKey(buf + 16, keyBSelector, keyB);
    return AppendCrc(buf, 22, mode);
}

size_t DdcmpBuildCmdDE(uint8_t* buf, uint8_t mode, uint8_t block, uint8_t keyType, uint8_t keySelector,
                       const uint8_t* key) {
    buf[0] = kPayloadRequest;
    buf[1] = 0xDE;
    buf[2] = block;
    buf[3] = 0x00;
    buf[4] = keyType;
    buf[5] = keySelector;
    PutKey(buf + 6, keySelector, key);
    return AppendCrc(buf, 12, mode);
}

// The status is written as given, but DdcmpIsCmdReply matches only 0 and 1. With length 0, data
// may be null.
size_t DdcmpBuildCmdReply(uint8_t* buf, uint8_t mode, uint8_t code, uint8_t status, const uint8_t* data,
                          size_t length) {
    buf[0] = kPayloadResponse;
    buf[1] = code;
    buf[2] = status;
    if (length)
        std::memmove(buf + 3, data, length);
    return AppendCrc(buf, length + 3, mode);
}

bool DdcmpIsStart(const uint8_t* f) {
    return IsControl(f, kTypeStart);
}
bool DdcmpIsStack(const uint8_t* f) {
    return IsControl(f, kTypeStack);
}
bool DdcmpIsAck(const uint8_t* f) {
    return IsControl(f, kTypeAck);
}
// Accepts each listed reason; the reason itself stays in the low six bits of byte 2 for the caller
// to read.
bool DdcmpIsNak(const uint8_t* f) {
    return f[0] == kDdcmpControl && f[1] == kTypeNak && DdcmpIsNakByte(f[2]);
}

bool DdcmpIsWhoAreYou(const uint8_t* f) {
    return IsRequest(f, 0xE0);
}
bool DdcmpIsReadData(const uint8_t* f) {
    return IsRequest(f, 0xE2);
}
bool DdcmpIsWriteData(const uint8_t* f) {
    return IsRequest(f, 0xE3);
}
bool DdcmpIsDeleteData(const uint8_t* f) {
    return IsRequest(f, 0xE4);
}
bool DdcmpIsFinis(const uint8_t* f) {
    return IsRequest(f, 0xFF);
}
// The block number in byte 9 is not examined, so the caller has to compare it with the block it
// expects.
bool DdcmpIsDataBlock(const uint8_t* f) {
    return f[0] == kDdcmpData && f[8] == kPayloadBlock;
}

bool DdcmpIsWhoAreYouReply(const uint8_t* f) {
    return IsResponse(f, 0xE0);
}
bool DdcmpIsReadDataReply(const uint8_t* f) {
    return IsResponse(f, 0xE2);
}
bool DdcmpIsWriteDataReply(const uint8_t* f) {
    return IsResponse(f, 0xE3);
}
bool DdcmpIsDeleteDataReply(const uint8_t* f) {
    return IsResponse(f, 0xE4);
}
bool DdcmpIsCmdReply(const uint8_t* f, uint8_t code) {
    return IsResponse(f, code);
}
// Leaves the status in byte 10 unchecked, unlike the other reply tests, so a C1 reply matches with
// any status.
bool DdcmpIsCmdC1Reply(const uint8_t* f) {
    return f[0] == kDdcmpData && f[8] == kPayloadResponse && f[9] == 0xC1;
}

} // namespace kestrix::link
