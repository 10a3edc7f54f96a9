/*
 * Reads and writes the keys and codes of an installation as entries of one INI section. Both ways
 * of loading end in ParseValues, which fills a local set and hands it over only when no entry was
 * at fault. The checks against the example values run the built-in example text through that same
 * parser, so parsed values are compared, not spellings. Save writes numbers and keys as
 * fixed-width hexadecimal text that the parser accepts again.
 */
#include "kestrix/model/InstallationConfig.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CheckedFormat.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"

namespace kestrix {

namespace {

// A hexadecimal number of 1 to 8 digits, no sign or prefix, not above maximum.
std::optional<uint32_t> ParseHex(const std::string& text, uint32_t maximum) {
    // Eight digits fill 32 bits exactly, so the sum below cannot overflow.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // Letters of either case count from 10: "1F" gives 1, then 1 * 16 + 15 = 31.
        int digit = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (value > maximum)
        return std::nullopt;
    return value;
}

// Pads with zeros to the width, so 0x2A with 4 digits gives "002A". The width is a minimum: a
// larger value yields more digits.
std::string HexText(uint32_t value, int digits) {
    return platform::FormatC("%0*X", digits, value);
}

// A file that is there but that this user may not read: the file itself, where a link leads, and
// the name of its group when that group may read it.
std::optional<InstallationResult> NotReadable(const std::string& path) {
    // Trying to open the file lets the system decide, which covers folder permissions as well as
    // the file's own mode bits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // errno has to be read before another call can change it. Other errors return nothing, and
    // LoadFile then reports FileMissing.
    if (errno != EACCES)
        return std::nullopt;
    InstallationResult result{InstallationStatus::NotReadable, {}, path, {}};
    std::error_code error;
    // When the path cannot be resolved, the result keeps the path as it was given.
    if (const std::filesystem::path real = std::filesystem::canonical(path, error); !error)
        result.file = real.string();
    struct stat st {};
    // stat follows links, so the mode and group are those of the target. It needs no read
    // permission on the file itself, so it can still work after the failed open.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IRGRP) != 0) {
        // A group id without a name is reported as its number.
        if (const struct group* g = ::getgrgid(st.st_gid))
            result.group = g->gr_name;
        else
            result.group = std::to_string(st.st_gid);
    }
    return result;
}

} // namespace

std::string InstallationResult::Describe(const std::string& path) const {
    switch (status) {
    case InstallationStatus::Ok:
        return {};
    case InstallationStatus::FileMissing:
        return "The installation file " + path + " is missing or cannot be read.";
    case InstallationStatus::NotReadable:
        // Falls back to the caller's path when no file was recorded, and mentions a group only
        // when one was found.
        return "The installation file " + (file.empty() ? path : file) + " cannot be read" +
               (group.empty() ? std::string(".") : ": only the group " + group + " may read it.");
    case InstallationStatus::KeyMissing:
        return "The installation file " + path + " has no entry " + entry + ".";
    case InstallationStatus::BadValue:
        return "The entry " + entry + " of the installation file " + path + " is not valid.";
    case InstallationStatus::WriteFailed:
        return "The installation file " + path + " cannot be written.";
    }
    return {};
}

std::string InstallationConfig::PathIn(const std::string& baseFolder) {
    return platform::JoinPath(baseFolder, FileName);
}

InstallationResult InstallationConfig::Load(const std::string& baseFolder, InstallationValues& out) {
    return LoadFile(PathIn(baseFolder), out);
}

InstallationResult InstallationConfig::LoadFile(const std::string& path, InstallationValues& out) {
    platform::IniFile ini(path);
    if (!ini.Loaded()) {
        // The reason is looked into only after loading failed, to tell a file closed to this user
        // from one that is absent.
        if (std::optional<InstallationResult> notReadable = NotReadable(path))
            return *notReadable;
        return {InstallationStatus::FileMissing, {}};
    }
    return ParseValues(ini, out);
}

bool InstallationConfig::AreExampleValues(const InstallationValues& values) {
    InstallationValues example;
    if (!ParseValues(platform::IniFile::FromBytes(ExampleInstallationFile()), example).Ok())
        return false;
    // One differing value is enough for false; ExampleEntries tells which ones still match. Two
    // absent optional keys compare as equal here.
    return values.cipherKey == example.cipherKey && values.settingsKey == example.settingsKey &&
           values.makerCode == example.makerCode && values.linkCode == example.linkCode &&
           values.mifareKeyA == example.mifareKeyA;
}

std::vector<std::string> InstallationConfig::ExampleEntries(const InstallationValues& values) {
    InstallationValues example;
    if (!ParseValues(platform::IniFile::FromBytes(ExampleInstallationFile()), example).Ok())
        return {};
    std::vector<std::string> entries;
    const auto named = [&](bool same, const char* entry) {
        if (same)
            entries.emplace_back(entry);
    };
    named(values.cipherKey == example.cipherKey, CipherKeyEntry);
    named(values.settingsKey == example.settingsKey, SettingsKeyEntry);
    named(values.makerCode.code1 == example.makerCode.code1, MakerCode1Entry);
    named(values.makerCode.code2 == example.makerCode.code2, MakerCode2Entry);
    named(values.makerCode.code3 == example.makerCode.code3, MakerCode3Entry);
    named(values.linkCode == example.linkCode, LinkCodeEntry);
    // The first test is needed because two empty optionals are equal, which would list an entry
    // the values do not hold.
    named(values.mifareKeyA && values.mifareKeyA == example.mifareKeyA, MifareKeyAEntry);
    return entries;
}

// Parsing goes on after a fault, but only the first one is kept, in the order the entries are read
// below. With CipherKey missing and LinkCode malformed, the result is KeyMissing for CipherKey.
InstallationResult InstallationConfig::ParseValues(const platform::IniFile& ini, InstallationValues& out) {
    InstallationValues values;
    InstallationResult result;
    auto entry = [&](const char* name) -> std::optional<std::string> {
        auto value = ini.Find(Section, name);
        // A required entry that is present but empty counts as missing, not as a bad value.
        if (!value || value->empty()) {
            if (result.Ok())
                result = {InstallationStatus::KeyMissing, name};
            return std::nullopt;
        }
        return value;
    };
    auto bad = [&](const char* name) {
        if (result.Ok())
            result = {InstallationStatus::BadValue, name};
    };
    auto hexEntry = [&](const char* name, uint32_t maximum) -> uint32_t {
        auto text = entry(name);
        // This 0 is a filler that does not reach the caller: the fault is already recorded, so out
        // is not written.
        if (!text)
            return 0;
        auto value = ParseHex(*text, maximum);
        if (!value) {
            bad(name);
            return 0;
        }
        return *value;
    };

    if (auto text = entry(CipherKeyEntry)) {
        if (auto key = TeaKeyFromHex(*text))
            values.cipherKey = *key;
        else
            bad(CipherKeyEntry);
    }
    if (auto text = entry(SettingsKeyEntry)) {
        if (text->size() == SettingsKeyLength)
            values.settingsKey = *text;
        else
            bad(SettingsKeyEntry);
    }
    values.makerCode.code1 = hexEntry(MakerCode1Entry, 0xFFFFFF);
    // The maximum makes the cast lossless: "10000" is refused instead of being cut to 0.
    values.makerCode.code2 = static_cast<uint16_t>(hexEntry(MakerCode2Entry, 0xFFFF));
    values.makerCode.code3 = static_cast<uint16_t>(hexEntry(MakerCode3Entry, 0xFFFF));
    values.linkCode = static_cast<uint16_t>(hexEntry(LinkCodeEntry, 0xFFFF));
    // Goes to the file directly instead of through entry, which would record an absent optional
    // key as a fault.
    if (auto text = ini.Find(Section, MifareKeyAEntry); text && !text->empty()) {
        std::array<uint8_t, 6> key{};
        // The length is checked first so that each substr below yields a full pair; the last, i =
        // 5, takes characters 10 and 11.
        bool good = text->size() == 2 * key.size();
        for (size_t i = 0; good && i < key.size(); ++i) {
            const auto byte = ParseHex(text->substr(2 * i, 2), 0xFF);
            good = byte.has_value();
            key[i] = byte ? static_cast<uint8_t>(*byte) : 0;
        }
        if (good)
            values.mifareKeyA = key;
        else
            bad(MifareKeyAEntry);
    }

    // The single place where out is written, so a failed load cannot leave it half filled.
    if (result.Ok())
        out = values;
    return result;
}

InstallationResult InstallationConfig::Save(const std::string& baseFolder, const InstallationValues& values) {
    const std::string path = PathIn(baseFolder);
    platform::IniFile ini(path);
    std::string key;
    for (uint8_t byte : values.cipherKey)
        key += HexText(byte, 2);
    ini.Set(Section, CipherKeyEntry, key);
    ini.Set(Section, SettingsKeyEntry, values.settingsKey);
    // code1 is a 32-bit field for a 24-bit value. Without the mask a larger number would be
    // written with more than 6 digits and refused on the next load; 0x1ABCDEF is written as
    // ABCDEF.
    ini.Set(Section, MakerCode1Entry, HexText(values.makerCode.code1 & 0xFFFFFF, 6));
    ini.Set(Section, MakerCode2Entry, HexText(values.makerCode.code2, 4));
    ini.Set(Section, MakerCode3Entry, HexText(values.makerCode.code3, 4));
    ini.Set(Section, LinkCodeEntry, HexText(values.linkCode, 4));
    if (values.mifareKeyA) {
        std::string mifareKey;
        for (uint8_t byte : *values.mifareKeyA)
            mifareKey += HexText(byte, 2);
        ini.Set(Section, MifareKeyAEntry, mifareKey);
    }
    if (!ini.SaveAs(path, platform::FileMode::OwnerOnly))
        return {InstallationStatus::WriteFailed, {}};
    return {};
}

} // namespace kestrix
