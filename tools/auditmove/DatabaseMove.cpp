/*
 * Copies the Audit and Locazioni rows of SQLite audit files into a PostgreSQL database, each
 * source into the main schema or into a history schema of its own. One connection and one
 * transaction carry all sources, so a failure in a later file also takes back the rows of the
 * earlier ones. For each source the target tables are made or checked, the rows are streamed with
 * COPY while a tally is kept, and the tally is compared with what the server then holds. The table
 * of reads is derived from the copied rows last. The first step that fails stores its reason in
 * the shared result and stops the chain.
 */
#include "tools/auditmove/DatabaseMove.h"

#include <QCryptographicHash>
#include <QStringList>
#include <sqlite3.h>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/LibpqHandles.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerHistory.h"

namespace auditmove {
namespace {

using libpq::Connection;
using libpq::Result;

// The order matters: the SELECT on the file, the COPY column list and the server's checksum are
// all built from this array, so position i means the same column in each.
const char* const kAuditColumns[] = {"Macchina",    "Locazione",      "Lettura",       "Data Lettura",
                                     "Ora Lettura", "Ora Operazione", "Tipo",          "Valore",
                                     "Selezione",   "Utente",         "Valore chiave", "Indice"};
// The two dates must stay last, at positions 3 and 4: CopyTable fills them by position when a file
// has only the first three columns.
const char* const kLocazioniColumns[] = {"Locazione", "Macchina", "Descrizione", "Data Inizio", "Data Fine"};

// Quotes each name, which keeps capitals and the blanks in names such as Data Lettura; two columns
// give "Locazione", "Macchina".
template <size_t N> std::string ColumnList(const char* const (&columns)[N]) {
    std::string list;
    for (const char* column : columns) {
        list += (list.empty() ? "\"" : ", \"") + std::string(column) + "\"";
    }
    return list;
}

// The server's text of a row's fields, as the checksum reads them: each as text, null as \N.
template <size_t N> std::string ChecksumExpression(const char* const (&columns)[N]) {
    // concat_ws leaves out nulls, which would shift the fields after them, so each null is first
    // turned into the text \N.
    std::string fields;
    for (const char* column : columns) {
        fields += (fields.empty() ? "" : ", ") + std::string("coalesce(\"") + column + "\"::text, '\\N')";
    }
    // The first 16 hex digits of a row's MD5 are 64 bits, read as a signed bigint. The sum does
    // not depend on row order, so no sorting is needed; the outer coalesce gives 0 for an empty
    // table, where sum is null. Tally::Add must compute the same number.
    return "coalesce(sum(('x' || substr(md5(concat_ws(E'\\t', " + fields +
           ")), 1, 16))::bit(64)::bigint), 0)";
}

// Writes the sum as the server prints its numeric, so that both can be compared as text. For -120
// the digits are put in front one by one, "0", "20", "120", and the sign comes last.
std::string Decimal(__int128 value) {
    if (value == 0) {
        return "0";
    }
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest __int128 has no positive counterpart and negating it
    // as signed would overflow.
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;
    while (magnitude > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + digits : digits;
}

// A table's rows as read from the file: their count and the checksum of their texts.
struct Tally {
    long long rows = 0;
    // 128 bits wide because a sum of signed 64-bit numbers soon leaves the 64-bit range; the
    // server's sum of bigints is a numeric and does not wrap either.
    __int128 sum = 0;

    void Add(const std::string& rowText) {
        // fromRawData makes no copy of the text; that is enough here, since the hash is finished
        // before rowText can change.
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray::fromRawData(rowText.data(), static_cast<qsizetype>(rowText.size())),
            QCryptographicHash::Md5);
        std::uint64_t number = 0;
        // The first digest byte becomes the highest, as in the server's hex text: bytes 01 02 at
        // the front give a number that starts 0x0102.
        for (int i = 0; i < 8; ++i) {
            number = (number << 8) | static_cast<unsigned char>(digest[i]);
        }
        // The signed cast matches the server's bigint: eight bytes of FF add -1, not 2^64 - 1.
        sum += static_cast<std::int64_t>(number);
        ++rows;
    }
};

// Appends a field to COPY's text form.
void AppendCopyField(std::string& copy, const char* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        const char c = bytes[i];
        switch (c) {
        // COPY gives these four characters a meaning: a bare tab would start the next column and a
        // bare newline the next row. Doubling the backslash keeps a stored text \N from arriving
        // as null.
        case '\\':
            copy += "\\\\";
            break;
        case '\t':
            copy += "\\t";
            break;
        case '\n':
            copy += "\\n";
            break;
        case '\r':
            copy += "\\r";
            break;
        default:
            copy += c;
        }
    }
}

// Does one move and is then discarded: m_result gathers the tables and the error across all steps.
// The private steps return false, or an empty or negative value, once Fail has stored the reason,
// so callers only have to stop.
class Mover {
public:
    explicit Mover(const std::string& address) : m_address(address) {}

    MoveResult Run(const std::vector<MoveSource>& sources) {
        for (const MoveSource& source : sources) {
            if (IsServerAddress(source.file)) {
                return Fail("\"" + source.file + "\" is a server database; the move takes database files");
            }
            // The name is later placed between double quotes in SQL text without further escaping,
            // so one that breaks the rule has to be turned down here. Checking all sources first
            // also means that a bad last one stops the move before the server is contacted.
            if (!source.schema.empty() && !IsHistorySchemaName(source.schema)) {
                return Fail("\"" + source.schema +
                            "\" is no name for a history on the server: " + kHistorySchemaNameRule);
            }
        }
        // The server is named by the program's own layer first: a password in the address, a
        // foreign database and the server's faults are told as everywhere else.
        {
            CAuditDatabase server(m_address);
            if (!server.CreateIfMissing() || !server.Open()) {
                return Fail(server.GetLastError().text);
            }
            m_shown = server.GetPath();
        }
        m_connection.reset(PQconnectdb(m_address.c_str()));
        // PQconnectdb hands back a connection object even when connecting fails, so the status has
        // to be asked; the reason is read from that same object.
        if (PQstatus(m_connection.get()) != CONNECTION_OK) {
            return Fail("Cannot connect to " + m_shown + ": " + PQerrorMessage(m_connection.get()));
        }
        if (!Exec("SET client_encoding = 'UTF8'") || !Exec("BEGIN") ||
            !Exec("SELECT set_config('search_path', current_setting('search_path'), true)")) {
            return m_result;
        }
        Result schema = Query("SELECT current_schema()");
        if (!schema) {
            return m_result;
        }
        // Kept before the loop because PrepareTarget changes search_path for every source; a
        // source without a schema is sent back to this one.
        m_mainSchema = PQgetvalue(schema.get(), 0, 0);
        for (const MoveSource& source : sources) {
            if (!MoveFile(source)) {
                Exec("ROLLBACK");
                // The rollback also undoes sources that had already succeeded, so their entries
                // must not be reported as moved.
                m_result.tables.clear();
                return m_result;
            }
        }
        if (!Exec("COMMIT")) {
            m_result.tables.clear();
            return m_result;
        }
        // Set only after COMMIT has succeeded; until then other connections see none of the copied
        // rows.
        m_result.ok = true;
        return m_result;
    }

private:
    // Returns the result so that Run can leave with it in one statement; the other methods ignore
    // the return value. A later call replaces an earlier error.
    MoveResult Fail(std::string error) {
        m_result.ok = false;
        m_result.error = std::move(error);
        return m_result;
    }

    // libpq ends its messages with a newline, which is cut off here. The text belongs to the
    // connection's latest operation, so call this before sending another command.
    std::string ServerWords() const {
        std::string words = PQerrorMessage(m_connection.get());
        while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) {
            words.pop_back();
        }
        return words;
    }

    bool Exec(const std::string& sql) {
        Result result(PQexec(m_connection.get(), sql.c_str()));
        const ExecStatusType status = PQresultStatus(result.get());
        // Rows count as success too, because the set_config calls are SELECTs and go through here.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            Fail(m_shown + ": " + ServerWords());
            return false;
        }
        return true;
    }

    // Values go in as $1, $2 and so on, in text form. An empty Result means failure, with the
    // error already stored; a query that finds no rows still gives a Result.
    Result Query(const std::string& sql, const std::vector<std::string>& params = {}) {
        std::vector<const char*> values;
        for (const std::string& p : params) {
            values.push_back(p.c_str());
        }
        Result result(PQexecParams(m_connection.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            Fail(m_shown + ": " + ServerWords());
            return nullptr;
        }
        return result;
    }

    // A count cannot be negative, so -1 is free to mean that the query failed and the error is
    // stored.
    long long Count(const std::string& sql) {
        Result result = Query(sql);
        return result ? std::stoll(PQgetvalue(result.get(), 0, 0)) : -1;
    }

    // The tables of the target schema, made when it has none: false when they are another
    // program's or hold rows already.
    bool PrepareTarget(const MoveSource& source, const std::string& where) {
        const std::string schema = source.schema.empty() ? m_mainSchema : source.schema;
        if (!source.schema.empty()) {
            // A history here would share its tables with the main database, so the name is
            // refused.
            if (source.schema == m_mainSchema) {
                Fail("\"" + source.schema +
                     "\" is the server database's own schema; choose another name for the history");
                return false;
            }
            if (!Exec("CREATE SCHEMA IF NOT EXISTS \"" + source.schema + "\"")) {
                return false;
            }
        }
        // The last argument limits the setting to this transaction. From here on, unqualified
        // names such as Audit mean the tables of this schema, which CopyTable and MoveFile rely
        // on.
        if (!Exec("SELECT set_config('search_path', '\"" + schema + "\"', true)")) {
            return false;
        }
        const long long tables = Count("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                       "current_schema()");
        if (tables < 0) {
            return false;
        }
        if (tables == 0) {
            for (const QString& sql : ServerSchemaStatements()) {
                if (!Exec(sql.toStdString())) {
                    return false;
                }
            }
            return true;
        }
        // The callback can only return names, and an empty list could also mean that the table is
        // missing. The flag keeps a failed query from being reported as a foreign database.
        bool failed = false;
        const std::string foreign = ForeignTablesReason([&](const char* table) {
            QStringList names;
            Result columns = Query("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                   "current_schema() AND table_name = $1 ORDER BY ordinal_position",
                                   {QString::fromLatin1(table).toLower().toStdString()});
            if (!columns) {
                failed = true;
                return names;
            }
            for (int row = 0; row < PQntuples(columns.get()); ++row) {
                names << QString::fromUtf8(PQgetvalue(columns.get(), row, 0));
            }
            return names;
        });
        if (failed) {
            return false;
        }
        if (!foreign.empty()) {
            Fail(where + " is not an audit database of this program: " + foreign);
            return false;
        }
        const long long held =
            Count("SELECT (SELECT count(*) FROM Audit) + (SELECT count(*) FROM Locazioni)");
        if (held < 0) {
            return false;
        }
        // CopyTable compares the whole table with one file's tally, which can only agree if the
        // table started empty. Two sources with the same schema meet this check as well: once the
        // first has brought rows, the second is refused.
        if (held > 0) {
            Fail(where + " holds rows already; the move fills only an empty database");
            return false;
        }
        return true;
    }

    // Copies the rows of a query on the file into a table of the server, tallying them.
    template <size_t N>
    bool CopyTable(CAuditDatabase& file, const MoveSource& source, const char* table,
                   const char* const (&columns)[N], const std::string& select, const std::string& where) {
        auto rs = file.OpenQuery(QString::fromStdString(select));
        if (!rs) {
            Fail(file.GetLastError().text);
            return false;
        }
        const std::string copySql =
            "COPY " + std::string(table) + " (" + ColumnList(columns) + ") FROM STDIN";
        Result start(PQexec(m_connection.get(), copySql.c_str()));
        // The connection takes row data only in this state; any other status means that the COPY
        // was refused, for example over a missing column.
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
            file.CloseQuery(rs);
            Fail(m_shown + ": " + ServerWords());
            return false;
        }
        Tally tally;
        std::string copy;
        std::string rowText;
        bool ok = true;
        // May be smaller than N for Locazioni, which is read with SELECT *.
        const int fields = rs->GetFieldCount();
        for (; ok && !rs->IsEOF(); rs->MoveNext()) {
            sqlite3_stmt* statement = rs->Statement();
            rowText.clear();
            for (size_t i = 0; i < N; ++i) {
                if (i > 0) {
                    copy += '\t';
                    rowText += '\t';
                }
                // An older Locazioni lacks the dates: an assignment without them, as the archive
                // copies one.
                if (static_cast<int>(i) >= fields) {
                    // With three fields in the file, position 3 gets 0 as the start and position 4
                    // gets 2147483647 as the end, an assignment without limits. The Audit query
                    // names all its columns and does not come here.
                    const char* value = i == 3 ? "0" : "2147483647";
                    copy += value;
                    rowText += value;
                } else if (sqlite3_column_type(statement, static_cast<int>(i)) == SQLITE_NULL) {
                    // Unescaped, this is COPY's mark for null; in rowText it matches the \N that
                    // the server's checksum expression puts in.
                    copy += "\\N";
                    rowText += "\\N";
                } else {
                    const auto* bytes =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, static_cast<int>(i)));
                    // Asked after sqlite3_column_text, since a number is turned into text by that
                    // call and the length must be that of the text.
                    const int length = sqlite3_column_bytes(statement, static_cast<int>(i));
                    AppendCopyField(copy, bytes, length);
                    // Goes in unescaped, because the server hashes the value after COPY has
                    // decoded it.
                    rowText.append(bytes, static_cast<size_t>(length));
                }
            }
            copy += '\n';
            tally.Add(rowText);
            // Sends about 1 MiB at a time, at the end of a row, so memory use does not grow with
            // the table.
            if (copy.size() >= (1U << 20)) {
                ok = PQputCopyData(m_connection.get(), copy.data(), static_cast<int>(copy.size())) == 1;
                copy.clear();
            }
        }
        const bool readFailed = rs->HasFailed();
        file.CloseQuery(rs);
        if (readFailed) {
            // Ending COPY with a message makes the server discard it as failed; without this, the
            // rows read so far would count as a complete table.
            PQputCopyEnd(m_connection.get(), "the file could not be read");
            Result(PQgetResult(m_connection.get()));
            Fail(source.file + ": " + file.GetLastError().text);
            return false;
        }
        if (ok && !copy.empty()) {
            ok = PQputCopyData(m_connection.get(), copy.data(), static_cast<int>(copy.size())) == 1;
        }
        // The call stands before ok so that COPY is ended even after a failed send; the other
        // order would skip it and leave the connection in copy mode.
        ok = PQputCopyEnd(m_connection.get(), nullptr) == 1 && ok;
        Result end(PQgetResult(m_connection.get()));
        ok = ok && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
        // libpq accepts the next command only after PQgetResult has returned null, so what is left
        // is drained here.
        while (Result more{PQgetResult(m_connection.get())}) {
        }
        if (!ok) {
            Fail(m_shown + ", copying " + table + " of " + source.file + ": " + ServerWords());
            return false;
        }
        // The server's own count and checksum of what it now holds.
        Result check = Query("SELECT count(*), " + ChecksumExpression(columns) + " FROM " + table);
        if (!check) {
            return false;
        }
        const long long rows = std::stoll(PQgetvalue(check.get(), 0, 0));
        const std::string checksum = PQgetvalue(check.get(), 0, 1);
        // An empty table passes with 0 rows and checksum "0" on both sides.
        if (rows != tally.rows || checksum != Decimal(tally.sum)) {
            Fail(where + ": " + table + " holds " + std::to_string(rows) + " rows with checksum " + checksum +
                 " where the file's " + std::to_string(tally.rows) + " rows have " + Decimal(tally.sum));
            return false;
        }
        m_result.tables.push_back({source.file, source.schema, table, rows, checksum});
        return true;
    }

    bool MoveFile(const MoveSource& source) {
        const std::string where =
            source.schema.empty() ? m_shown : "the history \"" + source.schema + "\" of " + m_shown;
        CAuditDatabase file(source.file, CAuditDatabase::Access::ReadOnly);
        file.RefuseEmptyFile();
        if (!file.Open()) {
            Fail(file.GetLastError().text);
            return false;
        }
        // The steps run strictly in this order, as PrepareTarget sets the schema that both copies
        // write to. Locazioni is read with SELECT * because naming the dates would fail on a file
        // without them, so its columns are taken in the file's order.
        bool ok = PrepareTarget(source, where) &&
                  CopyTable(file, source, "Audit", kAuditColumns,
                            "SELECT " + ColumnList(kAuditColumns) + " FROM Audit", where) &&
                  CopyTable(file, source, "Locazioni", kLocazioniColumns, "SELECT * FROM Locazioni", where);
        // Every read the rows hold is known to the server as stored, and a read stored without
        // its end stays one that a later import completes.
        ok = ok && Exec("INSERT INTO Letture (\"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", "
                        "\"Ora Lettura\") SELECT \"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", "
                        "\"Ora Lettura\" FROM Audit GROUP BY 1, 2, 3, 4, 5 ON CONFLICT DO NOTHING");
        if (ok) {
            auto open =
                file.OpenQuery(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
                                              "AND name = 'LettureIncomplete'"));
            // The table of incomplete reads is optional in a file, so its presence is checked
            // before it is queried.
            const bool hasOpen = open && !open->IsEOF() && open->GetLong(0) > 0;
            file.CloseQuery(open);
            if (hasOpen) {
                auto reads = file.OpenQuery(QStringLiteral("SELECT * FROM LettureIncomplete"));
                for (; ok && reads && !reads->IsEOF(); reads->MoveNext()) {
                    std::vector<std::string> key;
                    // The five values are taken by position and must come in the order of $1 to
                    // $5: machine, location, read number, date, time.
                    for (int i = 0; i < 5; ++i) {
                        key.push_back(reads->GetFieldValue(i).toString().toStdString());
                    }
                    Result marked(PQexecParams(
                        m_connection.get(),
                        "UPDATE Letture SET \"Aperta\" = true WHERE \"Macchina\" = $1 AND \"Locazione\" = $2 "
                        "AND "
                        "\"Lettura\" = $3::integer AND \"Data Lettura\" = $4 AND \"Ora Lettura\" = $5",
                        5, nullptr,
                        std::vector<const char*>{key[0].c_str(), key[1].c_str(), key[2].c_str(),
                                                 key[3].c_str(), key[4].c_str()}
                            .data(),
                        nullptr, nullptr, 0));
                    // An UPDATE that matches no row is also a success, so a listed read without
                    // rows in Audit changes nothing.
                    if (PQresultStatus(marked.get()) != PGRES_COMMAND_OK) {
                        Fail(m_shown + ": " + ServerWords());
                        ok = false;
                    }
                }
                file.CloseQuery(reads);
            }
        }
        if (ok) {
            const long long reads = Count("SELECT count(*) FROM Letture");
            ok = reads >= 0;
            if (ok) {
                // This count comes from the server alone and is not compared with the file, hence
                // the empty checksum.
                m_result.tables.push_back({source.file, source.schema, "Letture", reads, {}});
            }
        }
        file.Close();
        return ok;
    }

    std::string m_address;
    // The server's name as used in messages, taken from CAuditDatabase rather than from the
    // address.
    std::string m_shown;
    std::string m_mainSchema;
    Connection m_connection;
    MoveResult m_result;
};

} // namespace

// Each call gets its own Mover, so no connection or result is carried over from one move to the
// next.
MoveResult MoveToServer(const std::vector<MoveSource>& sources, const std::string& address) {
    return Mover(address).Run(sources);
}

} // namespace auditmove
