/*
 * Keeps the elements of one variable and moves their values between numbers, plain text and the
 * "*"-separated form. SetValue and SetString hand over to each other when the variable is of the
 * other type, then clamp the number to the element's range or cut the text with FitText.
 * ParseValues and ParseText feed these setters, while Format and FormatLines read back through
 * GetString. The constructor's default number and the numbers taken by CopyValues are stored
 * unclamped. FitText looks up the element's maximum, so that must be set before a text is stored.
 */
#include "kestrix/model/CVar.h"

#include "kestrix/model/NumberText.h"
#include "platform/core/CheckedFormat.h"

#include <algorithm>

namespace kestrix {

namespace {

// The text with every `from` replaced by `to`, scanning from the left.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    // A match advances k to its last character and the loop steps past it, so replaced text is not
    // scanned again. An empty `from` would match without advancing and never end; both callers
    // pass two characters.
    for (size_t k = 0; k < text.size(); ++k) {
        if (text.substr(k, from.size()) == from) {
            out += to;
            k += from.size() - 1;
        } else {
            out += text[k];
        }
    }
    return out;
}

std::string ToLineBreaks(std::string_view text) {
    // Both forms are two characters long, so converting after a cut cannot push a text over its
    // limit.
    return ReplaceAll(text, "\\n", "\r\n");
}

std::string FromLineBreaks(std::string_view text) {
    return ReplaceAll(text, "\r\n", "\\n");
}

} // namespace

CVar::CVar(uint16_t id, std::string_view name, bool present, char type, uint8_t loaded,
           std::string_view defaultText, int32_t minimum, int32_t maximum, int16_t count, int8_t flag,
           bool expandable, bool allocateAllTexts, uint32_t attributes)
    : m_id(id), m_name(name), m_present(present), m_attributes(attributes), m_expandable(expandable),
      m_numeric(type == 'N' || type == 'n'), m_flagA(flag), m_flagB(flag) {
    // A negative count gives a variable without elements, for which ValidIndex refuses any index.
    const int n = std::max<int>(count, 0);
    m_elements.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        VarElement& e = m_elements[static_cast<size_t>(i)];
        e.loaded = loaded;
        e.minimum = minimum;
        e.maximum = maximum;
        if (m_numeric) {
            e.value = DecimalReading(defaultText);
        } else if (i == 0 || allocateAllTexts) {
            e.text = FitText(defaultText, i);
        } else {
            // With maximum 0 FitText yields an empty text, so later attempts to store one here
            // leave it empty.
            e.maximum = 0; // no storage for this element
        }
    }
}

CVar::CVar(const CVar& source, int index) : CVar(source) {
    // With source id 100 and index 3 the copy gets id 102 and element 0 the value 3. That goes
    // through SetValue, so it is clamped to the element's range, or stored as "3" in a text
    // variable.
    if (index != 0 && source.m_flagA != -1) {
        m_id = static_cast<uint16_t>(source.m_id + index - 1);
        if (!m_elements.empty())
            SetValue(index, 0);
    }
}

std::string CVar::FitText(std::string_view text, int i) const {
    const int32_t maximum = ValidIndex(i) ? m_elements[static_cast<size_t>(i)].maximum : 0;
    // One byte of the storage is for the terminating zero: maximum 10 allows 9 characters, 1 or
    // less allows none, and 300 is held to 255.
    size_t limit = maximum > 0 ? static_cast<size_t>(maximum) - 1 : 0;
    limit = std::min(limit, MaxTextLength);
    return std::string(text.substr(0, std::min(limit, text.size())));
}

int CVar::SetValue(int32_t value, int i) {
    if (!ValidIndex(i))
        return 1;
    // SetString comes back here only for a numeric variable, so the two cannot call each other
    // endlessly.
    if (!m_numeric)
        return SetString(platform::FormatC("%d", value), i, false);
    VarElement& e = m_elements[static_cast<size_t>(i)];
    if (value < e.minimum)
        value = e.minimum;
    if (value > e.maximum)
        value = e.maximum;
    e.value = value;
    return 0;
}

int CVar::SetString(std::string_view text, int i, bool convertLineBreaks) {
    if (!ValidIndex(i))
        return 1;
    if (m_numeric)
        return SetValue(DecimalReading(text), i);
    std::string value = FitText(text, i);
    if (convertLineBreaks)
        value = ToLineBreaks(value);
    m_elements[static_cast<size_t>(i)].text = std::move(value);
    return 0;
}

int CVar::SetFromString(std::string_view text, int i, bool convertLineBreaks) {
    if (!ValidIndex(i))
        return 1;
    if (!m_numeric)
        return SetString(FitText(text, i), i, convertLineBreaks);
    return SetString(text, i, convertLineBreaks);
}

int32_t CVar::GetValue(int i) const {
    if (!ValidIndex(i))
        return 0;
    const VarElement& e = m_elements[static_cast<size_t>(i)];
    return m_numeric ? e.value : DecimalReading(e.text);
}

std::string CVar::GetString(int i, bool convertLineBreaks) const {
    if (!ValidIndex(i))
        return {};
    const VarElement& e = m_elements[static_cast<size_t>(i)];
    if (m_numeric)
        return platform::FormatC("%d", e.value);
    return convertLineBreaks ? FromLineBreaks(e.text) : e.text;
}

int CVar::GetStringRaw(std::string& out, int i, bool convertLineBreaks) const {
    out = GetString(i, convertLineBreaks);
    return static_cast<int>(out.size());
}

int32_t CVar::GetMin(int i) const {
    return ValidIndex(i) ? m_elements[static_cast<size_t>(i)].minimum : 0;
}
int32_t CVar::GetMax(int i) const {
    return ValidIndex(i) ? m_elements[static_cast<size_t>(i)].maximum : 0;
}

void CVar::SetMin(int32_t value, int i) {
    if (ValidIndex(i))
        m_elements[static_cast<size_t>(i)].minimum = value;
}

void CVar::SetMax(int32_t value, int i) {
    if (!ValidIndex(i))
        return;
    VarElement& e = m_elements[static_cast<size_t>(i)];
    // The new maximum must be stored first, because FitText reads it from the element. A number
    // already held is not clamped again.
    e.maximum = value;
    if (!m_numeric)
        e.text = FitText(e.text, i); // a smaller storage keeps only what fits
}

int CVar::IsValidText(int i, std::string_view text) const {
    if (!ValidIndex(i))
        return 1;
    const VarElement& e = m_elements[static_cast<size_t>(i)];
    if (m_numeric) {
        const int32_t v = DecimalReading(text);
        return (v >= e.minimum && v <= e.maximum) ? 0 : 1;
    }
    // The strict comparison leaves room for the terminating zero: with maximum 10, 9 characters
    // pass and 10 do not.
    return static_cast<int64_t>(text.size()) < e.maximum ? 0 : 1;
}

int CVar::CopyValues(const CVar& source, int i) {
    const auto copyOne = [&](size_t k) {
        // An index missing on either side is skipped, and the result is still 0. Texts are cut to
        // this variable's own storage, not the source's.
        if (k >= m_elements.size() || k >= source.m_elements.size())
            return;
        if (m_numeric)
            m_elements[k].value = source.m_elements[k].value;
        else
            m_elements[k].text = FitText(source.m_elements[k].text, static_cast<int>(k));
    };
    if (i == -1) {
        for (size_t k = 0; k < m_elements.size(); ++k)
            copyOne(k);
    } else if (i >= 0) {
        copyOne(static_cast<size_t>(i));
    }
    return 0;
}

uint8_t CVar::IsLoaded(int i) const {
    return ValidIndex(i) ? m_elements[static_cast<size_t>(i)].loaded : 0;
}

void CVar::SetLoadedAll(uint8_t mark) {
    for (VarElement& e : m_elements)
        e.loaded = mark;
}

int CVar::HasAttr(uint32_t mask) const {
    // A variable that is not present fails even for mask 0, which otherwise matches. One common
    // bit is enough: attributes 6 and mask 3 share bit 1 and give 1.
    if (!m_present)
        return 0;
    if (mask == 0)
        return 1;
    return (m_attributes & mask) != 0 ? 1 : 0;
}

void CVar::SetBit(int bit, bool set, int i) {
    if (!m_numeric || !ValidIndex(i) || bit < 0 || bit > 7)
        return;
    // Bits above the low eight are dropped: 261 is taken as 5, and setting bit 1 stores 7.
    // SetValue then clamps the result to the element's range.
    uint8_t v = static_cast<uint8_t>(m_elements[static_cast<size_t>(i)].value);
    v = set ? static_cast<uint8_t>(v | (1u << bit)) : static_cast<uint8_t>(v & ~(1u << bit));
    SetValue(v, i);
}

int CVar::GetBit(int bit, int i) const {
    if (!m_numeric || !ValidIndex(i) || bit < 0 || bit > 7)
        return 0;
    return (static_cast<uint8_t>(m_elements[static_cast<size_t>(i)].value) >> bit) & 1;
}

std::string CVar::FormatBit(int bit, int i) const {
    return platform::FormatC("%d", GetBit(bit, i));
}

std::string CVar::Format() const {
    std::string out = m_name;
    for (size_t k = 0; k < m_elements.size(); ++k) {
        out += '*';
        // The "*" is written even for an empty value, so later values keep their place, as in
        // NAME*1**3.
        if (m_elements[k].reserved == 0)
            out += GetString(static_cast<int>(k), true);
    }
    return out;
}

int CVar::ParseValues(std::string_view text, bool clamp, bool convertLineBreaks, int firstIndex) {
    // One value per "*", except a "*" that ends the text.
    int values = static_cast<int>(std::count(text.begin(), text.end(), '*'));
    if (!text.empty() && text.back() == '*')
        --values;
    if (values <= 0 || firstIndex < 0)
        return 1;
    // A fixed variable takes no more values than it has elements from firstIndex on; an
    // expandable one grows to hold them all (up to MaxCount), its new elements with the first
    // element's limits.
    if (!m_expandable) {
        if (firstIndex >= GetCount())
            return 1;
        values = std::min(values, GetCount() - firstIndex);
    } else if (!m_elements.empty()) {
        // From index 0 the first value goes into an existing element, so one element and three
        // values need only two more.
        const int add = firstIndex == 0 ? values - 1 : values;
        // A copy, not a reference, because push_back may move the elements.
        const VarElement first = m_elements.front();
        // MaxCount is the largest number GetCount can return in its 16 bits.
        for (int k = 0; k < add && static_cast<int>(m_elements.size()) < MaxCount; ++k) {
            VarElement e;
            e.loaded = first.loaded;
            e.minimum = first.minimum;
            e.maximum = first.maximum;
            m_elements.push_back(e);
        }
    }
    // Each value runs from its "*" to the next one. With clamp, numbers are held within the
    // element's limits and texts cut to what it can hold.
    size_t pos = 0;
    // pos has to stand on a "*" at each turn, so the text must begin with one. For "*7*8" the
    // first value is "7" from position 1, and pos moves to the "*" at 2. Counting values down
    // keeps a closing "*" from storing an empty value.
    for (int i = firstIndex; values > 0 && pos < text.size() && ValidIndex(i); ++i, --values) {
        ++pos; // the "*"
        const size_t end = std::min(text.find('*', pos), text.size());
        const std::string_view value = text.substr(pos, end - pos);
        pos = end;
        if (clamp && m_numeric) {
            VarElement& e = m_elements[static_cast<size_t>(i)];
            int32_t v = DecimalReading(value);
            if (v > e.maximum)
                v = e.maximum;
            if (v < e.minimum)
                v = e.minimum;
            SetValue(v, i);
        } else if (clamp) {
            SetFromString(FitText(value, i), i, convertLineBreaks);
        } else {
            // Without clamp the setters still apply the element's limits.
            SetFromString(value, i, convertLineBreaks);
        }
    }
    return 0;
}

int CVar::ParseText(std::string_view text) {
    if (!text.empty() && text.front() == '*')
        text.remove_prefix(1);
    int i = 0;
    for (;;) {
        const size_t end = std::min(text.find('*'), text.size());
        // Results are ignored, so values beyond the last element are dropped. Unlike in
        // ParseValues, a closing "*" counts as one more, empty value.
        SetString(text.substr(0, end), i++, false);
        if (end == text.size())
            break;
        text.remove_prefix(end + 1);
    }
    return 0;
}

std::string CVar::FormatLines(size_t maxLength) const {
    const std::string whole = Format();
    if (whole.size() <= maxLength)
        return whole + "\n";
    std::string out;
    std::string line;
    for (size_t k = 0; k < m_elements.size(); ++k) {
        std::string value = "*";
        if (m_elements[k].reserved == 0)
            value += GetString(static_cast<int>(k), true);
        // For the name AB, values 100, 200, 300 and maxLength 12, the whole text has 14
        // characters. "AB1*100*200" has 11; a third value would make 15, so "AB3*300" starts a new
        // line.
        if (!line.empty() && line.size() + value.size() > maxLength) {
            out += line + "\n";
            line.clear();
        }
        if (line.empty())
            line = m_name + platform::FormatC("%d", static_cast<int>(k + 1));
        line += value;
    }
    if (!line.empty())
        out += line + "\n";
    return out;
}

// The type, id, name and attributes stay this variable's own; only flags, ranges and loaded marks
// are taken over for the elements both have.
void CVar::AdoptShape(const CVar& other) {
    m_flagA = other.m_flagA;
    m_flagB = other.m_flagB;
    const size_t shared = std::min(m_elements.size(), other.m_elements.size());
    for (size_t k = 0; k < shared; ++k) {
        VarElement& e = m_elements[k];
        const VarElement& o = other.m_elements[k];
        e.minimum = o.minimum;
        e.maximum = o.maximum;
        e.loaded = o.loaded;
        if (m_numeric)
            e.value = std::clamp(e.value, e.minimum, std::max(e.minimum, e.maximum));
        else
            e.text = FitText(e.text, static_cast<int>(k));
    }
    // With 2 elements here and 4 in the other, elements 2 and 3 are copied whole; with 5 here and
    // 3 there, elements 3 and 4 stay but lose their loaded mark below.
    for (size_t k = shared; k < other.m_elements.size() && m_elements.size() < MaxCount; ++k)
        m_elements.push_back(other.m_elements[k]);
    for (size_t k = other.m_elements.size(); k < m_elements.size(); ++k)
        m_elements[k].loaded = 0;
}

} // namespace kestrix
