#pragma once
// One location and its machine assignments, held in parallel arrays: entry i of each array
// belongs to assignment i.
#include <cstdint>
#include <string>
#include <vector>

class CLocation {
public:
    explicit CLocation(std::string name = {}) : m_name(std::move(name)) {}
    virtual ~CLocation() = default;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Appends one assignment (an empty description is kept as one blank); returns its index.
    int AddMachine(const std::string& machine, const std::string& description, std::uint32_t start,
                   std::uint32_t end);
    // Index of the first assignment of the machine (exact text), -1 if none.
    int FindMachine(const std::string& machine) const;
    void RemoveAll();

    int GetCount() const { return static_cast<int>(m_machines.size()); }
    const std::string& GetMachine(int i) const { return m_machines[i]; }
    const std::string& GetDescription(int i) const { return m_descriptions[i]; }
    // Data Inizio: 00:00:00 of the first day, 0 for no start.
    std::uint32_t GetStart(int i) const { return m_starts[i]; }
    // Data Fine: 23:59:59 of the last day, 2147483647 for no end.
    std::uint32_t GetEnd(int i) const { return m_ends[i]; }

private:
    std::string m_name;
    std::vector<std::string> m_machines;
    std::vector<std::string> m_descriptions;
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint32_t> m_ends;
};
