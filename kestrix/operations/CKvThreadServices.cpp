// The worker's services shared by the key, card and credit operations: configuration flags, key
// data, preparing and writing the working copy, credit changes, access-key codes, lock bytes and
// the robot-mode waits.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/model/NumberFormat.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>
#include <ctime>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

constexpr int32_t kBlockedMarker = 65512;
// The credit window's own words for a change the credit cannot take.
constexpr int kCreditBelowZeroMsg = 868, kCreditAboveHighestMsg = 869;
constexpr int kMaxAmountDecimals = 9;
// A medium left unwritten because the template could not go on past its user code first.
constexpr int kNextUserCodeUnsavedMsg = 897;

CMemVar* Find(const CMemVarList* list, uint16_t id, size_t* index = nullptr) {
    return list ? FindMemVarById(*list, id, index) : nullptr;
}

int32_t ValueOr(const CMemVarList* list, uint16_t id, int32_t fallback) {
    const CMemVar* v = Find(list, id);
    return v ? v->GetValue(0) : fallback;
}

void Set(CMemVarList* list, uint16_t id, int32_t value) {
    if (CMemVar* v = Find(list, id))
        v->SetValue(value, 0);
}

} // namespace

bool CKvThread::AdvanceAntyCopy() {
    // The value the change under way was given when it was noted, on the disk already; else the
    // next that no kept note carries.
    const bool given = m_counterGivenTo && std::find(m_openChanges.begin(), m_openChanges.end(),
                                                     *m_counterGivenTo) != m_openChanges.end();
    if (!given && !FreeAntyCopy()) {
        SetStatus(StatusError, Msg(kEveryMarkCarriedMsg) + "\n" +
                                   Msg(IsCardDevice() ? kNothingWrittenCardMsg : kNothingWrittenKeyMsg));
        return false;
    }
    m_settings.antyCopy = NextAntyCopy();
    m_counterGivenTo.reset();
    // On disk before a medium is written with it, so that a run stopped at any moment never gives
    // the same mark to the next write: a value that reaches it neither now nor ahead of the write
    // is written nowhere.
    const std::string failure = SaveTotalsNow();
    if (failure.empty() || m_counterSaved == m_settings.antyCopy)
        return true;
    SetStatus(StatusError, failure + "\n" + Msg(kCounterNotSavedMsg));
    return false;
}

void CKvThread::LoadConfigFlags() {
    CMemVarList* c = m_configuration;
    if (!c)
        return;
    m_flags.userCode = ValueOr(c, 902, 1);
    const CMemVar* v920 = Find(c, 920);
    const CMemVar* v22 = Find(c, 22);
    m_flags.blocking = v920 && v22 && v920->GetValue(0) != 0 && v22->GetValue(0) != 0 ? 1 : 0;
    if (m_flags.blocking) {
        if (CMemVar* v17 = Find(c, 17)) {
            const uint16_t saved = static_cast<uint16_t>(v17->GetValue(0));
            v17->SetValue(kBlockedMarker, 0);
            Set(c, 24, saved);
        }
    } else {
        Set(c, 22, 0);
        Set(c, 23, 0);
    }
    m_flags.date = ValueOr(c, 904, 1);
    m_flags.dateMode = ValueOr(c, 905, 0);
    m_flags.credit = ValueOr(c, 903, 1);
    m_flags.reset = 0;
    const CMemVar* v13 = Find(c, 13);
    if (m_flags.credit && v13) {
        const CMemVar* source = Find(c, v13->GetValue(0) != 1 ? 10 : 11);
        if (source && source->GetValue(0) == 0)
            m_flags.reset = 1;
    }
}

void CKvThread::LoadKeyData() {
    m_keys = KeyData{};
    switch (m_operation) {
    case CodeProgram:
    case CodeAddApplication:
        if (m_configuration) {
            m_keys.accessKey1 = static_cast<uint16_t>(ValueOr(m_configuration, 900, 0));
            m_keys.accessKey2 = static_cast<uint16_t>(ValueOr(m_configuration, 901, 0));
            m_keys.pin1 = static_cast<uint16_t>(ValueOr(m_configuration, 2, 0));
            m_keys.pin2 = static_cast<uint16_t>(ValueOr(m_configuration, 3, 0));
        }
        break;
    case CodeReadKey:
    case CodeCreditSet:
    case CodeCreditAdd:
    case CodeReadPages:
    case CodeReadCredit:
    case CodeCreditSubtract:
    case CodeReadMasterKey:
        if (m_owner) {
            m_keys.password[0] = m_owner->GetKeyId0();
            m_keys.password[1] = m_owner->GetKeyId1();
            m_keys.password[2] = m_owner->GetKeyId2();
            m_keys.pin1 = m_owner->GetKeyWord1();
            m_keys.pin2 = m_owner->GetKeyWord2();
        }
        break;
    default:
        break;
    }
}

void CKvThread::StoreKeyData(CMemVarList* list, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    if (!list)
        return;
    Set(list, 1, m_keys.password[0] * 65536 + m_keys.password[1] * 256 + m_keys.password[2]);
    Set(m_configuration, 900, a);
    Set(m_configuration, 901, b);
    Set(m_configuration, 2, c);
    Set(m_configuration, 3, d);
}

int CKvThread::PrepareVariables(bool first, int from, int to) {
    if (m_workingCopy)
        PrepareList(*m_workingCopy, first, from, to, true);
    return 1;
}

void CKvThread::PrepareVariablesInto(CMemVarList& into, int from, int to) {
    PrepareList(into, false, from, to, false);
}

void CKvThread::PrepareList(CMemVarList& list, bool first, int from, int to, bool take) {
    CMemVarList* source = m_configuration;
    CMemVarList* work = &list;
    if (!source)
        return;
    const std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    const size_t count = std::min(source->GetSize(), work->GetSize());
    const size_t lo = from < 0 ? 0 : static_cast<size_t>(from);
    const size_t hi = to < 0 ? count - 1 : std::min(static_cast<size_t>(to), count - 1);
    const bool resetCase = first && (m_flags.credit == 0 || m_flags.reset == 1);
    if (resetCase && take)
        AdvanceAntyCopy();
    for (size_t i = lo; count && i <= hi; ++i) {
        CMemVar* s = source->GetAt(i);
        CMemVar* w = work->GetAt(i);
        if (!s || !w || !s->HasAttr(0))
            continue;
        const uint16_t id = s->GetId();
        if (id == 20 && m_flags.date) {
            w->SetValue(m_flags.dateMode == 1 ? local.tm_mon + 1 : local.tm_mday, 0);
        } else if ((id == 41 || id == 55) && m_flags.date) {
            w->SetValue(local.tm_year % 100, 0);
        } else if ((id == 42 || id == 56) && m_flags.date) {
            w->SetValue(local.tm_mon + 1, 0);
        } else if ((id == 43 || id == 57) && m_flags.date) {
            w->SetValue(local.tm_mday, 0);
        } else if (id == 18 && m_flags.userCode) {
            w->SetValue(s->GetValue(0), 0);
            if (MovesUserCode()) {
                if (take)
                    MoveUserCodeOn(*s, s->GetValue(0));
                else
                    m_userCodePending = true;
            }
        } else if (id == 18) {
            if (first)
                w->SetValue(0, 0);
        } else if (id == 518) {
        } else if ((id == 22 || id == 23) && m_flags.blocking) {
            w->SetValue(s->GetValue(0), 0);
        } else if (resetCase && (id == 10 || id == 11 || id == 12 || id == 14 || id == 58 || id == 59 ||
                                 id == 60 || id == 62)) {
            w->SetValue(0, 0);
        } else if (resetCase && (id == 13 || id == 61)) {
            w->SetValue(1, 0);
        } else if (resetCase && (id == 15 || id == 63 || id == 70 || id == 406)) {
            w->SetValue(m_settings.antyCopy, 0);
        } else if (resetCase) {
            // Every other id: nothing.
        } else if (!((id >= 10 && id <= 15) || (id >= 58 && id <= 63) || id == 70 ||
                     (id >= 401 && id <= 406))) {
            w->SetFromString(s->GetString(0, false), 0, false);
        }
    }
}

bool CKvThread::SaveNextUserCode(std::optional<int32_t> taken) {
    // The medium takes the configuration's code as PrepareList gives it; a PIN change writes the
    // medium's own code back.
    const CMemVar* code = Find(m_configuration, 18);
    if (!m_host || !code || !code->HasAttr(0) || !m_flags.userCode || !MovesUserCode() || IsPinChange())
        return true;
    if (!taken)
        taken = code->GetValue(0);
    const std::string failure = m_host->SaveNextUserCode(*taken, NextUserCode(*code, *taken));
    if (failure.empty())
        return true;
    SetStatus(StatusError,
              failure + "\n" +
                  (m_messages ? m_messages->Format(kNextUserCodeUnsavedMsg, *taken) : std::string()));
    return false;
}

namespace {

// The three credit records: their credit word, its alternative, the two mode bits (the first
// selects the credit word, the second the alternative), the validity byte and the record's
// counter byte.
struct CreditRecordIds {
    uint16_t first, alternative, mode1, mode2, validity, counter;
};
constexpr CreditRecordIds kCreditRecords[3] = {
    {10, 11, 12, 13, 906, 15}, {58, 59, 60, 61, 907, 63}, {401, 402, 403, 404, 910, 406}};
// The bytes of a credit record, which the unit fills.
constexpr size_t kCreditRecordSize = 8;

// A credit record as the unit's fill leaves it (as ApplyCreditWrite gives its variables): a record
// in the alternative's mode (2) takes the credit in its second word, any other in its first and
// mode 1; both take the validity byte 1 and the fill value as their counter.
std::vector<uint8_t> FilledCreditRecord(std::vector<uint8_t> record, uint16_t value, uint8_t fill) {
    const bool alternative = record[4] == 2;
    record[alternative ? 2 : 0] = static_cast<uint8_t>(value >> 8);
    record[alternative ? 3 : 1] = static_cast<uint8_t>(value);
    if (!alternative)
        record[4] = 1;
    record[6] = 1;
    record[7] = fill;
    return record;
}

} // namespace

CKvThread::CreditWrite CKvThread::PlanCreditWrite(const CMemVarList& list, int from, int to,
                                                  uint8_t fill) const {
    CreditWrite plan;
    plan.fill = fill;
    if (!m_flags.credit || list.GetSize() == 0)
        return plan;
    const size_t lo = from < 0 ? 0 : static_cast<size_t>(from);
    const size_t hi = to < 0 ? list.GetSize() - 1 : static_cast<size_t>(to);
    const auto inRange = [&](size_t index) { return index >= lo && index <= hi; };
    int32_t group1Value = -1;
    int32_t multiplier = -1;
    for (size_t g = 0; g < 3; ++g) {
        const CreditRecordIds& r = kCreditRecords[g];
        size_t index = 0;
        const CMemVar* head = FindMemVarById(list, r.first, &index);
        // Without the first record nothing is written.
        if (!head && g == 0)
            return CreditWrite{{}, 0, {}, fill, 0};
        if (!head || !inRange(index))
            continue;
        const CMemVar* selector = FindMemVarById(list, r.mode2);
        const CMemVar* source =
            FindMemVarById(list, selector && selector->GetValue(0) == 1 ? r.alternative : r.first);
        if (!source && g == 0)
            return CreditWrite{{}, 0, {}, fill, 0};
        if (!source)
            continue;
        plan.records[g] = source->GetValue(0);
        if (g == 0)
            group1Value = source->GetValue(0);
        if (g == 2)
            multiplier = source->GetValue(0);
    }
    size_t index70 = 0;
    const CMemVar* v70 = FindMemVarById(list, 70, &index70);
    if (!v70)
        return plan;
    if (inRange(index70)) {
        CMemVar counter(*v70);
        counter.SetValue(fill, 0);
        uint8_t buffer[16] = {};
        uint32_t offset = 0, size = sizeof buffer; // in: the room, out: the variable's bytes
        CMemVarCvrt cvrt(m_installation.cipherKey);
        if (cvrt.VarToMem(buffer, offset, size, counter)) {
            plan.counterAddress = IsCardDevice() ? MapCardAddress(offset) : offset;
            plan.counter.assign(buffer, buffer + size);
        }
    }
    if ((m_operation == CodeProgram || m_operation == CodeWriteCard || m_operation == CodeAddApplication) &&
        group1Value >= 0 && !IsPinChange())
        // The third record's value multiplies the credit counted; a key whose third record is
        // unused (0) counts its credit as it stands.
        plan.programmed = multiplier > 0 ? group1Value * multiplier : group1Value;
    return plan;
}

void CKvThread::ApplyCreditWrite(CMemVarList& list, const CreditWrite& write) {
    const auto set = [&](uint16_t id, int32_t value) {
        if (CMemVar* v = FindMemVarById(list, id))
            v->SetValue(value, 0);
    };
    const auto value = [&](uint16_t id) {
        const CMemVar* v = FindMemVarById(list, id);
        return v ? v->GetValue(0) : 0;
    };
    for (size_t g = 0; g < 3; ++g) {
        if (!write.records[g])
            continue;
        // The unit fills a record by its mode byte: a record in the alternative's mode (2) gets
        // the credit in the alternative word and keeps its mode, any other gets it in the first
        // word and mode 1; both get the validity byte 1 and the fill value as the record's counter
        // (the bytes ReadCreditRecords checks).
        const CreditRecordIds& r = kCreditRecords[g];
        const bool alternative = value(r.mode2) == 1 && value(r.mode1) == 0;
        set(alternative ? r.alternative : r.first, *write.records[g]);
        if (!alternative) {
            set(r.mode1, 1);
            set(r.mode2, 0);
        }
        set(r.validity, 1);
        set(r.counter, write.fill);
        if (g == 0)
            set(70, write.fill);
    }
    if (!write.counter.empty())
        set(70, write.fill);
}

uint8_t CKvThread::WriteVariables(uint8_t port, uint8_t& answer, CMemVarList& list, bool first, int from,
                                  int to) {
    // What goes out is noted whole before the first record is sent, so that a write that fails
    // or is stopped afterwards can be looked for on the key.
    m_creditWrite = CreditWrite{};
    if (!m_flags.credit)
        return kResultOk;
    if (list.GetSize() == 0)
        return kResultOk;
    if (first && !AdvanceAntyCopy())
        return kResultError;
    m_creditWrite = PlanCreditWrite(list, from, to, m_settings.antyCopy);
    for (size_t g = 0; g < 3; ++g) {
        if (!m_creditWrite.records[g])
            continue;
        const int32_t value = *m_creditWrite.records[g];
        if (g == 0) {
            // A PIN change writes back the credit the medium held: none is programmed.
            m_programmedAmount = IsPinChange() ? 0 : static_cast<uint16_t>(value);
            SetStatusText(Msg(136));
        }
        const CMemVar* head = FindMemVarById(list, kCreditRecords[g].first);
        uint32_t address = head->GetOffset();
        if (IsCardDevice())
            address = MapCardAddress(address);
        // The record as the fill leaves it, where the gate knows it as read: refused, the record is
        // looked at byte by byte against the key read and the fill; accepted, the gate knows it so.
        std::optional<std::vector<uint8_t>> filled = GateHeldAsRead(address, kCreditRecordSize);
        if (filled) {
            *filled =
                FilledCreditRecord(std::move(*filled), static_cast<uint16_t>(value), m_settings.antyCopy);
            GateTrying(address, *filled);
        } else {
            GateTrying(address, kCreditRecordSize);
        }
        const uint8_t result = CmdFillMemory(port, m_job, m_link, address, static_cast<uint16_t>(value),
                                             m_settings.antyCopy, answer);
        if (result != kResultOk || answer != kStatusAccepted)
            return result;
        ++m_creditWrite.accepted;
        if (filled) {
            GateWrote(address, filled->data(), filled->size());
        } else {
            // The unit fills the record: the gate no longer knows its bytes, but for its counter,
            // which takes the fill value (a key that does not hold it is not the key filled).
            GateMarkWritten();
            GateForget(address, kCreditRecordSize);
            const CMemVar* counter = FindMemVarById(list, kCreditRecords[g].counter);
            if (counter && !IsCardDevice() && !counter->IsEncrypted() && counter->GetBitOffset() == 0 &&
                counter->GetBitWidth() == 8)
                GateWrote(counter->GetOffset(), &m_settings.antyCopy, 1);
        }
    }
    CMemVar* v70 = FindMemVarById(list, 70);
    if (!v70)
        return kResultOk;
    if (!m_creditWrite.counter.empty()) {
        v70->SetValue(m_settings.antyCopy, 0);
        GateTrying(m_creditWrite.counterAddress, m_creditWrite.counter);
        const uint8_t result =
            CmdWriteMemory(port, m_job, m_link, m_creditWrite.counterAddress, m_creditWrite.counter.data(),
                           static_cast<uint16_t>(m_creditWrite.counter.size()), 0, answer);
        if (result != kResultOk || answer != kStatusAccepted)
            return result;
        ++m_creditWrite.accepted;
        GateWrote(m_creditWrite.counterAddress, m_creditWrite.counter.data(), m_creditWrite.counter.size());
    }
    m_programmedCredit += m_creditWrite.programmed;
    return kResultOk;
}

int CKvThread::ApplyCreditChange(int from, int to) {
    if (!m_configuration) {
        SetStatus(StatusError, Msg(210));
        return 0;
    }
    CMemVarList& list = *m_configuration;
    int mode = 0;
    size_t index = 0;
    CMemVar* credit = CKvConfFile::GetDateModeVar(list, mode, &index);
    if (!credit) {
        SetStatus(StatusError, Msg(210));
        return 0;
    }
    const size_t lo = from < 0 ? 0 : static_cast<size_t>(from);
    const size_t hi = to < 0 ? list.GetSize() - 1 : static_cast<size_t>(to);
    if (index < lo || index > hi)
        return 1;
    if (!mode) {
        credit->SetValue(0, 0);
        if (!CKvConfFile::SetDateModeVars(list, credit)) {
            SetStatus(StatusError, Msg(210));
            return 0;
        }
    }
    const int64_t amount = m_owner ? m_owner->GetCreditAmount() : 0;
    const int64_t current = credit->GetValue(0);
    int64_t after = current;
    switch (m_operation) {
    case CodeCreditSet:
        after = amount;
        break;
    case CodeCreditAdd:
        after = current + amount;
        break;
    case CodeCreditSubtract:
        after = current - amount;
        break;
    default:
        break;
    }
    // The change is checked against what the medium holds now, not against what the credit
    // window showed: another medium may be on the unit, holding less or more. Nothing is
    // clamped, so what is written, logged and counted is what was asked.
    const int64_t lowest = credit->GetMin(0), highest = credit->GetMax(0);
    if (after < lowest || after > highest) {
        const int decimals = CreditDecimals();
        const bool below = after < lowest;
        const int n = below ? kCreditBelowZeroMsg : kCreditAboveHighestMsg;
        const double shown = ScaleDown(below ? current - lowest : highest, decimals);
        SetStatus(StatusError, Msg(n).empty() ? std::string() : m_messages->Format(n, decimals, shown));
        return 0;
    }
    const int32_t target = m_owner ? m_owner->GetCreditTarget() : 0;
    if (after != target) {
        // The credit window worked out an addition's or a deletion's target from the credit it
        // read: missed, the medium on the unit holds another credit, so it is another medium.
        const bool card = IsCardDevice();
        SetStatus(StatusError,
                  m_operation == CodeCreditSet
                      ? Msg(210)
                      : Msg(card ? kAnotherCardNothingWrittenMsg : kAnotherKeyNothingWrittenMsg) + "\n" +
                            Msg(card ? kPutBackCardReadMsg : kPutBackKeyReadMsg));
        return 0;
    }
    // The log and the totals take what moves; a deletion of nothing is still a deletion.
    const int64_t moved = after - current;
    if (moved < 0 || (moved == 0 && m_operation == CodeCreditSubtract)) {
        m_deletedCredit = static_cast<int32_t>(-moved);
        m_operationKind = 2;
        m_changedAmount = static_cast<uint16_t>(-moved);
    } else {
        m_addedCredit = static_cast<int32_t>(moved);
        m_operationKind = 1;
        m_changedAmount = static_cast<uint16_t>(moved);
    }
    credit->SetValue(static_cast<int32_t>(after), 0);
    return 1;
}

int CKvThread::CreditDecimals() const {
    return IsEuroType(m_keyType) ? 2 : NcuDecimals();
}

int CKvThread::NcuDecimals() const {
    return std::clamp(m_settings.dpp, 0, kMaxAmountDecimals);
}

int CKvThread::IsCreditAllowed(int type, const CMemVarList& list) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17: {
        const CMemVar* v17 = FindMemVarById(list, 17);
        return !v17 || v17->GetValue(0) != kBlockedMarker ? 1 : 0;
    }
    default:
        return 0;
    }
}

int CKvThread::IsEuroKey() const {
    return IsEuroType(m_keyType);
}

uint8_t CKvThread::DetectKeyType(uint8_t port, uint8_t& status, CMemVarList& list, int& keyType,
                                 std::string* descPath) {
    CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
    if (!m_idList)
        m_idList = std::make_unique<CVarList>();
    if (!conf.GetGlobalCfg(list, m_idList.get(), m_settings.idFile))
        return kResultError;
    // Cards are read with the card operations.
    const uint8_t result = ReadGroups(port, status, list);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    int type = 0;
    if (!conf.GetKeyType(list, type, descPath)) {
        ShowBox(Msg(126), MB_OK);
        return kResultError;
    }
    keyType = type;
    return kResultOk;
}

uint8_t CKvThread::ReadAccessKeyCodes(uint8_t port, uint8_t& answer) {
    CMemVarList list;
    int type = 0;
    uint8_t result = DetectKeyType(port, answer, list, type, nullptr);
    // A key whose type could not be read is not known not to be an access key.
    m_accessKeyUnread = result == kResultOk && answer != kStatusAccepted;
    if (result != kResultOk || (type != 25 && type != 26))
        return result;
    if (answer != kStatusAccepted)
        return result;
    DeleteAllVars(list);
    CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
    std::string descPath;
    if (!conf.GetDescFileName(type, descPath) ||
        !conf.GetDefCfg(list, m_idList.get(), descPath, m_settings.idFile, true))
        return kResultError;
    result = ReadGroups(port, answer, list);
    m_accessKeyUnread = result == kResultOk && answer != kStatusAccepted;
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    const uint16_t a = static_cast<uint16_t>(ValueOr(&list, 831, 0));
    const uint16_t b = static_cast<uint16_t>(ValueOr(&list, 832, 0));
    if (m_operation == CodeProgram) {
        m_keys.accessKey1 = a;
        m_keys.accessKey2 = b;
    } else {
        m_keys.pin1 = a;
        m_keys.pin2 = b;
    }
    m_accessKeyType = type;
    return result;
}

uint8_t CKvThread::AccessKeyLockBlock(bool clear) {
    uint8_t bytes[2] = {};
    uint8_t answer = 0;
    if (CmdReadMemory(m_port, m_job, m_link, 7, 2, bytes, answer) != kResultOk)
        return kResultError;
    if (answer != kStatusAccepted || (bytes[0] & 1))
        return 0;
    if (bytes[1] == 0 || !clear)
        return 1;
    bytes[1] = 0;
    if (CmdWriteMemory(m_port, m_job, m_link, 7, bytes, 2, 0, answer) != kResultOk)
        return kResultError;
    return 1;
}

uint8_t CKvThread::WaitForNextKey(uint8_t port, uint8_t& answer, uint8_t& deviceType) {
    if (m_host)
        m_host->SetProgressPos(0);
    uint8_t result = CmdDB(port, m_job, m_link, answer, 1, 0);
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    result = PollStatusFlags(port, answer, 717, [](uint8_t first, uint8_t) { return first != 0; });
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    result = CmdDB(port, m_job, m_link, answer, 0, 0);
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    for (;;) {
        if (IsStopRequested())
            return kResultStopped;
        result = CmdD0(port, m_job, m_link, answer, deviceType);
        if (result != kResultOk || answer == kStatusNoAnswer)
            return result;
        if (answer == kStatusAccepted && deviceType != 0)
            return kResultOk;
    }
}

uint8_t CKvThread::WaitForKeyRemoval(uint8_t port, uint8_t& answer) {
    uint8_t result = CmdDB(port, m_job, m_link, answer, 1, m_keyFailed == 0 ? 1 : 0);
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    result = PollStatusFlags(port, answer, 718, [](uint8_t, uint8_t second) { return second != 0; });
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    result = CmdDB(port, m_job, m_link, answer, 0, 0);
    if (result != kResultOk || answer != kStatusAccepted)
        return result;
    return PollStatusFlags(port, answer, 718, [](uint8_t, uint8_t second) { return second == 0; });
}

uint8_t CKvThread::PollStatusFlags(uint8_t port, uint8_t& answer, int text,
                                   bool (*done)(uint8_t first, uint8_t second)) {
    uint8_t first = 0, second = 0;
    do {
        SetStatusText(Msg(text));
        if (IsStopRequested())
            return kResultStopped;
        const uint8_t result = CmdDC(port, m_job, m_link, answer, first, second);
        if (result != kResultOk || answer != kStatusAccepted)
            return result;
    } while (!done(first, second));
    return kResultOk;
}

bool CKvThread::TakeStop() {
    if (!IsStopRequested())
        return false;
    m_stopFlag->store(0);
    SetStatus(StatusStopped, std::string());
    return true;
}

std::optional<uint8_t> CKvThread::StepOutcome(uint8_t result, uint8_t status, int& step, int next,
                                              const std::string& refusal) {
    if (result == kResultStopped) {
        if (m_stopFlag)
            m_stopFlag->store(0);
        SetStatus(StatusStopped, std::string());
        step = kEndStep;
        return std::nullopt;
    }
    if (result != kResultOk)
        return result;
    if (status == kStatusNoAnswer)
        return kResultError;
    if (status != kStatusAccepted) {
        SetStatus(StatusError, refusal);
        step = kEndStep;
        return std::nullopt;
    }
    step = next;
    return std::nullopt;
}

bool CKvThread::CardStepAccepted(uint8_t result, uint8_t status, const std::string& refusal,
                                 uint8_t& failure) {
    failure = kResultOk;
    if (result == kResultStopped) {
        if (m_stopFlag)
            m_stopFlag->store(0);
        m_statusCode = StatusStopped;
        return false;
    }
    if (result != kResultOk)
        failure = result;
    else if (status == kStatusNoAnswer)
        failure = kResultError;
    else if (status != kStatusAccepted)
        SetStatus(StatusError, refusal);
    else
        return true;
    return false;
}

} // namespace kestrix::operations
