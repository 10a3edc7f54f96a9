#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/core/IniFile.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.Path();
        m_path = (m_dir / "sample.ini").string();
        fs::copy_file(std::string(SUITE_FIXTURES_DIR) + "/platform/sample.ini", m_path);
    }
    std::string Bytes() { return ReadFileBytes(m_path).value_or("<missing>"); }

    testsupport::ScratchFolder m_scratch{"ini"};
    fs::path m_dir;
    std::string m_path;
};

} // namespace

TEST_F(IniFileTest, ReadsWithWindowsSemantics) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "Port", "COM2"},              // first matching section wins over a later [main]
        {"MAIN", "PORT", "COM2"},              // names compare case-insensitively
        {"main", "Baud", "9600"},              // key and value are trimmed
        {"Paths", "Audit", "C:\\Audit Files"}, // one pair of enclosing quotes is removed
        {"Paths", "Empty", ""},                // present but empty is not the default
        {"Paths", "Missing", "dflt"},          // missing key gives the default
        {"Nowhere", "Port", "dflt"},           // missing section too
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "dflt", m_path), c.expected)
            << c.section << "/" << c.key;
    // The buffer size limits the value as the Windows call does (size includes the NUL).
    EXPECT_EQ(GetPrivateProfileString("Paths", "Audit", "", m_path, 6), "C:\\Au");
    // The default loses trailing blanks.
    EXPECT_EQ(GetPrivateProfileString("X", "Y", "abc  ", m_path), "abc");
}

TEST_F(IniFileTest, ReadsIntegers) {
    IniFile f = IniFile::FromBytes("[S]\na=42\nb=-7\nc=0x1F\nd=abc\ne=12abc\nf=\n");
    EXPECT_EQ(f.GetInt("S", "a", 5), 42);
    EXPECT_EQ(f.GetInt("S", "b", 5), -7);
    EXPECT_EQ(f.GetInt("S", "c", 5), 31);
    EXPECT_EQ(f.GetInt("S", "d", 5), 5); // not a number: the default
    EXPECT_EQ(f.GetInt("S", "e", 5), 12);
    EXPECT_EQ(f.GetInt("S", "f", 5), 5);
    EXPECT_EQ(f.GetInt("S", "missing", -1), -1);
}

TEST_F(IniFileTest, WritesInPlaceKeepingOtherLines) {
    const std::string before = Bytes();
    ASSERT_TRUE(WritePrivateProfileString("MAIN", "port", "COM3", m_path));
    std::string expected = before;
    expected.replace(expected.find("Port=COM2"), 9, "port=COM3");
    EXPECT_EQ(Bytes(), expected);

    // A new key goes after the last non-blank line of its section.
    ASSERT_TRUE(WritePrivateProfileString("Main", "Speed", "2", m_path));
    expected.replace(expected.find(" baud = 9600 \r\n") + 15, 0, "Speed=2\r\n");
    EXPECT_EQ(Bytes(), expected);

    // A new section goes at the end.
    ASSERT_TRUE(WritePrivateProfileString("New", "K", "V", m_path));
    expected += "[New]\r\nK=V\r\n";
    EXPECT_EQ(Bytes(), expected);

    // Deleting a key and a section.
    ASSERT_TRUE(WritePrivateProfileString("New", "K", nullptr, m_path));
    expected.erase(expected.size() - 5);
    EXPECT_EQ(Bytes(), expected);
    ASSERT_TRUE(WritePrivateProfileString("New", nullptr, nullptr, m_path));
    expected.erase(expected.size() - 7);
    EXPECT_EQ(Bytes(), expected);
}

TEST_F(IniFileTest, WritesLfFileAndFileWithoutFinalLineEnd) {
    ASSERT_TRUE(WriteFileAtomic(m_path, "[A]\nx=1"));
    ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", m_path));
    EXPECT_EQ(Bytes(), "[A]\nx=1\r\ny=2\r\n");
    fs::remove(m_path);
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "1", m_path));
    EXPECT_EQ(Bytes(), "[A]\r\nx=1\r\n");
}

TEST_F(IniFileTest, FailedWriteKeepsFileAndPermissions) {
    ::chmod(m_path.c_str(), 0600);
    ASSERT_TRUE(WritePrivateProfileString("Main", "Port", "COM4", m_path));
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (::geteuid() != 0) {
        const std::string before = Bytes();
        ::chmod(m_dir.c_str(), 0500);
        EXPECT_FALSE(WritePrivateProfileString("Main", "Port", "COM5", m_path));
        ::chmod(m_dir.c_str(), 0700);
        EXPECT_EQ(Bytes(), before);
    }
    // A write that fails part-way (here past a file size limit, which holds for every user)
    // leaves the old bytes and permissions and no temporary file.
    {
        const std::string before = Bytes();
        ASSERT_GT(before.size(), 16u);
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = WritePrivateProfileString("Main", "Port", "COM6", m_path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(Bytes(), before);
        ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Nothing but the file is left in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(IniFileTest, ListsSectionsAndKeys) {
    IniFile f(m_path);
    EXPECT_EQ(f.SectionNames(), (std::vector<std::string>{"Main", "Paths", "main"}));
    EXPECT_EQ(f.Keys("paths"), (std::vector<std::string>{"Audit", "empty"}));
}
