// The TAP block checksum, the reply matcher and the cleaning of page texts.
#include "modem/Tap.h"

#include <gtest/gtest.h>

namespace {

TEST(TapChecksum, Table)
{
    // Message "A" for "12", traced: STX, the two digits, CR, "A", CR and ETX sum to
    // 2+49+50+13+65+13+3 = 195, or 0xC3. Each four bits plus 0x30 make a character, so 0, 12 and 3
    // print as "0<3".
    struct Row {
        std::string id, message, sum;
    } rows[] = {
        {"123", "hi", "186"},
        {"12", "A", "0<3"},
        {"1", std::string(40, 'z'), "360"},  // 5216: only the low twelve bits stay
        {"1", "\xE9", "0;9"},                // 0xE9 counts as 0x69
        {"1", "i", "0;9"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(tap::Checksum(tap::BlockText(r.id, r.message)), r.sum) << r.id << "/" << r.message;
}

TEST(TapMatcher, Table)
{
    // A newState of -1 means that the reply moves nothing. What a reply does depends on the state:
    // "OK" takes 0, 1 and 2 one step on but does nothing at 3 or 5, and the ACK byte is accepted
    // at 6 but not at 5.
    struct Row {
        const char* reply;
        int state;
        int newState;
        bool typeCr, accepted;
    } rows[] = {
        {"OK\r", 0, 1, false, false},
        {"OK\r", 1, 2, false, false},
        {"OK\r", 2, 3, false, false},
        {"OK\r", 3, -1, false, false},
        {"OK\r", 5, -1, false, false},
        {"CONNECT 2400\r", 2, -1, false, false},
        {"CONNECT 2400\r", 3, 4, false, false},
        {">\r", 4, -1, true, false},
        {">\r", 5, -1, false, false},
        {"ID=\r", 4, 5, false, false},
        {"ID=\r", 3, -1, false, false},
        {"[p\r", 5, 6, false, false},
        {"\x06\r", 6, 7, false, true},
        {"\x06\r", 5, -1, false, false},
        {"\x15\r", 6, -1, false, false},  // NAK moves nothing
        {"\x1b\x04\r", 7, 9, false, false},
        {"\x04\r", 6, -1, false, false},
        {"OK NO CARRIER\r", 4, -1, false, false},  // "OK" decides first
        {"OK NO CARRIER\r", 1, 2, false, false},
        {"NO CARRIER\r", 5, 9, false, false},
        {"NO DIAL TONE\r", 3, 9, false, false},
        {"NO CARRIER\r", 9, 9, false, false},  // not forward: the terminal sends nothing
    };
    for (const auto& r : rows) {
        const tap::Match m = tap::MatchReply(r.reply, r.state);
        EXPECT_EQ(m.newState, r.newState) << r.reply << " in " << r.state;
        EXPECT_EQ(m.typeCr, r.typeCr) << r.reply << " in " << r.state;
        EXPECT_EQ(m.accepted, r.accepted) << r.reply << " in " << r.state;
    }
}

TEST(TapText, ControlCharactersExceptLineFeedAreDropped)
{
    // CR, STX, ETX, DEL and tab go without a blank in their place, so "web1" and "Failed" join.
    // The two bytes of the accented letter are above 0x7F and must pass; as signed chars they are
    // negative, so a plain "below 0x20" test would drop them.
    EXPECT_EQ(tap::CleanText("web1\rFailed\x02\x03\n10.0.0.1\x7f\t"), "web1Failed\n10.0.0.1");
    EXPECT_EQ(tap::CleanText("caf\xC3\xA9"), "caf\xC3\xA9");
}

} // namespace
