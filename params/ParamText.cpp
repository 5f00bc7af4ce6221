/*
 * Formats and parses numbers with a decimal point whatever the process locale, and tidies value
 * texts in place. The format functions share vformatInto, and the floating-point readers share
 * parseLeadingDouble; both hold a CLocaleScope while they call the C library. The remaining
 * helpers scan characters directly, either to pick or rewrite printf conversions or to clean a
 * text that is already formatted.
 */
#include "params/ParamText.h"
#include "params/SettingsReport.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

/// The "C" locale, made once per process.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

/// Switches the calling thread to the "C" locale for the lifetime of the object.
class CLocaleScope {
public:
    // uselocale changes only the calling thread and returns its former locale, which the
    // destructor puts back; other threads keep theirs.
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

void vformatInto(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0)
        return;
    // A null format gives an empty text, so callers can pass a definition's missing format
    // straight through.
    if (format == nullptr) {
        buffer[0] = '\0';
        return;
    }
    CLocaleScope scope;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::vsnprintf(buffer, size, format, args);
#pragma GCC diagnostic pop
    // A negative result is a formatting error and empties the buffer. Truncation returns a length
    // of at least size instead, and the shortened text is kept.
    if (n < 0)
        buffer[0] = '\0';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

void formatViewText(char* slice, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformatInto(slice, kViewTextLength + 1, format, args);
    va_end(args);
}

void formatInto(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformatInto(buffer, size, format, args);
    va_end(args);
}

std::string formatText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vformatInto(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void formatTrimmedNumber(char* out, std::size_t size, const char* format, double v) {
    formatInto(out, size, format, v);
    std::size_t n = std::strlen(out);
    // Without a point the zeros are significant, so "100" stays as it is, while "2.50" becomes
    // "2.5" and "2.00" becomes "2".
    if (std::strchr(out, '.') != nullptr) {
        while (n > 0 && out[n - 1] == '0')
            out[--n] = '\0';
        if (n > 0 && out[n - 1] == '.')
            out[--n] = '\0';
    }
    if (n == 0 && size > 1) {
        out[0] = '0';
        out[1] = '\0';
    }
}

double parseLeadingDouble(const char* text, const char** end) {
    if (text == nullptr) {
        if (end != nullptr)
            *end = text;
        return 0.0;
    }
    CLocaleScope scope;
    char* stop = nullptr;
    const double value = std::strtod(text, &stop);
    if (end != nullptr)
        *end = stop;
    return value;
}

bool parseTypedNumber(const char* text, double& value) {
    if (text == nullptr || text[0] == '\0')
        return false;
    const char* end = nullptr;
    value = parseLeadingDouble(text, &end);
    // strtod leaves end at the start when it finds no number. Text after the number is accepted,
    // so "12 dB" gives 12; "abc" returns false but has already set value to 0.
    return end != text;
}

long long leadingInteger(const char* text) {
    if (text == nullptr)
        return 0;
    const char* c = text;
    while (isBlank(*c))
        ++c;
    bool negative = false;
    if (*c == '+' || *c == '-')
        negative = *c++ == '-';
    unsigned long long n = 0;
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1u
                                              : static_cast<unsigned long long>(LLONG_MAX);
    while (*c >= '0' && *c <= '9') {
        const unsigned digit = static_cast<unsigned>(*c - '0');
        // The test comes before the multiplication, so n cannot overflow; once it reaches the
        // limit, further digits leave it there.
        n = (n > (limit - digit) / 10u) ? limit : n * 10u + digit;
        ++c;
    }
    if (negative)
        return n == limit ? LLONG_MIN : -static_cast<long long>(n);
    return static_cast<long long>(n);
}

long long wholeNumberOf(const char* text) {
    if (text == nullptr)
        return 0;
    const char* doubleEnd = nullptr;
    const double d = parseLeadingDouble(text, &doubleEnd);
    char* integerEnd = nullptr;
    // Cleared after the strtod call, which may itself set errno, so that the test below sees only
    // an overflow from strtoll.
    errno = 0;
    const long long whole = std::strtoll(text, &integerEnd, 10);
    // Equal ends mean the text is a plain integer, whose digits a double might round:
    // 9007199254740993 stays exact here. For "1e3" strtoll stops at the e, so the double supplies
    // 1000.
    if (integerEnd == doubleEnd && errno == 0)
        return whole;
    if (std::isnan(d))
        return 0;
    // This constant rounds to 2^63 as a double, the first value too large for the cast below.
    if (d >= 9223372036854775807.0)
        return LLONG_MAX;
    if (d <= -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(std::trunc(d));
}

bool extractConversion(const char* label, const char* terminators, char* out, const char* replaced,
                       char replacement) {
    out[0] = '\0';
    if (label == nullptr)
        return false;
    for (const char* start = std::strchr(label, '%'); start != nullptr;
         start = std::strchr(start + 1, '%')) {
        // Skips both characters of "%%", so that the second one is not taken as the start of a
        // conversion.
        if (start[1] == '%') {
            ++start;
            continue;
        }
        // Flags, width, precision and length modifiers, then the conversion.
        const char* c = start + 1;
        while (*c != '\0' && std::strchr("-+ #0123456789.*'hlLqjzt", *c) != nullptr)
            ++c;
        // strchr also finds the terminating null, so an unfinished conversion must be ruled out
        // before the searches below.
        if (*c == '\0')
            return false;
        const bool ends = std::strchr(terminators, *c) != nullptr;
        const bool replace = !ends && std::strchr(replaced, *c) != nullptr;
        if (!ends && !replace)
            continue;
        const std::ptrdiff_t length = c - start + 1;
        // With the terminator this needs at most 32 bytes, the least that out must hold.
        if (length > 31)
            continue;
        std::memcpy(out, start, static_cast<std::size_t>(length));
        // Only the last character changes; flags, width and precision stay, so "%5d" with
        // replacement 'f' becomes "%5f".
        if (replace)
            out[length - 1] = replacement;
        out[length] = '\0';
        return true;
    }
    return false;
}

void widenIntegerConversions(const char* format, char* out, std::size_t size) {
    std::size_t n = 0;
    const auto put = [&](char c) {
        // Keeps one byte for the terminator; characters that no longer fit are dropped.
        if (n + 1 < size)
            out[n++] = c;
    };
    for (const char* c = format; c != nullptr && *c != '\0'; ++c) {
        if (*c != '%') {
            put(*c);
            continue;
        }
        put(*c++);
        if (*c == '%') {
            put(*c);
            continue;
        }
        // Flags, width and precision pass through unchanged.
        while (*c != '\0' && std::strchr("-+ #0123456789.*'", *c) != nullptr)
            put(*c++);
        // Drop any length modifier, then give integers the long long one.
        while (*c != '\0' && std::strchr("hlLqjzt", *c) != nullptr)
            ++c;
        // Leaving here keeps the loop's own increment from stepping past the end of the format.
        if (*c == '\0')
            break;
        // Both "%5d" and "%5ld" become "%5lld". Other conversions simply lose their length
        // modifier, so "%Lf" becomes "%f".
        if (std::strchr("diouxX", *c) != nullptr) {
            put('l');
            put('l');
        }
        put(*c);
    }
    if (size > 0)
        out[n] = '\0';
}

void removeTrailingZerosMark(char* text) {
    char* mark = std::strrchr(text, '$');
    if (mark == nullptr || mark == text)
        return;
    const std::ptrdiff_t d = mark - text;
    std::ptrdiff_t j = d - 1;
    while (j >= 0 && text[j] >= '0' && text[j] <= '9')
        --j;
    std::ptrdiff_t cut = d;
    // Zeros are cut only behind a point, so "100$" loses just its mark. If nothing but zeros
    // follows the point, the point goes too.
    if (j > 0 && text[j] == '.') {
        while (cut - 1 > j && text[cut - 1] == '0')
            --cut;
        if (cut - 1 == j)
            cut = j;
    }
    // The ranges overlap, hence memmove; the extra byte carries the terminator, and a unit behind
    // the mark moves up with it.
    std::memmove(text + cut, mark + 1, std::strlen(mark + 1) + 1);
}

void blankSignedZeros(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if (*c != '+' && *c != '-')
            continue;
        int zeros = 0;
        bool number = true;
        const char* d = c + 1;
        for (; *d != '\0' && *d != ' '; ++d) {
            if (*d == '0')
                ++zeros;
            else if (*d != '.') {
                number = false;
                break;
            }
        }
        // Requiring a zero keeps a lone dash between blanks. The sign is overwritten, not removed,
        // so the text keeps its length.
        if (number && zeros > 0)
            *c = ' ';
    }
}

void blankUnitRatios(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if ((*c != '/' && *c != 'x') || std::strncmp(c + 1, " 1.", 3) != 0)
            continue;
        const char* d = c + 4;
        while (*d == '0')
            ++d;
        // Any other digit ends the run of zeros early, so "x 1.05" keeps its sign.
        if (*d == ' ' || *d == '\0')
            *c = ' ';
    }
}

void reportRefusedLoad(const char* section, const char* key, const char* text, double lo, double hi,
                       double used) {
    // An active report collects the refusal; stderr gets the line only when there is none.
    if (SettingsFileReport* report = activeSettingsReport()) {
        char what[128];
        std::snprintf(what, sizeof what, "is not a number from %g to %g: the default %g is used", lo, hi, used);
        report->noteValue(section != nullptr ? section : "", key != nullptr ? key : "", text != nullptr ? text : "",
                          what);
        return;
    }
    std::fprintf(stderr, "Settings: [%s] %s=%.40s is not a number from %g to %g: the default %g is used\n",
                 section, key, text != nullptr ? text : "", lo, hi, used);
}
