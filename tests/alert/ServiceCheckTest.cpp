// The service-port check against closed and open loopback ports and the test network's
// blackhole, with a recording cycle.
#include "AlertPeers.h"
#include "NetFixtures.h"
#include "monitor/ServiceCheck.h"
#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class FakeCycle : public alert::IServiceCheckEnvironment {
public:
    bool HostServices(int host, std::string& ip, std::string& flags) override
    {
        ip = address;
        flags = this->flags;
        return host == 0;
    }
    CConfigSettings Settings() override { return settings; }
    void SignalIdle() override { Log("idle"); }
    void PauseCycle() override { Log("pause"); }
    void ResumeCycle() override { Log("resume"); }
    bool IsMonitoring() override { return monitoring.load(); }
    int IntervalSeconds() override { return interval; }
    void SetFailedServices(int, const std::string& f) override { Log("failed " + f); }
    void SetStatusText(const std::string& text) override { Log("pane " + text); }
    void Log(const std::string& s)
    {
        std::lock_guard lock(m);
        log.push_back(s);
    }
    std::vector<std::string> Log()
    {
        std::lock_guard lock(m);
        return log;
    }

    std::string address = "127.0.0.1";
    std::string flags = "Y~N~Y";
    CConfigSettings settings;
    std::atomic<bool> monitoring {true};
    int interval = 0;
    std::mutex m;
    std::vector<std::string> log;
};

// A listening socket on 127.0.0.1:port.
int Listen(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ServicePorts, RangeAndFallBack)
{
    const std::pair<const char*, int> rows[] = {{"25", 25}, {"64999", 64999}, {"65000", 1}, {"0", 1},
                                                {"", 1},    {"abc", 1},       {"-21", 1}};
    for (const auto& [text, port] : rows)
        EXPECT_EQ(alert::CServiceCheck::ServicePort(text), port) << text;
    EXPECT_EQ(alert::CServiceCheck::SplitFlags("Y~N~Y"), (std::vector<std::string> {"Y", "N", "Y"}));
    EXPECT_EQ(alert::CServiceCheck::SplitFlags(std::string(40, '~')).size(), 15u);
}

class ServiceCheck : public test::LoopbackTest {
protected:
    void SetUp() override
    {
        test::LoopbackTest::SetUp();
        if (HasFatalFailure())
            return;
        m_cycle.settings.m_strService[0] = "FTP";
        m_cycle.settings.m_strPort[0] = "21";
        m_cycle.settings.m_strService[2] = "SMTP";
        m_cycle.settings.m_strPort[2] = "25";
    }
    FakeCycle m_cycle;
};

TEST_F(ServiceCheck, AClosedPortFailsItsServiceAndTheCycleResumes)
{
    const int smtp = Listen(25);
    ASSERT_GE(smtp, 0);
    alert::CServiceCheck check(m_cycle);
    EXPECT_TRUE(check.CheckServices(0));
    ::close(smtp);
    const std::vector<std::string> expected = {
        "idle", "pause", "pane Checking Service: FTP", "pane For Help, press F1", "pane Checking Service: SMTP",
        "pane For Help, press F1", "failed FTP, ", "resume", "idle",
    };
    EXPECT_EQ(m_cycle.Log(), expected);
}

TEST_F(ServiceCheck, EveryServiceAnsweringChangesNothingAndFailuresAreCutTo20)
{
    const int ftp = Listen(21), smtp = Listen(25);
    ASSERT_GE(ftp, 0);
    ASSERT_GE(smtp, 0);
    alert::CServiceCheck check(m_cycle);
    EXPECT_TRUE(check.CheckServices(0));
    for (const std::string& l : m_cycle.Log())
        EXPECT_NE(l.rfind("failed", 0), 0u) << l;
    ::close(ftp);
    ::close(smtp);

    m_cycle.log.clear();
    m_cycle.flags = "Y~Y~Y";
    m_cycle.settings.m_strService[1] = "Telnet";
    m_cycle.settings.m_strPort[1] = "23";
    m_cycle.settings.m_strService[2] = "Finger";
    EXPECT_TRUE(check.CheckServices(0));
    auto log = m_cycle.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "failed FTP, Telnet, Finger,"), log.end());
}

TEST_F(ServiceCheck, TheCheckLastsAtLeastTheIntervalAfterAPass)
{
    m_cycle.interval = 2;
    m_cycle.flags = "N~N~Y";
    alert::CServiceCheck check(m_cycle);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(check.CheckServices(0));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
}

class ServiceCheckStop : public test::TestNetClientTest {};

TEST_F(ServiceCheckStop, AStopMidConnectEndsTheCheckWithinASecondWithoutResult)
{
    FakeCycle cycle;
    cycle.address = test::TestNet::kBlackholeAddr;
    cycle.flags = "Y~Y";
    cycle.settings.m_strService[0] = "HTTP";
    cycle.settings.m_strPort[0] = "80";
    cycle.settings.m_strService[1] = "SMTP";
    cycle.settings.m_strPort[1] = "25";
    alert::CServiceCheck check(cycle);
    std::atomic<int> result {-1};
    std::atomic<long long> endedAt {0};
    plat::Worker worker;  // the check runs on the cycle's worker
    worker.Start([&](plat::Worker&) {
        result = check.CheckServices(0) ? 1 : 0;
        endedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    WaitPumpingMessages(500);
    ASSERT_EQ(result.load(), -1);  // still connecting
    const auto stopped = std::chrono::steady_clock::now();
    cycle.monitoring = false;
    ASSERT_TRUE(worker.Join(3000));
    EXPECT_EQ(result.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(endedAt.load())) - stopped,
              std::chrono::seconds(1));
    const auto log = cycle.Log();
    EXPECT_EQ(std::find(log.begin(), log.end(), "resume"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "pane Checking Service: SMTP"), log.end());
    for (const std::string& l : log)
        EXPECT_NE(l.rfind("failed", 0), 0u) << l;
    EXPECT_EQ(log.back(), "idle");
}

} // namespace
