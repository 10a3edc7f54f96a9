// auditimport DB FILE|FOLDER...: imports audit files into an audit database without the GUI.
// A folder stands for every audit file in it and its subfolders. Prints one line per file:
// the import result (0, -1, -2, -3, or -4 for a database failure), the rows added and the path.
// Exit status 0 when every file was imported, 1 otherwise, 2 for a wrong command line.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/ImportFileList.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DB FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    ImportFileList files;
    for (int i = 2; i < argc; ++i) {
        struct stat st = {};
        if (::stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!files.ScanFolder(argv[i], true)) {
                std::fprintf(stderr, "cannot read the folder %s\n", argv[i]);
            }
        } else {
            files.Add(argv[i]);
        }
    }
    CAuditDatabase database(argv[1]);
    int status = 0;
    long long total = 0;
    for (const std::string& path : files.GetPaths()) {
        int rows = 0;
        const int result = database.ImportAuditFile(path, rows);
        std::printf("%d\t%d\t%s\n", result, rows, path.c_str());
        std::fflush(stdout);
        if (result == ImportResult::kDatabaseFailure || result == ImportResult::kCannotAppend) {
            std::fprintf(stderr, "%s\n", database.GetLastError().text.c_str());
        }
        if (result != ImportResult::kSuccess) {
            status = 1;
        }
        total += rows;
    }
    std::fprintf(stderr, "%lld rows added from %d files\n", total, files.GetSize());
    return status;
}
