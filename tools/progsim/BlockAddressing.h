#pragma once
// Audit keys are addressed in 64-byte blocks: the address of a memory command is the block
// number, and block n holds bytes n * 64 to n * 64 + 63 of the key. This makes the unit's memory
// commands (read D2 and D4, write D3, fill D5) address an audit key (kind 8) by block and every
// other medium by byte.
#include "tools/progsim/ProgrammerUnit.h"

namespace progsim {

constexpr uint32_t AuditBlockSize = 64;

void UseBlockAddressedAuditKeys(ProgrammerUnit& unit);

} // namespace progsim
