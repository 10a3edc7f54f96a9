// The settings file, the enciphered standard settings file and operator profiles.
#include "OperationsFixture.h"

#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/SettingsServices.h"

#include <cerrno>
#include <cstring>
#include <fstream>

using namespace kestrix::shell;
using opstest::ScratchFolder;

namespace {

// Exercises KestrixSettings on real files in scratch folders, and SettingsServices as the way
// between it and the worker's copy. A file test typically plants bytes, enciphered through Xor
// where needed, calls LoadSettings and checks the fields and the reported status. It then saves
// and loads into a second object, so that the values checked come from the disk and not from
// memory. LoadSettings comes before a save because it sets the folder and settles whether an
// existing standard settings file may be replaced.
const std::string kKey = "VOXTANDU"; // the demo installation's settings key

// A fixture that cannot be read yields a visible marker instead of an empty string, so the
// comparison fails with a telling text.
std::string Fixture(const std::string& name) {
    return platform::ReadFileBytes(std::string(SUITE_FIXTURES_DIR) + "/operations/" + name)
        .value_or("<missing>");
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, because an empty one is found
// at every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Repeating-key XOR, written out independently of the code under test.
std::string Xor(std::string text, const std::string& key) {
    // The key must not be empty, since its length is the divisor. With an eight-letter key, byte 8
    // uses letter 0 again. The same call enciphers and deciphers.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(text[i] ^ key[i % key.size()]);
    return text;
}

// Binary mode keeps LF and CR LF exactly as given. The temporary stream is closed at the end of
// the statement, so the bytes are in the file before the next call reads it.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Looks at the group and other bits alone: mode 0600 leaves nothing after the mask and passes,
// 0640 leaves 0040 and fails.
bool OwnerOnly(const std::string& path) {
    using std::filesystem::perms;
    return (std::filesystem::status(path).permissions() & (perms::group_all | perms::others_all)) ==
           perms::none;
}

} // namespace

TEST(SettingsFile, DefaultsWithoutAFileAndEveryKeyWrittenBack) {
    ScratchFolder folder;
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    EXPECT_EQ(s.driverName, "COM1");
    EXPECT_EQ(s.language, 1);
    EXPECT_EQ(s.toolTips, 1);
    EXPECT_EQ(s.auditHistDir, folder.Path() + "/AuditHist");
    EXPECT_EQ(s.autoAuditDir, folder.Path());
    EXPECT_EQ(s.autoAuditExt, "TXT");
    EXPECT_EQ(s.memFont.faceName, "Courier");
    EXPECT_EQ(s.memFont.height, -13);
    EXPECT_EQ(s.reportPath, folder.Path() + "/Data/Report.txt");
    EXPECT_EQ(s.permissions, 7u);
    EXPECT_EQ(s.StdSettingsStatus(), SecretFileStatus::Missing);

    s.SaveSettings();
    // The fixture holds <W> wherever the working folder belongs, because the scratch folder's path
    // is not known beforehand.
    EXPECT_EQ(folder.Read("Kestrix.ini"), ReplaceAll(Fixture("Kestrix-defaults.ini"), "<W>", folder.Path()));
    // The standard settings file: three empty passwords and eighteen zeros, enciphered, owner-only.
    std::string plain = "\n\n\n";
    // The eighteen numbers are seven codes (two access keys, two pins, the operator code, two read
    // pins), the three bytes of the read password and the eight credit totals.
    for (int i = 0; i < 18; ++i)
        plain += "0\n";
    EXPECT_EQ(folder.Read("KestrStd.ini"), Xor(plain, kKey));
    EXPECT_TRUE(OwnerOnly(folder.File("KestrStd.ini")));
}

TEST(SettingsFile, ValuesReadAndOtherLinesKept) {
    ScratchFolder folder;
    Write(folder.File("Kestrix.ini"), Fixture("Kestrix-edited.ini"));
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    // The file's order is top, bottom, left, right: Size=10,400,20,600 gives left 20, top 10,
    // right 600 and bottom 400.
    EXPECT_EQ(s.mainWindowRect.left, 20);
    EXPECT_EQ(s.mainWindowRect.top, 10);
    EXPECT_EQ(s.mainWindowRect.right, 600);
    EXPECT_EQ(s.mainWindowRect.bottom, 400);
    EXPECT_EQ(s.language, 0);
    EXPECT_EQ(s.antyCopy, 1);                                // kept in 8 bits
    EXPECT_EQ(s.robot, 0);                                   // never read
    EXPECT_EQ(s.auditHistDir, folder.Path() + "/AuditHist"); // empty value: the default
    EXPECT_EQ(s.autoAuditExt, "");                           // empty value: empty
    EXPECT_EQ(s.autoAuditDir, folder.Path());                // missing: the default
    EXPECT_EQ(s.idFile, "/keys/Id.txt");
    EXPECT_EQ(s.driverName, "/dev/ttyUSB0");
    EXPECT_EQ(s.dump, 0);
    EXPECT_EQ(s.memFont.faceName, "Liberation Mono");
    EXPECT_EQ(s.memFont.height, -16);

    s.antyCopy = 42;
    s.SaveSettings();
    // Searching backwards from position 0 can match at the very start alone, so this checks how
    // the file begins: the hand-written comment line and the order of the keys survive, with the
    // new AntyCopy value in its old place.
    const std::string saved = folder.Read("Kestrix.ini");
    EXPECT_EQ(saved.rfind(
                  "; written by hand\r\n[Config]\r\nSize=10,400,20,600\r\nLanguage=0\r\nAntyCopy=42\r\n", 0),
              0u)
        << saved;
    EXPECT_NE(saved.find("[Other]\r\nKeep=this line\r\n"), std::string::npos);
    // An empty extension has to be written as an empty value. If the line were dropped, the next
    // load would take it as missing and use the default TXT.
    EXPECT_NE(saved.find("AutoAuditExt=\r\n"), std::string::npos);
    KestrixSettings again(kKey);
    again.LoadSettings(folder.Path());
    EXPECT_EQ(again.antyCopy, 42);
}

TEST(SettingsFile, FileThatCannotBeReadIsNotReplacedByDefaults) {
    // A settings file that exists but cannot be read (here a link that leads nowhere readable;
    // an unreadable file of another owner behaves the same) keeps its contents.
    ScratchFolder folder;
    // The relative target is resolved in the link's own folder, so the link points to itself and
    // opening it fails although the name exists.
    std::filesystem::create_symlink("Kestrix.ini", folder.File("Kestrix.ini"));
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    EXPECT_EQ(s.driverName, "COM1");
    s.SaveSettings();
    // Writing a new file over the name would leave a regular file here, so the surviving link
    // shows that the save did not touch it.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("Kestrix.ini")));
    EXPECT_NE(folder.Read("KestrStd.ini"), "<missing>"); // the standard settings are still written
}

TEST(SettingsFile, SettingsKeyCipher) {
    uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    KestrixSettings::CryptBuffer(bytes, sizeof bytes, kKey);
    EXPECT_EQ(bytes[0], 1 ^ 'V');
    EXPECT_EQ(bytes[8], 9 ^ 'V'); // the ninth byte takes the key's first letter again
    EXPECT_EQ(bytes[9], 10 ^ 'O');
    // A second pass with the same key undoes the first: 10 ^ 'O' ^ 'O' is 10 again.
    KestrixSettings::CryptBuffer(bytes, sizeof bytes, kKey);
    EXPECT_EQ(bytes[9], 10);
    // An empty key leaves the buffer unchanged; byte 0 is still the 1 restored by the second pass.
    KestrixSettings::CryptBuffer(bytes, sizeof bytes, "");
    EXPECT_EQ(bytes[0], 1);
}

TEST(StandardSettings, RoundTripThroughTheCipher) {
    ScratchFolder folder;
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    s.accessPassword = "1234567"; // five characters are kept
    s.totalsWindowPassword = "abc";
    // Seven characters are kept of this one: secret78 is written and read back as secret7.
    s.totalsPassword = "secret78";
    s.accessKey1 = 4660;
    s.accessKey2 = -2;
    s.pin1 = 1111;
    s.pin2 = 2222;
    s.operatorCode = 65535;
    s.readPin1 = 7;
    s.readPin2 = 8;
    s.readPassword = {1, 2, 255};
    s.totals = {100, 20, 3, 40, 5, 6, 12, 2};
    ASSERT_EQ(s.SaveStdSettings(), SecretFileStatus::Ok);

    // This order is the file format: three passwords, access keys, pins, operator code, read pins,
    // read password bytes, totals. Lines carry no names, so moving one would make existing files
    // load into the wrong fields.
    const std::string plain = "12345\nabc\nsecret7\n4660\n-2\n1111\n2222\n65535\n7\n8\n1\n2\n255\n"
                              "100\n20\n3\n40\n5\n6\n12\n2\n";
    EXPECT_EQ(folder.Read("KestrStd.ini"), Xor(plain, kKey));

    KestrixSettings back(kKey);
    back.LoadSettings(folder.Path());
    EXPECT_EQ(back.StdSettingsStatus(), SecretFileStatus::Ok);
    EXPECT_EQ(back.accessPassword, "12345");
    EXPECT_EQ(back.totalsPassword, "secret7");
    EXPECT_EQ(back.accessKey2, -2);
    // The largest 16-bit value has to come back as 65535 and not as a negative number.
    EXPECT_EQ(back.operatorCode, 65535);
    EXPECT_EQ(back.readPassword, (std::array<uint8_t, 3>{1, 2, 255}));
    EXPECT_EQ(back.totals, s.totals);
}

TEST(StandardSettings, FileThatCannotBeReadIsKeptBesideAndANewOneStarted) {
    ScratchFolder folder;
    // A complete file of 21 well-formed lines; the different key is the one thing that keeps it
    // from being read.
    const std::string foreign =
        Xor("pw\n\n\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n500\n0\n0\n0\n0\n0\n3\n0\n", "ABCDEFGH");
    Write(folder.File("KestrStd.ini"), foreign);
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    EXPECT_EQ(s.StdSettingsStatus(), SecretFileStatus::NotDeciphered);
    EXPECT_EQ(s.StdSettingsKeptAs(), folder.File("KestrStd.ini.unreadable"));
    EXPECT_EQ(folder.Read("KestrStd.ini.unreadable"), foreign);
    EXPECT_EQ(s.accessKey1, 0);
    EXPECT_EQ(s.totals[0], 0);
    // With the old file moved aside the name is free, so a counter changed after the failed load
    // can be saved and must be found by the next object.
    s.totals[6] = 1;
    s.SaveSettings();
    KestrixSettings back(kKey);
    back.LoadSettings(folder.Path());
    EXPECT_EQ(back.StdSettingsStatus(), SecretFileStatus::Ok);
    EXPECT_EQ(back.totals[6], 1);
    EXPECT_TRUE(OwnerOnly(folder.File("KestrStd.ini")));

    // Another unreadable file later takes the next free name; the first one kept stays as it is.
    Write(folder.File("KestrStd.ini"), Xor("a\nb\nc\nx\n", kKey));
    // The file planted here uses the right key, but its fourth line is x where a number belongs.
    KestrixSettings second(kKey);
    second.LoadSettings(folder.Path());
    EXPECT_EQ(second.StdSettingsKeptAs(), folder.File("KestrStd.ini.unreadable-2"));
    EXPECT_EQ(folder.Read("KestrStd.ini.unreadable"), foreign);
    EXPECT_EQ(second.SaveStdSettings(), SecretFileStatus::Ok);

    // A file that cannot be read at all (here a folder of that name) is kept beside the same way.
    ScratchFolder other;
    // Opening a folder as a file fails before any deciphering, hence the status Unreadable and not
    // NotDeciphered. It is moved as a whole, so the kept name is a folder too.
    std::filesystem::create_directory(other.File("KestrStd.ini"));
    KestrixSettings t(kKey);
    t.LoadSettings(other.Path());
    EXPECT_EQ(t.StdSettingsStatus(), SecretFileStatus::Unreadable);
    EXPECT_TRUE(std::filesystem::is_directory(other.File("KestrStd.ini.unreadable")));
    EXPECT_EQ(t.SaveStdSettings(), SecretFileStatus::Ok);

    // With no name left to keep it under, the file is left as it is and never overwritten.
    ScratchFolder full;
    Write(full.File("KestrStd.ini"), foreign);
    Write(full.File("KestrStd.ini.unreadable"), "");
    // Together with the plain .unreadable name, the suffixes -2 to -99 use up all 99 names that
    // are tried.
    for (int n = 2; n <= 99; ++n)
        Write(full.File("KestrStd.ini.unreadable-" + std::to_string(n)), "");
    KestrixSettings u(kKey);
    u.LoadSettings(full.Path());
    EXPECT_EQ(u.StdSettingsStatus(), SecretFileStatus::NotDeciphered);
    // An empty kept name tells the caller that nothing was moved. Both save calls below must then
    // leave the file alone, since it is the sole copy of its contents.
    EXPECT_EQ(u.StdSettingsKeptAs(), "");
    u.SaveSettings();
    EXPECT_EQ(u.SaveStdSettings(), SecretFileStatus::NotWritten);
    EXPECT_EQ(full.Read("KestrStd.ini"), foreign);
}

TEST(StandardSettings, NothingSecretIsWrittenWithoutASettingsKey) {
    // Without the installation's key the XOR would leave the codes as they are.
    ScratchFolder folder;
    KestrixSettings s; // no settings key
    s.LoadSettings(folder.Path());
    s.accessPassword = "pw123";
    s.pin1 = 4321;
    s.SaveSettings();
    // Checked as "not Ok" here, while the missing file below is the rule that counts: no codes on
    // the disk without a key.
    EXPECT_NE(s.SaveStdSettings(), SecretFileStatus::Ok);
    EXPECT_FALSE(std::filesystem::exists(folder.File("KestrStd.ini")));
    EXPECT_NE(folder.Read("Kestrix.ini"), "<missing>"); // the plain settings are written as ever

    LiteConfig profile{10, 20, 4321, 40, 5, 1, 0, "1", "1", "1"};
    // The refusal has to come before the file is created, otherwise an empty or partial profile
    // would be left behind.
    EXPECT_EQ(s.WriteLiteConfig(folder.File("a.clt"), profile), SecretFileStatus::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists(folder.File("a.clt")));
}

TEST(StandardSettings, EmptyFirstLineMeansNoPassword) {
    ScratchFolder folder;
    Write(folder.File("KestrStd.ini"),
          Xor("\nx\ny\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n1\n2\n3\n4\n5\n6\n7\n8\n", kKey));
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    EXPECT_EQ(s.StdSettingsStatus(), SecretFileStatus::Ok);
    EXPECT_EQ(s.accessPassword, "");
    EXPECT_EQ(s.totalsWindowPassword, "x");
    EXPECT_EQ(s.readPassword, (std::array<uint8_t, 3>{8, 9, 10}));
    EXPECT_EQ(s.totals[7], 8);
}

TEST(StandardSettings, FileCutShortIsKeptBesideAndItsWholeLinesAreRead) {
    // Every line is written with its LF: fewer than 21 whole lines is a file cut short. What its
    // whole lines hold is read; a last line without its LF may be cut itself and is not.
    struct Case {
        const char* name;
        std::string plain;
        size_t wholeLines;
        std::string password;
        int32_t pin2;
        std::array<uint8_t, 3> readPassword;
        int32_t keys; // credit total 7
    };
    const Case cases[] = {
        {"password only", "pw\n", 1, "pw", 0, {0, 0, 0}, 0},
        {"no credit totals", "a\nb\nc\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", 13, "a", 4, {8, 9, 10}, 0},
        {"number of keys cut",
         "a\nb\nc\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n1\n2\n3\n4\n5\n6\n7",
         19,
         "a",
         4,
         {8, 9, 10},
         0},
        {"number of cards without its LF",
         "a\nb\nc\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n1\n2\n3\n4\n5\n6\n7\n8",
         20,
         "a",
         4,
         {8, 9, 10},
         7},
        {"empty and padded number lines, CR LF", "\n\n\n\n\n\n 12\r\n+5\r\n", 8, "", 12, {0, 0, 0}, 0},
        {"empty file", "", 0, "", 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        Write(folder.File("KestrStd.ini"), Xor(c.plain, kKey));
        KestrixSettings s(kKey);
        s.LoadSettings(folder.Path());
        // Unlike NotDeciphered, this status goes with fields that were filled from the file. The
        // original bytes are still kept aside, because the next save writes a complete file under
        // the old name.
        EXPECT_EQ(s.StdSettingsStatus(), SecretFileStatus::CutShort) << c.name;
        EXPECT_EQ(s.StdSettingsLinesRead(), c.wholeLines) << c.name;
        EXPECT_EQ(s.StdSettingsKeptAs(), folder.File("KestrStd.ini.unreadable")) << c.name;
        EXPECT_EQ(folder.Read("KestrStd.ini.unreadable"), Xor(c.plain, kKey)) << c.name;
        EXPECT_EQ(s.accessPassword, c.password) << c.name;
        EXPECT_EQ(s.pin2, c.pin2) << c.name;
        EXPECT_EQ(s.readPassword, c.readPassword) << c.name;
        EXPECT_EQ(s.totals[6], c.keys) << c.name;
        EXPECT_EQ(s.totals[7], 0) << c.name;
        // The totals go on being kept: the next save writes a whole file beside the one kept.
        s.totals[7] = 3;
        EXPECT_EQ(s.SaveStdSettings(), SecretFileStatus::Ok) << c.name;
        KestrixSettings back(kKey);
        back.LoadSettings(folder.Path());
        EXPECT_EQ(back.StdSettingsStatus(), SecretFileStatus::Ok) << c.name;
        EXPECT_EQ(back.totals[7], 3) << c.name;
        // A value recovered from the short file must be carried into the new one, not just the
        // total changed after loading.
        EXPECT_EQ(back.pin2, c.pin2) << c.name;
    }

    // Whole files are read as they are: CR LF line ends, a line more than the 21.
    std::string whole;
    // The lines hold 0 to 20, so the last total must be 20. In the second text the additional 22
    // must neither shift the fields nor make the file count as damaged.
    for (int i = 0; i < 21; ++i)
        whole += std::to_string(i) + "\r\n";
    for (const std::string& plain : {whole, whole + "22\n"}) {
        ScratchFolder folder;
        Write(folder.File("KestrStd.ini"), Xor(plain, kKey));
        KestrixSettings s(kKey);
        s.LoadSettings(folder.Path());
        EXPECT_EQ(s.StdSettingsStatus(), SecretFileStatus::Ok);
        EXPECT_EQ(s.StdSettingsKeptAs(), "");
        EXPECT_EQ(s.totals[7], 20);
    }

    // Cut short with no name left to keep it under: read, left as it is, never overwritten.
    ScratchFolder full;
    Write(full.File("KestrStd.ini"), Xor("pw\n", kKey));
    Write(full.File("KestrStd.ini.unreadable"), "");
    for (int n = 2; n <= 99; ++n)
        Write(full.File("KestrStd.ini.unreadable-" + std::to_string(n)), "");
    KestrixSettings u(kKey);
    u.LoadSettings(full.Path());
    // The status stays CutShort and the password is usable, yet saving is refused: reading a file
    // and being allowed to replace it are decided separately.
    EXPECT_EQ(u.StdSettingsStatus(), SecretFileStatus::CutShort);
    EXPECT_EQ(u.accessPassword, "pw");
    EXPECT_EQ(u.SaveStdSettings(), SecretFileStatus::NotWritten);
    EXPECT_EQ(full.Read("KestrStd.ini"), Xor("pw\n", kKey));
}

TEST(StandardSettings, FilesThatCannotBeWrittenAreNamedWithTheReason) {
    ScratchFolder folder;
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    // This first save succeeds and creates both files, so the failures that follow come from the
    // changes made to the folder. No failures must give an empty description, so there is nothing
    // to show.
    EXPECT_TRUE(s.SaveSettings().empty());
    EXPECT_EQ(KestrixSettings::Describe({}), "");

    // A folder in place of the standard settings file: it cannot be replaced.
    std::filesystem::remove(folder.File("KestrStd.ini"));
    // The regular file has to be removed first, as a folder cannot be created under a name already
    // taken by a file.
    std::filesystem::create_directory(folder.File("KestrStd.ini"));
    s.totals[6] = 5;
    auto failures = s.SaveSettings();
    // One entry: Kestrix.ini is still written when the standard settings file beside it cannot be.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, folder.File("KestrStd.ini"));
    EXPECT_EQ(failures[0].reason, std::strerror(EISDIR));
    const std::string told = KestrixSettings::Describe(failures);
    EXPECT_NE(told.find(folder.File("KestrStd.ini") + " cannot be written: " + std::strerror(EISDIR) +
                        ".\nThe credit totals, passwords and codes of this session are not saved."),
              std::string::npos)
        << told;
    std::string reason;
    EXPECT_EQ(s.SaveStdSettings(&reason), SecretFileStatus::WriteFailed);
    EXPECT_EQ(reason, std::strerror(EISDIR));

    // Told in the program's language, a full disk in its own words, and no name of the code.
    {
        // Each entry holds the path, the system's text and the error number. The expected messages
        // contain no system text for these two errors, so the wording has to follow from the
        // number: ENOSPC for the full disk, EACCES for the missing permission.
        const std::vector<KestrixSettings::WriteFailure> full = {
            {folder.File("Kestrix.ini"), std::strerror(ENOSPC), ENOSPC},
            {folder.File("KestrStd.ini"), std::strerror(EACCES), EACCES}};
        struct Case {
            int language;
            std::string told;
        };
        // Language 0 is Italian and 1 English. The accented letters are single bytes, \xf2 and
        // \xe8, not UTF-8 pairs. The space after each escape matters, because a hex digit
        // following directly would be read as part of it.
        for (const Case& c :
             {Case{0, folder.File("Kestrix.ini") +
                          " non pu\xf2 essere scritto: il disco \xe8 pieno.\n"
                          "Le impostazioni di questa sessione non sono salvate.\n" +
                          folder.File("KestrStd.ini") +
                          " non pu\xf2 essere scritto: manca il permesso di scriverlo.\n"
                          "Totali del credito, password e codici di questa sessione non sono salvati.\n"},
              Case{1, folder.File("Kestrix.ini") +
                          " cannot be written: the disk is full.\n"
                          "The settings of this session are not saved.\n" +
                          folder.File("KestrStd.ini") +
                          " cannot be written: there is no permission to write it.\n"
                          "The credit totals, passwords and codes of this session are not saved.\n"}}) {
            kestrix::MessageTable messages;
            ASSERT_EQ(messages.LoadFromBase(std::string(SUITE_DATA_DIR) + "/kestrix", c.language),
                      kestrix::MessageLoadResult::Ok);
            EXPECT_EQ(KestrixSettings::Describe(full, messages), c.told);
        }
    }

    // The working folder gone: neither file can be written.
    std::filesystem::remove_all(folder.Path());
    failures = s.SaveSettings();
    // Failing on the first file must not end the save early. Both are tried, and the entries come
    // in the order Kestrix.ini, KestrStd.ini.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].path, folder.File("Kestrix.ini"));
    EXPECT_EQ(failures[0].reason, std::strerror(ENOENT));
    EXPECT_EQ(failures[1].path, folder.File("KestrStd.ini"));
    EXPECT_NE(KestrixSettings::Describe(failures).find(folder.File("Kestrix.ini") +
                                                       " cannot be written: " + std::strerror(ENOENT) +
                                                       ".\nThe settings of this session are not saved."),
              std::string::npos);
}

TEST(StandardSettings, LinesOfTheWrongKindAreRefused) {
    // Three kinds of bad line: a word where a number belongs, a control character in a password,
    // and a sign without digits. Each text also has fewer than 21 lines, so a wrong kind of line
    // takes precedence over CutShort and nothing is taken for a merely shortened file.
    for (const std::string& plain :
         {std::string("pw\nx\ny\n1\ntwo\n"), std::string("pw\n\x01\n"), std::string("a\nb\nc\n-\n")}) {
        ScratchFolder folder;
        Write(folder.File("KestrStd.ini"), Xor(plain, kKey));
        KestrixSettings s(kKey);
        s.LoadSettings(folder.Path());
        EXPECT_EQ(s.StdSettingsStatus(), SecretFileStatus::NotDeciphered) << plain;
        EXPECT_EQ(folder.Read("KestrStd.ini.unreadable"), Xor(plain, kKey));
    }
}

TEST(OperatorProfile, PermissionBitsFromItsLines) {
    struct Case {
        const char* name;
        std::string lines;
        uint32_t permissions;
    };
    const Case cases[] = {
        {"eight lines", "1\n2\n3\n4\n5\n1\n0\n1\n", 7},
        {"formatting withdrawn", "1\n2\n3\n4\n5\n1\n0\n1\n0\n1\n", 3},
        {"audit keys off", "1\n2\n3\n4\n5\n1\n0\n0\n1\n1\n", 5},
        {"line 8 missing", "1\n2\n3\n4\n5\n1\n0\n", 5},
        {"all three off", "1\n2\n3\n4\n5\n1\n0\n0\n0\n0\n", 0},
        {"audit keys alone", "1\n2\n3\n4\n5\n1\n0\n1\n0\n0\n", 2},
        {"last line without LF", "1\n2\n3\n4\n5\n1\n0\n1\n1\n0", 6},
        {"six lines", "1\n2\n3\n4\n5\n1\n", 5},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        Write(folder.File("op.clt"), Xor(c.lines, kKey));
        KestrixSettings s(kKey);
        s.LoadSettings(folder.Path());
        // Set to something other than zero so that the check below shows activation clearing it.
        s.readPassword = {9, 9, 9};
        ASSERT_EQ(s.ActivateLiteConfig(folder.File("op.clt")), SecretFileStatus::Ok) << c.name;
        EXPECT_EQ(s.permissions, c.permissions) << c.name;
        EXPECT_EQ(s.accessKey1, 1);
        EXPECT_EQ(s.pin2, 4);
        EXPECT_EQ(s.operatorCode, 5);
        EXPECT_EQ(s.showOperatorCode, 1);
        EXPECT_EQ(s.readPin1, 3);
        EXPECT_EQ(s.readPin2, 4);
        EXPECT_EQ(s.readPassword, (std::array<uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(s.liteCfg, folder.File("op.clt"));
    }
}

TEST(OperatorProfile, WrittenAndReadBackAndAForeignOneChangesNothing) {
    ScratchFolder folder;
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    LiteConfig profile{10, 20, 30, 40, 12345, 1, 0, "1", "0", "1"};
    ASSERT_EQ(s.WriteLiteConfig(folder.File("a.clt"), profile), SecretFileStatus::Ok);
    // Ten lines in the order of the struct's members: the operator code is the fifth, and the last
    // three are kept as text.
    EXPECT_EQ(folder.Read("a.clt"), Xor("10\n20\n30\n40\n12345\n1\n0\n1\n0\n1\n", kKey));
    EXPECT_TRUE(OwnerOnly(folder.File("a.clt")));
    LiteConfig back;
    ASSERT_EQ(s.ReadLiteConfig(folder.File("a.clt"), back), SecretFileStatus::Ok);
    EXPECT_EQ(back.operatorCode, 12345);
    EXPECT_EQ(back.line9, "0");

    // The same ten lines under another key, so the refusal depends on the key and not on the
    // content.
    Write(folder.File("b.clt"), Xor("10\n20\n30\n40\n12345\n1\n0\n1\n0\n1\n", "ABCDEFGH"));
    s.accessKey1 = 77;
    EXPECT_EQ(s.ActivateLiteConfig(folder.File("b.clt")), SecretFileStatus::NotDeciphered);
    EXPECT_EQ(s.ActivateLiteConfig(folder.File("missing.clt")), SecretFileStatus::Missing);
    // The 77 set before both attempts must survive. A profile has to be accepted as a whole before
    // a field is changed, and liteCfg must not name one that was refused. Writing and reading
    // a.clt did not activate it either.
    EXPECT_EQ(s.accessKey1, 77);
    EXPECT_EQ(s.permissions, 7u);
    EXPECT_EQ(s.liteCfg, "");
}

TEST(OperatorProfile, ShortProfileWrittenBackKeepsItsPermissions) {
    // Lines 9 and 10 missing grant formatting and user keys management; written back they must
    // still grant them.
    ScratchFolder folder;
    Write(folder.File("short.clt"), Xor("1\n2\n3\n4\n5\n1\n0\n1\n", kKey));
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    LiteConfig profile;
    ASSERT_EQ(s.ReadLiteConfig(folder.File("short.clt"), profile), SecretFileStatus::Ok);
    ASSERT_EQ(s.WriteLiteConfig(folder.File("again.clt"), profile), SecretFileStatus::Ok);
    EXPECT_EQ(folder.Read("again.clt"), Xor("1\n2\n3\n4\n5\n1\n0\n1\n1\n1\n", kKey));
    // Loading already grants all rights; starting from 0 makes sure the 7 comes from the activated
    // profile.
    s.permissions = 0;
    ASSERT_EQ(s.ActivateLiteConfig(folder.File("again.clt")), SecretFileStatus::Ok);
    EXPECT_EQ(s.permissions, 7u);
}

TEST(CreditTotals, ClearedByMask) {
    KestrixSettings s;
    s.totals = {1, 2, 3, 4, 5, 6, 7, 8};
    // Mask bits do not follow the order of the counters: 8 is the fourth bit but clears index 6,
    // the number of keys. Likewise 64 clears index 4 below.
    s.ClearTotals(8);
    EXPECT_EQ(s.totals, (std::array<int32_t, 8>{1, 2, 3, 4, 5, 6, 0, 8}));
    s.ClearTotals(1 | 64);
    EXPECT_EQ(s.totals, (std::array<int32_t, 8>{0, 2, 3, 4, 0, 6, 0, 8}));
    s.ClearTotals(255);
    EXPECT_EQ(s.totals, (std::array<int32_t, 8>{}));
}

TEST(CreditTotals, EachBitOfTheMaskClearsItsOwnCounter) {
    // Counters in file order: NCU programmed, added, deleted, euro programmed, added, deleted,
    // number of keys, number of cards.
    const std::pair<uint32_t, size_t> bits[] = {{1, 0},  {2, 1},  {4, 2},  {8, 6},
                                                {16, 7}, {32, 3}, {64, 4}, {128, 5}};
    // Each bit gets a fresh object, and the whole array is compared, so a bit that also cleared a
    // neighbouring counter would fail here.
    for (const auto& [bit, counter] : bits) {
        KestrixSettings s;
        s.totals = {1, 2, 3, 4, 5, 6, 7, 8};
        std::array<int32_t, 8> expected = s.totals;
        expected[counter] = 0;
        s.ClearTotals(bit);
        EXPECT_EQ(s.totals, expected) << "bit " << bit;
    }
    KestrixSettings s;
    s.totals = {1, 2, 3, 4, 5, 6, 7, 8};
    s.ClearTotals(0xFFFFFF00u); // no counter behind the other bits
    EXPECT_EQ(s.totals, (std::array<int32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(WorkerCopy, SettingsGoInCutAndComeBackIntoTheFiles) {
    ScratchFolder folder;
    KestrixSettings s(kKey);
    s.LoadSettings(folder.Path());
    s.autoAuditExt = "TEXT";
    s.autoAuditDir = std::string(300, 'a');
    kestrix::MessageTable english;
    ASSERT_TRUE(english.LoadBuiltIn());
    SettingsServices services(s, english);
    kestrix::operations::WorkerSettings copy;
    services.CopySettingsOut(copy);
    // The worker's copy has length limits: an extension keeps three characters, TEXT becoming TEX,
    // and a folder of 300 characters is cut to 259.
    EXPECT_EQ(copy.autoAuditExt, "TEX");
    EXPECT_EQ(copy.autoAuditDir.size(), 259u);
    EXPECT_EQ(copy.workDir, folder.Path());
    EXPECT_EQ(copy.permissions, 7u);

    copy.antyCopy = 99;
    copy.totals[kestrix::operations::TotalKeys] = 3;
    // Changes made to the copy reach the files in two steps, first back into the settings object
    // and then by saving. The two values checked end up in different files: antyCopy in
    // Kestrix.ini, the number of keys in the enciphered one.
    services.CopySettingsIn(copy);
    services.SaveSettings();
    EXPECT_NE(folder.Read("Kestrix.ini").find("AntyCopy=99\r\n"), std::string::npos);
    KestrixSettings back(kKey);
    back.LoadSettings(folder.Path());
    EXPECT_EQ(back.totals[kestrix::operations::TotalKeys], 3);
}
