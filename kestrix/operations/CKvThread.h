#pragma once
// The worker that runs one device operation behind the transfer dialog: it copies the settings
// in, opens the serial port, runs the operation of the dialog's operation code, reports the
// outcome, writes its results into the dialog, copies the settings back, closes everything and
// dismisses the dialog. It runs on a std::thread of its own; everything it shows goes through
// the WorkerHost, and it never touches a window.
//
// The hooks do nothing here; CKestrThread fills them with the program's settings and texts.
#include "kestrix/link/DdcmpLink.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/PinChangeCodes.h"
#include "kestrix/operations/TransferData.h"
#include "kestrix/operations/TransferOp.h"
#include "kestrix/operations/WorkerHost.h"
#include "kestrix/operations/WorkerSettings.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrix {
struct MemImage;
}

namespace kestrix::operations {

class CKvThread {
public:
    CKvThread();
    virtual ~CKvThread();
    CKvThread(const CKvThread&) = delete;
    CKvThread& operator=(const CKvThread&) = delete;

    void SetOwner(TransferData* owner) { m_owner = owner; }
    // The window side (status line, progress bar, boxes) and the stop flag.
    void SetControls(WorkerHost* host, std::atomic<int>* stopFlag);
    void SetPortName(std::string portName) { m_portName = std::move(portName); }
    // The installation's keys: the key-memory cipher key, the maker-key code, the link code.
    void SetInstallation(const InstallationValues& values) {
        m_installation = values;
        m_hasInstallation = true;
    }

    // Starts the thread (InitInstance, then Run); Join waits for its end.
    void Start();
    void Join();
    // The thread's body, callable directly (tests run it on the calling thread).
    bool InitInstance();
    int Run();

    // Results and state, for the operations and for tests.
    uint8_t GetStatusCode() const { return m_statusCode; }
    const std::string& GetStatusText() const { return m_statusText; }
    uint8_t GetLastResult() const { return m_lastResult; }
    uint32_t GetProcessedCount() const { return m_processedCount; }
    const WorkerSettings& Settings() const { return m_settings; }
    WorkerSettings& Settings() { return m_settings; }

    // --- Connecting -------------------------------------------------------------------------
    uint8_t OpenPort();
    uint8_t ConnectDevice(uint8_t& deviceType, int identifyOnly);
    uint8_t OpWrite();
    uint8_t OpRead();
    uint8_t OpCredit();
    uint8_t OpAutoAuditRead();
    uint8_t OpCard();
    uint8_t OpFileTransfer();
    int IsCardDevice() const { return m_deviceType == 32 || m_deviceType == 64 || m_deviceType == 128; }
    int IsCardKind32() const { return m_deviceType == 32; }

    // --- Services ---------------------------------------------------------------------------
    void LoadConfigFlags();
    void LoadKeyData();
    void StoreKeyData(CMemVarList* list, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    int PrepareVariables(bool first, int from, int to);
    // As PrepareVariables, on `into` in place of the working copy, the configuration left as it is
    // (the user code is not taken): what the write of the positions would send.
    void PrepareVariablesInto(CMemVarList& into, int from, int to);
    uint8_t WriteVariables(uint8_t port, uint8_t& answer, CMemVarList& list, bool first, int from, int to);
    // Sets the credit variable (when it lies in the positions) to what the operation asks, and
    // the added or deleted credit to what moves. 0, with the error status and its text set, when
    // the credit cannot take the change or would not reach the credit target.
    int ApplyCreditChange(int from, int to);
    // Decimals of the amounts of the key type (2 for a euro type, else the NCU setting).
    int CreditDecimals() const;
    // Decimals of the amounts of a type that is not a Euro type (the setting).
    int NcuDecimals() const;
    static int IsCreditAllowed(int type, const CMemVarList& list);
    uint8_t ReadAccessKeyCodes(uint8_t port, uint8_t& answer);
    uint8_t AccessKeyLockBlock(bool clear);
    uint8_t WaitForNextKey(uint8_t port, uint8_t& answer, uint8_t& deviceType);
    uint8_t WaitForKeyRemoval(uint8_t port, uint8_t& answer);
    // Asks the unit for its two status flags (DC), showing the text, until done(first, second)
    // holds, the user stops, or the unit fails or refuses (returned as it stands).
    uint8_t PollStatusFlags(uint8_t port, uint8_t& answer, int text,
                            bool (*done)(uint8_t first, uint8_t second));
    int IsEuroKey() const;
    // Just before a key or card that takes the configuration's user code is first written: the
    // template goes on past that code on disk first (WorkerHost::SaveNextUserCode). `taken`: the
    // code the medium takes when the configuration has already gone on from it. False when the
    // template could not go on: the status says why, and nothing may be written to the medium.
    bool SaveNextUserCode(std::optional<int32_t> taken = std::nullopt);
    uint8_t DetectKeyType(uint8_t port, uint8_t& status, CMemVarList& list, int& keyType,
                          std::string* descPath);

    // --- Key memory transfers and key codes -----------------------------------------------------
    uint8_t PresentKeyCode(uint8_t password1, uint8_t password2, uint8_t password3, uint16_t accessKey1,
                           uint16_t accessKey2, uint16_t pin1, uint16_t pin2, uint8_t& mask, uint8_t port,
                           uint8_t& status);
    uint8_t WriteKeyId(const CMemVarList& list, uint8_t port, uint8_t& status);
    uint8_t WriteGroups(uint8_t port, uint8_t& status, CMemVarList& list, int32_t firstId, int32_t lastId);
    // Whether the groups the last WriteGroups had accepted hold other bytes than `before` does.
    bool AcceptedGroupsChange(const CMemVarList& before) const;
    uint8_t ReadGroups(uint8_t port, uint8_t& status, CMemVarList& list);
    uint8_t ReadProtectedGroup(uint8_t port, uint8_t& status, CMemVarList& list);
    // A refused write of variables 5 and 6 (`marks`, over bytes of the key read from `readAt` as
    // `read` before it) settled by what the key holds of it.
    uint8_t SettleRefusedMarks(uint8_t port, uint8_t& status, const MemImage& marks, uint32_t readAt,
                               const std::vector<uint8_t>& read);
    uint8_t ReadAuditKeyHeader(uint8_t port, uint8_t& status, CMemVarList& list);
    // Writes the header block, then the clock block; `sent`, when given, counts the writes that
    // went out (the failing one included).
    uint8_t WriteAuditKeyHeader(uint8_t port, uint8_t& status, CMemVarList& list, int* sent = nullptr);
    uint8_t ReadCreditRecords(uint8_t port, uint8_t& status, CMemVarList& list, uint8_t check, int first,
                              int last);
    static int NextGroupRange(const CMemVarList& list, int& first, int& last);
    // Card address of a linear key-memory address of the current application; an address the
    // application has no sector for gives an address the unit refuses (see CKvThreadCard.cpp).
    uint32_t MapCardAddress(uint32_t address) const;

    // --- Mifare cards: sector transactions (CKvThreadCard.cpp) ------------------------------------
    CardSectorTable& CardTable() const { return *m_cardTable; }
    void SetCardTable(CardSectorTable* table) { m_cardTable = table; }
    SectorKeyInputs CardKeyInputs() const;
    uint8_t LoginSector(uint8_t port, uint8_t& status, int sector);
    uint8_t WriteTrailer(uint8_t port, uint8_t& status, int sector);
    uint8_t ReadMad(uint8_t port, uint8_t& status);
    uint8_t WriteMad(uint8_t port, uint8_t& status);
    uint8_t ReadHolderSector(uint8_t port, uint8_t& status, int sector);
    uint8_t ClearSectorBlocks(uint8_t port, uint8_t& status, int sector);
    uint8_t WriteCardVariables(uint8_t port, uint8_t& status, CMemVarList& list, int first, int last);
    uint8_t ReadCardHolder();
    uint8_t WriteMadSector();
    uint8_t ClearSector(int sector);
    uint8_t ConnectCard(uint8_t& answer);
    const std::string& CardHolderText() const { return m_cardHolderText; }
    uint16_t CurrentApplicationId() const { return m_applicationId; }

    // --- Mifare cards: operations (CKvThreadCardOps.cpp) -----------------------------------------
    uint8_t OpCardWrite();
    uint8_t WriteCard(uint8_t deviceType);
    uint8_t WriteCardData(uint8_t deviceType);
    uint8_t AddCardApplication(uint8_t deviceType);
    uint8_t ProgramCardApplication(uint8_t deviceType);
    uint8_t WriteApplication(uint16_t applicationId, CMemVarList* list);
    uint8_t UpdateApplication();
    bool CheckCardKind(uint8_t deviceType);
    uint8_t CheckKeyConflicts();
    uint16_t FindApplicationByLogin(bool previousKey);
    // Closes the session with the unit at the end of an operation: the link's failure as it
    // stands, 9 when the unit refused the close or the status is an error, the stop when stopped.
    uint8_t EndSession();
    // The same at the end of a change that was counted (the status clear): the change is on the
    // medium whatever the close does, so a close that fails is no failure of the operation.
    uint8_t EndSessionKeepingChange();
    // The card programmed counted: its log line (from the list) and the totals of a programmed card
    // (the programmed credit, the card), together; the change `id` settled.
    void AddCardTotals(int id, const CMemVarList& list);
    void AddCreditTotals();
    bool IsNextGroupInOtherSector(const CMemVarList& list, int position, int sector) const;
    uint8_t ReadCardGroup(uint8_t port, uint8_t& status, CMemVarList& list, int& first, int& last);
    uint8_t ReadCard();
    uint8_t CardCredit();

    // --- Key programming, reading and credit ------------------------------------------------
    uint8_t WriteKey(uint8_t deviceKind);
    uint8_t ReadKey(uint8_t deviceKind);
    uint8_t ReadKeyMemory(uint8_t port, uint8_t& status, CMemVarList& list);
    uint8_t LoadKeyDescription(uint8_t port, uint8_t& status, CMemVarList& list, bool keepUserCode);
    uint8_t ReadMemoryDump(uint8_t port, uint8_t& status, uint8_t deviceKind);
    uint8_t KeyCredit(uint8_t deviceKind);

    // --- Audit keys: historical audit files, automatic reading, file sending ----------------
    std::string MakeReportDir();
    uint8_t ReadAudit(uint8_t port, uint16_t first, uint16_t last, std::string& name, uint8_t& status);
    std::string GetHistoricalAuditName(const std::string& userCode) const;
    std::string GetHistoricalAuditTmpName(const std::string& userCode) const;
    uint8_t SendFilesToAuditKey(uint8_t deviceKind);
    uint8_t WriteFilesToAuditKey(uint8_t port, uint8_t& status, CMemVarList& list);
    // The local clock the operations read (file names, clocks, dates); tests inject one.
    void SetClock(std::function<std::time_t()> now) { m_now = std::move(now); }
    std::time_t Now() const { return m_now ? m_now() : std::time(nullptr); }

    // --- Operation log ----------------------------------------------------------------------
    // Appends the line; a line that cannot be written is counted with the file and the reason,
    // which the end of the run tells the operator.
    void AppendLogRecord(const CMemVarList& list);
    // A line of the log: its date (local time) and fields; Line() is the line without its end.
    struct LogRecord {
        std::string date;
        int32_t type = 0;
        std::optional<uint16_t> userCode; // none: the field is empty
        uint8_t kind = 0;
        uint16_t amount = 0;
        std::string Line() const;
    };
    // The line AppendLogRecord writes for the list now, not written.
    LogRecord MakeLogRecord(const CMemVarList& list) const;
    // Appends the line and tells the totals window; false when it could not be written (counted
    // as AppendLogRecord counts it).
    bool AppendLogLine(const LogRecord& record);
    // Appends the line to the operation log, whole or not at all; the error, 0 when it is there.
    int WriteLogLine(const LogRecord& record);
    uint32_t LostLogLines() const { return m_lostLogLines; }

    // --- A write that failed once it was sent (CKvThreadReadBack.cpp) ---------------------------
    // What the last credit write (WriteVariables) sent: the credit given to each record, and the
    // bytes of the AntyCopy counter (variable 70) at their address; and whether the unit accepted
    // the first record's, which holds the credit.
    // The whole write is noted before its first record goes out, so that a write stopped half way
    // is looked for whole: `fill` is the AntyCopy value the records are filled with, `programmed`
    // the credit a programming counts once the write is on the medium.
    struct CreditWrite {
        std::array<std::optional<int32_t>, 3> records;
        uint32_t counterAddress = 0;
        std::vector<uint8_t> counter;
        uint8_t fill = 0;
        int32_t programmed = 0;
        int accepted = 0; // writes of it the unit accepted
    };
    // The credit write of the positions `from` to `to` (-1: all) of the list, with the records
    // filled with `fill`: what WriteVariables sends, nothing sent.
    CreditWrite PlanCreditWrite(const CMemVarList& list, int from, int to, uint8_t fill) const;
    // Gives the variables of the list the values the medium holds once the credit write is done:
    // each record's credit in the word its mode selects, the mode, the validity byte and the
    // record's counter byte as the unit's fill leaves them, and the AntyCopy counter (70).
    static void ApplyCreditWrite(CMemVarList& list, const CreditWrite& write);

    // --- End while a medium is being written (CKvThreadReadBack.cpp) ----------------------------
    // From a medium's first write until it is settled (done, failed or unknown) End is held back:
    // neither the operation's steps nor the link see it, so that the medium is finished, not left
    // half written. The operator is told once that the run stops when the medium is done; End is
    // honoured again from EndMediumWrite on, before the next medium. Nested calls are counted.
    void BeginMediumWrite();
    void EndMediumWrite();
    bool IsMediumWriteBegun() const { return m_mediumWrites > 0; }
    // End was pressed (and not taken yet), whether or not a medium's write holds it back.
    bool IsStopPending() const { return m_stopFlag && m_stopFlag->load() == 1; }

    // --- Changes in doubt (CKvThreadInDoubt.cpp) ------------------------------------------------
    // A change a medium is about to take, as the operation log and the totals record it once it is
    // done. It is noted on disk before the medium's first write and dropped once the change is
    // settled, so that a change that may have reached a medium is never in neither the log nor the
    // in-doubt record, whatever stops the program.
    using Totals = std::array<int32_t, CreditTotalCount>;
    struct MediumChange {
        bool card = false;
        int32_t type = 0;                 // the key/card type the medium holds once changed
        std::optional<uint16_t> userCode; // the user code it holds (none: the type carries none)
        uint8_t kind = 0;                 // as the log line: 0 programmed, 1 credit added, 2 deleted
        uint16_t amount = 0;              // as the log line
        std::optional<int32_t> credit;    // the credit the medium holds once changed (none: not known)
        Totals delta{};                   // what the totals move by once it is counted
        std::optional<uint8_t> mark;      // the AntyCopy value the write fills the credit records with
        std::optional<InDoubtRecords::MediumState> before; // the medium as read before the write
        std::string pins; // a PIN change: the key's codes before and after it, sealed

        bool operator==(const MediumChange&) const = default;
    };
    // Notes the change in doubt, with the AntyCopy counter saved first at the mark the medium's
    // next credit write takes; the number names it to the calls below. 0: the counter or the note
    // could not be saved (or an earlier change of this operation could not be settled on its
    // record), the operation's error status tells why, and no write of the medium may start.
    int NoteChange(const MediumChange& change);
    // NoteChange without the status: why the change could not be noted, empty when it was (its
    // number in `id`).
    std::string NoteChangeOrWhy(const MediumChange& change, int& id);
    // The change is done: its log line and its totals, written together (the list gives the
    // line's type and user code, as AppendLogRecord takes them), and the note dropped. When its
    // note cannot say "being counted", or the line cannot be written, nothing is counted, the
    // note stays as it was (kept) and the operator is told at once.
    bool CountChange(int id, const CMemVarList& list, const Totals& delta);
    // The change is not on the medium: the note dropped. False when that could not be written
    // (told at once, the note kept).
    bool DropChange(int id);
    // Whether the medium holds the change is not known: the note is kept, for the medium's next
    // reading to settle.
    void KeepChange(int id);
    // What tells the medium whose variables the list holds from another (type, user code, credit,
    // the mark its last credit write left on all three records, a card's serial number).
    InDoubtRecords::MediumState MediumStateOf(const CMemVarList& list) const;
    // The medium as `bytes`, read at `address`, show it: only the variables of `layout` that lie
    // wholly in them are taken. nullopt when they do not tell the medium's type.
    std::optional<InDoubtRecords::MediumState> MediumStateIn(const CMemVarList& layout, uint32_t address,
                                                             std::vector<uint8_t> bytes) const;
    // A medium in contact, as read before anything is written to it: each change in doubt of its
    // kind left by an earlier run or operation is judged against what it holds. One it holds is
    // logged and counted once; one a look-alike could show as well is asked of the operator at the
    // end of the operation (AskSettleQuestions); a note of another medium is left alone.
    void SettleMedium(const InDoubtRecords::MediumState& medium, bool card);
    void SettleMedium(const CMemVarList& list, bool card);
    // A PIN change's codes (PinChangeCodes) for its note, sealed: the key's code before the change
    // and the one `written` gives it, and the master PINs a key of the master type takes.
    std::string SealedPinChange(const CMemVarList& written) const;
    // A key a reading presented `presented` to (`status` as it answered), presented with the codes
    // of the PIN changes noted for keys: refused, the code each gives, then the one before, until
    // one opens it; opened by a change's old code, that change's new code (a key moved may answer
    // to both), then the code given again. The link's result.
    uint8_t TryPinChangeCodes(const PinCode& presented, uint8_t& status);
    // A reading's PIN code presented to the key on the unit (PresentKeyCode with `mask`); a reading
    // that settles the changes in doubt (`settles`: Read key, the credit window's reading) then
    // tries the codes of the PIN changes noted for keys (TryPinChangeCodes), so that it tells which
    // code the key answers to, whatever master is loaded. The link's result.
    uint8_t PresentReadingCode(const PinCode& code, uint8_t& mask, uint8_t& status, bool settles);
    // A PIN change's note against the key read, by the code that opened it; nullopt: the note
    // names no code, or the key was not opened by a PIN code, and it is judged as any other.
    std::optional<InDoubtRecords::Verdict> JudgePinChange(const InDoubtRecords::Record& record,
                                                          const InDoubtRecords::MediumState& medium,
                                                          PinsOpened& opened) const;
    // The index of the last variable of the list that MediumStateOf looks at (-1 for
    // none): a medium read a group at a time in the list's order is told apart once it is read.
    int LastVariableJudged(const CMemVarList& list) const;
    // Copies the numeric values of the group [first, last] (either order) as read into `seen`, a
    // list of the same layout that keeps the medium as it was before any of its groups changed.
    static void KeepAsRead(const CMemVarList& read, CMemVarList& seen, int first, int last);
    // The medium as it was before the write of the change noted as `id`, read once the change was
    // under way.
    void SetChangeBefore(int id, const InDoubtRecords::MediumState& before);
    // The mark the write of the change noted as `id` leaves, noted once the medium may hold it.
    void SetChangeMark(int id, uint8_t mark);
    // The note `id` changed as `change` does, and saved when that changes it; false when the
    // changed note could not be written (it stays as it was).
    bool ChangeNote(int id, const std::function<void(InDoubtRecords::Record&)>& change);
    // Called at the steps of a count (1: the note says "being counted", 2: the log line written,
    // 3: the totals saved), before the note is dropped: tests stop the program there.
    void SetCountStepHook(std::function<void(int step)> hook) { m_countStepHook = std::move(hook); }
    // The writes of the records of changes in doubt, their settle log and the operation log (the
    // system's when none is set); set before the run.
    void SetFileWrites(FileWrites* files) { m_files = files; }
    // The records of changes in doubt the program keeps (read once, at its start), changed in place
    // by the run; none: the run reads its own from the file at first use.
    void ShareChangesInDoubt(InDoubtRecords* records) { m_sharedInDoubt = records; }

    // --- What a writing operation leaves on its medium (CKvThreadReadBack.cpp) -----------------
    // A writing operation declares what it must leave on the medium as spans of bytes (every
    // record and variable it writes, sent or not yet sent) and, on a card, the sectors whose
    // trailer it writes. A read-back compares the medium with it whole.
    struct MediumSpan {
        int sector = -1;               // the card sector the span lies in (-1 on a key)
        uint32_t address = 0;          // as the unit addresses it
        size_t size = 0;               // bytes
        std::vector<uint8_t> expected; // what the operation leaves there
        std::vector<uint8_t> before;   // what the medium held before (empty: not known)
        // For a part the operation had not reached when it stopped: what it leaves there, from
        // what the medium holds (the bytes it does not program are written back as found);
        // nullopt when it cannot be told. Used when `expected` is empty; `before` is then the
        // bytes held.
        std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& held)> expectedOf;
    };
    struct MediumTrailer {
        int sector = 0;
        bool changes = true; // its target key differs from the key that opened the sector before
    };
    struct MediumImage {
        std::vector<MediumSpan> spans;
        std::vector<MediumTrailer> trailers; // held when the target key opens the sector
        // Parts the operation had not reached and that cannot be imaged: the medium cannot hold
        // the whole change.
        bool unfinished = false;
        // What tells the medium written from another (a key's type and user code), which the
        // operation leaves as it was or as `expected`: a medium holding neither is another.
        std::vector<MediumSpan> identity;
        // The spans carry the write's own mark: a medium holding them whole is the one written.
        bool marked = false;
        // The unit accepted a write of the spans: the medium written no longer holds all of them
        // as they were before.
        bool writeAccepted = false;
    };
    enum class MediumHolds { Whole, None, Part };
    // The one rule for every writing operation after a spoiled answer or an End: reads the medium
    // presented, in a session of its own, against the image. Whole when it holds every byte and
    // trailer as the operation leaves them, None when it holds all of them as they were before,
    // Part otherwise; nullopt when it cannot be read (the outcome is then unknown too).
    std::optional<MediumHolds> ReadBackMedium(const MediumImage& image);
    // One try of it; `linked` tells whether the unit answered (another try may then read it).
    // `started`: its session was set up (the medium's reads were begun).
    std::optional<MediumHolds> ReadBackOnce(const MediumImage& image, bool& linked, bool& started);
    // Whether the key on the unit holds, in a byte the operation read of the key it writes (the
    // gate), another value than read there (or than the writes the unit accepted left there), the
    // bytes of the write that failed left out. `status` is kStatusNoAnswer when it cannot be read.
    bool KeyDiffersFromGate(uint8_t& status);
    // A new session with the unit (link started, Who Are You accepted), as a read-back needs one;
    // false when the unit does not answer.
    // `linked`, when given, tells whether the link started (the unit answers).
    bool ReopenSession(bool* linked = nullptr);
    // The session of a read-back, with the same kind of medium presented as for the write; false
    // (the session closed) when it cannot be had.
    bool StartReadBack(bool* linked = nullptr);

    // --- Writes that move a medium to new PINs (CKvThreadPins.cpp) ----------------------------
    bool IsPinChange() const;
    bool IsMasterPinChange() const;
    // The reading a PIN change starts with (the key or the master read, marked with the change
    // it is read for): it writes nothing to the medium.
    bool IsPinChangeReading() const;
    // A master key's PIN change whose group writes failed or were stopped once they had begun:
    // the master read back in a session of its own. `before` is the master as read before its
    // groups are written; the working copy is what the change leaves. `firstWrites` is what the
    // first writes (variables 4 to 6) left, against what the master held before them, and
    // `codeMoved` tells that its code was changed: a master never programmed (as the unit presents
    // one) takes those with its new PINs. The result and status are those of the failed write.
    // `change` is the change noted in doubt for the master.
    // `changed`: the writes the unit accepted before the groups changed the master.
    uint8_t MasterPinWriteFailed(uint8_t result, uint8_t status, const CMemVarList& before,
                                 const MediumSpan& firstWrites, bool codeMoved, bool changed, int change);
    // What a master's PIN change leaves on it: each group the change alters, as written against
    // the master as it was.
    MediumImage MasterPinImage(const CMemVarList& before, const CMemVarList& after) const;

    // --- One medium per operation (CKvThreadGate.cpp) ------------------------------------------
    // Every write of an operation passes one gate first: the medium on the unit must be the one
    // the operation read. The gate knows a key by the bytes the operation read of it, kept as the
    // writes the unit accepted left them (everything the operation does not change stays as read),
    // and a card by its serial number. A key needs its code presented again once another is put
    // on, and a card a login to each sector, so one look before each write step catches a medium
    // put on at any request before it.
    enum class GateVerdict { Same, Other, Unread };
    // The key as read: the bytes from `address` (a later arming adds to them).
    void ArmKeyGate(uint32_t address, const std::vector<uint8_t>& held);
    // The key as read: every group of the list, as its memory image.
    void ArmKeyGate(const CMemVarList& read);
    // The card as read: its serial number.
    void ArmCardGate(uint32_t serial);
    // The bytes of every group of the list (not the protected ones) as one span, those between
    // the groups not looked at; nullopt when the list images none.
    struct GateSpan {
        uint32_t address = 0;
        std::vector<uint8_t> held;
        std::vector<bool> known;
    };
    std::optional<GateSpan> GateSpanOf(const CMemVarList& read) const;
    // Whether bytes read from `address` are those the gate knows there (Same for bytes it does
    // not know, and when it is not armed for a key).
    GateVerdict CompareWithGate(const GateSpan& read) const;
    void DisarmGate();
    bool IsGateArmed() const { return m_gate.armed; }
    // A write the unit accepted: the medium holds these bytes from now on.
    void GateWrote(uint32_t address, const uint8_t* bytes, size_t size);
    // The medium read held these bytes (where the list the gate was armed with holds others).
    void GateExpect(uint32_t address, const std::vector<uint8_t>& bytes);
    // Bytes the gate no longer looks at: a write whose effect on them the operation does not
    // image (the unit's credit fill), or bytes the operation changes that were not read so.
    void GateForget(uint32_t address, size_t size);
    // Whether the medium on the unit is the one read (Same when the gate is not armed); Unread,
    // with the result and status of the failed read, when the look could not be made.
    GateVerdict CheckMediumOnUnit(uint8_t port, uint8_t& status, uint8_t& result);
    // The bytes of the write about to go out: a write refused may have been done in part, so
    // that the gate does not look at them once it is refused (GateAfterRefusal).
    void GateTrying(uint32_t address, size_t size) {
        m_gateTried = {address, size};
        m_gateBeforeRefusal = GateSpan{};
    }
    // After a refused step: whether the unit holds another medium than the one read (the bytes
    // of the refused write not looked at). `write`: the step was a write (GateRefused). Another
    // found: the operation's outcome, as AnotherMediumOnUnit gives it; nullopt otherwise.
    std::optional<uint8_t> GateAfterRefusal(uint8_t port, bool write = true);
    // A step the unit refused: when it was a write, the medium on the unit when it was served may
    // hold it (a unit may do a write and then refuse it), unless the write leaves every byte it
    // tried as the gate knows it (GateTrying with its bytes).
    void GateRefused(bool write);
    // Whether the write tried last leaves every byte it tried as the gate knows it.
    bool TriedWriteChangesNothing() const;
    // Another medium found on the unit, by a look before a write or after a refusal: whether the
    // medium read can hold nothing of the change, so that its note is dropped and the box says
    // nothing was written. No write of it was accepted (nor a table's part that changed the card),
    // none of a card's writes went out, and none that could change it was refused. The unit
    // answers alike a write it refused before writing, the medium read having left it, and one it
    // did and then refused, the medium read taken off just after: only a refused step that writes
    // nothing (a login, a code presented, a read), or a write that leaves the medium as it was,
    // tells that the medium read was not written.
    bool NothingReachedMediumRead() const;
    // A key known by the bytes its reads gave, raw as the unit returned them: from GateGatherReads
    // on, every read (ReadSpan, ReadCreditRecords) adds its bytes to one picture, the bytes between
    // them not looked at; ArmKeyGateAsRead arms the gate with that picture and ends the gathering.
    void GateGatherReads();
    void GateSawRead(uint32_t address, const uint8_t* bytes, size_t size);
    void ArmKeyGateAsRead();
    // Whether the key this credit read differs from the key the credit window shows in a byte both
    // know (the window's picture, as its reading and its credits left the key).
    bool KeyDiffersFromShown() const;
    // Hands the window the key as this credit reading or credit left it, the bytes of a credit
    // write whose answer was lost left out (the read-back found it whole, not byte by byte).
    void ShowKeyAsLeft(const CMemVarList& config, bool creditWriteSettled);
    // The known bytes of the key read, outside the spans the image already judges (the credit
    // records), as spans that tell the key written from another of the same type and user code.
    void AddGateIdentitySpans(MediumImage& image) const;
    // The bytes from `address` as the key's reads gave them (a gate armed by ArmKeyGateAsRead), as
    // the accepted writes left them; nullopt unless each of them is known so.
    std::optional<std::vector<uint8_t>> GateHeldAsRead(uint32_t address, size_t size) const;
    // The write about to go out, with the bytes it leaves there done whole (GateAfterRefusedWrite).
    void GateTrying(uint32_t address, const std::vector<uint8_t>& written);
    // After a refused write given with its bytes: whether the unit holds another medium than the
    // one read. The unit writes whole bytes, so each byte the write tried holds as the gate knows it
    // or as written (any mixture of the two is the read-back's to judge), every other byte as the
    // gate knows it. Another found: the operation's outcome, as AnotherMediumOnUnit gives it;
    // nullopt otherwise (a look that could not be made too). A write given without its bytes: as
    // GateAfterRefusal.
    std::optional<uint8_t> GateAfterRefusedWrite(uint8_t port);
    // Whether a write the gate let through reached the medium (accepted by the unit).
    bool GateWrittenSince() const { return m_gate.written; }
    void GateMarkWritten() { m_gate.written = true; }
    // A write the unit accepted (`what`: a card's table part, an audit key's block address). A
    // medium found other than the one read at the next look may hold it: the medium may have been
    // swapped just before that write, which no look before it can see.
    static constexpr uint32_t kAuditClockBlockAddress = 2048;
    void GateWriteTaken(uint32_t what) {
        m_gate.sinceLook = true;
        m_gate.lastTaken = what;
    }
    // Another medium found on the unit: before anything was written, the status says so and what
    // to do (error); once the one read was written in part, the operator is told what the other
    // may hold (a card's part noted under its serial number) and the outcome is unknown (the
    // medium read taken off, its changes kept).
    uint8_t AnotherMediumOnUnit();
    // What the box says of the medium put on in place of the one read: nothing more written to
    // it, or the write taken since the last look that it may hold. A card that may hold part of an
    // application has that application's change noted under its own serial number, so that its
    // reading settles it.
    std::string OtherMediumText();
    std::string CardPutOnText();
    // The gate before a card's sector is opened for its writes: nullopt goes on (with the result
    // and status of the look, which failed when they are not accepted: told as the login's
    // failure); else the card on the unit is another and the outcome is given.
    std::optional<uint8_t> CardGate(uint8_t& status, uint8_t& result);
    // A card's sector opened for its writes, the card on the unit looked at with it (CardGate):
    // nullopt goes on, with the login's result and status; else the outcome is given.
    std::optional<uint8_t> CardGateLogin(int sector, uint8_t& status, uint8_t& result);
    // After a refused step of a card's operation (`write`: the step was a write): where nothing
    // can have reached the card read (NothingReachedMediumRead), a card of another serial number
    // on the unit ends the operation, nothing written (texts 1001, 1003).
    std::optional<uint8_t> CardGateAfterRefusal(uint8_t result, uint8_t status, bool write);
    // Another medium on the unit and nothing of the change on either: the notes dropped, told.
    uint8_t AnotherMediumNothingWritten();

    // Thread members the operations and tests reach.
    struct KeyData {
        uint8_t password[3] = {};
        uint16_t accessKey1 = 0;
        uint16_t accessKey2 = 0;
        uint16_t pin1 = 0;
        uint16_t pin2 = 0;
    };
    struct ConfigFlags {
        int32_t userCode = 1;
        int32_t date = 1;
        int32_t dateMode = 0;
        int32_t credit = 1;
        int32_t reset = 0;
        int32_t blocking = 0;
    };
    KeyData& Keys() { return m_keys; }
    const ConfigFlags& Flags() const { return m_flags; }
    int32_t& CodeAcceptedFlag() { return m_codeAccepted; }
    const std::array<int32_t, 3>& CreditChecks() const { return m_creditChecks; }
    int32_t GetKeyType() const { return m_keyType; }
    void SetKeyType(int32_t type) { m_keyType = type; }
    void SetDeviceTypeForTest(uint8_t type) { m_deviceType = type; }
    void SetOperationForTest(int32_t op) { m_operation = op; }
    CMemVarList* WorkingCopy() const { return m_workingCopy.get(); }
    kestrix::link::DdcmpJob& Job() { return m_job; }
    kestrix::link::DdcmpLink& Link() { return m_link; }
    uint8_t Port() const { return m_port; }
    void SetPort(uint8_t port) { m_port = port; }
    uint16_t& ProgrammedAmount() { return m_programmedAmount; }
    uint16_t& ChangedAmount() { return m_changedAmount; }
    uint8_t& OperationKind() { return m_operationKind; }
    int32_t ProgrammedCredit() const { return m_programmedCredit; }
    int32_t AddedCredit() const { return m_addedCredit; }
    int32_t DeletedCredit() const { return m_deletedCredit; }
    // The link job keeps the computer clock first and the key clock second.
    uint32_t KeyClock() const { return m_job.mr5Second; }
    uint32_t ComputerClock() const { return m_job.mr5First; }

protected:
    // A failed save of the settings already told in this operation's boxes: the save at its end,
    // failing alike, is not told again.
    std::string m_saveFailureTold;
    // Hooks.
    virtual void LoadSettings();
    virtual void StoreSettings() {}
    virtual void SaveProfile() {}
    // Saves the settings with the credit totals and refreshes the totals window; what kept them
    // from the disk, or empty.
    virtual std::string StoreAndRefresh() { return std::string(); }
    // Saves the settings with the credit totals now; what kept them from the disk, or empty.
    virtual std::string SaveTotalsNow() { return std::string(); }
    virtual void InitMessageIds() {}
    virtual void LogEvent(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                          uint16_t amount) {
        (void)date, (void)type, (void)userCode, (void)kind, (void)amount;
    }
    virtual void ExitInstance();

    // The success, error and stop messages of an operation code (-1: none); false for a code
    // outside the table (its error message is then the reading one).
    static bool MessagesOf(int32_t operation, int& success, int& error, int& stop);
    // Runs the operation of the code and gives its messages as MessagesOf does.
    virtual uint8_t RunOperation(int32_t operation, int& success, int& error, int& stop);
    // What an operation leaves for the end of the run.
    void SetStatus(uint8_t code, std::string text) {
        m_statusCode = code;
        m_statusText = std::move(text);
    }
    void CountProcessed() { ++m_processedCount; }

    // The message table that gives the texts (none: every text is empty).
    void SetMessageTable(const MessageTable* table) { m_messages = table; }
    // The message-number table: the numbers the operations may show.
    std::vector<int> m_messageIds;

    // Text of message n when n is in the message-number table, else empty.
    std::string Msg(int n) const;
    // Status line text with the line feed appended.
    void SetStatusText(const std::string& text);
    int ShowBox(const std::string& text, unsigned type);
    bool IsStopRequested() const;
    CKvConfFile MakeConfFile(const std::string& baseFolder, uint32_t permissions) const;

    WorkerSettings m_settings;

private:
    class LinkHostAdapter;
    void EndSessionFinis();
    // Records the failure (status 1 with its text), closes the session and gives 9.
    uint8_t FailSession(std::string text);
    uint8_t RobotWait();
    // `raw`, when given, takes the bytes as read.
    uint8_t ReadSpan(uint8_t port, uint8_t& status, CMemVarList& list, size_t startIndex, size_t lastIndex,
                     std::vector<uint8_t>* raw = nullptr);
    // Moves the AntyCopy counter on and saves it; false when it could not be saved and was not
    // on the disk already (NoteChange saves it ahead), the status telling why.
    bool AdvanceAntyCopy();
    // The counter's value last saved ahead of a write (NoteChange).
    std::optional<uint8_t> m_counterSaved;
    // The change whose medium was given the counter's value (NoteChange) and whose first credit
    // write has not taken it yet: while it is open, that write takes the counter as it is.
    std::optional<int> m_counterGivenTo;
    // Rewrites the audit key's block 0 as read out (501, 502 := 1; 503, 504 := 0); -1 when a
    // variable is missing (the caller shows 108), else the result with the status set.
    int ResetAuditKey(uint8_t port, uint8_t& status, CMemVarList& list, bool& noImage);
    uint8_t ReadAuditText(uint8_t port, uint8_t& status, CMemVarList& list, bool& noText);
    // Steps 16 and 17 of an audit key read: the audit text into a historical audit file, then
    // the key's block 0 reset when the settings ask for it. As StepOutcome: nullopt goes on with
    // `step` set, else the result to return.
    std::optional<uint8_t> AuditKeyTextStep(int& step, uint8_t& status, CMemVarList& list);
    void EndOfKeyReport(int alreadyRead);
    // Tells the operator of the operation log lines this run could not write.
    void ReportLostLogLines();
    // The end of an operation whose write went unanswered (or was stopped) and was found not done
    // on the key: the stop, the link's failure as it stands, or 9 for no answer (`result` of the
    // failing transaction). The session is already closed.
    uint8_t EndOfFailedWrite(uint8_t result);
    // After a step of a writing operation refused before anything was written to the medium
    // (the status set to the refusal): when the unit holds no medium any more, the medium was
    // taken off with nothing written, and the status says so in place of the refusal.
    void TellTakenBeforeWrite(uint8_t result, uint8_t status);
    // The same for a PIN change's reading (Update Pin's, Change Master Pin's), which writes nothing.
    void TellPinChangeReadingTaken(uint8_t result, uint8_t status);
    // Once every write of a card went through: whether the card on the unit is of another serial
    // number than the card written (it took the later writes once that card left the unit).
    bool AnotherCardOnUnit();
    // Why an outcome is unknown: the unit left a request unanswered (or could not be asked), it
    // refused a write once part of the change was on the medium, or the medium was taken away.
    enum class UnknownCause { NoAnswer, Refused, Taken };
    // The outcome unknown, with its cause: the operator must read the medium before trying again.
    uint8_t UnknownOutcome(UnknownCause cause = UnknownCause::NoAnswer);
    // The cause of an unknown outcome after a transaction that ended with this result and status,
    // or after a read-back that could not read the medium.
    UnknownCause CauseOf(uint8_t result, uint8_t status) const;
    // The end of a credit change whose write (of the positions `first` to `last`, -1: all) went
    // unanswered or refused (or was stopped) once sent: done (counted) when the key or card holds the whole
    // write, the failure as it stood when it holds the records as `before` held them, else unknown.
    // `more`: groups of the change are still to be written after this one (a card's credit is
    // written group by group), so the change cannot be whole yet. `cause`: why it is not known.
    uint8_t CreditWriteFailed(CMemVarList& config, const CMemVarList& before, uint8_t result,
                              UnknownCause cause, int first = -1, int last = -1, bool more = false);
    // The spans of a key's type and user code as `held` gives them (a write leaves them as they are).
    void AddIdentitySpans(MediumImage& image, const CMemVarList& held) const;
    // The spans of the credit records and the AntyCopy counter of the positions `first` to `last`
    // (-1: all) of the lists: as `expected` holds them and as `before` held them.
    void AddCreditSpans(MediumImage& image, const CMemVarList& expected, const CMemVarList* before, int first,
                        int last) const;
    // The span of the variables at the positions `first` to `last` (their image as the list
    // holds it), at the address the unit gives it; nullopt when it cannot be built.
    std::optional<MediumSpan> SpanOf(const CMemVarList& list, int first, int last) const;
    // What a part not reached leaves at the positions `from` to `to` of `base`, from the bytes the
    // medium holds at `offset`: those bytes as variables of `base`, changed by `prepare` as the
    // part's write would change them (for MediumSpan::expectedOf).
    std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>&)>
    ExpectedOfHeld(std::shared_ptr<const CMemVarList> base, uint32_t offset, int from, int to,
                   std::function<void(CMemVarList&)> prepare) const;
    // What a key's programming leaves on the key: every group of the working copy, with the credit
    // write applied, against the key as read before it was written.
    MediumImage KeyProgrammingImage();
    // What a card's programming leaves on the card: every group of the application, sent or not,
    // with every credit write applied, and the trailer of each of its sectors.
    MediumImage CardProgrammingImage();
    // The AntyCopy value the next first credit write fills with: the one the change under way
    // was given (NoteChange), else the first after the counter that no kept note carries as its
    // mark (the one after the counter when every value is carried).
    uint8_t NextAntyCopy();
    // The first AntyCopy value after the counter that no note of the record carries; none when
    // every value is carried.
    std::optional<uint8_t> FreeAntyCopy();
    // Set when an outcome was told unknown: the medium may hold the user code it took.
    bool m_outcomeUnknown = false;
    // The key's groups as read before they were written (the programming's read-back).
    std::unique_ptr<CMemVarList> m_keyBefore;
    // The codes a key's read-back presents (4: the new PIN code; a key whose code may not have been
    // changed yet is opened with the code it had too), and the one the key accepted last.
    uint8_t m_readBackMask = 4;
    uint8_t m_readBackOpened = 0;
    // Set when the image of a part not yet written gives it the configuration's user code, which
    // the configuration has not moved on from: a medium that may hold it takes it.
    bool m_userCodePending = false;
    // Whether the medium takes the configuration's user code and the configuration moves on from it:
    // types 5 to 8 carry none, and the setting can hold the code where it is.
    bool MovesUserCode() const {
        return m_settings.userCode && m_keyType != 5 && m_keyType != 6 && m_keyType != 7 && m_keyType != 8;
    }
    // The configuration's user code moved on from `from`, back to its least after its greatest.
    static void MoveUserCodeOn(CMemVar& code, int32_t from) { code.SetValue(NextUserCode(code, from), 0); }
    static int32_t NextUserCode(const CMemVar& code, int32_t from) {
        return from == code.GetMax(0) ? code.GetMin(0) : from + 1;
    }
    // PrepareVariables on the list; `take` moves the configuration's user code (and the AntyCopy
    // counter of a reset) on.
    void PrepareList(CMemVarList& list, bool first, int from, int to, bool take);
    // The credit change counted: the operation log line and the credit totals together.
    void CountCreditChange(const CMemVarList& list);
    // What a card's programming (WriteApplicationSectors) has sent of the application: the
    // groups written (their sector and first and last positions), the credit writes with the
    // positions they covered, the sectors whose trailer went out; whether a transaction failed
    // once a write had gone out, and whether the application's last write (the trailer of its
    // last sector) went out.
    struct CardJournal {
        struct Group {
            int sector = 0, first = 0, last = 0;
            std::vector<uint8_t> before; // the group's bytes as read before it was prepared
        };
        struct Credit {
            int first = 0, last = 0;
            CreditWrite write;
            std::shared_ptr<const CMemVarList> held; // a credit change: the records as read before
        };
        std::vector<Group> groups;
        std::vector<Credit> credits;
        std::vector<int> trailers;
        bool sent = false;
        bool failedOnceSent = false;
        bool complete = false;
        std::optional<uint8_t> fill; // the AntyCopy value of the credit writes, once the first went
        int changeId = 0;            // the change noted in doubt before the first write
        UnknownCause cause = UnknownCause::NoAnswer; // why the transaction that ended it failed
    };
    // What the application of the list gives a card, as its log line and totals record it.
    MediumChange ApplicationChange(const CMemVarList& list);
    // The totals a card programmed with this credit moves.
    Totals CardTotalsDelta(int32_t credit, int32_t keyType) const;
    // Just before a card's first write: the template past the card's user code (false, with the
    // status set, when it cannot be: the card must not be written), End held back until the card
    // is settled, and the change noted in doubt (on a table write, every application the table
    // writes, at its first write).
    bool BeginCardWrite();
    // The credit change of a card, as its log line and totals record it.
    MediumChange CardCreditChange(const CMemVarList& list) const;
    // The totals a credit change moves (its added and deleted credit).
    Totals CreditTotalsDelta() const;
    // What the whole credit change of a card leaves on it: the records of the groups written as
    // their write leaves them, those not reached as their write would have left them.
    MediumImage CardCreditImage(const CMemVarList& list);
    // The end of a card's credit change that failed or was refused once a write may have reached
    // the card: done when the card holds the whole change, the failure as it stood when it holds
    // none of it, else unknown.
    uint8_t CardCreditFailed(CMemVarList& list, uint8_t result);
    // The end of a card's programming that failed or was stopped once a write had gone out: done
    // (logged and counted) when the card holds the whole programming, the failure as it stood when
    // it holds none of it, else unknown.
    uint8_t CardProgrammingFailed(uint8_t result);
    // The credit a card's programming counts once it is on the card whole (the writes of the
    // journal, the groups not reached as they would have been written).
    int32_t CardProgrammedCredit();
    // A card that may hold the configuration's user code takes it: no other medium gets it.
    void TakePendingUserCode();
    // What a write of the card's sector table (WriteCard) has sent: the parts in the order it
    // writes them (the directory, each sector cleared, each application), the part under way, and
    // each application written whole, whose log line and totals wait for the end of the table.
    struct TableJournal {
        struct Part {
            bool directory = false;
            int sector = 0;
            uint16_t applicationId = 0; // an application (0: the directory or a sector cleared)
            // Its trailer's target key is not the key that opened the sector for the write.
            bool keyChanges = false;
            int changeId = 0;            // an application's change, noted at the table's first write
            std::vector<uint8_t> before; // a sector cleared: its data blocks as read before
        };
        struct Written {
            std::unique_ptr<CMemVarList> list;
            MediumImage image;
            uint16_t amount = 0;
            int32_t credit = 0;
            int32_t keyType = 0;
            int changeId = 0;
        };
        std::vector<Part> parts;
        size_t current = 0;
        bool reached = false;          // the current part's writes began
        bool applicationBegun = false; // the current application's sectors began
        bool touched = false;          // a write was accepted, or went out and failed unanswered
        // A write the unit accepted changed what the card held (the directory, a sector cleared,
        // a trailer's keys): a card found as it was is then another one put on the unit.
        bool changed = false;
        bool active = false; // a table is being written (not a single application)
        bool begun = false;  // its first write is under way: End held back, changes noted
        UnknownCause cause = UnknownCause::NoAnswer;
        std::vector<Written> written;
    };
    // The end of a sector table's write that failed or was stopped once a write may have reached
    // the card: done (logged and counted) when the card holds the whole table, the failure as it
    // stood when it holds none of it, else unknown.
    uint8_t TableWriteFailed(uint8_t result);
    MediumImage TableWriteImage();
    // Logs and counts the applications of the table written whole, once the table is done.
    void CountTableApplications();
    // The applications written whole before the table failed, each read back: logged and counted
    // when the card holds it whole, dropped when it holds none of it, else left in doubt (false).
    bool SettleTableApplications();
    // What an audit key's header write leaves on the key, against its blocks as read before.
    MediumImage AuditKeyHeaderImage(const CMemVarList& list) const;
    // The end step of the key operations' step machines.
    static constexpr int kEndStep = 14;
    // The outcome rule of one transaction in the step machines: a stop ends through the end
    // step (status 2, the stop flag cleared), another failure is returned, no answer gives 9, a
    // refusal goes to the end step with its text (status 1), an acceptance to the next step.
    std::optional<uint8_t> StepOutcome(uint8_t result, uint8_t status, int& step, int next,
                                       const std::string& refusal);
    // Whether the stop flag was set; clears it and records the stop (status 2) when it was.
    bool TakeStop();
    // The outcome rule of one transaction in a card sector's state loop: true goes on to the
    // next state. A stop (the stop flag cleared, status 2) or a refusal (status 1 with its text)
    // ends the sector's loop; another failure, and no answer as 9, is also put in `failure` for
    // the operation to return.
    bool CardStepAccepted(uint8_t result, uint8_t status, const std::string& refusal, uint8_t& failure);

    // End held back while a medium is written: the stop the link sees meanwhile (never set), and
    // how many writes hold it back.
    std::atomic<int> m_noStop{0};
    int m_mediumWrites = 0;
    // The medium was found gone (taken off the unit) by the last read-back, or the medium it read
    // may be another than the one written.
    bool m_mediumTaken = false;
    // The last read-back's try read a medium whose identity is neither the written one's nor the
    // one it had before.
    bool m_readBackSwapped = false;
    // What the last read-back found of another medium on the unit: none seen, one that holds
    // nothing of the change, or one that may hold part of it.
    enum class OtherMediumHolds { NotSeen, Nothing, MayHoldPart };
    OtherMediumHolds m_readBackOther = OtherMediumHolds::NotSeen;
    // The last read-back found the medium read on the unit: every byte the gate knows of a key as
    // it knows it (or as the write leaves it), a card's serial number.
    bool m_readBackGateSame = false;
    // The last read-back found a byte the write changes as the write leaves it.
    bool m_readBackTouched = false;
    // Changes noted in doubt and not yet counted, dropped or kept; the number of the last.
    std::vector<int> m_openChanges;
    int m_lastChangeId = 0;
    // The records of changes in doubt (the program's, or read at first use), what could not be read
    // of them (told once at the end of the run), and the count-step hook.
    InDoubtRecords* m_sharedInDoubt = nullptr;
    std::unique_ptr<InDoubtRecords> m_inDoubt;
    std::string m_inDoubtProblem;
    std::function<void(int step)> m_countStepHook;
    InDoubtRecords& ChangesInDoubt();
    FileWrites* m_files = nullptr;
    // Why a change of this operation could not be counted or dropped on its record: no medium is
    // written after it.
    std::string m_recordFailure;
    // The note of the change says "being counted" with the line about to be written; false when
    // that could not be written.
    bool MarkCounting(int id, const LogRecord& line);
    // The one way a change is counted: the note "being counted", the log line, the totals (saved),
    // the note dropped. False when nothing of it is counted (told, the note kept).
    bool CountLogged(int id, const LogRecord& line, const Totals& delta);
    // Tells at once that the record could not be written (its file and why), and that the change
    // was not counted (or dropped) but stays on its medium for a later reading.
    void TellRecordNotWritten(const InDoubtRecords::Record& note, bool drop, const std::string& cause);
    std::string DescribeChange(const InDoubtRecords::Record& record) const;
    // What the settling of changes in doubt found in this operation, told at its end.
    std::vector<std::string> m_settledTexts;
    // A note that a medium in contact may be the medium of, which only the operator can tell:
    // asked at the end of the operation, once per note.
    struct SettleQuestion {
        int number = 0;
        bool untouched = false; // the medium holds exactly what the noted one held before
        bool card = false;
        bool proven = false;                // the card's serial number is the note's: it is the card
        InDoubtRecords::MediumState held;   // the medium as read, before this operation wrote it
        int place = 1;                      // the medium's place in the run
        PinsOpened pins = PinsOpened::None; // a PIN change's: which of its codes opened the key
    };
    std::vector<SettleQuestion> m_settleQuestions;
    // The notes not asked about again, by place, because an earlier operation of the window asked
    // about them on a medium that read as this one: asked about as this operation leaves it too.
    std::vector<std::pair<int, int>> m_askedBefore;
    // The medium's place in a run of several (robot programming): each medium's questions are its
    // own. What this operation wrote on each, by place: the medium as counted (none: a write begun
    // whose outcome was not counted).
    int m_mediumPlace = 1;
    std::map<int, std::optional<InDoubtRecords::MediumState>> m_writtenByPlace;
    // The box text of a question: the change, the medium as read (and as this operation left it),
    // and the verdict line given.
    std::string QuestionText(int question, const InDoubtRecords::Record& r, const SettleQuestion& q,
                             const std::vector<int>& lines) const;
    std::string DescribeMediumState(const InDoubtRecords::MediumState& state,
                                    const InDoubtRecords::Record& r) const;
    // The operator's drop of a change, confirmed as the totals window confirms one.
    bool ConfirmDrop(const InDoubtRecords::Record& r, const SettleQuestion& q);
    // Asks, per note, whether the medium read is the noted one; yes settles the note by what the
    // medium held (held before: dropped; anything else: counted or dropped as the operator
    // chooses, noted in the settle log), no keeps it.
    void AskSettleQuestions();
    // Tells the operator what of the changes in doubt could not be read or written in this run.
    void ReportChangesInDoubt();
    // Tells what the settling of changes in doubt proved (the questions are asked apart).
    void ReportSettledChanges();

    TransferData* m_owner = nullptr;
    WorkerHost* m_host = nullptr;
    std::atomic<int>* m_stopFlag = nullptr;
    std::string m_portName;
    InstallationValues m_installation;
    bool m_hasInstallation = false; // without it no list is taken for the maker's key
    const MessageTable* m_messages = nullptr;
    std::unique_ptr<LinkHostAdapter> m_linkHost;
    std::thread m_thread;

    kestrix::link::DdcmpJob m_job;
    kestrix::link::DdcmpLink m_link;
    bool m_buffersAllocated = false;

    uint8_t m_port = 0;
    int32_t m_operation = 0;
    CMemVarList* m_configuration = nullptr;
    int32_t m_keyType = 0;
    int32_t m_accessKeyType = 0;
    // The access key's codes were asked for while connecting and the key did not give them.
    bool m_accessKeyUnread = false;
    std::unique_ptr<CMemVarList> m_workingCopy;
    std::unique_ptr<CVarList> m_idList;
    uint8_t m_deviceType = 0;
    uint8_t m_programmerKind = 0;
    std::string m_statusText;
    uint8_t m_statusCode = 0;
    uint16_t m_programmedAmount = 0;
    uint16_t m_changedAmount = 0;
    // Operation log lines that could not be written in this run, and why the first could not.
    uint32_t m_lostLogLines = 0;
    std::string m_lostLogReason;
    uint8_t m_operationKind = 0;
    KeyData m_keys;
    ConfigFlags m_flags;
    std::array<int32_t, 3> m_creditChecks{1, 1, 1};
    int32_t m_programmedCredit = 0;
    int32_t m_addedCredit = 0;
    int32_t m_deletedCredit = 0;
    uint32_t m_processedCount = 0;
    int32_t m_codeAccepted = 1;
    // The PIN code the key on the unit opened with (none: not opened by a PIN code), and the master
    // PINs (808, 809) of the key last settled, where it carries them.
    std::optional<PinCode> m_openedWith;
    bool m_afterRefused = false; // the reading tried the new codes of the PIN changes: none opened it
    std::optional<std::array<uint16_t, 2>> m_masterPinsRead;
    // Variable 506 as the audit key read last holds it: the audit key's description may pin the
    // variable itself to the mark, so that the variable cannot tell a foreign key.
    std::optional<uint32_t> m_auditMark;
    int32_t m_keyFailed = 0;
    uint8_t m_lastResult = 0;
    CreditWrite m_creditWrite;
    // The groups the last WriteGroups wrote and the unit accepted: their first and last variable and
    // the bytes written, so that a read-back can tell whether they changed the medium.
    struct AcceptedGroup {
        uint16_t first = 0;
        uint16_t last = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<AcceptedGroup> m_groupsAccepted;
    CardJournal m_cardJournal;
    TableJournal m_tableJournal;
    // The key type and key of the last login LoginSector had accepted.
    std::pair<uint8_t, KeyDescriptor> m_lastLogin;
    // The card being programmed as read before its first write, once what tells it apart was read.
    std::optional<InDoubtRecords::MediumState> m_cardHeldBefore;
    // The card's serial number as read on connecting (block 0 of its directory's sector); none when
    // the unit did not give it.
    std::optional<uint32_t> m_cardSerial;
    // The card's directory as read on connecting (empty: not read).
    std::vector<uint8_t> m_madHeld;
    // An audit key's header and clock blocks as read last.
    std::vector<uint8_t> m_auditHeaderHeld, m_auditClockHeld;

    // The gate every write passes (CKvThreadGate.cpp): the key's bytes as read and as the accepted
    // writes left them (`known` marks the bytes it looks at), or the card's serial number.
    struct MediumGate {
        bool armed = false;
        std::vector<GateSpan> spans;
        std::optional<uint32_t> serial;
        bool written = false; // a write reached the medium read
        // A write that could change the medium read was refused: the unit may have done it.
        bool refused = false;
        // A write was accepted since the last look found the medium read, and which one
        // (GateWriteTaken); the serial number the last look at a card read.
        bool sinceLook = false;
        uint32_t lastTaken = 0;
        std::optional<uint32_t> serialSeen;
        // The key's reads gathered for ArmKeyGateAsRead, while `gathering`.
        bool gathering = false;
        std::optional<GateSpan> gathered;
        bool asRead = false; // armed with the reads gathered
    };
    MediumGate m_gate;
    // The outcome an operation's transfer (an audit key's header write) gave once the gate found
    // another medium on the unit: the operation ends with it.
    std::optional<uint8_t> m_gateOutcome;
    // Another medium found once the medium read took part of the change: told after the outcome.
    std::string m_anotherMediumText;
    std::pair<uint32_t, size_t> m_gateTried{0, 0};
    // The bytes the write tried leaves done whole, from their address (GateTrying with bytes).
    std::pair<uint32_t, std::vector<uint8_t>> m_gateTriedBytes;
    // The bytes of the last refused write as the gate knew them before it forgot them.
    GateSpan m_gateBeforeRefusal;

    // Mifare cards.
    CardSectorTable* m_cardTable = &ProgramCardSectorTable();
    uint16_t m_applicationId = 0;
    std::string m_cardHolderText;
    int32_t m_cardWord = 0;
    int m_cardGroupIndex = 0; // where the next card group read starts
    // Runs the sector states of an application write on every sector of the current application.
    uint8_t WriteApplicationSectors(CMemVarList& list, CMemVarList* extraList);
    // Login, write step, trailer of one sector (the write step gets port and status).
    uint8_t RewriteSector(int sector, uint8_t (CKvThread::*write)(uint8_t, uint8_t&, int));
    uint8_t WriteMadStep(uint8_t port, uint8_t& status, int sector);
    uint8_t LoadCardDescription(uint8_t& status, CMemVarList& list, bool keepUserCode);
    uint8_t ReadSectorImage(uint8_t port, uint8_t& status, int sector, uint8_t* destination);
    uint8_t RestoreCardRow(uint8_t& status, const uint8_t* image);
    std::string SectorMessage(int message, int sector) const;
    std::function<std::time_t()> m_now;
};

} // namespace kestrix::operations
