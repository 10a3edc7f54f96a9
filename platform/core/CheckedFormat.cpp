/*
 * Formats printf-style texts with typed arguments and refuses a text whose conversions do not
 * match them. The same parser walks a format twice: first to compare kinds, then to print, which
 * is why the second pass takes arguments without testing for their end. Each conversion is rebuilt
 * from its parsed parts as a small printf format, so the length modifiers of the text never reach
 * the C library. All printing ends in one function, which switches the calling thread to the "C"
 * locale while it runs.
 */
#include "platform/core/CheckedFormat.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <optional>
#include <vector>

namespace platform {

namespace {

// A width or precision written in the text above this makes the format refused; one passed through
// '*' is cut down to it instead.
constexpr long kMaxWidth = 4096;

locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the calling thread to the "C" locale for its lifetime.
class CLocaleScope {
public:
    // uselocale affects the calling thread alone and returns its previous locale, which the
    // destructor puts back.
    CLocaleScope() : m_old(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_old); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_old;
};

enum class Length { None, HH, H, L, LL, BigL };

// A width or precision of -1 means none was written. A '*' sets only its flag here; its number is
// taken from the arguments when printing.
struct Spec {
    std::string flags;
    bool widthStar = false;
    long width = -1;
    bool precisionStar = false;
    long precision = -1;
    Length length = Length::None;
    char conversion = 0;
};

// Parses one conversion starting after '%'; pos is left after it. nullopt on a bad conversion.
std::optional<Spec> ParseSpec(std::string_view f, size_t& pos) {
    Spec s;
    // A leading 0 is taken as a flag, so "%08x" gives flags "0" and width 8.
    while (pos < f.size() && std::string_view("-+ #0'").find(f[pos]) != std::string_view::npos)
        s.flags += f[pos++];
    auto readNumber = [&](long& out) {
        out = 0;
        bool any = false;
        while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
            any = true;
            out = out * 10 + (f[pos++] - '0');
            // Tested after each digit, so a long run of digits cannot overflow: 99999 is refused
            // at its fourth digit, when out is 9999.
            if (out > kMaxWidth)
                return false;
        }
        // No digits still succeeds, with 0: "%.f" gets precision 0, as in printf.
        if (!any)
            out = 0;
        return true;
    };
    if (pos < f.size() && f[pos] == '*') {
        s.widthStar = true;
        ++pos;
    } else if (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
        if (!readNumber(s.width))
            return std::nullopt;
    }
    if (pos < f.size() && f[pos] == '.') {
        ++pos;
        if (pos < f.size() && f[pos] == '*') {
            s.precisionStar = true;
            ++pos;
        } else if (!readNumber(s.precision)) {
            return std::nullopt;
        }
    }
    if (pos < f.size()) {
        const char c = f[pos];
        if (c == 'h') {
            ++pos;
            s.length = Length::H;
            if (pos < f.size() && f[pos] == 'h') {
                ++pos;
                s.length = Length::HH;
            }
        } else if (c == 'l') {
            ++pos;
            s.length = Length::L;
            if (pos < f.size() && f[pos] == 'l') {
                ++pos;
                s.length = Length::LL;
            }
        } else if (c == 'L') {
            ++pos;
            s.length = Length::BigL;
        } else if (c == 'q' || c == 'j') {
            ++pos;
            s.length = Length::LL;
        } else if (c == 'z' || c == 't') {
            ++pos;
            s.length = Length::L;
        } else if (c == 'I') {
            // I64 and I32 are tried before the lone I, which would leave their first digit to be
            // read as the conversion letter and the format refused.
            if (f.substr(pos, 3) == "I64") {
                pos += 3;
                s.length = Length::LL;
            } else if (f.substr(pos, 3) == "I32") {
                pos += 3;
                s.length = Length::None;
            } else {
                ++pos;
                s.length = Length::L;
            }
        }
    }
    // A text that ends inside a conversion, such as "100%", is refused here.
    if (pos >= f.size())
        return std::nullopt;
    s.conversion = f[pos++];
    switch (s.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 's':
    case 'p':
        return s;
    default:
        return std::nullopt; // %n, wide conversions and unknown letters are refused
    }
}

FormatArg::Kind KindOf(char conversion) {
    switch (conversion) {
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return FormatArg::Kind::Floating;
    case 's':
        return FormatArg::Kind::String;
    case 'p':
        return FormatArg::Kind::Pointer;
    default:
        return FormatArg::Kind::Integer;
    }
}

// Walks the format; calls onLiteral for text and onSpec for each conversion. False on a bad conversion.
template <class Lit, class Sp> bool Walk(std::string_view f, Lit onLiteral, Sp onSpec) {
    size_t pos = 0;
    while (pos < f.size()) {
        const size_t pct = f.find('%', pos);
        if (pct == std::string_view::npos) {
            onLiteral(f.substr(pos));
            break;
        }
        onLiteral(f.substr(pos, pct - pos));
        pos = pct + 1;
        if (pos < f.size() && f[pos] == '%') {
            onLiteral("%");
            ++pos;
            continue;
        }
        auto spec = ParseSpec(f, pos);
        // What came before a bad conversion has already been handed to the callbacks, so the
        // printing pass relies on Check having accepted the format.
        if (!spec || !onSpec(*spec))
            return false;
    }
    return true;
}

// Consumes the kinds in order, a '*' width, then a '*' precision, then the value: "%*.*f" needs
// Integer, Integer, Floating.
bool Check(std::string_view format, const std::vector<FormatArg::Kind>& kinds) {
    size_t next = 0;
    auto take = [&](FormatArg::Kind k) {
        if (next >= kinds.size() || kinds[next] != k)
            return false;
        ++next;
        return true;
    };
    return Walk(
        format, [](std::string_view) {},
        [&](const Spec& s) {
            if (s.widthStar && !take(FormatArg::Kind::Integer))
                return false;
            if (s.precisionStar && !take(FormatArg::Kind::Integer))
                return false;
            return take(KindOf(s.conversion));
        });
}

void AppendF(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    out += FormatCV(fmt, ap);
    va_end(ap);
}

// Does what printf's length modifier would do, because the value is then passed on as long long.
// "%hhu" with 300 gives 44; "%x" with -1 gives 4294967295, printed as ffffffff and not as sixteen
// f's.
long long NarrowInteger(long long v, Length len, bool isSigned) {
    switch (len) {
    case Length::HH:
        return isSigned ? static_cast<long long>(static_cast<signed char>(v))
                        : static_cast<long long>(static_cast<unsigned char>(v));
    case Length::H:
        return isSigned ? static_cast<long long>(static_cast<short>(v))
                        : static_cast<long long>(static_cast<unsigned short>(v));
    case Length::None:
        return isSigned ? static_cast<long long>(static_cast<int>(v))
                        : static_cast<long long>(static_cast<unsigned int>(v));
    default:
        return v;
    }
}

} // namespace

bool FormatFits(std::string_view format, std::initializer_list<FormatArg::Kind> kinds) {
    return Check(format, std::vector<FormatArg::Kind>(kinds));
}

std::string FormatChecked(std::string_view format, std::initializer_list<FormatArg> args) {
    std::vector<FormatArg::Kind> kinds;
    kinds.reserve(args.size());
    for (const FormatArg& a : args)
        kinds.push_back(a.GetKind());
    if (!Check(format, kinds))
        return std::string(format);

    // Must advance in exactly the order in which Check consumes the kinds, or a value would be
    // read as the wrong kind.
    const FormatArg* next = args.begin();
    std::string out;
    Walk(
        format, [&](std::string_view lit) { out.append(lit); },
        [&](const Spec& s) {
            long width = s.width;
            long precision = s.precision;
            std::string flags = s.flags;
            if (s.widthStar) {
                width = static_cast<long>((next++)->Integer());
                // As in printf, a negative '*' width means left-aligned: -8 becomes "%-8".
                if (width < 0) {
                    flags += '-';
                    width = -width;
                }
            }
            if (s.precisionStar)
                precision = static_cast<long>((next++)->Integer());
            if (width > kMaxWidth)
                width = kMaxWidth;
            if (precision > kMaxWidth)
                precision = kMaxWidth;
            std::string f = "%" + flags;
            if (width >= 0)
                f += std::to_string(width);
            // A negative precision from '*' is left out, which matches printf, where it counts as
            // no precision.
            if (precision >= 0)
                f += "." + std::to_string(precision);
            const FormatArg& a = *next++;
            switch (KindOf(s.conversion)) {
            case FormatArg::Kind::Integer:
                if (s.conversion == 'c') {
                    // Only the low byte is printed, whatever length the text gave: 321 prints as
                    // 'A'.
                    AppendF(out, (f + "c").c_str(),
                            static_cast<int>(static_cast<unsigned char>(a.Integer())));
                } else {
                    const bool isSigned = s.conversion == 'd' || s.conversion == 'i';
                    const long long v = NarrowInteger(a.Integer(), s.length, isSigned);
                    AppendF(out, (f + "ll" + s.conversion).c_str(), v);
                }
                break;
            case FormatArg::Kind::Floating:
                AppendF(out, (f + s.conversion).c_str(), a.Floating());
                break;
            case FormatArg::Kind::String: {
                // A string_view need not end in a null character, which "%s" relies on, so the
                // text is copied.
                const std::string text(a.String());
                AppendF(out, (f + "s").c_str(), text.c_str());
                break;
            }
            case FormatArg::Kind::Pointer:
                AppendF(out, (f + "p").c_str(), a.Pointer());
                break;
            }
            return true;
        });
    return out;
}

std::string FormatCV(const char* format, va_list args) {
    CLocaleScope scope;
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its va_list, so it works on a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n does not count the terminator: 255 characters fit in the buffer, 256 need the second pass.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // One more for the terminator that vsnprintf writes; the resize below drops it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

void UseCNumericLocale() {
    // Only the number category changes; the process keeps its locale for the others, such as dates
    // and sorting.
    std::setlocale(LC_NUMERIC, "C");
}

std::string FormatC(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string out = FormatCV(format, ap);
    va_end(ap);
    return out;
}

} // namespace platform
