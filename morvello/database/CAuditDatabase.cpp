#include "morvello/database/CAuditDatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <span>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "morvello/database/CLocationList.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/DatabaseTransaction.h"
#include "morvello/database/FileFailureWatch.h"
#include "morvello/database/RecordValue.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerRows.h"
#include "morvello/database/SqlDialect.h"
#include "platform/core/CheckedFormat.h"

namespace {

std::atomic<int> g_connectionCounter{0};

QString Quoted(const char* column) {
    return QStringLiteral("\"%1\"").arg(QString::fromLatin1(column));
}

QString TextColumn(const char* name, int size) {
    return QStringLiteral("%1 TEXT COLLATE NOCASE CHECK (length(%1) <= %2)").arg(Quoted(name)).arg(size);
}

// Integer (16-bit) and Long (32-bit) columns take integers in range or null: a text sorts
// above every number, so it fails the range test as well.
QString IntegerColumn(const char* name, int bits) {
    const long long low = bits == 16 ? -32768LL : -2147483648LL;
    const long long high = bits == 16 ? 32767LL : 2147483647LL;
    return QStringLiteral("%1 INTEGER CHECK (%1 BETWEEN %2 AND %3)").arg(Quoted(name)).arg(low).arg(high);
}

// A column of the two tables: a text of at most size characters, or an integer of bits bits.
struct ColumnDef {
    const char* name;
    int size; // texts; 0 for integers
    int bits; // integers
};

constexpr std::array<ColumnDef, 12> kAuditColumns = {{
    {"Macchina", 20, 0},
    {"Locazione", 30, 0},
    {"Lettura", 0, 32},
    {"Data Lettura", 6, 0},
    {"Ora Lettura", 4, 0},
    {"Ora Operazione", 0, 32},
    {"Tipo", 0, 16},
    {"Valore", 0, 32},
    {"Selezione", 0, 16},
    {"Utente", 0, 16},
    {"Valore chiave", 0, 32},
    {"Indice", 0, 32},
}};

// An older Locazioni has the first three columns only.
constexpr std::array<ColumnDef, 5> kLocazioniColumns = {{
    {"Locazione", 40, 0},
    {"Macchina", 20, 0},
    {"Descrizione", 100, 0},
    {"Data Inizio", 0, 32},
    {"Data Fine", 0, 32},
}};
constexpr size_t kOlderLocazioniColumns = 3;

template <size_t N> QString ColumnsSql(const std::array<ColumnDef, N>& columns) {
    QStringList sql;
    for (const ColumnDef& column : columns) {
        sql << (column.size > 0 ? TextColumn(column.name, column.size)
                                : IntegerColumn(column.name, column.bits));
    }
    return sql.join(QStringLiteral(", "));
}

QString AuditTableSql() {
    return QStringLiteral("CREATE TABLE Audit (%1)").arg(ColumnsSql(kAuditColumns));
}

QString LocazioniTableSql(const QString& schema = QString()) {
    return QStringLiteral("CREATE TABLE %1Locazioni (%2)")
        .arg(schema.isEmpty() ? QString() : schema + QLatin1Char('.'), ColumnsSql(kLocazioniColumns));
}

// The names of the first count columns of a table, quoted and separated by commas.
template <size_t N> QString ColumnList(const std::array<ColumnDef, N>& columns, size_t count = N) {
    QStringList names;
    for (size_t i = 0; i < count; ++i) {
        names << Quoted(columns[i].name);
    }
    return names.join(QStringLiteral(", "));
}

// Why the open database is none of this program's, or empty when it is one: table Audit with its
// twelve columns in their order, and table Locazioni with its five (an older database: its first
// three). Column names compare without regard to case, as the engine compares them; their types
// and checks are not looked at, so a database made by an older version of the program is taken.
std::string ForeignSchemaReason(QSqlQuery& query) {
    return ForeignTablesReason([&query](const char* table) {
        QStringList names;
        if (query.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid")
                           .arg(QLatin1String(table)))) {
            while (query.next()) {
                names << query.value(0).toString();
            }
        }
        query.finish();
        return names;
    });
}

} // namespace

std::string ForeignTablesReason(const std::function<QStringList(const char* table)>& columnsOf) {
    auto matches = [](const QStringList& names, std::span<const ColumnDef> expected) {
        if (static_cast<size_t>(names.size()) != expected.size()) {
            return false;
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            if (names[static_cast<int>(i)].compare(QLatin1String(expected[i].name), Qt::CaseInsensitive) !=
                0) {
                return false;
            }
        }
        return true;
    };
    const QStringList auditColumns = columnsOf("Audit");
    if (auditColumns.isEmpty()) {
        return "it has no table Audit";
    }
    if (!matches(auditColumns, kAuditColumns)) {
        return "its table Audit does not have the columns of the audit operations";
    }
    const QStringList locationColumns = columnsOf("Locazioni");
    if (locationColumns.isEmpty()) {
        return "it has no table Locazioni";
    }
    if (!matches(locationColumns, kLocazioniColumns) &&
        !matches(locationColumns, std::span(kLocazioniColumns).first(kOlderLocazioniColumns))) {
        return "its table Locazioni does not have the columns of the locations";
    }
    return {};
}

std::vector<QString> ServerSchemaStatements() {
    // Texts compare without regard to letter case, as in the file: a collation of the server's
    // that takes letters differing in case alone for the same.
    const auto columns = [](std::span<const ColumnDef> defs) {
        QStringList sql;
        for (const ColumnDef& column : defs) {
            if (column.size > 0) {
                sql << QStringLiteral("%1 TEXT COLLATE nocase CHECK (char_length(%1) <= %2)")
                           .arg(Quoted(column.name))
                           .arg(column.size);
            } else {
                sql << QStringLiteral("%1 %2").arg(Quoted(column.name), column.bits == 16
                                                                            ? QStringLiteral("SMALLINT")
                                                                            : QStringLiteral("INTEGER"));
            }
        }
        return sql.join(QStringLiteral(", "));
    };
    return {
        QStringLiteral("CREATE COLLATION IF NOT EXISTS nocase "
                       "(provider = icu, locale = 'und-u-ks-level2', deterministic = false)"),
        QStringLiteral("CREATE TABLE Audit (%1)").arg(columns(kAuditColumns)),
        QStringLiteral("CREATE TABLE Locazioni (%1)").arg(columns(kLocazioniColumns)),
        // Every read stored, once: its identification is the key, so that importers that store
        // the same read at once store it once (the second finds the key taken). Aperta: the read
        // ended without its DXE line (a later copy with more records replaces its rows).
        QStringLiteral("CREATE TABLE Letture (%1, \"Aperta\" BOOLEAN NOT NULL DEFAULT false, "
                       "PRIMARY KEY (\"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", "
                       "\"Ora Lettura\"))")
            .arg(columns(std::span(kAuditColumns).first(5))),
        QStringLiteral("CREATE INDEX \"Audit Lettura\" ON Audit (\"Lettura\", \"Macchina\")"),
        QStringLiteral("CREATE INDEX \"Audit Indice\" ON Audit (\"Indice\")"),
    };
}

namespace {

// The first bytes of an Access (Jet or ACE) database file.
bool IsAccessFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    if (!in.read(header, sizeof header)) {
        return false;
    }
    return std::memcmp(header + 4, "Standard Jet DB", 15) == 0 ||
           std::memcmp(header + 4, "Standard ACE DB", 15) == 0;
}

std::string AccessFileMessage(const std::string& path) {
    return "\"" + path +
           "\" is an Access database (.mdb). This program keeps its data in its own "
           "database format and cannot read Access files.";
}

bool CanOpenForReading(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

// An SQLite URI for the path: every byte outside a safe set is percent-encoded. immutable: the
// file is read as one that nothing changes, without locks and without the write-ahead log's
// shared memory.
QString UriFor(const std::string& path, bool readOnly, bool immutable = false) {
    std::string uri = "file://";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    uri += readOnly || immutable ? "?mode=ro" : "?mode=rw";
    if (immutable) {
        uri += "&immutable=1";
    }
    return QString::fromStdString(uri);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa = {};
    struct stat sb = {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    std::error_code ec;
    auto ca = std::filesystem::weakly_canonical(a, ec);
    if (ec) {
        return AbsolutePath(a) == AbsolutePath(b);
    }
    auto cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// Removes a database file and the journal and log files beside it.
void RemoveDatabaseFiles(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        ::unlink((path + suffix).c_str());
    }
}

// The engine's primary result code of a failure (its extended code less the detail).
int EngineCode(const QSqlError& error) {
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return isNumber ? code & 0xff : 0;
}

// A database in write-ahead log mode cannot be read where the engine cannot make the log's
// shared memory file beside it (a read-only folder or medium). When no log with content lies
// beside it, the file holds every committed row itself and is read as an unchanging file.
bool HasLogContent(const std::string& path) {
    struct stat st {};
    return ::stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// The file's header says it is kept in write-ahead log mode (its read and write versions 2).
bool IsLogModeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    return in.read(header, sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0 &&
           header[18] == 2 && header[19] == 2;
}

// A failure of the disk whose system reason is a full one (the log's shared memory that could
// not grow, say) is told as the engine tells a full disk.
int DiskFailureCode(int code, const std::optional<FileFailure>& failure) {
    return code == SQLITE_IOERR && failure && failure->systemError == ENOSPC ? SQLITE_FULL : code;
}

// The log files an opening that failed on a full disk made beside the database: empty, they hold
// nothing and go, so that nothing is left beside the database while the disk is full. Those that
// were there before the opening (another connection's, or a killed program's) stay.
void RemoveLogFilesMade(const std::string& path) {
    struct stat st {};
    // Smaller than one region of the shared memory: no connection has mapped it.
    if (::stat((path + "-shm").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 32768) {
        ::unlink((path + "-shm").c_str());
    }
    if (::stat((path + "-wal").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        ::unlink((path + "-wal").c_str());
    }
}

QSqlDatabase AddConnection(QString& name) {
    name = QStringLiteral("morvello-db-%1").arg(g_connectionCounter.fetch_add(1));
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

} // namespace

CAuditDatabase::CAuditDatabase(const std::string& path, Access access) : m_access(access) {
    if (IsServerAddress(path)) {
        m_server = std::make_unique<ServerAddress>(ParseServerAddress(path));
        m_path = m_server->shown;
        m_connectionName = QStringLiteral("morvello-db-%1").arg(g_connectionCounter.fetch_add(1));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        return;
    }
    m_path = AbsolutePath(path);
    FileFailureWatch::Install();
    m_db = AddConnection(m_connectionName);
}

CAuditDatabase::~CAuditDatabase() {
    Close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void CAuditDatabase::SetError(DatabaseErrorKind kind, std::string text, std::string detail,
                              std::string path) {
    m_error.kind = kind;
    m_error.text = std::move(text);
    m_error.path = path.empty() ? m_path : std::move(path);
    m_error.detail = std::move(detail);
    m_error.engineCode = 0;
    m_error.server = ServerFault::None;
    m_error.sqlState.clear();
}

void CAuditDatabase::SetEngineError(const QSqlError& error, const char* /*context*/) {
    if (IsServer()) {
        SetServerError(error, false);
        return;
    }
    // The engine's own words, else the driver's: a failure never goes without a reason.
    QString reason = error.databaseText();
    if (reason.isEmpty())
        reason = error.driverText();
    if (reason.isEmpty())
        reason = QStringLiteral("the database engine failed without giving a reason");
    // The text names the database and says why in words a user reads (the engine's common
    // failures in the words of the program's messages), not which step of the program failed.
    int code = EngineCode(error);
    const char* words = EngineCodeWords(code);
    // A file that could not be written is named, whichever of the databases this connection holds
    // it belongs to (a history attached for an archive, the journal of one); a failure of the
    // disk is told with the system's reason.
    std::string path = m_path;
    std::string detail = reason.toStdString();
    std::string why = words != nullptr ? std::string(words) : detail;
    const std::optional<FileFailure> failure = FileFailureWatch::Take();
    if (m_diskFull && code == SQLITE_READONLY) {
        // Read as it stands because the disk is full: a change fails for that.
        code = SQLITE_FULL;
        words = EngineCodeWords(code);
        why = words;
    } else if (failure && (code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN ||
                           code == SQLITE_READONLY || code == SQLITE_PERM)) {
        if (DiskFailureCode(code, failure) != code) {
            code = SQLITE_FULL;
            words = EngineCodeWords(code);
            why = words;
        }
        if (!failure->path.empty()) {
            path = FileFailureWatch::DatabaseOf(failure->path);
        }
        if (code == SQLITE_IOERR && failure->systemError != 0) {
            detail = std::strerror(failure->systemError);
            why += " (" + detail + ")";
        }
    } else if (code == SQLITE_READONLY && m_handle != nullptr) {
        // The engine opens a file it cannot write for reading only and fails the first write to
        // it: the database that can only be read is named (a history on read-only media).
        for (int i = 0; const char* schema = sqlite3_db_name(m_handle, i); ++i) {
            const char* file = sqlite3_db_filename(m_handle, schema);
            if (sqlite3_db_readonly(m_handle, schema) == 1 && file != nullptr && *file != '\0') {
                path = file;
                break;
            }
        }
    }
    SetError(DatabaseErrorKind::Engine,
             "The database \"" + path + "\" could not carry out the operation: " + why, detail, path);
    m_error.engineCode = code;
}

std::vector<QString> CAuditDatabase::SchemaStatements() {
    return {
        AuditTableSql(),
        LocazioniTableSql(),
        // The duplicate check of every imported read (a read number and machine pick out the
        // rows of a read or of very few), and the next running number.
        QStringLiteral("CREATE INDEX \"Audit Lettura\" ON Audit (\"Lettura\", \"Macchina\")"),
        QStringLiteral("CREATE INDEX \"Audit Indice\" ON Audit (\"Indice\")"),
    };
}

bool CAuditDatabase::CreateTables(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        SetEngineError(query.lastError(), "CreateIfMissing");
        return false;
    }
    for (const QString& sql : SchemaStatements()) {
        if (!query.exec(sql)) {
            SetEngineError(query.lastError(), "CreateIfMissing");
            query.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        SetEngineError(query.lastError(), "CreateIfMissing");
        return false;
    }
    return true;
}

bool CAuditDatabase::CreateTablesIn(const std::string& path) {
    bool built = false;
    QString name;
    QSqlDatabase db = AddConnection(name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    db.setDatabaseName(UriFor(path, false));
    if (db.open()) {
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
        built = CreateTables(db);
        db.close();
    } else {
        SetEngineError(db.lastError(), "CreateIfMissing");
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return built;
}

bool CAuditDatabase::CreateIfMissing() {
    if (IsServer()) {
        return ServerCreateIfMissing();
    }
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or pipe (/dev/null, say) would take the rows and keep none of them.
        SetError(DatabaseErrorKind::NotPlainFile,
                 "Cannot use \"" + m_path + "\" as a database: it is not a plain file");
        return false;
    }
    if (CanOpenForReading(m_path)) {
        if (IsAccessFile(m_path)) {
            SetError(DatabaseErrorKind::AccessFile, AccessFileMessage(m_path));
            return false;
        }
        if (st.st_size == 0 && m_refuseEmptyFile) {
            SetError(DatabaseErrorKind::EmptyFile,
                     "\"" + m_path + "\" is empty: it is not an audit database");
            return false;
        }
        if (st.st_size == 0 && m_access == Access::ReadWrite) {
            // An empty file (made ready for the program, or left by a copy) is a new database:
            // the tables are created in it, in one transaction.
            return CreateTablesIn(m_path);
        }
        return true;
    }
    if (m_access == Access::ReadOnly) {
        SetError(DatabaseErrorKind::CannotOpen, "Cannot open the database \"" + m_path + "\"");
        return false;
    }
    // The new database is built under a temporary name in the same folder and then linked into
    // place, so that a crash never leaves a half-created file under the real name.
    std::string temp = m_path + ".new-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        SetError(DatabaseErrorKind::CannotCreate,
                 "Cannot create the database \"" + m_path + "\": " + std::strerror(errno),
                 std::strerror(errno));
        return false;
    }
    ::close(fd);
    bool built = CreateTablesIn(temp);
    if (built) {
        if (::link(temp.c_str(), m_path.c_str()) != 0 && errno != EEXIST &&
            ::rename(temp.c_str(), m_path.c_str()) != 0) {
            SetError(DatabaseErrorKind::CannotCreate,
                     "Cannot create the database \"" + m_path + "\": " + std::strerror(errno),
                     std::strerror(errno));
            built = false;
        }
    }
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
    return built;
}

bool CAuditDatabase::Open() {
    if (m_db.isOpen()) {
        return true;
    }
    if (IsServer()) {
        return ServerOpen();
    }
    if (IsAccessFile(m_path)) {
        SetError(DatabaseErrorKind::AccessFile, AccessFileMessage(m_path));
        return false;
    }
    const bool readOnly = m_access == Access::ReadOnly;
    m_db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_lockWait.limit.count()));
    m_db.setDatabaseName(UriFor(m_path, readOnly));
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        // The engine would take an empty file for an empty database, which has no tables.
        SetError(DatabaseErrorKind::EmptyFile, "\"" + m_path + "\" is empty: it is not an audit database");
        return false;
    }
    m_immutable = false;
    m_diskFull = false;
    const bool logBefore =
        ::access((m_path + "-wal").c_str(), F_OK) == 0 || ::access((m_path + "-shm").c_str(), F_OK) == 0;
    QSqlQuery query;
    // Reading the schema makes the engine check that the file is a database at all.
    const auto readSchema = [this, &query]() -> std::optional<QSqlError> {
        if (!m_db.open()) {
            return m_db.lastError();
        }
        // A database that another program holds locked is waited for here, where the waiting
        // is told and can be stopped.
        const QVariant handle = m_db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            sqlite3_busy_handler(*static_cast<sqlite3* const*>(handle.data()), &CAuditDatabase::OnBusy, this);
        }
        query = QSqlQuery(m_db);
        const bool read = query.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        EndLockWait();
        if (!read) {
            const QSqlError error = query.lastError();
            query = QSqlQuery();
            m_db.close();
            return error;
        }
        query.finish();
        return std::nullopt;
    };
    FileFailureWatch::Clear();
    std::optional<QSqlError> failure = readSchema();
    // The log's files cannot be made or grow on a full disk (or one whose quota is used up).
    std::optional<FileFailure> diskFailure = failure ? FileFailureWatch::Take() : std::nullopt;
    if (diskFailure && diskFailure->systemError != ENOSPC && diskFailure->systemError != EDQUOT) {
        diskFailure.reset();
    }
    if (diskFailure && !logBefore) {
        RemoveLogFilesMade(m_path);
    }
    // Where it cannot make them the engine fails as "unable to open" or "read-only".
    if (failure &&
        (EngineCode(*failure) == SQLITE_CANTOPEN || EngineCode(*failure) == SQLITE_READONLY || diskFailure) &&
        CanOpenForReading(m_path) && IsLogModeFile(m_path)) {
        if (HasLogContent(m_path)) {
            SetError(DatabaseErrorKind::LogUnreadable,
                     "Cannot open the database \"" + m_path +
                         "\": its write-ahead log (-wal) cannot be read in a read-only folder; copy the "
                         "database with its -wal file to a folder that can be written");
            return false;
        }
        // On a full disk the file is read as it stands; what would change it fails as the disk's.
        m_immutable = true;
        m_diskFull = diskFailure.has_value();
        m_db.setDatabaseName(UriFor(m_path, true, true));
        failure = readSchema();
    }
    if (failure) {
        std::string reason = failure->databaseText().toStdString();
        const int code =
            diskFailure ? DiskFailureCode(EngineCode(*failure), diskFailure) : EngineCode(*failure);
        if (diskFailure && code == SQLITE_IOERR) {
            reason = std::strerror(diskFailure->systemError);
        }
        const char* words = EngineCodeWords(code);
        SetError(code == SQLITE_NOTADB ? DatabaseErrorKind::NotDatabase : DatabaseErrorKind::CannotOpen,
                 "Cannot open the database \"" + m_path + "\": " + (words != nullptr ? words : reason) +
                     (diskFailure && code == SQLITE_IOERR ? " (" + reason + ")" : std::string()),
                 reason);
        m_error.engineCode = code;
        m_immutable = false;
        m_diskFull = false;
        return false;
    }
    // Nothing is written to another program's database, not even the engine's log: its tables
    // are checked before the journal mode is set.
    const std::string foreign = ForeignSchemaReason(query);
    if (!foreign.empty()) {
        SetError(DatabaseErrorKind::NotAudit,
                 "\"" + m_path + "\" is not an audit database of this program: " + foreign + ".", foreign);
        query = QSqlQuery();
        m_db.close();
        return false;
    }
    m_journalChosen = readOnly || m_immutable;
    query.exec(QStringLiteral("PRAGMA cache_size=-16384"));
    query.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        std::lock_guard lock(m_handleMutex);
        m_handle = *static_cast<sqlite3* const*>(handle.data());
        // A quoted name that is no column is an error, not a text: a table of older columns
        // fails a query instead of giving every row the column's name.
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
    if (!readOnly && !m_immutable) {
        FinishArchiveNote();
    }
    return true;
}

void CAuditDatabase::PrepareWrite() {
    if (m_journalChosen || !m_db.isOpen()) {
        return;
    }
    m_journalChosen = true;
    // Write-ahead log: a commit costs no sync, a killed program loses nothing committed, and a
    // power failure can at most undo the last commits (reads that the next import stores
    // again), never corrupt the file. Set at the first write, not at opening: a database that
    // is only read (a history database under reports) keeps its file as it was.
    // Where the log cannot be kept (a file system without shared memory) the rollback journal
    // stays, and then every commit is synced.
    QSqlQuery query(m_db);
    const bool wal = query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next() &&
                     query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0;
    query.finish();
    query.exec(wal ? QStringLiteral("PRAGMA synchronous=NORMAL") : QStringLiteral("PRAGMA synchronous=FULL"));
}

int CAuditDatabase::OnBusy(void* database, int count) {
    return static_cast<CAuditDatabase*>(database)->WaitForLock(count) ? 1 : 0;
}

bool CAuditDatabase::WaitForLock(int count) {
    // The engine calls again and again while the lock is held, count 0 at the start of a wait.
    // A wait stopped before it begins is not told; the steps that must not wait do not.
    if (m_lockNotWaited || (m_lockWait.stop && m_lockWait.stop())) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        m_waitStart = now;
        if (!m_waitingForLock) {
            m_waitingForLock = true;
            if (m_lockWait.notice) {
                m_lockWait.notice(true);
            }
        }
    }
    const auto left = m_lockWait.limit - (now - m_waitStart);
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return false;
    }
    // Short steps, so that a stop is heard at once.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    return true;
}

void CAuditDatabase::EndLockWait() {
    if (m_waitingForLock) {
        m_waitingForLock = false;
        if (m_lockWait.notice) {
            m_lockWait.notice(false);
        }
    }
}

void CAuditDatabase::Close() {
    EndLockWait();
    m_journalChosen = false;
    m_immutable = false;
    m_diskFull = false;
    {
        std::lock_guard lock(m_handleMutex);
        m_handle = nullptr;
        FreeServerCancel(m_serverCancel);
    }
    if (m_db.isOpen()) {
        m_db.close();
    }
}

bool CAuditDatabase::IsOpen() const {
    return m_db.isOpen();
}

bool CAuditDatabase::ExecSql(const QString& sql) {
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        SetEngineError(query.lastError(), "Query");
        return false;
    }
    return true;
}

bool CAuditDatabase::ExecQuery(QSqlQuery& query, const char* context) {
    if (!query.exec()) {
        SetEngineError(query.lastError(), context);
        return false;
    }
    return true;
}

bool CAuditDatabase::SetJournalMode(const QString& schema, const QString& mode, const std::string& file) {
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA %1.journal_mode=%2").arg(schema, mode)) || !query.next()) {
        SetEngineError(query.lastError(), "Journal mode");
        return false;
    }
    if (query.value(0).toString().compare(mode, Qt::CaseInsensitive) != 0) {
        const std::string& path = file.empty() ? m_path : file;
        SetError(DatabaseErrorKind::InUse, "The database \"" + path + "\" is in use by another program", {},
                 path);
        return false;
    }
    if (schema == QLatin1String("main")) {
        m_journalChosen = true;
    }
    return true;
}

bool CAuditDatabase::CreateLocazioni() {
    return ExecSql(LocazioniTableSql());
}

bool CAuditDatabase::RecreateLocazioni() {
    if (IsServer()) {
        // The table stays, with the rights given on it; another office's save waits for this one.
        return ExecSql(QStringLiteral("LOCK TABLE Locazioni IN EXCLUSIVE MODE")) &&
               ExecSql(QStringLiteral("DELETE FROM Locazioni"));
    }
    return ExecSql(QStringLiteral("DROP TABLE IF EXISTS Locazioni")) && CreateLocazioni();
}

std::optional<bool> CAuditDatabase::IsNewRead(const std::string& machine, const std::string& location,
                                              long readNumber, const std::string& readDate,
                                              const std::string& readTime) {
    QSqlQuery query(m_db);
    return IsNewRead(query, {ToDbText(machine), ToDbText(location), static_cast<qlonglong>(readNumber),
                             ToDbText(readDate), ToDbText(readTime)});
}

std::optional<bool> CAuditDatabase::IsNewRead(QSqlQuery& query, const std::array<QVariant, 5>& read) {
    static const QString sql =
        QStringLiteral("SELECT 1 FROM Audit WHERE \"Macchina\" = ? AND \"Locazione\" = ? AND "
                       "\"Lettura\" = ? AND \"Data Lettura\" = ? AND \"Ora Lettura\" = ? LIMIT 1");
    if (query.lastQuery() != sql) {
        query.setForwardOnly(true);
        query.prepare(sql);
    }
    for (int position = 0; position < 5; ++position) {
        query.bindValue(position, read[position]);
    }
    if (!ExecQuery(query, "IsNewRead")) {
        return std::nullopt;
    }
    const bool isNew = !query.next();
    query.finish();
    return isNew;
}

std::unique_ptr<AuditRecordset> CAuditDatabase::OpenQuery(const QString& sql,
                                                          const std::vector<QVariant>& params) {
    if (IsServer()) {
        return OpenServerQuery(sql, params);
    }
    // The rows are read through the engine's own statement: the driver's query converts every
    // field of every row into a QVariant, several times the engine's own time on large reports.
    sqlite3_stmt* statement = Prepare(nullptr, sql, params);
    if (statement == nullptr) {
        return nullptr;
    }
    auto recordset = std::make_unique<AuditRecordset>(statement);
    if (recordset->HasFailed()) {
        SetEngineError(recordset->GetError(), "OpenQuery");
        return nullptr;
    }
    return recordset;
}

sqlite3_stmt* CAuditDatabase::Prepare(sqlite3* reader, const QString& sql,
                                      const std::vector<QVariant>& params) {
    if (m_handle == nullptr) {
        SetError(DatabaseErrorKind::Engine, "OpenQuery: the database is not open (database " + m_path + ")");
        return nullptr;
    }
    sqlite3* const connection = reader != nullptr ? reader : m_handle;
    const auto fail = [this, connection](const char* driverText, int code) {
        SetEngineError(QSqlError(QString::fromUtf8(driverText), QString::fromUtf8(sqlite3_errmsg(connection)),
                                 QSqlError::StatementError, QString::number(code)),
                       "OpenQuery");
    };
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    int rc =
        sqlite3_prepare_v2(connection, text.constData(), static_cast<int>(text.size()), &statement, nullptr);
    if (rc != SQLITE_OK || statement == nullptr) {
        fail("Unable to execute statement", rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (sqlite3_bind_parameter_count(statement) != static_cast<int>(params.size())) {
        SetEngineError(
            QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError),
            "OpenQuery");
        sqlite3_finalize(statement);
        return nullptr;
    }
    for (size_t i = 0; i < params.size() && rc == SQLITE_OK; ++i) {
        const QVariant& value = params[i];
        const int position = static_cast<int>(i) + 1;
        if (value.isNull()) {
            rc = sqlite3_bind_null(statement, position);
            continue;
        }
        if (IsWholeNumber(value) || value.typeId() == QMetaType::Bool) {
            rc = sqlite3_bind_int64(statement, position, value.toLongLong());
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::Float:
        case QMetaType::Double:
            rc = sqlite3_bind_double(statement, position, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(statement, position, bytes.constData(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text(statement, position, utf8.constData(), static_cast<int>(utf8.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) {
        fail("Unable to bind parameters", rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

bool CAuditDatabase::OpenReaders(int count, std::vector<sqlite3*>& readers) {
    readers.clear();
    if (m_handle == nullptr || count < 1) {
        return false;
    }
    const auto exec = [](sqlite3* db, const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const auto close = [](sqlite3*& db) {
        sqlite3_close_v2(db);
        db = nullptr;
    };
    // The write lock, taken for a moment, keeps every other commit out while the readers begin
    // their reading: they all see the last commit. A file read as immutable never changes.
    sqlite3* pin = nullptr;
    if (!m_immutable) {
        const QByteArray uri = UriFor(m_path, false).toUtf8();
        if (m_access == Access::ReadOnly ||
            sqlite3_open_v2(uri.constData(), &pin, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) !=
                SQLITE_OK ||
            !exec(pin, "BEGIN IMMEDIATE")) {
            close(pin);
            return false;
        }
    }
    const QByteArray uri = UriFor(m_path, true, m_immutable).toUtf8();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        sqlite3* reader = nullptr;
        // A reader is used by one thread at a time, each handing it on when it has ended: the
        // engine need not lock it on every call.
        ok = sqlite3_open_v2(uri.constData(), &reader,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_db_config(reader, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
            sqlite3_db_config(reader, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
            ok = exec(reader, "PRAGMA temp_store=FILE") && exec(reader, "PRAGMA cache_size=-2000") &&
                 exec(reader, "BEGIN") && exec(reader, "SELECT count(*) FROM sqlite_schema");
        }
        if (reader != nullptr) {
            readers.push_back(reader);
        }
    }
    if (pin != nullptr) {
        exec(pin, "ROLLBACK");
        close(pin);
    }
    if (!ok) {
        CloseReaders(readers);
        return false;
    }
    std::lock_guard lock(m_handleMutex);
    m_readers = readers;
    return true;
}

void CAuditDatabase::CloseReaders(std::vector<sqlite3*>& readers) {
    {
        std::lock_guard lock(m_handleMutex);
        m_readers.clear();
    }
    for (sqlite3* reader : readers) {
        sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(reader);
    }
    readers.clear();
}

void CAuditDatabase::CloseQuery(std::unique_ptr<AuditRecordset>& recordset) {
    // A query that failed part way through its rows leaves the engine's words as the reason.
    if (recordset && recordset->HasFailed())
        SetEngineError(recordset->GetError(), "Reading the rows of a query");
    recordset.reset();
}

void CAuditDatabase::Interrupt() {
    std::lock_guard lock(m_handleMutex);
    if (m_serverCancel != nullptr) {
        InterruptServer(m_serverCancel);
        return;
    }
    if (m_handle) {
        sqlite3_interrupt(m_handle);
    }
    for (sqlite3* reader : m_readers) {
        sqlite3_interrupt(reader);
    }
}

void CAuditDatabase::UseFileSorting() {
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("PRAGMA temp_store=FILE"));
    query.exec(QStringLiteral("PRAGMA cache_size=-2000"));
}

long CAuditDatabase::GetRowCount() {
    // A missing file is made (a new history); a server's tables only by an import or an archive,
    // which a reading role may not run.
    if ((!IsServer() && !CreateIfMissing()) || !Open()) {
        return -1;
    }
    long count = -1;
    {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("SELECT count(*) FROM Audit")) && query.next()) {
            count = static_cast<long>(query.value(0).toLongLong());
        } else {
            SetEngineError(query.lastError(), "GetRowCount");
        }
    }
    Close();
    return count;
}

bool CAuditDatabase::CheckIntegrity() {
    const bool wasOpen = IsOpen();
    if (!wasOpen && !Open()) {
        return false;
    }
    if (IsServer()) {
        // The server keeps its own files sound; the check of its database is Open's.
        if (!wasOpen) {
            Close();
        }
        return true;
    }
    bool sound = false;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        const bool checked = query.exec(QStringLiteral("PRAGMA quick_check(1)")) && query.next();
        EndLockWait();
        if (!checked) {
            SetEngineError(query.lastError(), "CheckIntegrity");
            if (m_error.engineCode == SQLITE_CORRUPT || m_error.engineCode == SQLITE_NOTADB) {
                const std::string reason = m_error.detail;
                SetError(DatabaseErrorKind::Damaged, "The database \"" + m_path + "\" is damaged: " + reason,
                         reason);
            }
        } else {
            const QString finding = query.value(0).toString();
            sound = finding == QLatin1String("ok");
            if (!sound) {
                SetError(DatabaseErrorKind::Damaged,
                         "The database \"" + m_path + "\" is damaged: " + finding.toStdString(),
                         finding.toStdString());
            }
        }
    }
    if (!wasOpen) {
        Close();
    }
    return sound;
}

std::optional<long long> CAuditDatabase::NextIndex(QSqlQuery& query) {
    static const QString sql = QStringLiteral("SELECT max(\"Indice\") FROM Audit");
    if (query.lastQuery() != sql) {
        query.setForwardOnly(true);
        query.prepare(sql);
    }
    if (!query.exec() || !query.next()) {
        SetEngineError(query.lastError(), "ImportAuditFile");
        return std::nullopt;
    }
    const QVariant top = query.value(0);
    query.finish();
    if (top.isNull()) {
        return 0;
    }
    // The running numbers are 32-bit: a table that holds the largest (or, made without the
    // column's check, a larger one) takes no more.
    bool isNumber = false;
    const long long largest = top.toLongLong(&isNumber);
    if (!isNumber || largest >= kLargestIndex) {
        SetIndexFullError();
        return std::nullopt;
    }
    return largest + 1;
}

void CAuditDatabase::SetIndexFullError() {
    SetError(DatabaseErrorKind::IndexFull,
             platform::FormatC("The running numbers (column Indice) of the database %s would pass %lld, the "
                               "largest the column takes: no more rows can be imported",
                               m_path.c_str(), kLargestIndex));
}

// ---------------------------------------------------------------------------------------------
// Export

namespace {

// Items 6 and 7 of an export line: the device clock's own date and time (no zone applied).
void AppendOperationTime(std::string& line, long long seconds, char separator) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char date[32] = "";
    char time[32] = "";
    if (::gmtime_r(&t, &parts) != nullptr) {
        std::strftime(date, sizeof date, "%y%m%d", &parts);
        std::strftime(time, sizeof time, "%H%M%S", &parts);
    }
    line += date;
    line += separator;
    line += time;
}

// The temporary file of an export is named after its target: "<target>.tmp-XXXXXX"; the history
// database an archive builds to replace another: "<history>.archive-XXXXXX".
constexpr const char* kExportTempInfix = ".tmp-";
constexpr const char* kArchiveTempInfix = ".archive-";

// Removes the temporary files (and their journals) that killed exports or archives of target left
// beside it: those that no running export or archive holds locked.
void RemoveStaleTempFiles(const std::string& target, const char* infix) {
    const std::filesystem::path targetPath(target);
    const std::string prefix = targetPath.filename().string() + infix;
    const size_t uniqueLength = 6; // the characters mkstemp fills in
    std::error_code ec;
    for (std::filesystem::directory_iterator it(targetPath.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + uniqueLength || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(it->path().c_str());
            ::unlink((it->path().string() + "-journal").c_str());
        }
        ::close(fd);
    }
}

// Copies the contents of the file at path to the file descriptor; a missing file has none.
bool CopyFileContents(const std::string& path, int to) {
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return errno == ENOENT;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    const int error = errno;
    ::close(from);
    errno = error;
    return ok;
}

} // namespace

bool CAuditDatabase::Export(const std::string& path, char separator, bool overwrite) {
    // Writing the text over the database itself would destroy it, whatever name it is given.
    if (SameFile(AbsolutePath(path), m_path)) {
        SetError(DatabaseErrorKind::SameAsMain,
                 "\"" + path + "\" is the database being exported; choose another export file.", {}, path);
        return false;
    }
    // The export is written to a temporary file beside the target (after a copy of the old
    // contents when it appends), which replaces the target by a rename once it is whole: a
    // failed or killed export leaves the old file as it was. The file a link points to is the
    // one replaced, and an existing file keeps its permissions.
    std::string target = path;
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    if (!ec) {
        target = real.string();
    }
    struct stat st = {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    RemoveStaleTempFiles(target, kExportTempInfix);
    std::string temp = target + kExportTempInfix + "XXXXXX";
    std::FILE* file = nullptr;
    const int fd = ::mkstemp(temp.data());
    if (fd >= 0) {
        // The lock tells the next export that this file is not left over.
        ::flock(fd, LOCK_EX);
        ::fchmod(fd, mode);
        if (overwrite || CopyFileContents(target, fd)) {
            file = ::fdopen(fd, "wb");
        }
    }
    if (file == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        SetError(DatabaseErrorKind::FileOpen,
                 "Cannot open the file \"" + path + "\": " + std::strerror(error), std::strerror(error),
                 path);
        return false;
    }
    bool ok = Open();
    if (ok) {
        auto rows = OpenQuery(ExportSql(*this));
        ok = rows != nullptr;
        std::string line;
        for (; ok && !rows->IsEOF(); rows->MoveNext()) {
            line.clear();
            for (int item = 0; item < 12; ++item) {
                if (item > 0) {
                    line += separator;
                }
                const QVariant value = rows->GetFieldValue(item);
                if (item == 5) {
                    AppendOperationTime(line, VariantToLong(value), separator);
                } else {
                    line += VariantToText(value);
                }
            }
            line += "\r\n";
            ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
            if (!ok) {
                SetError(DatabaseErrorKind::FileOpen,
                         "Cannot write the file \"" + path + "\": " + std::strerror(errno),
                         std::strerror(errno), path);
            }
        }
        const bool rowsFailed = ok && rows->HasFailed();
        const QSqlError rowsError = rows->GetError();
        CloseQuery(rows);
        if (rowsFailed) {
            SetEngineError(rowsError, "Export");
            ok = false;
        }
        Close();
    }
    if (ok && (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)) {
        SetError(DatabaseErrorKind::FileOpen,
                 "Cannot write the file \"" + path + "\": " + std::strerror(errno), std::strerror(errno),
                 path);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        SetError(DatabaseErrorKind::FileOpen,
                 "Cannot write the file \"" + path + "\": " + std::strerror(errno), std::strerror(errno),
                 path);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    std::fclose(file);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Archive

namespace {

// The rows of an archive in Audit of the schema, as a condition on its alias a: those up to the
// time limit (all for -1), with two bound values (the limit, twice) unless all. A read's clock
// records (type 0) keep the device's own count as their time, which says nothing of the day: they
// go with their read's operations, and stay while one of them stays. The read is then whole in the
// main database for the import, which counts its stored rows to tell whether a later copy of a
// cut read holds more.
QString ArchiveCondition(long timeLimit, const QString& schema) {
    if (timeLimit == -1) {
        return QStringLiteral("1");
    }
    return QStringLiteral(
               "CASE WHEN a.\"Tipo\" IS 0 THEN NOT EXISTS (SELECT 1 FROM %1.Audit AS o "
               "WHERE o.\"Lettura\" = a.\"Lettura\" AND o.\"Macchina\" IS a.\"Macchina\" AND "
               "o.\"Locazione\" IS a.\"Locazione\" AND o.\"Data Lettura\" IS a.\"Data Lettura\" AND "
               "o.\"Ora Lettura\" IS a.\"Ora Lettura\" AND o.\"Tipo\" IS NOT 0 AND "
               "(o.\"Ora Operazione\" <= ?) IS NOT 1) ELSE a.\"Ora Operazione\" <= ? END")
        .arg(schema);
}

// The columns that tell an operation: every one but the running number, which an import gives
// anew. The read's identification, the time and the record's fields tell an operation; a file
// imported again after its rows were archived gives its operations other running numbers. Those
// that tell most apart come first, for a sort.
QString OperationColumns() {
    // Lettura, Macchina, Ora Operazione, then the others but Indice.
    constexpr std::array<size_t, 11> order = {2, 0, 5, 1, 3, 4, 6, 7, 8, 9, 10};
    QStringList names;
    for (const size_t column : order) {
        names << Quoted(kAuditColumns[column].name);
    }
    return names.join(QStringLiteral(", "));
}

// A row of Audit of the schema (alias h) alike the row a in every column but its running number.
QString AlikeIn(const QString& schema) {
    QStringList same;
    for (size_t i = 0; i + 1 < kAuditColumns.size(); ++i) {
        same << QStringLiteral("h.%1 IS a.%1").arg(Quoted(kAuditColumns[i].name));
    }
    return QStringLiteral("FROM %1.Audit AS h WHERE %2").arg(schema, same.join(" AND "));
}

// The same operation as the row a is held in Audit of the schema.
QString HeldIn(const QString& schema) {
    return QStringLiteral("EXISTS (SELECT 1 %1)").arg(AlikeIn(schema));
}

// The index of a history database that finds an operation (HeldIn) among millions: a read's rows
// of one second are few. It takes the place of the import's index of the reads, whose columns
// lead it.
QStringList HistoryIndexSql(const QString& schema) {
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS %1.\"Audit Operazione\" ON Audit (\"Lettura\", "
                           "\"Macchina\", \"Ora Operazione\")")
                .arg(schema),
            QStringLiteral("DROP INDEX IF EXISTS %1.\"Audit Lettura\"").arg(schema)};
}

void BindArchiveLimit(QSqlQuery& query, long timeLimit) {
    if (timeLimit != -1) {
        query.addBindValue(static_cast<qlonglong>(timeLimit));
        query.addBindValue(static_cast<qlonglong>(timeLimit));
    }
}

// Makes the folder's entries (a rename into it) reach the disk.
void SyncFolder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Beside the main database while an archive writes a history: the history, the temporary file a
// new or replacing history is built in (empty when the archive adds to an existing history) and
// the time limit, each ended by a NUL. An archive killed before its end leaves it, and the next
// opening of the main database finishes what it began.
constexpr const char* kArchiveNoteSuffix = "-archive";

struct ArchiveNote {
    std::string history;
    std::string temp;
    long timeLimit = -1;
};

bool WriteArchiveNote(int fd, const ArchiveNote& note) {
    std::string text = note.history + '\0' + note.temp + '\0' + std::to_string(note.timeLimit) + '\0';
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return ::fsync(fd) == 0;
}

// The note of the file, or none when it is not whole (the archive was killed while writing it,
// before it began its work).
std::optional<ArchiveNote> ReadArchiveNote(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    std::vector<std::string> parts;
    for (size_t start = 0, end = 0; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    if (parts.size() != 3 || parts[0].empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long limit = std::strtol(parts[2].c_str(), &end, 10);
    if (errno != 0 || end == parts[2].c_str() || *end != '\0') {
        return std::nullopt;
    }
    return ArchiveNote{parts[0], parts[1], limit};
}

// Called while this program holds the database's write lock and has written nothing: the engine
// took a journal beside it that held a transaction to undo as such when it read the file, and
// rolled it back; one it left holds nothing (a program killed as it began writing it) and is
// needed by nothing.
void RemoveStaleJournal(const std::string& path) {
    ::unlink((path + "-journal").c_str());
}

// A failure of the temporary file a history is built in, told of the history as the user chose
// it: the temporary name means nothing to the user.
DatabaseError ToldOf(DatabaseError error, const std::string& temp, const std::string& history) {
    for (std::string* text : {&error.text, &error.path, &error.detail}) {
        for (size_t at = 0; (at = text->find(temp, at)) != std::string::npos; at += history.size()) {
            text->replace(at, temp.size(), history);
        }
    }
    return error;
}

// Puts the note beside the main database (notePath), locked and on the disk: its descriptor, or
// -1 with errno (EBUSY: a running archive holds the note there). A note that a killed archive left
// and the opening of the database could not finish (its history on a medium that is away) gives
// way to the new one.
int PutArchiveNote(const std::string& notePath, const ArchiveNote& note) {
    const int old = ::open(notePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (old >= 0) {
        const bool running = ::flock(old, LOCK_EX | LOCK_NB) != 0;
        if (!running) {
            ::unlink(notePath.c_str());
        }
        ::close(old);
        if (running) {
            errno = EBUSY;
            return -1;
        }
    }
    const int fd = ::open(notePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX) != 0 || !WriteArchiveNote(fd, note)) {
        const int error = errno;
        ::unlink(notePath.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    SyncFolder(notePath);
    return fd;
}

// Removes the note of the descriptor, when the path still names it, and closes it.
void RemoveArchiveNote(const std::string& notePath, int fd) {
    struct stat own = {};
    struct stat named = {};
    if (::fstat(fd, &own) == 0 && ::stat(notePath.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino) {
        ::unlink(notePath.c_str());
        SyncFolder(notePath);
    }
    ::close(fd);
}

// A database file that is not there, in a folder that is not there either: on a medium that is
// away (or a folder gone). Whatever an archive left for it is finished when it is back.
bool OnMediumAway(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return ::stat(folder.empty() ? "." : folder.c_str(), &st) != 0;
}

// Has the engine settle what a journal beside the database holds: a transaction cut short is
// rolled back, the rest of one committed (its super-journal gone) is dropped, and the file then
// stands alone; a journal the engine would not look at (killed as it began, nothing in it) goes
// too. The engine's primary result: SQLITE_OK also when there is nothing to settle (no file);
// SQLITE_BUSY or SQLITE_LOCKED while another program writes the database; others when the file
// is no database, or cannot be written now (a read-only medium, a failing disk).
int SettleJournal(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        return SQLITE_OK;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        RemoveStaleJournal(path);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rc & 0xff;
}

// Before a database file is replaced: the engine settles what its journal holds, so that the
// journal files left beside it are needed by nothing and can go, not to be taken for the new
// file's. False when another program is writing the file.
bool SettleReplacedDatabase(const std::string& path) {
    const int rc = SettleJournal(path);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        return false;
    }
    // Any other failure: the file is no database, and what lies beside it is nothing's.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        ::unlink((path + suffix).c_str());
    }
    return true;
}

// The super-journals the engine leaves beside the main database when a transaction over it and a
// history database is cut short: "<main>-mj" and nine hexadecimal digits.
std::vector<std::string> SuperJournals(const std::string& mainPath) {
    const std::filesystem::path main(mainPath);
    const std::string prefix = main.filename().string() + "-mj";
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(main.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 9 && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](unsigned char c) { return std::isxdigit(c) != 0; })) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// The journals a super-journal names (each path ended by a NUL).
std::vector<std::string> ChildJournals(const std::string& superJournal) {
    std::vector<std::string> journals;
    std::ifstream in(superJournal, std::ios::binary);
    std::string name;
    while (std::getline(in, name, '\0')) {
        if (!name.empty()) {
            journals.push_back(name);
        }
    }
    return journals;
}

} // namespace

int CAuditDatabase::CopyArchiveRows(const QString& from, const QString& to, long timeLimit,
                                    bool toHoldsRows) {
    // An operation the history holds already (archived before, imported again, or left in both
    // files by an archive cut short) is not copied again: it leaves the main database as archived.
    // Alike operations are counted: the history holds each as often as the read did.
    for (const QString& sql : HistoryIndexSql(to)) {
        if (!ExecSql(sql)) {
            return -1;
        }
    }
    const QString columns = ColumnList(kAuditColumns);
    const QString condition = ArchiveCondition(timeLimit, from);
    QSqlQuery copy(m_db);
    if (!toHoldsRows) {
        copy.prepare(
            QStringLiteral("INSERT INTO %1.Audit (%2) SELECT %2 FROM %3.Audit AS a WHERE %4 ORDER BY a.rowid")
                .arg(to, columns, from, condition));
        BindArchiveLimit(copy, timeLimit);
    } else {
        // A read may hold operations alike in every column (two vends of one product in the same
        // second): the history takes as many of each as the archived rows hold beyond its own.
        // An operation the history lacks is copied as it is; of the rows of one it holds, the n-th
        // (in the order of the main database) is copied when the history holds fewer than n. Only
        // these are numbered, which sorts them: most rows of an archive are new to the history.
        copy.prepare(QStringLiteral("INSERT INTO %1.Audit (%2) "
                                    "SELECT %2 FROM %3.Audit AS a WHERE (%4) AND NOT %5 "
                                    "UNION ALL "
                                    "SELECT %2 FROM (SELECT %2, row_number() OVER (PARTITION BY %6 ORDER BY "
                                    "a.rowid) AS n FROM %3.Audit AS a WHERE (%4) AND %5) AS a "
                                    "WHERE n > (SELECT count(*) %7)")
                         .arg(to, columns, from, condition, HeldIn(to), OperationColumns(), AlikeIn(to)));
        BindArchiveLimit(copy, timeLimit);
        BindArchiveLimit(copy, timeLimit);
    }
    if (!ExecQuery(copy, "Archive")) {
        return -1;
    }
    const int copied = copy.numRowsAffected();

    // Locazioni of the history database becomes a copy of the main one. An older three-column
    // table gives assignments without dates.
    if (!ExecSql(QStringLiteral("DROP TABLE IF EXISTS %1.Locazioni").arg(to)) ||
        !ExecSql(LocazioniTableSql(to))) {
        return -1;
    }
    QSqlQuery info(m_db);
    int sourceColumns = 0;
    if (info.exec(QStringLiteral("SELECT * FROM %1.Locazioni LIMIT 0").arg(from))) {
        sourceColumns = info.record().count();
    }
    info.finish();
    const QString source = sourceColumns >= 5 ? ColumnList(kLocazioniColumns)
                                              : ColumnList(kLocazioniColumns, kOlderLocazioniColumns) +
                                                    QStringLiteral(", 0, %1").arg(kNoEnd);
    if (!ExecSql(QStringLiteral("INSERT INTO %1.Locazioni SELECT %2 FROM %3.Locazioni ORDER BY rowid")
                     .arg(to, source, from))) {
        return -1;
    }
    return copied;
}

int CAuditDatabase::DeleteArchivedRows(long timeLimit, int copied) {
    QSqlQuery remove(m_db);
    remove.prepare(QStringLiteral("DELETE FROM main.Audit AS a WHERE %1")
                       .arg(ArchiveCondition(timeLimit, QStringLiteral("main"))));
    BindArchiveLimit(remove, timeLimit);
    if (!ExecQuery(remove, "Archive")) {
        return -1;
    }
    // The rows removed are those copied and those the history held already.
    const int removed = remove.numRowsAffected();
    if (removed < copied) {
        SetError(DatabaseErrorKind::Engine, "Archive: the rows copied and the rows removed differ");
        return -1;
    }
    return removed;
}

int CAuditDatabase::Archive(const std::string& historyPath, long timeLimit, bool overwrite) {
    if (IsServer()) {
        return ArchiveOnServer(historyPath, timeLimit, overwrite);
    }
    if (IsServerAddress(historyPath)) {
        // Not a file of that name: the history of a database file is a database file (auditmove
        // moves both onto a server).
        SetError(DatabaseErrorKind::Engine, "The archive of the database " + m_path + " into " +
                                                ParseServerAddress(historyPath).shown +
                                                " is not available: the history of a database file is a "
                                                "database file");
        return ArchiveResult::kFailed;
    }
    const std::string history = AbsolutePath(historyPath);
    if (SameFile(history, m_path)) {
        SetError(DatabaseErrorKind::SameAsMain,
                 "\"" + history + "\" is the database being archived; choose another history database.", {},
                 history);
        return ArchiveResult::kFailed;
    }
    if (IsAccessFile(history)) {
        SetError(DatabaseErrorKind::AccessFile, AccessFileMessage(history), {}, history);
        return ArchiveResult::kFailed;
    }
    // The main database is taken first, so that an archive that cannot start leaves a history
    // database that was to be overwritten where it is.
    if (!Open()) {
        return ArchiveResult::kFailed;
    }
    {
        const DatabaseError error = m_error;
        RemoveUnneededSuperJournals();
        m_error = error;
    }
    // One transaction over both files is atomic only with rollback journals: the main database
    // leaves its write-ahead log for the archive, and every commit is synced.
    if (!SetJournalMode(QStringLiteral("main"), QStringLiteral("delete")) ||
        !ExecSql(QStringLiteral("PRAGMA main.synchronous=FULL"))) {
        const DatabaseError error = m_error;
        SetJournalMode(QStringLiteral("main"), QStringLiteral("wal"));
        m_error = error;
        Close();
        return ArchiveResult::kFailed;
    }
    struct stat st = {};
    const bool exists = ::lstat(history.c_str(), &st) == 0;
    // A history database that is made or replaced is built beside its place and renamed into it
    // once whole; one that takes more rows takes them in one transaction with the main database.
    const int moved = overwrite || !exists ? ArchiveIntoNewFile(history, timeLimit, exists)
                                           : ArchiveIntoExistingFile(history, timeLimit);
    const DatabaseError error = m_error;
    SetJournalMode(QStringLiteral("main"), QStringLiteral("wal"));
    m_error = error;
    Close();
    return moved;
}

int CAuditDatabase::ArchiveIntoNewFile(const std::string& history, long timeLimit, bool replacing) {
    // The main database must take the archive's changes (it is not read-only nor locked by
    // another program) before anything is written beside the history file. Its write lock is
    // held from here to the end, so that the rows copied are the rows deleted.
    DatabaseTransaction transaction(*this, "Archive");
    if (!transaction.Begun()) {
        return ArchiveResult::kFailed;
    }
    struct stat st = {};
    if (replacing && ::stat(history.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetError(DatabaseErrorKind::CannotRemove,
                 "Cannot remove \"" + history + "\": " + std::strerror(EISDIR), std::strerror(EISDIR),
                 history);
        return ArchiveResult::kCannotRemove;
    }
    RemoveStaleTempFiles(history, kArchiveTempInfix);
    std::string temp = history + kArchiveTempInfix + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int error = errno;
        if (replacing) {
            SetError(DatabaseErrorKind::CannotRemove,
                     "Cannot replace \"" + history + "\": " + std::strerror(error), std::strerror(error),
                     history);
            return ArchiveResult::kCannotRemove;
        }
        SetError(DatabaseErrorKind::CannotCreate,
                 "Cannot create the database \"" + history + "\": " + std::strerror(error),
                 std::strerror(error), history);
        return ArchiveResult::kFailed;
    }
    // The lock tells the next archive that this file is not left over; a file it replaces keeps
    // its permissions.
    ::flock(fd, LOCK_EX);
    if (replacing && ::stat(history.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    }
    // The note beside the main database names the temporary file and the history until the main
    // database has committed: whenever this archive is killed, the next opening of the main database
    // finishes or clears what it left (FinishArchiveNote).
    const std::string notePath = m_path + kArchiveNoteSuffix;
    const int noteFd = PutArchiveNote(notePath, {history, temp, timeLimit});
    const int noteError = errno;
    bool placed = false;
    bool committed = false;
    struct TempFile {
        const std::string& path;
        int fd;
        const std::string& notePath;
        int noteFd;
        const bool& placed;
        const bool& committed;
        ~TempFile() {
            if (!placed) {
                RemoveDatabaseFiles(path);
            }
            // Placed but not committed: the rows are in both files until the note is finished.
            // Once committed, the next archive may have put its own note in its place already.
            if (noteFd >= 0 && (!placed || committed)) {
                RemoveArchiveNote(notePath, noteFd);
            } else if (noteFd >= 0) {
                ::close(noteFd);
            }
            ::close(fd);
        }
    } tempFile{temp, fd, notePath, noteFd, placed, committed};
    if (noteFd < 0) {
        SetArchiveNoteError(notePath, noteError);
        return ArchiveResult::kFailed;
    }

    // The rows and the locations are copied into the new file through a connection of its own,
    // which reads the main database while this one holds its write lock, and committed there.
    int copied = -1;
    {
        CAuditDatabase built(temp);
        if (!built.CreateIfMissing() || !built.Open()) {
            m_error = ToldOf(built.GetLastError(), temp, history);
            return ArchiveResult::kFailed;
        }
        QSqlQuery attach(built.m_db);
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS source"));
        attach.addBindValue(UriFor(m_path, true));
        if (!built.SetJournalMode(QStringLiteral("main"), QStringLiteral("delete")) ||
            !built.ExecSql(QStringLiteral("PRAGMA main.synchronous=FULL")) ||
            !built.ExecQuery(attach, "Archive")) {
            m_error = ToldOf(built.GetLastError(), temp, history);
            return ArchiveResult::kFailed;
        }
        if (built.ExecSql(QStringLiteral("BEGIN"))) {
            copied =
                built.CopyArchiveRows(QStringLiteral("source"), QStringLiteral("main"), timeLimit, false);
            if (copied < 0 || !built.ExecSql(QStringLiteral("COMMIT"))) {
                copied = -1;
                const DatabaseError error = built.GetLastError();
                built.ExecSql(QStringLiteral("ROLLBACK"));
                built.m_error = error;
            }
        }
        if (copied < 0) {
            m_error = ToldOf(built.GetLastError(), temp, history);
        }
        built.ExecSql(QStringLiteral("DETACH DATABASE source"));
        built.Close();
    }
    if (copied < 0) {
        return ArchiveResult::kFailed;
    }
    const int removed = DeleteArchivedRows(timeLimit, copied);
    if (removed < 0) {
        return ArchiveResult::kFailed;
    }
    // The new history is whole on the disk: it takes the old one's place, and then the main
    // database lets its rows go. Killed in between, the rows are in both, never in neither, until
    // the main database is next opened. A journal or log of the old file would be taken for the
    // new one's: the old file settles what they hold first.
    if (!SettleReplacedDatabase(history)) {
        SetError(DatabaseErrorKind::CannotRemove,
                 "Cannot replace \"" + history + "\": another program is writing to it", {}, history);
        return ArchiveResult::kCannotRemove;
    }
    if (std::rename(temp.c_str(), history.c_str()) != 0) {
        const int error = errno;
        SetError(replacing ? DatabaseErrorKind::CannotRemove : DatabaseErrorKind::CannotCreate,
                 "Cannot put the history database in place as \"" + history + "\": " + std::strerror(error),
                 std::strerror(error), history);
        return replacing ? ArchiveResult::kCannotRemove : ArchiveResult::kFailed;
    }
    placed = true;
    SyncFolder(history);
    if (!transaction.Commit()) {
        return ArchiveResult::kFailed;
    }
    committed = true;
    return removed;
}

int CAuditDatabase::ArchiveIntoExistingFile(const std::string& history, long timeLimit) {
    // The main database must take the archive's changes (it is not read-only nor locked by
    // another program) before the history file is touched. Under its write lock a note beside it
    // names the history until the transaction over both files has ended: whenever this archive is
    // killed, the next opening of the main database has the engine settle both files' journals,
    // so that the history never stands needing its journal (FinishArchiveNote).
    const std::string notePath = m_path + kArchiveNoteSuffix;
    int noteFd = -1;
    {
        DatabaseTransaction probe(*this, "Archive");
        if (!probe.Begun()) {
            return ArchiveResult::kFailed;
        }
        CAuditDatabase historyDb(history);
        if (!historyDb.CreateIfMissing() || !historyDb.Open()) {
            m_error = historyDb.GetLastError();
            return ArchiveResult::kFailed;
        }
        historyDb.Close();
        noteFd = PutArchiveNote(notePath, {history, {}, timeLimit});
        if (noteFd < 0) {
            SetArchiveNoteError(notePath, errno);
            return ArchiveResult::kFailed;
        }
    }
    QSqlQuery attach(m_db);
    attach.prepare(QStringLiteral("ATTACH DATABASE ? AS history"));
    attach.addBindValue(UriFor(history, false));
    const int moved = [&]() -> int {
        if (!ExecQuery(attach, "Archive")) {
            return ArchiveResult::kFailed;
        }
        if (!SetJournalMode(QStringLiteral("history"), QStringLiteral("delete"), history) ||
            !ExecSql(QStringLiteral("PRAGMA history.synchronous=FULL"))) {
            return ArchiveResult::kFailed;
        }
        // The rows to copy are set aside before they are written to the table they are checked
        // against: on the disk, not in memory (the database closes at the end of the archive).
        ExecSql(QStringLiteral("PRAGMA temp_store=FILE"));
        DatabaseTransaction transaction(*this, "Archive");
        if (!transaction.Begun()) {
            // The write lock of both files is taken: the one another program holds is named.
            const int code = m_error.engineCode;
            if ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && SettleJournal(history) == code) {
                const char* words = EngineCodeWords(code);
                SetError(DatabaseErrorKind::Engine,
                         "The database \"" + history + "\" could not carry out the operation: " + words,
                         m_error.detail, history);
                m_error.engineCode = code;
            }
            return ArchiveResult::kFailed;
        }
        const int copied =
            CopyArchiveRows(QStringLiteral("main"), QStringLiteral("history"), timeLimit, true);
        if (copied < 0) {
            return ArchiveResult::kFailed;
        }
        const int removed = DeleteArchivedRows(timeLimit, copied);
        if (removed < 0 || !transaction.Commit()) {
            return ArchiveResult::kFailed;
        }
        return removed;
    }();
    const DatabaseError error = m_error;
    ExecSql(QStringLiteral("DETACH DATABASE history"));
    m_error = error;
    // A transaction that failed part-way (a full disk) leaves the history's journal, which the
    // engine would play back only at the history's next reading: it is settled now, before the
    // failure is told, so that the history file stands alone at once and the next start has
    // nothing of this archive to finish or to tell. One the engine cannot settle now (a failing
    // disk, another program writing the history) keeps the note for the next opening.
    struct stat st = {};
    if (moved < 0 && ::stat((history + "-journal").c_str(), &st) == 0) {
        SettleJournal(history);
    }
    if (::stat((history + "-journal").c_str(), &st) != 0) {
        RemoveArchiveNote(notePath, noteFd);
    } else {
        ::close(noteFd);
    }
    return moved;
}

void CAuditDatabase::SetArchiveNoteError(const std::string& notePath, int error) {
    if (error == EBUSY) {
        SetError(DatabaseErrorKind::InUse,
                 "The database \"" + m_path + "\" is in use by another program: it is archiving");
        return;
    }
    if (error == ENOSPC) {
        // The note lies beside the database: its disk is full, as the user knows the disk.
        SetError(DatabaseErrorKind::Engine,
                 "The database \"" + m_path +
                     "\" could not carry out the operation: " + EngineCodeWords(SQLITE_FULL),
                 std::strerror(error));
        m_error.engineCode = SQLITE_FULL;
        return;
    }
    SetError(DatabaseErrorKind::CannotCreate,
             "Cannot create the file \"" + notePath + "\": " + std::strerror(error), std::strerror(error),
             notePath);
}

void CAuditDatabase::SetLockWaited(bool waited) {
    m_lockNotWaited = !waited;
}

void CAuditDatabase::FinishInterruptedArchives() {
    if (IsServer()) {
        return; // a server's transactions leave nothing to finish
    }
    if (m_access == Access::ReadOnly || !CanOpenForReading(m_path)) {
        return;
    }
    const bool wasOpen = IsOpen();
    const DatabaseError saved = m_error;
    if (wasOpen || Open()) {
        RemoveUnneededSuperJournals();
        struct stat st = {};
        if (::stat((m_path + "-journal").c_str(), &st) == 0) {
            SetLockWaited(false);
            DatabaseTransaction transaction(*this, "Archive");
            SetLockWaited(true);
            if (transaction.Begun()) {
                RemoveStaleJournal(m_path);
            }
        }
    }
    if (!wasOpen) {
        Close();
    }
    m_error = saved;
}

void CAuditDatabase::FinishArchiveNote() {
    const std::string notePath = m_path + kArchiveNoteSuffix;
    if (::access(notePath.c_str(), F_OK) != 0) {
        return;
    }
    const int fd = ::open(notePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // A running archive holds its note locked, and the main database's write lock from before it
    // writes the note until after it removes it: with both, the note is a killed archive's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    const DatabaseError saved = m_error;
    bool finished = false;
    bool attached = false;
    // What is told of it: the archive done after all (its rows in the history alone), or undone.
    std::optional<InterruptedArchive> outcome;
    SetLockWaited(false);
    {
        DatabaseTransaction transaction(*this, "Archive");
        SetLockWaited(true);
        const std::optional<ArchiveNote> note = transaction.Begun() ? ReadArchiveNote(fd) : std::nullopt;
        struct stat st = {};
        if (!transaction.Begun()) {
            // Another program writes to the database: a later opening finishes.
        } else if (!note) {
            finished = true; // killed while writing its note, before it began its work
            outcome = InterruptedArchive{{}, false};
        } else if (note->temp.empty()) {
            // Killed while adding to an existing history, in one transaction over both files: the
            // engine rolls it back, or drops what is left of it once committed, from each file's
            // journal. This database's was settled as it opened; the history's is now, so that the
            // history file stands alone. A history that another program writes, or on a medium
            // that is away, is settled at a later opening.
            if (!OnMediumAway(note->history)) {
                const int rc = SettleJournal(note->history);
                finished = rc == SQLITE_OK || rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
            }
            // The transaction committed when none of the rows it archives is left here.
            QSqlQuery left(m_db);
            left.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.Audit AS a WHERE %1)")
                             .arg(ArchiveCondition(note->timeLimit, QStringLiteral("main"))));
            BindArchiveLimit(left, note->timeLimit);
            if (finished && ExecQuery(left, "Archive") && left.next()) {
                outcome = InterruptedArchive{note->history, left.value(0).toInt() == 0};
            }
            left.finish();
        } else if (::lstat(note->temp.c_str(), &st) == 0) {
            // Killed before the new history took its place: every row is still in this database.
            RemoveDatabaseFiles(note->temp);
            RemoveStaleTempFiles(note->history, kArchiveTempInfix);
            finished = true;
            outcome = InterruptedArchive{note->history, false};
        } else if (::stat(note->history.c_str(), &st) != 0) {
            // No history: nothing holds the rows but this database. A history on a medium that is
            // not there now (its folder missing) is finished when it is back.
            finished = errno == ENOENT && !OnMediumAway(note->history);
            outcome = InterruptedArchive{note->history, false};
        } else {
            // The new history took its place and the rows may still be here too: those it holds
            // leave this database, as the archive would have committed.
            QSqlQuery attach(m_db);
            attach.prepare(QStringLiteral("ATTACH DATABASE ? AS history"));
            attach.addBindValue(UriFor(note->history, false));
            attached = ExecQuery(attach, "Archive");
            if (attached) {
                QSqlQuery remove(m_db);
                remove.prepare(QStringLiteral("DELETE FROM main.Audit AS a WHERE (%1) AND %2")
                                   .arg(ArchiveCondition(note->timeLimit, QStringLiteral("main")),
                                        HeldIn(QStringLiteral("history"))));
                BindArchiveLimit(remove, note->timeLimit);
                finished = ExecQuery(remove, "Archive");
                outcome = InterruptedArchive{note->history, true};
            }
        }
        if (finished) {
            // Removed under the write lock, which an archive holds while it writes its note.
            ::unlink(notePath.c_str());
            SyncFolder(m_path);
            if (transaction.Commit() && outcome) {
                m_interrupted = outcome;
            }
        }
    }
    if (attached) {
        ExecSql(QStringLiteral("DETACH DATABASE history"));
    }
    ::close(fd);
    m_error = saved;
}

void CAuditDatabase::RemoveUnneededSuperJournals() {
    const std::vector<std::string> superJournals = SuperJournals(m_path);
    if (superJournals.empty()) {
        return;
    }
    // The engine rolls a cut transaction back from each database's journal when the database is
    // next opened, and removes the super-journal once no journal names it; one it created before it
    // named it in the journals stays. A super-journal is removed here when this database and every
    // other one it names are write-locked by this program: a program still committing holds them
    // all, and the lock is taken only once the engine has rolled back what a journal held.
    SetLockWaited(false);
    DatabaseTransaction transaction(*this, "Archive");
    SetLockWaited(true);
    if (!transaction.Begun()) {
        return;
    }
    const std::string ownJournal = m_path + "-journal";
    for (const std::string& superJournal : superJournals) {
        std::vector<sqlite3*> held;
        bool free = true;
        for (const std::string& journal : ChildJournals(superJournal)) {
            const std::string suffix = "-journal";
            if (journal == ownJournal || journal.size() <= suffix.size() ||
                journal.compare(journal.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            const std::string database = journal.substr(0, journal.size() - suffix.size());
            if (!CanOpenForReading(database)) {
                continue; // no database: its journal, if any, is nothing's
            }
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                held.push_back(db);
            } else {
                sqlite3_close(db);
                free = false;
                break;
            }
        }
        if (free) {
            ::unlink(superJournal.c_str());
        }
        for (sqlite3* db : held) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Locations

int CAuditDatabase::SaveLocations(const CLocationList& list) {
    if (!Open()) {
        return -1;
    }
    int result = -1;
    {
        DatabaseTransaction transaction(*this, "SaveLocations");
        if (transaction.Begun() && RecreateLocazioni()) {
            QSqlQuery insert(m_db);
            insert.prepare(
                QStringLiteral("INSERT INTO Locazioni (\"Locazione\", \"Macchina\", \"Descrizione\", "
                               "\"Data Inizio\", \"Data Fine\") VALUES (?, ?, ?, ?, ?)"));
            bool ok = true;
            for (int i = 0; ok && i < list.GetSize(); ++i) {
                const CLocation& location = *list.GetAt(i);
                for (int k = 0; ok && k < location.GetCount(); ++k) {
                    insert.bindValue(0, ToDbText(location.GetName()));
                    insert.bindValue(1, ToDbText(location.GetMachine(k)));
                    insert.bindValue(2, ToDbText(location.GetDescription(k)));
                    insert.bindValue(3, static_cast<qlonglong>(location.GetStart(k)));
                    insert.bindValue(4, static_cast<qlonglong>(location.GetEnd(k)));
                    ok = ExecQuery(insert, "SaveLocations");
                }
            }
            if (ok && transaction.Commit()) {
                result = 0;
            }
        }
    }
    Close();
    return result;
}
