/*
 * Checks the message builders, the CRC and the recognisers on plain byte buffers, with no port or
 * unit involved. A builder fills the caller's buffer, and the test compares the bytes or the
 * length returned and, for some messages, runs the CRC over message and CRC together, which must
 * give 0. The recognisers then get built or hand-made frames with single bytes altered, to find
 * the limits of what they accept. The CRC mode goes with each call, so a message is checked in the
 * mode it was built in.
 */
#include "kestrix/link/DdcmpMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrix::link;

namespace {

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
    return std::vector<uint8_t>(p, p + n);
}

} // namespace

TEST(DdcmpCrc, CatalogueCheckValuesInBothModes) {
    const std::string text = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    // CRC-16/ARC is 0xBB3D; mode 0 returns it with its bytes swapped.
    EXPECT_EQ(DdcmpCrc16(p, text.size(), 0), 0x3DBB);
    // CRC-16/BUYPASS is 0xFEE8.
    EXPECT_EQ(DdcmpCrc16(p, text.size(), 1), 0xFEE8);
    // Any mode other than 1 is mode 0.
    EXPECT_EQ(DdcmpCrc16(p, text.size(), 7), 0x3DBB);
}

// In both modes the CRC goes behind the message high byte first, 0x5CA5 as 5C A5, and the CRC over
// all eight bytes then comes to 0. In mode 0 this works because the result already has its bytes
// swapped.
TEST(DdcmpCrc, ControlMessageCrcBytesAndZeroResidue) {
    uint8_t msg[8] = {0x05, 0x06, 0x40, 0x00, 0x03, 0x01};
    uint16_t crc = DdcmpCrc16(msg, 6, 0);
    EXPECT_EQ(crc, 0x5CA5);
    msg[6] = 0x5C;
    msg[7] = 0xA5;
    EXPECT_EQ(DdcmpCrc16(msg, 8, 0), 0);
    crc = DdcmpCrc16(msg, 6, 1);
    EXPECT_EQ(crc, 0x130D);
    msg[6] = 0x13;
    msg[7] = 0x0D;
    EXPECT_EQ(DdcmpCrc16(msg, 8, 1), 0);
}

TEST(DdcmpBuild, StartAndBaudCodes) {
    uint8_t buf[8];
    ASSERT_EQ(DdcmpBuildStart(buf, 0, 115200, 1), 8u);
    EXPECT_EQ(Bytes(buf, 6), (std::vector<uint8_t>{0x05, 0x06, 0x40, 0x00, 0x08, 0x01}));
    EXPECT_EQ(DdcmpCrc16(buf, 8, 0), 0);
    EXPECT_TRUE(DdcmpIsStart(buf));

    // A speed outside the table is still sent, as code 0xFF, with a valid CRC. The message is
    // built in mode 1, so its residue is taken in mode 1 too.
    DdcmpBuildStart(buf, 1, 14400, 1); // not in the table
    EXPECT_EQ(buf[4], 0xFF);
    EXPECT_EQ(DdcmpCrc16(buf, 8, 1), 0);

    EXPECT_EQ(DdcmpBaudOfCode(0), 0u);
    EXPECT_EQ(DdcmpBaudOfCode(4), 9600u);
    EXPECT_EQ(DdcmpBaudOfCode(8), 115200u);
    EXPECT_EQ(DdcmpBaudOfCode(9), 0xFFFFFFFFu);
    EXPECT_EQ(DdcmpCodeOfBaud(2400), 2);
}

TEST(DdcmpBuild, ControlMessagesAndTheirRecognisers) {
    uint8_t buf[8];
    DdcmpBuildStack(buf, 0, 9600, 115200, 1);
    EXPECT_EQ(Bytes(buf, 6), (std::vector<uint8_t>{0x05, 0x07, 0x40, 0x04, 0x08, 0x01}));
    EXPECT_TRUE(DdcmpIsStack(buf));
    DdcmpBuildAck(buf, 0, 0x11, 1);
    EXPECT_EQ(Bytes(buf, 6), (std::vector<uint8_t>{0x05, 0x01, 0x40, 0x11, 0x00, 0x01}));
    EXPECT_TRUE(DdcmpIsAck(buf));
    DdcmpBuildNak(buf, 0, 2, 0x11, 1);
    EXPECT_EQ(Bytes(buf, 6), (std::vector<uint8_t>{0x05, 0x02, 0x42, 0x11, 0x00, 0x01}));
    EXPECT_TRUE(DdcmpIsNak(buf));
    EXPECT_FALSE(DdcmpIsAck(buf));

    // Byte 2 of a NAK: 0x40 or'ed with one of the accepted reasons, nothing else.
    for (int b2 = 0x40; b2 <= 0x7F; ++b2) {
        // Just byte 2 changes and the CRC behind it goes stale, so an accepted value shows that
        // the recogniser does not look at the CRC. The reasons let through are 0 to 3, 8, 9, 16
        // and 17; 0x51, for example, is 0x40 | 17.
        buf[2] = static_cast<uint8_t>(b2);
        const bool accepted = b2 == 0x40 || b2 == 0x41 || b2 == 0x42 || b2 == 0x43 || b2 == 0x48 ||
                              b2 == 0x49 || b2 == 0x50 || b2 == 0x51;
        EXPECT_EQ(DdcmpIsNak(buf), accepted) << std::hex << b2;
    }
    // Other types want byte 2 exactly 0x40.
    DdcmpBuildAck(buf, 0, 1, 1);
    buf[2] = 0x41;
    EXPECT_FALSE(DdcmpIsAck(buf));
}

TEST(DdcmpBuild, DataHeaderCountAndFlags) {
    uint8_t buf[8];
    // The count has 14 bits: the low eight go in byte 1, the upper six in byte 2 below the two
    // flag bits. 16383 is 0x3FFF, giving 0xFF and 0x3F, with 0x80 for the second flag argument.
    // 0x1234 below gives 0x34 and 0x12, with 0x40 for the first.
    DdcmpBuildDataHeader(buf, 0, 16383, 0, 1, 7, 9, 1);
    EXPECT_EQ(buf[0], 0x81);
    EXPECT_EQ(buf[1], 0xFF);
    EXPECT_EQ(buf[2], 0x80 | 0x3F);
    EXPECT_EQ(buf[3], 7);
    EXPECT_EQ(buf[4], 9);
    EXPECT_EQ(DdcmpDataCount(buf), 16383);
    EXPECT_TRUE(DdcmpFlagB(buf));
    // A whole message of count 16383 is header, payload and CRC: 16393 bytes, and fits the buffer.
    EXPECT_EQ(8u + DdcmpDataCount(buf) + 2u, 16393u);
    EXPECT_LE(16393u, kDdcmpFrameBufferSize);
    DdcmpBuildDataHeader(buf, 1, 0x1234, 1, 0, 0, 0, 1);
    EXPECT_EQ(buf[1], 0x34);
    EXPECT_EQ(buf[2], 0x40 | 0x12);
    EXPECT_EQ(DdcmpCrc16(buf, 8, 1), 0);
}

TEST(DdcmpBuild, WhoAreYouCarriesCodesAndBcdTime) {
    uint8_t buf[32];
    // std::tm counts months from 0 and years from 1900, so month 1 is sent as 02 and year 109
    // (2009) as 09. Date and time are BCD, hour 14 being 0x14, while the mode 12 goes as binary
    // 0x0C.
    std::tm when{};
    when.tm_mday = 5;
    when.tm_mon = 1; // February
    when.tm_year = 109;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    ASSERT_EQ(DdcmpBuildWhoAreYouAt(buf, 0, 0x6D2B, 0x1234, 0x0102, 12, when), 18u);
    EXPECT_EQ(Bytes(buf, 16), (std::vector<uint8_t>{0x77, 0xE0, 0x00, 0x6D, 0x2B, 0x12, 0x34, 0x05, 0x02,
                                                    0x09, 0x14, 0x07, 0x09, 0x01, 0x02, 0x0C}));
    EXPECT_EQ(DdcmpCrc16(buf, 18, 0), 0);
}

TEST(DdcmpBuild, DeviceCommandPayloads) {
    uint8_t buf[64];
    // D1: the word given second is sent first.
    ASSERT_EQ(DdcmpBuildCmdD1(buf, 0, 1, 2, 3, 0xAAAA, 0xBBBB), 11u);
    EXPECT_EQ(Bytes(buf, 9), (std::vector<uint8_t>{0x77, 0xD1, 1, 2, 3, 0xBB, 0xBB, 0xAA, 0xAA}));
    // Numbers go high byte first. The length returned is the payload with its two CRC bytes, here
    // 8 + 2, without the message header, which has a builder of its own.
    ASSERT_EQ(DdcmpBuildCmdD2(buf, 0, 0x01020304, 0x0506), 10u);
    EXPECT_EQ(Bytes(buf, 8), (std::vector<uint8_t>{0x77, 0xD2, 1, 2, 3, 4, 5, 6}));
    const uint8_t data[3] = {9, 8, 7};
    ASSERT_EQ(DdcmpBuildCmdD3(buf, 0, 0x10, data, 3), 11u);
    EXPECT_EQ(Bytes(buf, 9), (std::vector<uint8_t>{0x77, 0xD3, 0, 0, 0, 0x10, 9, 8, 7}));
    ASSERT_EQ(DdcmpBuildCmdD5(buf, 0, 0x20, 0x0100, 0xEE), 11u);
    EXPECT_EQ(Bytes(buf, 9), (std::vector<uint8_t>{0x77, 0xD5, 0, 0, 0, 0x20, 0x01, 0x00, 0xEE}));
    ASSERT_EQ(DdcmpBuildCmdDA(buf, 0, 1), 5u);
    ASSERT_EQ(DdcmpBuildCmdDB(buf, 0, 1, 0), 6u);
    ASSERT_EQ(DdcmpBuildCmdDC(buf, 0), 4u);
    ASSERT_EQ(DdcmpBuildFinis(buf, 0), 4u);

    // DD: a key whose selector is not 0 goes as six zero bytes, key A as key B.
    const uint8_t keyA[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    const uint8_t keyB[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    const uint8_t access[4] = {0xFF, 0x07, 0x80, 0x00};
    ASSERT_EQ(DdcmpBuildCmdDD(buf, 0, 7, 0, 'P', keyA, access, keyB), 24u);
    EXPECT_EQ(Bytes(buf, 22),
              (std::vector<uint8_t>{0x77, 0xDD, 7,    0,    0,    'P', 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                                    0xA6, 0xFF, 0x07, 0x80, 0x00, 0,   0,    0,    0,    0,    0}));
    // The selectors the other way round: key A, now with 'Q', goes as zeros in bytes 6 to 11, and
    // key B, with 0, goes whole in bytes 16 to 21, behind the four access bytes.
    DdcmpBuildCmdDD(buf, 0, 7, 'Q', 0, keyA, access, keyB);
    EXPECT_EQ(Bytes(buf + 6, 6), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(Bytes(buf + 16, 6), Bytes(keyB, 6));
    ASSERT_EQ(DdcmpBuildCmdDE(buf, 0, 3, 1, 0, keyB), 14u);
    EXPECT_EQ(Bytes(buf, 12),
              (std::vector<uint8_t>{0x77, 0xDE, 3, 0, 1, 0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
}

TEST(DdcmpRecognise, RepliesNeedStatusZeroOrOne) {
    // Eight header bytes, then the payload: 0x88, the command answered, and the status in byte 10.
    // Both CRCs are left unset and the frame is still recognised, so a caller has to check them
    // separately.
    uint8_t frame[32] = {0x81, 3, 0, 1, 1, 1, 0, 0, 0x88, 0xD0, 0x01};
    EXPECT_TRUE(DdcmpIsCmdD0Reply(frame));
    EXPECT_FALSE(DdcmpIsCmdD2Reply(frame));
    frame[10] = 0;
    EXPECT_TRUE(DdcmpIsCmdD0Reply(frame));
    frame[10] = 2;
    EXPECT_FALSE(DdcmpIsCmdD0Reply(frame));
    frame[9] = 0xE0;
    EXPECT_FALSE(DdcmpIsWhoAreYouReply(frame));
    frame[10] = 1;
    EXPECT_TRUE(DdcmpIsWhoAreYouReply(frame));
    // Requests: Finis only with 0xFF as its second payload byte.
    uint8_t req[16] = {0x81, 2, 0, 1, 1, 1, 0, 0, 0x77, 0xFF};
    EXPECT_TRUE(DdcmpIsFinis(req));
    req[9] = 0xFE;
    EXPECT_FALSE(DdcmpIsFinis(req));
    req[9] = 0xE0;
    EXPECT_TRUE(DdcmpIsWhoAreYou(req));
    req[8] = 0x99;
    EXPECT_TRUE(DdcmpIsDataBlock(req));
}
