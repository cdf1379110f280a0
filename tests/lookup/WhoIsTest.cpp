// Whois against a scripted server on 127.0.0.1:43 in a loopback namespace: the reply typed in
// whole, the error texts, the bounds of an exchange, and queries asked while one runs.
#include "Ticking.h"
#include "tools/WhoIs.h"

#include "ListDocFixture.h"
#include "LookupPeers.h"
#include "NetFixtures.h"
#include "platform/Notifier.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

using namespace test;

namespace {

using SteadyClock = std::chrono::steady_clock;

double Since(SteadyClock::time_point t0)
{
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

TargetLookups NoLookups()
{
    TargetLookups l;
    // The comma expression stores the name and yields true; on failure name is left as it was.
    l.nameOf = [](const std::string& ip, std::string& name) { return ip == "127.0.0.1" ? (name = "localhost", true) : false; };
    l.addressOf = [](const std::string&, std::string&) { return false; };
    return l;
}

class WhoIsTest : public LoopbackDocTest {
protected:
    void SetUp() override
    {
        LoopbackDocTest::SetUp();
        m_doc.m_settings.m_strWhoIsServer = "127.0.0.1";
        // These globals carry a query's input and result between form and view and outlive a test,
        // so each test starts with them empty.
        g_strWhoIsIP.clear();
        g_strWhoIsName.clear();
        g_strWhoIsResult.clear();
        m_form = std::make_unique<CWhoIsFormView>();
        m_form->m_lookups = NoLookups();
        m_form->OnInitialUpdate();
        m_view = m_form->WhoIsView();
        ASSERT_NE(m_view, nullptr);
        // The view resolves names on its own when QueryWhoIs() is called directly, so it gets the
        // fixed lookups as well as the form.
        m_view->m_lookups = NoLookups();
        m_form->resize(760, 400);
        m_form->show();
    }
    void TearDown() override
    {
        // The form goes while the document and the network namespace still exist. m_view is a
        // plain pointer obtained from it and must not be used after this.
        m_form.reset();
        LoopbackDocTest::TearDown();
    }
    // Posts the form's kind of request and waits until the view is done with n queries.
    void Ask(const std::string& name, int n, int ms = 15000)
    {
        g_strWhoIsName = name;
        plat::PostMessage(m_view, WM_WHOIS_START, 0);
        ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() >= n && !m_view->IsQuerying(); }, test::ScaledMs(ms)));
    }

    std::unique_ptr<CWhoIsFormView> m_form;
    CWhoIsView* m_view = nullptr;
};

TEST_F(WhoIsTest, ALongReplyIsTypedInWholeAndShownFromTheTop)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    std::string reply;
    for (int i = 0; i < 300; ++i)
        reply += (i == 150 ? std::string(1000, 'w') : "Registrant line " + std::to_string(i)) + "\r\n";
    peer.Reply("example.test", reply);

    m_form->OnRadio(CToolFormView::IDC_RADIO_NAME);
    m_form->NameEdit()->setText("example.test");
    m_form->StartButton()->click();
    // The name is the input here, and the fixed lookups find no address for it.
    EXPECT_EQ(m_form->IpEdit()->text().toStdString(), "Unknown");
    EXPECT_EQ(g_strTraceName, "example.test");
    ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() == 1 && !m_view->IsQuerying(); }, test::ScaledMs(20000)));

    EXPECT_EQ(peer.Queries(), "example.test\r\n");
    EXPECT_EQ(g_strWhoIsResult, reply) << "the reply byte for byte";
    // The line end after the last line adds no empty line to the count.
    EXPECT_EQ(m_view->LineCount(), 300);
    EXPECT_EQ(m_view->Line(150), std::string(1000, 'w'));
    EXPECT_EQ(m_view->WindowText(), reply);
    // The text is put in from top to bottom, yet both the scroll position and the cursor have to
    // end at the start.
    EXPECT_EQ(m_view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(m_view->textCursor().position(), 0);
    // Guards the size() - 2 below, which would wrap around with fewer than two entries.
    ASSERT_GE(m_panes.size(), 2u);
    EXPECT_EQ(m_panes[m_panes.size() - 2], "Searching...");
    EXPECT_EQ(m_panes.back(), "For Help, press F1");

    // Clear: the text to the day's whois log, the window empty.
    m_form->OnClear();
    EXPECT_EQ(ReadFile(m_view->LogPath()), reply);
    EXPECT_EQ(m_view->WindowText(), "");
}

TEST_F(WhoIsTest, FailedConnectionsShowTheirTextAlone)
{
    struct Case {
        std::string server;
        int port;
        const char* text;
    };
    const Case cases[] = {
        {"nohost.invalid", 43, "WhoIs Invalid address"},
        {"", 43, "WhoIs Invalid address"},
        {"127.0.0.1", FreePort(), "WhoIs Connection failed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        m_view->m_strServer = c.server;
        m_view->m_nPort = c.port;
        // A leftover value shows that a failed query empties the result instead of keeping the
        // previous one.
        g_strWhoIsResult = "earlier";
        // Failed queries are counted too, which is why the expected total grows with each case.
        Ask("example.test", ++n);
        EXPECT_EQ(m_view->WindowText(), std::string(c.text) + "\r\n") << c.server;
        EXPECT_EQ(g_strWhoIsResult, "") << c.server;
        EXPECT_EQ(m_panes.back(), "For Help, press F1");
    }
}

TEST_F(WhoIsTest, AnAddressAsksItsNameAndABadOneAsksNothing)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("localhost", "Registrant: Local\r\n");
    m_form->IpEdit()->setText("127.0.0.1");
    // With an address as input the form looks up its name first, and that name is what goes to the
    // server.
    m_form->StartButton()->click();
    EXPECT_EQ(m_form->NameEdit()->text().toStdString(), "localhost");
    ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() == 1 && !m_view->IsQuerying(); }, test::ScaledMs(15000)));
    EXPECT_EQ(g_strWhoIsResult, "Registrant: Local\r\n");
    // An address whose reverse lookup fails asks "Unknown".
    peer.Reply("Unknown", "No match\r\n");
    m_form->IpEdit()->setText("10.9.9.9");
    m_form->StartButton()->click();
    EXPECT_EQ(m_form->NameEdit()->text().toStdString(), "Unknown");
    ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() == 2 && !m_view->IsQuerying(); }, test::ScaledMs(15000)));
    EXPECT_EQ(peer.Queries(), "localhost\r\nUnknown\r\n");
    EXPECT_EQ(g_strWhoIsResult, "No match\r\n");

    // No name and an address without a reverse name: nothing asked, nothing changed.
    m_form->IpEdit()->setText("300.1.1.1");
    m_form->StartButton()->click();
    EXPECT_EQ(Notices(), "Error - Invalid IP address|");
    // Runs the event loop for 200 ms, so that a query posted by mistake would have had time to
    // start; checking right after the click could miss it.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(m_view->QueryCount(), 2);
    EXPECT_EQ(g_strWhoIsResult, "No match\r\n");
    EXPECT_EQ(peer.Queries(), "localhost\r\nUnknown\r\n");
    g_strWhoIsName.clear();
    g_strWhoIsIP = "10.9.9.9";
    m_view->QueryWhoIs();
    EXPECT_EQ(m_view->QueryCount(), 2);
}

TEST_F(WhoIsTest, AQueryGoesOutAsOneLine)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    CWhoIsClient client;
    std::string reply;
    // The client is used directly, without the view. No replies are scripted; what counts is the
    // return value 0 and what the server recorded.
    EXPECT_EQ(client.Query("127.0.0.1", 43, "a.test\r\nsecond line", reply, {}), 0);
    EXPECT_EQ(client.Query("127.0.0.1", 43, "b.test\nx", reply, {}), 0);
    EXPECT_EQ(client.Query("127.0.0.1", 43, std::string(300, 'q'), reply, {}), 0);
    // The query ends at the first line break, be it CR LF or a bare line feed, and at 255
    // characters: of the 300 letters 255 are sent, followed by CR LF.
    EXPECT_EQ(peer.Queries(), "a.test\r\nb.test\r\n" + std::string(255, 'q') + "\r\n");
}

TEST_F(WhoIsTest, AReplyEndsAtItsSizeBound)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    std::string big;
    for (int i = 0; big.size() < (2u << 20); ++i)
        big += "line " + std::to_string(i) + " of a reply that never seems to end\r\n";
    peer.Reply("big.test", big);
    CWhoIsClient client;
    std::string reply;
    // Reaching the size bound is no error: the call returns 0 and the reply holds the first
    // 1048576 bytes of a text of at least twice that size.
    ASSERT_EQ(client.Query("127.0.0.1", 43, "big.test", reply, {}), 0);
    EXPECT_EQ(reply.size(), 1u << 20);
    EXPECT_EQ(reply, big.substr(0, 1u << 20));

    // Through the view, scaled.
    m_view->m_bounds.maxBytes = 5000;
    // Queries made through the separate client do not count for the view, so this is its first.
    Ask("big.test", 1);
    EXPECT_EQ(g_strWhoIsResult, big.substr(0, 5000));
}

TEST_F(WhoIsTest, ADrippingServerIsCutAtTheScaledBound)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Drip("drip.test", 0.3);
    // A line each 0.3 s never reaches the idle bound of 1 s, so the total bound of 1.5 s ends the
    // reply. Lines are due at 0, 0.3, 0.6, 0.9 and 1.2 s, with one more possible at 1.5 s; the
    // checks allow 4 to 6.
    m_view->m_bounds.totalMs = 1500;
    m_view->m_bounds.idleMs = 1000;
    const auto t0 = SteadyClock::now();
    Ask("drip.test", 1);
    EXPECT_GE(Since(t0), 1.4);
    EXPECT_LT(Since(t0), 1.5 + test::ScaledMs(2500) / 1000.0);
    EXPECT_EQ(g_strWhoIsResult.substr(0, 16), "line 0\r\nline 1\r\n");
    EXPECT_GE(m_view->LineCount(), 4);
    EXPECT_LE(m_view->LineCount(), 6);

    // Silence ends a reply after the idle bound.
    peer.Delay("quiet.test", 30);
    m_view->m_bounds.idleMs = 400;
    const auto t1 = SteadyClock::now();
    Ask("quiet.test", 2);
    EXPECT_GE(Since(t1), 0.35);
    EXPECT_LT(Since(t1), 0.4 + test::ScaledMs(2600) / 1000.0);
    // A server that says nothing is no error either: both the result and the window end empty,
    // without a message.
    EXPECT_EQ(g_strWhoIsResult, "");
    EXPECT_EQ(m_view->WindowText(), "");
}

TEST_F(WhoIsTest, ALineEveryNineSecondsEndsAtTheRealBound)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    // The bounds keep their defaults here. A pause of 9 s does not trip the idle bound, and the
    // line after 54 s would come at 63 s, past the total bound of 60 s.
    peer.Drip("drip.test", 9);
    const auto t0 = SteadyClock::now();
    Ask("drip.test", 1, 75000);
    EXPECT_GE(Since(t0), 59.5);
    EXPECT_LT(Since(t0), 60.0 + test::ScaledMs(6000) / 1000.0);
    EXPECT_EQ(m_view->LineCount(), 7);  // lines at 0, 9, ... 54 s
}

TEST_F(WhoIsTest, AQueryAskedAmidAFormQueryGetsItsOwnReply)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("example.test", "Registrant:\r\nFirst Org (F-1)\r\n");
    peer.Delay("example.test", 0.8);
    peer.Reply("other.test", "Registrant:\r\nOther Org (O-1)\r\n");
    std::string inner;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        // The second query waits until the server has recorded the first, which fixes the order in
        // the log; the delay of 0.8 s keeps the first one open meanwhile.
        if (inner.empty() && m_view->IsQuerying() && !peer.Queries().empty()) {
            g_strWhoIsName = "other.test";
            // Nested in the running query and returning once its own reply is in, so the result
            // can be read on the next line. The outer query then resumes, and its reply is the one
            // left in the globals and the window.
            m_view->QueryWhoIs();
            inner = g_strWhoIsResult;
        }
    });
    during.start(5);
    Ask("example.test", 2);
    during.stop();
    EXPECT_EQ(inner, "Registrant:\r\nOther Org (O-1)\r\n");
    EXPECT_EQ(g_strWhoIsResult, "Registrant:\r\nFirst Org (F-1)\r\n");
    EXPECT_EQ(m_view->WindowText(), "Registrant:\r\nFirst Org (F-1)\r\n");
    EXPECT_EQ(peer.Queries(), "example.test\r\nother.test\r\n");
}

TEST_F(WhoIsTest, ARequestPostedDuringAQueryRunsAfterIt)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("example.test", "first\r\n");
    peer.Delay("example.test", 0.5);
    peer.Reply("other.test", "second\r\n");
    bool posted = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!posted && m_view->IsQuerying()) {
            posted = true;
            // The running query has already taken its name, so changing the global now affects
            // only the posted request.
            g_strWhoIsName = "other.test";
            // Unlike a direct QueryWhoIs(), a posted request does not nest: it waits for the first
            // query to end, so the window finally shows the second reply.
            plat::PostMessage(m_view, WM_WHOIS_START, 0);
        }
    });
    during.start(5);
    g_strWhoIsName = "example.test";
    plat::PostMessage(m_view, WM_WHOIS_START, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_view->QueryCount() == 2 && !m_view->IsQuerying(); }, test::ScaledMs(15000)));
    during.stop();
    EXPECT_EQ(peer.Queries(), "example.test\r\nother.test\r\n");
    EXPECT_EQ(m_view->WindowText(), "second\r\n");
}

TEST_F(WhoIsTest, ClosingEndsAQueryAtOnce)
{
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Drip("drip.test", 0.2);
    plat::AppSession session;
    SteadyClock::time_point closedAt {};
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (closedAt == SteadyClock::time_point {} && m_view->IsQuerying() && !peer.Queries().empty()) {
            // Set before Close(), so that later ticks do nothing.
            closedAt = SteadyClock::now();
            session.Close();
        }
    });
    during.start(5);
    g_strWhoIsName = "drip.test";
    // Ask() does not fit here: it waits for the count to rise, and a query ended by closing leaves
    // it at 0.
    plat::PostMessage(m_view, WM_WHOIS_START, 0);
    const auto until = SteadyClock::now() + std::chrono::milliseconds(test::ScaledMs(10000));
    while (closedAt == SteadyClock::time_point {} && SteadyClock::now() < until)
        WaitPumpingMessages(5);
    during.stop();
    ASSERT_NE(closedAt, SteadyClock::time_point {});
    // Taken once WaitPumpingMessages() has returned after the Close(), so it includes the time to
    // get out of the event handling.
    EXPECT_LT(Since(closedAt), test::ScaledMs(500) / 1000.0);
    EXPECT_EQ(m_view->QueryCount(), 0);
}

TEST_F(WhoIsTest, ClosingDuringAQueryLeavesNothingToFlush)
{
    // A server that answers after 4 s.
    ListeningPeer peer("socat TCP-LISTEN:43,bind=127.0.0.1,reuseaddr,fork SYSTEM:'sleep 4; echo Registrant'", 43);
    ASSERT_TRUE(peer.ok());
    {
        plat::AppSession session;
        bool closed = false;
        QTimer during;
        QObject::connect(&during, &QTimer::timeout, [&] {
            // The placeholder line is in the window while the query runs. Closing has to take it
            // out again, or the flush below would write it to the log.
            if (!closed && m_view->IsQuerying() && m_view->WindowText() == "Searching...\r\n") {
                closed = true;
                session.Close();
            }
        });
        during.start(5);
        g_strWhoIsName = "slow.test";
        plat::PostMessage(m_view, WM_WHOIS_START, 0);
        const auto until = SteadyClock::now() + std::chrono::milliseconds(test::ScaledMs(10000));
        // Waits for the query to wind up as well as for the close, since the window is checked
        // straight after.
        while (!(closed && !m_view->IsQuerying()) && SteadyClock::now() < until)
            WaitPumpingMessages(5);
        during.stop();
        ASSERT_TRUE(closed);
        EXPECT_EQ(m_view->WindowText(), "");
        // What the trace does once its failed-trace collection gave up.
        m_view->FlushToLog();
    }
    EXPECT_EQ(ReadFile(m_view->LogPath()), "");
}

TEST_F(WhoIsTest, AMegabyteOfLineFeedsIsCutAtTheLineBound)
{
    // Socat runs one way here and sends without reading the query. Each bare line feed makes an
    // empty line, so the line bound is reached long before the bytes run out.
    SocatPeer peer(std::string(1u << 20, '\n'), 43);
    ASSERT_TRUE(peer.ok());
    const auto t0 = SteadyClock::now();
    Ask("lf.test", 1);
    EXPECT_LT(Since(t0), test::ScaledMs(10000) / 1000.0);
    EXPECT_EQ(g_strWhoIsResult, std::string(m_view->m_bounds.maxLines, '\n'));
    EXPECT_EQ(m_view->LineCount(), static_cast<int>(m_view->m_bounds.maxLines));
}

// The longest gap between two turns of a 5 ms timer while fn runs, and fn's time.
TEST_F(WhoIsTest, AMegabyteLineIsShownLikeAMegabyteInLinesWhileTheWindowAnswers)
{
    // 4 MiB without a line break, mostly long words, cut at the size bound; against a MiB in lines.
    std::string line;
    // Each round adds 2017 characters, 2000 of them one word. The first MiB holds 519 whole rounds
    // and 1753 characters of the next word, so the cut falls inside a word.
    while (line.size() < (4u << 20))
        line += std::string(2000, 'x') + " Registrant null ";
    std::string lines;
    while (lines.size() < (1u << 20))
        lines += "Registrant Example_Org nameservers null\r\n";
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("line.test", line);
    peer.Reply("lines.test", lines);
    // The reply in lines runs first and gives the measure for the single line; the counts 1 and 2
    // belong to the same view.
    const test::Ticking inLines = test::TimeTicking([&] { Ask("lines.test", 1, 60000); });
    const test::Ticking one = test::TimeTicking([&] { Ask("line.test", 2, 60000); });
    // In processor time: a burst of load that slows one of the two runs does not count.
    EXPECT_LT(one.cpuSeconds, 3 * inLines.cpuSeconds + ScaledMs(1000) / 1000.0)
        << one.cpuSeconds << " s of processor time against " << inLines.cpuSeconds << " s in lines";
    EXPECT_LT(one.seconds, test::WallBoundSeconds(inLines.seconds)) << one.seconds << " s against " << inLines.seconds << " s";
    EXPECT_LT(one.maxWorkGap, ScaledMs(400) / 1000.0);
    EXPECT_LT(one.maxGap, ScaledMs(1600) / 1000.0);
    const std::string shown = line.substr(0, 1u << 20);
    // (Compared as booleans: a MiB in a failure message helps nobody.)
    EXPECT_TRUE(g_strWhoIsResult == shown);
    ASSERT_EQ(m_view->LineCount(), 1);
    EXPECT_TRUE(m_view->Line(0) == shown);
    // The cut line has no line end of its own: the window and the log add CR LF, the result does
    // not.
    EXPECT_TRUE(m_view->WindowText() == shown + "\r\n");
    // The last whole "Registrant null" before the cut, at column 1046807. Checking there shows
    // that highlighting reaches the far end of the line; "null" begins 11 characters further on.
    const int at = static_cast<int>(shown.rfind(" Registrant null ") + 1);
    EXPECT_EQ(m_view->ColourAt(0, at), 0x0000FFu);
    EXPECT_TRUE(m_view->BoldAt(0, at + 11));
    // The log takes the line whole.
    m_form->OnClear();
    EXPECT_TRUE(ReadFile(m_view->LogPath()) == shown + "\r\n");
}

TEST_F(WhoIsTest, ClosingEndsTheTypingOfAMegabyteLineAtOnce)
{
    // One word of a MiB: no place to wrap it.
    const std::string line(1u << 20, 'x');
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("line.test", line);
    plat::AppSession session;
    SteadyClock::time_point closedAt {};
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        // Once a tenth of the line is in.
        if (closedAt == SteadyClock::time_point {} && m_view->IsTyping() &&
            m_view->document()->characterCount() > (1 << 20) / 10) {
            closedAt = SteadyClock::now();
            session.Close();
        }
    });
    during.start(5);
    g_strWhoIsName = "line.test";
    plat::PostMessage(m_view, WM_WHOIS_START, 0);
    const auto until = SteadyClock::now() + std::chrono::milliseconds(ScaledMs(30000));
    // Goes on until the typing has stopped too, so the time checked below runs from the close to
    // the end of the typing.
    while (!(closedAt != SteadyClock::time_point {} && !m_view->IsTyping()) && SteadyClock::now() < until)
        WaitPumpingMessages(5);
    during.stop();
    ASSERT_NE(closedAt, SteadyClock::time_point {});
    EXPECT_FALSE(m_view->IsTyping());
    EXPECT_LT(Since(closedAt), ScaledMs(500) / 1000.0);
}

class WhoIsBlackholeTest : public TestNetClientTest {};

TEST_F(WhoIsBlackholeTest, AnUnansweredConnectTimesOut)
{
    for (int connectSec : {1, 20}) {
        CWhoIsView view;
        view.m_strServer = TestNet::kBlackholeAddr;
        view.m_bounds.connectSec = connectSec;
        g_strWhoIsName = "example.test";
        const auto t0 = SteadyClock::now();
        // Called directly on a view without a form: the call returns only once the connect has
        // given up, so no waiting loop is needed. A timeout has its own text, distinct from that
        // of a refused connection.
        view.QueryWhoIs();
        EXPECT_GE(Since(t0), connectSec - 0.1);
        EXPECT_LT(Since(t0), connectSec + test::ScaledMs(3000) / 1000.0);
        EXPECT_EQ(view.WindowText(), "WhoIs Time out\r\n");
    }
}

} // namespace
