#pragma once
// The blocks of an audit that the reader knows, by their ids.
#include <string_view>

namespace auditshared {

// True for the id of an audit block: the envelope (DXS, ST, G85, SE, DXE) or a data block of a
// known family, two letters and a number from 1 to 99 (ID1, CA3, VA1, PA2, EA3, MA5, MR5, ...).
// A collecting tool's own lines ("XX1*...") are no audit block.
bool IsAuditBlockId(std::string_view id);

// True when the line's id (the text before its first '*'; none without '*') is an audit block's.
bool StartsWithAuditBlock(std::string_view line);

} // namespace auditshared
