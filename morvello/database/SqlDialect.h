#pragma once
// What differs in the SQL of the two engines, for the statements of the reports and the lists.
#include <QString>

class CAuditDatabase;

// The term of an ORDER BY that sorts the text column (its quoted name) as the database file does:
// by the letters' bytes, small and capital letters (a-z, A-Z) alike. The server's own comparison
// of the column (which tells no letters apart by case, whatever their alphabet) would sort some
// texts otherwise.
QString SortedText(const CAuditDatabase& database, const QString& column);

// The query of every row of Audit in the order the export writes them: a file's in the order they
// were stored; a server database's in the order of their running numbers (an import's rows are
// numbered in the order it stores them), a history's on a server in the order its archives stored
// them (it takes rows only by archives, which keep the file's order, and never lets one go).
QString ExportSql(const CAuditDatabase& database);
