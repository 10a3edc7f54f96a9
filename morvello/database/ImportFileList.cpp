#include "morvello/database/ImportFileList.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/core/StringUtil.h"

bool ImportFileList::Add(const std::string& path) {
    for (const std::string& listed : m_paths) {
        if (platform::EqualsNoCase(listed, path)) {
            return false;
        }
    }
    m_paths.push_back(path);
    return true;
}

bool ImportFileList::ScanFolder(const std::string& folder, bool subfolders) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = platform::CompareNoCase(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            struct stat link {};
            if (subfolders && ::lstat(path.c_str(), &link) == 0 && !S_ISLNK(link.st_mode)) {
                ScanFolder(path, true);
            }
            continue;
        }
        if (path.size() >= 3) {
            const std::string tail = path.substr(path.size() - 3);
            if (platform::EqualsNoCase(tail, "TXT") || platform::EqualsNoCase(tail, "DAT")) {
                Add(path);
            }
        }
    }
    return true;
}

void ImportFileList::Remove(int index) {
    if (index >= 0 && index < GetSize()) {
        m_paths.erase(m_paths.begin() + index);
    }
}
