// Changes in doubt: what a medium is about to take, noted before its first write and dropped once
// the change is settled; counted (log line and totals) through one path whose every step a start
// can finish; kept when the outcome stays unknown, and settled when a medium read whole holds the
// change or does not. The notes are InDoubtRecords, in the file beside the operation log. A note
// that cannot be written never stops the operation: it is told at the end of the run.
#include "kestrix/operations/CKvThread.h"

#include "platform/core/CheckedFormat.h"

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

namespace kestrix::operations {

namespace {

using MediumKind = InDoubtRecords::MediumKind;
using Record = InDoubtRecords::Record;

// The credit the list holds: the credit variable its mode selects.
std::optional<int32_t> CreditOf(const CMemVarList& list) {
    int mode = 0;
    const CMemVar* credit = CKvConfFile::GetDateModeVar(list, mode, nullptr);
    if (!credit)
        return std::nullopt;
    return credit->GetValue(0);
}

int64_t LengthOf(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The time as the operation log writes dates.
std::string LogDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%d/%m/%y %H:%M:%S", &local);
    return date;
}

} // namespace

InDoubtRecords& CKvThread::ChangesInDoubt() {
    if (!m_inDoubt) {
        // Without an operation log (a worker without settings) the notes stay in memory.
        m_inDoubt = std::make_unique<InDoubtRecords>(m_settings.reportPath.empty()
                                                         ? std::string()
                                                         : InDoubtRecords::PathBeside(m_settings.reportPath));
        m_inDoubt->Load();
        m_inDoubtProblem = m_inDoubt->LoadProblem();
    }
    return *m_inDoubt;
}

void CKvThread::NoteInDoubtSaved(bool saved) {
    if (!saved && m_inDoubtFailure.empty())
        m_inDoubtFailure = ChangesInDoubt().SaveFailure();
}

int CKvThread::NoteChange(const MediumChange& change) {
    Record record;
    record.state = InDoubtRecords::State::Written;
    record.noted = LogDate(Now());
    record.medium = change.card ? MediumKind::Card : MediumKind::Key;
    record.type = change.type;
    record.userCode = change.userCode;
    record.kind = change.kind;
    record.amount = change.amount;
    record.credit = change.credit;
    record.delta = change.delta;
    InDoubtRecords& records = ChangesInDoubt();
    int id = 0;
    // On disk before the medium is written. One that cannot be written is not kept: the operation
    // goes on, counting the change as ever when it is done, and the end of the run tells it.
    if (!records.Add(std::move(record), id)) {
        NoteInDoubtSaved(false);
        records.Drop(id);
        m_unnotedChange = true;
        return 0;
    }
    m_openChanges.push_back(id);
    m_lastChangeId = id;
    return id;
}

void CKvThread::MarkCounting(int id, const LogRecord& line) {
    InDoubtRecords& records = ChangesInDoubt();
    const Record* noted = records.Find(id);
    if (!noted)
        return;
    // What the count is about to do, so that a start finishes a count cut short: the line where the
    // log is still as long as it was, the totals where they are still as they were.
    Record counting = *noted;
    counting.state = InDoubtRecords::State::Counting;
    counting.logLength = LengthOf(m_settings.reportPath);
    counting.logLine = line.Line();
    counting.totalsBefore = m_settings.totals;
    NoteInDoubtSaved(records.Replace(counting));
}

void CKvThread::CountLogged(int id, const LogRecord& line, const Totals& delta) {
    std::erase(m_openChanges, id);
    if (id == 0)
        m_unnotedChange = false;
    MarkCounting(id, line);
    if (m_countStepHook)
        m_countStepHook(1);
    AppendLogLine(line);
    if (m_countStepHook)
        m_countStepHook(2);
    for (size_t i = 0; i < delta.size(); ++i)
        m_settings.totals[i] += delta[i];
    StoreAndRefresh();
    if (m_countStepHook)
        m_countStepHook(3);
    if (id != 0)
        NoteInDoubtSaved(ChangesInDoubt().Drop(id));
}

void CKvThread::CountChange(int id, const CMemVarList& list, const Totals& delta) {
    CountLogged(id, MakeLogRecord(list), delta);
}

void CKvThread::DropChange(int id) {
    std::erase(m_openChanges, id);
    if (id == 0)
        m_unnotedChange = false;
    if (id != 0)
        NoteInDoubtSaved(ChangesInDoubt().Drop(id));
}

void CKvThread::KeepChange(int id) {
    std::erase(m_openChanges, id);
    InDoubtRecords& records = ChangesInDoubt();
    const Record* noted = records.Find(id);
    if (!noted || noted->state == InDoubtRecords::State::Unknown)
        return;
    // A note left "being counted" (its count's line written by a path that did not finish it)
    // stays as it is: the next start finishes it.
    if (noted->state == InDoubtRecords::State::Counting)
        return;
    Record kept = *noted;
    kept.state = InDoubtRecords::State::Unknown;
    NoteInDoubtSaved(records.Replace(kept));
}

std::string CKvThread::DescribeChange(int32_t type, std::optional<uint16_t> userCode, uint8_t kind,
                                      uint16_t amount) const {
    if (!m_messages)
        return std::string();
    return m_messages->Format(kind == 0   ? 880
                              : kind == 1 ? 881
                                          : 882,
                              static_cast<int>(type), static_cast<unsigned>(userCode.value_or(0)),
                              static_cast<unsigned>(amount));
}

void CKvThread::SettleOnRead(const CMemVarList& list, bool card) {
    InDoubtRecords& records = ChangesInDoubt();
    const MediumKind medium = card ? MediumKind::Card : MediumKind::Key;
    // The notes of this kind of medium still in doubt, the latest first.
    std::vector<Record> candidates;
    for (const Record& r : records.Records())
        if (r.medium == medium && r.state != InDoubtRecords::State::Counting)
            candidates.push_back(r);
    if (candidates.empty())
        return;
    std::sort(candidates.begin(), candidates.end(),
              [](const Record& a, const Record& b) { return a.number > b.number; });
    int type = 0;
    MakeConfFile(std::string(), m_settings.permissions).GetKeyType(list, type, nullptr);
    const CMemVar* v18 = FindMemVarById(list, 18);
    const std::optional<int32_t> credit = CreditOf(list);
    // The medium of the note: its type and user code.
    const auto sameMedium = [&](const Record& r) {
        return r.type == type &&
               (!r.userCode || (v18 && static_cast<uint16_t>(v18->GetValue(0)) == *r.userCode));
    };
    const auto told = [&](int message, const Record& r, int closing) {
        ShowBox((m_messages ? m_messages->Format(message, r.noted) : std::string()) + "\n" +
                    DescribeChange(r.type, r.userCode, r.kind, r.amount) + "\n" + Msg(closing),
                MB_OK | MB_ICONINFORMATION);
    };

    const auto held = std::find_if(candidates.begin(), candidates.end(), [&](const Record& r) {
        return sameMedium(r) && (!r.credit || credit == r.credit);
    });
    if (held != candidates.end()) {
        told(card ? 877 : 876, *held, 883);
        LogRecord line;
        line.date = LogDate(std::time(nullptr));
        line.type = held->type;
        line.userCode = held->userCode;
        line.kind = held->kind;
        line.amount = held->amount;
        CountLogged(held->number, line, held->delta);
        return;
    }
    // None is on it: the latest this medium can be the one of is told and dropped. A credit change
    // is made on a medium of its type and user code; a programming may have been meant for any.
    const auto meant = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const Record& r) { return r.kind == 0 || sameMedium(r); });
    if (meant == candidates.end())
        return;
    told(card ? 879 : 878, *meant, 884);
    DropChange(meant->number);
}

void CKvThread::ReportChangesInDoubt() {
    if (!m_inDoubtProblem.empty())
        ShowBox(m_inDoubtProblem, MB_OK | MB_ICONWARNING);
    // A change that could not be noted matters when it was left unsettled: counted or found not
    // done, it is where it belongs.
    if (m_unnotedChange)
        ShowBox(Msg(885) + "\n" + ChangesInDoubt().Path() + ": " + m_inDoubtFailure + "\n" + Msg(886),
                MB_OK | MB_ICONWARNING);
    m_inDoubtProblem.clear();
    m_inDoubtFailure.clear();
    m_unnotedChange = false;
}

} // namespace kestrix::operations
