#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DdcmpMessages.h"

#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrix::link;

namespace {

// A file in this test program's scratch folder, removed when the program ends.
std::string TempPath(const char* name) {
    static const testsupport::ScratchFolder folder("link-dump");
    return folder.File(name);
}

std::string ReadAll(const std::string& path) {
    const auto bytes = platform::ReadFileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace

TEST(Dump, LinesBreakOnlyWhereTheDirectionChanges) {
    const std::string path = TempPath("dump_dir");
    ASSERT_TRUE(DdcmpDumpOpen(path));
    DdcmpDumpReset();
    const uint8_t first = 0xAB;
    DdcmpDump(kDumpReceive, &first, 1);
    uint8_t tx[20];
    for (int i = 0; i < 20; ++i)
        tx[i] = static_cast<uint8_t>(i);
    DdcmpDump(kDumpTransmit, tx, sizeof tx);
    const uint8_t rx[3] = {0xFE, 0x0A, 0x00};
    DdcmpDump(kDumpReceive, rx, sizeof rx);
    DdcmpDump(2, reinterpret_cast<const uint8_t*>("tout error"), 0);
    DdcmpDumpClose();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadAll(path);
    EXPECT_EQ(text, "\r\nRx ab \r\nTx 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 "
                    "\r\nRx fe 0a 00 \r\nDBG tout error");

    // The next file (of the next operation) names its direction again, though the last one
    // ended with bytes of the same direction.
    for (int file = 0; file < 2; ++file) {
        ASSERT_TRUE(DdcmpDumpOpen(path));
        DdcmpDumpReset();
        DdcmpDump(kDumpTransmit, tx, 2);
        DdcmpDumpClose();
        EXPECT_EQ(ReadAll(path), "\r\nTx 00 01 ") << file;
    }
    std::filesystem::remove(path);
}

TEST(Dump, SecretsAreMasked) {
    const std::string path = TempPath("dump_mask");
    ASSERT_TRUE(DdcmpDumpOpen(path));
    DdcmpDumpReset();
    uint8_t msg[64];
    // Who Are You with security and pass code 6D2B: the codes and the payload CRC are masked.
    std::tm when{};
    when.tm_mday = 1;
    when.tm_year = 126;
    const size_t n = DdcmpBuildWhoAreYouAt(msg + 8, 0, 0x6D2B, 0x6D2B, 0, 12, when);
    DdcmpBuildDataHeader(msg, 0, static_cast<uint16_t>(n - 2), 0, 0, 1, 1, 1);
    DdcmpDump(kDumpReceive, msg, 1);
    DdcmpDump(kDumpTransmit, msg, 8 + n);
    // D1 with password bytes and PINs: all seven code bytes masked.
    const size_t d1 = DdcmpBuildCmdD1(msg + 8, 0, 0x11, 0x22, 0x33, 0x4444, 0x5555);
    DdcmpBuildDataHeader(msg, 0, static_cast<uint16_t>(d1 - 2), 0, 0, 2, 2, 1);
    DdcmpDump(kDumpTransmit, msg, 8 + d1);
    DdcmpDumpClose();
    const std::string text = ReadAll(path);
    std::filesystem::remove(path);
    const size_t tx = text.find("Tx ");
    ASSERT_NE(tx, std::string::npos);
    const std::string sent = text.substr(tx + 3);
    // Header (8 bytes) in clear, then 77 e0 00, four masked code bytes, the date 01 01 26 00 00 00,
    // user 00 00, mode 0c, masked CRC; then the D1 message.
    EXPECT_EQ(sent.substr(0, 24), "81 10 00 01 01 01 4e 42 ");
    EXPECT_EQ(sent.substr(24, 72), "77 e0 00 ** ** ** ** 01 01 26 00 00 00 00 00 0c ** ** "
                                   "81 09 00 02 02 01 ");
    EXPECT_NE(sent.find("77 d1 ** ** ** ** ** ** ** ** ** "), std::string::npos);
    EXPECT_EQ(text.find("6d 2b"), std::string::npos);
    EXPECT_EQ(text.find("44 44"), std::string::npos);
}
