// Trace route and failed-trace list rules without a network: name shortening, the hop test,
// the address/name fill, whois reply parsing and the sort keys.
#include "tools/ToolForm.h"
#include "monitor/Cycle.h"
#include "tools/TraceRoute.h"
#include "views/FailTraceListView.h"

#include <gtest/gtest.h>

namespace {

// Checks the text and key rules behind the trace and failed-trace lists by calling the functions
// directly, with no view or network. The name, whois and address rules are tables of input and
// expected output fed to parameterized tests, so a new case is one more row. Hop images, cell
// cleaning, target filling and date keys have tests of their own, with stub lookups in place of
// the resolver.
struct Shorten {
    const char* name;
    const char* shown;
};
class ShortenNames : public ::testing::TestWithParam<Shorten> {};
TEST_P(ShortenNames, Table) { EXPECT_EQ(ShortenHopName(GetParam().name), GetParam().shown); }
INSTANTIATE_TEST_SUITE_P(Table, ShortenNames,
                         ::testing::Values(Shorten {"a.b.c.d", "c.d"}, Shorten {"gw1.core.lab.example.test", "example.test"},
                                           Shorten {"b.c", "b.c"}, Shorten {"host", "host"},
                                           Shorten {"10.1.2.3", "10.1.2.3"}, Shorten {"NAS.x.y", "NAS.x.y"},
                                           Shorten {"NA", "NA"}, Shorten {"", ""}, Shorten {"x.y.", "y."},
                                           Shorten {".a", ".a"}, Shorten {"a..b", ".b"}));

TEST(TraceHop, ImageNeedsAnAnswerWithinTheRangeCheckedTimeOut)
{
    // The answer must come strictly under the time-out: 99 of 100 ms gives image 1, and 100
    // already gives image 2.
    EXPECT_EQ(HopImage(99, cycle::TimeOutMs("100"), "10.0.0.1"), 1);
    EXPECT_EQ(HopImage(100, cycle::TimeOutMs("100"), "10.0.0.1"), 2);
    EXPECT_EQ(HopImage(150, cycle::TimeOutMs("100"), "10.0.0.1"), 2);
    // The NA address decides here, since 0 ms alone would pass as an answer in time.
    EXPECT_EQ(HopImage(0, cycle::TimeOutMs("500"), "NA"), 2);
    EXPECT_EQ(HopImage(600, cycle::TimeOutMs("500"), "10.0.0.1"), 2);
}

TEST(TraceHop, ControlCharactersInCellsBecomeBlanks)
{
    // Each control byte becomes one blank and nothing is merged, so eight bytes in give eight out:
    // CR LF leaves two blanks, and so do the last two bytes.
    EXPECT_EQ(CleanCell(std::string("a\tb\r\nc\x01\x7f", 8)), "a b  c  ");
    // The UTF-8 bytes of a non-ASCII letter are negative where char is signed, so a plain "less
    // than blank" test would wipe them.
    EXPECT_EQ(CleanCell("Zürich"), "Zürich");
}

TEST(TargetFill, AddressModeNamesTheAddressAndNameModeFindsTheAddress)
{
    // Both stubs count here, which lets the malformed address below prove that no lookup was made.
    int asked = 0;
    TargetLookups l;
    l.nameOf = [&](const std::string& ip, std::string& name) {
        ++asked;
        if (ip != "10.0.0.1")
            return false;
        name = "host.example.test";
        return true;
    };
    l.addressOf = [&](const std::string& name, std::string& ip) {
        ++asked;
        if (name != "host.example.test")
            return false;
        ip = "10.0.0.1";
        return true;
    };
    std::string ip = "10.0.0.1", name = "old";
    EXPECT_TRUE(FillTarget(true, ip, name, l));
    EXPECT_EQ(name, "host.example.test");
    ip = "10.0.0.2";
    // A lookup that finds nothing is still a success with "Unknown" as the name; false is kept for
    // an address that is not well formed.
    EXPECT_TRUE(FillTarget(true, ip, name, l));
    EXPECT_EQ(name, "Unknown");
    // Not dotted: no lookup, the name emptied, the caller shows the error.
    asked = 0;
    ip = "10.0.0";
    name = "x";
    EXPECT_FALSE(FillTarget(true, ip, name, l));
    EXPECT_EQ(name, "");
    EXPECT_EQ(ip, "10.0.0");
    EXPECT_EQ(asked, 0);
    name = "host.example.test";
    // The address still holds the malformed "10.0.0" from above, which shows that name mode does
    // not check it but just replaces it.
    EXPECT_TRUE(FillTarget(false, ip, name, l));
    EXPECT_EQ(ip, "10.0.0.1");
    name = "nowhere.example.test";
    EXPECT_TRUE(FillTarget(false, ip, name, l));
    EXPECT_EQ(ip, "Unknown");
}

// One row of the whois table. The found flag tells whether the word Registrant occurs, not whether
// a name was read: a reply that stops right after the word is found, with an empty name.
struct Reply {
    const char* what;
    const char* text;
    bool found;
    const char* registrant;
    const char* location;
};
class WhoIsReplies : public ::testing::TestWithParam<Reply> {};
TEST_P(WhoIsReplies, Table)
{
    // Normalizing comes first so both parsers see one kind of line end; the CR, CR LF and mixed
    // rows must give the same as plain LF.
    const std::string reply = NormalizeReply(GetParam().text);
    // Starts with old text so the rows that find nothing prove the output is emptied, not left
    // alone.
    std::string registrant = "stale";
    EXPECT_EQ(ParseRegistrant(reply, registrant), GetParam().found);
    EXPECT_EQ(registrant, GetParam().registrant);
    EXPECT_EQ(ParseLocation(reply), GetParam().location);
}
// The registrant is the text before the parenthesis on the line after the heading. The location is
// the third line after the heading up to its last blank, so "Springfield, ST 12345" gives
// "Springfield, ST". That line needs its line end and a blank, or the location is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, WhoIsReplies,
    ::testing::Values(
        Reply {"example", "Registrant:\nExample Org (EX-DOM)\n   1 Main Street\n   Springfield, ST 12345\n", true,
               "Example Org", "Springfield, ST"},
        Reply {"crlf twin", "Registrant:\r\nExample Org (EX-DOM)\r\n   1 Main Street\r\n   Springfield, ST 12345\r\n",
               true, "Example Org", "Springfield, ST"},
        Reply {"cr alone", "Registrant:\rExample Org (EX-DOM)\r   1 Main Street\r   Springfield, ST 12345\r", true,
               "Example Org", "Springfield, ST"},
        Reply {"mixed ends", "Registrant:\r\nExample Org (EX-DOM)\r   1 Main Street\n   Springfield, ST 12345\r", true,
               "Example Org", "Springfield, ST"},
        Reply {"text before", "Domain: example.test\nRegistrant:\nExample Org (EX-DOM)\n 1 Main\n Town, ST 1\n", true,
               "Example Org", "Town, ST"},
        Reply {"no registrant", "Domain: example.test\nAdmin: Someone (X)\n", false, "", ""},
        Reply {"empty", "", false, "", ""},
        Reply {"paren first", "Registrant:\n(EX-DOM) Example Org\n 1 Main\n Town, ST 1\n", true, "", "Town, ST"},
        Reply {"no paren", "Registrant:\nExample Org\n 1 Main\n Town, ST 1\n", true, "", "Town, ST"},
        Reply {"ends at the word", "Whois\nRegistrant", true, "", ""},
        Reply {"ends after colon", "Registrant:", true, "", ""},
        Reply {"no third line end", "Registrant:\nExample Org (EX)\n 1 Main\n Town, ST 1", true, "Example Org", ""},
        Reply {"line without blank", "Registrant:\nA (B)\nx\nTown\n", true, "A", ""}));

struct AddressKeyCase {
    const char* text;
    const char* key;
};
class AddressKeys : public ::testing::TestWithParam<AddressKeyCase> {};
TEST_P(AddressKeys, Table) { EXPECT_EQ(CFailTraceListView::MakeAddressKey(GetParam().text), GetParam().key); }
INSTANTIATE_TEST_SUITE_P(Table, AddressKeys,
                         ::testing::Values(AddressKeyCase {"10.0.0.1", "010000000001"},
                                           AddressKeyCase {"192.168.100.254", "192168100254"},
                                           AddressKeyCase {"NA", "000.000.000.000"},
                                           AddressKeyCase {"", "000.000.000.000"},
                                           AddressKeyCase {"1.2.3", "000.000.000.000"},
                                           AddressKeyCase {"10..0.0.1", "010000000001"},
                                           AddressKeyCase {"10.0.1", "000.000.000.000"},
                                           AddressKeyCase {"10.20.30", "01002003000"}));

TEST(FailTraceKeys, NaSortsBeforeEveryAddressAndDatesUseTheEventListRule)
{
    // The NA key has a dot as its fourth character where an address key has a digit, and a dot
    // sorts before digits.
    EXPECT_LT(CFailTraceListView::MakeAddressKey("NA"), CFailTraceListView::MakeAddressKey("0.0.0.1"));
    // Year first makes text order time order. The hour is turned to 24-hour form: 12 AM becomes 00
    // and 02 PM becomes 14.
    EXPECT_EQ(CFailTraceListView::MakeDateKey("03/07/2026 12:05:09 AM"), "20260307000509");
    EXPECT_EQ(CFailTraceListView::MakeDateKey("03/07/2026 02:05:09 PM"), "20260307140509");
}

} // namespace
