#pragma once
// One line of an audit file: its block id (the text before the first '*') and its fields (the
// '*'-separated pieces after it, counted from 1). In the extended-audit (MR5) mode a line without
// '*' is a packed 30-character record cut into six fields of widths 6, 3, 6, 3, 6, 6.
//
// A line keeps its raw text once and finds its fields in it on demand, so parsing does no
// allocation per field. Lines held by a CAuditRead point into the read's text; a line built or
// copied on its own owns its text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CAuditRead;

class CAuditLine {
public:
    CAuditLine() = default;
    CAuditLine(const CAuditLine& other);
    CAuditLine& operator=(const CAuditLine& other);
    CAuditLine(CAuditLine&& other) noexcept;
    CAuditLine& operator=(CAuditLine&& other) noexcept;
    ~CAuditLine();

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
        switch (m_shape) {
        case Shape::Starred:
            return m_fieldStart - 1 == id.size() && !id.empty() && m_raw[0] == id[0] &&
                   std::char_traits<char>::compare(m_raw, id.data(), id.size()) == 0;
        case Shape::Whole:
        case Shape::Packed:
            return id == "MR5";
        case Shape::None:
            break;
        }
        return false;
    }
    std::string_view GetRaw() const { return {m_raw, m_rawLen}; }
    int GetFieldCount() const { return static_cast<int>(m_fieldCount); }
    // Field n (from 1) without copying; empty when n is out of range.
    std::string_view FieldView(int n) const;

private:
    friend class CAuditRead;
    enum class Shape : uint8_t {
        None,    // no id, no fields
        Starred, // id and '*'-separated fields
        Whole,   // id "MR5" and one unsplit field
        Packed,  // id "MR5" and the six fields of a packed record
    };
    struct Owned {
        std::string raw;
        std::vector<std::string> fields; // not empty once SetField has changed a field
    };

    // Computes the line's shape from the text; stores nothing but offsets and counts.
    bool ParseShape(std::string_view line, bool& mr5Mode);
    void Reset();

    const char* m_raw = "";
    uint32_t m_rawLen = 0;
    uint32_t m_fieldStart = 0; // where field 1 begins; for a starred line the id's length + 1
    uint32_t m_fieldCount = 0;
    Shape m_shape = Shape::None;
    std::unique_ptr<Owned> m_owned;
};
