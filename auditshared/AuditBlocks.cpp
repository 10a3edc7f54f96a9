#include "auditshared/AuditBlocks.h"

namespace auditshared {

namespace {

// The families of data blocks: identification, control board, vends, cash and bills, tokens,
// cashless, products and price lists, events, the maker's blocks and the extended audit.
constexpr std::string_view kFamilies[] = {"AM", "BA", "CA", "CB", "DA", "DB", "EA", "FA", "ID", "LA",
                                          "MA", "MC", "MR", "PA", "PP", "SA", "SD", "TA", "VA"};

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool IsAuditBlockId(std::string_view id) {
    switch (id.size()) {
    case 2:
        return id == "ST" || id == "SE";
    case 3:
        if (id == "DXS" || id == "DXE" || id == "G85")
            return true;
        if (!IsDigit(id[2]) || id[2] == '0')
            return false;
        break;
    case 4:
        if (!IsDigit(id[2]) || id[2] == '0' || !IsDigit(id[3]))
            return false;
        break;
    default:
        return false;
    }
    for (std::string_view family : kFamilies)
        if (id[0] == family[0] && id[1] == family[1])
            return true;
    return false;
}

bool StartsWithAuditBlock(std::string_view line) {
    // No block id is longer than four characters: the '*' after one comes within five.
    const size_t star = line.substr(0, 5).find('*');
    return star != std::string_view::npos && IsAuditBlockId(line.substr(0, star));
}

} // namespace auditshared
