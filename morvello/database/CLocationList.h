#pragma once
// The locations of table Locazioni with their machine assignments, in the order in which they
// were added. Location names compare as the database compares them (SameLocationName); machine
// codes compare exactly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvello/database/CLocation.h"

class CAuditDatabase;

class CLocationList {
public:
    // Appends the locations of the database's Locazioni (an older three-column table gives
    // assignments without dates). False when the database cannot be read (reason in the
    // database's GetLastError).
    bool Load(CAuditDatabase& database);
    // Rewrites Locazioni from the list in one transaction. False on failure (table unchanged).
    bool Save(CAuditDatabase& database) const;

    // Finds the location (appending it when missing) and adds the assignment; returns its index.
    int AddMachine(const std::string& location, const std::string& machine, const std::string& description,
                   std::uint32_t start, std::uint32_t end);
    CLocation* FindLocation(const std::string& name, int* index = nullptr) const;
    // True when the database takes the two names for one location: the letters A to Z without
    // regard to case (column Locazione's NOCASE), every other byte as it is.
    static bool SameLocationName(const std::string& a, const std::string& b);
    // Index of the first location that holds the machine, -1 if none.
    int FindMachine(const std::string& machine) const;
    void RemoveLocation(const std::string& name);
    void RemoveAll();

    // True when no machine has two assignments with overlapping periods; otherwise false with
    // the machine and the names of the two locations (the same name twice within one location).
    bool FindOverlap(std::string& machine, std::string& location, std::string& otherLocation) const;

    int GetSize() const { return static_cast<int>(m_locations.size()); }
    CLocation* GetAt(int i) const { return m_locations[i].get(); }

private:
    std::vector<std::unique_ptr<CLocation>> m_locations;
};
