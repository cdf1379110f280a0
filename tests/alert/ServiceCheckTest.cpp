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

// Runs the service-port check against real sockets while a fake environment records the idle,
// pause, resume, failure and status-text calls in order. A test sets the fake's address, flags,
// settings and interval, runs the check for host 0 and then compares the recorded lines. The
// loopback tests call the check directly; the stop tests run it on a worker, clear the monitoring
// flag midway and time how soon the worker ends. As the worker may write the log while the test
// reads it, both log functions take one mutex and the reader gets a copy. The plain fields have no
// lock, so they are set before the worker starts.
class FakeCycle : public alert::IServiceCheckEnvironment {
public:
    bool HostServices(int host, std::string& ip, std::string& flags) override
    {
        ip = address;
        // The parameter hides the field of the same name, so this-> is needed to reach the fake's
        // own flags.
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
    // Atomic because a test clears it while the check reads it on the worker.
    std::atomic<bool> monitoring {true};
    int interval = 0;
    std::mutex m;
    std::vector<std::string> log;
};

TEST(ServicePorts, RangeAndFallBack)
{
    // 64999 is the highest port taken as written; 65000, zero, a negative number, an empty text
    // and a non-number come back as 1.
    const std::pair<const char*, int> rows[] = {{"25", 25}, {"64999", 64999}, {"65000", 1}, {"0", 1},
                                                {"", 1},    {"abc", 1},       {"-21", 1}};
    for (const auto& [text, port] : rows)
        EXPECT_EQ(alert::CServiceCheck::ServicePort(text), port) << text;
    EXPECT_EQ(alert::CServiceCheck::SplitFlags("Y~N~Y"), (std::vector<std::string> {"Y", "N", "Y"}));
    // Forty tildes separate 41 empty fields, yet 15 come back: the list is capped.
    EXPECT_EQ(alert::CServiceCheck::SplitFlags(std::string(40, '~')).size(), 15u);
}

class ServiceCheck : public test::LoopbackTest {
protected:
    void SetUp() override
    {
        test::LoopbackTest::SetUp();
        if (HasFatalFailure())
            return;
        // Slots 0 and 2 match the two Y's of the default flags; slot 1, flagged N, stays unset
        // until a test turns it on.
        m_cycle.settings.m_strService[0] = "FTP";
        m_cycle.settings.m_strPort[0] = "21";
        m_cycle.settings.m_strService[2] = "SMTP";
        m_cycle.settings.m_strPort[2] = "25";
    }
    FakeCycle m_cycle;
};

TEST_F(ServiceCheck, AClosedPortFailsItsServiceAndTheCycleResumes)
{
    const int smtp = test::ListenLoopback(25);
    ASSERT_GE(smtp, 0);
    alert::CServiceCheck check(m_cycle);
    EXPECT_TRUE(check.CheckServices(0));
    ::close(smtp);
    // The whole sequence is compared, so an extra call fails as well as a missing one. The N slot
    // leaves no status line, and the failures are reported once, after both services and before
    // the resume. The check returns true although FTP failed.
    const std::vector<std::string> expected = {
        "idle", "pause", "pane Checking Service: FTP", "pane For Help, press F1", "pane Checking Service: SMTP",
        "pane For Help, press F1", "failed FTP, ", "resume", "idle",
    };
    EXPECT_EQ(m_cycle.Log(), expected);
}

TEST_F(ServiceCheck, EveryServiceAnsweringChangesNothingAndFailuresAreCutTo20)
{
    const int ftp = test::ListenLoopback(21), smtp = test::ListenLoopback(25);
    ASSERT_GE(ftp, 0);
    ASSERT_GE(smtp, 0);
    alert::CServiceCheck check(m_cycle);
    EXPECT_TRUE(check.CheckServices(0));
    // rfind from position 0 can match only at the start of the line, so this looks for a "failed"
    // prefix.
    for (const std::string& l : m_cycle.Log())
        EXPECT_NE(l.rfind("failed", 0), 0u) << l;
    ::close(ftp);
    ::close(smtp);

    // The recorder keeps its lines across checks, so the first run's are dropped. Both listeners
    // are closed by now, and slot 2 keeps port 25 under its new name.
    m_cycle.log.clear();
    m_cycle.flags = "Y~Y~Y";
    m_cycle.settings.m_strService[1] = "Telnet";
    m_cycle.settings.m_strPort[1] = "23";
    m_cycle.settings.m_strService[2] = "Finger";
    EXPECT_TRUE(check.CheckServices(0));
    auto log = m_cycle.Log();
    // The full list "FTP, Telnet, Finger, " has 21 characters; cut to 20 it loses just the last
    // space. The "failed " prefix is added by the fake and does not count.
    EXPECT_NE(std::find(log.begin(), log.end(), "failed FTP, Telnet, Finger,"), log.end());
}

TEST_F(ServiceCheck, TheCheckLastsAtLeastTheIntervalAfterAPass)
{
    m_cycle.interval = 2;
    // Only slot 2 is checked and nothing listens on its port, so the refusal comes at once and the
    // elapsed time must come from the interval.
    m_cycle.flags = "N~N~Y";
    alert::CServiceCheck check(m_cycle);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(check.CheckServices(0));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
}

// The check on a worker, as the cycle runs it, against the test network's peers.
class ServiceCheckStop : public test::TestNetClientTest {
protected:
    void SetUp() override
    {
        test::TestNetClientTest::SetUp();
        m_cycle.flags = "Y~Y";
        m_cycle.settings.m_strService[0] = "HTTP";
        m_cycle.settings.m_strPort[0] = "80";
        m_cycle.settings.m_strService[1] = "SMTP";
        m_cycle.settings.m_strPort[1] = "25";
    }
    void TearDown() override
    {
        m_cycle.monitoring = false;  // a check still under way ends before the fake goes
        m_worker.Join(30000);
        test::TestNetClientTest::TearDown();
    }
    // m_result once the check is in: 1 done, 0 cut short.
    void Run()
    {
        m_worker.Start([this](plat::Worker&) {
            m_result = m_check.CheckServices(0) ? 1 : 0;
            // Stamped on the worker itself, so a delay in the test thread's wake-up does not
            // count; kept as a tick count to fit an atomic.
            m_endedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        });
    }
    // The user's Stop once the check has been under way for ms; true when it then ended
    // within limit, without a result and without a resume.
    void StopAfter(int ms, std::chrono::milliseconds limit)
    {
        WaitPumpingMessages(static_cast<DWORD>(ms));
        ASSERT_EQ(m_result.load(), -1);  // still under way
        const auto stopped = std::chrono::steady_clock::now();
        m_cycle.monitoring = false;
        // The worker stores the result and the end time as its last steps, so both are read only
        // after this join.
        ASSERT_TRUE(m_worker.Join(test::ScaledMs(3000)));
        EXPECT_EQ(m_result.load(), 0);
        const auto ended = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_endedAt.load()));
        EXPECT_LT(ended - stopped, std::chrono::milliseconds(test::ScaledMs(static_cast<int>(limit.count()))));
        const auto log = m_cycle.Log();
        EXPECT_EQ(std::find(log.begin(), log.end(), "resume"), log.end());
        for (const std::string& l : log)
            EXPECT_NE(l.rfind("failed", 0), 0u) << l;
        // A check cut short still signals idle as its last call.
        EXPECT_EQ(log.back(), "idle");
    }
    std::chrono::milliseconds RunTime() const
    {
        // Valid only after the join: m_endedAt is 0 until the worker has finished.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::duration(m_endedAt.load()) - m_startedAt.time_since_epoch());
    }
    FakeCycle m_cycle;
    alert::CServiceCheck m_check {m_cycle};
    std::atomic<int> m_result {-1};
    std::atomic<long long> m_endedAt {0};
    std::chrono::steady_clock::time_point m_startedAt = std::chrono::steady_clock::now();
    plat::Worker m_worker;  // last: it goes first
};

TEST_F(ServiceCheckStop, AStopMidConnectEndsTheCheckWithinASecondWithoutResult)
{
    // Nothing answers here, so after 500 ms the check is still waiting on HTTP, the first service.
    // The absence of SMTP's status line shows that the stop ended the whole check, not just one
    // connect.
    m_cycle.address = test::TestNet::kBlackholeAddr;
    Run();
    StopAfter(500, std::chrono::seconds(1));
    const auto log = m_cycle.Log();
    EXPECT_EQ(std::find(log.begin(), log.end(), "pane Checking Service: SMTP"), log.end());
}

// A name whose lookup goes to a server behind the blackhole route: no answer ever comes.
class ServiceCheckHungName : public ServiceCheckStop {
protected:
    void SetUp() override
    {
        ServiceCheckStop::SetUp();
        if (HasFatalFailure())
            return;
        m_dns = std::make_unique<test::PrivateResolver>(test::TestNet::kBlackholeAddr);
        ASSERT_TRUE(m_dns->ok()) << m_dns->error();
        m_cycle.address = "services.tolvane-test.example";
    }
    void TearDown() override
    {
        // The base joins the worker, so the resolver is dropped only after that wait for a lookup
        // still under way.
        ServiceCheckStop::TearDown();
        m_dns.reset();
    }
    // The counter covers other UDP traffic too, so the tests compare it with a value read before
    // the run.
    long Queries() { return test::TestNet::SnmpCounter(m_net.client(), "Udp:", "OutDatagrams"); }
    std::unique_ptr<test::PrivateResolver> m_dns;
};

TEST_F(ServiceCheckHungName, AStopDuringTheNameLookupEndsTheCheckAtOnce)
{
    // Read before Run; otherwise a query sent at once could already be in the baseline and the
    // wait below would miss it.
    const long before = Queries();
    Run();
    ASSERT_TRUE(test::PumpUntil([&] { return Queries() > before; }, 5000));  // the lookup is out
    StopAfter(300, std::chrono::milliseconds(500));
}

TEST_F(ServiceCheckHungName, TheNameIsLookedUpOncePerCheckAndFailsEveryService)
{
    m_check.m_nConnectTimeoutSec = 1;  // bounds the lookup too
    const long before = Queries();
    m_startedAt = std::chrono::steady_clock::now();
    Run();
    ASSERT_TRUE(m_worker.Join(10000));
    EXPECT_EQ(m_result.load(), 1);
    // A separate lookup for each of the two services would take about 2 s at this timeout; one
    // shared lookup fits within 1.8 s at a time scale of 1.
    EXPECT_LT(RunTime(), std::chrono::milliseconds(1000 + test::ScaledMs(800)));
    EXPECT_EQ(Queries() - before, 1);
    const auto log = m_cycle.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "failed HTTP, SMTP, "), log.end());
}

} // namespace
