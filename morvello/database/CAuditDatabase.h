#pragma once
// One audit database file: table Audit (one row per imported operation record) and table
// Locazioni (machines at locations). The file is an SQLite database under the name the program
// has always used ("AuditEstesa.mdb" for the main one). The database is opened at the start of
// each operation and closed at its end. Every import read and every location save is one
// transaction, so a killed program leaves either all of it or none; an archive leaves every row
// in the main database or in the history, never in neither (Archive). While open
// the database writes ahead to a log beside it ("-wal", "-shm"), folded back into the file when
// it closes.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/ReadFault.h"
#include "morvello/database/ReadIdentification.h"

class CAuditRead;
struct ServerAddress;
struct pg_cancel;
struct sqlite3;
struct sqlite3_stmt;
class CLocationList;

enum class DatabaseErrorKind {
    None,
    CannotOpen,    // the database file cannot be opened
    AccessFile,    // the file is an Access database, which this program does not read
    NotAudit,      // the file is a database, but not one of this program (text says why)
    Engine,        // the database engine refused an operation (text says which and why)
    FileOpen,      // export: the text file cannot be opened
    SameAsMain,    // archive: the history file is the database being archived
    CannotRemove,  // archive: the existing history file cannot be removed for overwriting
    CannotCreate,  // the missing database file cannot be created
    NotPlainFile,  // the path names a device, pipe or socket
    NotDatabase,   // the file is no database at all (text, say)
    EmptyFile,     // an empty file where a database must exist already (a history database)
    InUse,         // another program holds the database
    IndexFull,     // the running numbers (column Indice) are used up
    Damaged,       // the engine's check found the file damaged (detail: its first finding)
    LogUnreadable, // a read-only folder holds the database with a write-ahead log that cannot be read
};

// What failed of a database on a PostgreSQL server (DatabaseError::server): told in the
// program's language after the database's address.
enum class ServerFault {
    None,
    NotRunning,      // no server answers at the address (not running, or not reachable)
    PasswordRefused, // the server refused the user or its password (or none was found)
    NoDatabase,      // the server has no database of that name
    NoRights,        // the user lacks a right the operation needs (to connect, to read, to add rows)
    ConnectionLost,  // the connection broke off (the server stopped or was killed)
    DiskFull,        // the server's disk is full
    TimedOut,        // the server cancelled a statement that ran past its time limit
    PasswordGiven,   // the address holds a password, which is never taken from it
    NoTls,           // the encrypted connection the address asks for cannot be made
    NoDriver,        // Qt's PostgreSQL driver is not installed
    BadAddress,      // the address is none that libpq reads
    NoHistoryName,   // a history named for the archive is no schema of this same server database
    NoTables,        // the database (or history schema) holds no tables yet, and this role cannot make them
    NoService,       // the service file names no such service
    Other,           // another failure of the server (its words in detail)
};

struct DatabaseError {
    DatabaseErrorKind kind = DatabaseErrorKind::None;
    std::string text;   // English reason with the path, for the log of a tool
    std::string path;   // the file the failure concerns
    std::string detail; // the engine's or the system's own words, when they say more than the kind
    int engineCode = 0; // the engine's primary result code (SQLITE_BUSY, ...), 0 when none
    ServerFault server = ServerFault::None; // a server database's failure, None for a file's
    std::string sqlState;                   // the server's code of the failure (SQLSTATE), when given
};

// Results of CAuditDatabase::ImportAuditFile.
namespace ImportResult {
constexpr int kSuccess = 0;
constexpr int kCannotOpen = -1;            // the audit file cannot be opened
constexpr int kMissingIdentification = -2; // a read lacks ID1 field 1 or 4, or EA3 field 1, 2 or 3
                                           // (which: LastMissingIdentification)
constexpr int kCannotAppend = -3;          // the table cannot take new rows (read-only, disk full)
constexpr int kDatabaseFailure = -4;       // the engine failed; see GetLastError
constexpr int kBadRead = -5;               // a read holds a value its column cannot take, or a date
                                           // that is no date (which: LastReadFault)
} // namespace ImportResult

// Results of CAuditDatabase::Archive below 0.
namespace ArchiveResult {
constexpr int kCannotRemove = -1; // the history file exists and cannot be removed for overwriting
constexpr int kFailed = -2;       // any other failure; see GetLastError
} // namespace ArchiveResult

class CAuditDatabase {
public:
    enum class Access { ReadWrite, ReadOnly };

    // How a statement waits for a database that another program holds locked.
    struct LockWait {
        // How long a statement waits for the lock before it fails (SQLITE_BUSY).
        std::chrono::milliseconds limit{10000};
        // Told on the thread that waits: true when a wait for the lock begins, false when it
        // has ended (the lock taken, or the statement failed: its failure says why).
        std::function<void(bool waiting)> notice;
        // Asked while waiting: true ends the wait at once, the statement failing as busy.
        std::function<bool()> stop;
    };

    static constexpr const char* kMainFileName = "AuditEstesa.mdb";
    // Locazioni "no end" value: the largest signed 32-bit number.
    static constexpr long kNoEnd = 2147483647L;
    // The largest running number (Indice, a 32-bit column).
    static constexpr long long kLargestIndex = 2147483647LL;
    // Seconds from 1970-01-01 00:00 to 1998-01-01 00:00.
    static constexpr long long kEpoch1998 = 10227LL * 86400LL;

    // path: the database file; a relative path is taken from the current folder.
    explicit CAuditDatabase(const std::string& path, Access access = Access::ReadWrite);
    ~CAuditDatabase();
    CAuditDatabase(const CAuditDatabase&) = delete;
    CAuditDatabase& operator=(const CAuditDatabase&) = delete;

    // The database file's path; for a server database (IsServer) its address without any password.
    const std::string& GetPath() const { return m_path; }
    // True when the path named a database on a PostgreSQL server (IsServerAddress), not a file.
    bool IsServer() const { return m_server != nullptr; }
    Access GetAccess() const { return m_access; }
    const DatabaseError& GetLastError() const { return m_error; }
    // Set before the database is opened; connections made for the same work copy it.
    void SetLockWait(LockWait wait) { m_lockWait = std::move(wait); }
    const LockWait& GetLockWait() const { return m_lockWait; }

    // Creates the file with both tables when it cannot be opened for reading, and the tables in
    // an empty file (unless RefuseEmptyFile); leaves any other existing file as it is. False when
    // the file is an Access database, is not a plain file, or cannot be created.
    bool CreateIfMissing();
    // An existing empty file is refused (EmptyFile) instead of made a new database: a database
    // the user chose to read from (a history database) is never one to fill.
    void RefuseEmptyFile() { m_refuseEmptyFile = true; }
    // Opens the database; false, and the file left as it is, when it is no audit database (its
    // tables are not Audit and Locazioni with their columns; Locazioni of an older database may
    // have the first three only). Opening writes nothing to the file: the journal mode of the
    // program is set by the first write (DatabaseTransaction).
    bool Open();
    void Close();
    bool IsOpen() const;
    // On the open database: create Locazioni; drop and create it again empty.
    bool CreateLocazioni();
    bool RecreateLocazioni();

    // On the open database: true when no row of Audit has these read identification values
    // (texts compared without regard to case, the read number as a number); nullopt on failure.
    std::optional<bool> IsNewRead(const std::string& machine, const std::string& location, long readNumber,
                                  const std::string& readDate, const std::string& readTime);

    // On the open database: runs a query with bound parameters (texts as QString, numbers as
    // integers). Null on failure. End it with CloseQuery before Close.
    std::unique_ptr<AuditRecordset> OpenQuery(const QString& sql, const std::vector<QVariant>& params = {});
    // Ends the query; one that failed part way through its rows leaves the engine's words as the
    // last error.
    void CloseQuery(std::unique_ptr<AuditRecordset>& recordset);
    // From any thread: the statement running on the open database (on another thread) stops as
    // soon as it can, failing with the engine's "interrupted"; nothing when the database is closed.
    void Interrupt();
    // On the open database until it closes: sorts in the engine's default page cache and spills
    // them to temporary files, for queries that sort millions of rows. The engine sorts in runs
    // as large as its page cache and merges them; with temporary storage in memory it sorts all
    // the rows as one run (holding them all in memory), and a large cache makes large runs:
    // either is several times slower at millions of rows.
    void UseFileSorting();
    // On the open database: connections of their own to the same file, read-only and sorting as
    // UseFileSorting, for reading one query in parts on other threads; all of them see the
    // database as it was at one moment (another program's commit waits until they have begun).
    // Interrupt reaches them until CloseReaders. False, with none opened, when that moment cannot
    // be had at once (another program is writing, the file is read-only but not immutable): the
    // query is then read on the database's own connection.
    bool OpenReaders(int count, std::vector<sqlite3*>& readers);
    void CloseReaders(std::vector<sqlite3*>& readers);
    // The query prepared with its values bound on one of the readers (or the database's own
    // connection when reader is null), not yet run: an AuditRecordset made of it runs it, on any
    // thread, one at a time. Null on failure (the last error says why).
    sqlite3_stmt* Prepare(sqlite3* reader, const QString& sql, const std::vector<QVariant>& params);

    // Number of rows of Audit (creating the file when missing); -1 on failure.
    long GetRowCount();
    // The engine's quick check of the whole file (pages, records, indexes): false, with the
    // reason (Damaged), when the file is damaged; a file that cannot be opened fails as Open
    // does. Opens and closes the database when it is not open. Run before rows are added to a
    // database: rows added to a damaged file may be lost with it.
    bool CheckIntegrity();

    // Imports one audit file; returns an ImportResult and the rows stored by this call. A last
    // read that ends at the end of the file without its DXE line is stored and kept open: a
    // later import of the same read with more records replaces its rows (rows then counts the
    // records added), and one that ends with DXE closes it.
    int ImportAuditFile(const std::string& path, int& rows);
    // True when the last ImportAuditFile met a read that ends without its DXE line.
    bool LastImportHadOpenRead() const { return m_lastImportOpenRead; }
    // The number of reads the last ImportAuditFile found in its file (0: no audit reads at all).
    int LastImportReadCount() const { return m_lastImportReads; }
    // What the read lacks that the last ImportAuditFile refused with kMissingIdentification.
    const MissingIdentification& LastMissingIdentification() const { return m_lastMissing; }
    // The value the last ImportAuditFile refused with kBadRead (GetLastError's text tells it in
    // English after the file's path).
    const ReadFault& LastReadFault() const { return m_lastReadFault; }

    // Writes every row of Audit to a text file (CR LF lines, 13 items separated by separator).
    bool Export(const std::string& path, char separator, bool overwrite);
    // Moves the rows of Audit up to timeLimit (all for -1) into a history database and copies
    // Locazioni there. Rows moved, or an ArchiveResult. A history that is made or replaced
    // (overwrite) keeps its old contents until the new file is whole and renamed into its place;
    // the main database lets the rows go after that, so a kill in between leaves them in both.
    int Archive(const std::string& historyPath, long timeLimit, bool overwrite);
    // Finishes what archives killed before their end left beside this (main) database: the rows of
    // one cut between the commit of its history and this database's end in the history alone, its
    // temporary history file goes; the history one added to has the engine settle its journal, so
    // that the history file stands alone (Open does these parts whenever the database opens); a
    // journal of this database that holds nothing goes, and so do the engine's super-journals of
    // transactions over both files that no database needs any more. Called at the program's start,
    // by auditimport and by every archive; leaves all to a later call while another program writes
    // to the database.
    void FinishInterruptedArchives();
    // What the opening of this database found of an archive killed before its end and did with
    // it (the note it left settled): the history it was for, and whether the archive was finished
    // (the rows in the history alone) or undone (every row still here, the history as it was).
    // Told once: a later opening finds nothing. Forgotten by TakeInterruptedArchive.
    struct InterruptedArchive {
        std::string history;
        bool finished = false;
    };
    std::optional<InterruptedArchive> TakeInterruptedArchive() { return std::exchange(m_interrupted, {}); }

    // Rewrites Locazioni from the list in one transaction; 0, or -1 on failure (table unchanged).
    int SaveLocations(const CLocationList& list);

    // The statements that create the schema (tables and indexes), for tools that build the same
    // schema elsewhere.
    static std::vector<QString> SchemaStatements();

private:
    friend class DatabaseTransaction;
    bool CreateTables(QSqlDatabase& db);
    // Creates the tables in the database file at path (new or empty).
    bool CreateTablesIn(const std::string& path);
    bool ExecSql(const QString& sql);
    // file: the database of the schema, when not this one (for the failure's text).
    bool SetJournalMode(const QString& schema, const QString& mode, const std::string& file = {});
    // Before the first write on the open database: the write-ahead log, unless the journal mode
    // was chosen already.
    void PrepareWrite();
    bool ExecQuery(QSqlQuery& query, const char* context);
    // path: the file concerned, the database when empty.
    void SetError(DatabaseErrorKind kind, std::string text, std::string detail = {}, std::string path = {});
    // context: the step that failed, for whoever reads the code; the text tells the user why.
    void SetEngineError(const QSqlError& error, const char* context);
    // The import's statements run again and again: query is prepared on its first use and then
    // only run with new values.
    std::optional<bool> IsNewRead(QSqlQuery& query, const std::array<QVariant, 5>& read);
    // The running number after the largest stored; nullopt when there is none (the largest
    // running number is stored) or on failure.
    std::optional<long long> NextIndex(QSqlQuery& query);
    void SetIndexFullError();
    // The archive's steps on the open database. Copies the archived rows of Audit from the schema
    // from into the schema to (those to does not hold yet, when toHoldsRows) and makes to's
    // Locazioni a copy of from's: the rows copied, or -1.
    int CopyArchiveRows(const QString& from, const QString& to, long timeLimit, bool toHoldsRows);
    // Deletes the archived rows from the main database: their number (which must be copied), or -1.
    int DeleteArchivedRows(long timeLimit, int copied);
    // A history database made or replaced: built beside its place, renamed into it once whole,
    // and only then the rows deleted from the main database.
    int ArchiveIntoNewFile(const std::string& history, long timeLimit, bool replacing);
    // More rows into an existing history database, in one transaction over both files.
    int ArchiveIntoExistingFile(const std::string& history, long timeLimit);
    // The note beside this database cannot be put there (errno error).
    void SetArchiveNoteError(const std::string& notePath, int error);
    // On the open database (FinishInterruptedArchives): the archive whose note lies beside it, and
    // the super-journals nothing needs. Each works under the database's write lock, taken without
    // waiting; nothing is done when another program holds it.
    void FinishArchiveNote();
    void RemoveUnneededSuperJournals();
    // Off: a statement finding the database locked fails at once, in place of waiting for it.
    void SetLockWaited(bool waited);
    // The engine's busy handler: whether to try the statement again after a short wait.
    static int OnBusy(void* database, int count);
    bool WaitForLock(int count);
    // After a statement that may have waited for the lock: the wait has ended.
    void EndLockWait();
    struct ImportState;
    // Imports one read of the file (last: the file's last read); kSuccess to go on.
    int ImportRead(const CAuditRead& read, bool last, ImportState& state, int& rows);

    // The server's part (CAuditDatabaseServer.cpp): the connection to the server database and the
    // import of a read into it.
    bool ServerConnect();
    bool ServerCreateIfMissing();
    bool ServerOpen();
    // connecting: the failure of a connection (told from libpq's words); else of a statement (told
    // from the server's code).
    void SetServerError(const QSqlError& error, bool connecting);
    // connecting: a failure to connect (told as the database that cannot be opened).
    void SetServerFault(ServerFault fault, std::string detail, std::string sqlState = {},
                        bool connecting = false);
    // collect fills the read's records (their running numbers from the one given): kSuccess, or
    // the read's fault.
    int ImportReadOnServer(const CAuditRead& audit, const std::array<QVariant, 5>& readValues, bool open,
                           ImportState& state, int& rows, const std::function<int(long long)>& collect);
    // The import's statements on the server, through libpq with the values bound (first: the first
    // field of the first row, or the rows changed; -1 for null); the transaction's end (the rows
    // sent with COPY, then the commit, rows counting them), its undoing, and a failure's result.
    bool ServerExec(const char* sql, std::span<const QVariant> values, long long* first = nullptr);
    int CommitOnServer(ImportState& state, int& rows);
    void RollbackOnServer(ImportState& state);
    int ServerFailure(ImportState& state);
    // One file's import (ImportAuditFile tries a server's again when the server undid it).
    int ImportFile(const std::string& path, int& rows);

    // The archive of a server database into a history, a schema of the same database
    // (ServerArchive.cpp): every step in one transaction, tried again when it met another
    // transaction on the same rows (conflict set).
    int ArchiveOnServer(const std::string& history, long timeLimit, bool overwrite);
    int ArchiveOnServerOnce(const std::string& schema, long timeLimit, bool overwrite, bool& conflict);
    // A query on a server database, its rows taken as the server sends them.
    std::unique_ptr<AuditRecordset> OpenServerQuery(const QString& sql, const std::vector<QVariant>& params);

    std::unique_ptr<ServerAddress> m_server;
    std::string m_path;
    Access m_access;
    // The engine's handle of the open database, for Interrupt from another thread.
    std::mutex m_handleMutex;
    sqlite3* m_handle = nullptr;
    std::vector<sqlite3*> m_readers; // under m_handleMutex
    // A server database's means to cancel the statement it runs (under m_handleMutex).
    pg_cancel* m_serverCancel = nullptr;
    QString m_connectionName;
    QSqlDatabase m_db;
    DatabaseError m_error;
    bool m_lastImportOpenRead = false;
    int m_lastImportReads = 0;
    MissingIdentification m_lastMissing;
    ReadFault m_lastReadFault;
    bool m_refuseEmptyFile = false;
    // The journal mode of the open database was set (by the first write or by the archive).
    bool m_journalChosen = false;
    // The open database is read as a file that nothing changes (read-only media, a full disk).
    bool m_immutable = false;
    // It is, because the disk is full: a change fails as the full disk's.
    bool m_diskFull = false;
    LockWait m_lockWait;
    std::optional<InterruptedArchive> m_interrupted;
    bool m_lockNotWaited = false;
    // A statement waits for another program's lock, since waitStart (the waiting thread's).
    bool m_waitingForLock = false;
    std::chrono::steady_clock::time_point m_waitStart;
};
