#pragma once
// One line of an audit file: its block id (the text before the first '*') and its fields (the
// '*'-separated pieces after it, counted from 1). In the extended-audit (MR5) mode a line without
// '*' is a packed 30-character record cut into six fields of widths 6, 3, 6, 3, 6, 6.
//
// A line is one word: the address of its raw text, with the line's shape in the address's top
// byte. Lines held by a CAuditRead point into the read's text, where every line is followed by
// an LF (no line holds one), or by a CR and an LF when the text is the file's own (mapped) and
// the line ended in CR LF (the top byte then says so), so a line finds its length, id and
// fields in the text on demand and parsing allocates nothing per line or field. A line built or copied on its
// own, or one whose fields have been changed, points instead to a block of its own holding the text's address
// and length (and its copy of the text, and the changed fields).
#include "auditshared/AuditConvert.h"

#include <cstdint>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>
#include <vector>

class CAuditRead;

class CAuditLine {
public:
    CAuditLine() = default;
    CAuditLine(const CAuditLine& other);
    CAuditLine& operator=(const CAuditLine& other);
    CAuditLine(CAuditLine&& other) noexcept : m_bits(other.m_bits) { other.m_bits = EmptyBits(); }
    CAuditLine& operator=(CAuditLine&& other) noexcept;
    ~CAuditLine() {
        if (IsOwned())
            Release();
    }

    // Splits one line (without its line end). mr5Mode is the extended-audit mode, in and out.
    // False for a line without '*' outside the mode (empty id, no fields) and for a packed record
    // that is not 30 characters long after its leading white space (id "MR5", one field).
    bool Parse(std::string_view line, bool& mr5Mode);

    // out = field n (from 1); false when n is outside 1..field count or the field is empty.
    bool GetField(std::string& out, int n) const;
    // Field n converted like atoi; -1 when n is outside 1..field count.
    int GetFieldInt(int n) const;
    // Replaces field n when 1 <= n <= field count; otherwise does nothing. The raw text stays.
    void SetField(std::string_view text, int n);
    // Replaces raw text, id and fields by copies of the other line's.
    void Copy(const CAuditLine& other);

    std::string_view GetId() const;
    // GetId() == id, without building the id.
    bool HasId(std::string_view id) const {
        switch (GetShape()) {
        case Shape::Starred: {
            if (id.empty())
                return false;
            // The text ends at an LF, which no id holds, so the comparison stops inside it.
            const char* raw = RawData();
            for (size_t i = 0; i < id.size(); ++i)
                if (raw[i] != id[i] || id[i] == '*')
                    return false;
            return raw[id.size()] == '*';
        }
        case Shape::Whole:
        case Shape::Packed:
            return id == "MR5";
        case Shape::None:
            break;
        }
        return false;
    }
    std::string_view GetRaw() const;
    int GetFieldCount() const;
    // Field n (from 1) without copying; empty when n is out of range.
    std::string_view FieldView(int n) const;
    // Fields 1 to count into out, as FieldView gives each, in one pass over the line.
    void FieldViews(std::string_view* out, int count) const;

private:
    friend class CAuditRead;
    enum class Shape : uint8_t {
        None,    // no id, no fields
        Starred, // id and '*'-separated fields
        Whole,   // id "MR5" and one unsplit field
        Packed,  // id "MR5" and the six fields of a packed record
    };
    struct Owned;

    // User-space addresses fit in 56 bits; the top byte holds the shape and the owned flag.
    static constexpr int kTagShift = 56;
    static constexpr uintptr_t kAddressMask = (uintptr_t{1} << kTagShift) - 1;
    static constexpr uintptr_t kOwnedFlag = uintptr_t{4} << kTagShift;
    // The text of a line viewing a read's text ends at a CR, which an LF follows.
    static constexpr uintptr_t kCrFlag = uintptr_t{8} << kTagShift;
    static_assert(sizeof(uintptr_t) == 8, "lines keep their shape in the top byte of a 64-bit address");

    static uintptr_t Tag(const void* address, Shape shape) {
        return reinterpret_cast<uintptr_t>(address) | (static_cast<uintptr_t>(shape) << kTagShift);
    }
    // The text of a line without text: an LF alone.
    static constexpr char kEmptyText[] = "\n";
    // The length of a packed extended-audit record.
    static constexpr size_t kPackedLength = 30;
    static uintptr_t EmptyBits() { return Tag(kEmptyText, Shape::None); }
    // The shape of the line's text; mr5Mode as for Parse. result receives Parse's result.
    static Shape ParseShape(std::string_view line, bool& mr5Mode, bool& result) {
        const char* data = line.data();
        const char* end = data + line.size();
        const char* star = FindStar(data, end);
        if (star != end && !(star - data == 3 && data[0] == 'M' && data[1] == 'R' && data[2] == '5')) {
            mr5Mode = false;
            result = true;
            return Shape::Starred;
        }
        // In the extended-audit mode most lines are packed records of 30 characters without '*'.
        if (star == end && mr5Mode && line.size() == kPackedLength && !auditshared::IsAuditSpace(*data)) {
            result = true;
            return Shape::Packed;
        }
        return ParseExtendedShape(line, star, mr5Mode, result);
    }
    // The first '*' from p up to end, or end. Block ids are short, so the first 16 bytes hold the
    // '*' of most lines; an extended-audit record (30 characters without one) is looked at 16
    // bytes at a time, not byte by byte.
    static const char* FindStar(const char* p, const char* end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            const __m128i star = _mm_set1_epi8('*');
            for (; end - p >= 16; p += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, star));
                if (found != 0)
                    return p + __builtin_ctz(static_cast<unsigned>(found));
            }
            if (p == end)
                return end;
            // The last 16 bytes of the line, of which those before p have been looked at.
            const char* last = end - 16;
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
            const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, star))) >>
                                   static_cast<unsigned>(p - last);
            return found != 0 ? p + __builtin_ctz(found) : end;
        }
#endif
        // Short lines and the bytes left, which no load may pass: the line's end may be the end
        // of the memory that holds it.
        while (p != end && *p != '*')
            ++p;
        return p;
    }
    // ParseShape for a line without '*' or with the id "MR5"; star is the first '*' or the end.
    static Shape ParseExtendedShape(std::string_view line, const char* star, bool& mr5Mode, bool& result);
    // A line viewing text that an LF follows.
    static CAuditLine View(const char* text, Shape shape) {
        return CAuditLine(Tag(text, shape));
    }
    // The word of a line viewing the size bytes at text, which an LF or a CR LF follows.
    static uintptr_t TagLine(const char* text, size_t size, Shape shape) {
        return Tag(text, shape) | (text[size] == '\r' ? kCrFlag : 0);
    }
    // A line taking the word of a line viewing text (Tag).
    explicit CAuditLine(uintptr_t bits) : m_bits(bits) {}

    Shape GetShape() const {
        return static_cast<Shape>((m_bits >> kTagShift) & 3);
    }
    bool IsOwned() const {
        return (m_bits & kOwnedFlag) != 0;
    }
    // 1 when the text of a line viewing a read's text ends at a CR before its LF, else 0.
    size_t CrBeforeLf() const {
        return (m_bits & kCrFlag) != 0 ? 1 : 0;
    }
    Owned* GetOwned() const {
        return reinterpret_cast<Owned*>(m_bits & kAddressMask);
    }
    // The first character of the raw text, which an LF (or a CR LF, see kCrFlag) follows.
    const char* RawData() const {
        return IsOwned() ? OwnedRaw() : reinterpret_cast<const char*>(m_bits & kAddressMask);
    }
    const char* OwnedRaw() const;
    // Where field 1 begins in the raw text.
    size_t FieldStart(std::string_view raw) const;
    // The changed fields, null when no field was changed.
    const std::vector<std::string>* ChangedFields() const;
    // Takes a block holding a copy of the text (and the other line's changed fields, if any).
    void Own(std::string_view raw, Shape shape, const std::vector<std::string>* fields);
    // A line viewing a read's text takes changed fields.
    void KeepFields(const std::vector<std::string>& fields);
    void Release();

    uintptr_t m_bits = EmptyBits();
};
