/*
 * Turns the program's configuration and the state of its windows into ini sections and back. Save
 * writes what Document builds, while LoadConfig and LoadDocuments each open the file for
 * themselves. The two directions meet only in the key names, the section numbering and the
 * rectangle format, so a change on one side must be made on the other as well.
 */
#include "tarsino/TarsinoSettings.h"

#include <cstdio>

#include "platform/core/CheckedFormat.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"

namespace tarsino {

namespace {

constexpr size_t kValueBuffer = 260;
// Paths are read whole: on this system they may be longer than the buffer of the other values.
constexpr size_t kPathBuffer = 4096;
constexpr const char* kConfig = "Config";

// Keeps the first byte only, so "abc" gives 'a'. An empty value gives 0, which as sepChar means no
// thousands separator.
char FirstChar(const std::string& value) {
    return value.empty() ? '\0' : value[0];
}

// Inverse of FirstChar: 0 has to become an empty text, or a string holding one NUL byte would go
// into the file.
std::string CharText(char c) {
    return c == '\0' ? std::string() : std::string(1, c);
}

std::string DocumentSection(int n) {
    return platform::FormatC("Document%d", n);
}

} // namespace

// The text and WindowRect order the sides differently: "10,600,20,800" gives left 20, top 10,
// right 800, bottom 600. sscanf stops at the first field that is no number, so "10,x,20,800" keeps
// top 10 and leaves the other three 0.
platform::WindowRect TarsinoSettings::ParseRect(const std::string& text) {
    int top = 0, bottom = 0, left = 0, right = 0;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &top, &bottom, &left, &right);
    return platform::WindowRect{left, top, right, bottom};
}

std::string TarsinoSettings::FormatRect(const platform::WindowRect& rect) {
    return platform::FormatC("%d,%d,%d,%d", rect.top, rect.bottom, rect.left, rect.right);
}

TarsinoConfig TarsinoSettings::LoadConfig(const std::string& path, const std::string& baseFolder) {
    const platform::IniFile ini(path);
    TarsinoConfig config;
    config.mainRect = ParseRect(ini.GetString(kConfig, "Size", "0,0,0,0", kValueBuffer));
    config.maximize = ini.GetInt(kConfig, "Maximize", 0);
    config.language = ini.GetInt(kConfig, "Language", 0);
    config.decChar = FirstChar(ini.GetString(kConfig, "DecChar", ",", kValueBuffer));
    config.sepChar = FirstChar(ini.GetString(kConfig, "SepChar", ".", kValueBuffer));
    config.defaultAuditDir =
        ini.GetString(kConfig, "DefaultAuditDir", platform::JoinPath(baseFolder, "Audit"), kPathBuffer);
    config.printFileName = ini.GetInt(kConfig, "PrintFileName", 0);
    return config;
}

std::vector<DocumentState> TarsinoSettings::LoadDocuments(const std::string& path) {
    const platform::IniFile ini(path);
    std::vector<DocumentState> documents;
    // No count is stored, so the loop runs until a section is missing: with only Document1 and
    // Document3 there, just the first is loaded.
    for (int n = 1;; ++n) {
        const std::string section = DocumentSection(n);
        // This key marks a section as present, so Document has to write it for each window even
        // when its value is 0.
        if (!ini.Find(section, "SelTabIx"))
            break;
        DocumentState d;
        d.fileName = ini.GetString(section, "FileName", "", kPathBuffer);
        d.selReadNum = ini.GetInt(section, "SelReadNum", -1);
        d.selTabIx = ini.GetInt(section, "SelTabIx", 0);
        d.detailsOrderBy = ini.GetInt(section, "DetailsOrderBy", 0);
        d.detailsOrderMode = ini.GetInt(section, "DetailsOrderMode", 0);
        d.readOrderBy = ini.GetInt(section, "ReadOrderBy", 0);
        d.readOrderMode = ini.GetInt(section, "ReadOrderMode", 0);
        d.showAllData = ini.GetInt(section, "ShowAllData", 0);
        d.rect = ParseRect(ini.GetString(section, "Size", "0,0,0,0", kValueBuffer));
        d.position = ini.GetInt(section, "Position", 0);
        d.dirPageWidth = ini.GetInt(section, "DirPageWidth", 200);
        // The key has to match the one Document writes letter for letter; changed here alone,
        // saved heights would be missed and 135 used.
        d.readPageHeight = ini.GetInt(section, "ReadPageHieght", 135);
        documents.push_back(std::move(d));
    }
    return documents;
}

bool TarsinoSettings::Save(const std::string& path, const TarsinoConfig& config,
                           const std::vector<DocumentState>& documents) {
    return Document(config, documents).SaveAs(path);
}

platform::IniFile TarsinoSettings::Document(const TarsinoConfig& config,
                                            const std::vector<DocumentState>& documents) {
    // Starts empty instead of from the file on disk, so sections of windows saved earlier do not
    // come back when fewer are open now.
    platform::IniFile ini;
    ini.Set(kConfig, "Size", FormatRect(config.mainRect));
    ini.SetInt(kConfig, "Maximize", config.maximize);
    ini.SetInt(kConfig, "Language", config.language);
    ini.Set(kConfig, "DecChar", CharText(config.decChar));
    ini.Set(kConfig, "SepChar", CharText(config.sepChar));
    ini.Set(kConfig, "DefaultAuditDir", config.defaultAuditDir);
    ini.SetInt(kConfig, "PrintFileName", config.printFileName);
    int n = 1;
    for (const DocumentState& d : documents) {
        // Numbered from 1 without gaps, in the vector's order, which loading thus restores.
        const std::string section = DocumentSection(n++);
        ini.Set(section, "FileName", d.fileName);
        ini.SetInt(section, "SelReadNum", d.selReadNum);
        ini.SetInt(section, "SelTabIx", d.selTabIx);
        ini.SetInt(section, "DetailsOrderBy", d.detailsOrderBy);
        ini.SetInt(section, "DetailsOrderMode", d.detailsOrderMode);
        ini.SetInt(section, "ReadOrderBy", d.readOrderBy);
        ini.SetInt(section, "ReadOrderMode", d.readOrderMode);
        ini.SetInt(section, "ShowAllData", d.showAllData);
        ini.Set(section, "Size", FormatRect(d.rect));
        ini.SetInt(section, "Position", d.position);
        ini.SetInt(section, "DirPageWidth", d.dirPageWidth);
        ini.SetInt(section, "ReadPageHieght", d.readPageHeight);
    }
    return ini;
}

} // namespace tarsino
