#pragma once
// One named, numbered item of key memory: numeric or text, with an array of elements that
// each hold a value and its range. Texts are bounded by the element maximum (the storage size,
// terminating zero included, so at most maximum - 1 characters) and never exceed 255 characters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

struct VarElement {
    uint8_t loaded = 0;   // 1 after a configuration file gave the element a value
    uint8_t reserved = 0; // non-zero: the element is formatted as an empty value
    int32_t value = 0;    // numeric value
    std::string text;     // text value
    int32_t minimum = 0;
    int32_t maximum = 0; // largest number, or for a text the storage size in bytes
};

class CVar {
public:
    static constexpr size_t MaxTextLength = 255;
    static constexpr int MaxCount = 32767;

    CVar(uint16_t id, std::string_view name, bool present, char type, uint8_t loaded,
         std::string_view defaultText, int32_t minimum, int32_t maximum, int16_t count, int8_t flag,
         bool expandable, bool allocateAllTexts, uint32_t attributes);
    // Copies every field and element. With a non-zero index and flag A not -1 the copy is the
    // index'th member of a numbered family: id + index - 1, element 0 set to index.
    CVar(const CVar& source, int index);
    CVar(const CVar& source) = default;
    CVar& operator=(const CVar&) = delete;
    virtual ~CVar() = default;

    // Values; element index i counts from 0. Results 0 on success, 1 for a bad index.
    int SetValue(int32_t value, int i);
    int SetString(std::string_view text, int i, bool convertLineBreaks);
    int SetFromString(std::string_view text, int i, bool convertLineBreaks);
    int32_t GetValue(int i) const;
    std::string GetString(int i, bool convertLineBreaks) const;
    // The same text into out; returns its length.
    int GetStringRaw(std::string& out, int i, bool convertLineBreaks) const;
    int32_t GetMin(int i) const;
    int32_t GetMax(int i) const;
    void SetMin(int32_t value, int i);
    void SetMax(int32_t value, int i);
    // 0 when the text is valid for element i, else 1.
    int IsValidText(int i, std::string_view text) const;
    // Copies element i (or every element with -1) from a variable of the same shape, unclamped.
    int CopyValues(const CVar& source, int i);
    uint8_t IsLoaded(int i) const;
    void SetLoadedAll(uint8_t mark);
    int HasAttr(uint32_t mask) const;

    // Element bits of a numeric element, its value taken as 8 bits.
    void SetBit(int bit, bool set, int i);
    int GetBit(int bit, int i) const;
    std::string FormatBit(int bit, int i) const;

    // NAME*e0*e1... with line breaks written as backslash, "n".
    std::string Format() const;
    // Parses "*v0*v1..." into the elements from firstIndex on; 0 on success, 1 when the text
    // holds no value or firstIndex is out of range.
    int ParseValues(std::string_view text, bool clamp, bool convertLineBreaks, int firstIndex);

    // Stores every "*"-separated value of a plain text (the leading "*" optional) from element 0.
    int ParseText(std::string_view text);
    // The value text split over lines of at most maxLength characters (LF not counted), each
    // named NAME and the 1-based index of its first element; the plain NAME when all fits.
    std::string FormatLines(size_t maxLength) const;
    // Takes the other variable's shape: ranges, flags and loaded marks; own values kept but
    // brought into the new ranges, missing elements appended with the other's values, surplus
    // elements marked not loaded.
    void AdoptShape(const CVar& other);

    uint16_t GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    int16_t GetCount() const { return static_cast<int16_t>(m_elements.size()); }
    const std::vector<VarElement>& GetElements() const { return m_elements; }
    bool IsNumeric() const { return m_numeric; }
    int8_t GetFlagA() const { return m_flagA; }
    int8_t GetFlagB() const { return m_flagB; }
    bool IsExpandable() const { return m_expandable; }
    bool IsPresent() const { return m_present; }
    void SetPresent(bool present) { m_present = present; }
    uint32_t GetAttributes() const { return m_attributes; }

protected:
    bool ValidIndex(int i) const { return i >= 0 && static_cast<size_t>(i) < m_elements.size(); }
    // Cuts a text to what element i can hold.
    std::string FitText(std::string_view text, int i) const;

private:
    uint16_t m_id;
    std::string m_name;
    bool m_present;
    uint32_t m_attributes;
    bool m_expandable;
    bool m_numeric;
    int8_t m_flagA;
    int8_t m_flagB;
    std::vector<VarElement> m_elements;
};

} // namespace kestrix
