// The import of audit files into table Audit and the correction of the operation times.
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <cctype>
#include <libpq-fe.h>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sqlite3.h>
#include <vector>

#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseTransaction.h"
#include "morvello/database/LibpqHandles.h"
#include "morvello/database/RecordValue.h"
#include "morvello/database/SchemaCheck.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/StringUtil.h"

namespace {

// Pages of write-ahead log between checkpoints: the engine's default, and during an import.
constexpr int kDefaultCheckpointPages = 1000;
constexpr int kImportCheckpointPages = 16000;

constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteFull = 13;

int NativeCode(const QSqlError& error) {
    return error.nativeErrorCode().toInt() & 0xff;
}

// A field read as a hexadecimal number the way the C library's conversion reads it: leading
// white space, an optional sign and "0x", then hexadecimal digits up to the first other
// character (none gives 0).
long long ParseHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        i += 2;
    }
    long long value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = std::isdigit(static_cast<unsigned char>(text[i]))
                              ? text[i] - '0'
                              : (std::tolower(text[i]) - 'a' + 10);
        if (value > (std::numeric_limits<long long>::max() >> 5)) {
            break; // far beyond any time value; stop before the number overflows
        }
        value = value * 16 + digit;
    }
    return negative ? -value : value;
}

// Sums of times and corrections never wrap: a file with absurd numbers gives an out-of-range
// time, which the import refuses.
long long SaturatingAdd(long long a, long long b) {
    long long sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    }
    return sum;
}

bool IsMr5(const CAuditLine* line) {
    return line != nullptr && platform::EqualsNoCase(line->GetId(), "MR5");
}

// A clock record is an MR5 record of type 0.
bool IsClock(const CAuditLine* line) {
    return line->GetFieldInt(2) == 0;
}

// What ParseHex reads back from the lower-case hexadecimal text of a value: the value itself,
// but a magnitude of 2^62 or more loses its last digit (the reading stops before it overflows).
long long HexRoundTrip(long long value) {
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    if (magnitude >= (1ULL << 62)) {
        magnitude >>= 4;
    }
    const auto result = static_cast<long long>(magnitude);
    return negative ? -result : result;
}

// An MR5 line of a read (its id in any letter case) with its first six fields, taken from the
// line once.
struct Mr5Line {
    int line;                               // its number in the read, from 0
    bool stored;                            // its id is "MR5" as it stands: its record is a row
    bool clock;                             // a clock record (type 0)
    int kind;                               // field 3 of a clock record
    std::array<std::string_view, 6> fields; // fields 1 to 6, empty when missing
};

// The MR5 lines of a read, in file order.
void CollectMr5Lines(const CAuditRead& read, std::vector<Mr5Line>& lines) {
    lines.clear();
    const int count = read.GetLineCount();
    for (int k = 0; k < count; ++k) {
        const CAuditLine* line = read.GetLine(k);
        if (!IsMr5(line)) {
            continue;
        }
        Mr5Line& mr5 = lines.emplace_back();
        mr5.line = k;
        mr5.stored = line->GetId() == "MR5";
        mr5.clock = IsClock(line);
        mr5.kind = mr5.clock ? line->GetFieldInt(3) : -1;
        for (int n = 0; n < 6; ++n) {
            mr5.fields[n] = line->FieldView(n + 1);
        }
    }
}

// The corrections of the operation times of the extended audit, read by read in file order: a
// kind-3 clock record sets an offset that holds for the rest of the file, across reads; kind-2
// and kind-1 clock records correct the records before them; every time then counts from 1970
// instead of 1998. Only non-clock MR5 records with a time are corrected.
class Mr5Clock {
public:
    // A read that is not imported still sets the offset for the reads after it.
    void Pass(const CAuditRead& read) {
        for (int k = 0; k < read.GetLineCount(); ++k) {
            const CAuditLine* line = read.GetLine(k);
            if (IsMr5(line) && IsClock(line) && line->GetFieldInt(3) == 3) {
                TakeOffset(line->FieldView(1), line->FieldView(4));
            }
        }
    }

    // delta[i]: what the time of lines[i] is corrected by.
    void Corrections(const std::vector<Mr5Line>& lines, std::vector<long long>& delta) {
        const int count = static_cast<int>(lines.size());
        delta.assign(lines.size(), 0);
        auto shift = [&](int from, int to, long long d) {
            for (int j = from; j < to; ++j) {
                delta[j] = SaturatingAdd(delta[j], d);
            }
        };
        // First pass: kind-2 clock records correct the records since the last kind-1 or kind-2
        // clock record; kind 3 sets the offset.
        int j = 0;
        for (int k = 0; k < count; ++k) {
            const Mr5Line& line = lines[k];
            if (!line.clock) {
                continue;
            }
            if (line.kind == 1) {
                j = k;
            } else if (line.kind == 3) {
                TakeOffset(line.fields[0], line.fields[3]);
            } else if (line.kind == 2 && Complete(line.fields[0], line.fields[3])) {
                shift(j, k, Difference(line.fields[0], line.fields[3]));
                j = k;
            }
        }
        // Second pass: kind-1 clock records correct the records since the previous one.
        j = 0;
        for (int k = 0; k < count; ++k) {
            const Mr5Line& line = lines[k];
            if (line.clock && line.kind == 1 && Complete(line.fields[0], line.fields[3])) {
                shift(j, k, Difference(line.fields[0], line.fields[3]));
                j = k;
            }
        }
        // Third pass: the offset, and the count from 1998 becomes a count from 1970.
        shift(0, count, SaturatingAdd(m_hasOffset ? m_offset : 0, CAuditDatabase::kEpoch1998));
    }

    // The operation time of an MR5 line, corrected by delta.
    static long long Time(const Mr5Line& line, long long delta) {
        const long long time = ParseHex(line.fields[0]);
        if (line.clock || line.fields[0].empty()) {
            return time;
        }
        return HexRoundTrip(SaturatingAdd(time, delta));
    }

private:
    // A clock record's time (field 1) and the device's clock (field 4).
    static bool Complete(std::string_view time, std::string_view clock) {
        return !time.empty() && !clock.empty();
    }
    // The device's clock less the record's time.
    static long long Difference(std::string_view time, std::string_view clock) {
        return SaturatingAdd(ParseHex(clock), -ParseHex(time));
    }
    void TakeOffset(std::string_view time, std::string_view clock) {
        if (Complete(time, clock)) {
            m_offset = Difference(time, clock);
            m_hasOffset = true;
        }
    }

    long long m_offset = 0;
    bool m_hasOffset = false;
};

// A decimal text as the database engine converts it into an integer column: blanks around
// it, an optional sign, digits only, within the column's range.
bool ParseColumnInteger(std::string_view text, int bits, long long& value) {
    const std::string_view trimmed = platform::Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
        negative = trimmed[i] == '-';
        ++i;
    }
    if (i == trimmed.size()) {
        return false;
    }
    value = 0;
    for (; i < trimmed.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(trimmed[i])) || value > 10000000000LL) {
            return false;
        }
        value = value * 10 + (trimmed[i] - '0');
    }
    value = negative ? -value : value;
    const long long high = bits == 16 ? 32767 : 2147483647LL;
    return value >= -high - 1 && value <= high;
}

struct Column {
    const char* name;
    int bits;
};

// MR5 fields 2 to 6 and the columns that take them.
constexpr Column kRecordColumns[5] = {
    {"Tipo", 16}, {"Valore", 32}, {"Selezione", 16}, {"Utente", 16}, {"Valore chiave", 32}};

// Appends the rows of one read to table Audit through statements prepared once for the whole
// import: the rows go in groups of 64, 8 or 1 per statement (a statement has a cost of its own,
// whatever the rows it stores). The read's five values appear once in each statement, shared by
// its rows; the values of the rows are bound in place, with no text to build or to parse. The
// values go straight to the engine's statements: the driver's binding turns each into a variant
// and looks its name up again, which costs more than storing it.
class AuditRowInserter {
public:
    // Ora Operazione, Tipo, Valore, Selezione, Utente, Valore chiave, Indice.
    using Values = std::array<long long, 7>;
    // A value stored as null.
    static constexpr long long kNull = std::numeric_limits<long long>::min();

    explicit AuditRowInserter(sqlite3* db) : m_db(db) {
        for (size_t k = 0; k < kGroups.size(); ++k) {
            const QByteArray sql = InsertSql(kGroups[k]).toUtf8();
            if (m_db == nullptr || sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()),
                                                      &m_statements[k], nullptr) != SQLITE_OK) {
                SetError("Unable to execute statement",
                         m_db == nullptr ? SQLITE_MISUSE : sqlite3_errcode(m_db));
                return;
            }
        }
        m_ready = true;
    }

    ~AuditRowInserter() {
        for (sqlite3_stmt* statement : m_statements) {
            sqlite3_finalize(statement);
        }
    }

    AuditRowInserter(const AuditRowInserter&) = delete;
    AuditRowInserter& operator=(const AuditRowInserter&) = delete;

    // The five identification values of the read and the values of its rows.
    bool Insert(const std::array<QVariant, 5>& read, const std::vector<Values>& rows) {
        if (!m_ready) {
            return false;
        }
        std::array<QByteArray, 5> texts;
        for (size_t position = 0; position < read.size(); ++position) {
            if (read[position].typeId() == QMetaType::QString) {
                texts[position] = read[position].toString().toUtf8();
            }
        }
        size_t done = 0;
        std::array<bool, kGroups.size()> bound = {};
        while (done < rows.size()) {
            size_t k = 0;
            while (rows.size() - done < static_cast<size_t>(kGroups[k])) {
                ++k;
            }
            sqlite3_stmt* statement = m_statements[k];
            int rc = SQLITE_OK;
            if (!bound[k]) {
                for (int position = 0; position < 5 && rc == SQLITE_OK; ++position) {
                    const QVariant& value = read[position];
                    if (value.isNull()) {
                        rc = sqlite3_bind_null(statement, position + 1);
                    } else if (value.typeId() == QMetaType::QString) {
                        rc = sqlite3_bind_text(statement, position + 1, texts[position].constData(),
                                               static_cast<int>(texts[position].size()), SQLITE_TRANSIENT);
                    } else {
                        rc = sqlite3_bind_int64(statement, position + 1, value.toLongLong());
                    }
                }
                bound[k] = true;
            }
            const size_t end = done + kGroups[k];
            int position = 6;
            for (; done < end && rc == SQLITE_OK; ++done) {
                for (const long long value : rows[done]) {
                    rc = value == kNull ? sqlite3_bind_null(statement, position)
                                        : sqlite3_bind_int64(statement, position, value);
                    ++position;
                }
            }
            if (rc != SQLITE_OK) {
                SetError("Unable to bind parameters", rc);
                return false;
            }
            rc = sqlite3_step(statement);
            if (rc != SQLITE_DONE) {
                SetError("Unable to fetch row", rc);
                sqlite3_reset(statement);
                return false;
            }
            sqlite3_reset(statement);
        }
        return true;
    }

    const QSqlError& GetError() const { return m_error; }

private:
    // The rows per statement of each group, largest first; the last stores one. The largest
    // takes 453 parameters, within the engine's smallest limit (999).
    static constexpr std::array<int, 3> kGroups = {64, 8, 1};

    void SetError(const char* driverText, int code) {
        m_error = QSqlError(QString::fromUtf8(driverText),
                            m_db != nullptr ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString(),
                            QSqlError::ConnectionError, QString::number(code));
    }

    // The statement that stores rowCount rows: parameters 1 to 5 are the read's, shared by its
    // rows, then seven per row, in the order of the rows (the engine names the columns of a list
    // of VALUES column1, column2 and so on).
    static QString InsertSql(int rowCount) {
        QString sql =
            QStringLiteral("INSERT INTO Audit (\"Macchina\", \"Locazione\", \"Lettura\", "
                           "\"Data Lettura\", \"Ora Lettura\", \"Ora Operazione\", \"Tipo\", "
                           "\"Valore\", \"Selezione\", \"Utente\", \"Valore chiave\", \"Indice\") "
                           "SELECT ?1, ?2, ?3, ?4, ?5, "
                           "column1, column2, column3, column4, column5, column6, column7 FROM (VALUES ");
        int position = 6;
        for (int row = 0; row < rowCount; ++row) {
            sql += row == 0 ? QLatin1String("(") : QLatin1String(", (");
            for (int column = 0; column < 7; ++column) {
                sql += column == 0 ? QLatin1String("") : QLatin1String(", ");
                sql += QLatin1Char('?') + QString::number(position++);
            }
            sql += QLatin1Char(')');
        }
        sql += QLatin1Char(')');
        return sql;
    }

    sqlite3* m_db;
    std::array<sqlite3_stmt*, kGroups.size()> m_statements = {};
    bool m_ready = false;
    QSqlError m_error;
};

// A value of the file that the import cannot store: where it lies in the read is added by the
// import.
ReadFault FileFault(ReadFault::Kind kind, const char* record, int field, std::string value,
                    std::string column = {}, int size = 0) {
    ReadFault fault;
    fault.kind = kind;
    fault.record = record;
    fault.field = field;
    fault.value = std::move(value);
    fault.column = std::move(column);
    fault.size = size;
    return fault;
}

// A read that ends at the end of its file without its DXE line may be cut off (a copy still
// being written, a broken download). It is stored as it stands, so that no file loses a read,
// and noted in table LettureIncomplete; a later import of the same read with more records
// replaces its rows, and one that ends with DXE completes it.
constexpr QLatin1String kOpenReadsTable("LettureIncomplete");

constexpr QLatin1String kReadKeyWhere("\"Macchina\" = ? AND \"Locazione\" = ? AND \"Lettura\" = ? AND "
                                      "\"Data Lettura\" = ? AND \"Ora Lettura\" = ?");

bool IsOpenRead(const CAuditRead& read, bool last) {
    const int lineCount = read.GetLineCount();
    if (!last || lineCount <= 0) {
        return false;
    }
    return !read.GetLine(lineCount - 1)->GetRaw().starts_with("DXE");
}

// Runs a statement with the values bound in order (the five identification values of a read, or
// none); the first column of the first row, or 0 when there is none, or nullopt on failure (the
// query keeps the error).
std::optional<long long> RunOnRead(QSqlQuery& query, const QString& sql, std::span<const QVariant> values) {
    if (!query.prepare(sql)) {
        return std::nullopt;
    }
    for (size_t position = 0; position < values.size(); ++position) {
        query.bindValue(static_cast<int>(position), values[position]);
    }
    if (!query.exec()) {
        return std::nullopt;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

// A read whose transaction the server chose to undo for another's (a deadlock, a conflict of
// serializable transactions) is stored again, up to this many times.
constexpr int kReadAttempts = 5;

bool IsRetried(const std::string& sqlState) {
    return sqlState == "40001" || sqlState == "40P01";
}

// A text of a row in COPY's text form.
void AppendCopyText(std::string& line, const QVariant& value) {
    if (value.isNull()) {
        line += "\\N";
        return;
    }
    const QByteArray bytes = value.toString().toUtf8();
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

} // namespace

struct CAuditDatabase::ImportState {
    ImportState(const QSqlDatabase& db, sqlite3* handle) : inserter(handle), readCheck(db), topIndex(db) {}

    AuditRowInserter inserter;
    QSqlQuery readCheck;
    QSqlQuery topIndex;
    Mr5Clock clock;
    std::vector<AuditRowInserter::Values> records;
    std::vector<Mr5Line> lines;
    std::vector<long long> corrections;
    int number = 0; // of the read among the file's reads, from 0
    bool openTableKnown = false;
    bool hasOpenTable = false;
    // On a server: the reads of a file go in transactions of many reads, their rows sent with one
    // COPY before the commit (copyRows, in COPY's text form). Within one the running numbers go on
    // from nextIndex (importers take turns by transaction).
    bool inTransaction = false;
    long long nextIndex = 0;
    std::string copyRows;
    int pendingRows = 0;
};

int CAuditDatabase::ImportAuditFile(const std::string& path, int& rows) {
    // A server may undo a transaction for another's (a deadlock, serializable transactions): the
    // file is imported again, its reads stored before passed over.
    int result = ImportResult::kSuccess;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        result = ImportFile(path, rows);
        if (!IsServer() || result == ImportResult::kSuccess || !IsRetried(m_error.sqlState)) {
            break;
        }
    }
    return result;
}

int CAuditDatabase::ImportFile(const std::string& path, int& rows) {
    rows = 0;
    m_lastImportOpenRead = false;
    m_lastImportReads = 0;
    m_lastMissing = {};
    m_lastReadFault = {};
    if (!CreateIfMissing()) {
        return ImportResult::kDatabaseFailure;
    }
    // One read at a time: memory holds a read or two, whatever the size of the file. The
    // database opens with the first read (a file without reads leaves it alone).
    int result = ImportResult::kSuccess;
    std::unique_ptr<ImportState> state;
    bool opened = false;
    const int readCount = CAuditFile::ReadEach(path, [&](const CAuditRead& read, bool last) {
        if (!opened) {
            if (!Open()) {
                result = ImportResult::kDatabaseFailure;
                return false;
            }
            opened = true;
            if (!IsServer()) {
                // Every read is its own commit; with the engine's default the write-ahead log is
                // copied into the database (and both synced) every 1000 pages, a hundred times for a
                // million rows, and each sync waits for whatever else the disk holds, more so as the
                // file grows. A larger log takes the same rows in a sixteenth of the checkpoints; the
                // last one comes when the database closes.
                QSqlQuery(m_db).exec(
                    QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kImportCheckpointPages));
                // Each value is held against its column before it is bound (a text's length, an
                // integer's range; the read is refused with the reason otherwise), so the columns'
                // checks in the table would only test every row a second time, which costs as much
                // again as storing it. They apply to every other statement and connection.
                QSqlQuery(m_db).exec(QStringLiteral("PRAGMA ignore_check_constraints=ON"));
            }
            state = std::make_unique<ImportState>(m_db, m_handle);
        }
        result = ImportRead(read, last, *state, rows);
        ++state->number;
        return result == ImportResult::kSuccess;
    });
    if (opened && IsServer() && state->inTransaction) {
        // What the file's reads stored (up to a read refused) is committed; a failure of the
        // database undid it.
        const bool kept = result == ImportResult::kSuccess || result == ImportResult::kBadRead ||
                          result == ImportResult::kMissingIdentification;
        const int committed = kept ? CommitOnServer(*state, rows) : ImportResult::kSuccess;
        if (!kept) {
            RollbackOnServer(*state);
        }
        if (committed != ImportResult::kSuccess) {
            result = committed;
        }
    }
    if (opened) {
        state.reset();
        if (!IsServer()) {
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA ignore_check_constraints=OFF"));
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kDefaultCheckpointPages));
        }
        Close();
    }
    m_lastImportReads = std::max(readCount, 0);
    return readCount < 0 ? ImportResult::kCannotOpen : result;
}

int CAuditDatabase::ImportRead(const CAuditRead& audit, bool last, ImportState& state, int& rows) {
    const int read = state.number;
    const std::string& path = audit.GetName();
    // A value of the file that cannot be stored: the file's fault, told at the file's line
    // (the read's lines follow each other in the file).
    auto failure = [&](ReadFault fault, int lineInRead) {
        fault.read = read + 1;
        fault.line = audit.GetFirstLine() + lineInRead;
        m_lastReadFault = fault;
        SetError(DatabaseErrorKind::Engine, path + ", " + ReadFaultText(fault));
        return ImportResult::kBadRead;
    };
    // The read's line of the first line of a block (where the identification is taken from).
    auto lineOf = [&](const char* record) {
        int position = 0;
        return audit.FindLine(record, 1, &position) != nullptr ? position : 0;
    };
    AuditRowInserter& inserter = state.inserter;
    std::vector<AuditRowInserter::Values>& records = state.records;
    bool& openTableKnown = state.openTableKnown;
    bool& hasOpenTable = state.hasOpenTable;

    std::array<std::string, kIdentificationFields.size()> identification;
    std::vector<size_t> missing = ReadIdentificationValues(audit, identification);
    if (!missing.empty()) {
        m_lastMissing = {read + 1, std::move(missing), audit.GetMr5Count() == 0, audit.GetFirstLine()};
        return ImportResult::kMissingIdentification;
    }
    const std::string& machine = identification[0];
    const std::string& location = identification[1];
    const std::string& readText = identification[2];
    std::string& readDate = identification[3];
    std::string& readTime = identification[4];
    // A date that is no date is the file's fault: it would be stored as the digits of no day.
    if (const AuditDateFault fault = CheckAuditDate(readDate); fault != AuditDateFault::None) {
        ReadFault noDate = FileFault(ReadFault::Kind::NoDate, "EA3", 2, readDate);
        noDate.dateFault = fault;
        return failure(noDate, lineOf("EA3"));
    }
    // Newer machines write the date with its century and the time with its seconds: the read is
    // kept under the date and time in the columns' YYMMDD and HHMM form.
    readDate = std::string(ShortAuditDate(readDate));
    readTime = std::string(ShortAuditTime(readTime));
    long long readNumber = 0;
    if (!ParseColumnInteger(readText, 32, readNumber)) {
        return failure(FileFault(ReadFault::Kind::NoReadNumber, "EA3", 1, readText), lineOf("EA3"));
    }
    const struct {
        const std::string& value;
        const char* record;
        int field;
        const char* column;
        int size;
    } texts[] = {{machine, "ID1", 1, "Macchina", 20},
                 {location, "ID1", 4, "Locazione", 30},
                 {readDate, "EA3", 2, "Data Lettura", 6},
                 {readTime, "EA3", 3, "Ora Lettura", 4}};
    for (const auto& text : texts) {
        if (text.value.size() > static_cast<size_t>(text.size)) {
            return failure(FileFault(ReadFault::Kind::TooLong, text.record, text.field, text.value,
                                     text.column, text.size),
                           lineOf(text.record));
        }
    }

    const std::array<QVariant, 5> readValues = {ToDbText(machine), ToDbText(location), readNumber,
                                                ToDbText(readDate), ToDbText(readTime)};
    const bool open = IsOpenRead(audit, last);
    // The read's records with their times corrected and running numbers from nextIndex; only for
    // a read that is stored.
    const auto collect = [&](long long nextIndex) {
        records.clear();
        CollectMr5Lines(audit, state.lines);
        state.clock.Corrections(state.lines, state.corrections);
        for (size_t i = 0; i < state.lines.size(); ++i) {
            const Mr5Line& line = state.lines[i];
            if (!line.stored || std::any_of(line.fields.begin(), line.fields.end(),
                                            [](std::string_view field) { return field.empty(); })) {
                continue; // a record with a missing field is not stored
            }
            AuditRowInserter::Values& values = records.emplace_back();
            values[0] = Mr5Clock::Time(line, state.corrections[i]);
            if (values[0] < std::numeric_limits<int32_t>::min() ||
                values[0] > std::numeric_limits<int32_t>::max()) {
                return failure(
                    FileFault(ReadFault::Kind::TimeOutOfRange, "MR5", 1, std::to_string(values[0])),
                    line.line);
            }
            for (int n = 0; n < 5; ++n) {
                const std::string_view field = line.fields[n + 1];
                if (!ParseColumnInteger(field, kRecordColumns[n].bits, values[1 + n])) {
                    if (n > 0 && values[1] == 0) {
                        // A clock record's fields hold clock values (field 4 the device's clock
                        // in hexadecimal), not what the columns count: a value that does not fit
                        // is kept as null and the record is stored.
                        values[1 + n] = AuditRowInserter::kNull;
                        continue;
                    }
                    return failure(FileFault(ReadFault::Kind::DoesNotFit, "MR5", n + 2, std::string(field),
                                             kRecordColumns[n].name),
                                   line.line);
                }
            }
            if (nextIndex > kLargestIndex) {
                SetIndexFullError();
                return ImportResult::kDatabaseFailure;
            }
            values[6] = nextIndex++;
        }
        return ImportResult::kSuccess;
    };
    if (IsServer()) {
        return ImportReadOnServer(audit, readValues, open, state, rows, collect);
    }

    DatabaseTransaction transaction(*this, "ImportAuditFile");
    if (!transaction.Begun()) {
        return ImportResult::kDatabaseFailure;
    }
    const std::optional<bool> isNew = IsNewRead(state.readCheck, readValues);
    if (!isNew) {
        return ImportResult::kDatabaseFailure;
    }
    QSqlQuery query(m_db);
    // Rows of an earlier import of this read that ended without DXE: -1 when there is none.
    long long storedRows = -1;
    if (!*isNew) {
        if (!openTableKnown) {
            const std::optional<long long> tables = RunOnRead(
                query,
                QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '%1'")
                    .arg(kOpenReadsTable),
                {});
            if (!tables) {
                SetEngineError(query.lastError(), "ImportAuditFile");
                return ImportResult::kDatabaseFailure;
            }
            openTableKnown = true;
            hasOpenTable = *tables > 0;
        }
        if (!hasOpenTable) {
            state.clock.Pass(audit);
            return ImportResult::kSuccess; // imported before
        }
        const std::optional<long long> marked = RunOnRead(
            query, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(kOpenReadsTable, kReadKeyWhere),
            readValues);
        if (!marked) {
            SetEngineError(query.lastError(), "ImportAuditFile");
            return ImportResult::kDatabaseFailure;
        }
        if (*marked == 0) {
            state.clock.Pass(audit);
            return ImportResult::kSuccess; // imported before, whole
        }
        const std::optional<long long> stored = RunOnRead(
            query, QStringLiteral("SELECT count(*) FROM Audit WHERE %1").arg(kReadKeyWhere), readValues);
        if (!stored) {
            SetEngineError(query.lastError(), "ImportAuditFile");
            return ImportResult::kDatabaseFailure;
        }
        storedRows = *stored;
    }
    // Running numbers continue after the largest one stored, so they stay unique after an
    // archive has removed rows and while another program imports too.
    const std::optional<long long> firstIndex = NextIndex(state.topIndex);
    if (!firstIndex) {
        return ImportResult::kDatabaseFailure;
    }
    if (const int collected = collect(*firstIndex); collected != ImportResult::kSuccess) {
        return collected;
    }
    // A whole copy replaces the rows of a cut one (its last record may have been cut inside
    // a field, and its clock records correct the times before them); another cut copy only
    // when it holds more records.
    const bool replace = storedRows >= 0 && (!open || static_cast<long long>(records.size()) > storedRows);
    if (storedRows >= 0 && !replace) {
        records.clear(); // this copy of the read holds no record that is not stored yet
    }
    const auto exec = [&](const QString& sql, std::span<const QVariant> values) {
        if (!RunOnRead(query, sql, values)) {
            SetEngineError(query.lastError(), "ImportAuditFile");
            return false;
        }
        return true;
    };
    if (replace && !exec(QStringLiteral("DELETE FROM Audit WHERE %1").arg(kReadKeyWhere), readValues)) {
        return ImportResult::kDatabaseFailure;
    }
    if (storedRows >= 0 && !open &&
        !exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(kOpenReadsTable, kReadKeyWhere), readValues)) {
        return ImportResult::kDatabaseFailure;
    }
    if (storedRows < 0 && open) {
        if (!hasOpenTable &&
            !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, %3, %4, %5, %6)")
                      .arg(kOpenReadsTable, QStringLiteral("\"Macchina\" TEXT COLLATE NOCASE"),
                           QStringLiteral("\"Locazione\" TEXT COLLATE NOCASE"),
                           QStringLiteral("\"Lettura\" INTEGER"),
                           QStringLiteral("\"Data Lettura\" TEXT COLLATE NOCASE"),
                           QStringLiteral("\"Ora Lettura\" TEXT COLLATE NOCASE")),
                  {})) {
            return ImportResult::kDatabaseFailure;
        }
        openTableKnown = hasOpenTable = true;
        if (!exec(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(kOpenReadsTable), readValues)) {
            return ImportResult::kDatabaseFailure;
        }
    }
    if (open) {
        m_lastImportOpenRead = true;
    }
    if (!inserter.Insert(readValues, records)) {
        const QSqlError error = inserter.GetError();
        SetEngineError(error, "ImportAuditFile");
        const int code = NativeCode(error);
        return code == kSqliteReadOnly || code == kSqliteFull ? ImportResult::kCannotAppend
                                                              : ImportResult::kDatabaseFailure;
    }
    const int readRows = static_cast<int>(
        std::max<long long>(0, static_cast<long long>(records.size()) - std::max(0LL, storedRows)));
    if (!transaction.Commit()) {
        return ImportResult::kDatabaseFailure;
    }
    rows += readRows;
    return ImportResult::kSuccess;
}

namespace {

using libpq::Result;

// A file's reads are committed on a server when their rows pass this size (a few MB), so that a
// transaction holds neither too much in memory nor the importers' turn too long.
constexpr size_t kServerBatchBytes = 4 << 20;

// The values of a statement as libpq takes them: texts (UTF-8), the server converting each into
// its column's type.
struct TextValues {
    explicit TextValues(std::span<const QVariant> values) {
        for (const QVariant& value : values) {
            if (value.isNull()) {
                texts.emplace_back();
                nulls.push_back(true);
            } else if (value.typeId() == QMetaType::Bool) {
                texts.emplace_back(value.toBool() ? "true" : "false");
                nulls.push_back(false);
            } else if (value.typeId() == QMetaType::QString) {
                texts.emplace_back(value.toString().toUtf8().toStdString());
                nulls.push_back(false);
            } else {
                texts.emplace_back(std::to_string(value.toLongLong()));
                nulls.push_back(false);
            }
        }
        for (size_t k = 0; k < texts.size(); ++k) {
            pointers.push_back(nulls[k] ? nullptr : texts[k].c_str());
        }
    }
    std::vector<std::string> texts;
    std::vector<bool> nulls;
    std::vector<const char*> pointers;
};

} // namespace

bool CAuditDatabase::ServerExec(const char* sql, std::span<const QVariant> values, long long* first) {
    PGconn* const connection = ServerConnection(m_db);
    if (connection == nullptr) {
        SetServerFault(ServerFault::ConnectionLost, {});
        return false;
    }
    const TextValues text(values);
    Result result(PQexecParams(connection, sql, static_cast<int>(text.pointers.size()), nullptr,
                               text.pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        const std::string words =
            result != nullptr ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection);
        SetServerError(QSqlError(QString(), QString::fromStdString(words), QSqlError::StatementError,
                                 QString::fromLatin1(state != nullptr ? state : "")),
                       false);
        return false;
    }
    if (first != nullptr) {
        // The first column of the first row (a count, a number or a boolean), or the rows the
        // statement changed when it returns none; -1 for null.
        if (status == PGRES_TUPLES_OK) {
            if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) {
                *first = -1;
            } else {
                const std::string value = PQgetvalue(result.get(), 0, 0);
                *first = value == "t" ? 1 : value == "f" ? 0 : std::stoll(value);
            }
        } else {
            const char* changed = PQcmdTuples(result.get());
            *first = changed != nullptr && *changed != '\0' ? std::stoll(changed) : 0;
        }
    }
    return true;
}

void CAuditDatabase::RollbackOnServer(ImportState& state) {
    if (state.inTransaction) {
        if (PGconn* const connection = ServerConnection(m_db); connection != nullptr) {
            PQclear(PQexec(connection, "ROLLBACK"));
        }
    }
    state.inTransaction = false;
    state.copyRows.clear();
    state.pendingRows = 0;
}

int CAuditDatabase::ServerFailure(ImportState& state) {
    RollbackOnServer(state);
    return m_error.server == ServerFault::DiskFull || m_error.server == ServerFault::NoRights
               ? ImportResult::kCannotAppend
               : ImportResult::kDatabaseFailure;
}

int CAuditDatabase::CommitOnServer(ImportState& state, int& rows) {
    if (!state.inTransaction) {
        return ImportResult::kSuccess;
    }
    PGconn* const connection = ServerConnection(m_db);
    if (connection == nullptr) {
        SetServerFault(ServerFault::ConnectionLost, {});
        return ServerFailure(state);
    }
    // The rows go in one COPY: their values are data of the stream, never text of a statement.
    if (!state.copyRows.empty()) {
        Result begun(PQexec(connection,
                            "COPY Audit (\"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", "
                            "\"Ora Lettura\", \"Ora Operazione\", \"Tipo\", \"Valore\", \"Selezione\", "
                            "\"Utente\", \"Valore chiave\", \"Indice\") FROM STDIN"));
        bool sent = PQresultStatus(begun.get()) == PGRES_COPY_IN;
        std::string sqlState;
        std::string words = PQerrorMessage(connection);
        if (sent) {
            sent = PQputCopyData(connection, state.copyRows.data(),
                                 static_cast<int>(state.copyRows.size())) == 1;
            sent = PQputCopyEnd(connection, sent ? nullptr : "the rows could not be sent") == 1 && sent;
            for (Result result(PQgetResult(connection)); result != nullptr;
                 result.reset(PQgetResult(connection))) {
                if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
                    sent = false;
                    const char* code = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
                    sqlState = code != nullptr ? code : "";
                    words = PQresultErrorMessage(result.get());
                }
            }
        } else {
            const char* code = PQresultErrorField(begun.get(), PG_DIAG_SQLSTATE);
            sqlState = code != nullptr ? code : "";
            words = begun != nullptr ? PQresultErrorMessage(begun.get()) : words;
        }
        if (!sent) {
            SetServerError(QSqlError(QString(), QString::fromStdString(words), QSqlError::StatementError,
                                     QString::fromStdString(sqlState)),
                           false);
            return ServerFailure(state);
        }
    }
    if (!ServerExec("COMMIT", {})) {
        return ServerFailure(state);
    }
    rows += state.pendingRows;
    state.inTransaction = false;
    state.copyRows.clear();
    state.pendingRows = 0;
    return ImportResult::kSuccess;
}

int CAuditDatabase::ImportReadOnServer(const CAuditRead& audit, const std::array<QVariant, 5>& readValues,
                                       bool open, ImportState& state, int& rows,
                                       const std::function<int(long long)>& collect) {
    static const std::string key = "\"Macchina\" = $1 AND \"Locazione\" = $2 AND \"Lettura\" = $3 AND "
                                   "\"Data Lettura\" = $4 AND \"Ora Lettura\" = $5";
    if (!state.inTransaction) {
        // Importers take turns by transaction: the running numbers go on from the largest stored.
        long long top = -1;
        if (!ServerExec("BEGIN", {}) ||
            !ServerExec(("SELECT pg_advisory_xact_lock(" + std::to_string(kServerImportLock) + ")").c_str(),
                        {}) ||
            !ServerExec("SELECT max(\"Indice\") FROM Audit", {}, &top)) {
            return ServerFailure(state);
        }
        state.inTransaction = true;
        if (top >= kLargestIndex) {
            RollbackOnServer(state);
            SetIndexFullError();
            return ImportResult::kDatabaseFailure;
        }
        state.nextIndex = top + 1;
    }
    std::array<QVariant, 6> marked;
    std::copy(readValues.begin(), readValues.end(), marked.begin());
    marked[5] = open;
    long long inserted = 0;
    if (!ServerExec("INSERT INTO Letture (\"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", \"Ora "
                    "Lettura\", "
                    "\"Aperta\") VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING",
                    marked, &inserted)) {
        return ServerFailure(state);
    }
    // Rows of an earlier import of this read that ended without DXE: -1 when there is none.
    long long storedRows = -1;
    if (inserted == 0) {
        long long wasOpen = 0;
        if (!ServerExec(("SELECT \"Aperta\" FROM Letture WHERE " + key).c_str(), readValues, &wasOpen)) {
            return ServerFailure(state);
        }
        if (wasOpen != 1) {
            state.clock.Pass(audit);
            return ImportResult::kSuccess; // imported before, whole
        }
        if (!ServerExec(("SELECT count(*) FROM Audit WHERE " + key).c_str(), readValues, &storedRows)) {
            return ServerFailure(state);
        }
    }
    const int collected = collect(state.nextIndex);
    if (collected != ImportResult::kSuccess) {
        return collected; // the reads before stay, committed with the file's end
    }
    std::vector<AuditRowInserter::Values>& records = state.records;
    const bool replace = storedRows >= 0 && (!open || static_cast<long long>(records.size()) > storedRows);
    const bool keepRows = storedRows >= 0 && !replace;
    if (replace && !ServerExec(("DELETE FROM Audit WHERE " + key).c_str(), readValues)) {
        return ServerFailure(state);
    }
    if (storedRows >= 0 && !open &&
        !ServerExec(("UPDATE Letture SET \"Aperta\" = false WHERE " + key).c_str(), readValues)) {
        return ServerFailure(state);
    }
    if (open) {
        m_lastImportOpenRead = true;
    }
    if (!keepRows) {
        std::string prefix;
        for (size_t position = 0; position < readValues.size(); ++position) {
            if (position == 2) {
                prefix += std::to_string(readValues[position].toLongLong());
            } else {
                AppendCopyText(prefix, readValues[position]);
            }
            prefix += '\t';
        }
        for (const AuditRowInserter::Values& values : records) {
            state.copyRows += prefix;
            for (size_t n = 0; n < values.size(); ++n) {
                state.copyRows +=
                    values[n] == AuditRowInserter::kNull ? std::string("\\N") : std::to_string(values[n]);
                state.copyRows += n + 1 < values.size() ? '\t' : '\n';
            }
        }
        state.nextIndex += static_cast<long long>(records.size());
        state.pendingRows += static_cast<int>(
            std::max<long long>(0, static_cast<long long>(records.size()) - std::max(0LL, storedRows)));
    }
    if (state.copyRows.size() >= kServerBatchBytes) {
        return CommitOnServer(state, rows);
    }
    return ImportResult::kSuccess;
}
