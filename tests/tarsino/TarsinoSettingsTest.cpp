/*
 * Checks that the program's settings survive the trip between memory and an INI file. Each test
 * runs on a fixture object whose path lies in a scratch folder, and the file does not exist until
 * the test writes it. A test either writes raw text and checks what the loaders make of it, or
 * saves structures, compares the bytes on disk and loads them back. The exact bytes matter because
 * key spelling, key order and line ends are part of the format.
 */
#include "tarsino/TarsinoSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using platform::WindowRect;
using tarsino::DocumentState;
using tarsino::TarsinoConfig;
using tarsino::TarsinoSettings;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.Path();
        m_path = (m_dir / "Tarsino.ini").string();
    }
    // A failed assertion here returns from this helper only: the test is marked failed, but its
    // body runs on.
    void Write(const std::string& text) { ASSERT_TRUE(platform::WriteFileAtomic(m_path, text)); }
    testsupport::ScratchFolder m_scratch{"tarsino-settings"};
    fs::path m_dir;
    std::string m_path;
};

} // namespace

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    const TarsinoConfig c = TarsinoSettings::LoadConfig(m_path, "/base");
    EXPECT_EQ(c.mainRect, platform::WindowRect{});
    EXPECT_EQ(c.maximize, 0);
    EXPECT_EQ(c.language, 0);
    EXPECT_EQ(c.decChar, ',');
    EXPECT_EQ(c.sepChar, '.');
    EXPECT_EQ(c.defaultAuditDir, "/base/Audit");
    EXPECT_EQ(c.printFileName, 0);
    EXPECT_TRUE(TarsinoSettings::LoadDocuments(m_path).empty());
}

TEST_F(SettingsTest, ReadsConfigKeysAndSizeInTopBottomLeftRightOrder) {
    // Size maps to left 20, top 10, right 600, bottom 400, so the file's order differs from that
    // of WindowRect.
    Write("[Config]\r\nSize=10,400,20,600\r\nMaximize=1\r\nLanguage=1\r\nDecChar=.\r\nSepChar=\r\n"
          "DefaultAuditDir=/data/audit\r\nPrintFileName=1\r\n");
    const TarsinoConfig c = TarsinoSettings::LoadConfig(m_path, "/base");
    EXPECT_EQ(c.mainRect, (platform::WindowRect{20, 10, 600, 400}));
    EXPECT_EQ(c.maximize, 1);
    EXPECT_EQ(c.language, 1);
    EXPECT_EQ(c.decChar, '.');
    EXPECT_EQ(c.sepChar, '\0'); // an empty value: no thousands separator
    EXPECT_EQ(c.defaultAuditDir, "/data/audit");
    EXPECT_EQ(c.printFileName, 1);
}

TEST_F(SettingsTest, DocumentSearchStopsAtFirstSectionWithoutSelTabIx) {
    // Document2 is absent, so the search ends there and Document3 is not loaded although it has a
    // SelTabIx.
    Write("[Document1]\r\nFileName=/a/one.txt\r\nSelTabIx=2\r\nReadPageHieght=90\r\n"
          "[Document3]\r\nSelTabIx=0\r\n");
    auto docs = TarsinoSettings::LoadDocuments(m_path);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].fileName, "/a/one.txt");
    EXPECT_EQ(docs[0].selTabIx, 2);
    EXPECT_EQ(docs[0].selReadNum, -1);
    EXPECT_EQ(docs[0].dirPageWidth, 200);
    // The key is spelled ReadPageHieght in the file; changing the spelling on the reading side
    // alone would lose the stored 90.
    EXPECT_EQ(docs[0].readPageHeight, 90);

    Write("[Document1]\r\nFileName=/a/one.txt\r\n");
    EXPECT_TRUE(TarsinoSettings::LoadDocuments(m_path).empty()); // no SelTabIx: not a window
}

TEST_F(SettingsTest, SaveWritesEveryKeyWithItsSpellingAndReadsBack) {
    // Save must replace the whole file: a section left over from before would break the byte
    // comparison below.
    Write("[Stale]\r\nOld=1\r\n");
    TarsinoConfig c;
    c.mainRect = {5, 6, 700, 500};
    c.sepChar = '\0';
    c.defaultAuditDir = "/w/Audit";
    DocumentState d1;
    d1.fileName = "/w/Audit/a.txt";
    d1.selReadNum = 2;
    d1.readOrderBy = 3;
    d1.readOrderMode = 1;
    d1.showAllData = 1;
    d1.rect = {1, 2, 300, 400};
    d1.dirPageWidth = 250;
    d1.readPageHeight = 180;
    DocumentState d2; // a window showing no file
    ASSERT_TRUE(TarsinoSettings::Save(m_path, c, {d1, d2}));

    const auto bytes = platform::ReadFileBytes(m_path);
    ASSERT_TRUE(bytes);
    // The second window has no file name but still gets SelTabIx, without which loading would not
    // count it as a window.
    EXPECT_EQ(*bytes, "[Config]\r\nSize=6,500,5,700\r\nMaximize=0\r\nLanguage=0\r\nDecChar=,\r\nSepChar=\r\n"
                      "DefaultAuditDir=/w/Audit\r\nPrintFileName=0\r\n"
                      "[Document1]\r\nFileName=/w/Audit/a.txt\r\nSelReadNum=2\r\nSelTabIx=0\r\n"
                      "DetailsOrderBy=0\r\nDetailsOrderMode=0\r\nReadOrderBy=3\r\nReadOrderMode=1\r\n"
                      "ShowAllData=1\r\nSize=2,400,1,300\r\nPosition=0\r\nDirPageWidth=250\r\n"
                      "ReadPageHieght=180\r\n"
                      "[Document2]\r\nFileName=\r\nSelReadNum=-1\r\nSelTabIx=0\r\nDetailsOrderBy=0\r\n"
                      "DetailsOrderMode=0\r\nReadOrderBy=0\r\nReadOrderMode=0\r\nShowAllData=0\r\n"
                      "Size=0,0,0,0\r\nPosition=0\r\nDirPageWidth=200\r\nReadPageHieght=135\r\n");
    const auto docs = TarsinoSettings::LoadDocuments(m_path);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0], d1);
    EXPECT_EQ(docs[1], d2);
    // The empty SepChar must come back as no separator, not as the default dot.
    EXPECT_EQ(TarsinoSettings::LoadConfig(m_path, "/x").sepChar, '\0');
}

// Paths on this system can be longer than 259 characters: they come back whole.
TEST_F(SettingsTest, LongPathsReadBackWhole) {
    // The folder has 303 characters and the file path 309.
    const std::string folder = "/w/" + std::string(300, 'a');
    TarsinoConfig c;
    c.defaultAuditDir = folder;
    DocumentState d;
    d.fileName = folder + "/a.txt";
    ASSERT_TRUE(TarsinoSettings::Save(m_path, c, {d}));
    // Had the stored folder been lost, the base would give /x/Audit instead.
    EXPECT_EQ(TarsinoSettings::LoadConfig(m_path, "/x").defaultAuditDir, folder);
    const auto docs = TarsinoSettings::LoadDocuments(m_path);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].fileName, folder + "/a.txt");
}
