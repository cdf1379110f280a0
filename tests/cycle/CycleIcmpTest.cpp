// The cycle against the real ICMP stack in the test network's namespaces: a silent host, a
// late answer, a router's error, names that do not resolve, and the echo count of one Ping.
#include "CycleFixture.h"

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

// Answers echo requests in a namespace after a delay; the namespace's own stack stays silent.
class DelayedResponder {
public:
    DelayedResponder(const std::string& ns, int delayMs) : m_ns(ns), m_delayMs(delayMs)
    {
        m_thread = std::thread([this] { Run(); });
        PumpUntil([this] { return m_ready.load(); }, 3000);
    }
    ~DelayedResponder()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ok() const { return m_ok.load(); }
    int answered() const { return m_answered.load(); }

private:
    void Run()
    {
        NetnsScope scope(m_ns);
        int fd = scope.ok() ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
        m_ok = fd >= 0;
        m_ready = true;
        if (fd < 0)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t buf[1500];
            sockaddr_in from {};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 28)
                continue;
            size_t ihl = static_cast<size_t>(buf[0] & 0x0F) * 4;
            if (static_cast<size_t>(n) < ihl + 8 || buf[ihl] != 8)
                continue;
            std::vector<std::uint8_t> reply(buf + ihl, buf + n);
            reply[0] = 0;
            reply[2] = reply[3] = 0;
            std::uint16_t sum = icmp::Checksum(reply.data(), reply.size());
            std::memcpy(&reply[2], &sum, 2);
            for (int waited = 0; waited < m_delayMs && !m_stop; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            ++m_answered;
        }
        ::close(fd);
    }

    std::string m_ns;
    int m_delayMs;
    std::thread m_thread;
    std::atomic<bool> m_stop {false}, m_ready {false}, m_ok {false};
    std::atomic<int> m_answered {0};
};

// Echo requests a namespace has sent so far, from its ICMP counters.
long OutEchos(const std::string& ns)
{
    std::string out;
    Run(TestNet::In(ns, "cat /proc/net/snmp"), &out);
    std::istringstream in(out);
    std::string header, values;
    while (std::getline(in, header)) {
        if (header.rfind("IcmpMsg:", 0) != 0 || !std::getline(in, values))
            continue;
        std::istringstream h(header), v(values);
        std::string name, value;
        while (h >> name && v >> value)
            if (name == "OutType8")
                return std::stol(value);
    }
    return 0;
}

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
    std::chrono::steady_clock::time_point targetFirst;
    QObject::connect(m_view.get(), &CPingListView::ResultProcessed, m_view.get(), [&](int h, int) {
        if (h == 1 && targetResults++ == 0)
            targetFirst = std::chrono::steady_clock::now();
    });
    Start();

    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 3; }, 20000)) << SeenText();
    EXPECT_EQ(targetResults, 0);  // the silent host keeps the turn through its three tries
    ASSERT_TRUE(PumpUntil([&] { return targetResults >= 1; }, 20000)) << SeenText();
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 6; }, 30000)) << SeenText();
    // The host's second turn is over: let it answer again.
    SetEcho(m_net.silent(), true);
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 7; }, 20000)) << SeenText();
    ASSERT_TRUE(PumpUntil([&] { return m_alerts.size() >= 2; }, 5000)) << SeenText();
    WaitPumpingMessages(1500);
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, 5000));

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
        EXPECT_LE(gap, std::chrono::milliseconds(7000));
    }
    EXPECT_EQ(m_seen[6].status, STATUS_PASS);
    EXPECT_EQ(m_seen[6].comment, "");
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[0].status, STATUS_FAIL);
    EXPECT_EQ(m_alerts[0].host, 0);
    EXPECT_LT(m_alerts[0].when, m_seen[3].when);  // raised at the third failure
    // The next host waits out the alert's ten ticks, even though the timer had released a
    // ping again while the third one was still out.
    EXPECT_GE(targetFirst - m_alerts[0].when, std::chrono::milliseconds(9000));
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
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 6; }, 40000));
    SetEcho(m_net.silent(), true);
    ASSERT_TRUE(PumpUntil([&] { return !m_seen.empty() && m_seen.back().status == STATUS_PASS; }, 20000));
    WaitPumpingMessages(300);
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, 5000));

    ASSERT_EQ(m_alerts.size(), 2u);
    for (const AlertRecord& a : m_alerts)
        EXPECT_EQ(a.status, STATUS_FAIL);
    EXPECT_LT(m_alerts[0].when, m_seen[3].when);
    EXPECT_GT(m_alerts[1].when, m_seen[4].when);
}

TEST_F(CycleIcmp, LateAnswerIsAFailureThatKeepsItsRoundTripTime)
{
    SetEcho(m_net.target(), false);
    DelayedResponder responder(m_net.target(), 650);
    ASSERT_TRUE(responder.ok());
    AddHost(TestNet::kTargetAddr);
    m_doc.m_settings.m_strTimeOut = "500";
    Make(ClientPinger(), 100);
    m_view->SelectRow(0, TRUE);
    m_view->PingSelected();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() != STATUS_PENDING; }, 10000));
    EXPECT_EQ(m_view->LastStatus(), STATUS_FAIL);
    EXPECT_EQ(Cell(0, 4), "Time Limit Exceeded");
    long rtt = std::stol(Cell(0, 2));
    EXPECT_GE(rtt, 640);
    EXPECT_LT(rtt, 2500);
    EXPECT_EQ(Cell(0, 3), "1");
    EXPECT_EQ(m_view->GetItemImage(0), STATUS_FAIL);
    EXPECT_EQ(responder.answered(), 1);
}

TEST_F(CycleIcmp, RouterErrorNamesTheRouterWithoutRoundTripTime)
{
    AddHost(TestNet::kUnreachableAddr);
    Make(ClientPinger(), 100);
    m_view->SelectRow(0, TRUE);
    m_view->PingSelected();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() != STATUS_PENDING; }, 10000));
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
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && m_view->LastStatus() == STATUS_PASS; }, 10000));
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
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() >= 2 && m_view->CurrentRow() == 1; }, 20000));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, 5000));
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
    SetEcho(m_net.target(), false);
    DelayedResponder responder(m_net.target(), 150);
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
