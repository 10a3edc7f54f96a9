#pragma once
// DDCMP message layouts: 8-byte control messages (START, STACK, ACK, NAK), data messages (8-byte
// header, payload, payload CRC), the two CRC-16 modes, the baud-code table, and the pure functions
// that build and recognise messages. No I/O here.
//
// Builders take the destination first and the CRC mode second and return the number of bytes
// written: 8 for control messages and data headers, the payload length including its CRC for
// payloads (so a header's count is that length minus 2). Recognisers look at a whole frame as the
// receiver stores it (header in bytes 0-7, payload from byte 8); they check neither CRC nor address.
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace kestrix::link {

constexpr uint8_t kDdcmpControl = 0x05;
constexpr uint8_t kDdcmpData = 0x81;
constexpr uint8_t kTypeAck = 0x01;
constexpr uint8_t kTypeNak = 0x02;
constexpr uint8_t kTypeStart = 0x06;
constexpr uint8_t kTypeStack = 0x07;
constexpr uint8_t kPayloadRequest = 0x77;
constexpr uint8_t kPayloadResponse = 0x88;
constexpr uint8_t kPayloadBlock = 0x99;
constexpr size_t kDdcmpHeaderSize = 8;
constexpr size_t kDdcmpMaxCount = 16383;
// Room for the largest data message (16393 bytes).
constexpr size_t kDdcmpFrameBufferSize = 16400;
constexpr uint32_t kBaudNotInTable = 0xFFFFFFFFu;

// Mode 1: CRC-16/BUYPASS. Any other mode: CRC-16/ARC with the two result bytes swapped.
uint16_t DdcmpCrc16(const uint8_t* bytes, size_t length, uint8_t mode);
// Rate of a baud code (0 for code 0: keep the speed), kBaudNotInTable above code 8.
uint32_t DdcmpBaudOfCode(uint8_t code);
// Code of a rate, 0xFF when the rate is not in the table.
uint8_t DdcmpCodeOfBaud(uint32_t baud);

// True when a NAK may carry this byte 2 (0x40 or'ed with reason 0, 1, 2, 3, 8, 9, 16 or 17).
bool DdcmpIsNakByte(uint8_t byte2);
// Payload count of a data header.
inline uint16_t DdcmpDataCount(const uint8_t* frame) {
    return static_cast<uint16_t>(frame[1] | ((frame[2] & 0x3F) << 8));
}
inline bool DdcmpFlagB(const uint8_t* frame) {
    return (frame[2] & 0x80) != 0;
}

size_t DdcmpBuildStart(uint8_t* buf, uint8_t mode, uint32_t baud, uint8_t address);
size_t DdcmpBuildStack(uint8_t* buf, uint8_t mode, uint32_t rateA, uint32_t rateB, uint8_t address);
size_t DdcmpBuildAck(uint8_t* buf, uint8_t mode, uint8_t response, uint8_t address);
size_t DdcmpBuildNak(uint8_t* buf, uint8_t mode, uint8_t reason, uint8_t response, uint8_t address);
size_t DdcmpBuildDataHeader(uint8_t* buf, uint8_t mode, uint16_t count, uint8_t flagA, uint8_t flagB,
                            uint8_t response, uint8_t message, uint8_t address);

// Who Are You with the local date and time now, or with the given one.
size_t DdcmpBuildWhoAreYou(uint8_t* buf, uint8_t mode, uint16_t security, uint16_t pass, uint16_t user,
                           uint8_t modeByte);
size_t DdcmpBuildWhoAreYouAt(uint8_t* buf, uint8_t mode, uint16_t security, uint16_t pass, uint16_t user,
                             uint8_t modeByte, const std::tm& when);
// serial: 8 bytes, one decimal digit value each.
size_t DdcmpBuildWhoAreYouReply(uint8_t* buf, uint8_t mode, uint8_t accepted, uint16_t security,
                                uint16_t pass, const uint8_t* serial, uint8_t sw, uint8_t manuf, uint8_t er,
                                uint16_t db);
size_t DdcmpBuildReadData(uint8_t* buf, uint8_t mode, uint8_t list, uint16_t offset, uint16_t length);
size_t DdcmpBuildReadDataReply(uint8_t* buf, uint8_t mode, uint8_t accepted, uint8_t list, uint16_t offset,
                               uint16_t length);
size_t DdcmpBuildWriteData(uint8_t* buf, uint8_t mode, uint8_t list, uint16_t length);
size_t DdcmpBuildWriteDataReply(uint8_t* buf, uint8_t mode, uint8_t accepted);
size_t DdcmpBuildDeleteData(uint8_t* buf, uint8_t mode, uint8_t list, uint8_t byte);
size_t DdcmpBuildFinis(uint8_t* buf, uint8_t mode);
size_t DdcmpBuildDataBlock(uint8_t* buf, uint8_t mode, uint8_t block, const uint8_t* data, size_t length);

size_t DdcmpBuildCmdC1(uint8_t* buf, uint8_t mode, uint8_t byte);
size_t DdcmpBuildCmdD0(uint8_t* buf, uint8_t mode);
size_t DdcmpBuildCmdD1(uint8_t* buf, uint8_t mode, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                       uint16_t firstWord, uint16_t secondWord);
size_t DdcmpBuildCmdD9(uint8_t* buf, uint8_t mode, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                       uint16_t firstWord, uint16_t secondWord);
size_t DdcmpBuildCmdD2(uint8_t* buf, uint8_t mode, uint32_t address, uint16_t length);
size_t DdcmpBuildCmdD3(uint8_t* buf, uint8_t mode, uint32_t address, const uint8_t* data, size_t length);
size_t DdcmpBuildCmdD4(uint8_t* buf, uint8_t mode, uint32_t address, uint16_t length);
size_t DdcmpBuildCmdD5(uint8_t* buf, uint8_t mode, uint32_t address, uint16_t length, uint8_t fill);
size_t DdcmpBuildCmdD6(uint8_t* buf, uint8_t mode, uint16_t value);
size_t DdcmpBuildCmdD7(uint8_t* buf, uint8_t mode, const uint8_t* data, uint16_t length);
size_t DdcmpBuildCmdDA(uint8_t* buf, uint8_t mode, uint8_t selector);
size_t DdcmpBuildCmdDB(uint8_t* buf, uint8_t mode, uint8_t byte1, uint8_t byte2);
size_t DdcmpBuildCmdDC(uint8_t* buf, uint8_t mode);
// Keys are 6 bytes and access bytes 4; a key whose selector is not 0 is sent as six zero bytes.
size_t DdcmpBuildCmdDD(uint8_t* buf, uint8_t mode, uint8_t block, uint8_t keyASelector, uint8_t keyBSelector,
                       const uint8_t* keyA, const uint8_t* access, const uint8_t* keyB);
size_t DdcmpBuildCmdDE(uint8_t* buf, uint8_t mode, uint8_t block, uint8_t keyType, uint8_t keySelector,
                       const uint8_t* key);
// The unit's reply to a device command: 0x88, the code, the status, then the data.
size_t DdcmpBuildCmdReply(uint8_t* buf, uint8_t mode, uint8_t code, uint8_t status, const uint8_t* data,
                          size_t length);

bool DdcmpIsStart(const uint8_t* frame);
bool DdcmpIsStack(const uint8_t* frame);
bool DdcmpIsAck(const uint8_t* frame);
bool DdcmpIsNak(const uint8_t* frame);

bool DdcmpIsWhoAreYou(const uint8_t* frame);
bool DdcmpIsReadData(const uint8_t* frame);
bool DdcmpIsWriteData(const uint8_t* frame);
bool DdcmpIsDeleteData(const uint8_t* frame);
bool DdcmpIsFinis(const uint8_t* frame);
bool DdcmpIsDataBlock(const uint8_t* frame);

bool DdcmpIsWhoAreYouReply(const uint8_t* frame);
bool DdcmpIsReadDataReply(const uint8_t* frame);
bool DdcmpIsWriteDataReply(const uint8_t* frame);
bool DdcmpIsDeleteDataReply(const uint8_t* frame);
// Reply to device command `code` (0xD0 to 0xDE) with a status of 0 or 1.
bool DdcmpIsCmdReply(const uint8_t* frame, uint8_t code);
inline bool DdcmpIsCmdD0Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD0);
}
inline bool DdcmpIsCmdD1Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD1);
}
inline bool DdcmpIsCmdD2Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD2);
}
inline bool DdcmpIsCmdD3Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD3);
}
inline bool DdcmpIsCmdD4Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD4);
}
inline bool DdcmpIsCmdD5Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD5);
}
inline bool DdcmpIsCmdD6Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD6);
}
inline bool DdcmpIsCmdD7Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD7);
}
inline bool DdcmpIsCmdD8Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD8);
}
inline bool DdcmpIsCmdD9Reply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xD9);
}
inline bool DdcmpIsCmdDAReply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xDA);
}
inline bool DdcmpIsCmdDBReply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xDB);
}
inline bool DdcmpIsCmdDCReply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xDC);
}
inline bool DdcmpIsCmdDDReply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xDD);
}
inline bool DdcmpIsCmdDEReply(const uint8_t* f) {
    return DdcmpIsCmdReply(f, 0xDE);
}
bool DdcmpIsCmdC1Reply(const uint8_t* frame);

} // namespace kestrix::link
