// The worker's steps on the sectors of a Mifare card: logging into a sector with the keys its
// record allows, writing its trailer, the application directory, the card-holder sector, zeroing
// a sector and writing a span of variables, and the card part of connecting.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

// An address no card has (block 255): the unit refuses it, so a variable for which the
// application has no sector is never read or written somewhere else.
constexpr uint32_t kNoCardAddress = 0xFF000000;
constexpr int kWritingCardMemoryMsg = 894;

uint32_t BlockAddress(int block) {
    return static_cast<uint32_t>(block) << 24;
}

} // namespace

std::string CKvThread::SectorMessage(int message, int sector) const {
    return Msg(message).empty() ? std::string() : m_messages->Format(message, sector);
}

uint32_t CKvThread::MapCardAddress(uint32_t address) const {
    const CardAddress mapped = CardTable().MapCardAddress(address, m_applicationId);
    return mapped.Valid() ? mapped.device : kNoCardAddress;
}

SectorKeyInputs CKvThread::CardKeyInputs() const {
    SectorKeyInputs in;
    in.deviceType = m_deviceType;
    in.keyType = m_keyType;
    in.accessKeyType = m_accessKeyType;
    in.operation = m_operation;
    in.var900 = m_keys.accessKey1;
    in.var901 = m_keys.accessKey2;
    in.var2 = m_keys.pin1;
    in.var3 = m_keys.pin2;
    if (m_hasInstallation)
        in.applicationKeyA = m_installation.mifareKeyA;
    return in;
}

uint8_t CKvThread::LoginSector(uint8_t port, uint8_t& status, int sector) {
    SetStatusText(Msg(107));
    const CardSector& s = CardTable()[sector];
    const auto block = static_cast<uint8_t>(sector * 4 + 3);
    struct Try {
        uint8_t bit;
        uint8_t keyType; // 0 key A, 1 key B
        KeyDescriptor key;
    };
    const Try tries[] = {
        {LoginTry::PreviousKey, s.keySet, s.PreviousKey()}, {LoginTry::TargetKey, s.keySet, s.TargetKey()},
        {LoginTry::UnitKeyS, 0, KeyDescriptor::Unit('S')},  {LoginTry::UnitKeyP, 1, KeyDescriptor::Unit('P')},
        {LoginTry::UnitKeyT, 0, KeyDescriptor::Unit('T')},
    };
    for (const Try& t : tries) {
        if (!(s.loginMask & t.bit))
            continue;
        const SectorKey bytes = t.key.selector ? SectorKey{} : t.key.key;
        const uint8_t result =
            CmdLoginSector(port, m_job, m_link, status, block, t.keyType, t.key.selector, bytes.data());
        if (result != kResultOk)
            return result;
        if (status == kStatusAccepted) {
            m_lastLogin = {t.keyType, t.key};
            return kResultOk;
        }
    }
    // No key opens the sector: this is the refusal.
    DdcmpShowStatus(m_job, LinkMessage::Refused);
    status = 0;
    return kResultOk;
}

uint8_t CKvThread::WriteTrailer(uint8_t port, uint8_t& status, int sector) {
    const CardSector& s = CardTable()[sector];
    const SectorKey keyA = s.targetKeyA.selector ? SectorKey{} : s.targetKeyA.key;
    const SectorKey keyB = s.targetKeyB.selector ? SectorKey{} : s.targetKeyB.key;
    return CmdWriteTrailer(port, m_job, m_link, status, static_cast<uint8_t>(sector * 4 + 3),
                           s.targetKeyA.selector, s.targetKeyB.selector, keyA.data(), keyB.data(),
                           s.access.data());
}

uint8_t CKvThread::ReadMad(uint8_t port, uint8_t& status) {
    m_madHeld.clear();
    // The card's serial number, in the maker's block before the directory: a unit that refuses it
    // leaves the card told apart by its data alone. A unit that does not answer fails the reading
    // as any read it leaves unanswered: the card read on without its number would be asked about,
    // or noted, as if no number told it apart.
    m_cardSerial.reset();
    uint8_t maker[CardBlockSize] = {};
    const uint8_t serialRead =
        CmdReadMemory(port, m_job, m_link, BlockAddress(0), CardBlockSize, maker, status);
    if (serialRead != kResultOk || status == kStatusNoAnswer)
        return serialRead;
    if (status == kStatusAccepted)
        m_cardSerial = static_cast<uint32_t>(maker[0]) << 24 | static_cast<uint32_t>(maker[1]) << 16 |
                       static_cast<uint32_t>(maker[2]) << 8 | maker[3];
    uint8_t mad[MadSize] = {};
    for (int block : {1, 2}) {
        const uint8_t result = CmdReadMemory(port, m_job, m_link, BlockAddress(block), CardBlockSize,
                                             mad + (block - 1) * CardBlockSize, status);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
    }
    m_madHeld.assign(mad, mad + MadSize);
    if (!CardTable().ParseMad(mad, CardKeyInputs()))
        status = 0;
    return kResultOk;
}

uint8_t CKvThread::WriteMad(uint8_t port, uint8_t& status) {
    if (m_madHeld.size() != MadSize) {
        // What the directory held, for the read-back of a write that fails.
        uint8_t held[MadSize] = {};
        for (int block : {1, 2}) {
            const uint8_t result = CmdReadMemory(port, m_job, m_link, BlockAddress(block), CardBlockSize,
                                                 held + (block - 1) * CardBlockSize, status);
            if (result != kResultOk || status != kStatusAccepted) {
                m_tableJournal.reached = false; // nothing written
                return result;
            }
        }
        m_madHeld.assign(held, held + MadSize);
    }
    const auto mad = CardTable().BuildMad();
    uint8_t result =
        CmdWriteMemory(port, m_job, m_link, BlockAddress(1), mad.data(), CardBlockSize, 0, status);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    m_tableJournal.touched = true;
    const auto changes = [&](int block) {
        return !std::equal(mad.begin() + block * CardBlockSize, mad.begin() + (block + 1) * CardBlockSize,
                           m_madHeld.begin() + block * CardBlockSize);
    };
    // The gate is told of a write that changed the card: one taken as the card held it did not.
    if (changes(0)) {
        m_tableJournal.changed = true;
        GateMarkWritten();
    }
    result = CmdWriteMemory(port, m_job, m_link, BlockAddress(2), mad.data() + CardBlockSize, CardBlockSize,
                            0, status);
    if (result == kResultOk && status == kStatusAccepted && changes(1)) {
        m_tableJournal.changed = true;
        GateMarkWritten();
    }
    return result;
}

uint8_t CKvThread::WriteMadStep(uint8_t port, uint8_t& status, int) {
    return WriteMad(port, status);
}

uint8_t CKvThread::ReadHolderSector(uint8_t port, uint8_t& status, int sector) {
    uint8_t data[HolderSize] = {};
    if (uint8_t result = ReadSectorImage(port, status, sector, data); result != kResultOk || status != 1)
        return result;
    const auto text = DecodeHolderItems(data, HolderSize);
    if (!text) {
        // Items that run past the sector or a text too long for the record: not a holder sector
        // this program can show.
        status = 0;
        return kResultOk;
    }
    CardTable()[sector].holderText = *text;
    m_cardHolderText = *text;
    return kResultOk;
}

uint8_t CKvThread::ReadSectorImage(uint8_t port, uint8_t& status, int sector, uint8_t* destination) {
    for (int block = 0; block < CardDataBlocks; ++block) {
        const uint8_t result = CmdReadMemory(port, m_job, m_link, BlockAddress(sector * 4 + block),
                                             CardBlockSize, destination + block * CardBlockSize, status);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
    }
    return kResultOk;
}

uint8_t CKvThread::ClearSectorBlocks(uint8_t port, uint8_t& status, int sector) {
    // What the sector held, for the read-back of a write that fails.
    uint8_t held[HolderSize] = {};
    if (const uint8_t result = ReadSectorImage(port, status, sector, held);
        result != kResultOk || status != kStatusAccepted) {
        m_tableJournal.reached = false; // nothing written
        return result;
    }
    if (m_tableJournal.current < m_tableJournal.parts.size())
        m_tableJournal.parts[m_tableJournal.current].before.assign(held, held + HolderSize);
    const uint8_t zeros[CardBlockSize] = {};
    for (int block = 0; block < CardDataBlocks; ++block) {
        const uint8_t result = CmdWriteMemory(port, m_job, m_link, BlockAddress(sector * 4 + block), zeros,
                                              CardBlockSize, 0, status);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
        m_tableJournal.touched = true;
        const std::vector<uint8_t>& before = m_tableJournal.parts[m_tableJournal.current].before;
        if (before.size() != HolderSize ||
            !std::all_of(before.begin() + block * CardBlockSize, before.begin() + (block + 1) * CardBlockSize,
                         [](uint8_t b) { return b == 0; })) {
            m_tableJournal.changed = true;
            GateMarkWritten();
        }
    }
    return kResultOk;
}

uint8_t CKvThread::WriteCardVariables(uint8_t port, uint8_t& status, CMemVarList& list, int first, int last) {
    // A card's words: the keys' text says "key memory".
    SetStatusText(Msg(kWritingCardMemoryMsg));
    const CMemVar* from = list.GetAt(static_cast<size_t>(first));
    const CMemVar* to = list.GetAt(static_cast<size_t>(last));
    CMemVarCvrt cvrt(m_installation.cipherKey);
    std::optional<MemImage> image;
    if (from && to)
        image = cvrt.VarsToMem(list, from->GetId(), to->GetId());
    if (!image) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    return CmdWriteMemory(port, m_job, m_link, MapCardAddress(image->offset), image->bytes.data(),
                          static_cast<uint16_t>(image->bytes.size()), 0, status);
}

uint8_t CKvThread::ReadCardHolder() {
    const int holder = CardTable().HolderSector();
    if (holder < 0)
        return kResultOk;
    CardSector& record = CardTable()[holder];
    record.keySet = 0;
    uint8_t status = 0;
    uint8_t result = LoginSector(m_port, status, holder);
    if (result != kResultOk)
        return result;
    if (status != kStatusAccepted) {
        record.holderText = Msg(843);
        return kResultOk;
    }
    result = ReadHolderSector(m_port, status, holder);
    if (result != kResultOk)
        return result;
    if (status != kStatusAccepted) {
        SetStatus(StatusError, Msg(103));
        // A card taken off before a Format or an added application wrote anything is told so.
        if (m_operation != CodeReadCardHolder)
            TellTakenBeforeWrite(result, status);
    }
    return kResultOk;
}

uint8_t CKvThread::RewriteSector(int sector, uint8_t (CKvThread::*write)(uint8_t, uint8_t&, int)) {
    enum class Step { Login, Write, Trailer };
    for (Step step : {Step::Login, Step::Write, Step::Trailer}) {
        if (IsStopRequested()) {
            m_stopFlag->store(0);
            m_statusCode = StatusStopped;
            return kResultOk;
        }
        uint8_t status = 0;
        uint8_t result = kResultOk;
        switch (step) {
        case Step::Login:
            // The card on the unit is the card read, or nothing more is written.
            if (const std::optional<uint8_t> other = CardGateLogin(sector, status, result)) {
                m_gateOutcome = *other;
                return *other;
            }
            break;
        case Step::Write:
            // Nothing written: the status says why.
            if (!BeginCardWrite())
                return kResultOk;
            m_tableJournal.reached = true;
            result = (this->*write)(m_port, status, sector);
            break;
        case Step::Trailer:
            result = WriteTrailer(m_port, status, sector);
            break;
        }
        // A write that went out may have reached the card, accepted or not: the unit may refuse a
        // write it did (a read before the write that failed leaves the part not reached).
        if (step != Step::Login && (step != Step::Write || m_tableJournal.reached))
            m_tableJournal.touched = true;
        uint8_t failure = kResultOk;
        const std::string refusal = step == Step::Login ? SectorMessage(817, sector) : Msg(209);
        if (!CardStepAccepted(result, status, refusal, failure)) {
            // Refused before any write was taken: another card put on gets nothing.
            if (const std::optional<uint8_t> other =
                    CardGateAfterRefusal(result, status, step != Step::Login)) {
                m_gateOutcome = *other;
                return *other;
            }
            m_tableJournal.cause = CauseOf(result, status);
            // A card taken off before anything of the table was written is told so.
            if (!m_tableJournal.touched && !m_cardJournal.sent)
                TellTakenBeforeWrite(result, status);
            return failure;
        }
        if (step != Step::Login)
            GateWriteTaken(static_cast<uint32_t>(m_tableJournal.current));
        if (step == Step::Trailer && m_tableJournal.current < m_tableJournal.parts.size() &&
            m_tableJournal.parts[m_tableJournal.current].keyChanges) {
            m_tableJournal.changed = true;
            GateMarkWritten();
        }
        if (step == Step::Login && m_tableJournal.current < m_tableJournal.parts.size()) {
            const CardSector& s = CardTable()[sector];
            m_tableJournal.parts[m_tableJournal.current].keyChanges =
                m_lastLogin != std::pair<uint8_t, KeyDescriptor>{s.keySet, s.TargetKey()};
        }
    }
    return kResultOk;
}

std::string CKvThread::CardPutOnText() {
    const std::string serial = m_gate.serialSeen ? InDoubtRecords::SerialText(*m_gate.serialSeen) : "-";
    const auto format = [&](int message, auto... args) {
        return m_messages ? m_messages->Format(message, args...) : std::string();
    };
    // The writes since the last look at the card: the table's part they belong to (an application
    // written alone: its own change).
    int id = m_cardJournal.changeId;
    if (m_tableJournal.active) {
        id = 0;
        if (m_gate.lastTaken < m_tableJournal.parts.size()) {
            const TableJournal::Part& part = m_tableJournal.parts[m_gate.lastTaken];
            // The directory is written in the login that looked at the card: on no other card.
            if (part.directory)
                return Msg(kOtherCardUntouchedMsg);
            if (part.applicationId == 0)
                return format(kCardMayHaveSectorClearedMsg, part.sector, serial.c_str()) + "\n" +
                       Msg(kReadBothCardsMsg);
            id = part.changeId;
        }
    }
    // The application's change noted under the card put on too (without the write's mark, which
    // would prove the whole change): its reading settles it, as the card's own note; the card
    // taken off keeps its note.
    InDoubtRecords& records = ChangesInDoubt();
    const std::optional<InDoubtRecords::Record> change = id != 0 ? records.Find(id) : std::nullopt;
    std::string why;
    if (change && m_gate.serialSeen) {
        InDoubtRecords::Record other = *change;
        other.state = InDoubtRecords::State::Unknown;
        other.serial = m_gate.serialSeen;
        other.mark.reset();
        other.before.reset();
        other.earlierFormMark.reset();
        other.logLength = 0;
        other.logLine.clear();
        other.totalsBefore = {};
        int number = 0;
        if (records.Add(std::move(other), number))
            return format(kCardMayHoldNotedMsg, serial.c_str()) + "\n" + Msg(kReadBothCardsMsg);
        why = records.SaveFailureIn(m_messages);
    }
    return format(kCardMayHoldNotNotedMsg, serial.c_str()) + (why.empty() ? "" : " " + why) + "\n" +
           Msg(kReadBothCardsMsg);
}

uint8_t CKvThread::WriteMadSector() {
    return RewriteSector(0, &CKvThread::WriteMadStep);
}

uint8_t CKvThread::ClearSector(int sector) {
    return RewriteSector(sector, &CKvThread::ClearSectorBlocks);
}

uint8_t CKvThread::ConnectCard(uint8_t& answer) {
    CardSectorTable& table = CardTable();
    if (m_operation == CodeReadCardHolder && m_deviceType == 32) {
        table.ClearCardLayout();
        table.SetHolderDefault();
        table.SetAllSectorKeys(0, CardKeyInputs());
        return kResultOk;
    }
    if ((m_operation == CodeProgram || m_operation == CodeAddApplication) && m_deviceType == 32)
        table.InitCardLayout();
    const bool reading =
        m_operation == CodeReadCardHolder || m_operation == CodeReadPages || m_operation == CodeReadKey;
    table.SetAllSectorKeys(reading ? 1 : 0, CardKeyInputs());
    if (m_deviceType != 64 && m_deviceType != 128)
        return kResultOk;
    const auto failed = [&](uint8_t result, const std::string& text) -> std::optional<uint8_t> {
        if (result != kResultOk)
            return result;
        if (answer == kStatusNoAnswer)
            return kResultError;
        if (answer != kStatusAccepted) {
            SetStatus(StatusError, text);
            // A card taken off before a writing operation wrote anything is told so.
            if (!reading && m_operation != CodeReadCredit)
                TellTakenBeforeWrite(result, answer);
            return kResultOk;
        }
        return std::nullopt;
    };
    if (const auto end = failed(LoginSector(m_port, answer, 0), SectorMessage(817, 0)))
        return *end;
    if (const auto end = failed(ReadMad(m_port, answer), Msg(762)))
        return *end;
    // The table the card dialog edits is this card's: its write goes to this card only.
    if (m_operation == CodeReadCardHolder)
        table.SetReadSerial(m_cardSerial);
    return kResultOk;
}

} // namespace kestrix::operations
