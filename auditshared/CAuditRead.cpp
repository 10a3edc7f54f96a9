#include "auditshared/CAuditRead.h"

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditTextArena.h"
#include "auditshared/AuditTextFile.h"
#include "auditshared/CTextFileReader.h"
#include "platform/core/StringUtil.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

using auditshared::AuditAtoi;
using auditshared::AuditScanInt;
using auditshared::AuditSum;
using auditshared::AuditSumOf;

namespace {

bool KeyMatches(std::string_view field, int key) {
    const auto value = AuditScanInt(field);
    return value && *value == key;
}

// sscanf(text, "AUDIT FILE REVISION %s"): a blank of the pattern matches any run of white space
// (none included), the words must match exactly, and %s takes the next word (at most 127
// characters).
bool ScanRevision(std::string_view text, std::string& word) {
    constexpr std::string_view pattern = "AUDIT FILE REVISION ";
    size_t i = 0;
    for (char c : pattern) {
        if (c == ' ') {
            while (i < text.size() && auditshared::IsAuditSpace(text[i]))
                ++i;
        } else {
            if (i >= text.size() || text[i] != c)
                return false;
            ++i;
        }
    }
    while (i < text.size() && auditshared::IsAuditSpace(text[i]))
        ++i;
    const size_t begin = i;
    while (i < text.size() && !auditshared::IsAuditSpace(text[i]) && i - begin < 127)
        ++i;
    if (i == begin)
        return false;
    word.assign(text.substr(begin, i - begin));
    return true;
}

// The words of the lines of the read being parsed (addresses and shapes), until its line table
// is placed at its real size.
thread_local std::vector<uintptr_t> t_parsed;
// The indexes of the lines of the read being parsed that may be first lines of the balance's
// blocks (CAuditRead::FirstLines), so that it need not look at the other lines again.
thread_local std::vector<uint32_t> t_balanceLines;

// A line whose id may be one of the balance's: a CA, DA, VA or EA block.
bool MayBeBalanceLine(std::string_view line) {
    if (line.size() < 4 || line[1] != 'A')
        return false;
    const char c = line[0];
    return c == 'C' || c == 'D' || c == 'V' || c == 'E';
}

// TrimAuditSpace(line).empty(), at once for a line that begins with a character.
bool IsBlank(std::string_view line) {
    return line.empty() ||
           (auditshared::IsAuditSpace(line.front()) && auditshared::TrimAuditSpace(line).empty());
}

// The lines of a reader, each copied into the arena with an LF after it.
struct ReaderLines {
    CTextFileReader& reader;
    auditshared::AuditTextArena& arena;
    std::string spill;

    template <class Take> void ReadLines(Take&& take) {
        std::string_view line;
        for (;;) {
            const int result = reader.ReadLineView(line, spill);
            if (!take(line, result) || result == CTextFileReader::kFileEnd)
                return;
        }
    }
    const char* Keep(std::string_view line) {
        char* text = arena.Allocate(line.size() + 1);
        std::memcpy(text, line.data(), line.size());
        text[line.size()] = '\n';
        return text;
    }
};

// The lines of a file read into the arena, which stay where they are.
struct FileLines {
    auditshared::AuditTextFile& file;

    template <class Take> void ReadLines(Take&& take) { file.ReadLines(take); }
    static const char* Keep(std::string_view line) { return line.data(); }
};

const std::string kNoName;

// platform::EqualsNoCase (ASCII letters), at once for the short texts each read compares.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The DTS level of a read from its first ID1 line (null: none); oldFormat is set for the maker's
// devices whose firmware is older than the level's.
std::string FirmwareLevelOf(std::string_view model, std::string_view firmware, bool& oldFormat);

std::string DtsLevelOf(const CAuditLine* id1, bool& oldFormat) {
    oldFormat = false;
    if (id1 == nullptr)
        return {};
    // Fields 1 to 8 in one walk of the line.
    std::string_view fields[8];
    id1->FieldViews(fields, 8);
    const std::string_view level = fields[6];
    if (!level.empty()) {
        std::string text(level);
        const std::string_view revision = fields[7];
        if (!revision.empty()) {
            text += '.';
            text.append(revision);
        }
        return text;
    }
    const std::string_view model = fields[1];
    const std::string_view firmware = fields[4];
    if (model.substr(0, 3) != "TVX" || firmware.empty())
        return {};
    // The reads of a file mostly come from one machine: the thread keeps what its last model
    // and firmware made.
    struct Known {
        std::string model;
        std::string firmware;
        std::string level;
        bool oldFormat = false;
        bool set = false;
    };
    thread_local Known known;
    if (known.set && known.model == model && known.firmware == firmware) {
        oldFormat = known.oldFormat;
        return known.level;
    }
    std::string text = FirmwareLevelOf(model, firmware, oldFormat);
    known.set = false;
    known.model.assign(model);
    known.firmware.assign(firmware);
    known.level = text;
    known.oldFormat = oldFormat;
    known.set = true;
    return text;
}

// DtsLevelOf for a maker's device model and firmware.
std::string FirmwareLevelOf(std::string_view model, std::string_view firmware, bool& oldFormat) {
    oldFormat = false;
    const std::string_view trimmed = auditshared::TrimAuditSpaceRight(firmware);
    size_t digit = 0;
    while (digit < trimmed.size() && !(trimmed[digit] >= '0' && trimmed[digit] <= '9'))
        ++digit;
    if (digit == trimmed.size())
        return {};
    std::string number;
    for (char c : trimmed.substr(digit))
        if (c != '.')
            number += c;
    if (number.size() < 3)
        return {};
    const int version = AuditAtoi(std::string_view(number).substr(0, 3));

    struct Threshold {
        std::string_view model;
        int firmware;
    };
    static constexpr Threshold thresholds[] = {
        {"TVX SB310P", 500},
        {"TVX SB310b", 500},
        {"TVX RV330S", 200},
        {"TVX RV330L", 100},
    };
    for (const Threshold& t : thresholds)
        if (SameNoCase(model, t.model) && version >= t.firmware)
            return "6.0";
    oldFormat = true;
    return {};
}

} // namespace

CAuditRead::CAuditRead(const CAuditRead& other) {
    Copy(other);
}

CAuditRead& CAuditRead::operator=(const CAuditRead& other) {
    if (this != &other)
        Copy(other);
    return *this;
}

CAuditRead::CAuditRead(CAuditRead&& other) noexcept {
    Swap(other);
}

CAuditRead& CAuditRead::operator=(CAuditRead&& other) noexcept {
    if (this != &other) {
        CAuditRead taken(std::move(other));
        Swap(taken);
    }
    return *this;
}

CAuditRead::~CAuditRead() {
    Clear();
}

void CAuditRead::Swap(CAuditRead& other) noexcept {
    std::swap(m_held, other.m_held);
    std::swap(m_lines, other.m_lines);
    std::swap(m_lineCount, other.m_lineCount);
    std::swap(m_index, other.m_index);
    std::swap(m_firstLine, other.m_firstLine);
    std::swap(m_mr5Count, other.m_mr5Count);
    std::swap(m_oldFormat, other.m_oldFormat);
    std::swap(m_balance, other.m_balance);
    std::swap(m_newAudit, other.m_newAudit);
    std::swap(m_levelLength, other.m_levelLength);
    std::swap(m_texts, other.m_texts);
}

void CAuditRead::Clear() {
    // The lines first: they live in the arena.
    std::destroy_n(m_lines, m_lineCount);
    m_lines = nullptr;
    m_lineCount = 0;
    m_held.reset();
    m_index = -1;
    m_firstLine = 0;
    m_mr5Count = 0;
    m_oldFormat = false;
    m_balance = {};
    m_newAudit = false;
    m_levelLength = 0;
    m_texts.clear();
}

void CAuditRead::Copy(const CAuditRead& other) {
    if (this == &other)
        return;
    Clear();
    size_t total = other.m_lineCount * sizeof(CAuditLine) + alignof(CAuditLine);
    for (const CAuditLine& line : other)
        total += line.GetRaw().size() + 1;
    auto arena = std::make_shared<auditshared::AuditTextArena>(total);
    auto* lines = reinterpret_cast<CAuditLine*>(
        arena->Allocate(other.m_lineCount * sizeof(CAuditLine), alignof(CAuditLine)));
    for (size_t i = 0; i < other.m_lineCount; ++i) {
        const CAuditLine& line = other.m_lines[i];
        const std::string_view raw = line.GetRaw();
        char* text = arena->Allocate(raw.size() + 1);
        std::memcpy(text, raw.data(), raw.size());
        text[raw.size()] = '\n';
        CAuditLine* copy = new (lines + i) CAuditLine(CAuditLine::View(text, line.GetShape()));
        if (const auto* fields = line.ChangedFields())
            copy->KeepFields(*fields);
    }
    m_held =
        std::make_shared<const Held>(Held{std::move(arena), other.m_held ? other.m_held->name : nullptr});
    m_lines = lines;
    m_lineCount = other.m_lineCount;
    m_index = other.m_index;
    m_firstLine = other.m_firstLine;
    m_mr5Count = other.m_mr5Count;
    m_oldFormat = other.m_oldFormat;
    m_balance = other.m_balance;
    m_newAudit = other.m_newAudit;
    m_levelLength = other.m_levelLength;
    m_texts = other.m_texts;
}

const std::string& CAuditRead::GetName() const {
    return m_held && m_held->name ? *m_held->name : kNoName;
}

bool CAuditRead::Parse(CTextFileReader& reader, const std::string& name, int index) {
    int linesRead = 0;
    return Parse(reader, name, index, linesRead);
}

bool CAuditRead::Parse(CTextFileReader& reader, const std::string& name, int index, int& linesRead) {
    auto arena = std::make_shared<auditshared::AuditTextArena>();
    auditshared::AuditTextArena& memory = *arena;
    ReaderLines lines{reader, memory, {}};
    return ParseLines(lines, memory, std::make_shared<const std::string>(name), index, std::move(arena),
                      &linesRead);
}

bool CAuditRead::Parse(auditshared::AuditTextFile& text, auditshared::AuditTextArena& memory, int index) {
    FileLines lines{text};
    return ParseLines(lines, memory, nullptr, index, nullptr, nullptr);
}

struct CAuditRead::FirstLines {
    // Bit n set: a CAn (DAn) line was found, from 1 to 10.
    uint32_t caFound = 0;
    uint32_t daFound = 0;
    const CAuditLine* va1 = nullptr;
    const CAuditLine* ea2Event4 = nullptr;  // the first EA2 line keyed by event 4
    const CAuditLine* ea2Deposit = nullptr; // the first EA2 line keyed by the deposit event

    // Fields 1 to 4 of the first CA and DA lines (the balance takes none beyond them), each line
    // walked once; set only for a line found (caFound, daFound), so that a read does not clear
    // them all each time.
    static constexpr int kFields = 4;
    union Fields {
        Fields() {}
        std::string_view of[11][kFields];
    };
    Fields caFields;
    Fields daFields;

    static AuditSum Of(const CAuditLine* line, int f) {
        return line != nullptr ? AuditSumOf(line->FieldView(f)) : AuditSum();
    }
    AuditSum Ca(int n, int f) const {
        return (caFound >> n & 1) != 0 ? AuditSumOf(caFields.of[n][f - 1]) : AuditSum();
    }
    AuditSum Da(int n, int f) const {
        return (daFound >> n & 1) != 0 ? AuditSumOf(daFields.of[n][f - 1]) : AuditSum();
    }
    // Takes the line when it is the first of one of the blocks wanted.
    void Note(const CAuditLine& line);
};

template <class Lines>
bool CAuditRead::ParseLines(Lines& lines, auditshared::AuditTextArena& memory,
                            std::shared_ptr<const std::string> name, int index,
                            std::shared_ptr<auditshared::AuditTextArena> keep, int* linesRead) {
    Clear();
    m_index = index;

    // The words and balance lines go into the thread's buffers (as large as each other, since a
    // line is at most one balance line) through pointers of this call's own, which the
    // compiler keeps at hand, where a vector's push_back would fetch its ends at every line.
    constexpr size_t kLeastRoom = 256;
    std::vector<uintptr_t>& parsed = t_parsed;
    std::vector<uint32_t>& balanceLines = t_balanceLines;
    if (parsed.size() < kLeastRoom) {
        parsed.resize(kLeastRoom);
        balanceLines.resize(kLeastRoom);
    }
    uintptr_t* words = parsed.data();
    uint32_t* balance = balanceLines.data();
    size_t room = parsed.size();
    size_t count = 0;
    size_t balanceCount = 0;
    int mr5Count = 0;
    bool mr5Mode = false;
    // Each line until the read's end; false there.
    // (Kept in the loop that finds the lines, where the compiler would not otherwise put it.)
    lines.ReadLines([&](std::string_view line, int result) __attribute__((always_inline)) {
        // A line is what ends at an LF, or the text after the last one.
        if (linesRead != nullptr && (result != CTextFileReader::kFileEnd || !line.empty()))
            ++*linesRead;
        if (IsBlank(line))
            return count == 0; // a blank line after content ends the read and is not stored
        bool ignored = false;
        const CAuditLine::Shape shape = CAuditLine::ParseShape(line, mr5Mode, ignored);
        if (count == 0 && linesRead != nullptr)
            m_firstLine = *linesRead;
        if (count == room) {
            parsed.resize(room * 2);
            balanceLines.resize(room * 2);
            words = parsed.data();
            balance = balanceLines.data();
            room = parsed.size();
        }
        if (shape == CAuditLine::Shape::Starred && MayBeBalanceLine(line))
            balance[balanceCount++] = static_cast<uint32_t>(count);
        words[count++] = CAuditLine::TagLine(lines.Keep(line), line.size(), shape);
        if (mr5Mode)
            ++mr5Count;
        return !line.starts_with("DXE");
    });
    m_mr5Count = mr5Count;

    if (count != 0) {
        auto* table =
            reinterpret_cast<CAuditLine*>(memory.Allocate(count * sizeof(CAuditLine), alignof(CAuditLine)));
        for (size_t i = 0; i < count; ++i)
            new (table + i) CAuditLine(words[i]);
        m_lines = table;
        m_lineCount = count;
    } else {
        keep.reset();
    }
    if (name || keep)
        m_held = std::make_shared<const Held>(Held{std::move(keep), std::move(name)});
    FirstLines first;
    for (size_t i = 0; i < balanceCount; ++i)
        first.Note(m_lines[balance[i]]);
    // Do not keep the memory of an unusually large read for the rest of the thread.
    if (room > (size_t{1} << 16)) {
        std::vector<uintptr_t>().swap(parsed);
        std::vector<uint32_t>().swap(balanceLines);
    }

    // ReadRevision, then ReadDtsLevel, with the texts stored once.
    const std::string revision = RevisionWord();
    bool oldFormat = false;
    const std::string level = DtsLevelOf(FindLine("ID1", 1), oldFormat);
    m_oldFormat = oldFormat;
    SetTexts(level, revision);
    if (m_oldFormat)
        ComputeBalanceOld(first);
    else
        ComputeBalance(first);
    return m_lineCount != 0;
}

const CAuditLine* CAuditRead::FindLine(std::string_view id, int n, int* position) const {
    if (n < 1 || id.empty())
        return nullptr;
    int start = position != nullptr ? *position : 0;
    if (start < 0)
        start = 0;
    int count = 0;
    for (size_t i = static_cast<size_t>(start); i < m_lineCount; ++i) {
        if (m_lines[i].HasId(id) && ++count == n) {
            if (position != nullptr)
                *position = static_cast<int>(i);
            return &m_lines[i];
        }
    }
    return nullptr;
}

CAuditLine* CAuditRead::FindLine(std::string_view id, int n, int* position) {
    return const_cast<CAuditLine*>(static_cast<const CAuditRead*>(this)->FindLine(id, n, position));
}

const CAuditLine* CAuditRead::GetLine(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= m_lineCount)
        return nullptr;
    return &m_lines[static_cast<size_t>(i)];
}

CAuditLine* CAuditRead::GetLine(int i) {
    return const_cast<CAuditLine*>(static_cast<const CAuditRead*>(this)->GetLine(i));
}

bool CAuditRead::GetField(std::string& out, std::string_view id, int f, int n) const {
    out.clear();
    const CAuditLine* line = FindLine(id, n);
    return line != nullptr && line->GetField(out, f);
}

bool CAuditRead::GetFieldInt(int& out, std::string_view id, int f, int n, int* position) const {
    out = 0;
    const CAuditLine* line = FindLine(id, n, position);
    if (line == nullptr)
        return false;
    const std::string_view field = line->FieldView(f);
    if (field.empty())
        return false;
    out = AuditAtoi(field);
    return true;
}

std::string_view CAuditRead::KeyedView(std::string_view id, int a, int b, int key, bool& found) const {
    found = false;
    if (id.empty())
        return {};
    for (const CAuditLine& line : *this) {
        if (line.HasId(id) && KeyMatches(line.FieldView(b), key)) {
            found = true;
            return line.FieldView(a);
        }
    }
    return {};
}

bool CAuditRead::GetKeyedField(std::string& out, std::string_view id, int a, int b, int key) const {
    bool found = false;
    const std::string_view field = KeyedView(id, a, b, key, found);
    out.assign(field);
    return !field.empty();
}

bool CAuditRead::GetTextKeyedField(std::string& out, std::string_view id, int a, int b,
                                   std::string_view key) const {
    out.clear();
    if (id.empty())
        return false;
    for (const CAuditLine& line : *this) {
        if (line.HasId(id) && platform::EqualsNoCase(line.FieldView(b), key)) {
            const std::string_view field = line.FieldView(a);
            out.assign(field);
            return !field.empty();
        }
    }
    return false;
}

bool CAuditRead::GetKeyed2Field(std::string& out, std::string_view id, int a, int b1, int k1, int b2,
                                int k2) const {
    out.clear();
    if (id.empty())
        return false;
    for (const CAuditLine& line : *this) {
        if (line.HasId(id) && KeyMatches(line.FieldView(b1), k1) && KeyMatches(line.FieldView(b2), k2)) {
            const std::string_view field = line.FieldView(a);
            out.assign(field);
            return !field.empty();
        }
    }
    return false;
}

bool CAuditRead::GetFollowingField(std::string& out, std::string_view nextId, int a, std::string_view id,
                                   int b, int key) const {
    out.clear();
    if (id.empty() || nextId.empty())
        return false;
    for (size_t i = 0; i + 1 < m_lineCount; ++i) {
        const CAuditLine& line = m_lines[i];
        if (line.HasId(id) && KeyMatches(line.FieldView(b), key) && m_lines[i + 1].HasId(nextId)) {
            const std::string_view field = m_lines[i + 1].FieldView(a);
            out.assign(field);
            return !field.empty();
        }
    }
    return false;
}

void CAuditRead::FirstLines::Note(const CAuditLine& line) {
    // The ids wanted are "CA1" to "CA10", "DA1" to "DA10", "VA1" and "EA2": told apart by their
    // characters, which end at the '*' of a line with fields (and before its LF).
    if (line.GetShape() != CAuditLine::Shape::Starred)
        return;
    const char* id = line.RawData();
    if (id[0] == '*' || id[1] != 'A')
        return;
    int number = 0;
    if (id[2] >= '1' && id[2] <= '9' && id[3] == '*')
        number = id[2] - '0';
    else if (id[2] == '1' && id[3] == '0' && id[4] == '*')
        number = 10;
    else
        return;
    if (id[0] == 'C' || id[0] == 'D') {
        const bool ca = id[0] == 'C';
        uint32_t& found = ca ? caFound : daFound;
        if ((found >> number & 1) == 0) {
            found |= uint32_t{1} << number;
            line.FieldViews((ca ? caFields : daFields).of[number], kFields);
        }
    } else if (id[0] == 'V' && number == 1) {
        if (va1 == nullptr)
            va1 = &line;
    } else if (id[0] == 'E' && number == 2) {
        const std::string_view key = line.FieldView(1);
        if (ea2Event4 == nullptr && KeyMatches(key, 4))
            ea2Event4 = &line;
        if (ea2Deposit == nullptr && SameNoCase(key, "EKZ_DEPOSITO"))
            ea2Deposit = &line;
    }
}

CAuditRead::FirstLines CAuditRead::FindFirstLines() const {
    FirstLines first;
    for (const CAuditLine& line : *this)
        first.Note(line);
    return first;
}

std::string CAuditRead::RevisionWord() const {
    // KeyedView("MA5", 2, 1, 0), the line's two fields taken in one walk.
    std::string_view text;
    for (const CAuditLine& line : *this) {
        if (!line.HasId("MA5"))
            continue;
        std::string_view fields[2];
        line.FieldViews(fields, 2);
        if (KeyMatches(fields[0], 0)) {
            text = fields[1];
            break;
        }
    }
    // Each read of a file mostly has the text the one before had: the thread keeps the last.
    struct Known {
        std::string text;
        std::string word;
        bool set = false;
    };
    thread_local Known known;
    if (known.set && known.text == text)
        return known.word;
    std::string word;
    if (text.empty() || !ScanRevision(text, word))
        word.clear();
    known.set = false;
    known.text.assign(text);
    known.word = word;
    known.set = true;
    return word;
}

void CAuditRead::ReadRevision() {
    SetTexts(std::string(DtsLevel()), RevisionWord());
}

void CAuditRead::ReadDtsLevel() {
    bool oldFormat = false;
    const std::string level = DtsLevelOf(FindLine("ID1", 1), oldFormat);
    m_oldFormat = oldFormat;
    SetTexts(level, std::string(Revision()));
}

void CAuditRead::SetTexts(std::string_view level, std::string_view revision) {
    std::string texts;
    texts.reserve(level.size() + revision.size());
    texts.append(level);
    texts.append(revision);
    m_texts = std::move(texts);
    m_levelLength = static_cast<uint32_t>(level.size());
    // The thread keeps the last level and revision it worked out (see RevisionWord).
    struct Known {
        std::string texts;
        uint32_t levelLength = 0;
        bool newAudit = false;
        bool set = false;
    };
    thread_local Known known;
    if (known.set && known.levelLength == m_levelLength && known.texts == m_texts) {
        m_newAudit = known.newAudit;
        return;
    }
    const double levelNumber = auditshared::AuditAtof(level);
    m_newAudit = (levelNumber == 6.0 && AuditAtoi(revision) >= 1) || levelNumber > 6.0;
    known.set = false;
    known.texts = m_texts;
    known.levelLength = m_levelLength;
    known.newAudit = m_newAudit;
    known.set = true;
}

bool CAuditRead::IsNewAudit() const {
    return m_newAudit;
}

AuditSum CAuditRead::GetVendsTotal() const {
    const FirstLines first = FindFirstLines();
    if ((first.caFound & 4) == 0 && first.va1 != nullptr && !first.va1->FieldView(3).empty())
        return FirstLines::Of(first.va1, 3); // a new read takes VA1.3 in VendsTotal too
    return VendsTotal(first);
}

AuditSum CAuditRead::GetBalanceVendsTotal() const {
    return VendsTotal(FindFirstLines());
}

bool CAuditRead::HasVendsTotalFromVa1() const {
    const FirstLines first = FindFirstLines();
    return (first.caFound & 4) == 0 && first.va1 != nullptr && !first.va1->FieldView(3).empty() &&
           IsOldAudit();
}

AuditSum CAuditRead::VendsTotal(const FirstLines& first) const {
    const bool isNew = IsNewAudit();
    if (isNew && first.va1 != nullptr) {
        const std::string_view vends = first.va1->FieldView(3);
        if (!vends.empty())
            return AuditSumOf(vends);
    }
    AuditSum v = first.Ca(2, 3) + first.Da(2, 3) - first.Ca(7, 1) - first.Da(5, 1);
    if (!isNew)
        v = v + first.Ca(9, 1);
    return v;
}

void CAuditRead::ComputeBalance() {
    ComputeBalance(FindFirstLines());
}

void CAuditRead::ComputeBalanceOld() {
    ComputeBalanceOld(FindFirstLines());
}

void CAuditRead::ComputeBalance(const FirstLines& f) {
    const AuditSum e4 = FirstLines::Of(f.ea2Event4, 4);
    const AuditSum ed = FirstLines::Of(f.ea2Deposit, 4);
    m_balance = f.Ca(3, 2) + f.Ca(3, 3) + f.Ca(3, 4) + f.Da(3, 2) + f.Da(3, 3) + f.Da(4, 3) + f.Ca(4, 2) -
                f.Ca(4, 1) - f.Da(4, 2) - f.Ca(8, 1) - f.Ca(10, 1) - f.Da(10, 2) - VendsTotal(f) - e4 - ed;
}

void CAuditRead::ComputeBalanceOld(const FirstLines& f) {
    const AuditSum e4 = FirstLines::Of(f.ea2Event4, 4);
    m_balance = f.Ca(3, 2) + f.Ca(3, 3) + f.Ca(3, 4) + f.Da(3, 2) + f.Da(3, 3) + f.Da(4, 3) + f.Ca(7, 1) +
                f.Da(5, 1) - f.Ca(2, 3) - f.Da(2, 3) - f.Ca(4, 1) - f.Ca(9, 1) - f.Da(4, 2) - f.Ca(8, 1) -
                f.Da(10, 2) - e4;
}

int CAuditRead::GetProductCount() const {
    // The first LA1 line keyed by each product number decides for that number.
    bool seen[101] = {};
    for (const CAuditLine& line : *this) {
        if (!line.HasId("LA1"))
            continue;
        const auto product = AuditScanInt(line.FieldView(2));
        if (!product || *product < 11 || *product > 100 || seen[*product])
            continue;
        seen[*product] = true;
        if (!line.FieldView(1).empty())
            return 100;
    }
    return 10;
}

bool CAuditRead::ListsProducts() const {
    const int count = GetProductCount();
    for (const CAuditLine& line : *this) {
        if (!line.HasId("PA1"))
            continue;
        const auto product = auditshared::AuditWholeNumber(line.FieldView(1));
        if (!product || *product < 1 || *product > count)
            return true;
    }
    return false;
}

std::vector<int> CAuditRead::GetProductLines() const {
    std::vector<int> lines;
    for (size_t i = 0; i < m_lineCount; ++i)
        if (m_lines[i].HasId("PA1"))
            lines.push_back(static_cast<int>(i));
    return lines;
}

bool CAuditRead::GetProductPriceField(std::string& out, int a, int list, std::string_view product) const {
    out.clear();
    const std::string_view id = auditshared::TrimAuditSpace(product);
    if (id.empty())
        return false;
    const auto number = auditshared::AuditWholeNumber(id);
    for (const CAuditLine& line : *this) {
        if (!line.HasId("LA1") || !KeyMatches(line.FieldView(1), list))
            continue;
        const std::string_view key = line.FieldView(2);
        if (number ? KeyMatches(key, *number) : auditshared::TrimAuditSpace(key) == id) {
            const std::string_view field = line.FieldView(a);
            out.assign(field);
            return !field.empty();
        }
    }
    return false;
}

bool CAuditRead::HasPriceList8() const {
    bool found = false;
    return !KeyedView("LA1", 1, 1, 8, found).empty();
}

bool CAuditRead::HasPriceList9() const {
    bool found = false;
    return !KeyedView("LA1", 1, 1, 9, found).empty();
}
