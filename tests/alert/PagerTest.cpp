// The network pager's SNPP dialogue against a scripted gateway on port 444.
#include "AlertPeers.h"
#include "NetFixtures.h"
#include "net/PagerSocket.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using alerttest::SnppGateway;
using Replies = std::vector<alerttest::Reply>;

const std::string kText = "Ping Failed : <H> 127.0.0.5, web1 Date: 12/15/26 09:05 AM";
const std::string kDialogue = "page 555\r\nmess " + kText + "\r\nsend\r\nQuit\r\n";

// "220 Gateway Ready" padded to a line of `length` bytes before its CR LF.
std::string Greeting(size_t length)
{
    std::string line = "220 Gateway Ready ";
    line.resize(length, 'x');
    return line + "\r\n";
}
// text in pieces of the given sizes, the rest in the last.
alerttest::Reply Cut(const std::string& text, const std::vector<size_t>& sizes)
{
    alerttest::Reply r {};
    size_t at = 0;
    for (size_t n : sizes) {
        r.pieces.push_back(text.substr(at, n));
        at += n;
    }
    if (at < text.size())
        r.pieces.push_back(text.substr(at));
    return r;
}

class Pager : public test::LoopbackTest {
protected:
    int Page(int waitMs = 10000)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const int step = SendNetworkPage("127.0.0.1", 444, "555", kText, waitMs, &m_sent);
        m_took = std::chrono::steady_clock::now() - t0;
        return step;
    }
    std::string m_sent;
    std::chrono::steady_clock::duration m_took {};
};

TEST_F(Pager, TheFullDialogueWhateverTheRepliesCutOrJoin)
{
    const Replies cases[] = {
        {{"220 SNPP Gateway Ready\r\n"}, {"250 Pager ID Accepted\r\n"}, {"250 Message OK\r\n"},
         {"250 Message Sent\r\n"}, {"221 OK, Goodbye\r\n"}},
        // Lines cut across receives, the line end itself split.
        {{"220 Gate", "way Ready\r", "\n"}, {"25", "0 Pager ID Accepted\r\n"}, {"250 Message OK\r\n"},
         {"250 Message Sent", "\r\n"}, {"221 OK", ", Goodbye\r\n"}},
        // A reply of several lines.
        {{"220-SNPP here\r\n220 Gateway Ready\r\n"}, {"250 Pager ID Accepted\r\n"}, {"250 Message OK\r\n"},
         {"250-Message Sent\r\n", "250 Message Sent\r\n"}, {"221 OK, Goodbye\r\n"}},
        // A greeting just at the line bound, its CR apart from its LF.
        {Cut(Greeting(4096), {4097}), {"250 Pager ID Accepted\r\n"}, {"250 Message OK\r\n"},
         {"250 Message Sent\r\n"}, {"221 OK, Goodbye\r\n"}},
    };
    int n = 0;
    for (const Replies& r : cases) {
        SnppGateway gw(r);
        ASSERT_TRUE(gw.ok());
        EXPECT_EQ(Page(), 5) << "case " << n;
        EXPECT_TRUE(alerttest::WaitFor([&] { return gw.Received() == kDialogue; }, 2000)) << gw.Received();
        EXPECT_EQ(m_sent, kDialogue);
        EXPECT_LT(m_took, std::chrono::milliseconds(test::ScaledMs(5000))) << "case " << n;
        ++n;
    }
}

// A gateway speaks only when spoken to: what it wrote before a command went out is no answer
// to it, and the page goes no further. A line past the bound is no reply however it is cut,
// nor is a line with a CR inside, and any answer but 221 read after "Quit" (a reply late)
// undoes the page.
TEST_F(Pager, RepliesThatAnswerNoCommandSendNoPage)
{
    const std::string page = "page 555\r\n", mess = "mess " + kText + "\r\n";
    const std::string longGreeting = Greeting(4198);
    std::vector<size_t> pieces255(longGreeting.size() / 255, 255);
    struct Case {
        std::string what;
        Replies replies;
        std::string sent;
        int step;
    };
    std::vector<Case> cases = {
        {"every reply on connecting",
         {{"220 ready\r\n250 ok\r\n250 ok\r\n250 ok\r\n221 bye\r\n"}}, "", 0},
        {"the greeting with part of the next line",
         {{"220 Gateway Ready\r\n250 Pag"}, {"er ID Accepted\r\n"}, {"250 Message OK\r\n"}, {"250 Message Sent\r\n"},
          {"221 OK, Goodbye\r\n"}},
         "", 0},
        {"the rest at once after the pager id",
         {{"220 Gateway Ready\r\n"}, {"250 Pager ID Accepted\r\n250 Message OK\r\n250 Message Sent\r\n221 OK, Goodbye\r\n"}},
         page, 1},
        {"the message sent before send",
         {{"220 Gateway Ready\r\n"}, {"250 Pager ID Accepted\r\n"}, {"250 Message OK\r\n250 Message Sent\r\n"},
          {"221 OK, Goodbye\r\n"}},
         page + mess, 2},
        {"an unasked line after the greeting, send's refusal after Quit", SnppGateway::LateRefusal(), kDialogue, 3},
        {"a 4,200-byte greeting at once", {{longGreeting}}, "", 0},
        {"a 4,200-byte greeting in 255-byte pieces", {Cut(longGreeting, pieces255)}, "", 0},
        {"a 4,200-byte greeting as 4,096 and 104", {Cut(longGreeting, {4096})}, "", 0},
    };
    // Quit's answer is 221: any other reads as a reply behind, and so does a line with a CR inside.
    for (const alerttest::BehindShape& shape : alerttest::RepliesBehind())
        cases.push_back({shape.what, shape.gateway, shape.pageQuits ? kDialogue : page + mess + "send\r\n", 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SnppGateway gw(c.replies, 444, /*closeAtEnd=*/false);
        ASSERT_TRUE(gw.ok());
        EXPECT_EQ(Page(3000), c.step);
        EXPECT_EQ(m_sent, c.sent);
        EXPECT_LT(m_took, std::chrono::milliseconds(test::ScaledMs(2000)));
        EXPECT_TRUE(alerttest::WaitFor([&] { return gw.Received() == c.sent; }, 2000)) << gw.Received();
    }
}

TEST_F(Pager, ARefusedPagerIdEndsTheDialogue)
{
    SnppGateway gw({{"220 Gateway Ready\r\n"}, {"550 Error, Invalid Pager ID\r\n"}}, 444, /*closeAtEnd=*/false);
    ASSERT_TRUE(gw.ok());
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(m_sent, "page 555\r\n");
    EXPECT_LT(m_took, std::chrono::milliseconds(test::ScaledMs(3000)));
}

TEST_F(Pager, AGatewayThatNeverSaysGoodbyeStillTookThePage)
{
    const Replies replies = {{"220 Gateway Ready\r\n"}, {"250 Pager ID Accepted\r\n"}, {"250 Message OK\r\n"},
                             {"250 Message Sent\r\n"}};
    {
        SnppGateway gw(replies, 444, /*closeAtEnd=*/false);
        ASSERT_TRUE(gw.ok());
        EXPECT_EQ(Page(1500), 4);
        EXPECT_EQ(m_sent, kDialogue);
        EXPECT_GE(m_took, std::chrono::milliseconds(1400));
    }
    // Nor one that hangs up on "Quit".
    {
        SnppGateway closing(replies);
        ASSERT_TRUE(closing.ok());
        EXPECT_EQ(Page(), 4);
        EXPECT_EQ(m_sent, kDialogue);
        EXPECT_LT(m_took, std::chrono::milliseconds(test::ScaledMs(3000)));
    }
    // One that says goodbye and stays on the line is done once it kept quiet a second, long
    // before the wait's end; a word within that second shows the dialogue a reply behind.
    Replies staying = replies;
    staying.push_back({"221 OK, Goodbye\r\n"});
    {
        SnppGateway gw(staying, 444, /*closeAtEnd=*/false);
        ASSERT_TRUE(gw.ok());
        EXPECT_EQ(Page(), 5);
        EXPECT_GE(m_took, std::chrono::milliseconds(1000));
        EXPECT_LT(m_took, std::chrono::milliseconds(1000 + test::ScaledMs(2000)));
    }
    staying.back() = {"221 OK, Goodbye\r\n", alerttest::After(300, "250 ok\r\n")};
    SnppGateway talking(staying, 444, /*closeAtEnd=*/false);
    ASSERT_TRUE(talking.ok());
    EXPECT_EQ(Page(), 3);
    EXPECT_EQ(m_sent, kDialogue);
}

TEST_F(Pager, NoGatewayOrAnUnknownReplySendsNoPage)
{
    EXPECT_EQ(Page(), 0);  // nothing listens
    EXPECT_LT(m_took, std::chrono::milliseconds(test::ScaledMs(2000)));
    SnppGateway gw({{"220 Gateway Ready\r\n"}, {"hello?\r\n"}}, 444, false);
    EXPECT_EQ(Page(), 1);
    EXPECT_LT(m_took, std::chrono::milliseconds(test::ScaledMs(3000)));
    EXPECT_EQ(SendNetworkPage("no-such-gateway.invalid", 444, "555", kText, 3000), 0);
}

// Over gateways drawn from fixed seeds (lines nobody asked for, delays, lines that are no
// reply, closes at chosen places), the page counts as sent only where the gateway's own record
// says it took the message; and a gateway with nothing odd about it does send it.
TEST_F(Pager, SentOnlyWhereTheGatewayTookTheMessage)
{
    const alerttest::DialogueWords words {{"220 Gateway Ready\r\n", "250 Pager ID Accepted\r\n", "250 Message OK\r\n"},
                                          "250 Message Sent\r\n", "554 Message refused\r\n", "221 OK, Goodbye\r\n"};
    int sent = 0, clean = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const alerttest::DialogueScript script = alerttest::DrawDialogue(seed, words);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + script.what);
        SnppGateway gw(script.replies, 444, /*closeAtEnd=*/false);
        ASSERT_TRUE(gw.ok());
        const bool ok = Page(test::ScaledMs(3000)) >= 4;
        const bool took = std::ranges::count(gw.Written(), std::string("took")) == 1;
        EXPECT_TRUE(!ok || took) << "paged, but the gateway did not take it; sent " << m_sent;
        EXPECT_TRUE(ok || !script.clean) << "not paged, though nothing was odd; sent " << m_sent;
        sent += ok;
        clean += script.clean;
    }
    EXPECT_GT(sent, 5);
    EXPECT_GT(clean, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(8000)));
}

TEST(PagerJudge, RepliesCountByTheirCodeAtTheirStep)
{
    struct Row {
        int step;
        const char* line;
        const char* command;
        bool end;
        int after;
    } rows[] = {
        {0, "220 SNPP Gateway Ready", "page 9", false, 1},
        {0, "250 Pager ID Accepted", "", true, 0},  // a known reply before its step
        {1, "250 OK", "mess hi", false, 2},
        {2, "250 Message OK", "send", false, 3},
        {3, "250 Message Sent", "Quit", false, 4},
        // Quit's answer is 221; then the gateway is listened to for a word more.
        {4, "221 OK, Goodbye", "", false, 5},
        {4, "221-OK", "", false, 4},
        // What shows the dialogue a reply behind: any other answer or no reply where Quit's
        // answer is due, or a word after that answer.
        {4, "250 ok", "", true, 3},
        {4, "708 what", "", true, 3},
        {4, "250-OK", "", true, 3},
        {4, "554 Message refused", "", true, 3},
        {4, "55=4 refused", "", true, 3},
        {4, "", "", true, 3},
        {5, "221 OK, Goodbye", "", true, 3},
        {5, "554 Message refused", "", true, 3},
        {1, "421 Gateway closing", "", true, 1},
        {2, "554 Message too long", "", true, 2},
        {1, "250-more to come", "", false, 1},
        {0, "220", "page 9", false, 1},
        // Three digits and then a blank, a dash or the end: no other line is a reply.
        {0, "2200 Gateway Ready", "", true, 0},
        {0, "220Gateway Ready", "", true, 0},
        {3, "2500 Message Sent", "", true, 3},
        // Nor is a line with a CR inside: a piece nobody asked for, joined to the next line.
        {3, "250 ok\r554 Message refused", "", true, 3},
        {0, "220 Gateway\rReady", "", true, 0},
    };
    for (const Row& r : rows) {
        int step = r.step;
        bool end = false;
        EXPECT_EQ(CPagerSocket::Judge(step, r.line, "9", "hi", &end), r.command) << r.line;
        EXPECT_EQ(end, r.end) << r.line;
        EXPECT_EQ(step, r.after) << r.line;
    }
}

} // namespace
