/*
 * Appends to, searches and clears the parallel arrays of one location's assignments. Adding and
 * clearing touch all four arrays together, because an index is meaningful only while they keep
 * equal lengths. Searches run in insertion order.
 */
#include "morvello/database/CLocation.h"

int CLocation::AddMachine(const std::string& machine, const std::string& description, std::uint32_t start,
                          std::uint32_t end) {
    m_machines.push_back(machine);
    m_descriptions.push_back(description.empty() ? std::string(" ") : description);
    m_starts.push_back(start);
    m_ends.push_back(end);
    return GetCount() - 1;
}

int CLocation::FindMachine(const std::string& machine) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_machines[i] == machine) {
            return i;
        }
    }
    return -1;
}

void CLocation::RemoveAll() {
    m_machines.clear();
    m_descriptions.clear();
    m_starts.clear();
    m_ends.clear();
}
