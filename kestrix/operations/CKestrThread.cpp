#include "kestrix/operations/CKestrThread.h"
#include "kestrix/operations/ReadBackTexts.h"

#include "kestrix/operations/InDoubtTexts.h"

namespace kestrix::operations {

namespace {

// The messages the operations may show, in the order of their roles.
std::vector<int> ProgramMessageIds() {
    std::vector<int> ids = {74};
    const auto range = [&ids](int first, int last) {
        for (int n = first; n <= last; ++n)
            ids.push_back(n);
    };
    range(111, 120);
    for (int n : {170, 211, 212, 108, 213, 214, 102, 209, 210, 103})
        ids.push_back(n);
    range(121, 126);
    for (int n : {172, 215, 169, 155, 166, 167, 143, 163})
        ids.push_back(n);
    range(137, 140);
    for (int n : {107, 109, 110, 136})
        ids.push_back(n);
    range(206, 208);
    for (int n : {105, 106, 205})
        ids.push_back(n);
    range(715, 718);
    for (int n : {723, 724})
        ids.push_back(n);
    range(736, 744);
    ids.push_back(757);
    range(759, 762);
    ids.push_back(794);
    range(816, 818);
    range(823, 825);
    for (int n : {833, 843, 104})
        ids.push_back(n);
    range(844, 848);
    for (int n : {702, 854, 855, 860})
        ids.push_back(n);
    // The program's own: outcomes of writes (unknown, and why), a credit change the credit cannot
    // take, End held back, changes in doubt.
    range(864, 899);
    ids.push_back(913);
    range(928, 931);
    // The questions about changes in doubt: the change, the medium, what each answer does.
    range(932, 970);
    range(992, 993); // a note that keeps nothing of what its medium held before
    // A medium taken off before anything was written to it.
    for (int n : {kKeyTakenNothingWrittenMsg, kCardTakenNothingWrittenMsg})
        ids.push_back(n);
    // A record or a log that cannot be written, and what must reach the disk before a write.
    range(kFirstRecordTextMsg, kLastRecordTextMsg);
    for (int n : {kFileNotWrittenMsg, kEveryMarkCarriedMsg, kAuditKeptOnKeyMsg, kDumpCutShortMsg})
        ids.push_back(n);
    // Another medium on the unit than the one read; a PIN change as its note tells it.
    range(kFirstGateTextMsg, kLastGateTextMsg);
    // What a medium put on in place of the one read may hold.
    range(kFirstMayHoldTextMsg, kLastMayHoldTextMsg);
    for (int n : {kOtherKeyMayHoldPartMsg, kOtherCardMayHoldPartMsg})
        ids.push_back(n);
    // A PIN change's note judged by the PINs the key opens with, counted with no amount.
    namespace T = indoubt_texts;
    for (int n : {T::OpenedWithPinsBefore, T::MasterPinsNotNew, T::OpensWithNewPins, T::HoldsNewMasterPins,
                  T::LoggedNoAmount, T::YesCountedNoAmount, T::SamePinChangeKept, T::OneReadingOneChange,
                  T::PinChangeState, T::PinChangeStateTypeOnly, T::IsTheKeyWritten, T::IsTheMasterWritten,
                  T::IsThisTheMaster, T::MasterPinsNotNewBeforeThisOperation})
        ids.push_back(n);
    // A key that refused the loaded master's PINs: how to give its own.
    ids.push_back(kMasterPinsGivenMsg);
    return ids;
}

} // namespace

CKestrThread::CKestrThread(const MessageTable& messages, ApplicationServices& application)
    : m_application(application) {
    SetMessageTable(&messages);
    ShareChangesInDoubt(application.ChangesInDoubt());
}

void CKestrThread::LoadSettings() {
    m_application.CopySettingsOut(m_settings);
}

void CKestrThread::StoreSettings() {
    m_application.CopySettingsIn(m_settings);
}

void CKestrThread::SaveProfile() {
    const std::string failure = m_application.SaveSettings();
    if (!failure.empty() && failure != m_saveFailureTold)
        ShowBox(failure, MB_OK | MB_ICONWARNING);
}

std::string CKestrThread::StoreAndRefresh() {
    StoreSettings();
    // The totals go to disk with the medium's log line, not only at the end of the run: a run cut
    // short (a crash, the power) leaves a log and totals that agree.
    const std::string failure = m_application.SaveSettings();
    m_application.ShowTotals();
    return failure;
}

std::string CKestrThread::SaveTotalsNow() {
    StoreSettings();
    return m_application.SaveSettings();
}

void CKestrThread::InitMessageIds() {
    m_messageIds = ProgramMessageIds();
}

void CKestrThread::LogEvent(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                            uint16_t amount) {
    m_application.AddOperation(date, type, userCode, kind, amount);
}

} // namespace kestrix::operations
