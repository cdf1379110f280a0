// The ICMP client against the real stack, inside namespaces of the test's own.
#include "EchoResponder.h"
#include "NetHelpers.h"
#include "TestNet.h"
#include "TestSupport.h"

#include "net/PingIcmp.h"
#include "net/SmtpClient.h"
#include "platform/Event.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "platform/UtErr.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using nettest::RecordingIcmp;
using nettest::Stopwatch;
using test::TestNet;

namespace {

// One routed network for every test of this program run (each ctest test is its own process).
class NetTest : public ::testing::Test {
protected:
    // googletest calls this once per suite. The suites derived from NetTest inherit it, so each
    // builds a network of its own in the shared pointer, and the teardown frees it before the next
    // suite starts.
    static void SetUpTestSuite() { s_net = new TestNet; }
    static void TearDownTestSuite()
    {
        delete s_net;
        s_net = nullptr;
    }
    // A fatal failure here keeps googletest from running the test body, so the tests use s_net and
    // m_scope without checking them again. The scope is a member because it must last through the
    // whole body.
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
        ASSERT_TRUE(s_net->ok()) << s_net->error();
        m_scope = std::make_unique<test::NetnsScope>(s_net->client());
        ASSERT_TRUE(m_scope->ok());
    }
    void TearDown() override { m_scope.reset(); }
    static TestNet* s_net;
    std::unique_ptr<test::NetnsScope> m_scope;
};
TestNet* NetTest::s_net = nullptr;

class LoopTest : public nettest::LoopbackTest {};

// Hop addresses of `traceroute -I -n -q 1`, "*" for a hop without answer.
std::vector<std::string> SystemTrace(const std::string& ns, const std::string& target, int maxHops)
{
    std::string out;
    test::Run(TestNet::In(ns, "traceroute -I -n -q 1 -w 1 -m " + std::to_string(maxHops) + " " + target + " 2>/dev/null"), &out);
    std::vector<std::string> hops;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int n;
        std::string addr;
        // A hop line begins with its number, so the heading "traceroute to ..." fails the integer
        // read and is skipped. A line "2  *" gives n = 2 and addr = "*".
        if (ls >> n >> addr)
            hops.push_back(addr);
    }
    return hops;
}

} // namespace

TEST_F(LoopTest, PingLoopbackGivesExactlyOneEchoReply)
{
    // The raw socket also sees our own request to 127.0.0.1; it must never count as the answer.
    RecordingIcmp c;
    ASSERT_TRUE(c.HasSocket());
    c.m_nMaxTimeouts = 1;
    // The check on the host name below depends on this switch.
    c.m_bResolveNames = 1;
    // The second argument is the time-out in milliseconds, the third the data size and the last
    // the number of probes; the next test passes 5 there and expects five results.
    EXPECT_EQ(c.Ping("127.0.0.1", 1000, 64, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].type, 0);
    EXPECT_EQ(c.results[0].address, "127.0.0.1");
    EXPECT_EQ(c.results[0].host, "localhost");
    EXPECT_EQ(c.results[0].sequence, 0);
    EXPECT_EQ(c.m_szDescription, "Echo Reply");
    EXPECT_EQ(c.m_bFinished, 1);
}

TEST_F(LoopTest, RepeatedPingsBesideAnotherPingerReportOnlyOurs)
{
    // This ping runs in the same namespace, so our raw socket sees its requests and replies as
    // well. The quoted text is part of the line ping prints on starting.
    test::Background other(TestNet::In(m_net.name(), "ping -n -i 0.2 127.0.0.1"), "bytes of data");
    ASSERT_TRUE(other.ok()) << other.Output();
    RecordingIcmp c;
    EXPECT_EQ(c.Ping("127.0.0.1", 1000, 64, 100, 5), 0);
    ASSERT_EQ(c.results.size(), 5u);
    for (size_t i = 0; i < c.results.size(); ++i) {
        EXPECT_EQ(c.results[i].type, 0);
        // The sequence must run 0 to 4 without a gap: a foreign reply taken for ours would break
        // the count or the order.
        EXPECT_EQ(c.results[i].sequence, static_cast<int>(i));
    }
}

TEST_F(LoopTest, HostNamesResolveOrGiveAddressError)
{
    RecordingIcmp c;
    EXPECT_EQ(c.Ping("localhost", 1000, 64, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].address, "127.0.0.1");

    // A fresh client starts with no results, so the empty list at the end shows that a failed
    // lookup is reported only through the return value.
    RecordingIcmp d;
    // Inside this namespace the resolver cannot reach any server: nothing leaves the machine.
    EXPECT_EQ(d.Ping("no-such-host.invalid", 1000, 64, 5, 1), UTE_INVALID_ADDRESS);
    EXPECT_EQ(d.TraceRoute("no-such-host.invalid", 500, 32, 30), UTE_INVALID_ADDRESS);
    EXPECT_TRUE(d.results.empty());
}

TEST_F(LoopTest, ResultCodesPassThroughOnErrorCode)
{
    // What the override returns becomes the result of Ping. The failed lookup's 100 comes back as
    // 1100 and the success's 0 as 1000, so success passes through the hook too.
    struct Mapping : RecordingIcmp {
        std::vector<int> seen;
        int OnErrorCode(int code) override
        {
            seen.push_back(code);
            return code + 1000;
        }
    } c;
    EXPECT_EQ(c.Ping("no-such-host.invalid", 500, 64, 5, 1), 1100);
    EXPECT_EQ(c.Ping("127.0.0.1", 500, 64, 5, 1), 1000);
    // There is one entry for each Ping, in call order, so the hook runs once per call on the
    // failing path as well.
    EXPECT_EQ(c.seen, (std::vector<int> {100, 0}));
}

TEST_F(NetTest, SilentTargetTimesOutWithinTheTimeout)
{
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "with another pinger" : "quiet link");
        // Declared inside the loop, so the other pinger lives only for the busy round.
        std::unique_ptr<test::Background> other;
        if (busy) {
            // Foreign echo traffic every 200 ms must not stretch the wait.
            other = std::make_unique<test::Background>(
                TestNet::In(s_net->client(), std::string("ping -n -i 0.2 ") + TestNet::kRouterNear), "bytes of data");
            ASSERT_TRUE(other->ok()) << other->Output();
        }
        RecordingIcmp c;
        // With a limit of 1 the first time-out already ends the run, which is why the result is
        // UTE_ABORTED and the description names the maximum.
        c.m_nMaxTimeouts = 1;
        Stopwatch w;
        int r = c.Ping(TestNet::kSilentAddr, 900, 64, 5, 1);
        long ms = w.Ms();
        EXPECT_EQ(r, UTE_ABORTED);
        ASSERT_EQ(c.results.size(), 1u);
        // A time-out is still handed over as a result, marked by type and code 255, the address
        // "NA" and a round-trip time of 0.
        EXPECT_EQ(c.results[0].type, 255);
        EXPECT_EQ(c.results[0].code, 255);
        EXPECT_EQ(c.results[0].address, "NA");
        EXPECT_EQ(c.results[0].rtt, 0);
        EXPECT_EQ(c.m_szDescription, "Response timeout: Maximum timeouts reached");
        // The lower bound leaves 20 ms of tolerance. The upper one catches a wait that starts
        // again at each foreign packet: with one every 200 ms, a 900 ms time-out would never run
        // out.
        EXPECT_GE(ms, 880);
        EXPECT_LT(ms, 900 + test::ScaledMs(500));
    }
}

TEST_F(NetTest, TimeoutsBelowTheLimitLetTheRunGoOn)
{
    RecordingIcmp c;  // five time-outs allowed after construction
    // Both probes time out, but two is below the limit of five, so the call returns 0 and the
    // description lacks the part about the maximum.
    EXPECT_EQ(c.Ping(TestNet::kSilentAddr, 200, 64, 5, 2), 0);
    ASSERT_EQ(c.results.size(), 2u);
    EXPECT_EQ(c.results[0].sequence, 0);
    EXPECT_EQ(c.results[1].sequence, 1);
    EXPECT_EQ(c.m_szDescription, "Response timeout");
    EXPECT_EQ(c.m_nTimeouts, 2);
}

TEST_F(NetTest, TraceThroughTheRouterMatchesTraceroute)
{
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    // The third argument is the data size and the last the hop limit. The probe with time-to-live
    // 1 dies at the router, which answers type 11, and the next reaches the target, whose echo
    // reply ends the trace long before 30.
    EXPECT_EQ(c.TraceRoute(TestNet::kTargetAddr, 500, 32, 30), 0);
    ASSERT_EQ(c.results.size(), 2u);
    EXPECT_EQ(c.results[0].type, 11);
    EXPECT_EQ(c.results[0].code, 0);
    EXPECT_EQ(c.results[0].address, TestNet::kRouterNear);
    EXPECT_EQ(c.results[1].type, 0);
    EXPECT_EQ(c.results[1].address, TestNet::kTargetAddr);

    std::vector<std::string> ours;
    for (const auto& r : c.results)
        ours.push_back(r.address);
    // A limit of 5 is enough for the system's tool, since it too stops at the target after two
    // hops.
    EXPECT_EQ(ours, SystemTrace(s_net->client(), TestNet::kTargetAddr, 5));

}

TEST_F(NetTest, TraceToTheSilentTargetEndsAtTheFirstSilentHop)
{
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    // The router answers for the first hop and nobody for the second. One time-out is allowed, so
    // the trace gives up there and does not try the remaining hops up to 30.
    EXPECT_EQ(c.TraceRoute(TestNet::kSilentAddr, 500, 32, 30), UTE_ABORTED);
    ASSERT_EQ(c.results.size(), 2u);
    EXPECT_EQ(c.results[0].type, 11);
    EXPECT_EQ(c.results[0].address, TestNet::kRouterNear);
    EXPECT_EQ(c.results[1].type, 255);
    EXPECT_EQ(c.results[1].address, "NA");
    EXPECT_EQ(c.results[1].sequence, 1);
    // The limit of 2 ends the system's trace at the same hop; without it, it would go on probing
    // silent hops for a second each.
    std::vector<std::string> sys = SystemTrace(s_net->client(), TestNet::kSilentAddr, 2);
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(sys[0], TestNet::kRouterNear);
    EXPECT_EQ(sys[1], "*");
}

TEST_F(NetTest, TraceStopsAtTheHopLimit)
{
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    // Reaching the hop limit is a normal end: the call returns 0 although the target never
    // answered.
    EXPECT_EQ(c.TraceRoute(TestNet::kTargetAddr, 500, 32, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].type, 11);

    // The trace's last time-to-live (1) does not stay on the socket for the pings that follow.
    c.results.clear();
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 500, 64, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    // A time-to-live of 1 left on the socket would bring the router's type 11 here in place of the
    // echo reply.
    EXPECT_EQ(c.results[0].type, 0);
}

struct RouteCase {
    const char* name;
    const char* address;
    int code;
};
class RefusedRoute : public NetTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RefusedRoute, RouterAnswersDestinationUnreachable)
{
    const RouteCase& rc = GetParam();
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    // An unreachable error counts as an answer, so the call returns 0 even with a limit of one
    // time-out. The address reported is that of the router which sent the error, not the one
    // pinged.
    EXPECT_EQ(c.Ping(rc.address, 1000, 64, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].type, 3);
    EXPECT_EQ(c.results[0].code, rc.code);
    EXPECT_EQ(c.results[0].address, TestNet::kRouterNear);

    // A trace ends at the same answer.
    RecordingIcmp t;
    t.m_nMaxTimeouts = 1;
    EXPECT_EQ(t.TraceRoute(rc.address, 500, 32, 30), 0);
    // Thirty hops were allowed, but the error is final, so the trace stops after one result.
    ASSERT_EQ(t.results.size(), 1u);
    EXPECT_EQ(t.results[0].type, 3);
    EXPECT_EQ(t.results[0].code, rc.code);
}

// Code 1 is "host unreachable" and 13 "communication administratively prohibited", the answers a
// Linux router gives for unreachable and prohibit routes.
INSTANTIATE_TEST_SUITE_P(Routes, RefusedRoute,
                         ::testing::Values(RouteCase {"Unreachable", TestNet::kUnreachableAddr, 1},
                                           RouteCase {"Prohibit", TestNet::kProhibitedAddr, 13}),
                         [](const auto& i) { return std::string(i.param.name); });

struct WireCase {
    int dataSize;
    size_t message;  // ICMP message bytes on the wire
};
class Wire : public NetTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(Wire, EchoRequestOnTheLink)
{
    const WireCase& wc = GetParam();
    test::TempDir dir;
    const std::string cap = dir.file("probe.pcap");
    // Immediate mode and -U get each packet into the file without buffering, and -Z root keeps
    // tcpdump from changing to another user before it writes there. Its "listening on" line marks
    // the start of the capture, so the request is not sent too early.
    test::Background dump(TestNet::In(s_net->router(), "tcpdump --immediate-mode -Z root -i r0 -nn -U -w " + cap + " icmp"), "listening on");
    ASSERT_TRUE(dump.ok()) << dump.Output();

    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 1000, wc.dataSize, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].type, 0) << "the target answers a well-formed request";
    // Leaves tcpdump time to write the last packet before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dump.Stop();

    auto packets = nettest::ReadCaptureIpv4(cap);
    const std::uint8_t* req = nullptr;
    size_t reqLen = 0;
    for (const auto& p : packets) {
        // The low four bits of the first byte count the IP header in 32-bit words: 5 gives 20
        // bytes.
        size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
        if (p.size() > ihl && p[ihl] == 8) {
            // This points into `packets`, which must stay alive and unchanged until the last check
            // below.
            req = p.data() + ihl;
            // The total length is stored high byte first. For 64 data bytes it is 92, and 92 - 20
            // leaves the 72 of the first case.
            reqLen = static_cast<size_t>(p[2] << 8 | p[3]) - ihl;  // from the IP total length
            break;
        }
    }
    ASSERT_NE(req, nullptr) << "no echo request captured among " << packets.size() << ": " << dump.Output()
                            << " (" << test::ReadFile(cap).size() << " bytes)";
    EXPECT_EQ(reqLen, wc.message);
    EXPECT_EQ(req[1], 0);
    const std::uint16_t id = c.m_wIdentifier;
    // The identifier goes out low byte first, so 0xBEEF would appear as EF BE.
    EXPECT_EQ(req[4], id & 0xFF);
    EXPECT_EQ(req[5], id >> 8);
    EXPECT_EQ(req[6], 0);
    EXPECT_EQ(req[7], 0);
    // The fill starts right after the 8-byte ICMP header and covers the bytes added to reach the
    // smallest size.
    for (size_t i = 8; i < reqLen; ++i)
        ASSERT_EQ(req[i], 0xAA) << i;
    std::uint32_t sum = 0;
    // The words are read in network order. A message of odd length, such as 41 bytes, takes its
    // last byte as the high half of a word whose low half is zero.
    for (size_t i = 0; i < reqLen; i += 2)
        sum += static_cast<std::uint32_t>(req[i] << 8 | (i + 1 < reqLen ? req[i + 1] : 0));
    // Adds the carries back in until 16 bits are left: 0x2FFFD becomes 0xFFFD + 2 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The stored checksum is part of the sum, and it is the complement of the rest, so an intact
    // message gives all ones.
    EXPECT_EQ(sum, 0xFFFFu) << "checksum over the message as captured";
}

// The message is the 8-byte header plus the data, with at least 32 data bytes: 64 gives 72, but 10
// is raised to 32 and gives 40. The sizes 33 and 101 give odd lengths, which exercise the
// checksum's last byte.
INSTANTIATE_TEST_SUITE_P(Sizes, Wire,
                         ::testing::Values(WireCase {64, 72}, WireCase {10, 40}, WireCase {33, 41}, WireCase {101, 109}),
                         [](const auto& i) { return "Data" + std::to_string(i.param.dataSize); });

namespace {

struct Sink : IPingSink {
    std::atomic<bool> running {true};
    std::vector<nettest::Result> results;
    void OnEchoResult(CPingIcmp& p) override
    {
        // The callback receives the pinger itself rather than a result, so the fields are copied
        // while they still describe this probe.
        results.push_back(nettest::Result {p.m_szAddress, p.m_szHostName, p.m_byType, p.m_byCode, p.m_wSequence, p.m_nRTT});
    }
    bool IsMonitorRunning() const override { return running; }
};

} // namespace

TEST_F(NetTest, PingerHandsResultsToItsSink)
{
    Sink sink;
    CPingIcmp p;
    p.SetSink(&sink);
    p.m_nMaxTimeouts = 1;
    EXPECT_EQ(p.Ping(TestNet::kTargetAddr, 2500, 64, 5, 1), 0);
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(sink.results[0].address, TestNet::kTargetAddr);
    EXPECT_EQ(sink.results[0].type, 0);

    sink.running = false;  // a wake after Stop sends nothing
    // The same pinger and target now give UTE_ABORTED, because the sink says that the monitor is
    // not running; the sink still holds just the first result.
    EXPECT_EQ(p.Ping(TestNet::kTargetAddr, 2500, 64, 5, 1), UTE_ABORTED);
    EXPECT_EQ(sink.results.size(), 1u);
}

TEST_F(NetTest, AbortWakeCutsTheWaitShort)
{
    // The wake and the sink are declared before the pinger, which is given pointers to both, so
    // they are destroyed after it.
    plat::WakeFd stop;
    Sink sink;
    CPingIcmp p;
    p.SetSink(&sink);
    p.SetAbortWake(&stop);
    p.m_nMaxTimeouts = 1;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Signal();
    });
    Stopwatch w;
    // The time-out is 5000 ms, so a return soon after the signal at 200 ms can only come from the
    // wake.
    int r = p.Ping(TestNet::kSilentAddr, 5000, 64, 5, 1);
    long ms = w.Ms();
    stopper.join();
    EXPECT_EQ(r, UTE_ABORTED);
    EXPECT_LT(ms, 200 + test::ScaledMs(1300));
    EXPECT_TRUE(sink.results.empty()) << "an aborted probe is no result";

    // The pinger still holds this wake, so it is cleared before the next Ping, which must run
    // normally.
    stop.Clear();
    EXPECT_EQ(p.Ping(TestNet::kTargetAddr, 1000, 64, 5, 1), 0);
    EXPECT_EQ(sink.results.size(), 1u);
}

// A hop behind an MPLS path answers with extensions (168 bytes): it is a hop like any other,
// and the trace goes on past it.
TEST_F(NetTest, TraceReadsHopsWhoseErrorsCarryExtensions)
{
    // The responder makes the target look like a hop. The probe sent with time-to-live 2 reaches
    // it with 1 and gets a time-exceeded error, the next gets the echo reply, and so there are
    // three results where the plain trace has two.
    test::EchoResponder mpls(s_net->target(), 0, nettest::MplsPathReply(false));
    ASSERT_TRUE(mpls.ok());
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    EXPECT_EQ(c.TraceRoute(TestNet::kTargetAddr, 500, 32, 30), 0);
    ASSERT_EQ(c.results.size(), 3u);
    EXPECT_EQ(c.results[0].address, TestNet::kRouterNear);
    EXPECT_EQ(c.results[1].type, 11);
    EXPECT_EQ(c.results[1].code, 0);
    EXPECT_EQ(c.results[1].address, TestNet::kTargetAddr);
    EXPECT_EQ(c.results[1].sequence, 1);
    EXPECT_EQ(c.results[2].type, 0);
    // The error and the echo reply (the responder counts a send once it has returned).
    for (int i = 0; i < 100 && mpls.answered() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mpls.answered(), 2);
    // The receive size must hold the 168-byte error whole; 576 bytes is the datagram size every
    // IPv4 host must accept.
    EXPECT_GE(c.m_nReceiveSize, 576);
}

// The monitor's probe takes an unreachable error with a long label stack (212 bytes) too.
TEST_F(NetTest, PingReadsAnUnreachableErrorWithALongLabelStack)
{
    test::EchoResponder mpls(s_net->target(), 0, nettest::MplsPathReply(true));
    ASSERT_TRUE(mpls.ok());
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 1000, 64, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].type, 3);
    // The error comes from the responder in the target's namespace, so the address is the target's
    // own and not the router's.
    EXPECT_EQ(c.results[0].code, 1);
    EXPECT_EQ(c.results[0].address, TestNet::kTargetAddr);
    for (int i = 0; i < 100 && mpls.answered() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mpls.answered(), 1);
    EXPECT_GE(c.m_nReceiveSize, 576);
}

struct TraceCase {
    const char* name;
    bool spoiled;         // the time-exceeded error's checksum is wrong
    std::uint8_t advice;  // a redirect (5) or source quench (4) 20 ms before it; 0 none
};

// A time-exceeded error as a router sends it (the request's header and the first 8 bytes of its
// ICMP message quoted), its checksum right or spoiled, perhaps after an advice quoting the same
// request; other requests get their echo reply.
test::EchoResponder::Replies TimeExceededAtTtl1(const TraceCase& tc)
{
    // The case is captured by value because the returned function is called after this one has
    // ended.
    return [tc](const std::vector<std::uint8_t>& datagram) {
        std::vector<test::EchoResponder::Message> out;
        // Byte 8 of the IPv4 header is the time-to-live. The router has taken one off, so a probe
        // sent with 2 arrives with 1 and gets the error, while one sent with 3 arrives with 2 and
        // gets the reply.
        if (datagram[8] > 1) {
            out.push_back({0, nettest::MplsPathReply(false)(datagram)});
            return out;
        }
        std::vector<std::uint8_t> error = test::QuotingMessage(11, 0, datagram);
        // Bytes 2 and 3 hold the ICMP checksum. Flipping one bit there leaves the type and the
        // quoted request intact, so nothing but the checksum can rule the error out.
        if (tc.spoiled)
            error[2] ^= 0x01;
        if (tc.advice != 0) {
            in_addr gateway {};
            ::inet_pton(AF_INET, TestNet::kRouterTarget, &gateway);
            // A redirect carries code 1 and the gateway's address; a source quench has code 0.
            // With no delay it goes out ahead of the error, so a client that took it for the
            // answer would report the wrong type.
            out.push_back({0, test::QuotingMessage(tc.advice, tc.advice == 5 ? 1 : 0, datagram, gateway.s_addr)});
        }
        out.push_back({tc.advice != 0 ? 20 : 0, std::move(error)});
        return out;
    };
}

class TraceError : public NetTest, public ::testing::WithParamInterface<TraceCase> {};

// An error with a wrong checksum is no answer: its hop stays silent and the trace ends there.
// An advice before the error is no answer either: the hop is the error's.
TEST_P(TraceError, ChecksumDecidesWhetherTheHopAnswered)
{
    const TraceCase& tc = GetParam();
    const bool spoiled = tc.spoiled;
    test::EchoResponder peer(s_net->target(), 0, TimeExceededAtTtl1(tc));
    ASSERT_TRUE(peer.ok());
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    // A rejected error leaves the second hop silent, and one time-out is allowed: the trace aborts
    // with two results, the second marked 255 and "NA". Otherwise the third probe brings the echo
    // reply.
    EXPECT_EQ(c.TraceRoute(TestNet::kTargetAddr, 500, 32, 30), spoiled ? UTE_ABORTED : 0);
    ASSERT_EQ(c.results.size(), spoiled ? 2u : 3u);
    EXPECT_EQ(c.results[0].address, TestNet::kRouterNear);
    EXPECT_EQ(c.results[1].type, spoiled ? 255 : 11);
    EXPECT_EQ(c.results[1].address, spoiled ? "NA" : TestNet::kTargetAddr);
    if (!spoiled) {
        EXPECT_EQ(c.results[2].type, 0);
    }
    EXPECT_GE(peer.answered(), 1);
}

INSTANTIATE_TEST_SUITE_P(Checksums, TraceError,
                         ::testing::Values(TraceCase {"Right", false, 0}, TraceCase {"Spoiled", true, 0},
                                           TraceCase {"RedirectFirst", false, 5},
                                           TraceCase {"SourceQuenchFirst", false, 4}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(NetTest, TracerHandsHopsToItsSink)
{
    struct Hops : ITraceSink {
        std::vector<std::string> addresses;
        void AddHop(CTraceIcmp& t) override { addresses.push_back(t.m_szAddress); }
    } hops;
    CTraceIcmp t;
    t.SetSink(&hops);
    t.m_nMaxTimeouts = 1;
    EXPECT_EQ(t.TraceRoute(TestNet::kTargetAddr, 500, 32, 30), 0);
    EXPECT_EQ(hops.addresses, (std::vector<std::string> {TestNet::kRouterNear, TestNet::kTargetAddr}));
}

TEST_F(NetTest, LateAnswerOfTheHostBeforeIsNotTheSilentHostsAnswer)
{
    // The responder holds each answer back for 400 ms, longer than the 300 ms time-outs below but
    // within the 1000 ms of the last ping.
    test::EchoResponder late(s_net->target(), 400);
    ASSERT_TRUE(late.ok());
    RecordingIcmp c;
    c.m_nMaxTimeouts = 1;
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 300, 64, 5, 1), UTE_ABORTED);
    // The target's answer arrives 100 ms into this wait, with our identifier.
    EXPECT_EQ(c.Ping(TestNet::kSilentAddr, 600, 64, 5, 1), UTE_ABORTED);
    ASSERT_EQ(c.results.size(), 2u);
    for (const auto& r : c.results) {
        EXPECT_EQ(r.type, 255);
        EXPECT_EQ(r.address, "NA");
    }
    // The late answer really was sent, so the silent result above comes from the client passing it
    // over.
    EXPECT_EQ(late.answered(), 1);

    // The same host's late answer to the probe before is not the answer to this one either.
    c.results.clear();
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 300, 64, 5, 1), UTE_ABORTED);
    // The answer to the ping before arrives about 100 ms into this wait, from the right host, and
    // this ping's own answer comes 100 ms after its time-out.
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 300, 64, 5, 1), UTE_ABORTED);
    ASSERT_EQ(c.results.size(), 2u);
    EXPECT_EQ(c.results[1].type, 255);
    // An answer within the time-out still counts, whatever came before it.
    EXPECT_EQ(c.Ping(TestNet::kTargetAddr, 1000, 64, 5, 1), 0);
    ASSERT_EQ(c.results.size(), 3u);
    EXPECT_EQ(c.results[2].type, 0);
    // The stale answer of the ping before arrives after about 100 ms and the right one after 400
    // ms, so the round-trip time shows which of them was taken.
    EXPECT_GE(c.results[2].rtt, 390);
}

TEST_F(NetTest, AnotherClientOfTheProcessNeverAnswersForUs)
{
    RecordingIcmp silent, busy;
    // Both clients live in one process, so a number taken from the process id alone would be the
    // same for both.
    EXPECT_NE(silent.m_wIdentifier, busy.m_wIdentifier);
    silent.m_nMaxTimeouts = 1;
    busy.m_nMaxTimeouts = 1;
    // Both sockets see every answer: the pings and a trace of the other client meanwhile.
    std::thread other([&] {
        // A network namespace belongs to a thread, so the new thread has to enter the client's
        // namespace itself.
        test::NetnsScope in(s_net->client());
        busy.Ping(TestNet::kTargetAddr, 500, 64, 100, 5);
        busy.TraceRoute(TestNet::kTargetAddr, 500, 32, 30);
    });
    EXPECT_EQ(silent.Ping(TestNet::kSilentAddr, 1000, 64, 5, 1), UTE_ABORTED);
    // Joined before any ASSERT can leave the test, as destroying a running std::thread ends the
    // program, and before busy.results is read.
    other.join();
    ASSERT_EQ(silent.results.size(), 1u);
    EXPECT_EQ(silent.results[0].type, 255);
    // Five pings and the two hops of the trace make seven.
    ASSERT_EQ(busy.results.size(), 7u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(busy.results[i].type, 0);
        EXPECT_EQ(busy.results[i].sequence, static_cast<int>(i));
    }
    // A trace after pings still numbers its hops from 0.
    EXPECT_EQ(busy.results[5].type, 11);
    EXPECT_EQ(busy.results[5].sequence, 0);
    EXPECT_EQ(busy.results[6].type, 0);
    EXPECT_EQ(busy.results[6].sequence, 1);
}

// Lookups go to a server behind the router's blackhole route, which never answers.
class HungResolverTest : public NetTest {
protected:
    // The base class enters the client's namespace first and the resolver is set up after it;
    // TearDown undoes the two in the opposite order.
    void SetUp() override
    {
        NetTest::SetUp();
        m_dns = std::make_unique<test::PrivateResolver>(TestNet::kBlackholeAddr);
        ASSERT_TRUE(m_dns->ok()) << m_dns->error();
    }
    void TearDown() override
    {
        m_dns.reset();
        NetTest::TearDown();
    }
    // Signals stop after ms, on a thread of its own.
    std::thread StopAfter(plat::WakeFd& stop, int ms)
    {
        // The wake is captured by reference, so the caller must join the thread before the wake
        // goes out of scope.
        return std::thread([&stop, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            stop.Signal();
        });
    }
    std::unique_ptr<test::PrivateResolver> m_dns;
};

TEST_F(HungResolverTest, EveryLookupEndsOnTheAbortWake)
{
    constexpr const char* kName = "monitored.tolvane-test.example";
    // Each row runs one kind of lookup with the wake it is given and returns a code to compare. A
    // row that also checks a side effect returns -1 when that check fails, a value no row expects.
    struct Row {
        const char* what;
        std::function<int(plat::WakeFd&)> run;
        int code;
    };
    // This client is kept outside its row so that its results can be examined after the loop.
    RecordingIcmp pinger;
    const Row rows[] = {
        {"Ping", [&](plat::WakeFd& w) {
             pinger.SetAbortWake(&w);
             return pinger.Ping(kName, 1000, 64, 5, 1);
         }, UTE_ABORTED},
        {"TraceRoute", [](plat::WakeFd& w) {
             RecordingIcmp c;
             c.SetAbortWake(&w);
             int r = c.TraceRoute(kName, 500, 32, 30);
             return c.results.empty() ? r : -1;
         }, UTE_ABORTED},
        {"ResolveHostName", [](plat::WakeFd& w) {
             CUT_WSClient c;
             c.SetAbortWake(&w);
             // A lookup that is cut short must leave the caller's string as it was.
             std::string a = "kept";
             int r = c.ResolveHostName(kName, a, 29);
             return a == "kept" ? r : -1;
         }, UTE_ABORTED},
        {"ResolveAddress", [](plat::WakeFd& w) {
             CUT_WSClient c;
             c.SetAbortWake(&w);
             std::string n;
             return c.ResolveAddress(TestNet::kTargetAddr, n, 255);
         }, UTE_ABORTED},
        {"OpenConnection", [](plat::WakeFd& w) {
             CUT_WSClient c;
             c.SetAbortWake(&w);
             return c.OpenConnection(25, kName, 30);
         }, UTE_ABORTED},
        {"LookupHostAddress", [](plat::WakeFd& w) {
             CSmtpClient c;
             c.SetAbortWake(&w);
             std::string ip;
             // This call returns a bool and no result code, so the row expects 0, meaning that no
             // address was found.
             return c.LookupHostAddress(std::string("user@") + kName, ip, 255) ? 1 : 0;
         }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a fresh wake, since one already signalled would end the next lookup at
        // once.
        plat::WakeFd stop;
        std::thread stopper = StopAfter(stop, 300);
        Stopwatch w;
        EXPECT_EQ(r.run(stop), r.code);
        const long ms = w.Ms();
        stopper.join();
        // The signal comes at 300 ms. A return well before that would mean the lookup failed by
        // itself without waiting for the server, and the row would prove nothing about the wake.
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 300 + test::ScaledMs(700));
    }
    // The wakes were local to the loop, so the pinger must drop the pointer to the one it was
    // given.
    pinger.SetAbortWake(nullptr);
    EXPECT_TRUE(pinger.results.empty()) << "a ping cut short in its lookup is no result";
}

TEST(IcmpNoRights, ReportsSocketFailureOnce)
{
    ASSERT_TRUE(test::IsRoot()) << "the test drops a right it must first have";
    plat::RecordingNotifier rec;
    plat::SetNotifier(&rec);
    std::vector<int> codes;
    // If the thread returns early because a system call failed, this 99 and the empty list of
    // codes make the checks below fail.
    size_t results = 99;
    int openError = 0;
    // Capabilities belong to a thread: this one gives up CAP_NET_RAW, the rest of the program keeps it.
    std::thread t([&] {
        __user_cap_header_struct hdr {_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface splits each 64-bit capability set over two 32-bit entries.
        // CAP_NET_RAW is below 32, so its bit is in the first.
        __user_cap_data_struct data[2] {};
        if (syscall(SYS_capget, &hdr, data) != 0)
            return;
        data[0].effective &= ~(1u << CAP_NET_RAW);
        if (syscall(SYS_capset, &hdr, data) != 0)
            return;
        // The client is made after the right is dropped, because its socket error is read before
        // any Ping.
        RecordingIcmp c;
        openError = c.SocketOpenError();
        codes.push_back(c.Ping("127.0.0.1", 500, 64, 5, 1));
        codes.push_back(c.TraceRoute("127.0.0.1", 500, 32, 30));
        RecordingIcmp again;
        codes.push_back(again.Ping("127.0.0.1", 500, 64, 5, 1));
        results = c.results.size() + again.results.size();
    });
    t.join();
    // The recorder is local, so it is unregistered before an ASSERT can leave the test.
    plat::SetNotifier(nullptr);
    EXPECT_EQ(openError, EPERM);
    EXPECT_EQ(codes, (std::vector<int> {17, 17, 17}));
    EXPECT_EQ(results, 0u);
    auto notices = rec.Notices();
    // Two clients and three failing calls bring a single notice, so the report is made once for
    // the program and not once per client.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "The socket creation failed.");
}
