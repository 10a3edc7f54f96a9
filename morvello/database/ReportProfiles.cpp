#include "morvello/database/ReportProfiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/StringUtil.h"

namespace morvello {

bool MarkReportsModified(const std::string& baseFolder) {
    const std::string folder = platform::JoinPath(baseFolder, "Init");
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || !platform::EqualsNoCase(name.substr(name.size() - 4), ".ini")) {
            continue;
        }
        const std::string path = platform::JoinPath(folder, name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            continue;
        }
        platform::IniFile profile(path);
        for (int n = 1; n <= 7; ++n) {
            profile.Set("Data_" + std::to_string(n), "DBModified", "1");
        }
        profile.Save();
    }
    ::closedir(dir);
    return true;
}

} // namespace morvello
