#pragma once
// The keys and codes of one installation: the key-memory cipher key, the settings key, the
// maker-key code, the initial link security and pass code and the key A of the card sectors of
// the maker's applications. They are configuration, kept in
// one owner-only file in the base folder ("Install.ini"), and are never logged or shown: error
// results name the faulty entry, never its value.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrix/model/MakerKeyCode.h"
#include "kestrix/model/TeaCipher.h"

namespace platform {
class IniFile;
}

namespace kestrix {

struct InstallationValues {
    TeaKey cipherKey{};      // key-memory cipher key, bytes in stored order
    std::string settingsKey; // 8 characters, enciphers the standard settings
    MakerKeyCode makerCode;  // maker-key code (variables 1, 2 and 3 of the maker's key)
    uint16_t linkCode = 0;   // initial DDCMP security and pass code
    // Key A of the sectors of the maker's card applications. Optional: without it those sectors
    // keep the key A that the card layout gives them.
    std::optional<std::array<uint8_t, 6>> mifareKeyA;
};

enum class InstallationStatus {
    Ok,
    FileMissing, // no installation file, or it cannot be read
    NotReadable, // the file is there, but this user may not read it
    KeyMissing,  // an entry is missing
    BadValue,    // an entry is not a valid value (wrong length, not hexadecimal, out of range)
    WriteFailed, // the file could not be written
};

struct InstallationResult {
    InstallationStatus status = InstallationStatus::Ok;
    std::string entry; // the entry at fault (its name only)
    // NotReadable: the file itself (where a link leads), and the group that may read it (empty
    // when its group may not).
    std::string file = {};
    std::string group = {};

    bool Ok() const { return status == InstallationStatus::Ok; }
    // A sentence for the user, naming the file and the entry but no secret.
    std::string Describe(const std::string& path) const;
};

// The example installation file the suite ships (data/kestrix/Install.ini), built in when the
// program is built, to know its values again; never used as the installation's.
std::string_view ExampleInstallationFile();

class InstallationConfig {
public:
    static constexpr const char* FileName = "Install.ini";
    static constexpr const char* Section = "Installation";
    static constexpr const char* CipherKeyEntry = "CipherKey";
    static constexpr const char* SettingsKeyEntry = "SettingsKey";
    static constexpr const char* MakerCode1Entry = "MakerCode1";
    static constexpr const char* MakerCode2Entry = "MakerCode2";
    static constexpr const char* MakerCode3Entry = "MakerCode3";
    static constexpr const char* LinkCodeEntry = "LinkCode";
    static constexpr const char* MifareKeyAEntry = "MifareKeyA"; // 12 hexadecimal digits, optional
    static constexpr size_t SettingsKeyLength = 8;

    // The installation file of a base folder.
    static std::string PathIn(const std::string& baseFolder);

    // Reads the installation file of the base folder. On failure out is left unchanged.
    static InstallationResult Load(const std::string& baseFolder, InstallationValues& out);
    // Reads an installation file given by its path.
    static InstallationResult LoadFile(const std::string& path, InstallationValues& out);
    // Writes the values into the installation file of the base folder, owner-only (other entries
    // and comments of an existing file are kept).
    static InstallationResult Save(const std::string& baseFolder, const InstallationValues& values);
    // True when the values are the example ones the suite ships (data/kestrix/Install.ini, the
    // demo installation's), which anyone can know.
    static bool AreExampleValues(const InstallationValues& values);
    // The entries whose values are still the example ones, in the file's order (an optional entry
    // left out holds none): empty when every value is the site's own.
    static std::vector<std::string> ExampleEntries(const InstallationValues& values);

private:
    // Reads the values of a loaded installation file.
    static InstallationResult ParseValues(const platform::IniFile& ini, InstallationValues& out);
};

} // namespace kestrix
