/*
 * Builds text cells by stepping from one UTF-8 lead byte to the next, so widths count characters
 * rather than bytes, and escapes text for HTML.
 */
#include "platform/TextCells.h"

#include <algorithm>

namespace plat {

namespace {

size_t Utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;  // a stray byte counts as one character
}

} // namespace

std::string FixedCell(const std::string& text, int width)
{
    std::string out;
    int chars = 0;
    size_t i = 0;
    while (i < text.size() && chars < width) {
        // A sequence cut off by the end of text takes only the bytes left: a final lone 0xE2 gives
        // min(3, 1) = 1.
        size_t len = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        out.append(text, i, len);
        i += len;
        ++chars;
    }
    // Without this test a negative width would turn into a huge size_t count.
    if (chars < width)
        out.append(static_cast<size_t>(width - chars), ' ');
    return out;
}

std::string PaddedCell(const std::string& text, int width)
{
    int chars = 0;
    for (size_t i = 0; i < text.size(); i += Utf8Length(static_cast<unsigned char>(text[i])))
        ++chars;
    std::string out = text;
    if (chars < width)
        out.append(static_cast<size_t>(width - chars), ' ');
    return out;
}

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the source, so the & of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace plat
