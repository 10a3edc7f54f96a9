/*
 * Turns a main database's address and a schema name into a history's address by appending a search
 * path option, and reads the schema back out of such an address. Both directions share the
 * option's two spellings, one for URIs and one for keywords, and both yield an empty string unless
 * IsHistorySchemaName accepts the name.
 */
#include "morvello/database/ServerHistory.h"

#include <algorithm>
#include <cctype>

namespace {

// The option that puts a schema first in the search path, as libpq passes it to the server.
constexpr std::string_view kSearchPathOption = "-csearch_path=";
// The same in a URI's query, its '=' written %3D.
constexpr std::string_view kUriSearchPathOption = "options=-csearch_path%3D";

bool IsUri(const std::string& address) {
    return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

// Capitals are taken too, so that oldX is read whole and then refused by IsHistorySchemaName, not
// cut short to old; a closing quote or an & ends the name.
std::string NameAt(const std::string& text, size_t start) {
    size_t end = start;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
        ++end;
    }
    return text.substr(start, end - start);
}

} // namespace

bool IsHistorySchemaName(std::string_view text) {
    if (text.empty() || text.size() > 63 || text[0] < 'a' || text[0] > 'z') {
        return false;
    }
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    return plain && !text.starts_with("pg_") && text != "information_schema";
}

std::string HistoryAddress(const std::string& mainAddress, const std::string& schema) {
    if (!IsHistorySchemaName(schema)) {
        return {};
    }
    if (IsUri(mainAddress)) {
        const bool hasQuery = mainAddress.find('?') != std::string::npos;
        // For schema old, a URI ending in ?sslmode=require gains &options=-csearch_path%3Dold; one
        // without a query gains the same after a ?.
        return mainAddress + (hasQuery ? "&" : "?") + std::string(kUriSearchPathOption) + schema;
    }
    return mainAddress + " options='" + std::string(kSearchPathOption) + schema + "'";
}

std::string HistorySchemaOf(const std::string& address) {
    const std::string_view option = IsUri(address) ? kUriSearchPathOption : kSearchPathOption;
    // The last occurrence counts, since HistoryAddress appends its option at the end.
    const size_t at = address.rfind(option);
    if (at == std::string::npos) {
        return {};
    }
    const std::string name = NameAt(address, at + option.size());
    return IsHistorySchemaName(name) ? name : std::string();
}
