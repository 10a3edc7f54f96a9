#pragma once
// The settings file "Tarsino.ini": the program's own section "Config" and one section
// "Document%d" per window that was open at the last exit.
#include "platform/core/IniFile.h"
#include "platform/core/WindowRect.h"

#include <string>
#include <vector>

namespace tarsino {

// Deprecated name of platform::WindowRect; new code uses that.

struct TarsinoConfig {
    platform::WindowRect mainRect;
    int maximize = 0;
    int language = 0;
    char decChar = ',';
    char sepChar = '.'; // 0: no thousands separator
    std::string defaultAuditDir;
    int printFileName = 0;
};

// The per-window state kept between runs (the fields of the window's document).
struct DocumentState {
    std::string fileName;
    int selReadNum = -1;
    int selTabIx = 0;
    int detailsOrderBy = 0;
    int detailsOrderMode = 0;
    int readOrderBy = 0;
    int readOrderMode = 0;
    int showAllData = 0;
    platform::WindowRect rect;
    int position = 0; // 0 normal, 1 maximised, 2 minimised
    int dirPageWidth = 200;
    int readPageHeight = 135;
    bool operator==(const DocumentState&) const = default;
};

class TarsinoSettings {
public:
    static constexpr const char* kFileName = "Tarsino.ini";

    // Reads "Config"; a missing file or key gives the defaults. The default audit folder is
    // the base folder's "Audit" subfolder.
    static TarsinoConfig LoadConfig(const std::string& path, const std::string& baseFolder);
    // Reads "Document1", "Document2", ... up to the first section without a "SelTabIx" key.
    static std::vector<DocumentState> LoadDocuments(const std::string& path);
    // Replaces the file with "Config" and one section per window. False when it cannot be
    // written.
    static bool Save(const std::string& path, const TarsinoConfig& config,
                     const std::vector<DocumentState>& documents);
    // The file Save writes, not written.
    static platform::IniFile Document(const TarsinoConfig& config,
                                      const std::vector<DocumentState>& documents);

    // "%d,%d,%d,%d" of top, bottom, left, right; fields that do not parse stay 0.
    static platform::WindowRect ParseRect(const std::string& text);
    static std::string FormatRect(const platform::WindowRect& rect);
};

} // namespace tarsino
