#pragma once
// Locale-free text formatting for everything written to files, pages or the wire.
#include <string>
#include <string_view>
#include <vector>
#include <cstdarg>

namespace plat {

// printf-style formatting under the C locale, whatever the process locale is.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list ap);

// Parses a leading decimal integer the way atoi does (blanks, sign, digits); 0 when none.
long ParseLong(const std::string& s);

std::string ToLower(std::string s);
std::string ToUpper(std::string s);
// Without leading and trailing blanks and tabs.
std::string Trim(const std::string& s);
std::string_view TrimView(std::string_view s);
bool IEquals(const std::string& a, const std::string& b);
// The lines of text split at '\n' (a last line without one counts too; no empty line after a final '\n').
std::vector<std::string> TextLines(const std::string& text);

// Cuts s to at most maxBytes without splitting a UTF-8 sequence.
std::string Utf8Truncate(const std::string& s, size_t maxBytes);

} // namespace plat
