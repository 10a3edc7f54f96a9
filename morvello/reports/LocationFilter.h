#pragma once
// Keeps only the operations of machines that were placed at a location when the operation was
// made: the assignments of the location (table Locazioni) are read once per run and tested in
// memory.
#include <cstdint>
#include <string>
#include <vector>

class CAuditDatabase;

namespace morvello {

class LocationFilter {
public:
    // Reads the assignments of the location from the open database. False when the query fails
    // (the filter then keeps nothing out).
    bool Open(CAuditDatabase& database, const std::string& location);
    void Close();
    bool IsOpen() const { return m_open; }

    // True when no filter is open, or the machine (exact text) was at the location at time t
    // (device-clock seconds, compared as they are with Data Inizio and Data Fine, inclusive).
    bool IsMachineInLocation(const std::string& machine, long long t) const;

private:
    struct Assignment {
        std::string machine;
        long long start = 0;
        long long end = 0;
    };
    bool m_open = false;
    std::vector<Assignment> m_assignments;
};

} // namespace morvello
