#include "auditshared/CAuditLine.h"

#include "auditshared/AuditConvert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace {
constexpr size_t kPackedStart[6] = {0, 6, 9, 15, 18, 24};
constexpr size_t kPackedWidth[6] = {6, 3, 6, 3, 6, 6};
constexpr std::string_view kMr5 = "MR5";

// The bytes at which a walk over the fields of a line of a read may stop: '*' and the line's end
// (an LF, or a CR before it), looked up once per byte.
constexpr std::array<bool, 256> kFieldStops = [] {
    std::array<bool, 256> stops{};
    stops['*'] = stops['\n'] = stops['\r'] = true;
    return stops;
}();

// The '*' or line end at or after p in the text of a line of a read; cr: the line ends at a CR
// that an LF follows (any other CR is data).
const char* NextStop(const char* p, bool cr) {
    for (;;) {
        while (!kFieldStops[static_cast<unsigned char>(*p)])
            ++p;
        if (*p != '\r' || (cr && p[1] == '\n'))
            return p;
        ++p;
    }
}
} // namespace

struct CAuditLine::Owned {
    const char* raw = kEmptyText; // the text, which an LF follows
    size_t length = 0;
    std::unique_ptr<char[]> text;    // the line's own copy of the text, when it has one
    std::vector<std::string> fields; // not empty once SetField has changed a field
};

CAuditLine::CAuditLine(const CAuditLine& other) {
    Copy(other);
}

CAuditLine& CAuditLine::operator=(const CAuditLine& other) {
    if (this != &other)
        Copy(other);
    return *this;
}

CAuditLine& CAuditLine::operator=(CAuditLine&& other) noexcept {
    if (this != &other) {
        if (IsOwned())
            Release();
        m_bits = other.m_bits;
        other.m_bits = EmptyBits();
    }
    return *this;
}

void CAuditLine::Release() {
    delete GetOwned();
    m_bits = EmptyBits();
}

const char* CAuditLine::OwnedRaw() const {
    return GetOwned()->raw;
}

std::string_view CAuditLine::GetRaw() const {
    if (IsOwned()) {
        const Owned* owned = GetOwned();
        return {owned->raw, owned->length};
    }
    const char* raw = reinterpret_cast<const char*>(m_bits & kAddressMask);
    const char* end = static_cast<const char*>(::rawmemchr(raw, '\n'));
    return {raw, static_cast<size_t>(end - raw) - CrBeforeLf()};
}

const std::vector<std::string>* CAuditLine::ChangedFields() const {
    if (!IsOwned())
        return nullptr;
    const Owned* owned = GetOwned();
    return owned->fields.empty() ? nullptr : &owned->fields;
}

void CAuditLine::Own(std::string_view raw, Shape shape, const std::vector<std::string>* fields) {
    auto owned = std::make_unique<Owned>();
    owned->text = std::make_unique_for_overwrite<char[]>(raw.size() + 1);
    std::memcpy(owned->text.get(), raw.data(), raw.size());
    owned->text[raw.size()] = '\n';
    owned->raw = owned->text.get();
    owned->length = raw.size();
    if (fields != nullptr)
        owned->fields = *fields;
    if (IsOwned())
        Release();
    m_bits = Tag(owned.release(), shape) | kOwnedFlag;
}

void CAuditLine::Copy(const CAuditLine& other) {
    if (this == &other)
        return;
    Own(other.GetRaw(), other.GetShape(), other.ChangedFields());
}

bool CAuditLine::Parse(std::string_view line, bool& mr5Mode) {
    bool result = false;
    if (line.size() >= std::numeric_limits<uint32_t>::max()) {
        Own({}, Shape::None, nullptr);
        return false;
    }
    const Shape shape = ParseShape(line, mr5Mode, result);
    Own(line, shape, nullptr);
    return result;
}

CAuditLine::Shape CAuditLine::ParseExtendedShape(std::string_view line, const char* star, bool& mr5Mode,
                                                 bool& result) {
    result = true;
    const char* data = line.data();
    const char* end = data + line.size();
    size_t fieldStart = 0;
    if (star == end) {
        if (!mr5Mode) {
            result = false;
            return Shape::None;
        }
        // In the extended-audit mode the whole line is the one field of an "MR5" line.
    } else {
        // The line's id is "MR5".
        mr5Mode = true;
        fieldStart = static_cast<size_t>(star - data) + 1;
        if (std::memchr(star + 1, '*', line.size() - fieldStart) != nullptr)
            return Shape::Starred;
    }
    // An extended-audit line of one field: a packed record when 30 characters long after its
    // leading white space.
    if (auditshared::TrimAuditSpaceLeft(line.substr(fieldStart)).size() != kPackedLength) {
        result = false;
        return Shape::Whole;
    }
    return Shape::Packed;
}

size_t CAuditLine::FieldStart(std::string_view raw) const {
    const size_t star = raw.find('*');
    if (GetShape() == Shape::Starred)
        return star + 1;
    // An extended-audit record begins after its leading white space.
    const std::string_view field = raw.substr(star == std::string_view::npos ? 0 : star + 1);
    return raw.size() - auditshared::TrimAuditSpaceLeft(field).size();
}

std::string_view CAuditLine::GetId() const {
    switch (GetShape()) {
    case Shape::None:
        return {};
    case Shape::Starred: {
        // Block ids are short: a plain loop finds the '*' after one sooner than a call.
        const char* raw = RawData();
        const char* star = raw;
        while (*star != '*')
            ++star;
        return {raw, static_cast<size_t>(star - raw)};
    }
    case Shape::Whole:
    case Shape::Packed:
        return kMr5;
    }
    return {};
}

int CAuditLine::GetFieldCount() const {
    switch (GetShape()) {
    case Shape::None:
        return 0;
    case Shape::Whole:
        return 1;
    case Shape::Packed:
        return 6;
    case Shape::Starred: {
        const std::string_view raw = GetRaw();
        return static_cast<int>(std::count(raw.begin(), raw.end(), '*'));
    }
    }
    return 0;
}

std::string_view CAuditLine::FieldView(int n) const {
    if (n < 1)
        return {};
    if (const auto* fields = ChangedFields())
        return static_cast<size_t>(n) <= fields->size() ? std::string_view((*fields)[n - 1])
                                                        : std::string_view();
    switch (GetShape()) {
    case Shape::None:
        return {};
    case Shape::Whole: {
        if (n != 1)
            return {};
        const std::string_view raw = GetRaw();
        return raw.substr(FieldStart(raw));
    }
    case Shape::Packed: {
        if (n > 6)
            return {};
        const std::string_view raw = GetRaw();
        // (A mapped file cut short by another program may leave the record shorter.)
        return raw.substr(std::min(FieldStart(raw) + kPackedStart[n - 1], raw.size()), kPackedWidth[n - 1]);
    }
    case Shape::Starred: {
        if (!IsOwned()) {
            // A line of a read: one pass over its short text, which has a '*' after its id and
            // ends at an LF (or at a CR that an LF follows, when the top byte says so).
            const char* p = RawData();
            while (*p != '*')
                ++p;
            const bool cr = CrBeforeLf() != 0;
            for (int k = 0; k < n; ++k) {
                if (*p != '*')
                    return {}; // the line's end
                const char* begin = ++p;
                p = NextStop(p, cr);
                if (k == n - 1)
                    return {begin, static_cast<size_t>(p - begin)};
            }
            return {};
        }
        const std::string_view raw = GetRaw();
        const char* p = raw.data() + FieldStart(raw);
        const char* end = raw.data() + raw.size();
        for (int k = 1; k < n; ++k) {
            p = static_cast<const char*>(std::memchr(p, '*', static_cast<size_t>(end - p)));
            if (p == nullptr)
                return {};
            ++p;
        }
        const auto* star = static_cast<const char*>(std::memchr(p, '*', static_cast<size_t>(end - p)));
        return {p, static_cast<size_t>((star != nullptr ? star : end) - p)};
    }
    }
    return {};
}

void CAuditLine::FieldViews(std::string_view* out, int count) const {
    if (GetShape() != Shape::Starred || IsOwned()) {
        for (int k = 0; k < count; ++k)
            out[k] = FieldView(k + 1);
        return;
    }
    // As FieldView walks a line of a read, once for all the fields.
    const char* p = RawData();
    while (*p != '*')
        ++p;
    const bool cr = CrBeforeLf() != 0;
    int k = 0;
    for (; k < count && *p == '*'; ++k) {
        const char* begin = ++p;
        p = NextStop(p, cr);
        out[k] = std::string_view(begin, static_cast<size_t>(p - begin));
    }
    for (; k < count; ++k)
        out[k] = {};
}

bool CAuditLine::GetField(std::string& out, int n) const {
    out.assign(FieldView(n));
    return !out.empty();
}

int CAuditLine::GetFieldInt(int n) const {
    if (n < 1 || n > GetFieldCount())
        return -1;
    return auditshared::AuditAtoi(FieldView(n));
}

void CAuditLine::KeepFields(const std::vector<std::string>& fields) {
    auto owned = std::make_unique<Owned>();
    const std::string_view raw = GetRaw();
    owned->raw = raw.data();
    owned->length = raw.size();
    owned->fields = fields;
    const Shape shape = GetShape();
    if (IsOwned()) {
        owned->text = std::move(GetOwned()->text);
        Release();
    }
    m_bits = Tag(owned.release(), shape) | kOwnedFlag;
}

void CAuditLine::SetField(std::string_view text, int n) {
    const int count = GetFieldCount();
    if (n < 1 || n > count)
        return;
    if (!IsOwned()) {
        // Keep the raw text where it is (a read's text) and hold the changed fields here.
        auto owned = std::make_unique<Owned>();
        const std::string_view raw = GetRaw();
        owned->raw = raw.data();
        owned->length = raw.size();
        m_bits = Tag(owned.release(), GetShape()) | kOwnedFlag;
    }
    Owned* owned = GetOwned();
    if (owned->fields.empty()) {
        std::vector<std::string> fields;
        fields.reserve(static_cast<size_t>(count));
        if (GetShape() == Shape::Starred) {
            // One pass over the line: FieldView finds field n from the start of the line, so
            // calling it for every field would take time quadratic in the field count.
            const std::string_view raw = GetRaw();
            size_t begin = FieldStart(raw);
            for (int k = 0; k < count; ++k) {
                const size_t end = std::min(raw.find('*', begin), raw.size());
                fields.emplace_back(raw.substr(begin, end - begin));
                begin = end + 1;
            }
        } else {
            for (int k = 1; k <= count; ++k)
                fields.emplace_back(FieldView(k));
        }
        owned->fields = std::move(fields);
    }
    owned->fields[static_cast<size_t>(n - 1)].assign(text);
}
