/*
 * Searches variable lists by linear scan and sets values or clears lists through the results.
 * Lookups by id and by name each go through one template, so both list types behave alike. The two
 * group functions share a caller-held index that they move to the variable they return and leave
 * alone when they return null. Both scans include the starting index, so a caller walking group by
 * group must step past a variable before searching on.
 */
#include "kestrix/model/CVarList.h"

namespace kestrix {

namespace {

// The index is written only on a match, so the caller's value survives a miss.
template <class List> auto FindById(const List& list, uint16_t id, size_t* index) {
    for (size_t i = 0; i < list.GetSize(); ++i) {
        auto* var = list.GetAt(i);
        if (var && var->GetId() == id) {
            if (index)
                *index = i;
            return var;
        }
    }
    // The cast gives null the same pointer type as the other return, which the deduced return type
    // requires.
    return static_cast<decltype(list.GetAt(0))>(nullptr);
}

template <class List> auto FindByName(const List& list, std::string_view name, size_t* index) {
    for (size_t i = 0; i < list.GetSize(); ++i) {
        auto* var = list.GetAt(i);
        if (var && var->GetName() == name) {
            if (index)
                *index = i;
            return var;
        }
    }
    return static_cast<decltype(list.GetAt(0))>(nullptr);
}

bool HasGroupFlag(const CMemVar& var) {
    return var.IsGroupStart() || var.IsChecksumGroupStart();
}

} // namespace

CVar* FindVarById(const CVarList& list, uint16_t id, size_t* index) {
    return FindById(list, id, index);
}
CMemVar* FindMemVarById(const CMemVarList& list, uint16_t id, size_t* index) {
    return FindById(list, id, index);
}
CVar* FindVarByName(const CVarList& list, std::string_view name, size_t* index) {
    return FindByName(list, name, index);
}
CMemVar* FindMemVarByName(const CMemVarList& list, std::string_view name, size_t* index) {
    return FindByName(list, name, index);
}

int SetVarValueById(CMemVarList& list, uint16_t id, int32_t value, int i) {
    CMemVar* var = FindMemVarById(list, id);
    if (!var)
        return 0;
    var->SetValue(value, i);
    return 1;
}

int SetVarValueById(CVarList& list, uint16_t id, int32_t value, int i) {
    CVar* var = FindVarById(list, id);
    if (!var)
        return 0;
    var->SetValue(value, i);
    return 1;
}

void DeleteAllVars(CVarList& list) {
    list.RemoveAll();
}
void DeleteAllVars(CMemVarList& list) {
    list.RemoveAll();
}

CMemVar* FindNextGroupStart(const CMemVarList& list, size_t& index, GroupKind kind) {
    for (size_t i = index; i < list.GetSize(); ++i) {
        CMemVar* var = list.GetAt(i);
        const bool match =
            kind == GroupKind::ChecksumGroup ? var->IsChecksumGroupStart() : var->IsGroupStart();
        if (match) {
            index = i;
            return var;
        }
    }
    return nullptr;
}

CMemVar* FindGroupEnd(const CMemVarList& list, size_t& index, size_t lastIndex) {
    // NoIndex is tested before 1 is added, since NoIndex + 1 would wrap to 0 and make the range
    // empty.
    const size_t end = lastIndex == NoIndex || lastIndex >= list.GetSize() ? list.GetSize() : lastIndex + 1;
    if (index >= end)
        return nullptr;
    if (HasGroupFlag(*list.GetAt(index)))
        return list.GetAt(index);
    size_t i = index;
    // Looks one variable ahead: with flags at 2 and 6 and index 3, it stops at 5.
    while (i + 1 < end && !HasGroupFlag(*list.GetAt(i + 1)))
        ++i;
    index = i;
    return list.GetAt(i);
}

} // namespace kestrix
