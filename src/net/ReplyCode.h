#pragma once
// The code that opens a reply line of the mail and pager dialogues.
#include <cctype>
#include <string>

namespace net {

// The line's code when it opens with three digits followed by a blank, a "-" (*more is then
// set: further lines of the same reply follow) or the line's end; else -1, so "2500" and
// "250ok" are no 250. The line comes without its line end; a CR left in it is no reply either:
// it is a piece of a line nobody asked for, joined to the line written after it.
inline int ReplyCode(const std::string& line, bool* more = nullptr)
{
    if (more)
        *more = false;
    if (line.size() < 3 || line.find('\r') != std::string::npos)
        return -1;
    for (int i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[static_cast<size_t>(i)])))
            return -1;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return -1;
    if (more)
        *more = line.size() > 3 && line[3] == '-';
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// A code of class 4 or 5: the server refused what it answers.
inline bool IsRefusal(int code) { return code >= 400 && code <= 599; }

// QUIT's answer in both dialogues. Any other code where it is due is an earlier command's
// answer read late, or no answer to anything.
constexpr int kGoodbye = 221;

// How long the mail and pager clients listen after QUIT's answer for a word more (a server
// that stays on the line). A server writes what it owes behind that answer as soon as it has
// QUIT in hand, so a line owed comes within a round trip and the server's own turn; a second
// leaves room for a loaded server or a slow link, and costs only a server that keeps the
// connection after its goodbye (the usual one closes at once and is not waited for).
constexpr int kQuietAfterQuitMs = 1000;

} // namespace net
