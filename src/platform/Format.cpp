/*
 * Formats, parses, compares and cuts byte strings by fixed ASCII and UTF-8 rules, so results do
 * not change with the process locale. Only the printf path touches locale state: it switches the
 * calling thread to a cached "C" locale and back again. The other functions test characters
 * directly and keep nothing between calls.
 */
#include "platform/Format.h"

#include <clocale>
#include <cctype>
#include <cstdio>
#include <locale.h>
#include <sstream>
#include <vector>

namespace plat {

namespace {
// The locale object is made on first use and kept for the life of the process, so callers must not
// free it.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
} // namespace

std::string FormatV(const char* fmt, va_list ap)
{
    locale_t old = uselocale(CLocale());
    va_list ap2;
    // The first vsnprintf consumes ap, so a second pass needs its own copy.
    va_copy(ap2, ap);
    char buf[512];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    std::string out;
    if (n < 0) {
        out.clear();
    } else if (static_cast<size_t>(n) < sizeof buf) {
        // n leaves out the terminator: 511 bytes still fit in buf, while 512 need the second pass
        // with 513.
        out.assign(buf, static_cast<size_t>(n));
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), fmt, ap2);
        out.assign(big.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
    uselocale(old);
    return out;
}

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

long ParseLong(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    long v = 0;
    const long lim = 100000000000L;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Further digits are skipped once v reaches lim, which keeps it below ten times lim:
        // "1234567890123" gives 123456789012.
        if (v < lim)
            v = v * 10 + (s[i] - '0');
        ++i;
    }
    return neg ? -v : v;
}

std::string ToLower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ToUpper(std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The view points into the caller's characters, so it must not outlive them.
std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

std::string Trim(const std::string& s) { return std::string(TrimView(s)); }

std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

bool IEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string Utf8Truncate(const std::string& s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    // s[n] is the first byte cut off. For "aé" (3 bytes) and maxBytes 2 it is a continuation byte,
    // so n drops to 1 and "a" is returned.
    size_t n = maxBytes;
    // Back off over continuation bytes, then drop a lead byte whose sequence would not fit.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

} // namespace plat
