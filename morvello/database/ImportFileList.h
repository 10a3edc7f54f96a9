#pragma once
// The list of audit files to import: paths added one by one or found in a folder, each file
// listed once. Two paths name the same file when they are the same after resolving symbolic
// links, "." and ".." and doubled slashes; names that differ in letter case are two files.
#include <string>
#include <vector>

class ImportFileList {
public:
    // What a folder scan passed over, and why.
    enum class SkipReason {
        NotAuditName,     // the name does not end in TXT or DAT
        NotPlainFile,     // a pipe, device or socket (or a link to one, or a broken link)
        FolderLink,       // a link to a folder: not followed
        UnreadableFolder, // a subfolder that cannot be read
    };
    struct Skipped {
        std::string path;
        SkipReason reason;
    };

    // Appends the path as given unless the list holds the same file already; true when appended.
    bool Add(const std::string& path);
    // Appends every plain file of the folder whose path ends in "TXT" or "DAT" (any case), in
    // name order, descending into subfolders when asked (symbolic links to folders are not
    // followed). False when the folder cannot be read. What it passes over is noted in
    // GetSkipped, which each scan empties first; so are the subfolders it cannot read, whose
    // files it cannot list.
    bool ScanFolder(const std::string& folder, bool subfolders);
    const std::vector<Skipped>& GetSkipped() const { return m_skipped; }
    // English words for a reason, for tools.
    static const char* SkipReasonText(SkipReason reason);
    void Remove(int index);

    const std::vector<std::string>& GetPaths() const { return m_paths; }
    int GetSize() const { return static_cast<int>(m_paths.size()); }

private:
    bool Scan(const std::string& folder, bool subfolders);

    std::vector<std::string> m_paths;
    std::vector<std::string> m_resolved; // each path resolved, to find the same file again
    std::vector<Skipped> m_skipped;
};
