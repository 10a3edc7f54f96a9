/*
 * Makes the unit address its audit keys in 64-byte blocks.
 */
#include "tools/progsim/BlockAddressing.h"

namespace progsim {

void UseBlockAddressedAuditKeys(ProgrammerUnit& unit) {
    unit.SetAuditKeyBlockSize(AuditBlockSize);
}

} // namespace progsim
