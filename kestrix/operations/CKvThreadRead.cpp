// Reading a key: its type detected, the configuration reloaded from that type's description and
// filled from the key, the credit records decoded; an audit key read into a historical audit
// file; the memory pages that the memory window shows.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

constexpr uint32_t kAuditMarker = 0x55AA;
constexpr uint32_t kAuditClockBlock = 2048;
constexpr uint32_t kAuditBlockSize = 64;
constexpr size_t kAuditDumpCells = 131136; // blocks 0 to 2048 of 64 bytes

int32_t ValueOf(const CMemVarList& list, uint16_t id, int32_t fallback) {
    const CMemVar* v = FindMemVarById(list, id);
    return v ? v->GetValue(0) : fallback;
}

} // namespace

uint8_t CKvThread::LoadKeyDescription(uint8_t port, uint8_t& status, CMemVarList& list, bool keepUserCode) {
    int type = 0;
    std::string descPath;
    const uint8_t result = DetectKeyType(port, status, list, type, &descPath);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    m_keyType = type;
    const int32_t userCode = ValueOf(list, 18, 0);
    const int32_t typeCode = ValueOf(list, 17, 0);
    DeleteAllVars(list);
    CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
    if (!conf.GetDefCfg(list, m_idList.get(), descPath, m_settings.idFile, m_codeAccepted == 0))
        return kResultError;
    if (keepUserCode)
        SetVarValueById(list, 18, userCode, 0);
    SetVarValueById(list, 17, typeCode, 0);
    return kResultOk;
}

std::optional<uint8_t> CKvThread::AuditKeyTextStep(int& step, uint8_t& status, CMemVarList& list) {
    if (step == 16) {
        bool noText = false;
        const uint8_t result = ReadAuditText(m_port, status, list, noText);
        if (noText) {
            step = kEndStep;
            return std::nullopt;
        }
        return StepOutcome(result, status, step, 17, Msg(103));
    }
    if (m_settings.eraseAuditKey == 0) {
        step = kEndStep;
        return std::nullopt;
    }
    bool noImage = false;
    const int result = ResetAuditKey(m_port, status, list, noImage);
    if (result < 0) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    if (noImage) {
        SetStatus(StatusError, Msg(108));
        step = kEndStep;
        return std::nullopt;
    }
    return StepOutcome(static_cast<uint8_t>(result), status, step, kEndStep, Msg(209));
}

uint8_t CKvThread::ReadKeyMemory(uint8_t port, uint8_t& status, CMemVarList& list) {
    const uint8_t result = LoadKeyDescription(port, status, list, false);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    return ReadGroups(port, status, list);
}

int CKvThread::ResetAuditKey(uint8_t port, uint8_t& status, CMemVarList& list, bool& noImage) {
    noImage = false;
    for (uint16_t id : {501, 502, 503, 504})
        if (!FindMemVarById(list, id))
            return -1;
    SetVarValueById(list, 501, 1, 0);
    SetVarValueById(list, 502, 1, 0);
    SetVarValueById(list, 503, 0, 0);
    SetVarValueById(list, 504, 0, 0);
    CMemVarCvrt cvrt(m_installation.cipherKey);
    auto image = cvrt.VarsToMem(list, 500, 507);
    if (!image) {
        noImage = true;
        return kResultOk;
    }
    return CmdWriteMemory(port, m_job, m_link, 0, image->bytes.data(),
                          static_cast<uint16_t>(image->bytes.size()), 0, status);
}

// Reads the audit text of the key whose header the list holds into a historical audit file.
// noText: the key holds no text (the file name is emptied). A key whose header does not hold the
// audit marker (as read, whatever range the description gives variable 506) shows 169 and gives
// 9. The range of text blocks is bounded by the key's own pages, so that a spoilt header neither
// wraps round nor reads past the key.
uint8_t CKvThread::ReadAuditText(uint8_t port, uint8_t& status, CMemVarList& list, bool& noText) {
    noText = false;
    if (m_auditMark != kAuditMarker) {
        ShowBox(Msg(169), MB_OK);
        return kResultError;
    }
    const int32_t pastLast = ValueOf(list, 501, 0) & 0xFFFF;
    const uint16_t first = static_cast<uint16_t>(ValueOf(list, 502, 0));
    int32_t pages = ValueOf(list, 518, 0);
    if (pages <= 0)
        pages = 1024;
    if (pastLast <= 1 || pastLast <= first) {
        noText = true;
        if (m_owner)
            m_owner->SetAuditFileName(std::string());
        return kResultOk;
    }
    // Block 2048 holds the clock, so a key has at least 2049 blocks.
    const uint16_t last = static_cast<uint16_t>(std::min<int32_t>(pastLast - 1, std::max(pages, 2049) - 1));
    if (m_host)
        m_host->SetProgressRange(0, last);
    std::string name;
    const uint8_t result = ReadAudit(port, first, last, name, status);
    if (m_owner)
        m_owner->SetAuditFileName(name);
    return result;
}

uint8_t CKvThread::ReadKey(uint8_t kind) {
    CMemVarList* config = m_configuration;
    uint8_t status = 0;
    int step = 4;
    bool audit = false;
    const bool pages = m_operation == CodeReadPages;
    if (m_operation == CodeReadMasterKey && m_accessKeyType != 25 && m_accessKeyType != 26) {
        // A key that could not be read is told so, not taken for a key that is no master key.
        if (m_accessKeyUnread) {
            SetStatus(StatusError, Msg(103));
            TellPinChangeReadingTaken(kResultOk, kStatusRefused);
        }
        step = kEndStep;
    } else if (kind == 2) {
        m_keyType = 27;
        step = pages ? 4 : kEndStep;
    } else if (kind == 16) {
        SetStatus(StatusInfo, Msg(172));
        step = kEndStep;
    } else if (kind == 8) {
        m_keyType = 18;
        audit = true;
        step = pages ? 19 : 15;
    } else if (kind == 1) {
        const uint8_t lock = AccessKeyLockBlock(false);
        if (TakeStop()) {
            step = kEndStep;
        } else if (lock != 0) {
            SetStatus(StatusInfo, Msg(172));
            step = kEndStep;
        }
    }

    // The outcome rule of one transaction: nullopt to go on with `step` set, else the result to
    // return at once.
    const auto outcome = [&](uint8_t result, int next, const std::string& refusal) {
        const std::optional<uint8_t> stop = StepOutcome(result, status, step, next, refusal);
        TellPinChangeReadingTaken(result, status);
        return stop;
    };

    CMemVarList scratch;
    CMemVarList& list = config ? *config : scratch;
    bool readWhole = false; // every group and the credit records read
    while (step != kEndStep) {
        if (TakeStop()) {
            step = kEndStep;
            continue;
        }
        std::optional<uint8_t> stop;
        switch (step) {
        case 4: {
            uint8_t mask = 4;
            uint8_t password[3] = {m_keys.password[0], m_keys.password[1], m_keys.password[2]};
            uint16_t pin1 = m_keys.pin1, pin2 = m_keys.pin2;
            if (kind == 2) {
                const MakerKeyCode& maker = m_installation.makerCode;
                password[0] = static_cast<uint8_t>(maker.code1 >> 16);
                password[1] = static_cast<uint8_t>(maker.code1 >> 8);
                password[2] = static_cast<uint8_t>(maker.code1);
                pin1 = maker.code2;
                pin2 = maker.code3;
            }
            const uint8_t result =
                PresentReadingCode(PinCode{{password[0], password[1], password[2]}, pin1, pin2}, mask, status,
                                   kind == 1 && !pages && m_operation == CodeReadKey);
            if (kind == 4) {
                stop = outcome(result, pages ? 19 : 10, Msg(102));
            } else if (result == kResultStopped || result != kResultOk) {
                stop = outcome(result, 0, std::string());
            } else {
                m_codeAccepted = status == kStatusAccepted ? 1 : 0;
                step = pages ? 19 : 10;
            }
            break;
        }
        case 10: {
            const uint8_t result = ReadKeyMemory(m_port, status, list);
            stop = outcome(result, 11, Msg(kind == 4 ? 102 : 103));
            if (!stop && step == 11 && !IsTypeSupported(m_keyType)) {
                SetStatus(StatusError, Msg(215));
                step = kEndStep;
            }
            break;
        }
        case 11:
            // A PIN change moves no credit: the refusal of its reading is told as such.
            stop = outcome(ReadCreditRecords(m_port, status, list, 0, -1, -1), kEndStep,
                           Msg(IsPinChangeReading() ? 103 : 210));
            readWhole = !stop && m_statusCode == StatusNone;
            break;
        case 15: {
            DeleteAllVars(list);
            CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
            std::string descPath;
            if (!conf.GetDescFileName(18, descPath) ||
                !conf.GetDefCfg(list, m_idList.get(), descPath, m_settings.idFile, false))
                return kResultError;
            stop = outcome(ReadAuditKeyHeader(m_port, status, list), 16, Msg(103));
            if (!stop && step == 16 && (m_operation == CodeReadAuditKey || ValueOf(list, 519, 0) != 0))
                step = kEndStep;
            break;
        }
        case 16:
        case 17:
            stop = AuditKeyTextStep(step, status, list);
            break;
        case 19:
            stop = outcome(ReadMemoryDump(m_port, status, kind), kEndStep, Msg(103));
            break;
        default:
            step = kEndStep;
            break;
        }
        if (stop)
            return *stop;
    }

    if (!audit)
        StoreKeyData(config, m_keys.pin1, m_keys.pin2, m_keys.pin1, m_keys.pin2);
    const uint8_t result = EndSession();
    if (result != kResultOk)
        return result;
    // The key read whole settles the changes in doubt kept for keys.
    if (readWhole && m_operation == CodeReadKey && m_codeAccepted != 0 && config)
        SettleMedium(*config, false);
    if (m_host)
        m_host->SetProgressPos(30);
    // A key read with the loaded master's PINs: the operator gave none, and is told how to.
    if (m_codeAccepted == 0)
        ShowBox(m_owner && m_owner->ArePinsFromMaster() ? Msg(155) + "\n" + Msg(kMasterPinsGivenMsg)
                                                        : Msg(155),
                MB_OK);
    return kResultOk;
}

void CKvThread::TellPinChangeReadingTaken(uint8_t result, uint8_t status) {
    // A PIN change's reading writes nothing: a refusal that finds the unit empty is the key taken
    // off before the change began, told as such (the refusal alone reads as a key that refuses to
    // be read).
    if (IsPinChangeReading())
        TellTakenBeforeWrite(result, status);
}

uint8_t CKvThread::ReadMemoryDump(uint8_t port, uint8_t& status, uint8_t kind) {
    std::vector<uint16_t> cells;
    const auto readInto = [&](uint32_t address, uint16_t length, size_t cell) -> uint8_t {
        uint8_t bytes[kAuditBlockSize] = {};
        const uint8_t result = CmdReadMemory(port, m_job, m_link, address, length, bytes, status);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
        for (uint16_t i = 0; i < length && cell + i < cells.size(); ++i)
            cells[cell + i] = bytes[i];
        return kResultOk;
    };
    const auto handOver = [&] {
        if (m_owner)
            m_owner->SetReadBuffer(cells);
    };
    uint8_t result = kResultOk;
    if (kind == 1 || kind == 2) {
        const bool all = m_codeAccepted != 0;
        cells.assign(all ? 128 : 48, 0xFFFF);
        const uint32_t firstBlock = all ? 1 : 2, lastBlock = all ? 7 : 2;
        if (m_host)
            m_host->SetProgressRange(0, static_cast<int>(lastBlock));
        for (uint32_t b = firstBlock; b <= lastBlock; ++b) {
            if ((result = readInto(b * 16, 16, b * 16)) != kResultOk || status != kStatusAccepted)
                break;
            if (b == 1) {
                const uint8_t marks[2] = {2, 2};
                result = CmdWriteMemory(port, m_job, m_link, 30, marks, 2, 0, status);
                if (result != kResultOk || status != kStatusAccepted)
                    break;
            }
        }
    } else if (kind == 4) {
        cells.assign(224, 0xFFFF);
        if (m_host)
            m_host->SetProgressRange(0, 14);
        for (uint32_t b = 2; b <= 13; ++b)
            if ((result = readInto(b * 16, 16, b * 16)) != kResultOk || status != kStatusAccepted)
                break;
    } else if (kind == 8) {
        cells.assign(kAuditDumpCells, 0xFFFF);
        uint8_t block0[kAuditBlockSize] = {};
        result = CmdReadMemory(port, m_job, m_link, 0, kAuditBlockSize, block0, status);
        if (result != kResultOk || status != kStatusAccepted) {
            handOver();
            return result;
        }
        std::copy(block0, block0 + kAuditBlockSize, cells.begin());
        uint32_t pageCount = uint32_t{block0[28]} << 8 | block0[29];
        if (pageCount == 0)
            pageCount = 1024;
        if (pageCount > 2049)
            cells.resize(size_t{pageCount} * kAuditBlockSize, 0xFFFF);
        const uint32_t first = m_owner ? m_owner->GetReadFirst() : 0;
        const uint32_t number = m_owner ? m_owner->GetReadCount() : 0;
        const uint32_t end = std::min(first + number, pageCount);
        if (m_host)
            m_host->SetProgressRange(0, static_cast<int>(number + 2));
        for (uint32_t b = first; b < end; ++b) {
            if (IsStopRequested()) {
                handOver();
                return kResultStopped;
            }
            if ((result = readInto(b, kAuditBlockSize, size_t{b} * kAuditBlockSize)) != kResultOk ||
                status != kStatusAccepted)
                break;
        }
        if (result == kResultOk && status == kStatusAccepted)
            result = readInto(kAuditClockBlock, kAuditBlockSize, size_t{kAuditClockBlock} * kAuditBlockSize);
    } else {
        return kResultError;
    }
    handOver();
    return result;
}

} // namespace kestrix::operations
