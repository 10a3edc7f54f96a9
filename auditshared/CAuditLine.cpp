#include "auditshared/CAuditLine.h"

#include "auditshared/AuditConvert.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr uint32_t kPackedLength = 30;
constexpr uint32_t kPackedStart[6] = {0, 6, 9, 15, 18, 24};
constexpr uint32_t kPackedWidth[6] = {6, 3, 6, 3, 6, 6};
constexpr std::string_view kMr5 = "MR5";
} // namespace

CAuditLine::CAuditLine(const CAuditLine& other) {
    Copy(other);
}

CAuditLine& CAuditLine::operator=(const CAuditLine& other) {
    if (this != &other)
        Copy(other);
    return *this;
}

CAuditLine::CAuditLine(CAuditLine&& other) noexcept
    : m_raw(other.m_raw), m_rawLen(other.m_rawLen), m_fieldStart(other.m_fieldStart),
      m_fieldCount(other.m_fieldCount), m_shape(other.m_shape), m_owned(std::move(other.m_owned)) {
    other.Reset();
}

CAuditLine& CAuditLine::operator=(CAuditLine&& other) noexcept {
    if (this != &other) {
        m_raw = other.m_raw;
        m_rawLen = other.m_rawLen;
        m_fieldStart = other.m_fieldStart;
        m_fieldCount = other.m_fieldCount;
        m_shape = other.m_shape;
        m_owned = std::move(other.m_owned);
        other.Reset();
    }
    return *this;
}

CAuditLine::~CAuditLine() = default;

void CAuditLine::Reset() {
    m_raw = "";
    m_rawLen = 0;
    m_fieldStart = 0;
    m_fieldCount = 0;
    m_shape = Shape::None;
    m_owned.reset();
}

void CAuditLine::Copy(const CAuditLine& other) {
    auto owned = std::make_unique<Owned>();
    owned->raw.assign(other.m_raw, other.m_rawLen);
    if (other.m_owned)
        owned->fields = other.m_owned->fields;
    m_rawLen = other.m_rawLen;
    m_fieldStart = other.m_fieldStart;
    m_fieldCount = other.m_fieldCount;
    m_shape = other.m_shape;
    m_owned = std::move(owned);
    m_raw = m_owned->raw.data();
}

bool CAuditLine::Parse(std::string_view line, bool& mr5Mode) {
    auto owned = std::make_unique<Owned>();
    owned->raw.assign(line);
    m_owned = std::move(owned);
    const bool result = ParseShape(m_owned->raw, mr5Mode);
    m_raw = m_owned->raw.data();
    return result;
}

bool CAuditLine::ParseShape(std::string_view line, bool& mr5Mode) {
    if (m_owned)
        m_owned->fields.clear();
    m_fieldStart = 0;
    m_fieldCount = 0;
    m_shape = Shape::None;
    if (line.size() >= std::numeric_limits<uint32_t>::max()) {
        m_rawLen = 0;
        return false;
    }
    m_rawLen = static_cast<uint32_t>(line.size());

    const char* data = line.data();
    const char* star = static_cast<const char*>(std::memchr(data, '*', line.size()));
    if (star == nullptr) {
        if (!mr5Mode)
            return false;
        // In the extended-audit mode the whole line is the one field of an "MR5" line.
        m_shape = Shape::Whole;
        m_fieldStart = 0;
        m_fieldCount = 1;
    } else {
        const auto idLength = static_cast<uint32_t>(star - data);
        mr5Mode = line.substr(0, idLength) == kMr5;
        m_shape = Shape::Starred;
        m_fieldStart = idLength + 1;
        const char* end = data + line.size();
        const auto count = static_cast<uint32_t>(1 + std::count(star + 1, end, '*'));
        m_fieldCount = count;
    }

    if (mr5Mode && m_fieldCount == 1) {
        const std::string_view field = line.substr(m_fieldStart);
        const std::string_view record = auditshared::TrimAuditSpaceLeft(field);
        m_fieldStart += static_cast<uint32_t>(field.size() - record.size());
        if (record.size() != kPackedLength) {
            m_shape = Shape::Whole;
            return false;
        }
        m_shape = Shape::Packed;
        m_fieldCount = 6;
    }
    return true;
}

std::string_view CAuditLine::GetId() const {
    switch (m_shape) {
    case Shape::None:
        return {};
    case Shape::Starred:
        return {m_raw, m_fieldStart - 1};
    case Shape::Whole:
    case Shape::Packed:
        return kMr5;
    }
    return {};
}

std::string_view CAuditLine::FieldView(int n) const {
    if (n < 1 || static_cast<uint32_t>(n) > m_fieldCount)
        return {};
    if (m_owned && !m_owned->fields.empty())
        return m_owned->fields[static_cast<size_t>(n - 1)];
    const std::string_view raw(m_raw, m_rawLen);
    switch (m_shape) {
    case Shape::None:
        return {};
    case Shape::Whole:
        return raw.substr(m_fieldStart);
    case Shape::Packed:
        return raw.substr(m_fieldStart + kPackedStart[n - 1], kPackedWidth[n - 1]);
    case Shape::Starred: {
        size_t begin = m_fieldStart;
        for (int k = 1; k < n; ++k)
            begin = raw.find('*', begin) + 1;
        const size_t end = raw.find('*', begin);
        return raw.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    }
    }
    return {};
}

bool CAuditLine::GetField(std::string& out, int n) const {
    out.clear();
    if (n < 1 || static_cast<uint32_t>(n) > m_fieldCount)
        return false;
    const std::string_view field = FieldView(n);
    out.assign(field);
    return !field.empty();
}

int CAuditLine::GetFieldInt(int n) const {
    if (n < 1 || static_cast<uint32_t>(n) > m_fieldCount)
        return -1;
    return auditshared::AuditAtoi(FieldView(n));
}

void CAuditLine::SetField(std::string_view text, int n) {
    if (n < 1 || static_cast<uint32_t>(n) > m_fieldCount)
        return;
    if (!m_owned) {
        // Keep the raw text where it is (a read's text) and hold the changed fields here.
        m_owned = std::make_unique<Owned>();
    }
    if (m_owned->fields.empty()) {
        std::vector<std::string> fields;
        fields.reserve(m_fieldCount);
        if (m_shape == Shape::Starred) {
            // One pass over the line: FieldView finds field n from the start of the line, so
            // calling it for every field would take time quadratic in the field count.
            const std::string_view raw(m_raw, m_rawLen);
            size_t begin = m_fieldStart;
            for (uint32_t k = 0; k < m_fieldCount; ++k) {
                const size_t end = std::min(raw.find('*', begin), raw.size());
                fields.emplace_back(raw.substr(begin, end - begin));
                begin = end + 1;
            }
        } else {
            for (uint32_t k = 1; k <= m_fieldCount; ++k)
                fields.emplace_back(FieldView(static_cast<int>(k)));
        }
        m_owned->fields = std::move(fields);
    }
    m_owned->fields[static_cast<size_t>(n - 1)].assign(text);
}
