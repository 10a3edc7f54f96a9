// auditimport DB FILE|FOLDER...: imports audit files into an audit database without the GUI.
// A folder stands for every audit file in it and its subfolders. Prints one line per file:
// the import result as its code and in words, the rows added and the path, separated by TABs.
// A database that another program holds locked is waited for (told at once on standard error);
// a failure of the database itself stops the import; a file without an audit read (empty, or a
// text that is no audit file) is refused (-1). Exit status 0 when every file was imported, 1
// otherwise (at once, when the database cannot be created, is refused or is damaged), 2 for a
// wrong command line, 3 when another program held the database past the wait.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "auditshared/AuditFileCheck.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ImportFileList.h"
#include "platform/core/FileSizeSignal.h"
#include "tools/CommandLine.h"

namespace {

// A file read whole without a single audit read in it: an empty file, or a text that is no
// audit file (notes, a README). It is told apart from a file whose reads are all stored already.
bool HoldsNoAudit(int result, const CAuditDatabase& database) {
    return result == ImportResult::kSuccess && database.LastImportReadCount() == 0;
}

std::string NoAuditText(const std::string& path) {
    struct stat st = {};
    const bool empty = ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
    return empty ? "the file holds no audit: it is empty" : "the file holds no audit: no audit read in it";
}

// The result of one file in words.
std::string ResultText(int result, const std::string& path, const CAuditDatabase& database) {
    switch (result) {
    case ImportResult::kSuccess:
        if (database.LastImportReadCount() == 0)
            return NoAuditText(path);
        return database.LastImportHadOpenRead()
                   ? "imported; its last read ends without its DXE line and is completed when the whole "
                     "file is imported"
                   : "imported";
    case ImportResult::kCannotOpen: {
        // Not there, not readable by the user, or no audit file; one readable now (back since)
        // could not be opened when it was imported.
        auto state = auditshared::CheckAuditFile(path);
        if (state == auditshared::AuditFileState::Readable)
            state = auditshared::AuditFileState::CannotOpen;
        return std::string("the file cannot be read: ") + auditshared::AuditFileStateText(state);
    }
    case ImportResult::kMissingIdentification:
        return "a read has no identification (" +
               MissingIdentificationText(database.LastMissingIdentification()) +
               "); the reads after it are not imported";
    case ImportResult::kCannotAppend:
        return "the database cannot take new rows";
    case ImportResult::kBadRead: {
        // The reason quotes the file's values: it stays on its line and in its column.
        std::string reason = database.GetLastError().text;
        std::replace_if(
            reason.begin(), reason.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
        return "a read of the file cannot be stored (" + reason + "); the reads after it are not imported";
    }
    default:
        // Another program's lock is no fault of the database: it is told for what it is.
        return IsHeldByAnotherProgram(database.GetLastError()) ? "the database is held by another program"
                                                               : "the database failed";
    }
}

// Exit status when another program held the database past the wait.
constexpr int kHeldStatus = 3;

// The reason a failure of the database stops the import, on standard error.
void TellDatabaseFailure(const CAuditDatabase& database) {
    if (IsHeldByAnotherProgram(database.GetLastError())) {
        std::fprintf(stderr,
                     "auditimport: the database %s is held by another program (in use); run the import "
                     "again once that program has let it go, or wait longer with --wait\n",
                     database.GetPath().c_str());
    } else if (database.GetLastError().kind == DatabaseErrorKind::Damaged) {
        // The engine's findings (page numbers, b-tree words) tell the user nothing.
        std::fprintf(stderr, "auditimport: the database %s is damaged: nothing is imported into it\n",
                     database.GetPath().c_str());
    } else {
        std::fprintf(stderr, "auditimport: %s\n", database.GetLastError().text.c_str());
    }
}

bool IsFolder(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char** argv) {
    platform::IgnoreFileSizeSignal();
    CLI::App app{"Imports the extended-audit records of audit files into an audit database (created "
                 "when missing or empty). A read already in the database is skipped.\n"
                 "A FOLDER stands for every plain file in it and in its subfolders whose name ends in "
                 "TXT or DAT (any case); what the scan passes over is listed on standard error.\n"
                 "Prints one line per file: RESULT: WORDS<TAB>ROWS<TAB>PATH, where RESULT is 0 "
                 "(imported), -1 (cannot be opened, or holds no audit: an empty file, or a text without an "
                 "audit read), -2 (a read has no identification: what it lacks is "
                 "named), -3 (the database cannot take rows), -4 (the database failed, or is held by another "
                 "program past the wait) or -5 (a read holds "
                 "a value the database cannot take, or a date that is no date, with the reason). After -3 "
                 "or -4 the import stops: the reason follows once on standard error, and the files after "
                 "it are not imported.\n"
                 "A database that another program holds locked is waited for, as long as --wait says; "
                 "the wait is told on standard error as it begins.\n"
                 "Exit status: 0 when every file was imported, 1 otherwise (at once, with the reason, when "
                 "the database cannot be created, is refused or is damaged), 2 for a wrong command line, 3 "
                 "when another program held the database past the wait (nothing after that was imported).",
                 "auditimport"};
    std::string databasePath;
    std::vector<std::string> inputs;
    app.add_option("DB", databasePath,
                   "the audit database file, or a database on a PostgreSQL server: a postgresql:// URI or "
                   "service=NAME (its password from ~/.pgpass or PGPASSWORD, never from the command line)")
        ->required();
    app.add_option("FILE_OR_FOLDER", inputs, "audit files and folders to import")->required();
    double waitSeconds = 10;
    app.add_option("--wait", waitSeconds,
                   "seconds to wait for a database that another program holds locked (default 10)")
        ->check(CLI::Range(0.0, 86400.0));
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    // A database that cannot be created or opened (another program's, say) would fail every file
    // alike: stop at once with the reason.
    // A damaged one is refused before a row is added to it: rows added to a damaged file may be
    // lost with it.
    CAuditDatabase database(databasePath);
    CAuditDatabase::LockWait wait;
    wait.limit = std::chrono::milliseconds(std::llround(waitSeconds * 1000));
    bool toldWaiting = false;
    wait.notice = [&](bool waiting) {
        if (waiting && !std::exchange(toldWaiting, true)) {
            std::fprintf(stderr,
                         "auditimport: waiting for the database %s: another program holds it locked\n",
                         database.GetPath().c_str());
            std::fflush(stderr);
        }
    };
    database.SetLockWait(wait);
    if (!database.CreateIfMissing()) {
        TellDatabaseFailure(database);
        return IsHeldByAnotherProgram(database.GetLastError()) ? kHeldStatus : 1;
    }
    // What an archive killed before its end left (its history included) is finished first, as
    // the program does at its start.
    database.FinishInterruptedArchives();
    if (const auto interrupted = database.TakeInterruptedArchive()) {
        std::fprintf(stderr,
                     interrupted->finished
                         ? "auditimport: an archive into %s was cut short when a program last ended; it has "
                           "been finished: the archived operations are in the history database alone\n"
                         : "auditimport: an archive into %s was cut short when a program last ended; it has "
                           "been undone: the operations are all still in this database, the history as it "
                           "was\n",
                     interrupted->history.empty() ? "a history database" : interrupted->history.c_str());
    }
    if (!database.CheckIntegrity()) {
        TellDatabaseFailure(database);
        return IsHeldByAnotherProgram(database.GetLastError()) ? kHeldStatus : 1;
    }

    ImportFileList files;
    int status = 0;
    for (const std::string& input : inputs) {
        if (!IsFolder(input)) {
            files.Add(input);
            continue;
        }
        ImportFileList found;
        std::fprintf(stderr,
                     "%s: taking the plain files whose names end in TXT or DAT (any case), subfolders "
                     "included\n",
                     input.c_str());
        if (!found.ScanFolder(input, true)) {
            std::fprintf(stderr, "%s: the folder cannot be read\n", input.c_str());
            status = 1;
            continue;
        }
        for (const auto& skipped : found.GetSkipped()) {
            std::fprintf(stderr, "skipped %s: %s\n", skipped.path.c_str(),
                         ImportFileList::SkipReasonText(skipped.reason));
            if (skipped.reason == ImportFileList::SkipReason::UnreadableFolder)
                status = 1;
        }
        for (const std::string& path : found.GetPaths())
            files.Add(path);
    }
    long long total = 0;
    int done = 0;
    for (const std::string& path : files.GetPaths()) {
        int rows = 0;
        const int result = database.ImportAuditFile(path, rows);
        ++done;
        // A file without an audit read is refused as one that cannot be read as an audit file.
        const bool noAudit = HoldsNoAudit(result, database);
        std::printf("%d: %s\t%d\t%s\n", noAudit ? ImportResult::kCannotOpen : result,
                    ResultText(result, path, database).c_str(), rows, path.c_str());
        std::fflush(stdout);
        if (result != ImportResult::kSuccess || noAudit) {
            status = 1;
        }
        total += rows;
        // A failure of the database itself (locked by another program, read-only, full) would
        // meet every later file alike: the import stops, and says why once.
        if (result == ImportResult::kDatabaseFailure || result == ImportResult::kCannotAppend) {
            TellDatabaseFailure(database);
            if (IsHeldByAnotherProgram(database.GetLastError())) {
                status = kHeldStatus;
            }
            if (done < files.GetSize()) {
                const int left = files.GetSize() - done;
                std::fprintf(stderr, "auditimport: the import stopped; %d %s not imported\n", left,
                             left == 1 ? "file was" : "files were");
            }
            break;
        }
    }
    std::fprintf(stderr, "%lld %s added from %d %s\n", total, total == 1 ? "row" : "rows", done,
                 done == 1 ? "file" : "files");
    return status;
}
