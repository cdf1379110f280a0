// A real trace with WhoIs "Y": the target answers 150 ms late with TimeOut "100", so its hop
// fails; the failed-trace list asks the whois view about the hop's name, the scripted server
// answers, and the trace's flush leaves the reply in the whois log. Each run is a child under
// `ip netns exec` in the client's namespace, where the hosts file names the hops.
#include "monitor/AppLinks.h"
#include "platform/LineEnds.h"
#include "tools/TraceRoute.h"
#include "tools/WhoIs.h"
#include "views/FailTraceListView.h"

#include "EchoResponder.h"
#include "ListDocFixture.h"
#include "LookupPeers.h"
#include "NetFixtures.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace test;

namespace {

const char* kHosts = "127.0.0.1 localhost\n"
                     "10.201.1.1 gw1.core.lab.example.test\n"
                     "10.201.2.2 target.example.org\n";
const char* kResolv = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
const char* kReply = "Registrant:\nExample Org (EX-DOM)\n   1 Main Street\n   Springfield, ST 12345\n";

class WhoIsTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_net.ok()) << m_net.error();
        ASSERT_TRUE(m_slow.ok());
    }
    TestNet m_net;
    EchoResponder m_slow {m_net.target(), 150};
    NetnsFiles m_files {m_net.client(), kHosts, kResolv};
};

TEST_F(WhoIsTrace, AFailedHopIsAskedOnceAndItsReplyLogged)
{
    RunChildTest(m_net.client(), "WhoIsTraceChild.DISABLED_LfReply");
    RunChildTest(m_net.client(), "WhoIsTraceChild.DISABLED_CrLfReply");
}

TEST_F(WhoIsTrace, HalfAMillionCrEndedLinesAreCutAtTheLineBoundAndMonitoringResumes)
{
    RunChildTest(m_net.client(), "WhoIsTraceChild.DISABLED_CrEndedFlood");
}

// The ping list's side of a trace on failure: the requests to start monitoring again.
class MonitorStandIn : public QObject, public IMessageTarget, public IMonitorControl {
public:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_PING_START)
            ++starts;
        return 0;
    }
    bool StopAndWait() override { return true; }
    bool IsMonitoring() const override { return false; }
    QObject* MessageTarget() override { return this; }
    void PingSelected() override {}
    int starts = 0;
    plat::Registry<IMonitorControl>::Registration reg = MonitorControls().Add(this);
};

class WhoIsTraceChild : public ListDocFixture {
protected:
    // A trace of 100 ms a hop whose failures the whois server on loopback names.
    void TraceWithWhoIs()
    {
        m_doc.m_settings.m_strTimeOut = "100";
        m_doc.m_settings.m_strWhoIs = "Y";
        m_doc.m_settings.m_strWhoIsServer = "127.0.0.1";
        m_doc.m_settings.m_strLogEntry = "50";
    }
    // The trace, the failed-trace list and the whois view, made after the settings.
    struct Views {
        explicit Views(CMainDoc* doc) : trace(doc), fails(doc)
        {
            trace.OnInitialUpdate();
            fails.OnInitialUpdate();
            whois.OnInitialUpdate();
        }
        CTraceFormView trace;
        CFailTraceListView fails;
        CWhoIsFormView whois;
    };
    void Trace(const std::string& reply)
    {
        WhoIsPeer peer;
        ASSERT_TRUE(peer.ok()) << peer.Output();
        peer.Reply("example.org", reply);
        TraceWithWhoIs();
        Views v {&m_doc};
        CFailTraceListView& fails = v.fails;
        CWhoIsFormView& whois = v.whois;
        CTraceListView* list = v.trace.TraceList();
        ASSERT_EQ(list->GetTimeOut(), 100);

        g_strTraceIP.clear();
        g_strTraceName = "target.example.org";
        plat::PostMessage(list, WM_TRACE_START, 0);
        ASSERT_TRUE(PumpUntil([&] { return list->TraceCount() == 1 && !list->IsTracing(); }, test::ScaledMs(20000)));
        ASSERT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetItemText(1, 1), TestNet::kTargetAddr);
        EXPECT_EQ(list->GetItemText(1, 2), "example.org");
        EXPECT_EQ(list->GetItemText(1, 4), "X");

        EXPECT_EQ(peer.Queries(), "example.org\r\n");
        ASSERT_EQ(fails.GetRowCount(), 1);
        EXPECT_EQ(fails.GetItemText(0, 0), TestNet::kTargetAddr);
        EXPECT_EQ(fails.GetItemText(0, 1), "Example Org");
        EXPECT_EQ(fails.GetItemText(0, 2), "Springfield, ST");
        // The trace's flush: the reply in the whois log, the view empty.
        EXPECT_EQ(ReadFile(whois.WhoIsView()->LogPath()),
                  "Registrant:\r\nExample Org (EX-DOM)\r\n   1 Main Street\r\n   Springfield, ST 12345\r\n");
        EXPECT_EQ(whois.WhoIsView()->WindowText(), "");
        EXPECT_EQ(Notices(), "");
    }
};

TEST_F(WhoIsTraceChild, DISABLED_LfReply) { Trace(kReply); }

TEST_F(WhoIsTraceChild, DISABLED_CrEndedFlood)
{
    // 500,000 lines ended by CR alone, inside the reply's byte bound.
    std::string reply = "Registrant:\rExample Org (EX-DOM)\r   1 Main Street\r   Springfield, ST 12345\r";
    for (int i = 4; i < 500000; ++i)
        reply += "x\r";
    ASSERT_LT(reply.size(), WhoIsBounds().maxBytes);
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    peer.Reply("example.org", reply);
    TraceWithWhoIs();
    MonitorStandIn monitor;
    Views v {&m_doc};
    CFailTraceListView& fails = v.fails;
    CWhoIsFormView& whois = v.whois;
    CTraceListView* list = v.trace.TraceList();

    // A typing that never ends is ended by closing, so the test ends too.
    plat::AppSession session;
    bool gaveUp = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        gaveUp = true;
        session.Close();
    });
    watchdog.start(ScaledMs(60000));
    static_cast<ITraceOnFailure*>(list)->TraceOnFailure(TestNet::kTargetAddr);
    const bool done = PumpUntil([&] { return list->TraceCount() == 1 && !list->IsTracing() && monitor.starts > 0; },
                                ScaledMs(60000));
    watchdog.stop();
    ASSERT_FALSE(gaveUp) << "the trace did not end within its time";
    ASSERT_TRUE(done);
    EXPECT_EQ(monitor.starts, 1);
    EXPECT_EQ(peer.Queries(), "example.org\r\n");
    ASSERT_EQ(fails.GetRowCount(), 1);
    EXPECT_EQ(fails.GetItemText(0, 1), "Example Org");
    // The reply and the log keep the bound's lines.
    const size_t maxLines = WhoIsBounds().maxLines;
    std::string kept = reply;
    plat::KeepLines(kept, maxLines);
    EXPECT_EQ(kept.size(), reply.find("x\r") + 2 * (maxLines - 4));
    std::string logged;
    for (const std::string& line : plat::LinesOf(kept))
        logged += line + "\r\n";
    const std::string log = ReadFile(whois.WhoIsView()->LogPath());
    EXPECT_EQ(plat::LinesOf(log).size(), maxLines);
    EXPECT_TRUE(log == logged) << log.substr(0, 200);
    EXPECT_EQ(whois.WhoIsView()->WindowText(), "");
    EXPECT_EQ(Notices(), "");
}

TEST_F(WhoIsTraceChild, DISABLED_CrLfReply)
{
    std::string crlf;
    for (char c : std::string(kReply))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Trace(crlf);
}

} // namespace
