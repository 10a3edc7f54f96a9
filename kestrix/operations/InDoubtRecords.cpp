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
#include <string_view>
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
    // A PIN change's line of the present form carries its sealed codes after the serial number: a
    // field more, before the counting fields (whose log line has five).
    const bool sealed = own == 13 && (f.size() == 14 || f.size() == 14 + 2 + 5);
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
    if (sealed) {
        if (f[13].empty() || f[13].find_first_not_of("0123456789ABCDEF") != std::string::npos)
            return std::nullopt;
        r.pins = f[13];
        ++own;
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

// Whether the file holds the line (with its CR LF, or after the CR LF that ended a last line left
// unended) at `offset`, where it was appended or was to be.
bool HoldsLineAt(const std::string& path, int64_t offset, const std::string& line) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string bytes(line.size() + 4, '\0');
    ssize_t got = 0;
    while (static_cast<size_t>(got) < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - static_cast<size_t>(got),
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.resize(static_cast<size_t>(got));
    const std::string whole = line + "\r\n";
    return bytes.compare(0, whole.size(), whole) == 0 ||
           bytes.compare(0, whole.size() + 2, "\r\n" + whole) == 0;
}

// Appends the line (with its CR LF, after a CR LF that ends a last line left unended) when the
// file is `length` long; the file is cut back on a write that fails part-way. With `sync` the line
// is on the disk before it returns. The error, 0 when the line is on the file.
int AppendAt(FileWrites& files, const std::string& path, const std::string& line, int64_t length,
             bool sync = false) {
    bool unended = false;
    if (length > 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char last = '\n';
        unended = fd >= 0 && ::pread(fd, &last, 1, length - 1) == 1 && last != '\n';
        if (fd >= 0)
            ::close(fd);
    }
    return files.Append(path, (unended ? "\r\n" : "") + line + "\r\n", length, sync);
}

// The lines of a text whose lines end in CR LF, LF or CR alone; `unended` tells whether the last
// one had no line end.
std::vector<std::string_view> LinesOf(std::string_view text, bool& unended) {
    std::vector<std::string_view> lines;
    unended = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            unended = true;
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// The lines that later lines replace before the file is written again whole.
size_t CompactAt(size_t records) {
    return std::max<size_t>(1024, records);
}

} // namespace

std::string InDoubtRecords::PathBeside(const std::string& reportPath) {
    const size_t slash = reportPath.find_last_of('/');
    return slash == std::string::npos ? std::string(FileName) : reportPath.substr(0, slash + 1) + FileName;
}

InDoubtRecords::InDoubtRecords(std::string path, FileWrites* files)
    : m_path(std::move(path)), m_files(files ? files : &FileWrites::System()) {}

namespace {

// A record's line, without its line end.
std::string LineOf(const InDoubtRecords::Record& r) {
    using MediumKind = InDoubtRecords::MediumKind;
    std::string text =
        platform::FormatC("%d", r.number) + "\t" + StateWord(r.state) + "\t" + r.noted + "\t" +
        (r.medium == MediumKind::Card ? "card" : "key") + "\t" + platform::FormatC("%d", r.type) + "\t" +
        (r.userCode ? platform::FormatC("%u", static_cast<unsigned>(*r.userCode)) : std::string()) + "\t" +
        platform::FormatC("%u", static_cast<unsigned>(r.kind)) + "\t" +
        platform::FormatC("%u", static_cast<unsigned>(r.amount)) + "\t" +
        (r.credit ? platform::FormatC("%d", *r.credit) : std::string()) + "\t" + TotalsText(r.delta) + "\t" +
        (r.mark ? platform::FormatC("%u", static_cast<unsigned>(*r.mark)) : std::string()) + "\t" +
        (r.before ? StateText(*r.before) : std::string()) + "\t" +
        (r.serial ? InDoubtRecords::SerialText(*r.serial) : std::string());
    if (!r.pins.empty())
        text += "\t" + r.pins;
    if (r.state == InDoubtRecords::State::Counting)
        text += "\t" + platform::FormatC("%lld", static_cast<long long>(r.logLength)) + "\t" +
                TotalsText(r.totalsBefore) + "\t" + r.logLine;
    return text;
}

std::string DropLine(int number) {
    return platform::FormatC("%d", number) + "\tdropped\r\n";
}

} // namespace

std::string InDoubtRecords::Serialize(const std::vector<Record>& records) {
    std::string text = std::string(Heading) + "\r\n";
    text.reserve(records.size() * 128);
    for (const Record& r : records)
        text += LineOf(r) + "\r\n";
    return text;
}

std::optional<std::vector<InDoubtRecords::Record>>
InDoubtRecords::Parse(const std::string& bytes, std::vector<std::string>* damaged, Reading* reading) {
    // The heading, as an editor or a cut-off write may leave it: after NULs or a byte-order mark,
    // blanks after it, its line ended by CR alone.
    size_t at = bytes.find_first_not_of('\0');
    if (at == std::string::npos)
        return std::nullopt;
    const size_t nuls = at;
    const bool mark = bytes.compare(at, 3, "\xEF\xBB\xBF") == 0;
    if (mark)
        at += 3;
    const size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    std::string_view heading(bytes.data() + at, end - at);
    size_t blanks = 0;
    while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\t')) {
        heading.remove_suffix(1);
        ++blanks;
    }
    const int form = heading == Heading         ? 4
                     : heading == HeadingThird  ? 3
                     : heading == HeadingSecond ? 2
                     : heading == HeadingFirst  ? 1
                                                : 0;
    if (form == 0)
        return std::nullopt;
    const bool crAlone =
        end < bytes.size() && bytes[end] == '\r' && (end + 1 == bytes.size() || bytes[end + 1] != '\n');
    Reading read;
    read.form = form;
    read.setAside.byteOrderMark = mark;
    read.setAside.nuls = nuls;
    read.setAside.blanks = blanks;
    read.setAside.crAlone = crAlone;

    const size_t own = form >= 3 ? 13 : form == 2 ? 12 : 10;
    bool unended = false;
    const std::string_view rest =
        end < bytes.size()
            ? std::string_view(bytes).substr(end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1))
            : std::string_view();
    const std::vector<std::string_view> lines = LinesOf(rest, unended);
    std::vector<Record> records;
    std::vector<bool> alive;
    std::unordered_map<int, size_t> places;
    const auto spoilt = [&](std::string_view line) {
        if (!damaged)
            return false;
        damaged->emplace_back(line);
        return true;
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty())
            continue;
        const std::string line(lines[n]);
        // The last line of a file of this form without its line end is an append cut short.
        if (form == 4 && unended && n + 1 == lines.size()) {
            if (!spoilt(line))
                return std::nullopt;
            continue;
        }
        if (form == 4) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos && line.compare(tab, std::string::npos, "\tdropped") == 0) {
                const auto number = Number<int>(line.substr(0, tab));
                if (!number || *number <= 0) {
                    if (!spoilt(line))
                        return std::nullopt;
                    continue;
                }
                read.lastNumber = std::max(read.lastNumber, *number);
                ++read.superseded;
                if (const auto it = places.find(*number); it != places.end()) {
                    alive[it->second] = false;
                    places.erase(it);
                    ++read.superseded;
                }
                continue;
            }
        }
        std::optional<Record> r = RecordOf(line, own);
        if (!r) {
            if (!spoilt(line))
                return std::nullopt;
            continue;
        }
        // A mark of the first two forms, written while a mark could be given twice, proves nothing.
        if (form <= 2 && r->mark) {
            r->earlierFormMark = r->mark;
            r->mark.reset();
        }
        read.lastNumber = std::max(read.lastNumber, r->number);
        if (const auto it = places.find(r->number); it != places.end()) {
            // A later line of a number: in this form the record as changed; in the earlier ones,
            // written whole, a number taken already, and the later line the spoilt one.
            if (form == 4) {
                records[it->second] = std::move(*r);
                ++read.superseded;
            } else if (!spoilt(line)) {
                return std::nullopt;
            }
            continue;
        }
        places.emplace(r->number, records.size());
        records.push_back(std::move(*r));
        alive.push_back(true);
    }
    if (places.size() != records.size()) {
        std::vector<Record> kept;
        kept.reserve(places.size());
        for (size_t i = 0; i < records.size(); ++i)
            if (alive[i])
                kept.push_back(std::move(records[i]));
        records = std::move(kept);
    }
    if (reading)
        *reading = std::move(read);
    return records;
}

InDoubtRecords::LoadStatus InDoubtRecords::Load() {
    m_records.clear();
    m_index.clear();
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
    const std::optional<std::string> bytes = platform::ReadFileBytes(m_path);
    std::vector<std::string> damaged;
    if (!bytes) {
        m_loadStatus = LoadStatus::Unreadable;
        m_loadReason = std::strerror(errno);
    } else if (bytes->empty()) {
        // A file created and never written (a disk that filled up as it was first written) holds
        // no records: the first change writes it whole.
        return m_loadStatus;
    } else if (Reading reading; auto records = Parse(*bytes, &damaged, &reading)) {
        m_records = std::move(*records);
        Reindex();
        m_form = reading.form;
        m_superseded = reading.superseded;
        m_lastNumber = reading.lastNumber;
        m_setAside = reading.setAside;
        if (!damaged.empty())
            SetAsideDamaged(damaged);
        // Written again in its own form: what was set aside is told once, and a file grown with
        // the changes of many runs is made short again.
        else if (m_setAside.Any() || m_superseded > CompactAt(m_records.size()))
            Save();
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

void InDoubtRecords::Reindex() {
    m_index.clear();
    m_index.reserve(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i)
        m_index.emplace(m_records[i].number, i);
}

const InDoubtRecords::Record* InDoubtRecords::Find(int number) const {
    const auto it = m_index.find(number);
    return it == m_index.end() ? nullptr : &m_records[it->second];
}

bool InDoubtRecords::Add(Record record, int& number) {
    int last = m_lastNumber;
    for (const Record& r : m_records)
        last = std::max(last, r.number);
    record.number = last + 1;
    const std::string line = LineOf(record) + "\r\n";
    m_records.push_back(std::move(record));
    m_index.emplace(last + 1, m_records.size() - 1);
    if (!Commit(line, 0)) {
        m_index.erase(last + 1);
        m_records.pop_back();
        return false;
    }
    number = m_lastNumber = last + 1;
    return true;
}

bool InDoubtRecords::Replace(const Record& record) {
    const auto it = m_index.find(record.number);
    if (it == m_index.end())
        return false;
    Record& kept = m_records[it->second];
    const Record was = kept;
    kept = record;
    if (!Commit(LineOf(record) + "\r\n", 1)) {
        // `kept` may have moved in a failed Save: found again.
        m_records[m_index.at(record.number)] = was;
        return false;
    }
    return true;
}

bool InDoubtRecords::Drop(int number) {
    const auto it = m_index.find(number);
    if (it == m_index.end())
        return true;
    const size_t place = it->second;
    Record was = std::move(m_records[place]);
    m_records.erase(m_records.begin() + static_cast<long>(place));
    Reindex();
    if (!Commit(DropLine(number), 2)) {
        m_records.insert(m_records.begin() + static_cast<long>(place), std::move(was));
        Reindex();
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

bool InDoubtRecords::Commit(const std::string& lines, size_t superseded) {
    if (!CanWrite())
        return false;
    struct stat st = {};
    const bool exists = !m_path.empty() && ::stat(m_path.c_str(), &st) == 0;
    // Kept in memory only, or no records and no file: nothing to write.
    if (m_path.empty() || (m_records.empty() && !exists)) {
        m_saveFailure.clear();
        return true;
    }
    // A file of an earlier form (its numbers each once), one a reading found none of, or one
    // whose replaced lines outgrow its records: written again whole.
    if (!exists || st.st_size == 0 || m_form != 4 || m_superseded + superseded > CompactAt(m_records.size()))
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

bool InDoubtRecords::Save() {
    if (!CanWrite())
        return false;
    // Kept in memory only, or no records and no file: nothing to write.
    struct stat st = {};
    if (m_path.empty() || (m_records.empty() && ::stat(m_path.c_str(), &st) != 0 && errno == ENOENT)) {
        m_saveFailure.clear();
        return true;
    }
    if (const int error = m_files->Replace(m_path, Serialize(m_records)); error != 0) {
        Failed(error);
        return false;
    }
    m_form = 4;
    m_superseded = 0;
    m_saveFailure.clear();
    return true;
}

InDoubtRecords::Settling InDoubtRecords::SettleAtStart(const std::string& reportPath, Totals& totals) {
    Settling settling;
    // Whether a count's line is in the log is read where the line was to go: the log moves on with
    // every other count, and a line that never got there may have another in its place.
    std::vector<int> logged, unlogged;
    for (const Record& r : m_records)
        if (r.state == State::Counting)
            (HoldsLineAt(reportPath, r.logLength, r.logLine) ? logged : unlogged).push_back(r.number);
    // The lines there went in the order of their places, each count's totals after its line: the
    // totals on the disk hold those up to the first count whose totals before it they equal, and
    // from there on none.
    std::sort(logged.begin(), logged.end(), [this](int a, int b) {
        const Record &x = *Find(a), &y = *Find(b);
        return x.logLength != y.logLength ? x.logLength < y.logLength : a < b;
    });
    for (const int number : logged) {
        const Record& r = *Find(number);
        if (totals == r.totalsBefore) {
            for (size_t t = 0; t < totals.size(); ++t)
                totals[t] += r.delta[t];
            ++settling.totalsAdded;
        }
        settling.counted.push_back(number);
    }
    // A line that is not there took no totals with it (the totals follow the line): the line is
    // appended and the totals added. The note says first where the line now goes and the totals
    // before it, so that a start stopped after the line finds it there and adds the totals once.
    // What cannot be written leaves the note, and those after it, being counted, nothing of them
    // applied, for the next start.
    std::sort(unlogged.begin(), unlogged.end());
    for (size_t i = 0; i < unlogged.size(); ++i) {
        const Record& r = *Find(unlogged[i]);
        const std::optional<int64_t> length = LengthOf(reportPath);
        int error = length ? 0 : errno;
        std::string failed = reportPath;
        if (error == 0 && *length < r.logLength) {
            // A log shorter than it was when the count began was removed or started again by hand
            // since: the line went with the log it was counted for, and none is added to the new.
            if (totals == r.totalsBefore) {
                for (size_t t = 0; t < totals.size(); ++t)
                    totals[t] += r.delta[t];
                ++settling.totalsAdded;
            }
            settling.counted.push_back(r.number);
            continue;
        }
        if (error == 0 && (r.logLength != *length || r.totalsBefore != totals)) {
            Record placed = r;
            placed.logLength = *length;
            placed.totalsBefore = totals;
            if (!Replace(placed)) {
                error = m_saveError != 0 ? m_saveError : EIO;
                failed = m_path;
                settling.logFailure = m_saveFailure;
            }
        }
        if (error == 0)
            error = AppendAt(*m_files, reportPath, r.logLine, *length);
        if (error != 0) {
            if (settling.logFailure.empty())
                settling.logFailure = std::strerror(error);
            settling.failedPath = failed;
            for (size_t k = i; k < unlogged.size(); ++k)
                settling.leftCounting.push_back(unlogged[k]);
            break;
        }
        ++settling.logLinesAppended;
        for (size_t t = 0; t < totals.size(); ++t)
            totals[t] += r.delta[t];
        ++settling.totalsAdded;
        settling.counted.push_back(r.number);
    }
    for (Record& r : m_records)
        if (r.state == State::Written) {
            r.state = State::Unknown;
            ++settling.madeUnknown;
            settling.leftOpen.push_back(r.number);
        }
    return settling;
}

bool InDoubtRecords::FinishSettling(const Settling& settling, bool totalsSaved) {
    // Totals not on the disk: the counts stay noted, their lines where the notes say, for the next
    // start to add the totals the disk still lacks.
    const std::vector<int> none;
    const std::vector<int>& dropped = totalsSaved ? settling.counted : none;
    if (dropped.empty() && settling.madeUnknown == 0)
        return true;
    const std::unordered_set<int> counted(dropped.begin(), dropped.end());
    const size_t superseded = dropped.size() * 2 + settling.leftOpen.size();
    // Most of the notes changed (a start after a run killed with many open): written again whole.
    if (m_form == 4 && m_superseded + superseded <= CompactAt(m_records.size() - counted.size())) {
        std::string lines;
        for (const int number : dropped)
            if (Find(number))
                lines += DropLine(number);
        for (const int number : settling.leftOpen)
            if (const Record* r = Find(number))
                lines += LineOf(*r) + "\r\n";
        std::erase_if(m_records, [&](const Record& r) { return counted.contains(r.number); });
        Reindex();
        return lines.empty() || Commit(lines, superseded);
    }
    std::erase_if(m_records, [&](const Record& r) { return counted.contains(r.number); });
    Reindex();
    return Save();
}

std::optional<uint8_t> InDoubtRecords::CounterAfterStart(const Settling& settling, uint8_t counter) const {
    // A run stopped while it wrote may have given a medium a mark the counter on disk has not
    // reached: the counter moves past it, so that no later write gives the same mark. A mark
    // further ahead than half the cycle is one the counter passed already and came round to.
    std::optional<uint8_t> moved;
    // A note of an earlier form keeps the mark it carried aside: it proves nothing, but the counter
    // moves past it all the same.
    for (const int number : settling.leftOpen) {
        const Record* r = Find(number);
        const std::optional<uint8_t> mark = !r ? std::nullopt : r->mark ? r->mark : r->earlierFormMark;
        if (mark && *mark != 0) {
            const uint8_t now = moved.value_or(counter);
            const int ahead = (static_cast<int>(*mark) - static_cast<int>(now) + 255) % 255;
            if (now != 0 && ahead >= 1 && ahead < 128)
                moved = *mark;
        }
    }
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
    const Record* noted = Find(number);
    if (!noted)
        return true;
    const Record dropped = *noted;
    if (!Drop(number))
        return false;
    return LogSettled(dropped, "dropped", date);
}

} // namespace kestrix::operations
