#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/model/NumberFormat.h"

#include "kestrix/model/KeyCardType.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace kestrix::operations {

namespace {

const char* StateWord(InDoubtRecords::State state) {
    switch (state) {
    case InDoubtRecords::State::Written:
        return "written";
    case InDoubtRecords::State::Counting:
        return "counting";
    case InDoubtRecords::State::Unknown:
        break;
    }
    return "unknown";
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

template <class T> std::optional<T> Number(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

std::string TotalsText(const InDoubtRecords::Totals& totals) {
    std::string text;
    for (size_t i = 0; i < totals.size(); ++i)
        text += (i ? "," : "") + platform::FormatC("%d", totals[i]);
    return text;
}

std::optional<InDoubtRecords::Totals> TotalsOf(const std::string& text) {
    InDoubtRecords::Totals totals{};
    size_t start = 0;
    for (size_t i = 0; i < totals.size(); ++i) {
        const size_t comma = text.find(',', start);
        if ((comma == std::string::npos) != (i + 1 == totals.size()))
            return std::nullopt;
        const auto value = Number<int32_t>(text.substr(start, comma - start));
        if (!value)
            return std::nullopt;
        totals[i] = *value;
        start = comma + 1;
    }
    return totals;
}

template <class T> std::string OptionalText(const std::optional<T>& value) {
    return value ? platform::FormatC("%lld", static_cast<long long>(*value)) : std::string();
}

template <class T> bool OptionalOf(const std::string& text, std::optional<T>& value) {
    value.reset();
    if (text.empty())
        return true;
    value = Number<T>(text);
    return value.has_value();
}

// What a medium held: type, user code, credit, mark, comma-separated (an empty part: not known).
std::string StateText(const InDoubtRecords::MediumState& state) {
    return platform::FormatC("%d", state.type) + "," + OptionalText(state.userCode) + "," +
           OptionalText(state.credit) + "," + OptionalText(state.mark);
}

std::optional<InDoubtRecords::MediumState> StateOf(const std::string& text) {
    const size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1),
                 c = b == std::string::npos ? b : text.find(',', b + 1);
    if (c == std::string::npos || text.find(',', c + 1) != std::string::npos)
        return std::nullopt;
    InDoubtRecords::MediumState state;
    const auto type = Number<int32_t>(text.substr(0, a));
    if (!type || !OptionalOf(text.substr(a + 1, b - a - 1), state.userCode) ||
        !OptionalOf(text.substr(b + 1, c - b - 1), state.credit) ||
        !OptionalOf(text.substr(c + 1), state.mark))
        return std::nullopt;
    state.type = *type;
    return state;
}

// A line of the operation log as its writer makes it: date ("%d/%m/%y %H:%M:%S"), type, user
// code (empty: none), kind (0 programmed, 1 added, 2 deleted) and a 16-bit amount, TAB-separated.
bool IsLogLine(const std::string& line) {
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() != 5 || f[0].size() != 17)
        return false;
    for (size_t i = 0; i < f[0].size(); ++i) {
        const char c = f[0][i];
        const char expected = i == 2 || i == 5 ? '/' : i == 8 ? ' ' : i == 11 || i == 14 ? ':' : '0';
        if (expected == '0' ? (c < '0' || c > '9') : c != expected)
            return false;
    }
    const auto kind = Number<int>(f[3]);
    return Number<int32_t>(f[1]) && (f[2].empty() || Number<uint16_t>(f[2])) && kind && *kind >= 0 &&
           *kind <= 2 && Number<uint16_t>(f[4]);
}

// One record's line, of a file whose records have `own` fields; nullopt for a line that is not
// one. The first form (10) has no mark and no medium held before, the second (12) no serial
// number: the counting fields follow the record's own.
std::optional<InDoubtRecords::Record> RecordOf(const std::string& line, size_t own) {
    using Record = InDoubtRecords::Record;
    using State = InDoubtRecords::State;
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() < own)
        return std::nullopt;
    Record r;
    const auto number = Number<int>(f[0]);
    if (!number || *number <= 0)
        return std::nullopt;
    r.number = *number;
    if (f[1] == "written")
        r.state = State::Written;
    else if (f[1] == "counting")
        r.state = State::Counting;
    else if (f[1] == "unknown")
        r.state = State::Unknown;
    else
        return std::nullopt;
    r.noted = f[2];
    if (f[3] != "key" && f[3] != "card")
        return std::nullopt;
    r.medium = f[3] == "card" ? InDoubtRecords::MediumKind::Card : InDoubtRecords::MediumKind::Key;
    const auto type = Number<int32_t>(f[4]);
    const auto kind = Number<uint8_t>(f[6]);
    const auto amount = Number<uint16_t>(f[7]);
    const auto delta = TotalsOf(f[9]);
    if (!type || !kind || !amount || !delta || !OptionalOf(f[5], r.userCode) || !OptionalOf(f[8], r.credit))
        return std::nullopt;
    r.type = *type;
    r.kind = *kind;
    r.amount = *amount;
    r.delta = *delta;
    if (own >= 12) {
        if (!OptionalOf(f[10], r.mark))
            return std::nullopt;
        if (!f[11].empty() && !(r.before = StateOf(f[11])))
            return std::nullopt;
    }
    if (own >= 13 && !f[12].empty()) {
        unsigned serial = 0;
        const char* end = f[12].data() + f[12].size();
        const auto [at, error] = std::from_chars(f[12].data(), end, serial, 16);
        if (f[12].size() != 8 || error != std::errc() || at != end)
            return std::nullopt;
        r.serial = serial;
    }
    if (r.state != State::Counting)
        return f.size() == own ? std::optional<Record>(std::move(r)) : std::nullopt;
    // The log line is the rest of the line, its own TABs included. A start appends it and adds the
    // totals as they stand, so a note whose line or totals are not well formed is never applied.
    if (f.size() < own + 3)
        return std::nullopt;
    const auto length = Number<int64_t>(f[own]);
    const auto before = TotalsOf(f[own + 1]);
    if (!length || *length < 0 || !before)
        return std::nullopt;
    r.logLength = *length;
    r.totalsBefore = *before;
    for (size_t k = own + 2; k < f.size(); ++k)
        r.logLine += (k > own + 2 ? "\t" : "") + f[k];
    if (!IsLogLine(r.logLine))
        return std::nullopt;
    return r;
}

// The length of the file, 0 when there is none; nullopt when it cannot be told.
std::optional<int64_t> LengthOf(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0)
        return static_cast<int64_t>(st.st_size);
    if (errno == ENOENT)
        return 0;
    return std::nullopt;
}

// Appends the line (with its CR LF, after a CR LF that ends a last line left unended) when the
// file is `length` long; the file is cut back on a write that fails part-way. With `sync` the line
// is on the disk before it returns. The error, 0 when the line is on the file.
int AppendAt(const std::string& path, const std::string& line, int64_t length, bool sync = false) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    char last = '\n';
    const bool unended = length > 0 && ::pread(fd, &last, 1, length - 1) == 1 && last != '\n';
    const std::string bytes = (unended ? "\r\n" : "") + line + "\r\n";
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            while (::ftruncate(fd, length) != 0 && errno == EINTR) {
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

} // namespace

std::string InDoubtRecords::PathBeside(const std::string& reportPath) {
    const size_t slash = reportPath.find_last_of('/');
    return slash == std::string::npos ? std::string(FileName) : reportPath.substr(0, slash + 1) + FileName;
}

InDoubtRecords::InDoubtRecords(std::string path) : m_path(std::move(path)) {}

std::string InDoubtRecords::Serialize(const std::vector<Record>& records) {
    std::string text = std::string(Heading) + "\r\n";
    for (const Record& r : records) {
        text += platform::FormatC("%d", r.number) + "\t" + StateWord(r.state) + "\t" + r.noted + "\t" +
                (r.medium == MediumKind::Card ? "card" : "key") + "\t" + platform::FormatC("%d", r.type) +
                "\t" +
                (r.userCode ? platform::FormatC("%u", static_cast<unsigned>(*r.userCode)) : std::string()) +
                "\t" + platform::FormatC("%u", static_cast<unsigned>(r.kind)) + "\t" +
                platform::FormatC("%u", static_cast<unsigned>(r.amount)) + "\t" +
                (r.credit ? platform::FormatC("%d", *r.credit) : std::string()) + "\t" + TotalsText(r.delta) +
                "\t" + (r.mark ? platform::FormatC("%u", static_cast<unsigned>(*r.mark)) : std::string()) +
                "\t" + (r.before ? StateText(*r.before) : std::string()) + "\t" +
                (r.serial ? platform::FormatC("%08X", static_cast<unsigned>(*r.serial)) : std::string());
        if (r.state == State::Counting)
            text += "\t" + platform::FormatC("%lld", static_cast<long long>(r.logLength)) + "\t" +
                    TotalsText(r.totalsBefore) + "\t" + r.logLine;
        text += "\r\n";
    }
    return text;
}

std::optional<std::vector<InDoubtRecords::Record>> InDoubtRecords::Parse(const std::string& bytes,
                                                                         std::vector<std::string>* damaged) {
    const std::vector<std::string> lines = platform::SplitLines(bytes);
    if (lines.empty() ||
        (lines.front() != Heading && lines.front() != HeadingSecond && lines.front() != HeadingFirst))
        return std::nullopt;
    const size_t own = lines.front() == Heading ? 13 : lines.front() == HeadingSecond ? 12 : 10;
    std::vector<Record> records;
    std::unordered_set<int> numbers;
    for (size_t n = 1; n < lines.size(); ++n) {
        if (lines[n].empty())
            continue;
        std::optional<Record> r = RecordOf(lines[n], own);
        // A number taken already: the later line is the spoilt one.
        if (r && !numbers.insert(r->number).second)
            r.reset();
        // A mark of an earlier form may have been given twice: it proves nothing.
        if (r && own != 13 && r->mark) {
            r->earlierFormMark = r->mark;
            r->mark.reset();
        }
        if (r)
            records.push_back(std::move(*r));
        else if (damaged)
            damaged->push_back(lines[n]);
        else
            return std::nullopt;
    }
    return records;
}

InDoubtRecords::LoadStatus InDoubtRecords::Load() {
    m_records.clear();
    m_loadStatus = LoadStatus::Ok;
    m_loadReason.clear();
    m_keptAs.clear();
    m_damagedLines = 0;
    m_writable = true;
    struct stat st = {};
    if (m_path.empty() || (::stat(m_path.c_str(), &st) != 0 && errno == ENOENT))
        return m_loadStatus;
    if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Opening a FIFO would wait for a writer, and a folder holds no records: left alone.
        m_loadStatus = LoadStatus::NotAFile;
        m_writable = false;
        return m_loadStatus;
    }
    const std::optional<std::string> bytes = platform::ReadFileBytes(m_path);
    std::vector<std::string> damaged;
    if (!bytes) {
        m_loadStatus = LoadStatus::Unreadable;
        m_loadReason = std::strerror(errno);
    } else if (auto records = Parse(*bytes, &damaged)) {
        m_records = std::move(*records);
        if (!damaged.empty())
            SetAsideDamaged(damaged);
        return m_loadStatus;
    } else {
        m_loadStatus = LoadStatus::Foreign;
    }
    // Out of the way, kept: a new file is started. Left where it is, nothing is written over it.
    for (int n = 1; n <= 99 && m_keptAs.empty(); ++n) {
        const std::string kept =
            m_path + ".unreadable" + (n == 1 ? std::string() : platform::FormatC("-%d", n));
        if (platform::RenameNoReplace(m_path, kept))
            m_keptAs = kept;
        else if (errno != EEXIST)
            break;
    }
    m_writable = !m_keptAs.empty();
    return m_loadStatus;
}

void InDoubtRecords::SetAsideDamaged(const std::vector<std::string>& damaged) {
    m_loadStatus = LoadStatus::Damaged;
    m_damagedLines = static_cast<int>(damaged.size());
    // Kept first, on the disk, then the file rewritten without them: a line is never lost. When
    // they cannot be kept, nothing is written over the file.
    const std::string beside = m_path + DamagedSuffix;
    std::string lines;
    for (const std::string& line : damaged)
        lines += (lines.empty() ? "" : "\r\n") + line;
    const std::optional<int64_t> length = LengthOf(beside);
    const int error = length ? AppendAt(beside, lines, *length, true) : errno;
    if (error != 0) {
        m_loadReason = std::strerror(error);
        m_writable = false;
        return;
    }
    m_keptAs = beside;
    if (!Save())
        m_loadReason = m_saveFailure;
}

std::string InDoubtRecords::LoadProblem() const {
    if (m_loadStatus == LoadStatus::Ok)
        return std::string();
    if (m_loadStatus == LoadStatus::NotAFile)
        return platform::FormatC(
            "%s is not a file: the changes in doubt cannot be recorded there, and none is "
            "recorded until it is removed or renamed.",
            m_path.c_str());
    if (m_loadStatus == LoadStatus::Damaged) {
        const std::string text = platform::FormatC(
            "%d line(s) of the record of changes in doubt %s are spoilt", m_damagedLines, m_path.c_str());
        if (m_keptAs.empty())
            return text +
                   platform::FormatC(" and cannot be kept aside in %s%s (%s): the record is left as it "
                                     "is, and no change in doubt is recorded until it is mended.",
                                     m_path.c_str(), DamagedSuffix, m_loadReason.c_str());
        return text +
               platform::FormatC(": they have been kept as they were in %s, and the changes they noted are "
                                 "not settled by reading their media. The other changes stay open.",
                                 m_keptAs.c_str()) +
               (m_loadReason.empty()
                    ? std::string()
                    : platform::FormatC("\nThe record could not be written without them (%s): they are "
                                        "kept aside again at its next reading.",
                                        m_loadReason.c_str()));
    }
    std::string text =
        m_loadStatus == LoadStatus::Unreadable
            ? platform::FormatC("The record of changes in doubt %s cannot be read: %s.", m_path.c_str(),
                                m_loadReason.c_str())
            : platform::FormatC("The file %s is not a record of changes in doubt, or it is spoilt.",
                                m_path.c_str());
    if (!m_keptAs.empty())
        return text + platform::FormatC("\nIt has been kept as %s, and a new record is started: the changes "
                                        "it holds are not settled by reading their media.",
                                        m_keptAs.c_str());
    return text + "\nIt cannot be moved aside, so it is left as it is, and no change in doubt is recorded "
                  "until it is mended or removed.";
}

InDoubtRecords::Verdict InDoubtRecords::Judge(const Record& record, const MediumState& medium, bool* proven) {
    const bool sameSerial = record.serial && medium.serial && *record.serial == *medium.serial;
    if (proven)
        *proven = sameSerial;
    if (record.serial && medium.serial && !sameSerial)
        return Verdict::Other;
    // A mark is the AntyCopy value a credit write filled the records with, which is never 0: a
    // medium without one carries nothing that tells it from another of its type and user code.
    const auto marked = [](const std::optional<uint8_t>& mark) { return mark && *mark != 0; };
    if (marked(record.mark) && medium.mark == record.mark && medium.type == record.type &&
        (!record.userCode || medium.userCode == record.userCode) &&
        (!record.credit || medium.credit == record.credit))
        return Verdict::Holds;
    // Without what the medium held before or its serial number, nothing but the proof tells the
    // noted medium from another of its type and user code: a PIN change alone, which leaves them as
    // they were, is asked about.
    if (!sameSerial && HowSettled(record) != SettledBy::Reading)
        return Verdict::Other;
    // The medium may be the noted one when it has the type and user code written or held before
    // (a type without user codes: its type alone).
    const auto named = [&](int32_t type, const std::optional<uint16_t>& userCode) {
        return medium.type == type && medium.userCode == userCode;
    };
    if (!sameSerial && !named(record.type, record.userCode) &&
        !(record.before && named(record.before->type, record.before->userCode)))
        return Verdict::Other;
    // What a medium without a mark (a blank key, a card never credited) held is what every other
    // one holds, and what one written part of the way may still read as: only a medium held
    // before with a mark reads as untouched.
    if (record.before && marked(record.before->mark) && medium == *record.before)
        return Verdict::Untouched;
    return Verdict::Changed;
}

InDoubtRecords::SettledBy InDoubtRecords::HowSettled(const Record& record) {
    // A PIN change moves no money: no credit, no totals, a programming of amount 0.
    const bool pinChange =
        record.kind == 0 && record.amount == 0 && !record.credit &&
        std::all_of(record.delta.begin(), record.delta.end(), [](int32_t v) { return v == 0; });
    if (record.before || record.serial || pinChange)
        return SettledBy::Reading;
    return record.mark && *record.mark != 0 ? SettledBy::ProofOnly : SettledBy::HandOnly;
}

const InDoubtRecords::Record* InDoubtRecords::Find(int number) const {
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [number](const Record& r) { return r.number == number; });
    return it == m_records.end() ? nullptr : &*it;
}

bool InDoubtRecords::Add(Record record, int& number) {
    int last = 0;
    for (const Record& r : m_records)
        last = std::max(last, r.number);
    record.number = number = last + 1;
    m_records.push_back(std::move(record));
    return Save();
}

bool InDoubtRecords::Replace(const Record& record) {
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [&](const Record& r) { return r.number == record.number; });
    if (it == m_records.end())
        return false;
    *it = record;
    return Save();
}

bool InDoubtRecords::Drop(int number) {
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [number](const Record& r) { return r.number == number; });
    if (it == m_records.end())
        return true;
    m_records.erase(it);
    return Save();
}

bool InDoubtRecords::Save() {
    if (!m_writable) {
        m_saveFailure = platform::FormatC(m_loadStatus == LoadStatus::NotAFile ? "%s is not a file"
                                          : m_loadStatus == LoadStatus::Damaged
                                              ? "the spoilt lines of %s cannot be kept aside"
                                              : "the file %s is not a record of changes in doubt",
                                          m_path.c_str());
        return false;
    }
    // Kept in memory only, or no records and no file: nothing to write.
    struct stat st = {};
    if (m_path.empty() || (m_records.empty() && ::stat(m_path.c_str(), &st) != 0 && errno == ENOENT)) {
        m_saveFailure.clear();
        return true;
    }
    if (!platform::WriteFileAtomic(m_path, Serialize(m_records))) {
        m_saveFailure = std::strerror(errno);
        return false;
    }
    m_saveFailure.clear();
    return true;
}

InDoubtRecords::Settling InDoubtRecords::SettleAtStart(const std::string& reportPath, Totals& totals) {
    Settling settling;
    std::vector<Record*> counting;
    for (Record& r : m_records)
        if (r.state == State::Counting)
            counting.push_back(&r);
    std::sort(counting.begin(), counting.end(),
              [](const Record* a, const Record* b) { return a->number < b->number; });
    for (size_t i = 0; i < counting.size(); ++i) {
        Record* r = counting[i];
        // The line is written first, then the totals: a log still at its length before has not
        // got the line, and totals still as they were before have not got the change. The totals
        // go only with the line: when the line cannot be appended and the log is still as it was,
        // neither is applied and the record (with those after it) stays for the next start.
        const std::optional<int64_t> length = LengthOf(reportPath);
        int error = length ? 0 : errno;
        if (length == r->logLength) {
            error = AppendAt(reportPath, r->logLine, r->logLength);
            if (error == 0)
                ++settling.logLinesAppended;
        }
        if (error != 0) {
            if (settling.logFailure.empty())
                settling.logFailure = std::strerror(error);
            // A part of the line the file could not be cut back from is there: counted as logged.
            if (!length || LengthOf(reportPath) == r->logLength) {
                for (size_t k = i; k < counting.size(); ++k)
                    settling.leftCounting.push_back(counting[k]->number);
                break;
            }
        }
        if (totals == r->totalsBefore) {
            for (size_t t = 0; t < totals.size(); ++t)
                totals[t] += r->delta[t];
            ++settling.totalsAdded;
        }
        settling.counted.push_back(r->number);
    }
    for (Record& r : m_records)
        if (r.state == State::Written) {
            r.state = State::Unknown;
            ++settling.madeUnknown;
            settling.leftOpen.push_back(r.number);
        }
    return settling;
}

bool InDoubtRecords::FinishSettling(const Settling& settling) {
    const std::unordered_set<int> counted(settling.counted.begin(), settling.counted.end());
    std::erase_if(m_records, [&](const Record& r) { return counted.contains(r.number); });
    if (settling.counted.empty() && settling.madeUnknown == 0)
        return true;
    return Save();
}

} // namespace kestrix::operations

namespace kestrix::operations {

std::string InDoubtRecords::LogDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%d/%m/%y %H:%M:%S", &local);
    return date;
}

std::string InDoubtRecords::LogLine(const std::string& date, int32_t type, std::optional<uint16_t> userCode,
                                    uint8_t kind, uint16_t amount) {
    return date + "\t" + platform::FormatC("%d", type) + "\t" +
           (userCode ? platform::FormatC("%u", static_cast<unsigned>(*userCode)) : std::string()) + "\t" +
           platform::FormatC("%d", kind) + "\t" + platform::FormatC("%d", amount);
}

std::string InDoubtRecords::Describe(const MessageTable& messages, const Record& record, int ncuDecimals) {
    const int decimals = IsEuroType(record.type) ? 2 : ncuDecimals;
    return messages.Format(record.kind == 0   ? 880
                           : record.kind == 1 ? 881
                                              : 882,
                           static_cast<int>(record.type), static_cast<unsigned>(record.userCode.value_or(0)),
                           decimals, ScaleDown(record.amount, decimals));
}

std::string InDoubtRecords::SettledPath() const {
    const size_t slash = m_path.find_last_of('/');
    const std::string name = "InDoubtSettled.txt";
    return slash == std::string::npos ? name : m_path.substr(0, slash + 1) + name;
}

bool InDoubtRecords::LogSettled(const Record& record, const char* choice, const std::string& date) {
    if (m_path.empty())
        return true;
    Record shown = record;
    shown.state = State::Unknown;
    std::string fields = Serialize({shown});
    fields = fields.substr(fields.find("\r\n") + 2);
    fields.resize(fields.size() - 2);
    const std::string path = SettledPath();
    const int64_t length = LengthOf(path).value_or(0);
    return AppendAt(path, date + "\t" + choice + "\t" + fields, length) == 0;
}

InDoubtRecords::Settling InDoubtRecords::CountByHand(int number, const std::string& reportPath,
                                                     const std::string& date, Totals& totals) {
    const Record* noted = Find(number);
    if (!noted || noted->state == State::Counting)
        return Settling{};
    Record counting = *noted;
    counting.state = State::Counting;
    counting.logLength = LengthOf(reportPath).value_or(0);
    counting.logLine = LogLine(date, counting.type, counting.userCode, counting.kind, counting.amount);
    counting.totalsBefore = totals;
    const Record held = *noted;
    if (!Replace(counting))
        return Settling{};
    const bool choiceNoted = LogSettled(held, "counted", date);
    Settling settling = SettleAtStart(reportPath, totals);
    settling.choiceNotNoted = !choiceNoted;
    return settling;
}

bool InDoubtRecords::DropByHand(int number, const std::string& date) {
    const Record* noted = Find(number);
    if (!noted)
        return true;
    const Record dropped = *noted;
    if (!Drop(number))
        return false;
    return LogSettled(dropped, "dropped", date);
}

} // namespace kestrix::operations
