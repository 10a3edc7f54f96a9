#pragma once
// printf-style formatting of texts that come from files (message tables used as formats).
// The conversions of the text are checked against the arguments actually passed: a text whose
// conversions do not fit (wrong kind, too few arguments, %n, absurd widths) is returned as it
// stands instead of being formatted. Numbers are always formatted in the "C" locale.
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

class FormatArg {
public:
    enum class Kind { Integer, Floating, String, Pointer };

    FormatArg(char v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(signed char v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned char v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(short v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned short v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(int v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned int v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(long v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned long v) : m_kind(Kind::Integer), m_int(static_cast<long long>(v)) {}
    FormatArg(long long v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned long long v) : m_kind(Kind::Integer), m_int(static_cast<long long>(v)) {}
    FormatArg(double v) : m_kind(Kind::Floating), m_double(v) {}
    FormatArg(float v) : m_kind(Kind::Floating), m_double(v) {}
    FormatArg(const char* v) : m_kind(Kind::String), m_string(v ? v : "(null)") {}
    FormatArg(const std::string& v) : m_kind(Kind::String), m_string(v) {}
    FormatArg(std::string_view v) : m_kind(Kind::String), m_string(v) {}
    FormatArg(const void* v) : m_kind(Kind::Pointer), m_pointer(v) {}

    Kind GetKind() const { return m_kind; }
    long long Integer() const { return m_int; }
    double Floating() const { return m_double; }
    std::string_view String() const { return m_string; }
    const void* Pointer() const { return m_pointer; }

private:
    Kind m_kind;
    long long m_int = 0;
    double m_double = 0;
    std::string_view m_string;
    const void* m_pointer = nullptr;
};

// Formats the text with the arguments, or returns the text unchanged when its conversions do
// not fit them. More arguments than conversions is allowed (the extra ones are unused).
std::string FormatChecked(std::string_view format, std::initializer_list<FormatArg> args);

// True when the text's conversions fit the argument kinds (what FormatChecked checks).
bool FormatFits(std::string_view format, std::initializer_list<FormatArg::Kind> kinds);

template <class... Args> std::string FormatText(std::string_view format, const Args&... args) {
    return FormatChecked(format, {FormatArg(args)...});
}

// printf for the program's own (compile-time) formats, in the "C" locale whatever the process
// locale is.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCV(const char* format, va_list args);

// Sets the process's LC_NUMERIC back to "C" (call after Qt has set the user's locale), so that
// file data is never printed or parsed with a locale's decimal comma.
void UseCNumericLocale();

} // namespace platform
