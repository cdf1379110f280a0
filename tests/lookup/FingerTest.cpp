// Finger against in.fingerd under openbsd-inetd on 127.0.0.1:79 in a loopback namespace: the
// reply's lines as socat sees them, the targets that ask nothing, the client's line rule and
// the bounds of an exchange.
#include "Ticking.h"
#include "tools/Finger.h"
#include "tools/ToolTargets.h"

#include "ListDocFixture.h"
#include "LookupPeers.h"
#include "NetFixtures.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace test;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Seconds gone by since t0, on the steady clock, so that a change of the system time cannot upset
// the bounds checked below.
double Since(SteadyClock::time_point t0) { return std::chrono::duration<double>(SteadyClock::now() - t0).count(); }

// Drives the finger form as a user does, through its address field and Start button. The form owns
// the view; m_view only borrows it.
class FingerTest : public LoopbackDocTest {
protected:
    // The base goes first. The view is fetched after OnInitialUpdate, and a missing one ends the
    // set-up before a test can use the pointer.
    void SetUp() override
    {
        LoopbackDocTest::SetUp();
        m_form = std::make_unique<CFingerFormView>();
        m_form->OnInitialUpdate();
        m_view = m_form->FingerView();
        ASSERT_NE(m_view, nullptr);
        m_form->resize(600, 400);
        m_form->show();
    }
    // The form goes before the base is torn down, the reverse of SetUp; m_view dangles from here
    // on.
    void TearDown() override
    {
        m_form.reset();
        LoopbackDocTest::TearDown();
    }
    // n is the total the view's query counter must reach, not the number of queries to make: a
    // test's second call passes 2. Waiting for the count as well as for IsQuerying keeps the idle
    // moment before a query starts from passing for its end. A failed wait leaves only this
    // helper, and the calling test runs on.
    void Start(const std::string& target, int n, int ms = 15000)
    {
        m_form->IpEdit()->setText(QString::fromStdString(target));
        m_form->StartButton()->click();
        ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() >= n && !m_view->IsQuerying(); }, test::ScaledMs(ms)));
    }

    std::unique_ptr<CFingerFormView> m_form;
    CFingerView* m_view = nullptr;
};

TEST_F(FingerTest, AMegabyteOfLineFeedsIsCutAtTheLineBound)
{
    // Each line feed ends an empty line, so the reply has 1,048,576 lines and it is the line bound
    // that cuts it.
    SocatPeer peer(std::string(1u << 20, '\n'), 79);
    ASSERT_TRUE(peer.ok());
    const auto t0 = SteadyClock::now();
    Start("someone@127.0.0.1", 1);
    EXPECT_LT(Since(t0), test::ScaledMs(10000) / 1000.0);
    EXPECT_EQ(m_view->LineCount(), static_cast<int>(m_view->m_bounds.maxLines));
    std::string empty;
    for (size_t k = 0; k < m_view->m_bounds.maxLines; ++k)
        empty += "\r\n";
    EXPECT_EQ(m_view->WindowText(), empty);
}

TEST_F(FingerTest, AMegabyteLineIsShownLikeAMegabyteInLinesWhileTheWindowAnswers)
{
    // 4 MiB without a line break, cut at the size bound; against a MiB in lines.
    std::string line;
    while (line.size() < (4u << 20))
        line += std::string(2000, 'x') + " null ";
    // This reply also reaches a MiB, so both queries fill the size bound and show about the same
    // amount of text.
    std::string lines;
    while (lines.size() < (1u << 20))
        lines += "a line of a long plan file null\r\n";
    WhoIsPeer peer(79);
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("line", line);
    peer.Reply("lines", lines);
    // The reply in short lines runs first, as its times set the allowance for the unbroken one.
    const test::Ticking inLines = test::TimeTicking([&] { Start("lines@127.0.0.1", 1, 60000); });
    const test::Ticking one = test::TimeTicking([&] { Start("line@127.0.0.1", 2, 60000); });
    // In processor time: a burst of load that slows one of the two runs does not count.
    EXPECT_LT(one.cpuSeconds, 3 * inLines.cpuSeconds + ScaledMs(1000) / 1000.0)
        << one.cpuSeconds << " s of processor time against " << inLines.cpuSeconds << " s in lines";
    EXPECT_LT(one.seconds, WallBoundSeconds(inLines.seconds)) << one.seconds << " s against " << inLines.seconds << " s";
    EXPECT_LT(one.maxWorkGap, ScaledMs(400) / 1000.0);
    EXPECT_LT(one.maxGap, ScaledMs(1600) / 1000.0);
    // The client keeps the line in pieces of 259 characters, each a line of the window.
    const std::vector<std::string> pieces = CFingerClient::SplitLines(line.substr(0, 1u << 20));
    ASSERT_EQ(m_view->LineCount(), static_cast<int>(pieces.size()));
    std::string text;
    for (const std::string& p : pieces)
        text += p + "\r\n";
    // Compared as a boolean, so that a failure does not print a MiB of text.
    EXPECT_TRUE(m_view->WindowText() == text);
}

TEST_F(FingerTest, AUserAtAHostShowsTheFingerServersLines)
{
    InetdPeer inetd("finger stream tcp nowait root /usr/sbin/in.fingerd in.fingerd\n", 79);
    ASSERT_TRUE(inetd.ok());
    std::string expect;
    // The expected text comes from the same server, so the test does not depend on what it says
    // about root on this machine.
    ASSERT_EQ(test::Run("printf 'root\\r\\n' | socat - TCP:127.0.0.1:79", &expect), 0);
    ASSERT_NE(expect.find("root"), std::string::npos) << expect;
    std::string lines;
    for (const std::string& l : CFingerClient::SplitLines(expect))
        lines += l + "\r\n";

    Start("root@127.0.0.1", 1);
    EXPECT_EQ(g_strFingerTarget, "root@127.0.0.1");
    EXPECT_EQ(m_view->WindowText(), lines);
    // The reply is shown from its top, although typing leaves off at its end.
    EXPECT_EQ(m_view->verticalScrollBar()->value(), 0);
    ASSERT_GE(m_panes.size(), 2u);
    EXPECT_EQ(m_panes[m_panes.size() - 2], "Searching...");
    EXPECT_EQ(m_panes.back(), "For Help, press F1");
    // "null" is in both lists: the first one's plain black.
    EXPECT_EQ(m_view->ColourAt(0, 0), 0u);

    // Clear: the finger log gets the text, the window is emptied.
    m_form->OnClear();
    EXPECT_EQ(ReadFile(m_view->LogPath()), lines);
    EXPECT_EQ(m_view->LogPath(), m_logs.path() + "/finger_0307.log");
    EXPECT_EQ(m_view->WindowText(), "");
}

TEST_F(FingerTest, TargetsThatAskNothing)
{
    // Nothing listens: a target that connected would take the refused path, which is as quick,
    // so the peer counts connections instead.
    WhoIsPeer counter(79);
    ASSERT_TRUE(counter.ok()) << counter.Output();
    struct Case {
        const char* typed;
        const char* shown;
        const char* target;
    };
    const Case cases[] = {
        {"root", "NOT Found...\r\n", "root"},
        {"root@", "NOT Found...\r\n", "root@"},
        {"   ", "Canceled\r\n", ""},
        {"  \t", "Canceled\r\n", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        m_form->IpEdit()->setText(c.typed);
        m_form->StartButton()->click();
        // A target without a host still counts as a query and can be waited for. A blank one is
        // cancelled, so the other branch just runs events for 50 ms.
        if (std::string(c.shown) != "Canceled\r\n")
            ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() > n && !m_view->IsQuerying(); }, test::ScaledMs(5000)));
        else
            PumpUntil([] { return false; }, 50);
        // Read back from the view, not counted up here, so that n stays right after the cancelled
        // cases too.
        n = m_view->QueryCount();
        EXPECT_EQ(m_view->WindowText(), c.shown) << c.typed;
        EXPECT_EQ(g_strFingerTarget, c.target) << c.typed;
        EXPECT_EQ(m_panes.back(), "For Help, press F1");
    }
    EXPECT_EQ(counter.Queries(), "");
    // A host that does not answer: "NOT Found...".
    Start("root@127.0.0.1:1", ++n);
    Start("@127.0.0.2", ++n);
    EXPECT_EQ(m_view->WindowText(), "NOT Found...\r\n");
}

TEST_F(FingerTest, LinesAreKeptWithoutTheirEndsAndLongOnesInPieces)
{
    struct Case {
        std::string reply;
        std::vector<std::string> lines;
    };
    // In the first case LF and the CR LF after it are two ends, which gives the empty line. In the
    // third, 518 characters are exactly two pieces, and no empty third one follows.
    const Case cases[] = {
        {"a\r\nb\n\r\nc", {"a", "b", "", "c"}},
        {std::string(259, 'x') + "yz\r\n", {std::string(259, 'x'), "yz"}},
        {std::string(518, 'x') + "\n", {std::string(259, 'x'), std::string(259, 'x')}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFingerClient::SplitLines(c.reply), c.lines) << c.reply.substr(0, 20);
}

TEST_F(FingerTest, TheUserGoesOutAsOneLineAndARepliesEndsAtItsBounds)
{
    WhoIsPeer peer(79);
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("alice", "one\r\ntwo\r\n");
    std::string big;
    while (big.size() < (2u << 20))
        big += "a line of a long plan file, again and again and again\r\n";
    peer.Reply("big", big);
    peer.Drip("drip", 0.3);

    CFingerClient client;
    // The user ends at the first line break: bob is dropped, while the host after the @ is still
    // used.
    EXPECT_EQ(client.QueryUser("alice\r\nbob@127.0.0.1", nullptr, 1), 0);
    EXPECT_EQ(peer.Queries(), "alice\r\n");
    ASSERT_EQ(client.GetLineCount(), 2);
    EXPECT_EQ(client.GetLine(1), "two");

    ASSERT_EQ(client.QueryUser("big@127.0.0.1", nullptr, 1), 0);
    // The lines of the first MiB, the last one cut.
    std::vector<std::string> got;
    for (int i = 0; i < client.GetLineCount(); ++i)
        got.push_back(client.GetLine(i));
    // The same client is used again, so equal lists also show that the lines of alice's reply are
    // gone.
    const std::vector<std::string> expect = CFingerClient::SplitLines(big.substr(0, 1u << 20));
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    // A line of the reply is 55 bytes with its CR LF. A MiB holds 19,065 of them and one byte
    // more, the first letter of the next line.
    EXPECT_EQ(got.back(), "a");

    FingerBounds scaled;
    scaled.totalMs = 1200;
    const auto t0 = SteadyClock::now();
    // Running out of time is no failure: the result is 0 and the lines received so far are kept.
    ASSERT_EQ(client.QueryUser("drip@127.0.0.1", nullptr, 1, scaled), 0);
    EXPECT_GE(Since(t0), 1.1);
    EXPECT_LT(Since(t0), 1.2 + test::ScaledMs(1800) / 1000.0);
    // With a line every 0.3 s from the start, about four or five fit into 1.2 s; three leaves room
    // for a slow start.
    EXPECT_GE(client.GetLineCount(), 3);
    EXPECT_LE(client.GetLineCount(), 5);
}

TEST_F(FingerTest, ADrippingServerEndsAtTheRealBound)
{
    WhoIsPeer peer(79);
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Drip("drip", 4);
    const auto t0 = SteadyClock::now();
    // The wait of 45 s must outlast the 30 s bound, or the helper would give up before the query
    // ends.
    Start("drip@127.0.0.1", 1, 45000);
    EXPECT_GE(Since(t0), 29.5);
    EXPECT_LT(Since(t0), 30.0 + test::ScaledMs(5000) / 1000.0);
    // The next line would come at 32 s, after the bound.
    EXPECT_EQ(m_view->LineCount(), 8);  // lines at 0, 4, ... 28 s
}

} // namespace
