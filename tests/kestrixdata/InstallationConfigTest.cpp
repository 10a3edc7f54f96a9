/*
 * Tests how the installation values are read from Install.ini, written back and compared with the
 * shipped example. Most tests write a file into a scratch folder, load it into an
 * InstallationValues and check the result's status as well as the values. Loading is all or
 * nothing: one faulty entry leaves the caller's values as they were. Saving has to leave the file
 * readable and writable by its owner only, and a saved file must load back to the same values. The
 * error tests start from one good text and change a single entry, so a failure can be traced to
 * that entry.
 */
#include "kestrix/model/InstallationConfig.h"

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScratchFolder.h"

using kestrix::InstallationConfig;
using kestrix::InstallationStatus;
using kestrix::InstallationValues;

namespace {

// The folder with the shipped file. Tests only read from it and save into scratch folders.
const std::string ShippedBase = std::string(SUITE_DATA_DIR) + "/kestrix";

// Returns the nine permission bits alone; the mask removes the file type, so the result can be
// compared with 0600 directly.
mode_t ModeOf(const std::string& path) {
    // Cleared first, so that a failed stat reports the path and yields 0 rather than leftover
    // memory.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// A complete, valid file with digits in upper, lower and mixed case. Other tests cut or replace
// entries by searching for the name and "=", so each entry must stay on its own line ending in
// "\r\n".
const char* GoodFile = "[Installation]\r\n"
                       "CipherKey=00112233445566778899aabbccddeeff\r\n"
                       "SettingsKey=ABCDEFGH\r\n"
                       "MakerCode1=FFFFFF\r\n"
                       "MakerCode2=0001\r\n"
                       "MakerCode3=fffe\r\n"
                       "LinkCode=1234\r\n"
                       "MifareKeyA=a0B1c2D3e4F5\r\n";

} // namespace

// Pins the values of the shipped file. A change to that file has to be matched here.
TEST(InstallationConfig, ShippedFileHoldsTheDemoInstallation) {
    InstallationValues values;
    auto result = InstallationConfig::Load(ShippedBase, values);
    // Describe puts the reason into the failure output, and the test stops because the values
    // would mean nothing after a failed load.
    ASSERT_TRUE(result.Ok()) << result.Describe(InstallationConfig::PathIn(ShippedBase));
    const std::array<uint8_t, 16> key = {0x5c, 0xe0, 0x4a, 0xd2, 0x7f, 0x6b, 0x1a, 0x30,
                                         0xe9, 0xd8, 0xc4, 0x25, 0xb0, 0x7f, 0x3e, 0x6d};
    EXPECT_EQ(values.cipherKey, key);
    EXPECT_EQ(values.settingsKey, "VOXTANDU");
    EXPECT_EQ(values.makerCode.code1, 0x515549u);
    EXPECT_EQ(values.makerCode.code2, 0x6B76);
    EXPECT_EQ(values.makerCode.code3, 0x524E);
    EXPECT_EQ(values.linkCode, 0x6D2B);
    const std::array<uint8_t, 6> mifareKeyA = {0x7C, 0x4E, 0x12, 0xA9, 0xD3, 0x5B};
    EXPECT_EQ(values.mifareKeyA, mifareKeyA);
}

// Covers the round trip through Save and Load together with the permissions of the file, both when
// it is created and when it is overwritten.
TEST(InstallationConfig, SavedFileIsOwnerOnlyAndReadsBackTheSameValues) {
    testsupport::ScratchFolder dir;
    InstallationValues values;
    ASSERT_TRUE(InstallationConfig::Load(ShippedBase, values).Ok());
    // Three values are changed from the shipped ones, so reading back the shipped numbers by
    // mistake would be noticed.
    values.makerCode.code1 = 0xABCDEF;
    // A small number with leading zeros, to show that it keeps its value through the text form.
    values.linkCode = 0x0007;
    values.mifareKeyA = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    ASSERT_TRUE(InstallationConfig::Save(dir.Path(), values).Ok());
    const std::string path = InstallationConfig::PathIn(dir.Path());
    EXPECT_EQ(ModeOf(path), 0600u);

    // A fresh object, so that what is compared below can only come from the saved file.
    InstallationValues again;
    ASSERT_TRUE(InstallationConfig::Load(dir.Path(), again).Ok());
    EXPECT_EQ(again.cipherKey, values.cipherKey);
    EXPECT_EQ(again.settingsKey, values.settingsKey);
    EXPECT_EQ(again.makerCode.code1, 0xABCDEFu);
    EXPECT_EQ(again.makerCode.code2, values.makerCode.code2);
    EXPECT_EQ(again.makerCode.code3, values.makerCode.code3);
    EXPECT_EQ(again.linkCode, 0x0007);
    EXPECT_EQ(again.mifareKeyA, values.mifareKeyA);

    // A file that others could read becomes owner-only when it is written.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The file already exists with mode 0644 here, so Save has to tighten the permissions and
    // cannot rely on those given at creation.
    ASSERT_TRUE(InstallationConfig::Save(dir.Path(), values).Ok());
    EXPECT_EQ(ModeOf(path), 0600u);
}

// The first and last byte of the cipher key show that the digits are read in pairs from left to
// right. FFFFFF and fffe are also at or near the upper limit of their fields.
TEST(InstallationConfig, ReadsHexadecimalOfEitherCase) {
    testsupport::ScratchFolder dir;
    dir.Write("Install.ini", GoodFile);
    InstallationValues values;
    ASSERT_TRUE(InstallationConfig::Load(dir.Path(), values).Ok());
    EXPECT_EQ(values.cipherKey[0], 0x00);
    EXPECT_EQ(values.cipherKey[15], 0xFF);
    EXPECT_EQ(values.makerCode.code1, 0xFFFFFFu);
    EXPECT_EQ(values.makerCode.code3, 0xFFFE);
    const std::array<uint8_t, 6> mifareKeyA = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};
    EXPECT_EQ(values.mifareKeyA, mifareKeyA);
}

// Key A may be left out, unlike the other entries. Its absence is an empty optional, not a key of
// zeros, and must survive being saved.
TEST(InstallationConfig, MifareKeyAIsOptional) {
    // Two ways to have no key: the line is missing, or the name stands there without a value.
    for (const char* absent : {"", "MifareKeyA=\r\n"}) {
        SCOPED_TRACE(absent);
        std::string text = GoodFile;
        // Replaces the whole line including its line end. The length is taken from a copy of the
        // line, so that copy has to match GoodFile exactly.
        text.replace(text.find("MifareKeyA="), std::string("MifareKeyA=a0B1c2D3e4F5\r\n").size(), absent);
        testsupport::ScratchFolder dir;
        dir.Write("Install.ini", text);
        InstallationValues values;
        ASSERT_TRUE(InstallationConfig::Load(dir.Path(), values).Ok());
        EXPECT_EQ(values.mifareKeyA, std::nullopt);
        // The entries before the missing one are still read.
        EXPECT_EQ(values.linkCode, 0x1234);
        // Written back, the file still has no key A.
        ASSERT_TRUE(InstallationConfig::Save(dir.Path(), values).Ok());
        InstallationValues again;
        // Filled beforehand, so the test passes only if Load clears the old key instead of leaving
        // it untouched.
        again.mifareKeyA = std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6};
        ASSERT_TRUE(InstallationConfig::Load(dir.Path(), again).Ok());
        EXPECT_EQ(again.mifareKeyA, std::nullopt);
    }
}

// Each case spoils one entry and expects a status, the name of that entry and unchanged values.
TEST(InstallationConfig, MissingOrBadEntriesAreNamedAndLeaveTheValuesUnchanged) {
    struct Case {
        const char* entry;
        const char* value; // nullptr: the entry is removed
        InstallationStatus status;
    };
    // An entry that is absent or has no value counts as missing, one with unusable content as bad.
    // The limits are tested just beyond the edge: hexadecimal 1000000 is one more than FFFFFF, and
    // 10000 one more than FFFF. A sign or a "0x" prefix is refused too. Key A may be absent, but
    // if it is given it has to be complete.
    const Case cases[] = {
        {"CipherKey", nullptr, InstallationStatus::KeyMissing},
        {"CipherKey", "00112233445566778899aabbccddeef", InstallationStatus::BadValue}, // 31 digits
        {"CipherKey", "00112233445566778899aabbccddeefg", InstallationStatus::BadValue},
        {"SettingsKey", "SEVENCH", InstallationStatus::BadValue},
        {"SettingsKey", nullptr, InstallationStatus::KeyMissing},
        {"MakerCode1", "1000000", InstallationStatus::BadValue}, // above 24 bits
        {"MakerCode2", "-1", InstallationStatus::BadValue},
        {"MakerCode3", "", InstallationStatus::KeyMissing},
        {"LinkCode", "10000", InstallationStatus::BadValue}, // above 16 bits
        {"LinkCode", "0x12", InstallationStatus::BadValue},
        {"MifareKeyA", "A0B1C2D3E4F", InstallationStatus::BadValue}, // 11 digits
        {"MifareKeyA", "A0B1C2D3E4-5", InstallationStatus::BadValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + "=" + (c.value ? c.value : "(none)"));
        std::string text = GoodFile;
        size_t start = text.find(std::string(c.entry) + "=");
        // Adding 2 takes in the "\r\n", so a removed entry leaves no blank line behind.
        size_t end = text.find("\r\n", start) + 2;
        text.replace(start, end - start, c.value ? std::string(c.entry) + "=" + c.value + "\r\n" : "");
        testsupport::ScratchFolder dir;
        dir.Write("Install.ini", text);

        InstallationValues values;
        // Marker values that do not occur in the file, so anything copied from it before the fault
        // was found would show.
        values.cipherKey.fill(0x42);
        values.settingsKey = "UNCHANGED";
        values.makerCode.code1 = 0x424242;
        values.makerCode.code2 = 0x4242;
        values.makerCode.code3 = 0x4242;
        values.linkCode = 0x4242;
        auto result = InstallationConfig::Load(dir.Path(), values);
        EXPECT_EQ(result.status, c.status);
        // The result carries the name of the faulty entry, also when the entry is not in the file
        // at all.
        EXPECT_EQ(result.entry, c.entry);
        // Nothing taken from a faulty file, not even the entries before the faulty one.
        kestrix::TeaKey untouched;
        untouched.fill(0x42);
        EXPECT_EQ(values.cipherKey, untouched);
        EXPECT_EQ(values.settingsKey, "UNCHANGED");
        EXPECT_EQ(values.makerCode.code1, 0x424242u);
        EXPECT_EQ(values.makerCode.code2, 0x4242);
        EXPECT_EQ(values.makerCode.code3, 0x4242);
        EXPECT_EQ(values.linkCode, 0x4242);
        std::string message = result.Describe(InstallationConfig::PathIn(dir.Path()));
        // The message has to name the entry, so that the user knows which line to correct.
        EXPECT_NE(message.find(c.entry), std::string::npos);
        // The message never repeats a value of the file.
        EXPECT_EQ(message.find("ABCDEFGH"), std::string::npos);
        // The start of the cipher key in the file, searched for so that even part of the key in
        // the message is noticed.
        EXPECT_EQ(message.find("00112233"), std::string::npos);
    }
}

// A missing file has a status of its own, distinct from a missing entry, and the message gives the
// file's name.
TEST(InstallationConfig, MissingFileIsReported) {
    testsupport::ScratchFolder dir;
    InstallationValues values;
    auto result = InstallationConfig::Load(dir.Path(), values);
    EXPECT_EQ(result.status, InstallationStatus::FileMissing);
    EXPECT_NE(result.Describe(InstallationConfig::PathIn(dir.Path())).find("Install.ini"), std::string::npos);
}

// Runs the real preparation script on a folder whose file others can read, and expects it to end
// with mode 0600, as Save does.
TEST(InstallationConfig, WorkingFolderPreparationMakesTheFileOwnerOnly) {
    testsupport::ScratchFolder dir;
    dir.Write("Install.ini", GoodFile);
    const std::string path = InstallationConfig::PathIn(dir.Path());
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string script = std::string(SUITE_DATA_DIR) + "/../scripts/prepare-kestrix";
    // The quotes keep paths with spaces together in the shell. A result other than 0 means the
    // script failed, and the mode would then prove nothing.
    ASSERT_EQ(std::system(("'" + script + "' '" + dir.Path() + "'").c_str()), 0);
    EXPECT_EQ(ModeOf(path), 0600u);
}

// The example values the suite ships are known again whatever the file's layout, and a file that
// differs from them in any one value holds the site's own.
TEST(InstallationConfig, TellsTheExampleValuesFromTheSitesOwn) {
    // The unchanged shipped values are the starting point and must themselves be recognised.
    InstallationValues example;
    ASSERT_TRUE(InstallationConfig::Load(ShippedBase, example).Ok());
    EXPECT_TRUE(InstallationConfig::AreExampleValues(example));
    // One change for each value. Flipping a bit with ^= gives a different number whatever the file
    // holds, while the settings key needs a first letter other than 'W'. The change to key A
    // reaches into the optional, so the shipped file must contain that key.
    const std::vector<std::pair<const char*, std::function<void(InstallationValues&)>>> changes = {
        {"cipher key", [](InstallationValues& v) { v.cipherKey[15] ^= 1; }},
        {"settings key", [](InstallationValues& v) { v.settingsKey[0] = 'W'; }},
        {"maker code 1", [](InstallationValues& v) { v.makerCode.code1 ^= 0x100; }},
        {"maker code 2", [](InstallationValues& v) { v.makerCode.code2 ^= 1; }},
        {"maker code 3", [](InstallationValues& v) { v.makerCode.code3 ^= 1; }},
        {"link code", [](InstallationValues& v) { v.linkCode ^= 1; }},
        {"Mifare key A", [](InstallationValues& v) { (*v.mifareKeyA)[0] ^= 1; }},
        {"no Mifare key A", [](InstallationValues& v) { v.mifareKeyA.reset(); }},
    };
    for (const auto& [name, change] : changes) {
        // A new copy each time, so that only one value differs in each round.
        InstallationValues values = example;
        change(values);
        EXPECT_FALSE(InstallationConfig::AreExampleValues(values)) << name;
    }
    // The same values written anew (other order, case and comments) are still the example.
    testsupport::ScratchFolder dir;
    ASSERT_TRUE(InstallationConfig::Save(dir.Path(), example).Ok());
    InstallationValues again;
    ASSERT_TRUE(InstallationConfig::Load(dir.Path(), again).Ok());
    // The comparison works on the loaded values and not on the text of the file, so a file written
    // by Save is still recognised.
    EXPECT_TRUE(InstallationConfig::AreExampleValues(again));
}
