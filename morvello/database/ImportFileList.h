#pragma once
// The list of audit files to import: paths added one by one or found in a folder, each listed
// once (paths compare without regard to letter case).
#include <string>
#include <vector>

class ImportFileList {
public:
    // Appends the path unless the list holds it already; true when appended.
    bool Add(const std::string& path);
    // Appends every file of the folder whose path ends in "TXT" or "DAT" (any case), in name
    // order, descending into subfolders when asked (symbolic links to folders are not
    // followed). False when the folder cannot be read.
    bool ScanFolder(const std::string& folder, bool subfolders);
    void Remove(int index);

    const std::vector<std::string>& GetPaths() const { return m_paths; }
    int GetSize() const { return static_cast<int>(m_paths.size()); }

private:
    std::vector<std::string> m_paths;
};
