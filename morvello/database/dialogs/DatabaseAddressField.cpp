/*
 * Checks the text of a database field before it is kept, and derives a short window name from it.
 * Both functions first ask IsServerAddress what the text is; anything else counts as a file path,
 * which the check accepts unchanged and the naming cuts down to its base name.
 */
#include "morvello/database/dialogs/DatabaseAddressField.h"

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerHistory.h"

namespace morvello {

DatabaseAddressCheck CheckDatabaseAddress(const std::string& text, const platform::ui::TextLookup& texts) {
    DatabaseAddressCheck check{{}, text};
    if (!IsServerAddress(text)) {
        return check;
    }
    const ServerAddress address = ParseServerAddress(text);
    if (address.hasPassword) {
        check.shown = address.shown;
    }
    // An address that parsed without fault and holds no password is taken without opening
    // anything, so a server that is down does not keep it from being accepted.
    if (!address.hasPassword && address.fault.empty()) {
        return check;
    }
    // The database layer words the refusal (it refuses such an address before any connection).
    CAuditDatabase probe(text);
    if (!probe.Open()) {
        check.refusal = DatabaseErrorText(probe.GetLastError(), texts);
    }
    return check;
}

std::string DatabaseWindowName(const std::string& text) {
    if (IsServerAddress(text)) {
        // A history of a server database: its schema, so that the histories of one database
        // are windows of their own.
        if (std::string schema = HistorySchemaOf(text); !schema.empty()) {
            return schema;
        }
        const ServerAddress address = ParseServerAddress(text);
        // The first keyword with a non-empty value wins. Only the part after the last slash
        // counts, so a host given as the socket folder /var/run/postgresql yields postgresql.
        for (const char* keyword : {"dbname", "service", "host"}) {
            std::string name = address.Option(keyword);
            const size_t slash = name.find_last_of('/');
            if (slash != std::string::npos) {
                name = name.substr(slash + 1);
            }
            if (!name.empty()) {
                return name;
            }
        }
        return "PostgreSQL";
    }
    std::string name = text;
    const size_t slash = name.find_last_of("/\\");
    // A separator at the very end is left in, since cutting there would leave an empty name.
    if (slash != std::string::npos && slash + 1 < name.size()) {
        name = name.substr(slash + 1);
    }
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: audit.old.mdb gives audit.old, and a name ending in a dot
    // keeps it.
    if (dot != std::string::npos && dot + 1 < name.size()) {
        name = name.substr(0, dot);
    }
    return name;
}

} // namespace morvello
