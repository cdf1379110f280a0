#pragma once
// The TAP page dialogue without a window: commands per state, the block checksum and the
// reply matcher.
#include <string>

namespace tap {

constexpr char ESC = 27, STX = 2, ETX = 3, EOT = 4, ACK = 6, CR = 13;
constexpr const char* kDefaultInit = "at&f0e0q0v1x4&d2&b1&k0&m0&n2";

// Timings of a page; tests scale them down.
struct Timing {
    int stepWaitMs = 2900;     // before a reply's step takes effect
    int crPauseMs = 400;       // between the two CRs after CONNECT
    int tickPeriodMs = 10000;  // the view's timer
    int tickLimit = 7;         // ticks from a page's start until it fails
};

// Drops control characters except LF (a pager id or message must not carry its own CR,
// STX or ETX into the block).
std::string CleanText(const std::string& s);
// "%s\r%s\r".
std::string BlockText(const std::string& id, const std::string& message);
// Sum of STX, the block and ETX, each by its low seven bits; low twelve bits as three
// characters "0" plus each four bits, most significant first.
std::string Checksum(const std::string& block);

// What a reply line does in the state the dialogue handled last.
struct Match {
    int newState = -1;     // -1: none
    bool typeCr = false;   // ">" in state 4
    bool accepted = false; // ACK in state 6
};
Match MatchReply(const std::string& buffer, int state);

// The settings the commands take.
struct PageTexts {
    std::string modemInit, pagerDial, pagerPassword;
};

} // namespace tap
