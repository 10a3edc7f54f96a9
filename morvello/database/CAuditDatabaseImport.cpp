// The import of audit files into table Audit and the correction of the operation times.
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "auditshared/CAuditFile.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseTransaction.h"
#include "morvello/database/RecordValue.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/StringUtil.h"

namespace {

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

std::string ToHex(long long value) {
    static const char* digits = "0123456789abcdef";
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    std::string text;
    do {
        text.insert(text.begin(), digits[magnitude % 16]);
        magnitude /= 16;
    } while (magnitude != 0);
    return negative ? "-" + text : text;
}

bool IsMr5(const CAuditLine* line) {
    return line != nullptr && platform::EqualsNoCase(line->GetId(), "MR5");
}

// A clock record is an MR5 record of type 0.
bool IsClock(const CAuditLine* line) {
    return line->GetFieldInt(2) == 0;
}

bool HasField(const CAuditLine* line, int n) {
    return !line->FieldView(n).empty();
}

// The shifts of one read, added up per line and written once: field 1 := field 1 + d, in
// lower-case hexadecimal. Only non-clock MR5 records are shifted.
class ReadShifts {
public:
    ReadShifts(CAuditFile& file, int read)
        : m_file(file), m_read(read), m_delta(std::max(0, file.GetLineCount(read))) {}

    // Shifts the records of lines from to to - 1.
    void Shift(int from, int to, long long d) {
        for (int j = from; j < to; ++j) {
            m_delta[j] = SaturatingAdd(m_delta[j], d);
        }
    }

    // A record without a time keeps its empty field, so that the import skips it instead of
    // storing an invented time.
    void Apply() {
        for (size_t j = 0; j < m_delta.size(); ++j) {
            CAuditLine* line = m_file.GetLine(m_read, static_cast<int>(j));
            if (IsMr5(line) && !IsClock(line) && HasField(line, 1)) {
                line->SetField(ToHex(SaturatingAdd(ParseHex(line->FieldView(1)), m_delta[j])), 1);
            }
        }
    }

private:
    CAuditFile& m_file;
    int m_read;
    std::vector<long long> m_delta;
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

// Appends the rows of one read to table Audit. The rows' numbers travel as one bound JSON
// array per statement, which the engine unpacks in array order: binding each value on its own
// costs the database layer far more than storing it.
class AuditRowInserter {
public:
    // Ora Operazione, Tipo, Valore, Selezione, Utente, Valore chiave, Indice.
    using Values = std::array<long long, 7>;
    // A value stored as null.
    static constexpr long long kNull = std::numeric_limits<long long>::min();

    explicit AuditRowInserter(const QSqlDatabase& db) : m_query(db) {
        m_prepared = m_query.prepare(QStringLiteral(
            "INSERT INTO Audit (\"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", \"Ora Lettura\", "
            "\"Ora Operazione\", \"Tipo\", \"Valore\", \"Selezione\", \"Utente\", \"Valore chiave\", "
            "\"Indice\") "
            "SELECT ?, ?, ?, ?, ?, value ->> 0, value ->> 1, value ->> 2, value ->> 3, value ->> 4, value "
            "->> 5, "
            "value ->> 6 FROM json_each(?)"));
        if (!m_prepared) {
            m_error = m_query.lastError();
        }
    }

    // The five identification values of the read and the values of its rows.
    bool Insert(const std::array<QVariant, 5>& read, const std::vector<Values>& rows) {
        if (!m_prepared) {
            return false;
        }
        for (size_t done = 0; done < rows.size(); done += kChunk) {
            const size_t end = std::min(rows.size(), done + kChunk);
            m_json.clear();
            m_json += '[';
            for (size_t i = done; i < end; ++i) {
                m_json += i == done ? "[" : ",[";
                for (size_t n = 0; n < rows[i].size(); ++n) {
                    if (n > 0) {
                        m_json += ',';
                    }
                    if (rows[i][n] == kNull) {
                        m_json += "null";
                        continue;
                    }
                    char digits[24];
                    const auto result = std::to_chars(digits, digits + sizeof digits, rows[i][n]);
                    m_json.append(digits, result.ptr);
                }
                m_json += ']';
            }
            m_json += ']';
            for (int position = 0; position < 5; ++position) {
                m_query.bindValue(position, read[position]);
            }
            m_query.bindValue(5, QString::fromLatin1(m_json.data(), static_cast<qsizetype>(m_json.size())));
            if (!m_query.exec()) {
                m_error = m_query.lastError();
                return false;
            }
        }
        return true;
    }

    const QSqlError& GetError() const { return m_error; }

private:
    static constexpr size_t kChunk = 4096;

    QSqlQuery m_query;
    bool m_prepared = false;
    std::string m_json;
    QSqlError m_error;
};

// A read that ends at the end of its file without its DXE line may be cut off (a copy still
// being written, a broken download). It is stored as it stands, so that no file loses a read,
// and noted in table LettureIncomplete; a later import of the same read with more records
// replaces its rows, and one that ends with DXE completes it.
constexpr QLatin1String kOpenReadsTable("LettureIncomplete");

constexpr QLatin1String kReadKeyWhere("\"Macchina\" = ? AND \"Locazione\" = ? AND \"Lettura\" = ? AND "
                                      "\"Data Lettura\" = ? AND \"Ora Lettura\" = ?");

bool IsOpenRead(CAuditFile& file, int read, int readCount) {
    const int lineCount = file.GetLineCount(read);
    if (read != readCount - 1 || lineCount <= 0) {
        return false;
    }
    return !file.GetLine(read, lineCount - 1)->GetRaw().starts_with("DXE");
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

} // namespace

void CAuditDatabase::NormaliseMr5Times(CAuditFile& file, int readCount) {
    // The offset of a kind-3 clock record holds for the rest of the file, across reads.
    long long offset = 0;
    bool hasOffset = false;
    for (int read = 0; read < readCount; ++read) {
        const int count = file.GetLineCount(read);
        ReadShifts shifts(file, read);
        // First pass: kind-2 clock records correct the records since the last kind-1 or kind-2
        // clock record; kind 3 sets the offset.
        int j = 0;
        for (int k = 0; k < count; ++k) {
            CAuditLine* line = file.GetLine(read, k);
            if (!IsMr5(line) || !IsClock(line)) {
                continue;
            }
            const int kind = line->GetFieldInt(3);
            const bool complete = HasField(line, 1) && HasField(line, 4);
            if (kind == 1) {
                j = k;
            } else if (kind == 3 && complete) {
                offset = SaturatingAdd(ParseHex(line->FieldView(4)), -ParseHex(line->FieldView(1)));
                hasOffset = true;
            } else if (kind == 2 && complete) {
                shifts.Shift(j, k,
                             SaturatingAdd(ParseHex(line->FieldView(4)), -ParseHex(line->FieldView(1))));
                j = k;
            }
        }
        // Second pass: kind-1 clock records correct the records since the previous one.
        j = 0;
        for (int k = 0; k < count; ++k) {
            CAuditLine* line = file.GetLine(read, k);
            if (IsMr5(line) && IsClock(line) && line->GetFieldInt(3) == 1 && HasField(line, 1) &&
                HasField(line, 4)) {
                shifts.Shift(j, k,
                             SaturatingAdd(ParseHex(line->FieldView(4)), -ParseHex(line->FieldView(1))));
                j = k;
            }
        }
        // Third pass: the offset, and the count from 1998 becomes a count from 1970.
        shifts.Shift(0, count, SaturatingAdd(hasOffset ? offset : 0, kEpoch1998));
        shifts.Apply();
    }
}

int CAuditDatabase::ImportAuditFile(const std::string& path, int& rows) {
    rows = 0;
    m_lastImportOpenRead = false;
    if (!CreateIfMissing()) {
        return ImportResult::kDatabaseFailure;
    }
    CAuditFile file;
    const int readCount = file.Open(path);
    if (readCount < 0) {
        return ImportResult::kCannotOpen;
    }
    if (readCount == 0) {
        return ImportResult::kSuccess;
    }
    NormaliseMr5Times(file, readCount);
    int result = ImportResult::kDatabaseFailure;
    if (Open()) {
        result = ImportReads(file, readCount, rows);
        Close();
    }
    file.Clear();
    return result;
}

int CAuditDatabase::ImportReads(CAuditFile& file, int readCount, int& rows) {
    const std::string& path = file.GetPath();
    auto failure = [&](int read, const std::string& what) {
        SetError(DatabaseErrorKind::Engine,
                 platform::FormatC("%s, read %d: %s", path.c_str(), read + 1, what.c_str()));
        return ImportResult::kDatabaseFailure;
    };
    AuditRowInserter inserter(m_db);
    std::vector<AuditRowInserter::Values> records;
    bool openTableKnown = false;
    bool hasOpenTable = false;

    for (int read = 0; read < readCount; ++read) {
        std::string machine, location, readText, readDate, readTime;
        if (!file.GetField(read, machine, "ID1", 1, 1) || !file.GetField(read, location, "ID1", 4, 1) ||
            !file.GetField(read, readText, "EA3", 1, 1) || !file.GetField(read, readDate, "EA3", 2, 1) ||
            !file.GetField(read, readTime, "EA3", 3, 1)) {
            return ImportResult::kMissingIdentification;
        }
        long long readNumber = 0;
        if (!ParseColumnInteger(readText, 32, readNumber)) {
            return failure(read, "EA3 field 1 \"" + readText + "\" is not a read number");
        }
        const struct {
            const std::string& value;
            const char* field;
            const char* column;
            size_t size;
        } texts[] = {{machine, "ID1 field 1", "Macchina", 20},
                     {location, "ID1 field 4", "Locazione", 30},
                     {readDate, "EA3 field 2", "Data Lettura", 6},
                     {readTime, "EA3 field 3", "Ora Lettura", 4}};
        for (const auto& text : texts) {
            if (text.value.size() > text.size) {
                return failure(read,
                               platform::FormatC("%s \"%s\" is longer than the %zu characters of column %s",
                                                 text.field, text.value.c_str(), text.size, text.column));
            }
        }

        DatabaseTransaction transaction(*this, "ImportAuditFile");
        if (!transaction.Begun()) {
            return ImportResult::kDatabaseFailure;
        }
        const std::optional<bool> isNew =
            IsNewRead(machine, location, static_cast<long>(readNumber), readDate, readTime);
        if (!isNew) {
            return ImportResult::kDatabaseFailure;
        }
        const std::array<QVariant, 5> readValues = {ToDbText(machine), ToDbText(location), readNumber,
                                                    ToDbText(readDate), ToDbText(readTime)};
        const bool open = IsOpenRead(file, read, readCount);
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
                continue; // imported before
            }
            const std::optional<long long> marked = RunOnRead(
                query, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(kOpenReadsTable, kReadKeyWhere),
                readValues);
            if (!marked) {
                SetEngineError(query.lastError(), "ImportAuditFile");
                return ImportResult::kDatabaseFailure;
            }
            if (*marked == 0) {
                continue; // imported before, whole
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
        const std::optional<long long> firstIndex = NextIndex();
        if (!firstIndex) {
            return ImportResult::kDatabaseFailure;
        }
        long long nextIndex = *firstIndex;
        records.clear();
        const int lineCount = file.GetLineCount(read);
        for (int j = 0; j < lineCount; ++j) {
            const CAuditLine* line = file.GetLine(read, j);
            if (line->GetId() != "MR5") {
                continue;
            }
            bool complete = true;
            for (int n = 1; n <= 6 && complete; ++n) {
                complete = HasField(line, n);
            }
            if (!complete) {
                continue; // a record with a missing field is not stored
            }
            AuditRowInserter::Values& values = records.emplace_back();
            values[0] = ParseHex(line->FieldView(1));
            if (values[0] < std::numeric_limits<int32_t>::min() ||
                values[0] > std::numeric_limits<int32_t>::max()) {
                return failure(read, platform::FormatC("line %d: the operation time %lld is out of range",
                                                       j + 1, values[0]));
            }
            for (int n = 0; n < 5; ++n) {
                const std::string_view field = line->FieldView(n + 2);
                if (!ParseColumnInteger(field, kRecordColumns[n].bits, values[1 + n])) {
                    if (n > 0 && values[1] == 0) {
                        // A clock record's fields hold clock values (field 4 the device's clock
                        // in hexadecimal), not what the columns count: a value that does not fit
                        // is kept as null and the record is stored.
                        values[1 + n] = AuditRowInserter::kNull;
                        continue;
                    }
                    return failure(read,
                                   platform::FormatC("line %d: MR5 field %d \"%.*s\" does not fit column %s",
                                                     j + 1, n + 2, static_cast<int>(field.size()),
                                                     field.data(), kRecordColumns[n].name));
                }
            }
            values[6] = nextIndex++;
        }
        // A whole copy replaces the rows of a cut one (its last record may have been cut inside
        // a field, and its clock records correct the times before them); another cut copy only
        // when it holds more records.
        const bool replace =
            storedRows >= 0 && (!open || static_cast<long long>(records.size()) > storedRows);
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
            !exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(kOpenReadsTable, kReadKeyWhere),
                  readValues)) {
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
            if (!exec(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(kOpenReadsTable),
                      readValues)) {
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
    }
    return ImportResult::kSuccess;
}
