// The ping list view's own handlers of the file and peer messages, driven by posted messages.
#include "TestSupport.h"
#include "WebSupport.h"

#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "net/ServerStatus.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

// Runs a ping list view and a web server over one shared document, with a fake clock and a
// recording notifier in place of the real ones. The tests send or post window messages to the view
// and judge it by the files it writes and the requests it makes. SetUp points process-wide globals
// at the fixture's members, so TearDown has to clear them before those members go. A Python web
// server can play the remote peer, and its log shows which queries arrived.
class ViewMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(webtest::HaveTool("curl"));
        ASSERT_TRUE(plat::FileExists("/usr/bin/python3"));
        // The zone is fixed before the clock is set, so that 09:30 local time gives the same file
        // names and log lines on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        m_clock.SetLocal(2026, 12, 15, 9, 30, 0);
        plat::SetClock(&m_clock);
        plat::SetNotifier(&m_notes);
        plat::SetProgramDirectory(m_home.path());
        g_strServerStatus.Clear();
        m_doc.m_settings.m_strWebServer = "Y";
        m_doc.m_settings.m_strRemote = "Y";
        m_doc.m_settings.m_strLogFileDir = m_home.path();
        m_doc.m_hosts[0].m_strIPAddress = "127.0.0.1";
        m_doc.m_hosts[0].m_strName = "loopback";
        m_doc.m_nHostCount = 1;
        g_pMainDoc = &m_doc;
        g_bMonitoringStarted = true;
        m_view = std::make_unique<CPingListView>(&m_doc);
        m_server = std::make_unique<webtest::ServerFixture>(m_home.path());
        ASSERT_GT(m_server->port(), 0);
    }
    void TearDown() override
    {
        // The server goes before the view, since a request served in between would post its status
        // text to a view already gone.
        m_server.reset();
        m_view.reset();
        g_pMainDoc = nullptr;
        g_bMonitoringStarted = false;
        plat::SetProgramDirectory("");
        plat::SetNotifier(nullptr);
        plat::SetClock(nullptr);
        // The pid stays 0 in a test that starts no peer, and kill with 0 would signal the test's
        // own process group.
        if (m_peerPid > 0)
            ::kill(m_peerPid, SIGTERM);
    }
    bool StartPeer(const std::string& address)
    {
        std::string out;
        // Unbuffered output gets each request into peer.log at once, where PeerQueries reads it
        // while the peer still runs.
        test::Run("cd '" + m_peerDir.path() + "' && PYTHONUNBUFFERED=1 /usr/bin/python3 -m http.server 8330 --bind " +
                      address + " > peer.log 2>&1 & echo $!",
                  &out);
        m_peerPid = std::atoi(out.c_str());
        // The shell returns before Python listens, so the port is polled; false means it did not
        // open in time.
        return webtest::WaitUntil(
            [&] { return test::Run("ss -Hltn 'src " + address + ":8330' | grep -q 8330") == 0; }, test::ScaledMs(10000));
    }
    int PeerQueries() const
    {
        const std::string log = test::ReadFile(m_peerDir.file("peer.log"));
        int n = 0;
        // Each hit moves the search on by one character. The peer has no such page, but it logs
        // the request line even when it answers 404.
        for (size_t p = 0; (p = log.find("\"GET /remotetl.shtml HTTP/1.0\"", p)) != std::string::npos; ++p)
            ++n;
        return n;
    }

    test::TempDir m_home, m_peerDir;
    plat::FakeClock m_clock;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    std::unique_ptr<CPingListView> m_view;
    std::unique_ptr<webtest::ServerFixture> m_server;
    int m_peerPid = 0;
};

TEST_F(ViewMessages, PagesAndGraphSample)
{
    test::WriteFile(m_home.file("default.htm"), "<!--# include virtual=\"pinglist.htm\" -->\n");
    EXPECT_EQ(plat::SendMessage(m_view.get(), WM_WRITE_WEB_PAGES), 0);
    EXPECT_TRUE(plat::FileExists(m_home.file("pinglist.htm")));
    EXPECT_TRUE(plat::FileExists(m_home.file("default.shtml")));

    // Two passes totalling 9 ms give a mean of 9 / 2 = 4 in whole numbers, the last column of the
    // expected line.
    m_doc.m_hosts[0].m_nPeriodPasses = 2;
    m_doc.m_hosts[0].m_nPeriodTotalRTT = 9;
    m_doc.m_hosts[0].m_nPeriodMinRTT = 4;
    m_doc.m_hosts[0].m_nPeriodMaxRTT = 5;
    ASSERT_TRUE(plat::PostMessage(m_view.get(), WM_GRAPH_SAMPLE));
    const std::string log = m_home.file("graph_1215.log");
    ASSERT_TRUE(webtest::WaitUntil([&] { return plat::FileExists(log); }, test::ScaledMs(3000)));
    EXPECT_EQ(test::ReadFile(log),
              "Date,Time,IPAddress,IPName,MinRTT,MaxRTT,PassCnt,FailCnt,TotalRTT,MeanRTT\n"
              "12/15/2026,09:30,127.0.0.1,loopback,4,5,2,0,9,4\n");
    EXPECT_TRUE(m_notes.Notices().empty());
}

TEST_F(ViewMessages, AWebClientIsQueriedAfterTheNotice)
{
    // One address serves both ends: curl sends from it and the peer listens on it, so a query back
    // to the client reaches the peer.
    const std::string client = webtest::OwnLoopback(63);
    ASSERT_TRUE(StartPeer(client));
    test::Run("curl -s --http1.0 --interface " + client + " " + m_server->url("/pinglist.htm") + " > /dev/null");
    // The request's text is queued before the reply ends, with a post to the view pending;
    // the view's handler takes it, and the client into its ring.
    ASSERT_TRUE(g_strServerStatus.PostPending());
    ASSERT_TRUE(webtest::WaitUntil([&] { return !g_strServerStatus.PostPending(); }, test::ScaledMs(3000)));
    EXPECT_EQ(g_strServerStatus.Size(), 0u);
    // Moves the fake time from 09:30 to 09:34 without waiting.
    m_clock.SetEpoch(m_clock.Epoch() + 4 * 60);
    ASSERT_TRUE(plat::PostMessage(m_view.get(), WM_NOTIFY_PEERS));
    ASSERT_TRUE(webtest::WaitUntil([&] { return PeerQueries() == 1; }, test::ScaledMs(8000)));
    // The condition is never true, so this waits the full time, and a second query would show in
    // the count below.
    webtest::WaitUntil([] { return false; }, 2500);  // the view's own pause after the query
    EXPECT_EQ(PeerQueries(), 1);
}

} // namespace
