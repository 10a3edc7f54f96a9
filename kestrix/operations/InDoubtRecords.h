#pragma once
// The changes in doubt: a change that may have reached a key or card but is not (yet) in the
// operation log and the credit totals. Each is noted before the medium's first write and dropped
// once it is counted or found not done; one whose outcome stayed unknown is kept until the medium
// is read again. The records live in a file beside the operation log. Each change of a record is
// one line appended to it and synced before the change returns, so that a run killed at any
// moment leaves the record as it was or as changed; the file is written again whole (through a
// temporary file and a rename) only when the lines that later lines replace outnumber the
// records, when one change replaces a quarter of them or more (a start after a run stopped with
// many open), when it is of an earlier form, or when a reading mended it.
//
// The file, Windows-1252 text with CR LF line ends: a first line "Kestrix changes in doubt 4",
// then one line per record, fields separated by a TAB:
//   number, state (written / counting / unknown), when noted ("%d/%m/%y %H:%M:%S"), medium (key /
//   card), type, user code (empty: none), log kind (0 programmed, 1 added, 2 deleted), amount,
//   credit the medium holds once changed (empty: not known), the eight totals of the change
//   (comma-separated, in the order of the credit totals), the write's mark (empty: none), what the
//   medium held before the write (type, user code, credit, mark, comma-separated, each empty when
//   not known; the field empty when nothing was read), a card's serial number (8 hex digits,
//   empty when not read), and, for a PIN change only, one more: the codes the change moves the key
//   between, sealed (PinChangeCodes: never in clear);
// and, for a record being counted, three more: the place in the log its line goes to (the log's
// length when the count began, or where a start moved it), the eight totals before the change
// (comma-separated), and the log line itself (its own five TAB-separated fields, without its line
// end). A later line of a number replaces the record of that number; a line "NUMBER<TAB>dropped"
// drops it. A last line without its line end is an append cut short.
// Files of the earlier forms are read too (each number once in them): "... doubt 3", "... doubt 2"
// without the serial number, and "... doubt 1", also without the mark and what was held before,
// whose records are settled by hand. A heading after a byte-order mark or NULs, with blanks after
// it, or ended by CR alone (and then every line so) is read as the heading.
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/FileWrites.h"
#include "kestrix/operations/WorkerSettings.h"
#include "platform/core/BulkMemory.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrix::operations {

class InDoubtRecords {
public:
    static constexpr const char* FileName = "InDoubt.txt";
    static constexpr const char* Heading = "Kestrix changes in doubt 4";
    static constexpr const char* HeadingThird = "Kestrix changes in doubt 3";
    static constexpr const char* HeadingSecond = "Kestrix changes in doubt 2";
    static constexpr const char* HeadingFirst = "Kestrix changes in doubt 1";
    using Totals = std::array<int32_t, CreditTotalCount>;

    enum class State {
        Written,  // noted before the medium's first write: the write may be under way
        Counting, // the change is done and its log line and totals are being written
        Unknown,  // the write ended without telling whether the medium holds the change
    };
    enum class MediumKind { Key, Card };

    // What tells one medium from another as a reading gives it: its type, user code and credit,
    // and the mark its last credit write left (the AntyCopy value its credit records carry, never
    // 0 once a credit write filled them; none when the records carry different values, as a write
    // cut short leaves them).
    struct MediumState {
        int32_t type = 0;
        std::optional<uint16_t> userCode;
        std::optional<int32_t> credit;
        std::optional<uint8_t> mark;
        // A card's serial number, where the unit reads it: one card from every other.
        std::optional<uint32_t> serial;

        bool operator==(const MediumState& other) const {
            return type == other.type && userCode == other.userCode && credit == other.credit &&
                   mark == other.mark;
        }
    };

    struct Record {
        int number = 0;
        State state = State::Written;
        std::string noted; // local time, as the operation log writes dates
        MediumKind medium = MediumKind::Key;
        int32_t type = 0;
        std::optional<uint16_t> userCode;
        uint8_t kind = 0;
        uint16_t amount = 0;
        std::optional<int32_t> credit;
        Totals delta{};
        // The AntyCopy value the write stores in the credit records (none: the write stores none),
        // and the medium as it was before the write (none: not read).
        std::optional<uint8_t> mark;
        std::optional<MediumState> before;
        // The serial number of the card written (none: a key, or not read).
        std::optional<uint32_t> serial;
        // A PIN change: the key's codes before and after it, sealed (PinChangeCodes); empty: none.
        std::string pins;
        // Being counted: the place in the log its line goes to, the line, the totals before.
        int64_t logLength = 0;
        std::string logLine;
        Totals totalsBefore{};
        // The mark a note of an earlier form of the file carried. Those forms were written while a
        // mark could be given twice, so it proves nothing (the note has no `mark`); it is kept,
        // until the file is next written, only so that a start moves the counter past it.
        std::optional<uint8_t> earlierFormMark;

        bool operator==(const Record&) const = default;
    };

    // What a medium read says of a record of its kind. Holds is proof: the write's own mark (kept
    // in the record only while no later write can have given it again) with the type, user code
    // and credit written, on every credit record. Anything else a medium of the record's type and
    // user code (as written or as held before) shows is what a look-alike could show as well:
    // exactly what the noted medium held before (Untouched), or neither that nor the change
    // (Changed: part of it, a later change, or another medium). Neither settles the record
    // alone: the operator, who holds the medium, says whether it is the noted one. Other: it
    // cannot be the noted medium. A card whose serial number is the note's is the noted card
    // (`proven`): what it holds settles the note without asking whether it is; one of another
    // serial is another card.
    //
    // A note that knows nothing of its medium but what was to be written (no medium held before,
    // no serial number: a programming cut short before it read the key) can be told from another
    // medium of its type and user code only by the write's own proof: a reading counts it on
    // proof and otherwise leaves it alone (Other), for the totals window.
    enum class Verdict { Other, Holds, Untouched, Changed };
    // A note of a change that moves a key or a master key to new PINs: no credit, nothing counted.
    static bool IsPinChange(const Record& record);
    static constexpr int32_t kMasterKeyType = 26;
    static Verdict Judge(const Record& record, const MediumState& medium, bool* proven = nullptr);

    // How a note can be settled, as the operator is told: by reading its medium (which asks the
    // operator when the reading proves nothing), by a reading only where it proves the whole
    // change, or only by hand in the totals window.
    enum class SettledBy { Reading, ProofOnly, HandOnly };
    static SettledBy HowSettled(const Record& record);

    enum class LoadStatus {
        Ok,         // read (also when there is no file: no records)
        Unreadable, // the file could not be read
        Foreign,    // not a file of changes in doubt
        NotAFile,   // the name is taken by something that is not a regular file
        Damaged,    // read, but for lines that are spoilt (set aside, see Load)
    };

    // The file beside the operation log.
    static std::string PathBeside(const std::string& reportPath);
    // A PIN change is logged as a programming of amount 0, as a programming of no credit is: the
    // log's lines that are PIN changes are kept as written, one a line, in a file beside the log
    // (this name), so that its report can tell them apart. A line is noted there before it goes
    // into the log (a line noted and never logged names nothing); the file goes with the log.
    static std::string PinChangesPathBeside(const std::string& reportPath);
    // Notes the line (without its line end) there, synced: 0, else the errno.
    static int NotePinChangeLine(FileWrites& files, const std::string& reportPath, const std::string& line);
    // The lines noted there (none when there is no file or it cannot be read).
    static std::vector<std::string> PinChangeLines(const std::string& reportPath);

    // An empty path keeps the records in memory only. `files`: the writes, the system's by default.
    explicit InDoubtRecords(std::string path, FileWrites* files = nullptr);

    // Reads the records, in one pass over the file. A name that is not a regular file (a folder, a
    // FIFO...) is left alone: no records, and nothing is written there. A file that cannot be read or
    // is not a records file (another heading) gives no records and is moved out of the way to
    // "NAME.unreadable" (or "-2", "-3"...), so that nothing is lost and a new file is started; when
    // it cannot be moved, nothing is written over it. A spoilt line of a records file (among them a
    // record being counted whose log line or totals are not well formed, and a number given twice)
    // is set aside alone: appended as it was to "NAME.damaged" and on the disk there before the file
    // is rewritten without it; the other records are read. When it cannot be kept there, the records
    // are read and nothing is written over the file.
    LoadStatus Load();
    static constexpr const char* DamagedSuffix = ".damaged";
    // The languages the program speaks. What Load tells is told before the message table is
    // loaded too (at start), so that its texts are the program's own, in the language of the
    // message file the settings choose (Windows-1252, as the message files).
    enum class Language { English, Italian };
    static Language LanguageOfMessageFile(const std::string& fileName);
    // What the operator is told of the last Load, empty when it read the file (or found none).
    std::string LoadProblem(Language language = Language::English) const;
    const std::string& KeptAs() const { return m_keptAs; }

    // The records in the order of their numbers, each given as a copy: they are kept packed, so
    // that a record of a million notes takes little more memory than its file. The list reads them
    // as they are when it is read; a change of the records meanwhile moves what it gives.
    class RecordList {
    public:
        class const_iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = Record;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = Record;
            const_iterator() = default;
            Record operator*() const { return m_owner->At(m_at); }
            const_iterator& operator++() {
                ++m_at;
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator was = *this;
                ++m_at;
                return was;
            }
            bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

        private:
            friend class RecordList;
            const_iterator(const InDoubtRecords* owner, size_t at) : m_owner(owner), m_at(at) {}
            const InDoubtRecords* m_owner = nullptr;
            size_t m_at = 0;
        };
        using iterator = const_iterator;
        using value_type = Record;
        using size_type = size_t;

        size_t size() const { return m_owner->m_packed.size(); }
        bool empty() const { return m_owner->m_packed.empty(); }
        Record operator[](size_t at) const { return m_owner->At(at); }
        Record at(size_t at) const {
            if (at >= size())
                throw std::out_of_range("InDoubtRecords::RecordList::at");
            return m_owner->At(at);
        }
        Record front() const { return at(0); }
        Record back() const { return at(size() - 1); }
        const_iterator begin() const { return const_iterator(m_owner, 0); }
        const_iterator end() const { return const_iterator(m_owner, size()); }
        operator std::vector<Record>() const { return std::vector<Record>(begin(), end()); }
        bool operator==(const RecordList& other) const {
            return std::vector<Record>(*this) == std::vector<Record>(other);
        }
        bool operator==(const std::vector<Record>& other) const {
            return std::vector<Record>(*this) == other;
        }

    private:
        friend class InDoubtRecords;
        explicit RecordList(const InDoubtRecords* owner) : m_owner(owner) {}
        const InDoubtRecords* m_owner;
    };
    RecordList Records() const { return RecordList(this); }
    std::optional<Record> Find(int number) const;
    // How many records are in the state.
    size_t CountOf(State state) const;

    // Each change is on the disk before it returns; false when it could not be written (the reason
    // in SaveFailure), the records in memory and on the disk then as they were.
    // Adds the record with a new number (given back in `number`, left as it was when the record
    // could not be written); its own number is ignored.
    bool Add(Record record, int& number);
    // Replaces the record of the same number; false too when there is none.
    bool Replace(const Record& record);
    bool Drop(int number);
    const std::string& SaveFailure() const { return m_saveFailure; }
    // The same in the table's language where the system gave the cause (a full disk, no
    // permission, a read-only file system).
    std::string SaveFailureIn(const MessageTable* messages) const {
        return messages && m_saveError != 0 ? WriteFailureReason(*messages, m_saveError) : m_saveFailure;
    }
    const std::string& Path() const { return m_path; }

    // The file's text for the records, and back (nullopt for a text that is not one).
    static std::string Serialize(const std::vector<Record>& records);
    // What a reading found besides the records: the file's form (4 the present one), how many of
    // its lines later lines replace, the highest number it gives, and what was set aside around the
    // heading (a byte-order mark, NULs before it, blanks after it, its line ended by CR alone).
    struct SetAside {
        bool byteOrderMark = false;
        size_t nuls = 0;
        size_t blanks = 0;
        bool crAlone = false;
        bool Any() const { return byteOrderMark || nuls || blanks || crAlone; }
    };
    struct Reading {
        int form = 0;
        size_t superseded = 0;
        int lastNumber = 0;
        SetAside setAside;
    };
    // Without `damaged` a spoilt line makes the whole text none; with it, the spoilt lines are given
    // there as they stand and the others read.
    // Notes of the earlier forms keep their mark as earlierFormMark only.
    static std::optional<std::vector<Record>>
    Parse(const std::string& bytes, std::vector<std::string>* damaged = nullptr, Reading* reading = nullptr);

    // What a run left behind, settled at start: a record being counted is finished, a record still
    // written becomes unknown (the medium may hold the change; its next reading settles it).
    // Whether a count's line is in the log is read at the place it was to go (`logLength`), never
    // from the log's length: there, its line is logged, and its totals are added when `totals`
    // still equal the totals before it (the counts whose lines are there taken in the order of
    // their places, each count's totals following its line); not there, no totals went with it,
    // and the line is appended and the totals added, the record first moved on the disk to the
    // line's new place and the totals as they are then. A log shorter than the place (removed or
    // started again by hand since the count began) took the line with it, and gets none. The
    // caller saves `totals` and then calls FinishSettling, which drops the counted records once
    // the totals are saved: a start stopped half way, or whose totals could not be saved, settles
    // again and counts nothing twice. A line that cannot be appended (a full disk), or whose record
    // cannot be moved, leaves the record, and those after it, being counted, nothing of them
    // applied, for the next start.
    struct Settling {
        std::vector<int> counted; // records finished
        int logLinesAppended = 0;
        int totalsAdded = 0;
        int madeUnknown = 0;
        std::vector<int> leftOpen;     // the records made unknown
        std::string logFailure;        // why a log line could not be appended, empty when none failed
        std::string failedPath;        // the file that could not be written: the log, or the records
        std::vector<int> leftCounting; // being counted still: their lines could not be appended
        bool choiceNotNoted = false;   // CountByHand: the choice is not in the settle log
    };
    Settling SettleAtStart(const std::string& reportPath, Totals& totals);
    // `totalsSaved` false: the totals could not be saved; the counted records stay being counted.
    bool FinishSettling(const Settling& settling, bool totalsSaved = true);
    // The operation log is about to be removed (the operator empties it): each note being counted
    // whose line it holds is moved past any log (`kLineRemoved`), its line taken away with it, so
    // that a start appends no line for it and adds its totals only where the disk still lacks them.
    // False when the notes could not be written (the reason in SaveFailure): the log is then kept.
    bool LogRemoving(const std::string& reportPath);
    static constexpr int64_t kLineRemoved = INT64_MAX;
    // The AntyCopy counter a start goes on from: past the mark of each note a stopped run left
    // written (`settling.leftOpen`) that lies just ahead of `counter` (less than half the cycle),
    // so that no later write gives that mark again; nullopt when it stays as it is.
    std::optional<uint8_t> CounterAfterStart(const Settling& settling, uint8_t counter) const;

    // The change as the operator is told of it ("type 1, user code 123, 5.00 added."), its amount
    // with the decimals of its type (two for a Euro type, else `ncuDecimals`).
    static std::string Describe(const MessageTable& messages, const Record& record, int ncuDecimals);
    // The same with what matches the note to its medium: the credit the change leaves and, for a
    // card, its serial number ("... 5.00 added. Credit after it: 17.00. Noted on the card of
    // serial number 0A1B2C3D.").
    static std::string DescribeToMatch(const MessageTable& messages, const Record& record, int ncuDecimals);
    // The credit the change leaves, with the decimals of its type ("17.00"); empty when not noted.
    static std::string CreditText(const Record& record, int ncuDecimals);
    // The amount alone ("5.00 added").
    static std::string AmountText(const MessageTable& messages, const Record& record, int ncuDecimals);
    // A card's serial number as the lists and boxes show it: 8 hex digits.
    static std::string SerialText(uint32_t serial);

    // A time as the operation log writes dates (local time, "%d/%m/%y %H:%M:%S").
    static std::string LogDate(std::time_t when);
    // The operation log's line of a change: its date and fields, without the line end.
    static std::string LogLine(const std::string& date, int32_t type, std::optional<uint16_t> userCode,
                               uint8_t kind, uint16_t amount);

    // A record that no reading can settle, settled by the operator's hand. Counted: it is marked
    // "being counted" with its log line (dated `date`) and `totals` as they are, then finished as a
    // start finishes one (the caller saves `totals` and calls FinishSettling); a record that cannot
    // be marked counts nothing (neither counted nor left counting), nor does one whose line cannot
    // be appended, which goes back as it was (a logFailure, and neither). Dropped: it goes. Either
    // way the choice, once carried out, is appended to the settle log beside the records
    // (SettledPath), with the record's fields; a count whose choice could not be appended says so
    // (choiceNotNoted), a drop returns false with an empty SaveFailure.
    Settling CountByHand(int number, const std::string& reportPath, const std::string& date, Totals& totals);
    bool DropByHand(int number, const std::string& date);
    std::string SettledPath() const;
    // Appends the operator's choice for the record ("counted", "dropped") to the settle log; false
    // when it could not be written.
    bool LogSettled(const Record& record, const char* choice, const std::string& date);

private:
    class LoadSink;
    // Large arrays: only the room they fill takes memory, however much is reserved.
    template <class T> using Bulk = std::vector<T, platform::ReservedBulkAllocator<T>>;
    // The file written again whole.
    bool Save();
    // Replaces the records of the same numbers, in one append; false too when one is not there.
    bool ReplaceAll(const std::vector<Record>& records);
    // SettleAtStart's counts: those being counted (their places), the log `length` long.
    void SettleCounts(const std::string& reportPath, int64_t length, const Bulk<uint32_t>& counts,
                      Totals& totals, Settling& settling);
    // The lines (each ended) appended to the file, synced; the file written whole instead when it
    // is of an earlier form, or when the lines they replace (`superseded`) make it worth it.
    bool Commit(const std::string& lines, size_t superseded);
    bool CanWrite();
    std::string DamagedProblem(Language language) const;
    void Failed(int error);
    void SetAsideDamaged(const std::vector<std::string>& damaged);

    // A record as it is kept: its fields packed, and beside them what only some notes carry (a
    // count's part, a PIN change's sealed codes); or (`HasWhole`) kept whole in m_whole: one of a
    // date or log line written otherwise than the program writes them, and any other whose
    // fields the packed form cannot hold. A record of a million notes takes little more memory
    // than its file, whatever their state.
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Packed {
        int32_t number = 0;
        int32_t type = 0;
        int32_t credit = 0;
        uint32_t serial = 0;
        int32_t beforeType = 0;
        int32_t beforeCredit = 0;
        uint32_t count = kNone; // its place in m_counts: a note being counted
        uint32_t pins = kNone;  // its place in m_pins: a PIN change
        // The change's totals: at most two of them are not 0 (a medium and its amount).
        int32_t deltaValue[2] = {};
        uint16_t amount = 0;
        uint16_t userCode = 0;
        uint16_t beforeUserCode = 0;
        uint16_t has = 0; // which optional fields are there
        uint8_t state = 0;
        uint8_t medium = 0;
        uint8_t kind = 0;
        uint8_t mark = 0;
        uint8_t beforeMark = 0;
        uint8_t earlierFormMark = 0;
        uint8_t deltaAt[2] = {}; // the totals deltaValue gives
        uint8_t noted[6] = {};   // day, month, year, hour, minute, second
    };
    // A count's part: where its line goes, the totals before it, and the line's fields.
    struct CountPart {
        int64_t logLength = 0;
        Totals totalsBefore{};
        int32_t type = 0;
        uint16_t userCode = 0;
        uint16_t amount = 0;
        uint8_t date[6] = {};
        uint8_t kind = 0;
        bool hasUserCode = false;
    };
    // A PIN change's sealed codes, as the 64 hex digits of the file give them.
    using SealedPins = std::array<uint8_t, 32>;

    // A count's log line and a PIN change's codes packed, when they are written as the program
    // writes them (false otherwise), and given back.
    static bool PackLogLine(std::string_view line, CountPart& count);
    static void UnpackLogLine(const CountPart& count, std::string& line);
    static bool PackPins(std::string_view text, SealedPins& pins);
    static void UnpackPins(const SealedPins& pins, std::string& text);
    // The record packed into `packed` and the parts beside it; false when it is to be kept whole.
    static bool Pack(const Record& record, Packed& packed, CountPart& count, SealedPins& pins);
    // A record's line of the present form packed straight, as Pack packs the record RecordOf reads
    // from it; false for a line written otherwise than PutLine writes it (read the long way).
    static bool PackLine(std::string_view line, Packed& packed, CountPart& count, SealedPins& pins);
    // The record at the place's line, without its line end, appended.
    void PutLineAt(std::string& out, size_t at) const;
    // The record kept at the place, into `record` (whose strings keep their room).
    void Unpack(size_t at, Record& record) const;
    Record At(size_t at) const;
    bool IsWhole(const Packed& packed) const;
    // What a start reads of a note being counted, without unpacking it whole.
    int64_t LogLengthAt(size_t at) const;
    const Totals& TotalsBeforeAt(size_t at) const;
    Totals DeltaAt(size_t at) const;
    void LogLineAt(size_t at, std::string& line) const;
    std::optional<uint8_t> MarkAt(size_t at) const; // the mark, or an earlier form's
    // The place of the record of that number, npos when there is none.
    size_t PlaceOf(int number) const;
    // Keeps the record at the place (a new one at the end).
    void Keep(size_t at, const Record& record);
    // The same, packed already, with its count's part and sealed codes when it has them.
    void KeepPacked(size_t at, const Packed& packed, const CountPart* count, const SealedPins* pins);
    // The parts the record at the place holds beside it given up (before it goes or changes).
    void Release(Packed& packed);
    void ClearKept();
    // The lines of the records, a part at a time, for the file written whole.
    FileWrites::Parts Lines() const;
    // The records at the places (in their order), changed in memory already, on the disk: one
    // line each appended, or the file written whole when that is due; `superseded` as Commit's.
    bool CommitPlaces(std::span<const size_t> places, size_t superseded);
    // Whether changes that make so many lines superseded are appended (else the file is written
    // again whole).
    bool AppendsLines(size_t superseded) const;
    // Notes being counted moved to another place in the log and totals before, in memory and on
    // the disk; false, and none moved, when they could not be written (`moves` then as given).
    struct CountMove {
        size_t at;
        int64_t logLength;
        Totals totalsBefore;
    };
    bool MoveCounts(Bulk<CountMove>& moves);

    std::string m_path;
    FileWrites* m_files;
    // In the order of their numbers.
    Bulk<Packed> m_packed;
    Bulk<CountPart> m_counts;
    std::vector<SealedPins> m_pins;
    std::vector<uint32_t> m_freeCounts, m_freePins; // their places given up, taken first
    std::unordered_map<int, Record> m_whole;        // number -> the record kept whole
    int m_form = 0;                                 // of the file on the disk, 0: none
    size_t m_superseded = 0;                        // its lines that later lines replace
    int m_lastNumber = 0;                           // the highest number it gave
    SetAside m_setAside;
    LoadStatus m_loadStatus = LoadStatus::Ok;
    std::string m_loadReason;
    std::string m_keptAs;
    int m_damagedLines = 0;
    bool m_writable = true;
    std::string m_saveFailure;
    int m_saveError = 0; // the system's error number of the failure, 0 for one of the file's own
};

} // namespace kestrix::operations
