// The cycle against the real ICMP stack in the test network's namespaces: a silent host, a
// late answer, a router's error, names that do not resolve, and the echo count of one Ping.
#include "CycleFixture.h"
#include "EchoResponder.h"

#include "monitor/CycleIcmpPinger.h"
#include "net/IcmpPacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace test;

namespace {

// Echo requests a namespace has sent so far, from its ICMP counters.
long OutEchos(const std::string& ns) { return TestNet::SnmpCounter(ns, "IcmpMsg:", "OutType8"); }

// The real pinger with every echo time-out divided by `scale`: a long run of the real cycle in
// a fraction of its time.
class ScaledPinger : public IPinger {
public:
    ScaledPinger(std::unique_ptr<IPinger> inner, int scale) : m_inner(std::move(inner)), m_scale(scale) {}
    PingResult PingOnce(const std::string& host, int timeoutMs, int dataSize) override
    {
        return m_inner->PingOnce(host, timeoutMs / m_scale, dataSize);
    }
    void SetAbort(plat::WakeFd* wake, std::function<bool()> running) override
    {
        m_inner->SetAbort(wake, std::move(running));
    }
private:
    std::unique_ptr<IPinger> m_inner;
    int m_scale;
};

constexpr int kEchoTimeoutMs = 2500;  // the cycle's own

class Stopwatch {
public:
    long Ms() const
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - m_start).count());
    }
private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class CycleIcmp : public CycleFixture {
protected:
    void SetUp() override
    {
        CycleFixture::SetUp();
        ASSERT_TRUE(m_net.ok()) << m_net.error();
    }
    // The real pinger, its socket in the client's namespace.
    std::unique_ptr<IPinger> ClientPinger()
    {
        NetnsScope in(m_net.client());
        EXPECT_TRUE(in.ok());
        return std::make_unique<CCycleIcmpPinger>();
    }
    // Written from this thread inside the namespace: no child process and no mount namespace
    // of "ip netns exec" to set up while other tests build and tear down theirs; read back.
    void SetEcho(const std::string& ns, bool on)
    {
        NetnsScope in(ns);
        ASSERT_TRUE(in.ok());
        const char* path = "/proc/sys/net/ipv4/icmp_echo_ignore_all";
        {
            std::ofstream f(path);
            f << (on ? "0\n" : "1\n");
            f.close();
            ASSERT_TRUE(f.good()) << path;
        }
        std::ifstream back(path);
        int value = -1;
        back >> value;
        ASSERT_EQ(value, on ? 0 : 1);
    }
    // What the recorded results were, for a failure's message.
    std::string SeenText() const
    {
        std::ostringstream out;
        const auto t0 = m_seen.empty() ? std::chrono::steady_clock::now() : m_seen.front().when;
        for (const Seen& s : m_seen)
            out << "[" << std::chrono::duration_cast<std::chrono::milliseconds>(s.when - t0).count() << " ms status "
                << s.status << " fails '" << s.fails << "' comment '" << s.comment << "' rtt '" << s.rtt << "'] ";
        out << "alerts:";
        for (const AlertRecord& a : m_alerts)
            out << " " << a.status << "/" << a.host;
        return out.str();
    }
    TestNet m_net;
};

TEST_F(CycleIcmp, SilentHostFailsRetryTimesThenMovesOnAndRecoversOnce)
{
    AddHost(TestNet::kSilentAddr);
    AddHost(TestNet::kTargetAddr);
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "1 Seconds";
    m_doc.m_settings.m_strRetry = "3";
    Make(ClientPinger(), 1000);
    Record(0);
    int targetResults = 0;
    std::vector<std::chrono::steady_clock::time_point> targetTimes;
    QObject::connect(m_view.get(), &CPingListView::ResultProcessed, m_view.get(), [&](int h, int) {
        if (h == 1) {
            ++targetResults;
            targetTimes.push_back(std::chrono::steady_clock::now());
        }
    });
    Start();

    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 3; }, test::ScaledMs(20000))) << SeenText();
    EXPECT_EQ(targetResults, 0);  // the silent host keeps the turn through its three tries
    ASSERT_TRUE(PumpUntil([&] { return targetResults >= 1; }, test::ScaledMs(20000))) << SeenText();
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 6; }, test::ScaledMs(30000))) << SeenText();
    // The host's second turn is over: let it answer again.
    SetEcho(m_net.silent(), true);
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 7; }, test::ScaledMs(20000))) << SeenText();
    ASSERT_TRUE(PumpUntil([&] { return m_alerts.size() >= 2; }, test::ScaledMs(5000))) << SeenText();
    WaitPumpingMessages(1500);
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));

    SCOPED_TRACE(SeenText());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m_seen[static_cast<size_t>(i)].fails, std::to_string(i + 1));
        EXPECT_EQ(m_seen[static_cast<size_t>(i)].comment, "Timed Out ");
        EXPECT_EQ(m_seen[static_cast<size_t>(i)].rtt, "");
        EXPECT_EQ(m_seen[static_cast<size_t>(i)].status, STATUS_FAIL);
    }
    // Each failure is the 2.5 s time-out plus the next tick, far below the 15 s pause after a
    // pass; the upper bound leaves room for a loaded or instrumented run.
    for (int i = 1; i < 3; ++i) {
        auto gap = m_seen[static_cast<size_t>(i)].when - m_seen[static_cast<size_t>(i - 1)].when;
        EXPECT_GE(gap, std::chrono::milliseconds(2400));
        EXPECT_LE(gap, std::chrono::milliseconds(2500 + test::ScaledMs(4500)));
    }
    // The alert at the third failure pauses the cycle for ten ticks before the next host.
    ASSERT_FALSE(targetTimes.empty());
    EXPECT_GE(targetTimes[0] - m_seen[2].when, std::chrono::milliseconds(9500));
    EXPECT_EQ(m_seen[6].status, STATUS_PASS);
    EXPECT_EQ(m_seen[6].comment, "");
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[0].status, STATUS_FAIL);
    EXPECT_EQ(m_alerts[0].host, 0);
    EXPECT_LT(m_alerts[0].when, m_seen[3].when);  // raised at the third failure
    // The next host waits out the alert's ten ticks, even though the timer had released a
    // ping again while the third one was still out.
    EXPECT_GE(targetTimes[0] - m_alerts[0].when, std::chrono::milliseconds(9000));
    EXPECT_EQ(m_alerts[1].status, STATUS_PASS);   // the recovery
    EXPECT_EQ(m_alerts[1].host, 0);
    EXPECT_EQ(Host(0).m_strAlertSent, "");
}

TEST_F(CycleIcmp, NotifyEveryFailAlertsAtEachMultipleAndNeverRecovers)
{
    AddHost(TestNet::kSilentAddr);
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "1 Seconds";
    m_doc.m_settings.m_strRetry = "3";
    m_doc.m_settings.m_strNotifyEveryFail = "Y";
    Make(ClientPinger(), 100);
    Record(0);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 6; }, test::ScaledMs(40000)));
    SetEcho(m_net.silent(), true);
    ASSERT_TRUE(PumpUntil([&] { return !m_seen.empty() && m_seen.back().status == STATUS_PASS; }, test::ScaledMs(20000)));
    WaitPumpingMessages(300);
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));

    ASSERT_EQ(m_alerts.size(), 2u);
    for (const AlertRecord& a : m_alerts)
        EXPECT_EQ(a.status, STATUS_FAIL);
    EXPECT_LT(m_alerts[0].when, m_seen[3].when);
    EXPECT_GT(m_alerts[1].when, m_seen[4].when);
}

TEST_F(CycleIcmp, LateAnswerIsAFailureThatKeepsItsRoundTripTime)
{
    EchoResponder responder(m_net.target(), 650);
    ASSERT_TRUE(responder.ok());
    AddHost(TestNet::kTargetAddr);
    m_doc.m_settings.m_strTimeOut = "500";
    Make(ClientPinger(), 100);
    m_view->SelectRow(0, TRUE);
    m_view->PingSelected();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() != STATUS_PENDING; }, test::ScaledMs(10000)));
    EXPECT_EQ(m_view->LastStatus(), STATUS_FAIL);
    EXPECT_EQ(Cell(0, 4), "Time Limit Exceeded");
    long rtt = std::stol(Cell(0, 2));
    EXPECT_GE(rtt, 640);
    EXPECT_LT(rtt, test::ScaledMs(2500));
    EXPECT_EQ(Cell(0, 3), "1");
    EXPECT_EQ(m_view->GetItemImage(0), STATUS_FAIL);
    EXPECT_EQ(responder.answered(), 1);
}

struct LateCase {
    const char* name;
    int scale;   // echo time-out 2500 ms / scale
    int passes;
};
class LateHostBeforeSilentHost : public CycleIcmp, public ::testing::WithParamInterface<LateCase> {};

// Host A answers 200 ms after the echo time-out, while the cycle already waits for silent
// host B: A's answer carries the identifier of the same pinger, and must not pass for B's.
TEST_P(LateHostBeforeSilentHost, SilentHostNeverPasses)
{
    const LateCase& lc = GetParam();
    const int timeoutMs = kEchoTimeoutMs / lc.scale;
    EchoResponder late(m_net.target(), timeoutMs + 200);
    ASSERT_TRUE(late.ok());
    AddHost(TestNet::kTargetAddr);
    AddHost(TestNet::kSilentAddr);
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    m_doc.m_settings.m_strRetry = "1";
    m_doc.m_settings.m_strTimeOut = "3000";  // a stolen answer of any age would pass
    Make(std::make_unique<ScaledPinger>(ClientPinger(), lc.scale), 20);
    std::vector<int> statusA, statusB;
    QObject::connect(m_view.get(), &CPingListView::ResultProcessed, m_view.get(), [&](int h, int status) {
        (h == 0 ? statusA : statusB).push_back(status);
    });
    Start();
    const int budgetMs = lc.passes * (2 * timeoutMs + test::ScaledMs(1000)) + test::ScaledMs(5000);
    EXPECT_TRUE(PumpUntil([&] { return static_cast<int>(statusB.size()) >= lc.passes; }, budgetMs))
        << statusB.size() << " passes within " << budgetMs << " ms";
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));

    for (size_t i = 0; i < statusB.size(); ++i)
        EXPECT_EQ(statusB[i], STATUS_FAIL) << "pass " << i + 1 << ": " << Host(1).m_strComment;
    for (int s : statusA)
        EXPECT_EQ(s, STATUS_FAIL);
    // A's late answers really were on the wire while B was pinged.
    EXPECT_GE(late.answered(), lc.passes - 1);
}

INSTANTIATE_TEST_SUITE_P(Cycle, LateHostBeforeSilentHost,
                         ::testing::Values(LateCase {"RealTimeout", 1, 4}, LateCase {"TimeoutFifth", 5, 20}),
                         [](const auto& i) { return std::string(i.param.name); });

// Replies a peer makes for the silent host, from its address, with the probe's identifier and
// sequence; only the exact copy is the host's answer. A redirect or a source quench quoting
// the probe is advice, not an answer: the host's reply 20 ms later still counts.
enum class Lie { None, BadChecksum, HeaderOnly, DataAndMore, OtherBytes, RedirectFirst, QuenchFirst, RedirectAlone };

struct LieCase {
    const char* name;
    Lie lie;
};

bool Passes(Lie lie) { return lie == Lie::None || lie == Lie::RedirectFirst || lie == Lie::QuenchFirst; }

EchoResponder::Replies LyingReply(Lie lie)
{
    return [lie](const std::vector<std::uint8_t>& datagram) {
        std::vector<EchoResponder::Message> out;
        if (lie == Lie::RedirectFirst || lie == Lie::RedirectAlone || lie == Lie::QuenchFirst) {
            in_addr gateway {};
            ::inet_pton(AF_INET, TestNet::kRouterSilent, &gateway);
            out.push_back({0, lie == Lie::QuenchFirst ? QuotingMessage(4, 0, datagram)
                                                      : QuotingMessage(5, 1, datagram, gateway.s_addr)});
            if (lie == Lie::RedirectAlone)
                return out;
        }
        const size_t ihl = static_cast<size_t>(datagram[0] & 0x0F) * 4;
        std::vector<std::uint8_t> reply(datagram.begin() + static_cast<std::ptrdiff_t>(ihl), datagram.end());
        reply[0] = icmp::kEchoReply;
        if (lie == Lie::HeaderOnly)
            reply.resize(8);
        else if (lie == Lie::DataAndMore)
            reply.resize(reply.size() + 336, 0xAA);
        else if (lie == Lie::OtherBytes)
            std::fill(reply.begin() + 8, reply.end(), 0x55);
        reply[2] = reply[3] = 0;
        std::uint16_t sum = IcmpChecksum(reply.data(), reply.size());
        if (lie == Lie::BadChecksum)
            sum ^= 0x0100;
        std::memcpy(&reply[2], &sum, 2);
        out.push_back({out.empty() ? 0 : 20, std::move(reply)});
        return out;
    };
}

class LyingPeer : public CycleIcmp, public ::testing::WithParamInterface<LieCase> {};

TEST_P(LyingPeer, OnlyTheExactCopyPassesTheSilentHost)
{
    const LieCase& lc = GetParam();
    EchoResponder peer(m_net.silent(), 0, LyingReply(lc.lie));
    ASSERT_TRUE(peer.ok());
    AddHost(TestNet::kSilentAddr);
    m_doc.m_settings.m_strTimeOut = "3000";  // any answer within the echo's wait would pass
    Make(ClientPinger(), 100);
    m_view->SelectRow(0, TRUE);
    Stopwatch w;
    m_view->PingSelected();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() != STATUS_PENDING; }, test::ScaledMs(10000)));
    const long took = w.Ms();
    // The responder counts a message once its send has returned.
    const int messages = lc.lie == Lie::RedirectFirst || lc.lie == Lie::QuenchFirst ? 2 : 1;
    EXPECT_TRUE(PumpUntil([&] { return peer.answered() >= messages; }, test::ScaledMs(1000)));
    EXPECT_EQ(peer.answered(), messages);
    if (Passes(lc.lie)) {
        EXPECT_EQ(m_view->LastStatus(), STATUS_PASS) << Cell(0, 4);
        EXPECT_EQ(Cell(0, 4), "");
        return;
    }
    // No answer: the wait went on to the echo's time-out.
    EXPECT_EQ(m_view->LastStatus(), STATUS_FAIL);
    EXPECT_EQ(Cell(0, 4), "Timed Out ");
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(Cell(0, 3), "1");
    EXPECT_GE(took, kEchoTimeoutMs - 100);
}

INSTANTIATE_TEST_SUITE_P(Cycle, LyingPeer,
                         ::testing::Values(LieCase {"ExactCopy", Lie::None}, LieCase {"BadChecksum", Lie::BadChecksum},
                                           LieCase {"HeaderOnly", Lie::HeaderOnly},
                                           LieCase {"DataAnd336BytesMore", Lie::DataAndMore},
                                           LieCase {"SameLengthOtherBytes", Lie::OtherBytes},
                                           LieCase {"RedirectFirst", Lie::RedirectFirst},
                                           LieCase {"SourceQuenchFirst", Lie::QuenchFirst},
                                           LieCase {"RedirectAlone", Lie::RedirectAlone}),
                         [](const auto& i) { return std::string(i.param.name); });

// The name's lookup goes to a server behind the router's blackhole route: it never answers.
class HungResolver : public CycleIcmp {
protected:
    void SetUp() override
    {
        CycleIcmp::SetUp();
        m_dns = std::make_unique<PrivateResolver>(TestNet::kBlackholeAddr);
        ASSERT_TRUE(m_dns->ok()) << m_dns->error();
        // The view's worker, and the lookups it starts, resolve from the client's namespace.
        m_in = std::make_unique<NetnsScope>(m_net.client());
        ASSERT_TRUE(m_in->ok());
        AddHost("monitored.tolvane-test.example");
        AddHost(TestNet::kTargetAddr);
        m_doc.m_settings.m_strContinuousLoop = "Y";
        Make(ClientPinger(), 20);
        QObject::connect(m_view.get(), &CPingListView::ResultProcessed, m_view.get(), [this](int, int) { ++m_results; });
        const long queries = TestNet::SnmpCounter(m_net.client(), "Udp:", "OutDatagrams");
        Start();
        // The lookup is under way once its query has left.
        ASSERT_TRUE(PumpUntil([&] { return TestNet::SnmpCounter(m_net.client(), "Udp:", "OutDatagrams") > queries; }, test::ScaledMs(5000)));
        ASSERT_TRUE(m_view->WorkerAlive());
    }
    void TearDown() override
    {
        m_view.reset();
        m_in.reset();
        m_dns.reset();
        CycleIcmp::TearDown();
    }
    std::unique_ptr<PrivateResolver> m_dns;
    std::unique_ptr<NetnsScope> m_in;
    int m_results = 0;
};

TEST_F(HungResolver, StopEndsTheCycleWithinOneSecond)
{
    Stopwatch w;
    Stop();
    EXPECT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && !m_view->WorkerAlive(); }, test::ScaledMs(1000)))
        << "still busy after " << w.Ms() << " ms";
    EXPECT_LT(w.Ms(), test::ScaledMs(1000));
    EXPECT_EQ(m_results, 0) << "a lookup cut short is no result";
    EXPECT_EQ(Host(0).m_strLastStatus, "");
}

TEST_F(HungResolver, ExitEndsTheViewWithinOneSecond)
{
    Stopwatch w;
    m_view.reset();
    EXPECT_LT(w.Ms(), test::ScaledMs(1000));
    EXPECT_EQ(m_results, 0);
}

TEST_F(CycleIcmp, RouterErrorNamesTheRouterWithoutRoundTripTime)
{
    AddHost(TestNet::kUnreachableAddr);
    Make(ClientPinger(), 100);
    m_view->SelectRow(0, TRUE);
    m_view->PingSelected();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() != STATUS_PENDING; }, test::ScaledMs(10000)));
    EXPECT_EQ(m_view->LastStatus(), STATUS_FAIL);
    EXPECT_EQ(Cell(0, 4), std::string("Destination Unreachable ") + TestNet::kRouterNear);
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(Cell(0, 3), "1");
}

TEST_F(CycleIcmp, LocalAddressSkipsLoopbackForTheFirstInterfaceThatIsUp)
{
    std::string addr;
    {
        NetnsScope in(m_net.client());
        ASSERT_TRUE(in.ok());
        addr = CPingListView::FindLocalAddress();
    }
    std::string resolved;
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::string out;
    test::Run(std::string("getent ahostsv4 ") + name + " | head -1", &out);
    if (out.rfind("127.", 0) == 0 || out.empty())
        EXPECT_EQ(addr, TestNet::kClientAddr);
    else
        EXPECT_EQ(addr, out.substr(0, out.find(' ')));
}

// Names that do not resolve and a real single Ping, inside the fixture's loopback namespace.
class CycleLoopIcmp : public CycleFixture {};

TEST_F(CycleLoopIcmp, SinglePingSendsExactlyOneEcho)
{
    AddHost("127.0.0.1");
    AddHost("127.0.0.2");
    Make(std::make_unique<CCycleIcmpPinger>(), 50);
    const long before = OutEchos(m_loop.name());
    m_view->SelectRow(0, TRUE);
    m_view->PingSelected();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() == STATUS_PASS; }, test::ScaledMs(10000)));
    WaitPumpingMessages(500);  // ten ticks: nothing more goes out
    EXPECT_EQ(OutEchos(m_loop.name()) - before, 1);
    EXPECT_EQ(Cell(0, 4), "");
    EXPECT_EQ(Cell(1, 2), "");
}

TEST_F(CycleLoopIcmp, UnknownHostIsCountedLatchedAndAdvancedLikeAFailure)
{
    AddHost("no-such-host.invalid");
    AddHost("127.0.0.1");
    m_doc.m_settings.m_strRetry = "2";
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    Make(std::make_unique<CCycleIcmpPinger>(), 50);
    Record(0);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 2 && m_view->CurrentRow() == 1; }, test::ScaledMs(20000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    EXPECT_EQ(m_seen[0].comment, "Unknown Host ");
    EXPECT_EQ(m_seen[0].fails, "1");
    EXPECT_EQ(m_seen[1].fails, "2");
    ASSERT_GE(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].status, STATUS_FAIL);
    EXPECT_EQ(m_alerts[0].host, 0);
}

} // namespace

// The trace route in the client's namespace (a child process: its lookups stay there) while
// the target answers 150 ms late; TraceSlowHopTest.cpp holds the child.
TEST_F(CycleIcmp, TraceOfASlowLastHopMarksItFailedWithItsRoundTripTime)
{
    test::EchoResponder responder(m_net.target(), 150);
    ASSERT_TRUE(responder.ok());
    const std::string etc = "/etc/netns/" + m_net.client();
    ASSERT_EQ(test::Run("mkdir -p '" + etc + "'"), 0);
    test::WriteFile(etc + "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string out;
    const int rc = test::Run(TestNet::In(m_net.client(), std::string(self) +
                                                             " --gtest_also_run_disabled_tests"
                                                             " --gtest_filter=TraceChild.DISABLED_SlowLastHop 2>&1"),
                             &out);
    test::Run("rm -rf '" + etc + "'");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(responder.answered(), 1);
}
