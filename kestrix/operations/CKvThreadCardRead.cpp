// Reading a Mifare card (its application's variables, credit records and card-holder text) and
// changing its credit. Both find the application that the card's keys open and then visit the
// sectors of that application one step at a time.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/CKvThread.h"

#include <algorithm>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

constexpr size_t kCardImageSize = 256; // five sectors' rows of one application
constexpr size_t kCardDumpCells = 1024;

} // namespace

uint8_t CKvThread::LoadCardDescription(uint8_t& status, CMemVarList& list, bool keepUserCode) {
    CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
    if (!m_idList)
        m_idList = std::make_unique<CVarList>();
    if (!conf.GetGlobalCfg(list, m_idList.get(), m_settings.idFile))
        return kResultError;
    m_cardGroupIndex = 0;
    int first = 0, last = 0;
    uint8_t result = ReadCardGroup(m_port, status, list, first, last);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    int type = 0;
    std::string descPath;
    if (!conf.GetKeyType(list, type, &descPath)) {
        ShowBox(Msg(126), MB_OK);
        return kResultError;
    }
    m_keyType = type;
    const CMemVar* v18 = FindMemVarById(list, 18);
    const CMemVar* v17 = FindMemVarById(list, 17);
    const int32_t userCode = v18 ? v18->GetValue(0) : 0;
    const int32_t typeCode = v17 ? v17->GetValue(0) : 0;
    if (!conf.GetDefCfg(list, m_idList.get(), descPath, m_settings.idFile, m_codeAccepted == 0))
        return kResultError;
    if (CMemVar* v = FindMemVarById(list, 17))
        v->SetValue(typeCode, 0);
    if (keepUserCode)
        if (CMemVar* v = FindMemVarById(list, 18))
            v->SetValue(userCode, 0);
    // The groups of the reloaded list are read from its start.
    m_cardGroupIndex = 0;
    return kResultOk;
}

uint8_t CKvThread::RestoreCardRow(uint8_t& status, const uint8_t* image) {
    status = kStatusAccepted;
    int row = -1;
    for (int r = 0; r < 5 && row < 0; ++r)
        if (std::all_of(image + r * CardBlockSize, image + (r + 1) * CardBlockSize,
                        [](uint8_t b) { return b == 0; }))
            row = r;
    if (row < 0)
        return kResultOk;
    const CardAddress target =
        CardTable().MapCardAddress(32 + 16 * static_cast<uint32_t>(row), m_applicationId);
    const CardAddress spare = CardTable().MapCardAddress(112, m_applicationId);
    if (!target.Valid() || !spare.Valid()) {
        status = 0;
        return kResultOk;
    }
    if (target.sector != spare.sector) {
        const uint8_t result = LoginSector(m_port, status, target.sector);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
    }
    return CmdWriteMemory(m_port, m_job, m_link, target.device, image + 5 * CardBlockSize, CardBlockSize, 0,
                          status);
}

uint8_t CKvThread::ReadCard() {
    std::vector<uint16_t> dump;
    if (m_operation == CodeReadPages)
        dump.assign(kCardDumpCells, 0xFFFF);
    bool allowed = true;
    if (m_operation == CodeReadMasterKey && m_accessKeyType != 25 && m_accessKeyType != 26) {
        allowed = false;
    } else if (m_deviceType == 128 && m_operation != CodeReadPages) {
        m_keyType = 27;
        allowed = false;
    } else if (m_deviceType == 32) {
        SetStatus(StatusInfo, Msg(757));
        allowed = false;
    }
    if (allowed && m_statusCode == StatusNone) {
        m_applicationId = FindApplicationByLogin(false);
        if (m_applicationId == 0 && m_statusCode == StatusNone)
            SetStatus(StatusError, Msg(102));
    }

    m_cardWord = 0;
    uint8_t image[kCardImageSize] = {};
    size_t imageAt = 0;
    bool described = false;
    const int passes = m_operation == CodeReadPages ? 1 : 2;
    const bool memoryWindow = m_operation == CodeReadPages;
    for (int pass = 0; pass < passes && allowed && m_statusCode == StatusNone; ++pass) {
        m_cardGroupIndex = 0;
        for (int sector = 0; sector < CardSectors && m_statusCode == StatusNone; ++sector) {
            const CardSector& s = CardTable()[sector];
            const bool otherApplication = s.state == SectorApplication && s.applicationId != m_applicationId;
            const bool freeSector = s.state == SectorFree && sector != 0;
            if (otherApplication || freeSector || (sector == 0 && !memoryWindow) ||
                (s.state == SectorHolder && pass == 0 && !memoryWindow))
                continue;
            enum State {
                Login = 4,
                Image = 29,
                Holder = 30,
                Describe = 27,
                Group = 10,
                Credit = 11,
                Dump = 19
            };
            State state = Login;
            int first = 0, last = 0;
            for (bool done = false; !done;) {
                if (IsStopRequested()) {
                    m_stopFlag->store(0);
                    m_statusCode = StatusStopped;
                    break;
                }
                uint8_t status = kStatusAccepted;
                uint8_t result = kResultOk;
                std::string refusal = Msg(103);
                State next = state;
                switch (state) {
                case Login:
                    result = LoginSector(m_port, status, sector);
                    refusal = SectorMessage(817, sector);
                    next = memoryWindow              ? Dump
                           : pass == 0               ? Image
                           : s.state == SectorHolder ? Holder
                                                     : Describe;
                    break;
                case Image:
                    // The image keeps the first five sectors of the application.
                    if (imageAt + HolderSize <= kCardImageSize)
                        result = ReadSectorImage(m_port, status, sector, image + imageAt);
                    imageAt += HolderSize;
                    done = true;
                    break;
                case Holder:
                    result = ReadHolderSector(m_port, status, sector);
                    done = true;
                    break;
                case Describe:
                    if (!described) {
                        if (!m_configuration) {
                            status = 0;
                        } else {
                            result = LoadCardDescription(status, *m_configuration, false);
                            if (result == kResultOk && status == kStatusAccepted &&
                                !IsTypeSupported(m_keyType)) {
                                SetStatus(StatusError, Msg(215));
                                done = true;
                            }
                        }
                        described = true;
                    }
                    next = Group;
                    break;
                case Group:
                    result = ReadCardGroup(m_port, status, *m_configuration, first, last);
                    if (first < 0)
                        done = true;
                    next = Credit;
                    break;
                case Credit:
                    result = ReadCreditRecords(m_port, status, *m_configuration, 0, first, last);
                    refusal = Msg(210);
                    if (first == last || IsNextGroupInOtherSector(*m_configuration, last, sector))
                        done = true;
                    next = Group;
                    break;
                case Dump:
                    for (int block = 0; block < CardDataBlocks && result == kResultOk && status == 1;
                         ++block) {
                        uint8_t bytes[CardBlockSize] = {};
                        result = CmdReadMemory(m_port, m_job, m_link,
                                               static_cast<uint32_t>(sector * 4 + block) << 24, CardBlockSize,
                                               bytes, status);
                        if (result == kResultOk && status == kStatusAccepted)
                            for (int i = 0; i < CardBlockSize; ++i)
                                dump[static_cast<size_t>((sector * 4 + block) * CardBlockSize + i)] =
                                    bytes[i];
                    }
                    done = true;
                    break;
                }
                uint8_t failure = kResultOk;
                if (!CardStepAccepted(result, status, refusal, failure)) {
                    if (failure != kResultOk)
                        return failure;
                    break;
                }
                state = next;
            }
        }
        if (pass == 0 && !memoryWindow && m_statusCode == StatusNone) {
            uint8_t status = 0;
            const uint8_t result = RestoreCardRow(status, image);
            uint8_t failure = kResultOk;
            if (!CardStepAccepted(result, status, Msg(103), failure) && failure != kResultOk)
                return failure;
        }
    }
    if (memoryWindow && m_owner)
        m_owner->SetReadBuffer(std::move(dump));
    if (!memoryWindow && m_statusCode == StatusNone && m_configuration)
        if (CMemVar* text = FindMemVarById(*m_configuration, 911))
            text->SetFromString(m_cardHolderText, 0, false);
    // Every sector of the application read: the card settles the changes in doubt kept for cards.
    const bool readWhole =
        m_operation == CodeReadKey && described && m_statusCode == StatusNone && m_configuration;
    StoreKeyData(m_configuration, m_keys.pin1, m_keys.pin2, m_keys.pin1, m_keys.pin2);
    const uint8_t result = EndSession();
    if (result == kResultOk && readWhole)
        SettleOnRead(*m_configuration, true);
    return result;
}

uint8_t CKvThread::CardCredit() {
    if (m_deviceType == 32)
        SetStatus(StatusError, Msg(757));
    else if (m_deviceType == 128)
        SetStatus(StatusError, Msg(137) + Msg(138));
    if (m_statusCode == StatusNone) {
        m_applicationId = FindApplicationByLogin(false);
        if (m_applicationId == 0 && m_statusCode == StatusNone)
            SetStatus(StatusError, Msg(102));
    }
    bool firstWrite = true;
    bool described = false;
    // Once the unit has accepted the credit record, part of the change is on the card: a stop or a
    // failure before the last group's write was accepted leaves the card holding the new credit
    // beside records not yet rewritten, and the outcome is unknown (nothing counted); after it, the
    // card holds the whole change and it is done.
    bool creditDone = false;
    const auto groupsLeft = [&] {
        int first = m_cardGroupIndex, last = 0;
        return m_configuration && NextGroupRange(*m_configuration, first, last) != 0;
    };
    bool ended = false;
    // A stop or failure once the credit record was accepted: unknown while groups are still to go,
    // else the change done (nullopt: the operation ends as it stands).
    const auto endAfterCredit = [&]() -> std::optional<uint8_t> {
        if (groupsLeft()) {
            m_addedCredit = m_deletedCredit = 0;
            return UnknownOutcome();
        }
        ended = true;
        return std::nullopt;
    };
    m_cardGroupIndex = 0;
    for (int sector = 0; sector < CardSectors && !ended && m_statusCode == StatusNone && m_configuration;
         ++sector) {
        const CardSector& s = CardTable()[sector];
        if (s.state != SectorApplication || s.applicationId != m_applicationId)
            continue;
        enum State { Login = 4, Describe = 27, Read = 11, Change = 13 };
        State state = Login;
        int first = 0, last = 0;
        CMemVarList& list = *m_configuration;
        for (bool done = false; !done;) {
            if (IsStopRequested()) {
                m_stopFlag->store(0);
                if (creditDone) {
                    if (const std::optional<uint8_t> unknown = endAfterCredit())
                        return *unknown;
                    break;
                }
                m_statusCode = StatusStopped;
                break;
            }
            uint8_t status = kStatusAccepted;
            uint8_t result = kResultOk;
            std::string refusal = Msg(210);
            State next = state;
            switch (state) {
            case Login:
                result = LoginSector(m_port, status, sector);
                refusal = SectorMessage(817, sector);
                next = Describe;
                break;
            case Describe:
                refusal = Msg(103);
                next = Read;
                if (described)
                    break;
                described = true;
                result = LoadCardDescription(status, list, true);
                if (result == kResultOk && status == kStatusAccepted && !IsCreditAllowed(m_keyType, list)) {
                    SetStatus(StatusError, Msg(137) + Msg(138));
                    done = true;
                }
                break;
            case Read:
                first = m_cardGroupIndex;
                if (!NextGroupRange(list, first, last)) {
                    done = true;
                    break;
                }
                m_cardGroupIndex = std::max(first, last) + 1;
                result = ReadCreditRecords(m_port, status, list, 0, first, last);
                if (m_operation == CodeReadCredit) {
                    done = first == last || IsNextGroupInOtherSector(list, last, sector);
                    next = Read;
                } else {
                    next = Change;
                }
                break;
            case Change: {
                // The card's records as read, for the read-back of a write that fails.
                CMemVarList before;
                CKvConfFile::CopyVarList(list, before);
                if (!ApplyCreditChange(first, last)) { // it tells why
                    done = true;
                    break;
                }
                result = WriteVariables(m_port, status, list, firstWrite, first, last);
                creditDone = creditDone || m_creditWrite.creditDone;
                // The credit record went out and its write was left unanswered or stopped: the
                // unit may have done it.
                if (!creditDone && m_creditWrite.records[0] &&
                    (result != kResultOk || status == kStatusNoAnswer)) {
                    int nextFirst = m_cardGroupIndex, nextLast = 0;
                    const bool more = NextGroupRange(list, nextFirst, nextLast) != 0;
                    return CreditWriteFailed(list, before, result, first, last, more);
                }
                if (result == kResultOk && status == kStatusAccepted)
                    firstWrite = false;
                done = first == last || IsNextGroupInOtherSector(list, last, sector);
                next = Read;
                break;
            }
            }
            uint8_t failure = kResultOk;
            if (!CardStepAccepted(result, status, refusal, failure)) {
                if (creditDone) {
                    if (const std::optional<uint8_t> unknown = endAfterCredit())
                        return *unknown;
                    break;
                }
                if (failure != kResultOk)
                    return failure;
                break;
            }
            state = next;
        }
    }
    if (creditDone)
        SetStatus(StatusNone, std::string());
    const bool changed = m_operation != CodeReadCredit && m_statusCode == StatusNone && m_configuration;
    if (changed)
        CountCreditChange(*m_configuration);
    else
        AddCreditTotals();
    return m_operation != CodeReadCredit ? EndSessionKeepingChange() : EndSession();
}

} // namespace kestrix::operations
