#pragma once
// Owning lists of variables in file order, and the helpers that search them. A list deletes
// its variables with itself; removing a variable from a list deletes it.
#include "kestrix/model/CMemVar.h"
#include "kestrix/model/CVar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrix {

template <class Var> class VarArray {
public:
    VarArray() = default;
    VarArray(const VarArray&) = delete;
    VarArray& operator=(const VarArray&) = delete;
    VarArray(VarArray&&) noexcept = default;
    VarArray& operator=(VarArray&&) noexcept = default;

    size_t GetSize() const { return m_vars.size(); }
    bool IsEmpty() const { return m_vars.empty(); }
    Var* GetAt(size_t i) const { return i < m_vars.size() ? m_vars[i].get() : nullptr; }
    Var* operator[](size_t i) const { return GetAt(i); }
    void Add(std::unique_ptr<Var> var) { m_vars.push_back(std::move(var)); }
    void RemoveAt(size_t i) {
        if (i < m_vars.size())
            m_vars.erase(m_vars.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void RemoveAll() { m_vars.clear(); }

    auto begin() const { return m_vars.begin(); }
    auto end() const { return m_vars.end(); }

private:
    std::vector<std::unique_ptr<Var>> m_vars;
};

// Every variable definition of the identifier file.
class CVarList : public VarArray<CVar> {};
// The configuration of one key or card.
class CMemVarList : public VarArray<CMemVar> {};

constexpr size_t NoIndex = static_cast<size_t>(-1);

// First variable with the id (index stored when asked), or null.
CVar* FindVarById(const CVarList& list, uint16_t id, size_t* index = nullptr);
CMemVar* FindMemVarById(const CMemVarList& list, uint16_t id, size_t* index = nullptr);
// First variable with exactly that name (case-sensitive), or null.
CVar* FindVarByName(const CVarList& list, std::string_view name, size_t* index = nullptr);
CMemVar* FindMemVarByName(const CMemVarList& list, std::string_view name, size_t* index = nullptr);
// 0 when no variable has the id; else sets element i and returns 1.
int SetVarValueById(CMemVarList& list, uint16_t id, int32_t value, int i);
int SetVarValueById(CVarList& list, uint16_t id, int32_t value, int i);
void DeleteAllVars(CVarList& list);
void DeleteAllVars(CMemVarList& list);

enum class GroupKind { Group = 0, ChecksumGroup = 1 };
// From index on, the first variable that opens a group of the kind; index updated, or null.
CMemVar* FindNextGroupStart(const CMemVarList& list, size_t& index, GroupKind kind);
// From index up to lastIndex (inclusive) or the end, the last variable before the next one
// that has either group flag; index updated. When the first variable scanned has a flag it is
// returned and index is left as it was; null for an empty range.
CMemVar* FindGroupEnd(const CMemVarList& list, size_t& index, size_t lastIndex = NoIndex);

} // namespace kestrix
