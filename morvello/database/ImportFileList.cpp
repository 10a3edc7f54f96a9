/*
 * Collects import paths, from single additions and from sorted folder scans, and drops any path
 * that resolves to one already held. Add is the one way in, also for Scan. The path as given and
 * its resolved form sit at the same index of two vectors, which must grow and shrink together.
 */
#include "morvello/database/ImportFileList.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

#include "platform/core/StringUtil.h"

namespace {

// The path with its symbolic links, "." and ".." and doubled slashes resolved as far as it exists.
std::string Resolved(const std::string& path) {
    std::error_code error;
    // A path need not exist in full: the existing part has its links resolved and the rest is
    // tidied as text. On an error the whole path is tidied as text only, with its links left in.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

} // namespace

bool ImportFileList::Add(const std::string& path) {
    std::string resolved = Resolved(path);
    if (std::find(m_resolved.begin(), m_resolved.end(), resolved) != m_resolved.end()) {
        return false;
    }
    m_paths.push_back(path);
    m_resolved.push_back(std::move(resolved));
    return true;
}

bool ImportFileList::ScanFolder(const std::string& folder, bool subfolders) {
    // Cleared here and not in Scan, which calls itself for subfolders and would lose the entries
    // noted so far.
    m_skipped.clear();
    return Scan(folder, subfolders);
}

bool ImportFileList::Scan(const std::string& folder, bool subfolders) {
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
    // readdir gives no fixed order. Names equal but for case fall back to a byte comparison, so
    // "A.txt" comes before "a.TXT" on every run.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = platform::CompareNoCase(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) {
            continue; // gone since the folder was listed
        }
        struct stat st = link;
        // lstat describes the link itself; stat then replaces st with its target, while link still
        // tells that the entry was a link.
        if (S_ISLNK(link.st_mode) && ::stat(path.c_str(), &st) != 0) {
            m_skipped.push_back({path, SkipReason::NotPlainFile});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!subfolders) {
                continue;
            }
            // Not following folder links also keeps a link to a parent folder from making the scan
            // recurse without end.
            if (S_ISLNK(link.st_mode)) {
                m_skipped.push_back({path, SkipReason::FolderLink});
            } else if (!Scan(path, true)) {
                // An unreadable subfolder is noted and the scan goes on; only the top folder makes
                // ScanFolder return false.
                m_skipped.push_back({path, SkipReason::UnreadableFolder});
            }
            continue;
        }
        // The last three characters are compared without asking for a dot, so "auditTXT" is taken
        // as well.
        const std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : path;
        if (!platform::EqualsNoCase(tail, "TXT") && !platform::EqualsNoCase(tail, "DAT")) {
            m_skipped.push_back({path, SkipReason::NotAuditName});
        } else if (!S_ISREG(st.st_mode)) {
            // A pipe would keep the import waiting for ever, a device could never end.
            m_skipped.push_back({path, SkipReason::NotPlainFile});
        } else {
            Add(path);
        }
    }
    return true;
}

const char* ImportFileList::SkipReasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::NotAuditName:
        return "the name does not end in TXT or DAT";
    case SkipReason::NotPlainFile:
        return "not a plain file";
    case SkipReason::FolderLink:
        return "a link to a folder (not followed)";
    case SkipReason::UnreadableFolder:
        return "the folder cannot be read";
    }
    return "";
}

void ImportFileList::Remove(int index) {
    if (index >= 0 && index < GetSize()) {
        m_paths.erase(m_paths.begin() + index);
        m_resolved.erase(m_resolved.begin() + index);
    }
}
