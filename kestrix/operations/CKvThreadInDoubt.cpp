// Changes in doubt: what a medium is about to take, noted before its first write and dropped once
// the change is settled.
#include "kestrix/operations/CKvThread.h"

#include <algorithm>

namespace kestrix::operations {

int CKvThread::NoteChange(const MediumChange& change) {
    (void)change;
    m_openChanges.push_back(++m_lastChangeId);
    return m_lastChangeId;
}

void CKvThread::CountChange(int id, const CMemVarList& list, const Totals& delta) {
    std::erase(m_openChanges, id);
    AppendLogRecord(list);
    for (size_t i = 0; i < delta.size(); ++i)
        m_settings.totals[i] += delta[i];
    StoreAndRefresh();
}

void CKvThread::DropChange(int id) {
    std::erase(m_openChanges, id);
}

void CKvThread::KeepChange(int id) {
    std::erase(m_openChanges, id);
}

void CKvThread::SettleOnRead(const CMemVarList& list, bool card) {
    (void)list, (void)card;
}

} // namespace kestrix::operations
