/*
 * Fills the list from the Locazioni table, looks up and changes its locations, and checks the
 * assignments for clashing periods. Loading and adding by hand both go through AddMachine, which
 * creates a location on first use, so the list keeps one entry per name as SameLocationName
 * compares names. The overlap check is a separate step: neither adding nor saving runs it here, so
 * a caller that wants it must call it itself.
 */
#include "morvello/database/CLocationList.h"

#include <algorithm>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/RecordValue.h"
#include "morvello/database/SqlDialect.h"

// Appends to what the list already holds, so a fresh copy needs RemoveAll first. If a later query
// fails, the locations read before it stay in the list although the result is false.
bool CLocationList::Load(CAuditDatabase& database) {
    if (!database.Open()) {
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    {
        auto groups = database.OpenQuery(
            QStringLiteral("SELECT \"Locazione\" FROM Locazioni GROUP BY \"Locazione\" ORDER BY %1")
                .arg(SortedText(database, QStringLiteral("\"Locazione\""))));
        ok = groups != nullptr;
        // The test of ok comes first because groups is null when the query failed.
        for (; ok && !groups->IsEOF(); groups->MoveNext()) {
            names.push_back(FromDbText(groups->GetFieldValue(0).toString()));
        }
        database.CloseQuery(groups);
    }
    // The names are gathered and the first query closed before a query is opened for each
    // location.
    for (const std::string& name : names) {
        if (!ok) {
            break;
        }
        auto rows =
            database.OpenQuery(QStringLiteral("SELECT * FROM Locazioni WHERE \"Locazione\" = ? ORDER BY %1")
                                   .arg(SortedText(database, QStringLiteral("\"Macchina\""))),
                               {ToDbText(name)});
        ok = rows != nullptr;
        for (; ok && !rows->IsEOF(); rows->MoveNext()) {
            const std::string machine = FromDbText(rows->GetFieldValue(1).toString());
            const std::string description = FromDbText(rows->GetFieldValue(2).toString());
            // A row without date columns gets the widest period, 0 to kNoEnd, so it overlaps every
            // other dated assignment of the same machine that does not end before it starts.
            std::uint32_t start = 0;
            std::uint32_t end = static_cast<std::uint32_t>(CAuditDatabase::kNoEnd);
            if (rows->GetFieldCount() >= 5) {
                start = static_cast<std::uint32_t>(VariantToLong(rows->GetFieldValue(3)));
                end = static_cast<std::uint32_t>(VariantToLong(rows->GetFieldValue(4)));
            }
            AddMachine(name, machine, description, start, end);
        }
        database.CloseQuery(rows);
    }
    database.Close();
    return ok;
}

// SaveLocations reports success as 0.
bool CLocationList::Save(CAuditDatabase& database) const {
    return database.SaveLocations(*this) == 0;
}

int CLocationList::AddMachine(const std::string& location, const std::string& machine,
                              const std::string& description, std::uint32_t start, std::uint32_t end) {
    CLocation* found = FindLocation(location);
    // A location already present keeps the spelling it was first added with; the returned index
    // counts within that location, not within the list.
    if (found == nullptr) {
        m_locations.push_back(std::make_unique<CLocation>(location));
        found = m_locations.back().get();
    }
    return found->AddMachine(machine, description, start, end);
}

// Only the bytes a to z are folded, so "Milano" equals "MILANO", while an accented letter in UTF-8
// must match byte for byte.
bool CLocationList::SameLocationName(const std::string& a, const std::string& b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// When nothing matches, index is left as the caller set it. The pointer stays owned by the list
// and dies with RemoveLocation or RemoveAll.
CLocation* CLocationList::FindLocation(const std::string& name, int* index) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (SameLocationName(m_locations[i]->GetName(), name)) {
            if (index != nullptr) {
                *index = i;
            }
            return m_locations[i].get();
        }
    }
    return nullptr;
}

int CLocationList::FindMachine(const std::string& machine) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (m_locations[i]->FindMachine(machine) >= 0) {
            return i;
        }
    }
    return -1;
}

void CLocationList::RemoveLocation(const std::string& name) {
    int index = -1;
    if (FindLocation(name, &index) != nullptr) {
        m_locations.erase(m_locations.begin() + index);
    }
}

void CLocationList::RemoveAll() {
    m_locations.clear();
}

bool CLocationList::FindOverlap(std::string& machine, std::string& location,
                                std::string& otherLocation) const {
    // Every assignment is compared with every other assignment of the same machine, in any
    // location; two periods overlap when each starts no later than the other ends.
    for (const auto& first : m_locations) {
        for (int k = 0; k < first->GetCount(); ++k) {
            const std::string& m = first->GetMachine(k);
            const std::uint32_t s1 = first->GetStart(k);
            const std::uint32_t e1 = first->GetEnd(k);
            for (const auto& second : m_locations) {
                for (int j = 0; j < second->GetCount(); ++j) {
                    // Skips only the assignment itself; a second one of the same machine within
                    // the same location is still compared.
                    if ((second == first && j == k) || second->GetMachine(j) != m) {
                        continue;
                    }
                    // Both ends are inclusive: 100 to 200 overlaps 200 to 300, since 100 <= 300
                    // and 200 <= 200, but not 201 to 300, since 201 <= 200 fails.
                    if (s1 <= second->GetEnd(j) && second->GetStart(j) <= e1) {
                        machine = m;
                        location = first->GetName();
                        otherLocation = second->GetName();
                        return false;
                    }
                }
            }
        }
    }
    return true;
}
