#include "morvello/database/SqlDialect.h"

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/ServerHistory.h"

QString SortedText(const CAuditDatabase& database, const QString& column) {
    // In the "C" collation lower() changes the letters a-z alone, and texts compare by their bytes.
    return database.IsServer() ? QStringLiteral("lower(%1 COLLATE \"C\")").arg(column) : column;
}

QString ExportSql(const CAuditDatabase& database) {
    if (!database.IsServer()) {
        return QStringLiteral("SELECT * FROM Audit");
    }
    return HistorySchemaOf(database.GetPath()).empty()
               ? QStringLiteral("SELECT * FROM Audit ORDER BY \"Indice\"")
               : QStringLiteral("SELECT * FROM Audit ORDER BY ctid");
}
