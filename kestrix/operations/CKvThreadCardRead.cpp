// Reading a Mifare card (its application's variables, credit records and card-holder text) and
// changing its credit. Both find the application that the card's keys open and then visit the
// sectors of that application one step at a time.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/InDoubtTexts.h"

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
        SettleMedium(*m_configuration, true);
    return result;
}

uint8_t CKvThread::CardCredit() {
    if (m_deviceType == 32)
        SetStatus(StatusError, Msg(757));
    else if (m_deviceType == 128)
        SetStatus(StatusError, Msg(137) + Msg(138));
    if (m_statusCode == StatusNone) {
        m_applicationId = FindApplicationByLogin(false);
        if (m_applicationId == 0 && m_statusCode == StatusNone) {
            SetStatus(StatusError, Msg(102));
            // A card taken off before the credit change wrote anything is told so.
            if (m_operation != CodeReadCredit)
                TellTakenBeforeWrite(kResultOk, kStatusRefused);
        }
    }
    // The card on the unit must be the card the credit window shows, told by its serial number:
    // another card, of the same credit too, is left as it is. The card is looked at again as each
    // sector is opened for its credit, after every refusal and in the read-back.
    if (m_operation != CodeReadCredit && m_statusCode == StatusNone) {
        const std::optional<uint32_t> shown = m_owner ? m_owner->GetMediumShown().serial : std::nullopt;
        // The window showed a key: a card is another medium, whatever it holds.
        if ((m_owner && m_owner->GetMediumShown().IsKey()) ||
            (shown && m_cardSerial && *shown != *m_cardSerial))
            return AnotherMediumNothingWritten();
        if (const std::optional<uint32_t> read = shown ? shown : m_cardSerial)
            ArmCardGate(*read);
    }
    bool firstWrite = true;
    bool described = false;
    // From the first credit write on, End waits for the card to be settled, and a failure or a
    // refusal is settled by what the card holds, read back against the whole change.
    m_cardJournal = CardJournal{};
    // The card's records as read, before their change, for the read-back.
    std::shared_ptr<CMemVarList> held;
    // The change as noted: the groups before the one holding the credit variable leave the amount
    // to come, so the note is made again once the credit's group has set it.
    std::optional<MediumChange> noted;
    // The card as read before its first write: each group's values as read, before they change.
    std::optional<InDoubtRecords::MediumState> before;
    std::unique_ptr<CMemVarList> seen;
    // The note could not be made again with the credit's amount: nothing more is written.
    bool renoteFailed = false;
    const auto writeCredit = [&](uint8_t& status, CMemVarList& list, int first, int last) {
        MediumChange change = CardCreditChange(list);
        // The card's first contact: the changes in doubt it may hold are settled once what tells
        // it apart is read (a group at a time), by the card as it was before this change.
        if (!before && seen) {
            // The records of the groups after this one tell a whole write from one cut short: they
            // are read ahead, before this group is written.
            const int judged = LastVariableJudged(list);
            const int next = std::max(first, last) + 1;
            bool read = next > judged;
            if (!read) {
                CMemVarList ahead;
                CKvConfFile::CopyVarList(list, ahead);
                uint8_t aheadStatus = 0;
                read = ReadCreditRecords(m_port, aheadStatus, ahead, 0, next, judged) == kResultOk &&
                       aheadStatus == kStatusAccepted;
                if (read)
                    KeepAsRead(ahead, *seen, next, judged);
            }
            if (read) {
                before = MediumStateOf(*seen);
                SettleMedium(*before, true);
            }
        }
        change.before = before;
        // The first write moves the AntyCopy counter on and fills with it.
        change.mark = firstWrite ? NextAntyCopy() : m_settings.antyCopy;
        if (!IsMediumWriteBegun()) {
            BeginMediumWrite();
            m_cardJournal.changeId = NoteChange(change);
            // No write starts without its note and counter on the disk (the status says why).
            if (m_cardJournal.changeId == 0) {
                EndMediumWrite();
                return kResultOk;
            }
            noted = change;
        } else if (noted && *noted != change) {
            // The note made again, in place, in one write of its record: one that cannot be
            // written leaves the old note (the same change, its amount as first noted), never two
            // notes of one change. Its mark is the counter's, on the disk since the first write.
            InDoubtRecords& records = ChangesInDoubt();
            if (const std::optional<InDoubtRecords::Record> old = records.Find(m_cardJournal.changeId)) {
                InDoubtRecords::Record renewed = *old;
                renewed.type = change.type;
                renewed.userCode = change.userCode;
                renewed.kind = change.kind;
                renewed.amount = change.amount;
                renewed.credit = change.credit;
                renewed.delta = change.delta;
                renewed.mark = change.mark;
                renewed.before = change.before;
                if (!records.Replace(renewed)) {
                    // Not written on: the card holds no more of the change than its note says.
                    SetStatus(StatusError,
                              (m_messages ? m_messages->Format(kRecordNotWrittenMsg, records.Path().c_str(),
                                                               records.SaveFailureIn(m_messages).c_str())
                                          : std::string()) +
                                  "\n" + Msg(kNothingWrittenCardMsg));
                    renoteFailed = true;
                    return kResultOk;
                }
                noted = change;
            }
        }
        const uint8_t result = WriteVariables(m_port, status, list, firstWrite, first, last);
        const CreditWrite& w = m_creditWrite;
        if (w.records[0] || w.records[1] || w.records[2] || !w.counter.empty())
            m_cardJournal.sent = true;
        m_cardJournal.credits.push_back({first, last, m_creditWrite, held});
        return result;
    };
    m_cardGroupIndex = 0;
    for (int sector = 0; sector < CardSectors && m_statusCode == StatusNone && m_configuration; ++sector) {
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
                m_statusCode = StatusStopped;
                break;
            }
            uint8_t status = kStatusAccepted;
            uint8_t result = kResultOk;
            std::string refusal = Msg(210);
            State next = state;
            switch (state) {
            case Login:
                if (m_operation == CodeReadCredit) {
                    result = LoginSector(m_port, status, sector);
                } else if (m_cardJournal.sent) {
                    // Part of the credit went out: another card found now may be the one that took it
                    // (put on as the sector before was opened), which only what it holds can tell,
                    // the write's own mark proving it the card written.
                    result = LoginSector(m_port, status, sector);
                    if (result == kResultOk && status == kStatusAccepted) {
                        const std::pair<uint8_t, KeyDescriptor> opened = m_lastLogin;
                        if (AnotherCardOnUnit()) {
                            m_cardJournal.cause = UnknownCause::Taken;
                            return CardCreditFailed(list, kResultOk);
                        }
                        m_lastLogin = opened;
                        const SectorKey key = opened.second.selector ? SectorKey{} : opened.second.key;
                        result = CmdLoginSector(m_port, m_job, m_link, status,
                                                static_cast<uint8_t>(sector * 4 + 3), opened.first,
                                                opened.second.selector, key.data());
                    }
                } else if (const std::optional<uint8_t> other = CardGateLogin(sector, status, result)) {
                    // Another card on the unit: nothing more is written (the card read, if it took
                    // part of the change, is not known, its note kept).
                    m_addedCredit = m_deletedCredit = 0;
                    return *other;
                }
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
                held = std::make_shared<CMemVarList>();
                CKvConfFile::CopyVarList(list, *held);
                if (!seen) {
                    seen = std::make_unique<CMemVarList>();
                    CKvConfFile::CopyVarList(list, *seen);
                }
                KeepAsRead(list, *seen, first, last);
                if (m_operation == CodeReadCredit) {
                    done = first == last || IsNextGroupInOtherSector(list, last, sector);
                    next = Read;
                } else {
                    next = Change;
                }
                break;
            case Change: {
                if (!ApplyCreditChange(first, last)) { // it tells why
                    done = true;
                    break;
                }
                result = writeCredit(status, list, first, last);
                // Not written: its note could not be saved (the status says why).
                if (m_statusCode != StatusNone && (!IsMediumWriteBegun() || renoteFailed)) {
                    done = true;
                    break;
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
                // Refused before any write was taken: another card put on gets nothing.
                if (m_operation != CodeReadCredit)
                    if (const std::optional<uint8_t> other =
                            CardGateAfterRefusal(result, status, state == Change))
                        return *other;
                // A card taken off before the credit change wrote anything is told so.
                if (!m_cardJournal.sent && m_operation != CodeReadCredit)
                    TellTakenBeforeWrite(result, status);
                // A write may have reached the card: what it holds decides.
                if (m_cardJournal.sent) {
                    m_cardJournal.cause = CauseOf(result, status);
                    return CardCreditFailed(list, result);
                }
                if (IsMediumWriteBegun()) {
                    // Nothing went out to the card yet.
                    DropChange(m_cardJournal.changeId);
                    EndMediumWrite();
                }
                if (failure != kResultOk)
                    return failure;
                break;
            }
            state = next;
        }
    }
    const bool changed = m_operation != CodeReadCredit && m_statusCode == StatusNone && m_configuration;
    // The card's credit read whole settles the changes in doubt it holds.
    if (m_operation == CodeReadCredit && m_statusCode == StatusNone && m_configuration && described) {
        SettleMedium(*m_configuration, true);
        // The window that shows the credit writes only this card.
        if (m_owner && m_cardSerial) {
            MediumShown shown;
            shown.serial = m_cardSerial;
            m_owner->SetMediumShown(std::move(shown));
        }
    }
    if (!changed) {
        // Ended otherwise once a write went out: what the card holds decides.
        if (m_cardJournal.sent && m_configuration)
            return CardCreditFailed(*m_configuration, kResultOk);
        if (IsMediumWriteBegun()) {
            DropChange(m_cardJournal.changeId);
            EndMediumWrite();
        }
        AddCreditTotals();
        return EndSession();
    }
    CountChange(m_cardJournal.changeId, *m_configuration, CreditTotalsDelta());
    m_addedCredit = m_deletedCredit = 0;
    const uint8_t end = EndSessionKeepingChange();
    EndMediumWrite();
    return end;
}

CKvThread::Totals CKvThread::CreditTotalsDelta() const {
    Totals delta{};
    const bool euro = m_owner && m_owner->GetCurrencyFlag() != 0;
    delta[euro ? TotalEuroAdded : TotalNcuAdded] = m_addedCredit;
    delta[euro ? TotalEuroDeleted : TotalNcuDeleted] = m_deletedCredit;
    return delta;
}

CKvThread::MediumChange CKvThread::CardCreditChange(const CMemVarList& list) const {
    MediumChange change;
    change.card = true;
    change.type = m_keyType;
    if (const CMemVar* code = FindMemVarById(list, 18))
        change.userCode = static_cast<uint16_t>(code->GetValue(0));
    change.kind = m_operationKind;
    change.amount = m_changedAmount;
    int mode = 0;
    if (const CMemVar* credit = CKvConfFile::GetDateModeVar(list, mode, nullptr))
        change.credit = credit->GetValue(0);
    change.delta = CreditTotalsDelta();
    return change;
}

CKvThread::MediumImage CKvThread::CardCreditImage(const CMemVarList& list) {
    MediumImage image;
    // The list's credit records (and the AntyCopy counter) among the positions of a group.
    const auto records = [&list](int first, int last) {
        std::vector<std::pair<int, int>> ranges;
        std::vector<uint32_t> heads;
        for (uint16_t id : {uint16_t{10}, uint16_t{58}, uint16_t{401}}) {
            size_t index = 0;
            const CMemVar* head = FindMemVarById(list, id, &index);
            if (!head || index < static_cast<size_t>(first) || index > static_cast<size_t>(last))
                continue;
            size_t end = index;
            while (end + 1 < list.GetSize() && list.GetAt(end + 1) &&
                   list.GetAt(end + 1)->GetOffset() < head->GetOffset() + 8)
                ++end;
            heads.push_back(head->GetOffset());
            ranges.emplace_back(static_cast<int>(index), static_cast<int>(end));
        }
        size_t index70 = 0;
        const CMemVar* v70 = FindMemVarById(list, 70, &index70);
        if (v70 && index70 >= static_cast<size_t>(first) && index70 <= static_cast<size_t>(last) &&
            std::none_of(heads.begin(), heads.end(), [&](uint32_t head) {
                return v70->GetOffset() >= head && v70->GetOffset() < head + 8;
            }))
            ranges.emplace_back(static_cast<int>(index70), static_cast<int>(index70));
        return ranges;
    };
    const uint8_t fill = m_cardJournal.fill.value_or(m_settings.antyCopy);
    const auto shared = std::make_shared<CMemVarList>();
    CKvConfFile::CopyVarList(list, *shared);
    int index = 0, first = 0, last = 0;
    while (true) {
        first = index;
        if (!NextGroupRange(list, first, last))
            break;
        index = std::max(first, last) + 1;
        const auto written = std::find_if(m_cardJournal.credits.begin(), m_cardJournal.credits.end(),
                                          [&](const CardJournal::Credit& c) { return c.first == first; });
        if (written != m_cardJournal.credits.end()) {
            // Written (or under way when it failed): the records as its write leaves them.
            CMemVarList expected;
            CKvConfFile::CopyVarList(list, expected);
            ApplyCreditWrite(expected, written->write);
            AddCreditSpans(image, expected, written->held.get(), first, last);
            continue;
        }
        // Not reached: it would have been read and its records written back as held, filled.
        for (const auto& [from, to] : records(first, last)) {
            std::optional<MediumSpan> span = SpanOf(list, from, to);
            if (!span) {
                image.spans.push_back(MediumSpan{-1, 0, 0, {}, {}, {}});
                continue;
            }
            const uint32_t offset = list.GetAt(static_cast<size_t>(from))->GetOffset();
            span->expected.clear();
            span->before.clear();
            span->expectedOf =
                ExpectedOfHeld(shared, offset, from, to, [this, fill, first, last](CMemVarList& l) {
                    ApplyCreditWrite(l, PlanCreditWrite(l, first, last, fill));
                });
            image.spans.push_back(std::move(*span));
        }
    }
    return image;
}

uint8_t CKvThread::CardCreditFailed(CMemVarList& list, uint8_t result) {
    const int id = m_cardJournal.changeId;
    MediumImage image = CardCreditImage(list);
    image.marked = m_cardJournal.fill.value_or(m_settings.antyCopy) != 0;
    image.writeAccepted = m_creditWrite.accepted > 0 ||
                          std::any_of(m_cardJournal.credits.begin(), m_cardJournal.credits.end(),
                                      [](const CardJournal::Credit& c) { return c.write.accepted > 0; });
    const std::optional<MediumHolds> holds = ReadBackMedium(image);
    if (holds == MediumHolds::Whole) {
        // The card holds the whole change: done, logged and counted.
        SetStatus(StatusNone, std::string());
        CountChange(id, list, CreditTotalsDelta());
        m_addedCredit = m_deletedCredit = 0;
        EndMediumWrite();
        return kResultOk;
    }
    m_addedCredit = m_deletedCredit = 0;
    if (holds == MediumHolds::None) {
        // None of it: the failure as it stood (a refusal with the unit's own reason).
        DropChange(id);
        EndMediumWrite();
        return EndOfFailedWrite(result);
    }
    return UnknownOutcome(m_cardJournal.cause);
}

} // namespace kestrix::operations
