/*
 * Frames a pager message, sums it and judges the modem's replies. No state is kept here: the
 * caller passes the dialogue's state in and applies the returned Match itself. BlockText does not
 * clean its arguments, and Checksum adds STX and ETX itself, so its block comes without them.
 */
#include "modem/Tap.h"

#include <cstdio>

namespace tap {

std::string CleanText(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    // Unsigned, so bytes from 128 up pass the test instead of comparing as negative.
    for (unsigned char c : s)
        if (c >= 32 ? c != 127 : c == '\n')
            out += static_cast<char>(c);
    return out;
}

std::string BlockText(const std::string& id, const std::string& message)
{
    return id + "\r" + message + "\r";
}

std::string Checksum(const std::string& block)
{
    unsigned sum = STX + ETX;
    for (unsigned char c : block)
        sum += c & 0x7F;
    sum &= 0xFFF;
    std::string out(3, '0');
    // Digits run past '9' up to '?': block "z" sums to 127, 0x07F, giving "07?".
    out[0] = static_cast<char>('0' + ((sum >> 8) & 0xF));
    out[1] = static_cast<char>('0' + ((sum >> 4) & 0xF));
    out[2] = static_cast<char>('0' + (sum & 0xF));
    return out;
}

Match MatchReply(const std::string& b, int state)
{
    Match m;
    auto has = [&](const char* t) { return b.find(t) != std::string::npos; };
    // The first text found decides, even when its state does not fit: in state 3, a buffer still
    // holding "OK" hides a "CONNECT" behind it.
    if (has("OK")) {
        if (state < 3)
            m.newState = state + 1;
    } else if (has("CONNECT")) {
        if (state == 3)
            m.newState = 4;
    } else if (has(">")) {
        if (state == 4)
            m.typeCr = true;
    } else if (has("ID=")) {
        if (state == 4)
            m.newState = 5;
    } else if (has("[p")) {
        if (state == 5)
            m.newState = 6;
    } else if (b.find(static_cast<char>(ACK)) != std::string::npos) {
        if (state == 6) {
            m.accepted = true;
            m.newState = 7;
        }
    } else if (b.find(static_cast<char>(EOT)) != std::string::npos) {
        if (state == 7)
            m.newState = 9;
    } else if (has("NO CARRIER") || has("NO DIAL TONE")) {
        m.newState = 9;
    }
    return m;
}

} // namespace tap
