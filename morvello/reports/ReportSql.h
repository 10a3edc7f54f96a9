#pragma once
// The queries of the reports: SQL text with bound values, built from a criteria block by pure
// functions, and the common frame that reads a query's rows through the location filter.
#include <QString>
#include <QVariant>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "morvello/reports/CriteriaBlock.h"

class AuditRecordset;
class CAuditDatabase;

namespace morvello {

class LocationFilter;

struct ReportSql {
    QString text;
    std::vector<QVariant> params;
    bool operator==(const ReportSql&) const = default;
};

// The period of a run in device-clock seconds (the wall-clock seconds of Time1 and Time2).
struct ReportBounds {
    long long lower = 0;
    long long upper = 0;
};
ReportBounds BoundsOf(const CriteriaBlock& criteria);

// The integer value of a code kept as text (user codes, products), as the C library's atoi.
int CodeValue(const std::string& text);

// Appends " AND Macchina IN (the machines Locazioni lists for the location)".
void AppendLocationMachines(ReportSql& sql, const std::string& location);
// Appends " AND Macchina = machine" with UseMachine, else the location's machines with
// UseLocation (always, when locationAlways is set).
void AppendMachineOrLocation(ReportSql& sql, const CriteriaBlock& criteria, bool locationAlways);

// Opens the database, the location filter (with the location criterion) and the query, gives
// every row with the filter to row, and closes them again. False when the database or the query
// failed; the rows given before a failure stay given.
using ReportRowReader = std::function<void(const AuditRecordset& rs, const LocationFilter& filter)>;
bool ReadReportRows(CAuditDatabase& database, const ReportSql& sql, const CriteriaBlock& criteria,
                    const ReportRowReader& row);
// The same for a query that ends in ORDER BY the columns at orderColumns (positions in its
// SELECT list, from 0). On a large table the rows are read in parts side by side, each part's
// rows sorted by the engine on a thread and connection of its own, and merged in that order
// (rows equal in every column of the order in the order of the table); row is called on the
// calling thread.
bool ReadReportRows(CAuditDatabase& database, const ReportSql& sql, const std::vector<int>& orderColumns,
                    const CriteriaBlock& criteria, const ReportRowReader& row);

// The rows of a query whose order does not matter, on a large table read in parts side by side:
// row is called with the number of the part (from 0, less than kMaxReportParts) on that part's
// thread, the calls of one part one after another.
constexpr int kMaxReportParts = 4;
using ReportPartRowReader =
    std::function<void(int part, const AuditRecordset& rs, const LocationFilter& filter)>;
bool ReadReportRowsInParts(CAuditDatabase& database, const ReportSql& sql, const CriteriaBlock& criteria,
                           const ReportPartRowReader& row);

// The least rows of the table (by their row numbers) for each part of a query read in parts; a
// smaller table is read in one. For tests, which read a small table in parts; 0 restores the
// default.
void SetReportPartRows(long long rows);

// The text of a field value as VariantToText gives it, integers without a detour.
std::string FieldText(const QVariant& value);

// Takes the result lines of a list report one by one.
using ReportLineSink = std::function<void(std::vector<std::string>&& line)>;

// Decimal texts of result-file fields.
std::string Dec(long long value);

// A result line of the fields given, each moved into it (a braced list would copy each).
template <typename... Fields> std::vector<std::string> MakeLine(Fields&&... fields) {
    std::vector<std::string> line;
    line.reserve(sizeof...(fields));
    (line.emplace_back(std::forward<Fields>(fields)), ...);
    return line;
}

} // namespace morvello
