/*
 * Bounds and splits text in one pass, counting CR LF as one end by carrying afterCR from character
 * to character. Both loops clear it at ordinary characters, or the LF in "a\rb\n" would pass for
 * the second half of a pair.
 */
#include "platform/LineEnds.h"

namespace plat {

void KeepLines(std::string& text, std::size_t maxLines)
{
    std::size_t lines = 0;
    bool afterCR = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (!IsLineEnd(static_cast<unsigned char>(c))) {
            afterCR = false;
            continue;
        }
        // With maxLines 0 the cut still comes after the first line end, since 1 < 0 fails.
        if (!TakesBreak(static_cast<unsigned char>(c), afterCR) || ++lines < maxLines)
            continue;
        // The LF of this line's CR LF belongs to it.
        text.resize(c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1);
        return;
    }
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    bool afterCR = false, open = false;
    for (const char c : text) {
        if (IsLineEnd(static_cast<unsigned char>(c))) {
            if (TakesBreak(static_cast<unsigned char>(c), afterCR)) {
                lines.push_back(std::move(line));
                line.clear();
            }
            open = false;
            continue;
        }
        afterCR = false;
        line += c;
        open = true;
    }
    if (open)
        lines.push_back(std::move(line));
    return lines;
}

} // namespace plat
