#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/model/NumberFormat.h"

#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace kestrix::operations {

namespace {

using Record = InDoubtRecords::Record;
using State = InDoubtRecords::State;
using Totals = InDoubtRecords::Totals;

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

// The TAB-separated fields of a line; past the last but one the last holds the rest of the line.
class Fields {
public:
    explicit Fields(std::string_view line) {
        const char* const end = line.data() + line.size();
        const char* start = line.data();
        for (const char* at = start; at != end && m_count + 1 < m_at.size(); ++at)
            if (*at == '\t') {
                m_at[m_count++] = std::string_view(start, static_cast<size_t>(at - start));
                start = at + 1;
            }
        m_at[m_count++] = std::string_view(start, static_cast<size_t>(end - start));
    }
    size_t size() const { return m_count; }
    std::string_view operator[](size_t at) const { return m_at[at]; }

private:
    std::array<std::string_view, 32> m_at;
    size_t m_count = 0;
};

template <class T> std::optional<T> Number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// Appends the number in decimal.
template <class T> void Put(std::string& out, T value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

void PutTotals(std::string& out, const Totals& totals) {
    for (size_t i = 0; i < totals.size(); ++i) {
        if (i)
            out += ',';
        Put(out, totals[i]);
    }
}

std::optional<Totals> TotalsOf(std::string_view text) {
    Totals totals{};
    size_t start = 0;
    for (size_t i = 0; i < totals.size(); ++i) {
        const size_t comma = text.find(',', start);
        if ((comma == std::string_view::npos) != (i + 1 == totals.size()))
            return std::nullopt;
        const auto value = Number<int32_t>(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!value)
            return std::nullopt;
        totals[i] = *value;
        start = comma + 1;
    }
    return totals;
}

template <class T> void PutOptional(std::string& out, const std::optional<T>& value) {
    if (value)
        Put(out, static_cast<long long>(*value));
}

template <class T> bool OptionalOf(std::string_view text, std::optional<T>& value) {
    value.reset();
    if (text.empty())
        return true;
    value = Number<T>(text);
    return value.has_value();
}

// What a medium held: type, user code, credit, mark, comma-separated (an empty part: not known).
void PutState(std::string& out, const InDoubtRecords::MediumState& state) {
    Put(out, state.type);
    out += ',';
    PutOptional(out, state.userCode);
    out += ',';
    PutOptional(out, state.credit);
    out += ',';
    PutOptional(out, state.mark);
}

std::optional<InDoubtRecords::MediumState> StateOf(std::string_view text) {
    const size_t a = text.find(','), b = a == std::string_view::npos ? a : text.find(',', a + 1),
                 c = b == std::string_view::npos ? b : text.find(',', b + 1);
    if (c == std::string_view::npos || text.find(',', c + 1) != std::string_view::npos)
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
bool IsLogLine(std::string_view line) {
    const Fields f(line);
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

// A record as new, its strings keeping their room (a reading fills one record line after line).
void Clear(Record& r) {
    std::string noted = std::move(r.noted), logLine = std::move(r.logLine), pins = std::move(r.pins);
    r = Record{};
    noted.clear();
    logLine.clear();
    pins.clear();
    r.noted = std::move(noted);
    r.logLine = std::move(logLine);
    r.pins = std::move(pins);
}

// One record's line, of a file whose records have `own` fields, into `r`; false for a line that
// is not one. The first form (10) has no mark and no medium held before, the second (12) no serial
// number: the counting fields follow the record's own.
bool RecordOf(std::string_view line, size_t own, Record& r) {
    const Fields f(line);
    // A PIN change's line of the present form carries its sealed codes after the serial number: a
    // field more, before the counting fields (whose log line has five).
    const bool sealed = own == 13 && (f.size() == 14 || f.size() == 14 + 2 + 5);
    if (f.size() < own)
        return false;
    Clear(r);
    const auto number = Number<int>(f[0]);
    if (!number || *number <= 0)
        return false;
    r.number = *number;
    if (f[1] == "written")
        r.state = State::Written;
    else if (f[1] == "counting")
        r.state = State::Counting;
    else if (f[1] == "unknown")
        r.state = State::Unknown;
    else
        return false;
    r.noted = f[2];
    if (f[3] != "key" && f[3] != "card")
        return false;
    r.medium = f[3] == "card" ? InDoubtRecords::MediumKind::Card : InDoubtRecords::MediumKind::Key;
    const auto type = Number<int32_t>(f[4]);
    const auto kind = Number<uint8_t>(f[6]);
    const auto amount = Number<uint16_t>(f[7]);
    const auto delta = TotalsOf(f[9]);
    if (!type || !kind || !amount || !delta || !OptionalOf(f[5], r.userCode) || !OptionalOf(f[8], r.credit))
        return false;
    r.type = *type;
    r.kind = *kind;
    r.amount = *amount;
    r.delta = *delta;
    if (own >= 12) {
        if (!OptionalOf(f[10], r.mark))
            return false;
        if (!f[11].empty() && !(r.before = StateOf(f[11])))
            return false;
    }
    if (own >= 13 && !f[12].empty()) {
        unsigned serial = 0;
        const char* end = f[12].data() + f[12].size();
        const auto [at, error] = std::from_chars(f[12].data(), end, serial, 16);
        if (f[12].size() != 8 || error != std::errc() || at != end)
            return false;
        r.serial = serial;
    }
    if (sealed) {
        if (f[13].empty() || f[13].find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
            return false;
        r.pins = f[13];
        ++own;
    }
    if (r.state != State::Counting)
        return f.size() == own;
    // The log line is the rest of the line, its own TABs included. A start appends it and adds the
    // totals as they stand, so a note whose line or totals are not well formed is never applied.
    if (f.size() < own + 3)
        return false;
    const auto length = Number<int64_t>(f[own]);
    const auto before = TotalsOf(f[own + 1]);
    if (!length || *length < 0 || !before)
        return false;
    r.logLength = *length;
    r.totalsBefore = *before;
    const std::string_view rest = f[own + 2];
    r.logLine.assign(rest.data(), static_cast<size_t>(line.data() + line.size() - rest.data()));
    return IsLogLine(r.logLine);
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

// Reads up to `size` bytes at `offset`; the bytes read.
std::string ReadAt(int fd, int64_t offset, size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// An open file read at offsets that mostly rise, a part at a time.
class FileWindow {
public:
    explicit FileWindow(int fd) : m_fd(fd) {}
    // Up to `size` bytes at `offset` (fewer at the file's end).
    std::string_view At(int64_t offset, size_t size) {
        if (offset < m_start ||
            offset + static_cast<int64_t>(size) > m_start + static_cast<int64_t>(m_bytes.size())) {
            m_start = offset;
            m_bytes = ReadAt(m_fd, offset, std::max(size, size_t{1} << 20));
        }
        return std::string_view(m_bytes).substr(static_cast<size_t>(offset - m_start), size);
    }

private:
    int m_fd;
    int64_t m_start = 0;
    std::string m_bytes;
};

// Whether the file holds the line (with its CR LF, or after the CR LF that ended a last line left
// unended) at `offset`, where it was appended or was to be.
bool HoldsLineAt(FileWindow& file, int64_t offset, std::string_view line) {
    const std::string_view bytes = file.At(offset, line.size() + 4);
    const auto lineAt = [&](size_t at) {
        return bytes.size() >= at + line.size() + 2 && bytes.substr(at, line.size()) == line &&
               bytes.substr(at + line.size(), 2) == "\r\n";
    };
    return lineAt(0) || (bytes.substr(0, 2) == "\r\n" && lineAt(2));
}

// Whether the file's last byte, of `length`, ends a line (true for an empty file).
bool EndsALine(const std::string& path, int64_t length) {
    if (length <= 0)
        return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char last = '\n';
    const bool unended = fd >= 0 && ::pread(fd, &last, 1, length - 1) == 1 && last != '\n';
    if (fd >= 0)
        ::close(fd);
    return !unended;
}

// Appends the line (with its CR LF, after a CR LF that ends a last line left unended) when the
// file is `length` long; the file is cut back on a write that fails part-way. With `sync` the line
// is on the disk before it returns. The error, 0 when the line is on the file.
int AppendAt(FileWrites& files, const std::string& path, const std::string& line, int64_t length,
             bool sync = false) {
    return files.Append(path, (EndsALine(path, length) ? "" : "\r\n") + line + "\r\n", length, sync);
}

// The lines that later lines replace before the file is written again whole.
size_t CompactAt(size_t records) {
    return std::max<size_t>(1024, records);
}

// A record's line, without its line end, appended.
void PutLine(std::string& out, const Record& r) {
    using MediumKind = InDoubtRecords::MediumKind;
    Put(out, r.number);
    out += '\t';
    out += StateWord(r.state);
    out += '\t';
    out += r.noted;
    out += r.medium == MediumKind::Card ? "\tcard\t" : "\tkey\t";
    Put(out, r.type);
    out += '\t';
    PutOptional(out, r.userCode);
    out += '\t';
    Put(out, static_cast<unsigned>(r.kind));
    out += '\t';
    Put(out, static_cast<unsigned>(r.amount));
    out += '\t';
    PutOptional(out, r.credit);
    out += '\t';
    PutTotals(out, r.delta);
    out += '\t';
    PutOptional(out, r.mark);
    out += '\t';
    if (r.before)
        PutState(out, *r.before);
    out += '\t';
    if (r.serial)
        out += InDoubtRecords::SerialText(*r.serial);
    if (!r.pins.empty()) {
        out += '\t';
        out += r.pins;
    }
    if (r.state == State::Counting) {
        out += '\t';
        Put(out, static_cast<long long>(r.logLength));
        out += '\t';
        PutTotals(out, r.totalsBefore);
        out += '\t';
        out += r.logLine;
    }
}

std::string LineOf(const Record& r) {
    std::string text;
    PutLine(text, r);
    return text;
}

std::string DropLine(int number) {
    return platform::FormatC("%d", number) + "\tdropped\r\n";
}

// A date as the log writes it ("%d/%m/%y %H:%M:%S") packed in six bytes, each pair of digits one;
// false for a text of another form.
bool PackDate(std::string_view text, uint8_t (&packed)[6]) {
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        const char tens = text[i * 3], units = text[i * 3 + 1];
        if (tens < '0' || tens > '9' || units < '0' || units > '9')
            return false;
        if (i < 5 && text[i * 3 + 2] != (i < 2 ? '/' : i == 2 ? ' ' : ':'))
            return false;
        packed[i] = static_cast<uint8_t>((tens - '0') * 10 + (units - '0'));
    }
    return true;
}

// The date in `text` (17 characters).
void UnpackDate(const uint8_t (&packed)[6], std::string& text) {
    text.assign(17, ' ');
    for (size_t i = 0; i < 6; ++i) {
        text[i * 3] = static_cast<char>('0' + packed[i] / 10);
        text[i * 3 + 1] = static_cast<char>('0' + packed[i] % 10);
        if (i < 5)
            text[i * 3 + 2] = i < 2 ? '/' : i == 2 ? ' ' : ':';
    }
}

// The number a text gives, only when it is written as Put writes it (no sign, no leading zero).
template <class T> std::optional<T> PutNumber(std::string_view text) {
    const std::optional<T> value = Number<T>(text);
    if (!value)
        return std::nullopt;
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value);
    return std::string_view(digits, static_cast<size_t>(end - digits)) == text ? value : std::nullopt;
}

uint32_t HashOf(const Totals& totals) {
    uint32_t hash = 2166136261u;
    for (const int32_t value : totals)
        hash = (hash ^ static_cast<uint32_t>(value)) * 16777619u;
    return hash;
}

// Which optional fields a packed record has.
enum Has : uint16_t {
    HasUserCode = 1 << 0,
    HasCredit = 1 << 1,
    HasMark = 1 << 2,
    HasBefore = 1 << 3,
    HasBeforeUserCode = 1 << 4,
    HasBeforeCredit = 1 << 5,
    HasBeforeMark = 1 << 6,
    HasSerial = 1 << 7,
    HasEarlierFormMark = 1 << 8,
    HasWhole = 1 << 9, // kept whole in m_whole
};

// Each optional field of a record (and of what its medium held before, when it is there) with its
// packed place and bit, given to `each`: the same list packs and unpacks.
template <class R, class Before, class P, class Each>
void OptionalFields(R& r, Before& before, P& p, Each each) {
    each(r.userCode, p.userCode, HasUserCode);
    each(r.credit, p.credit, HasCredit);
    each(r.mark, p.mark, HasMark);
    each(r.serial, p.serial, HasSerial);
    each(r.earlierFormMark, p.earlierFormMark, HasEarlierFormMark);
    if (before) {
        each(before->userCode, p.beforeUserCode, HasBeforeUserCode);
        each(before->credit, p.beforeCredit, HasBeforeCredit);
        each(before->mark, p.beforeMark, HasBeforeMark);
    }
}

} // namespace

namespace {

// A file of the given name in the log's folder.
std::string FileBeside(const std::string& reportPath, std::string_view name) {
    const size_t slash = reportPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : reportPath.substr(0, slash + 1)) + std::string(name);
}

} // namespace

std::string InDoubtRecords::PathBeside(const std::string& reportPath) {
    return FileBeside(reportPath, FileName);
}

std::string InDoubtRecords::PinChangesPathBeside(const std::string& reportPath) {
    return FileBeside(reportPath, "PinChanges.txt");
}

int InDoubtRecords::NotePinChangeLine(FileWrites& files, const std::string& reportPath,
                                      const std::string& line) {
    const std::string path = PinChangesPathBeside(reportPath);
    const std::optional<int64_t> length = LengthOf(path);
    if (!length)
        return errno != 0 ? errno : EIO;
    return AppendAt(files, path, line, *length, true);
}

std::vector<std::string> InDoubtRecords::PinChangeLines(const std::string& reportPath) {
    std::vector<std::string> lines;
    std::ifstream file(PinChangesPathBeside(reportPath), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

InDoubtRecords::InDoubtRecords(std::string path, FileWrites* files)
    : m_path(std::move(path)), m_files(files ? files : &FileWrites::System()) {}

std::string InDoubtRecords::Serialize(const std::vector<Record>& records) {
    std::string text = std::string(Heading) + "\r\n";
    text.reserve(records.size() * 128);
    for (const Record& r : records) {
        PutLine(text, r);
        text += "\r\n";
    }
    return text;
}

namespace {

// The heading of a records file at the start of `bytes` (the whole file, or as much of it as holds
// the heading's line end): the form and what was set aside around it, and where the lines after it
// begin; nullopt when the bytes are not a records file's.
struct HeadingFound {
    InDoubtRecords::Reading reading;
    size_t rest = 0; // where the lines after the heading begin
};

std::optional<HeadingFound> HeadingOf(std::string_view bytes) {
    // The heading, as an editor or a cut-off write may leave it: after NULs or a byte-order mark,
    // blanks after it, its line ended by CR alone.
    size_t at = bytes.find_first_not_of('\0');
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t nuls = at;
    const bool mark = bytes.compare(at, 3, "\xEF\xBB\xBF") == 0;
    if (mark)
        at += 3;
    const size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    std::string_view heading = bytes.substr(at, end - at);
    size_t blanks = 0;
    while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\t')) {
        heading.remove_suffix(1);
        ++blanks;
    }
    const int form = heading == InDoubtRecords::Heading         ? 4
                     : heading == InDoubtRecords::HeadingThird  ? 3
                     : heading == InDoubtRecords::HeadingSecond ? 2
                     : heading == InDoubtRecords::HeadingFirst  ? 1
                                                                : 0;
    if (form == 0)
        return std::nullopt;
    HeadingFound h;
    h.reading.form = form;
    h.reading.setAside.byteOrderMark = mark;
    h.reading.setAside.nuls = nuls;
    h.reading.setAside.blanks = blanks;
    h.reading.setAside.crAlone =
        end < bytes.size() && bytes[end] == '\r' && (end + 1 == bytes.size() || bytes[end + 1] != '\n');
    h.rest = end < bytes.size() ? end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1) : bytes.size();
    return h;
}

// Reads the lines after the heading, one at a time, into a sink of records: a line of a number
// not there adds its record (Sink::Add), a later line of a number replaces it in this form
// (Sink::Replace), a drop line drops it (Sink::Drop). A spoilt line goes to `damaged`, or, without
// it, makes the whole reading fail.
template <class Sink> class LineReader {
public:
    LineReader(InDoubtRecords::Reading& reading, std::vector<std::string>* damaged, Sink& sink)
        : m_read(reading), m_damaged(damaged), m_sink(sink), m_own(reading.form >= 3   ? 13
                                                                   : reading.form == 2 ? 12
                                                                                       : 10) {}

    // One line, without its line end; `cutShort`: the file's last, without its line end. False
    // when a spoilt line fails the reading.
    bool Line(std::string_view line, bool cutShort) {
        if (line.empty())
            return true;
        const int form = m_read.form;
        // The last line of a file of this form without its line end is an append cut short.
        if (form == 4 && cutShort)
            return Spoilt(line);
        if (form == 4) {
            const size_t tab = line.find('\t');
            if (tab != std::string_view::npos && line.substr(tab) == "\tdropped") {
                const auto number = Number<int>(line.substr(0, tab));
                if (!number || *number <= 0)
                    return Spoilt(line);
                m_read.lastNumber = std::max(m_read.lastNumber, *number);
                ++m_read.superseded;
                if (m_sink.Has(*number)) {
                    m_sink.Drop(*number);
                    ++m_read.superseded;
                }
                return true;
            }
        }
        // A line as the program writes it is packed straight, without a record between.
        if constexpr (requires { m_sink.TakeLine(line); }) {
            if (form == 4)
                if (const int taken = m_sink.TakeLine(line); taken != 0) {
                    m_read.lastNumber = std::max(m_read.lastNumber, taken < 0 ? -taken : taken);
                    m_read.superseded += taken < 0 ? 1 : 0;
                    return true;
                }
        }
        Record& r = m_record;
        if (!RecordOf(line, m_own, r))
            return Spoilt(line);
        // A mark of the first two forms, written while a mark could be given twice, proves nothing.
        if (form <= 2 && r.mark) {
            r.earlierFormMark = r.mark;
            r.mark.reset();
        }
        m_read.lastNumber = std::max(m_read.lastNumber, r.number);
        if (m_sink.Has(r.number)) {
            // A later line of a number: in this form the record as changed; in the earlier ones,
            // written whole, a number taken already, and the later line the spoilt one.
            if (form != 4)
                return Spoilt(line);
            m_sink.Replace(r);
            ++m_read.superseded;
            return true;
        }
        m_sink.Add(r);
        return true;
    }

    // The lines of a text whose lines end in CR LF, LF or CR alone; `atEnd`: the text reaches the
    // file's end (else a last line without its line end, or ended by a CR that a LF may follow, is
    // left for the next text). How much of the text was read; npos when a spoilt line failed it.
    size_t Lines(std::string_view text, bool atEnd) {
        size_t at = 0;
        // The next CR and the next LF at or after `at`, each looked for again once passed.
        size_t cr = text.find('\r'), lf = text.find('\n');
        const auto next = [&](char c, size_t& found) {
            if (found != std::string_view::npos && found < at)
                found = text.find(c, at);
            return found;
        };
        while (at < text.size()) {
            const size_t end = std::min(next('\r', cr), next('\n', lf));
            if (end == std::string_view::npos || (!atEnd && text[end] == '\r' && end + 1 == text.size())) {
                if (!atEnd)
                    return at;
                if (!Line(text.substr(at), end == std::string_view::npos))
                    return std::string_view::npos;
                return text.size();
            }
            if (!Line(text.substr(at, end - at), false))
                return std::string_view::npos;
            at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        }
        return at;
    }

private:
    bool Spoilt(std::string_view line) {
        if (!m_damaged)
            return false;
        m_damaged->emplace_back(line);
        return true;
    }

    InDoubtRecords::Reading& m_read;
    std::vector<std::string>* m_damaged;
    Sink& m_sink;
    size_t m_own;
    Record m_record; // the line read, its strings' room kept from line to line
};

// The records of a reading in the order of their lines (each number where it was first given).
class ListSink {
public:
    bool Has(int number) const { return m_places.contains(number); }
    void Add(const Record& r) {
        m_places.emplace(r.number, m_records.size());
        m_records.push_back(r);
        m_alive.push_back(true);
    }
    void Replace(const Record& r) {
        const size_t place = m_places.at(r.number);
        m_records[place] = r;
    }
    void Drop(int number) {
        const auto it = m_places.find(number);
        m_alive[it->second] = false;
        m_places.erase(it);
    }
    std::vector<Record> Take() {
        std::vector<Record> kept;
        kept.reserve(m_places.size());
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_alive[i])
                kept.push_back(std::move(m_records[i]));
        return kept;
    }

private:
    std::vector<Record> m_records;
    std::vector<bool> m_alive;
    std::unordered_map<int, size_t> m_places;
};

} // namespace

std::optional<std::vector<InDoubtRecords::Record>>
InDoubtRecords::Parse(const std::string& bytes, std::vector<std::string>* damaged, Reading* reading) {
    std::optional<HeadingFound> heading = HeadingOf(bytes);
    if (!heading)
        return std::nullopt;
    ListSink sink;
    LineReader<ListSink> reader(heading->reading, damaged, sink);
    if (reader.Lines(std::string_view(bytes).substr(heading->rest), true) == std::string_view::npos)
        return std::nullopt;
    if (reading)
        *reading = std::move(heading->reading);
    return sink.Take();
}

// The records a load reads, kept packed as they come: in the order of their numbers while the file
// gives them so (as the program writes it), else sorted once read.
class InDoubtRecords::LoadSink {
public:
    explicit LoadSink(InDoubtRecords& records) : m_records(records) {}
    bool Has(int number) {
        const size_t at = PlaceOf(number);
        return at != npos && !m_dead[at];
    }
    void Add(const Record& r) {
        AddAs(r.number, [&](size_t at) { m_records.Keep(at, r); });
    }
    void Replace(const Record& r) { m_records.Keep(PlaceOf(r.number), r); }
    // A line packed straight: its number (less than 0: it replaced a record read before), or 0
    // when it is not one that packs straight.
    int TakeLine(std::string_view line) {
        Packed p;
        CountPart count;
        SealedPins pins;
        if (!InDoubtRecords::PackLine(line, p, count, pins))
            return 0;
        const auto keep = [&](size_t at) {
            m_records.KeepPacked(at, p, p.count != kNone ? &count : nullptr,
                                 p.pins != kNone ? &pins : nullptr);
        };
        if (Has(p.number)) {
            keep(PlaceOf(p.number));
            return -p.number;
        }
        AddAs(p.number, keep);
        return p.number;
    }
    void Drop(int number) {
        const size_t at = PlaceOf(number);
        m_dead[at] = true;
        m_records.Release(m_records.m_packed[at]);
    }
    // The dropped ones out, the rest in the order of their numbers.
    void Finish() {
        auto& packed = m_records.m_packed;
        size_t kept = 0;
        for (size_t i = 0; i < packed.size(); ++i)
            if (!m_dead[i])
                packed[kept++] = packed[i];
        packed.resize(kept);
        if (!m_sorted)
            std::stable_sort(packed.begin(), packed.end(),
                             [](const Packed& a, const Packed& b) { return a.number < b.number; });
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    template <class Keep> void AddAs(int number, const Keep& keep) {
        const size_t at = PlaceOf(number);
        if (at != npos) { // dropped before: given again
            m_dead[at] = false;
            keep(at);
            return;
        }
        auto& packed = m_records.m_packed;
        if (m_sorted && !packed.empty() && packed.back().number > number) {
            m_sorted = false;
            for (size_t i = 0; i < packed.size(); ++i)
                m_places.emplace(packed[i].number, i);
        }
        if (!m_sorted)
            m_places.emplace(number, packed.size());
        m_dead.push_back(false);
        keep(packed.size());
    }
    size_t PlaceOf(int number) const {
        // A file as the program writes it gives each new number after the others.
        if (m_sorted && (m_records.m_packed.empty() || m_records.m_packed.back().number < number))
            return npos;
        if (!m_sorted) {
            const auto it = m_places.find(number);
            return it == m_places.end() ? npos : it->second;
        }
        return m_records.PlaceOf(number);
    }

    InDoubtRecords& m_records;
    std::vector<bool> m_dead;
    bool m_sorted = true;
    std::unordered_map<int, size_t> m_places; // number -> place, once the file is out of order
};

InDoubtRecords::LoadStatus InDoubtRecords::Load() {
    ClearKept();
    m_form = 0;
    m_superseded = 0;
    m_lastNumber = 0;
    m_setAside = SetAside{};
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
    // Read a part at a time, each record packed as it comes: the file is never held whole.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> damaged;
    bool readable = fd >= 0, foreign = false, empty = true;
    if (readable) {
        constexpr size_t kPart = size_t{1} << 20;
        std::string text;
        std::optional<HeadingFound> heading;
        std::optional<LineReader<LoadSink>> reader;
        LoadSink sink(*this);
        Reading reading;
        // A record line takes some 90 bytes, one being counted some 150: room for them all, which
        // only the records read take up.
        m_packed.reserve(static_cast<size_t>(st.st_size) / 48 + 16);
        m_counts.reserve(static_cast<size_t>(st.st_size) / 96 + 16);
        for (bool atEnd = false; !atEnd && !foreign;) {
            const size_t had = text.size();
            text.resize(had + kPart);
            ssize_t n = 0;
            while ((n = ::read(fd, text.data() + had, kPart)) < 0 && errno == EINTR) {
            }
            if (n < 0) {
                readable = false;
                break;
            }
            text.resize(had + static_cast<size_t>(n));
            atEnd = n == 0;
            if (!text.empty())
                empty = false;
            size_t used = 0;
            if (!heading) {
                // The heading's line whole (or the file's end) before it is judged.
                const size_t start = text.find_first_not_of('\0');
                if (!atEnd &&
                    (start == std::string::npos || text.find_first_of("\r\n", start) == std::string::npos ||
                     text.find_first_of("\r\n", start) + 1 == text.size()))
                    continue;
                if (empty)
                    break;
                heading = HeadingOf(text);
                if (!heading) {
                    foreign = true;
                    break;
                }
                reading = heading->reading;
                reader.emplace(reading, &damaged, sink);
                used = heading->rest;
            }
            const size_t read = reader->Lines(std::string_view(text).substr(used), atEnd);
            text.erase(0, used + read);
        }
        ::close(fd);
        if (readable && !foreign && !empty) {
            sink.Finish();
            m_form = reading.form;
            m_superseded = reading.superseded;
            m_lastNumber = reading.lastNumber;
            m_setAside = reading.setAside;
        }
    }
    if (readable && empty) {
        // A file created and never written (a disk that filled up as it was first written) holds
        // no records: the first change writes it whole.
        return m_loadStatus;
    }
    if (readable && !foreign) {
        if (!damaged.empty())
            SetAsideDamaged(damaged);
        // Written again in its own form: what was set aside is told once, and a file grown with
        // the changes of many runs is made short again.
        else if (m_setAside.Any() || m_superseded > CompactAt(m_packed.size()))
            Save();
        return m_loadStatus;
    }
    ClearKept();
    if (!readable) {
        m_loadStatus = LoadStatus::Unreadable;
        m_loadReason = std::strerror(errno);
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
    const int error = length ? AppendAt(*m_files, beside, lines, *length, true) : errno;
    if (error != 0) {
        m_loadReason = std::strerror(error);
        m_writable = false;
        return;
    }
    m_keptAs = beside;
    if (!Save())
        m_loadReason = m_saveFailure;
}

InDoubtRecords::Language InDoubtRecords::LanguageOfMessageFile(const std::string& fileName) {
    // The shipped Italian file is Kestr_ita.txt: its name ends in "_ita" before the extension.
    std::string name = fileName.substr(
        fileName.find_last_of("/\\") == std::string::npos ? 0 : fileName.find_last_of("/\\") + 1);
    name = name.substr(0, name.find('.'));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.size() >= 4 && name.compare(name.size() - 4, 4, "_ita") == 0 ? Language::Italian
                                                                             : Language::English;
}

std::string InDoubtRecords::LoadProblem(Language language) const {
    const bool it = language == Language::Italian;
    std::string aside;
    const auto told = [&](const std::string& what) { aside += (aside.empty() ? "" : ", ") + what; };
    if (m_setAside.byteOrderMark)
        told(it ? "un segno d'ordine dei byte" : "a byte-order mark");
    if (m_setAside.nuls)
        told(platform::FormatC(it ? "%zu byte NUL prima di essa" : "%zu NUL byte(s) before it",
                               m_setAside.nuls));
    if (m_setAside.blanks)
        told(platform::FormatC(it ? "%zu spazi dopo di essa" : "%zu blank(s) after it", m_setAside.blanks));
    if (m_setAside.crAlone)
        told(it ? "fini riga di un CR solo" : "line ends of a CR alone");
    const std::string heading =
        aside.empty()
            ? std::string()
            : platform::FormatC(it ? "L'intestazione dell'elenco delle modifiche incerte %s \xE8 stata "
                                     "letta mettendo da parte %s; le sue annotazioni sono lette come "
                                     "sono."
                                   : "The heading of the record of changes in doubt %s was read with "
                                     "%s set aside; its notes are read as they are.",
                                m_path.c_str(), aside.c_str());
    if (m_loadStatus == LoadStatus::Ok || (m_loadStatus == LoadStatus::Damaged && !heading.empty()))
        return heading + (m_loadStatus == LoadStatus::Ok ? std::string() : "\n" + DamagedProblem(language));
    return DamagedProblem(language);
}

std::string InDoubtRecords::DamagedProblem(Language language) const {
    const bool it = language == Language::Italian;
    if (m_loadStatus == LoadStatus::Ok)
        return std::string();
    if (m_loadStatus == LoadStatus::NotAFile)
        return platform::FormatC(
            it ? "%s non \xE8 un file: le modifiche incerte non vi possono essere annotate, e nessuna lo "
                 "\xE8 finch\xE9 non viene rimosso o rinominato."
               : "%s is not a file: the changes in doubt cannot be recorded there, and none is "
                 "recorded until it is removed or renamed.",
            m_path.c_str());
    if (m_loadStatus == LoadStatus::Damaged) {
        const std::string text =
            platform::FormatC(it ? "%d riga/righe dell'elenco delle modifiche incerte %s sono rovinate"
                                 : "%d line(s) of the record of changes in doubt %s are spoilt",
                              m_damagedLines, m_path.c_str());
        if (m_keptAs.empty())
            return text +
                   platform::FormatC(it ? " e non possono essere messe da parte in %s%s (%s): l'elenco "
                                          "resta com'\xE8, e nessuna modifica incerta \xE8 annotata "
                                          "finch\xE9 non viene riparato."
                                        : " and cannot be kept aside in %s%s (%s): the record is left as "
                                          "it is, and no change in doubt is recorded until it is mended.",
                                     m_path.c_str(), DamagedSuffix, m_loadReason.c_str());
        return text +
               platform::FormatC(
                   it ? ": sono state conservate com'erano in %s, e le modifiche che annotavano "
                        "non si risolvono leggendo i loro supporti. Le altre modifiche restano "
                        "aperte."
                      : ": they have been kept as they were in %s, and the changes they noted "
                        "are not settled by reading their media. The other changes stay open.",
                   m_keptAs.c_str()) +
               (m_loadReason.empty()
                    ? std::string()
                    : platform::FormatC(it ? "\nL'elenco non ha potuto essere riscritto senza di esse (%s): "
                                             "sono messe da parte di nuovo alla sua prossima lettura."
                                           : "\nThe record could not be written without them (%s): they are "
                                             "kept aside again at its next reading.",
                                        m_loadReason.c_str()));
    }
    std::string text =
        m_loadStatus == LoadStatus::Unreadable
            ? platform::FormatC(it ? "L'elenco delle modifiche incerte %s non pu\xF2 essere letto: %s."
                                   : "The record of changes in doubt %s cannot be read: %s.",
                                m_path.c_str(), m_loadReason.c_str())
            : platform::FormatC(it ? "Il file %s non \xE8 un elenco delle modifiche incerte, oppure \xE8 "
                                     "rovinato."
                                   : "The file %s is not a record of changes in doubt, or it is spoilt.",
                                m_path.c_str());
    if (!m_keptAs.empty())
        return text +
               platform::FormatC(it ? "\n\xC8 stato conservato come %s, e si comincia un nuovo elenco: le "
                                      "modifiche che contiene non si risolvono leggendo i loro supporti."
                                    : "\nIt has been kept as %s, and a new record is started: the "
                                      "changes it holds are not settled by reading their media.",
                                 m_keptAs.c_str());
    return text +
           (it ? "\nNon pu\xF2 essere spostato, quindi resta com'\xE8, e nessuna modifica incerta \xE8 "
                 "annotata finch\xE9 non viene riparato o rimosso."
               : "\nIt cannot be moved aside, so it is left as it is, and no change in doubt is recorded "
                 "until it is mended or removed.");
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
        !record.pins.empty() ||
        (record.kind == 0 && record.amount == 0 && !record.credit &&
         std::all_of(record.delta.begin(), record.delta.end(), [](int32_t v) { return v == 0; }));
    if (record.before || record.serial || pinChange)
        return SettledBy::Reading;
    return record.mark && *record.mark != 0 ? SettledBy::ProofOnly : SettledBy::HandOnly;
}

bool InDoubtRecords::PackLogLine(std::string_view line, CountPart& count) {
    const Fields f(line);
    if (f.size() != 5 || !PackDate(f[0], count.date))
        return false;
    const auto type = PutNumber<int32_t>(f[1]);
    const auto userCode = f[2].empty() ? std::optional<uint16_t>(0) : PutNumber<uint16_t>(f[2]);
    const auto kind = PutNumber<unsigned>(f[3]);
    const auto amount = PutNumber<uint16_t>(f[4]);
    if (!type || !userCode || !kind || *kind > 255 || !amount)
        return false;
    count.type = *type;
    count.userCode = *userCode;
    count.hasUserCode = !f[2].empty();
    count.kind = static_cast<uint8_t>(*kind);
    count.amount = *amount;
    return true;
}

void InDoubtRecords::UnpackLogLine(const CountPart& count, std::string& line) {
    UnpackDate(count.date, line);
    line += '\t';
    Put(line, count.type);
    line += '\t';
    if (count.hasUserCode)
        Put(line, static_cast<unsigned>(count.userCode));
    line += '\t';
    Put(line, static_cast<unsigned>(count.kind));
    line += '\t';
    Put(line, static_cast<unsigned>(count.amount));
}

bool InDoubtRecords::PackPins(std::string_view text, SealedPins& pins) {
    if (text.size() != pins.size() * 2)
        return false;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < pins.size(); ++i) {
        const int high = digit(text[i * 2]), low = digit(text[i * 2 + 1]);
        if (high < 0 || low < 0)
            return false;
        pins[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

void InDoubtRecords::UnpackPins(const SealedPins& pins, std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text.resize(pins.size() * 2);
    for (size_t i = 0; i < pins.size(); ++i) {
        text[i * 2] = kDigits[pins[i] >> 4];
        text[i * 2 + 1] = kDigits[pins[i] & 15];
    }
}

bool InDoubtRecords::Pack(const Record& r, Packed& p, CountPart& count, SealedPins& pins) {
    p = Packed{};
    // A date packs only as the log writes it, which it gives back as it was; a count's line only
    // as LogLine writes it. A note not being counted carries no count's part.
    if (!PackDate(r.noted, p.noted))
        return false;
    if (r.state == State::Counting) {
        count = CountPart{};
        if (!PackLogLine(r.logLine, count))
            return false;
        count.logLength = r.logLength;
        count.totalsBefore = r.totalsBefore;
    } else if (r.logLength != 0 || !r.logLine.empty() || r.totalsBefore != Totals{}) {
        return false;
    }
    if (!r.pins.empty() && !PackPins(r.pins, pins))
        return false;
    size_t given = 0;
    for (size_t t = 0; t < r.delta.size(); ++t)
        if (r.delta[t] != 0) {
            if (given == std::size(p.deltaAt))
                return false;
            p.deltaAt[given] = static_cast<uint8_t>(t);
            p.deltaValue[given++] = r.delta[t];
        }
    p.number = r.number;
    p.type = r.type;
    p.amount = r.amount;
    p.state = static_cast<uint8_t>(r.state);
    p.medium = static_cast<uint8_t>(r.medium);
    p.kind = r.kind;
    // Every other field fits its packed place whole.
    if (r.before) {
        p.has |= HasBefore;
        p.beforeType = r.before->type;
    }
    OptionalFields(r, r.before, p, [&](const auto& value, auto& into, uint16_t bit) {
        if (value) {
            into = *value;
            p.has |= bit;
        }
    });
    return true;
}

void InDoubtRecords::Unpack(size_t at, Record& r) const {
    const Packed& p = m_packed[at];
    if (IsWhole(p)) {
        r = m_whole.at(p.number);
        return;
    }
    Clear(r);
    r.number = p.number;
    r.state = static_cast<State>(p.state);
    r.medium = static_cast<MediumKind>(p.medium);
    r.type = p.type;
    r.kind = p.kind;
    r.amount = p.amount;
    for (size_t i = 0; i < std::size(p.deltaAt); ++i)
        r.delta[p.deltaAt[i]] += p.deltaValue[i];
    if (p.has & HasBefore)
        r.before.emplace().type = p.beforeType;
    OptionalFields(r, r.before, p, [&](auto& into, const auto& value, uint16_t bit) {
        if (p.has & bit)
            into = value;
    });
    UnpackDate(p.noted, r.noted);
    if (p.count != kNone) {
        const CountPart& count = m_counts[p.count];
        r.logLength = count.logLength;
        r.totalsBefore = count.totalsBefore;
        UnpackLogLine(count, r.logLine);
    }
    if (p.pins != kNone)
        UnpackPins(m_pins[p.pins], r.pins);
}

namespace {

// A number as Put writes it (no sign but a minus, no leading zero, no "-0") up to `stop`, taken
// from the front of `text` with the `stop` after it. False otherwise.
template <class T> bool TakeNumber(std::string_view& text, char stop, T& value) {
    const size_t end = text.find(stop);
    if (end == std::string_view::npos)
        return false;
    const std::string_view digits = text.substr(0, end);
    const size_t first = !digits.empty() && digits[0] == '-' ? 1 : 0;
    if (digits.size() == first || (digits[first] == '0' && (digits.size() > first + 1 || first == 1)))
        return false;
    const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || at != digits.data() + digits.size())
        return false;
    text.remove_prefix(end + 1);
    return true;
}

// The same for a field that may be empty (none): `has` tells which.
template <class T> bool TakeOptional(std::string_view& text, char stop, T& value, bool& has) {
    has = !text.empty() && text[0] != stop;
    if (has)
        return TakeNumber(text, stop, value);
    if (text.empty())
        return false;
    text.remove_prefix(1);
    return true;
}

// Eight totals, comma-separated, then `stop`.
bool TakeTotals(std::string_view& text, char stop, Totals& totals) {
    for (size_t t = 0; t < totals.size(); ++t)
        if (!TakeNumber(text, t + 1 < totals.size() ? ',' : stop, totals[t]))
            return false;
    return true;
}

// The next field, up to a TAB (taken) or the end.
std::string_view TakeField(std::string_view& text) {
    const size_t tab = text.find('\t');
    const std::string_view field = text.substr(0, tab);
    text.remove_prefix(tab == std::string_view::npos ? text.size() : tab + 1);
    return field;
}

} // namespace

bool InDoubtRecords::PackLine(std::string_view line, Packed& p, CountPart& count, SealedPins& pins) {
    p = Packed{};
    std::string_view rest = line;
    bool has = false;
    if (!TakeNumber(rest, '\t', p.number) || p.number <= 0)
        return false;
    const std::string_view state = TakeField(rest);
    if (state == "written")
        p.state = static_cast<uint8_t>(State::Written);
    else if (state == "counting")
        p.state = static_cast<uint8_t>(State::Counting);
    else if (state == "unknown")
        p.state = static_cast<uint8_t>(State::Unknown);
    else
        return false;
    if (rest.size() < 18 || rest[17] != '\t' || !PackDate(rest.substr(0, 17), p.noted))
        return false;
    rest.remove_prefix(18);
    const std::string_view medium = TakeField(rest);
    if (medium != "key" && medium != "card")
        return false;
    p.medium = static_cast<uint8_t>(medium == "card" ? MediumKind::Card : MediumKind::Key);
    unsigned kind = 0;
    Totals delta{};
    if (!TakeNumber(rest, '\t', p.type) || !TakeOptional(rest, '\t', p.userCode, has))
        return false;
    p.has |= has ? HasUserCode : 0;
    if (!TakeNumber(rest, '\t', kind) || kind > 255 || !TakeNumber(rest, '\t', p.amount) ||
        !TakeOptional(rest, '\t', p.credit, has))
        return false;
    p.kind = static_cast<uint8_t>(kind);
    p.has |= has ? HasCredit : 0;
    if (!TakeTotals(rest, '\t', delta))
        return false;
    size_t given = 0;
    for (size_t t = 0; t < delta.size(); ++t)
        if (delta[t] != 0) {
            if (given == std::size(p.deltaAt))
                return false;
            p.deltaAt[given] = static_cast<uint8_t>(t);
            p.deltaValue[given++] = delta[t];
        }
    unsigned mark = 0;
    if (!TakeOptional(rest, '\t', mark, has) || mark > 255)
        return false;
    p.mark = static_cast<uint8_t>(mark);
    p.has |= has ? HasMark : 0;
    // What the medium held before: type, user code, credit, mark.
    if (!rest.empty() && rest[0] != '\t') {
        p.has |= HasBefore;
        unsigned beforeMark = 0;
        if (!TakeNumber(rest, ',', p.beforeType) || !TakeOptional(rest, ',', p.beforeUserCode, has))
            return false;
        p.has |= has ? HasBeforeUserCode : 0;
        if (!TakeOptional(rest, ',', p.beforeCredit, has))
            return false;
        p.has |= has ? HasBeforeCredit : 0;
        if (!TakeOptional(rest, '\t', beforeMark, has) || beforeMark > 255)
            return false;
        p.beforeMark = static_cast<uint8_t>(beforeMark);
        p.has |= has ? HasBeforeMark : 0;
    } else if (!rest.empty()) {
        rest.remove_prefix(1);
    } else {
        return false;
    }
    // The serial number: 8 hex digits as SerialText writes them, or none.
    const bool ended = rest.find('\t') == std::string_view::npos;
    const std::string_view serial = TakeField(rest);
    if (!serial.empty()) {
        if (serial.size() != 8 || serial.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
            return false;
        std::from_chars(serial.data(), serial.data() + serial.size(), p.serial, 16);
        p.has |= HasSerial;
    }
    // Then a PIN change's sealed codes (64 hex digits; other digits are read the long way), and
    // for a count its place, the totals before it and its log line.
    const bool counting = p.state == static_cast<uint8_t>(State::Counting);
    if (ended)
        return !counting;
    const auto tabs = std::count(rest.begin(), rest.end(), '\t');
    if (tabs == (counting ? 7 : 0)) {
        if (!PackPins(TakeField(rest), pins))
            return false;
        p.pins = 0;
    } else if (!counting || tabs != 6) {
        return false;
    }
    if (!counting)
        return true;
    count = CountPart{};
    if (!TakeNumber(rest, '\t', count.logLength) || count.logLength < 0 ||
        !TakeTotals(rest, '\t', count.totalsBefore) || !PackLogLine(rest, count) || count.kind > 2)
        return false;
    p.count = 0;
    return true;
}

void InDoubtRecords::PutLineAt(std::string& out, size_t at) const {
    const Packed& p = m_packed[at];
    if (IsWhole(p)) {
        PutLine(out, m_whole.at(p.number));
        return;
    }
    Put(out, p.number);
    out += '\t';
    out += StateWord(static_cast<State>(p.state));
    out += '\t';
    const size_t date = out.size();
    out.resize(date + 17);
    for (size_t i = 0; i < 6; ++i) {
        out[date + i * 3] = static_cast<char>('0' + p.noted[i] / 10);
        out[date + i * 3 + 1] = static_cast<char>('0' + p.noted[i] % 10);
        if (i < 5)
            out[date + i * 3 + 2] = i < 2 ? '/' : i == 2 ? ' ' : ':';
    }
    out += p.medium == static_cast<uint8_t>(MediumKind::Card) ? "\tcard\t" : "\tkey\t";
    Put(out, p.type);
    out += '\t';
    if (p.has & HasUserCode)
        Put(out, static_cast<unsigned>(p.userCode));
    out += '\t';
    Put(out, static_cast<unsigned>(p.kind));
    out += '\t';
    Put(out, static_cast<unsigned>(p.amount));
    out += '\t';
    if (p.has & HasCredit)
        Put(out, p.credit);
    out += '\t';
    PutTotals(out, DeltaAt(at));
    out += '\t';
    if (p.has & HasMark)
        Put(out, static_cast<unsigned>(p.mark));
    out += '\t';
    if (p.has & HasBefore) {
        Put(out, p.beforeType);
        out += ',';
        if (p.has & HasBeforeUserCode)
            Put(out, static_cast<unsigned>(p.beforeUserCode));
        out += ',';
        if (p.has & HasBeforeCredit)
            Put(out, p.beforeCredit);
        out += ',';
        if (p.has & HasBeforeMark)
            Put(out, static_cast<unsigned>(p.beforeMark));
    }
    out += '\t';
    if (p.has & HasSerial) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(p.serial));
        out += hex;
    }
    if (p.pins != kNone) {
        std::string text;
        UnpackPins(m_pins[p.pins], text);
        out += '\t';
        out += text;
    }
    if (p.count != kNone) {
        const CountPart& count = m_counts[p.count];
        out += '\t';
        Put(out, static_cast<long long>(count.logLength));
        out += '\t';
        PutTotals(out, count.totalsBefore);
        out += '\t';
        std::string line;
        UnpackLogLine(count, line);
        out += line;
    }
}

InDoubtRecords::Record InDoubtRecords::At(size_t at) const {
    Record r;
    Unpack(at, r);
    return r;
}

bool InDoubtRecords::IsWhole(const Packed& p) const {
    return (p.has & HasWhole) != 0;
}

int64_t InDoubtRecords::LogLengthAt(size_t at) const {
    const Packed& p = m_packed[at];
    return IsWhole(p) ? m_whole.at(p.number).logLength : m_counts[p.count].logLength;
}

const InDoubtRecords::Totals& InDoubtRecords::TotalsBeforeAt(size_t at) const {
    const Packed& p = m_packed[at];
    return IsWhole(p) ? m_whole.at(p.number).totalsBefore : m_counts[p.count].totalsBefore;
}

InDoubtRecords::Totals InDoubtRecords::DeltaAt(size_t at) const {
    const Packed& p = m_packed[at];
    if (IsWhole(p))
        return m_whole.at(p.number).delta;
    Totals delta{};
    for (size_t i = 0; i < std::size(p.deltaAt); ++i)
        delta[p.deltaAt[i]] += p.deltaValue[i];
    return delta;
}

void InDoubtRecords::LogLineAt(size_t at, std::string& line) const {
    const Packed& p = m_packed[at];
    if (IsWhole(p))
        line = m_whole.at(p.number).logLine;
    else
        UnpackLogLine(m_counts[p.count], line);
}

std::optional<uint8_t> InDoubtRecords::MarkAt(size_t at) const {
    const Packed& p = m_packed[at];
    if (IsWhole(p)) {
        const Record& r = m_whole.at(p.number);
        return r.mark ? r.mark : r.earlierFormMark;
    }
    if (p.has & HasMark)
        return p.mark;
    if (p.has & HasEarlierFormMark)
        return p.earlierFormMark;
    return std::nullopt;
}

size_t InDoubtRecords::PlaceOf(int number) const {
    const auto it = std::lower_bound(m_packed.begin(), m_packed.end(), number,
                                     [](const Packed& p, int n) { return p.number < n; });
    return it != m_packed.end() && it->number == number ? static_cast<size_t>(it - m_packed.begin())
                                                        : static_cast<size_t>(-1);
}

namespace {

// A place in the parts beside the packed records: one given up before, else a new one.
template <class Parts, class T> uint32_t TakePlace(Parts& parts, std::vector<uint32_t>& free, const T& part) {
    if (free.empty()) {
        parts.push_back(part);
        return static_cast<uint32_t>(parts.size() - 1);
    }
    const uint32_t at = free.back();
    free.pop_back();
    parts[at] = part;
    return at;
}

} // namespace

void InDoubtRecords::KeepPacked(size_t at, const Packed& packed, const CountPart* count,
                                const SealedPins* pins) {
    if (at == m_packed.size())
        m_packed.emplace_back();
    Packed& kept = m_packed[at];
    Release(kept);
    kept = packed;
    kept.count = count ? TakePlace(m_counts, m_freeCounts, *count) : kNone;
    kept.pins = pins ? TakePlace(m_pins, m_freePins, *pins) : kNone;
}

void InDoubtRecords::Keep(size_t at, const Record& record) {
    Packed packed;
    CountPart count;
    SealedPins pins{};
    if (Pack(record, packed, count, pins)) {
        KeepPacked(at, packed, record.state == State::Counting ? &count : nullptr,
                   record.pins.empty() ? nullptr : &pins);
        return;
    }
    if (at == m_packed.size())
        m_packed.emplace_back();
    Packed& kept = m_packed[at];
    Release(kept);
    kept = Packed{};
    kept.number = record.number;
    kept.state = static_cast<uint8_t>(record.state);
    kept.has = HasWhole;
    m_whole.insert_or_assign(record.number, record);
}

void InDoubtRecords::Release(Packed& p) {
    if (p.count != kNone)
        m_freeCounts.push_back(p.count);
    if (p.pins != kNone)
        m_freePins.push_back(p.pins);
    if (IsWhole(p))
        m_whole.erase(p.number);
    p.count = p.pins = kNone;
    p.has = 0;
}

void InDoubtRecords::ClearKept() {
    m_packed.clear();
    m_counts.clear();
    m_pins.clear();
    m_freeCounts.clear();
    m_freePins.clear();
    m_whole.clear();
}

std::optional<InDoubtRecords::Record> InDoubtRecords::Find(int number) const {
    const size_t at = PlaceOf(number);
    if (at == static_cast<size_t>(-1))
        return std::nullopt;
    return At(at);
}

size_t InDoubtRecords::CountOf(State state) const {
    return static_cast<size_t>(std::count_if(m_packed.begin(), m_packed.end(), [&](const Packed& p) {
        return p.state == static_cast<uint8_t>(state);
    }));
}

bool InDoubtRecords::Add(Record record, int& number) {
    const int last = std::max(m_lastNumber, m_packed.empty() ? 0 : m_packed.back().number);
    record.number = last + 1;
    const std::string line = LineOf(record) + "\r\n";
    Keep(m_packed.size(), record);
    if (!Commit(line, 0)) {
        Release(m_packed.back());
        m_packed.pop_back();
        return false;
    }
    number = m_lastNumber = last + 1;
    return true;
}

bool InDoubtRecords::Replace(const Record& record) {
    return ReplaceAll({record});
}

bool InDoubtRecords::ReplaceAll(const std::vector<Record>& records) {
    std::vector<std::pair<size_t, Record>> was;
    was.reserve(records.size());
    std::vector<size_t> places;
    for (const Record& record : records) {
        const size_t at = PlaceOf(record.number);
        if (at == static_cast<size_t>(-1))
            return false;
        was.emplace_back(at, At(at));
        places.push_back(at);
    }
    for (size_t i = 0; i < records.size(); ++i)
        Keep(places[i], records[i]);
    if (!CommitPlaces(places, records.size())) {
        for (auto& [at, record] : was)
            Keep(at, record);
        return false;
    }
    return true;
}

bool InDoubtRecords::Drop(int number) {
    const size_t place = PlaceOf(number);
    if (place == static_cast<size_t>(-1))
        return true;
    Record was = At(place);
    Release(m_packed[place]);
    m_packed.erase(m_packed.begin() + static_cast<long>(place));
    if (!Commit(DropLine(number), 2)) {
        m_packed.insert(m_packed.begin() + static_cast<long>(place), Packed{});
        Keep(place, was);
        return false;
    }
    return true;
}

bool InDoubtRecords::CanWrite() {
    if (m_writable)
        return true;
    m_saveError = 0;
    m_saveFailure = platform::FormatC(m_loadStatus == LoadStatus::NotAFile ? "%s is not a file"
                                      : m_loadStatus == LoadStatus::Damaged
                                          ? "the spoilt lines of %s cannot be kept aside"
                                          : "the file %s is not a record of changes in doubt",
                                      m_path.c_str());
    return false;
}

void InDoubtRecords::Failed(int error) {
    m_saveError = error != 0 ? error : EIO;
    m_saveFailure = std::strerror(m_saveError);
}

bool InDoubtRecords::AppendsLines(size_t superseded) const {
    // A batch of a quarter of the records or more (a start's) is written whole, a part at a time,
    // rather than held as lines.
    return m_form == 4 && m_superseded + superseded <= CompactAt(m_packed.size()) &&
           superseded <= CompactAt(m_packed.size()) / 4;
}

bool InDoubtRecords::Commit(const std::string& lines, size_t superseded) {
    if (!CanWrite())
        return false;
    struct stat st = {};
    const bool exists = !m_path.empty() && ::stat(m_path.c_str(), &st) == 0;
    // Kept in memory only, or no records and no file: nothing to write.
    if (m_path.empty() || (m_packed.empty() && !exists)) {
        m_saveFailure.clear();
        return true;
    }
    // A file of an earlier form (its numbers each once), one a reading found none of, or one
    // whose replaced lines outgrow its records: written again whole.
    if (!exists || st.st_size == 0 || lines.empty() || !AppendsLines(superseded))
        return Save();
    const int error =
        AppendAt(*m_files, m_path, lines.substr(0, lines.size() - 2), static_cast<int64_t>(st.st_size), true);
    if (error != 0) {
        Failed(error);
        return false;
    }
    m_superseded += superseded;
    m_saveFailure.clear();
    return true;
}

bool InDoubtRecords::CommitPlaces(std::span<const size_t> places, size_t superseded) {
    // Lines that the file written again whole would not take are not made.
    std::string lines;
    if (AppendsLines(superseded)) {
        for (const size_t at : places) {
            PutLineAt(lines, at);
            lines += "\r\n";
        }
    }
    return Commit(lines, superseded);
}

FileWrites::Parts InDoubtRecords::Lines() const {
    return [this, at = size_t{0}, headed = false](std::string& part) mutable {
        if (!headed) {
            part = std::string(Heading) + "\r\n";
            headed = true;
        }
        if (at >= m_packed.size() && part.empty())
            return false;
        // Some 128 KiB at a time.
        for (; at < m_packed.size() && part.size() < (size_t{1} << 17); ++at) {
            PutLineAt(part, at);
            part += "\r\n";
        }
        return true;
    };
}

bool InDoubtRecords::Save() {
    if (!CanWrite())
        return false;
    // Kept in memory only, or no records and no file: nothing to write.
    struct stat st = {};
    if (m_path.empty() || (m_packed.empty() && ::stat(m_path.c_str(), &st) != 0 && errno == ENOENT)) {
        m_saveFailure.clear();
        return true;
    }
    if (const int error = m_files->ReplaceInParts(m_path, Lines()); error != 0) {
        Failed(error);
        return false;
    }
    m_form = 4;
    m_superseded = 0;
    m_saveFailure.clear();
    return true;
}

namespace {

// Calls `each(k, place)` for each of the numbers with the place of its record in `packed` (in the
// order of their numbers), the numbers without one passed over. Numbers in their order (as a start
// gives them) are found in one walk.
template <class PackedList, class Each>
void ForEachPlace(const PackedList& packed, const std::vector<int>& numbers, Each each) {
    const bool walk = std::is_sorted(numbers.begin(), numbers.end());
    auto at = packed.begin();
    for (size_t k = 0; k < numbers.size(); ++k) {
        const int number = numbers[k];
        if (walk)
            while (at != packed.end() && at->number < number)
                ++at;
        else
            at = std::lower_bound(packed.begin(), packed.end(), number,
                                  [](const auto& p, int n) { return p.number < n; });
        if (at != packed.end() && at->number == number)
            each(k, static_cast<size_t>(at - packed.begin()));
    }
}

} // namespace

InDoubtRecords::Settling InDoubtRecords::SettleAtStart(const std::string& reportPath, Totals& totals) {
    Settling settling;
    // The notes being counted, by their places: changing one in place keeps it where it is.
    // Arrays reserved for every note: they take memory only as they fill, and are never copied.
    Bulk<uint32_t> counts;
    counts.reserve(m_packed.size());
    for (size_t at = 0; at < m_packed.size(); ++at)
        if (m_packed[at].state == static_cast<uint8_t>(State::Counting))
            counts.push_back(static_cast<uint32_t>(at));
    if (!counts.empty()) {
        const std::optional<int64_t> length = LengthOf(reportPath);
        if (!length) {
            // The log cannot be looked at: nothing of the counts applied, for the next start.
            settling.logFailure = std::strerror(errno);
            settling.failedPath = reportPath;
            for (const uint32_t at : counts)
                settling.leftCounting.push_back(m_packed[at].number);
        } else {
            SettleCounts(reportPath, *length, counts, totals, settling);
        }
    }
    settling.leftOpen.reserve(CountOf(State::Written));
    for (Packed& p : m_packed)
        if (p.state == static_cast<uint8_t>(State::Written)) {
            p.state = static_cast<uint8_t>(State::Unknown);
            if (IsWhole(p))
                m_whole.at(p.number).state = State::Unknown;
            ++settling.madeUnknown;
            settling.leftOpen.push_back(p.number);
        }
    return settling;
}

void InDoubtRecords::SettleCounts(const std::string& reportPath, int64_t length, const Bulk<uint32_t>& counts,
                                  Totals& totals, Settling& settling) {
    // Whether a count's line is in the log is read where the line was to go: the log moves on with
    // every other count, and a line that never got there may have another in its place. The log
    // grows by whole lines: a place within the log that does not hold the line tells a log
    // rewritten by hand since (lines before it taken out, or others put in), where the line is
    // looked for in the whole log, each line there standing for one count only, and a line at
    // another count's place standing for that count. A place at the log's end is the log as it
    // was when the count began: its line never reached it.
    const int fd = ::open(reportPath.c_str(), O_RDONLY | O_CLOEXEC);
    Bulk<std::pair<int64_t, uint32_t>> logged; // where its line is, the count
    Bulk<uint32_t> missing, rewritten;
    logged.reserve(counts.size());
    missing.reserve(counts.size());
    rewritten.reserve(counts.size());
    FileWindow log(fd);
    std::string line;
    for (uint32_t i = 0; i < counts.size(); ++i) {
        const int64_t place = LogLengthAt(counts[i]);
        LogLineAt(counts[i], line);
        if (fd >= 0 && place < length && HoldsLineAt(log, place, line)) {
            logged.emplace_back(place, i);
            continue;
        }
        missing.push_back(i);
        if (fd >= 0 && place < length)
            rewritten.push_back(i);
    }
    if (!rewritten.empty()) {
        // The lines looked for by a hash of each, each hash's counts in their order.
        Bulk<std::pair<uint64_t, uint32_t>> wanted;
        wanted.reserve(rewritten.size());
        for (const uint32_t i : rewritten) {
            LogLineAt(counts[i], line);
            wanted.emplace_back(std::hash<std::string_view>()(line), i);
        }
        std::sort(wanted.begin(), wanted.end());
        // The places whose counts' lines are there.
        Bulk<int64_t> claimed;
        claimed.reserve(logged.size());
        for (const auto& [place, i] : logged)
            claimed.push_back(place);
        std::sort(claimed.begin(), claimed.end());
        std::vector<bool> found(counts.size(), false);
        Bulk<uint32_t> skip(wanted.size(), 0); // at a hash's first: how many of it are found
        size_t left = wanted.size();
        std::string text, candidate;
        int64_t offset = 0; // of text's first byte in the log
        constexpr size_t kPart = size_t{1} << 20;
        for (bool atEnd = false; !atEnd && left > 0;) {
            const std::string part = ReadAt(fd, offset + static_cast<int64_t>(text.size()), kPart);
            atEnd = part.size() < kPart;
            text += part;
            size_t at = 0;
            for (size_t end; left > 0 && (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
                // A line of the log ends in CR LF.
                const size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
                const std::string_view logLine = std::string_view(text).substr(at, stop - at);
                const int64_t where = offset + static_cast<int64_t>(at);
                const uint64_t hash = std::hash<std::string_view>()(logLine);
                const auto first =
                    std::lower_bound(wanted.begin(), wanted.end(), std::make_pair(hash, uint32_t{0}));
                if (first == wanted.end() || first->first != hash ||
                    std::binary_search(claimed.begin(), claimed.end(), where))
                    continue;
                const size_t from = static_cast<size_t>(first - wanted.begin());
                for (size_t k = from + skip[from]; k < wanted.size() && wanted[k].first == hash; ++k) {
                    const uint32_t i = wanted[k].second;
                    if (found[i])
                        continue;
                    LogLineAt(counts[i], candidate);
                    if (candidate != logLine)
                        continue;
                    found[i] = true;
                    --left;
                    logged.emplace_back(where, i);
                    break;
                }
                while (from + skip[from] < wanted.size() && wanted[from + skip[from]].first == hash &&
                       found[wanted[from + skip[from]].second])
                    ++skip[from];
            }
            offset += static_cast<int64_t>(at);
            text.erase(0, at);
        }
        std::erase_if(missing, [&](uint32_t i) { return found[i]; });
    }
    if (fd >= 0)
        ::close(fd);
    // A log shorter than the place, nowhere holding the line, was removed or started again by hand
    // since the count began (or the line taken away with a log the operator emptied): the line
    // went with the log it was counted for, and none is added to the new.
    // The lines appended in the order of the notes' numbers, the log growing with each: a count
    // whose place lies past the log as it then is went with a log removed since.
    Bulk<uint32_t> append;
    append.reserve(missing.size());
    const bool ended = EndsALine(reportPath, length);
    int64_t now = length; // the log's length with the lines appended
    for (const uint32_t i : missing) {
        if (LogLengthAt(counts[i]) > now) {
            logged.emplace_back(LogLengthAt(counts[i]), i);
            continue;
        }
        LogLineAt(counts[i], line);
        now += static_cast<int64_t>((append.empty() && !ended ? 2 : 0) + line.size() + 2);
        append.push_back(i);
    }
    // The totals on the disk hold the counts whose lines were written up to some count and none
    // after it: each count's totals followed its line, and its totals before it are the totals it
    // found. From the totals as they are, the count that found them is added, then the one that
    // found those, and so on (in the order of their lines where counts found the same totals).
    std::sort(logged.begin(), logged.end());
    Bulk<std::pair<uint32_t, uint32_t>> byTotals; // a hash of the totals before, the line's order
    byTotals.reserve(logged.size());
    for (uint32_t k = 0; k < logged.size(); ++k)
        byTotals.emplace_back(HashOf(TotalsBeforeAt(counts[logged[k].second])), k);
    std::sort(byTotals.begin(), byTotals.end());
    std::vector<bool> added(logged.size(), false);
    // A count whose totals before are no other's: when they follow the count added last, it is
    // the next (as counts one after the other leave them), found without a search.
    std::vector<bool> alone(logged.size(), false);
    for (size_t k = 0; k < byTotals.size(); ++k)
        alone[byTotals[k].second] = (k == 0 || byTotals[k - 1].first != byTotals[k].first) &&
                                    (k + 1 == byTotals.size() || byTotals[k + 1].first != byTotals[k].first);
    std::unordered_map<size_t, uint32_t> skip; // a hash's first: how many of it are added
    for (size_t last = logged.size();;) {
        size_t order = logged.size();
        if (last + 1 < logged.size() && alone[last + 1] && !added[last + 1] &&
            TotalsBeforeAt(counts[logged[last + 1].second]) == totals) {
            order = last + 1;
        } else {
            const uint32_t hash = HashOf(totals);
            const size_t from = static_cast<size_t>(
                std::lower_bound(byTotals.begin(), byTotals.end(), std::make_pair(hash, uint32_t{0})) -
                byTotals.begin());
            uint32_t& passed = skip[from];
            for (size_t k = from + passed; k < byTotals.size() && byTotals[k].first == hash; ++k)
                if (!added[byTotals[k].second] &&
                    TotalsBeforeAt(counts[logged[byTotals[k].second].second]) == totals) {
                    order = byTotals[k].second;
                    break;
                }
            if (order == logged.size())
                break;
            added[order] = true;
            while (from + passed < byTotals.size() && byTotals[from + passed].first == hash &&
                   added[byTotals[from + passed].second])
                ++passed;
        }
        added[order] = true;
        last = order;
        const Totals delta = DeltaAt(counts[logged[order].second]);
        for (size_t t = 0; t < totals.size(); ++t)
            totals[t] += delta[t];
        ++settling.totalsAdded;
    }
    for (const auto& [place, i] : logged)
        settling.counted.push_back(m_packed[counts[i]].number);
    if (!append.empty()) {
        // A line that is not there took no totals with it (the totals follow the line): the lines
        // are appended and the totals added. The notes say first where their lines now go and the
        // totals before each, so that a start stopped after the lines finds them there and adds
        // the totals once. What cannot be written leaves the notes being counted, nothing of them
        // applied, for the next start.
        int64_t place = length + (ended ? 0 : 2);
        Totals running = totals;
        std::string lines = ended ? "" : "\r\n";
        lines.reserve(static_cast<size_t>(now - length) + 2);
        Bulk<CountMove> moves;
        moves.reserve(append.size());
        for (const uint32_t i : append) {
            const size_t at = counts[i];
            if (LogLengthAt(at) != place || TotalsBeforeAt(at) != running)
                moves.push_back({at, place, running});
            LogLineAt(at, line);
            lines += line;
            lines += "\r\n";
            place += static_cast<int64_t>(line.size() + 2);
            const Totals delta = DeltaAt(at);
            for (size_t t = 0; t < running.size(); ++t)
                running[t] += delta[t];
        }
        int error = 0;
        if (!moves.empty() && !MoveCounts(moves)) {
            error = m_saveError != 0 ? m_saveError : EIO;
            settling.failedPath = m_path;
            settling.logFailure = m_saveFailure;
        }
        if (error == 0 && (error = m_files->Append(reportPath, lines, length, false)) != 0) {
            settling.failedPath = reportPath;
            settling.logFailure = std::strerror(error);
        }
        if (error != 0) {
            for (const uint32_t i : append)
                settling.leftCounting.push_back(m_packed[counts[i]].number);
        } else {
            settling.logLinesAppended += static_cast<int>(append.size());
            settling.totalsAdded += static_cast<int>(append.size());
            totals = running;
            for (const uint32_t i : append)
                settling.counted.push_back(m_packed[counts[i]].number);
        }
    }
    std::sort(settling.counted.begin(), settling.counted.end());
}

bool InDoubtRecords::MoveCounts(Bulk<CountMove>& moves) {
    // Each move given the place and totals it replaces, so that a failed write puts them back.
    const auto swap = [&] {
        for (CountMove& move : moves) {
            const Packed& p = m_packed[move.at];
            int64_t& logLength = IsWhole(p) ? m_whole.at(p.number).logLength : m_counts[p.count].logLength;
            Totals& totalsBefore =
                IsWhole(p) ? m_whole.at(p.number).totalsBefore : m_counts[p.count].totalsBefore;
            std::swap(logLength, move.logLength);
            std::swap(totalsBefore, move.totalsBefore);
        }
    };
    swap();
    // Written whole (as many moves are), the file takes no list of places.
    Bulk<size_t> places;
    if (AppendsLines(moves.size())) {
        places.reserve(moves.size());
        for (const CountMove& move : moves)
            places.push_back(move.at);
    }
    if (CommitPlaces(places, moves.size()))
        return true;
    swap();
    return false;
}

bool InDoubtRecords::LogRemoving(const std::string& reportPath) {
    // The lines of the notes being counted that the log holds go with it: each note is moved past
    // any log, so that a start adds no line for it, and its totals only where the disk lacks them.
    Bulk<CountMove> moves;
    const std::optional<int64_t> length = LengthOf(reportPath);
    const int fd = ::open(reportPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !length)
        return true;
    FileWindow log(fd);
    std::string line;
    for (size_t at = 0; at < m_packed.size(); ++at)
        if (m_packed[at].state == static_cast<uint8_t>(State::Counting)) {
            const int64_t place = LogLengthAt(at);
            LogLineAt(at, line);
            if (place < *length && HoldsLineAt(log, place, line))
                moves.push_back({at, kLineRemoved, TotalsBeforeAt(at)});
        }
    ::close(fd);
    return moves.empty() || MoveCounts(moves);
}

bool InDoubtRecords::FinishSettling(const Settling& settling, bool totalsSaved) {
    // Totals not on the disk: the counts stay noted, their lines where the notes say, for the next
    // start to add the totals the disk still lacks.
    const std::vector<int> none;
    const std::vector<int>& dropped = totalsSaved ? settling.counted : none;
    if (dropped.empty() && settling.madeUnknown == 0)
        return true;
    std::string lines;
    // A few changes (a start after a run that stopped with some open) are lines appended; most of
    // the notes changed (one killed with many open), the file written again whole.
    const size_t superseded = dropped.size() * 2 + settling.leftOpen.size();
    const bool appends = AppendsLines(superseded);
    std::vector<bool> goes(m_packed.size(), false);
    ForEachPlace(m_packed, dropped, [&](size_t k, size_t at) {
        goes[at] = true;
        if (appends)
            lines += DropLine(dropped[k]);
    });
    if (appends) {
        ForEachPlace(m_packed, settling.leftOpen, [&](size_t, size_t at) {
            PutLineAt(lines, at);
            lines += "\r\n";
        });
    }
    size_t kept = 0;
    for (size_t at = 0; at < m_packed.size(); ++at) {
        if (goes[at])
            Release(m_packed[at]);
        else
            m_packed[kept++] = m_packed[at];
    }
    m_packed.resize(kept);
    // Every count's part given up (a start's counts finished): their room goes too.
    if (!m_counts.empty() && m_freeCounts.size() == m_counts.size()) {
        Bulk<CountPart>().swap(m_counts);
        std::vector<uint32_t>().swap(m_freeCounts);
    }
    if (!appends)
        return Save();
    return lines.empty() || Commit(lines, superseded);
}

std::optional<uint8_t> InDoubtRecords::CounterAfterStart(const Settling& settling, uint8_t counter) const {
    // A run stopped while it wrote may have given a medium a mark the counter on disk has not
    // reached: the counter moves past it, so that no later write gives the same mark. A mark
    // further ahead than half the cycle is one the counter passed already and came round to.
    std::optional<uint8_t> moved;
    // A note of an earlier form keeps the mark it carried aside: it proves nothing, but the counter
    // moves past it all the same.
    ForEachPlace(m_packed, settling.leftOpen, [&](size_t, size_t at) {
        const std::optional<uint8_t> mark = MarkAt(at);
        if (mark && *mark != 0) {
            const uint8_t now = moved.value_or(counter);
            const int ahead = (static_cast<int>(*mark) - static_cast<int>(now) + 255) % 255;
            if (now != 0 && ahead >= 1 && ahead < 128)
                moved = *mark;
        }
    });
    return moved;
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

bool InDoubtRecords::IsPinChange(const Record& record) {
    return !record.pins.empty() || (record.medium == MediumKind::Key && record.kind == 0 && !record.credit &&
                                    record.delta == Totals{});
}

std::string InDoubtRecords::Describe(const MessageTable& messages, const Record& record, int ncuDecimals) {
    // A PIN change moves no money: the key (the master) and that its PINs change, which are not
    // shown.
    if (IsPinChange(record))
        return record.type == kMasterKeyType
                   ? messages.Format(1009, static_cast<int>(record.type))
                   : messages.Format(1008, static_cast<int>(record.type),
                                     static_cast<unsigned>(record.userCode.value_or(0)));
    const int decimals = IsEuroType(record.type) ? 2 : ncuDecimals;
    return messages.Format(record.kind == 0   ? 880
                           : record.kind == 1 ? 881
                                              : 882,
                           static_cast<int>(record.type), static_cast<unsigned>(record.userCode.value_or(0)),
                           decimals, ScaleDown(record.amount, decimals));
}

std::string InDoubtRecords::DescribeToMatch(const MessageTable& messages, const Record& record,
                                            int ncuDecimals) {
    namespace T = indoubt_texts;
    std::string text = Describe(messages, record, ncuDecimals);
    if (record.credit) {
        const int decimals = IsEuroType(record.type) ? 2 : ncuDecimals;
        text += " " + messages.Format(T::CreditAfterIt, decimals, ScaleDown(*record.credit, decimals));
    }
    if (record.serial)
        text += " " + messages.Format(T::NotedOnCard, SerialText(*record.serial).c_str());
    return text;
}

std::string InDoubtRecords::CreditText(const Record& record, int ncuDecimals) {
    if (!record.credit)
        return std::string();
    const int decimals = IsEuroType(record.type) ? 2 : ncuDecimals;
    return platform::FormatC("%.*f", decimals, ScaleDown(*record.credit, decimals));
}

std::string InDoubtRecords::AmountText(const MessageTable& messages, const Record& record, int ncuDecimals) {
    namespace T = indoubt_texts;
    const int decimals = IsEuroType(record.type) ? 2 : ncuDecimals;
    return messages.Format(record.kind == 0   ? T::AmountProgrammed
                           : record.kind == 1 ? T::AmountAdded
                                              : T::AmountDeleted,
                           decimals, ScaleDown(record.amount, decimals));
}

std::string InDoubtRecords::SerialText(uint32_t serial) {
    return platform::FormatC("%08X", static_cast<unsigned>(serial));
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
    const std::string path = SettledPath();
    const int64_t length = LengthOf(path).value_or(0);
    return AppendAt(*m_files, path, date + "\t" + choice + "\t" + LineOf(shown), length) == 0;
}

InDoubtRecords::Settling InDoubtRecords::CountByHand(int number, const std::string& reportPath,
                                                     const std::string& date, Totals& totals) {
    const std::optional<Record> noted = Find(number);
    if (!noted || noted->state == State::Counting)
        return Settling{};
    Record counting = *noted;
    counting.state = State::Counting;
    counting.logLength = LengthOf(reportPath).value_or(0);
    counting.logLine = LogLine(date, counting.type, counting.userCode, counting.kind, counting.amount);
    counting.totalsBefore = totals;
    const Record held = *noted;
    // A PIN change's line is known for one before it can be in the log.
    if (IsPinChange(counting))
        if (const int error = NotePinChangeLine(*m_files, reportPath, counting.logLine); error != 0) {
            Settling settling;
            settling.failedPath = PinChangesPathBeside(reportPath);
            settling.logFailure = std::strerror(error);
            return settling;
        }
    if (!Replace(counting))
        return Settling{};
    Settling settling = SettleAtStart(reportPath, totals);
    // Its line not in the log: neither are its totals, and the record goes back as it was, so that
    // nothing else counted meanwhile keeps a later start from adding them.
    if (std::find(settling.leftCounting.begin(), settling.leftCounting.end(), number) !=
            settling.leftCounting.end() &&
        Replace(held))
        std::erase(settling.leftCounting, number);
    const bool counted =
        std::find(settling.counted.begin(), settling.counted.end(), number) != settling.counted.end();
    if (counted || !settling.leftCounting.empty())
        settling.choiceNotNoted = !LogSettled(held, "counted", date);
    return settling;
}

bool InDoubtRecords::DropByHand(int number, const std::string& date) {
    const std::optional<Record> noted = Find(number);
    if (!noted)
        return true;
    const Record dropped = *noted;
    if (!Drop(number))
        return false;
    return LogSettled(dropped, "dropped", date);
}

} // namespace kestrix::operations
