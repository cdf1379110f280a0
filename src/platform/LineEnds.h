#pragma once
// What a line is in received text, the one rule of the clients that bound a reply by its
// lines and of the views that type it: CR LF, CR or LF each end one line, also when the CR
// and the LF come apart.
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// True when c (a CR or a LF) ends a line; afterCR carries whether the last character was a CR
// between calls (a LF right after it adds nothing).
inline bool TakesBreak(char32_t c, bool& afterCR)
{
    const bool join = c == U'\n' && afterCR;
    afterCR = c == U'\r';
    return !join;
}

inline bool IsLineEnd(char32_t c) { return c == U'\r' || c == U'\n'; }

// text cut after its maxLines-th line end (a CR LF kept whole); a shorter text stays as it is.
void KeepLines(std::string& text, std::size_t maxLines);

// The lines of text without their ends; a last line without an end counts too, a final end
// adds no empty line.
std::vector<std::string> LinesOf(const std::string& text);

} // namespace plat
