/*
 * Tells a libpq connection string from other text and splits it into its options and a text to
 * show. IsServerAddress looks only at how the text begins, while ParseServerAddress has libpq
 * parse the whole of it and keeps libpq's reason when that fails. Both use libpq's own table of
 * keywords and open no connection.
 */
#include "morvello/database/ServerAddress.h"

#include <cctype>
#include <libpq-fe.h>
#include <memory>

namespace {

// Only the text is lowered before comparing, so the prefix must be given in small letters.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// libpq takes its URIs' prefix in small letters only.
bool IsUri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// A keyword's value as libpq's keyword form writes it: quoted when it holds a blank, a quote or a
// backslash, or is empty.
std::string KeywordValue(const std::string& value) {
    // An empty value needs the quotes, since nothing would follow the equals sign without them.
    // The value it's becomes 'it\'s'.
    const bool plain = !value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos;
    if (plain) {
        return value;
    }
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

// A URI without the password of its user part and without a password among its parameters.
std::string UriWithoutPassword(const std::string& uri) {
    std::string shown = uri;
    const size_t authority = shown.find("://") + 3;
    const size_t authorityEnd = shown.find_first_of("/?", authority);
    // Searches backwards from the end of the authority, so an "@" in the path or the parameters is
    // not taken for the end of the user part.
    const size_t at = shown.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at != std::string::npos && at >= authority) {
        const size_t colon = shown.find(':', authority);
        // A colon after the "@" belongs to the host's port and stays.
        if (colon != std::string::npos && colon < at) {
            shown.erase(colon, at - colon);
        }
    }
    const size_t query = shown.find('?');
    if (query == std::string::npos) {
        return shown;
    }
    std::string kept;
    size_t start = query + 1;
    // After a trailing "&" start equals the size; substr still accepts that and gives an empty
    // parameter, which is dropped.
    while (start <= shown.size()) {
        size_t end = shown.find('&', start);
        if (end == std::string::npos) {
            end = shown.size();
        }
        const std::string parameter = shown.substr(start, end - start);
        if (!StartsWithNoCase(parameter, "password=") && !parameter.empty()) {
            kept += (kept.empty() ? "" : "&") + parameter;
        }
        start = end + 1;
    }
    return shown.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

// libpq allocates the option arrays, so they must go back through PQconninfoFree and not delete.
struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

} // namespace

bool IsServerAddress(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    if (IsUri(text)) {
        return true;
    }
    // Keywords: the first word before "=" is one of libpq's.
    size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
        ++end;
    }
    // Blanks may stand before the equals sign: in "host = db1" the word ends at 4 and the sign is
    // found at 5. A path such as "/data/a.db" has no leading word and is refused.
    size_t equals = end;
    while (equals < text.size() && std::isspace(static_cast<unsigned char>(text[equals]))) {
        ++equals;
    }
    if (end == 0 || equals >= text.size() || text[equals] != '=') {
        return false;
    }
    const std::string keyword(text.substr(0, end));
    const std::unique_ptr<PQconninfoOption, OptionsFree> defaults(PQconndefaults());
    // The array ends with an entry whose keyword is null. PQconndefaults gives null when memory
    // runs out, and the answer is then false.
    for (const PQconninfoOption* option = defaults.get(); option != nullptr && option->keyword != nullptr;
         ++option) {
        if (keyword == option->keyword) {
            return true;
        }
    }
    return false;
}

ServerAddress ParseServerAddress(const std::string& text) {
    ServerAddress address;
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFree> parsed(PQconninfoParse(text.c_str(), &error));
    if (parsed == nullptr) {
        address.fault = error != nullptr ? error : "not a database address";
        // libpq ends its messages with a line break, which is cut so that the fault fits into a
        // sentence.
        while (!address.fault.empty() && std::isspace(static_cast<unsigned char>(address.fault.back()))) {
            address.fault.pop_back();
        }
        PQfreemem(error);
        address.shown = IsUri(text) ? UriWithoutPassword(text) : std::string("(not a database address)");
        return address;
    }
    std::string keywords;
    for (const PQconninfoOption* option = parsed.get(); option->keyword != nullptr; ++option) {
        // PQconninfoParse fills in no defaults, so a null value means the text did not give this
        // option.
        if (option->val == nullptr) {
            continue;
        }
        const std::string keyword = option->keyword;
        if (keyword == "password") {
            address.hasPassword = true;
            // The password reaches neither options nor the keyword text; only hasPassword records
            // it, even when its value is empty.
            continue;
        }
        address.options.emplace_back(keyword, option->val);
        // The keywords follow the order of libpq's table, not that of the text.
        keywords += (keywords.empty() ? "" : " ") + keyword + "=" + KeywordValue(option->val);
    }
    std::string trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) {
        trimmed.erase(trimmed.begin());
    }
    address.shown = IsUri(trimmed) ? UriWithoutPassword(trimmed) : keywords;
    return address;
}

std::string ServerAddress::Option(std::string_view keyword) const {
    for (const auto& [key, value] : options) {
        if (key == keyword) {
            return value;
        }
    }
    // An option that was not given and one given as empty look the same to the caller.
    return {};
}
