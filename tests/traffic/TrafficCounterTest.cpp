// The interface counter against a table of our own and against a real link of the test network.
#include "TestNet.h"
#include "TestSupport.h"
#include "views/InterfaceTrafficCounter.h"
#include "views/TrafficGraphButton.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checks the interface counter first on a made-up net/dev table in a temporary directory and then
// on a real link. The table tests rewrite the file between readings, so every delta can be worked
// out by hand. The link test enters the client's namespace, takes a baseline, sends a known number
// of UDP datagrams and compares the counter, the ip tool and the graph button's total with the
// expected frame bytes.
std::string Table(unsigned long long loRx, unsigned long long loTx, unsigned long long ethRx,
                  unsigned long long ethTx)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "Inter-|   Receive                                                |  Transmit\n"
                  " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
                  "fifo colls carrier compressed\n"
                  "    lo: %llu 10 0 0 0 0 0 0 %llu 10 0 0 0 0 0 0\n"
                  "  eth0: %llu 5 0 0 0 0 0 0 %llu 7 0 0 0 0 0 0\n",
                  loRx, loTx, ethRx, ethTx);
    return buf;
}

struct FakeRoot {
    test::TempDir dir;
    // A table of zeros is there from the start, so a counter can be built on this root before a
    // test sets its own figures.
    FakeRoot() { Set(Table(0, 0, 0, 0)); }
    void Set(const std::string& text)
    {
        test::Run("mkdir -p " + dir.path() + "/net");
        test::WriteFile(dir.file("net/dev"), text);
    }
    std::string root() const { return dir.path(); }
};

TEST(TrafficCounter, LoopbackGoesLastAndTheKindsReadTheirColumns)
{
    FakeRoot f;
    // The table lists lo before eth0, yet eth0 must come out as index 0 and lo as the last one.
    f.Set(Table(100, 200, 1000, 5000000000ULL));
    CInterfaceTrafficCounter c(f.root());
    ASSERT_TRUE(c.Supported());
    std::string name;
    ASSERT_TRUE(c.GetInterfaceName(name, 0));
    EXPECT_EQ(name, "eth0");
    ASSERT_TRUE(c.GetInterfaceName(name, 1));
    EXPECT_EQ(name, "lo");
    EXPECT_FALSE(c.GetInterfaceName(name, 2));
    EXPECT_EQ(c.GetLastInterfaceIndex(), 1);

    struct Case {
        int counter;
        std::uint64_t eth;
    } cases[] = {{388, 5000001000ULL}, {264, 1000}, {506, 5000000000ULL}};  // 64-bit, past 2^32
    // Kind 388 adds both directions, 1000 + 5000000000, while 264 gives the received and 506 the
    // sent bytes. A new counter per kind keeps a reading of one kind out of the next.
    for (const Case& k : cases) {
        CInterfaceTrafficCounter cc(f.root());
        cc.SetCounter(k.counter);
        EXPECT_EQ(cc.GetRawValue(0), k.eth) << k.counter;
    }
}

TEST(TrafficCounter, DeltasFirstZeroThenIncreaseDropsAndFailuresCountZero)
{
    FakeRoot f;
    f.Set(Table(0, 0, 1000, 2000));
    CInterfaceTrafficCounter c(f.root());
    // The default kind adds both directions, so the baseline is 1000 + 2000 = 3000. The next table
    // gives 1500 + 2600 = 4100, a delta of 1100.
    EXPECT_EQ(c.GetDelta(0), 0);  // first reading
    f.Set(Table(0, 0, 1500, 2600));
    EXPECT_EQ(c.GetDelta(0), 1100);
    // GetRawValue leaves the delta state alone.
    f.Set(Table(0, 0, 1600, 2600));
    // The table already adds up to 4200, but the value from the last delta is returned. The
    // following delta is therefore 4200 - 4100 = 100.
    EXPECT_EQ(c.GetRawValue(0), 4100u);  // last raw value, not re-read
    EXPECT_EQ(c.GetDelta(0), 100);
    // A counter that went down (a reset link) counts 0, and the next delta runs from there.
    f.Set(Table(0, 0, 10, 20));
    // The sum falls from 4200 to 30, which counts as 0 and not as a negative figure. The new
    // baseline is 30, so 40 then gives 10.
    EXPECT_EQ(c.GetDelta(0), 0);
    f.Set(Table(0, 0, 20, 20));
    EXPECT_EQ(c.GetDelta(0), 10);
    // Changing interface starts again at 0.
    EXPECT_EQ(c.GetDelta(1), 0);
    // A failed read counts 0; an index outside the list 0.
    test::Run("rm -f " + f.dir.file("net/dev"));
    EXPECT_EQ(c.GetDelta(1), 0);
    EXPECT_EQ(c.GetDelta(7), 0);
    EXPECT_EQ(c.GetRawValue(7), 0u);
}

TEST(TrafficCounter, UnreadableTableIsNotSupported)
{
    test::TempDir d;
    CInterfaceTrafficCounter c(d.path());
    EXPECT_FALSE(c.Supported());
    // The index of the last interface is -1 when there is none, so a loop from 0 up to it runs no
    // times.
    EXPECT_EQ(c.GetLastInterfaceIndex(), -1);
    EXPECT_EQ(c.GetDelta(0), 0);
}

std::uint64_t IpLinkTxBytes(const std::string& ns, const std::string& dev)
{
    std::string out;
    test::Run(test::TestNet::In(ns, "ip -s -j link show dev " + dev), &out);
    // "tx":{"bytes":N,...
    const size_t tx = out.find("\"tx\":");
    if (tx == std::string::npos)
        return 0;
    const size_t b = out.find("\"bytes\":", tx);
    return b == std::string::npos ? 0 : std::stoull(out.substr(b + 8));
}

TEST(TrafficCounter, UdpDatagramsOnTheTestLinkCountTheirFrames)
{
    if (!test::IsRoot())
        GTEST_SKIP() << "needs root";
    test::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    const std::string c = net.client();
    // Nothing but our datagrams leaves c0: no IPv6 chatter, no ARP.
    ASSERT_EQ(test::Run(test::TestNet::In(c, "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                                             "net.ipv6.conf.c0.disable_ipv6=1")), 0);
    std::string mac;
    test::Run(test::TestNet::In(net.router(), "cat /sys/class/net/r0/address"), &mac);
    // The file ends in a line feed, which would split the shell command that the address is put
    // into.
    mac.erase(mac.find_last_not_of("\n ") + 1);
    ASSERT_EQ(test::Run("ip -n " + c + " neigh replace 10.201.1.1 lladdr " + mac + " dev c0 nud permanent"), 0);
    // ...and the router never asks for the client's address (an ARP reply would leave c0).
    std::string cmac;
    test::Run(test::TestNet::In(c, "cat /sys/class/net/c0/address"), &cmac);
    cmac.erase(cmac.find_last_not_of("\n ") + 1);
    ASSERT_EQ(test::Run("ip -n " + net.router() + " neigh replace 10.201.1.2 lladdr " + cmac +
                        " dev r0 nud permanent"), 0);

    // Moves this thread into the client's namespace, so it has to come before the button, the
    // counter and the socket, which all work in the thread's namespace.
    test::NetnsScope scope(c);
    ASSERT_TRUE(scope.ok());
    CTrafficGraphButton button(nullptr);  // reads the namespace of this thread
    button.resize(600, 100);
    button.SetRole(CTrafficGraphButton::kRoleOutgoing);
    button.SetCounterType(2);
    std::string name;
    ASSERT_TRUE(button.Counter().GetInterfaceName(name, 0));
    ASSERT_EQ(name, "c0");
    button.SelectInterface(0);
    CInterfaceTrafficCounter counter;
    counter.SetCounter(CInterfaceTrafficCounter::kSent);
    // The first delta is 0 and only sets the baseline, so it must be taken before the first
    // datagram.
    counter.GetDelta(0);
    const std::uint64_t ipBefore = IpLinkTxBytes(c, "c0");

    // A frame is the payload plus 42 bytes: 14 Ethernet, 20 IPv4 and 8 UDP. That makes 20 * 342 =
    // 6840 bytes, and at 300 bytes of payload no datagram is split.
    constexpr int K = 20, P = 300;
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    // No listener is needed on this port: an ICMP error coming back would be received traffic and
    // leave the sent counter alone.
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, test::TestNet::kTargetAddr, &to.sin_addr);
    std::string payload(P, 'x');
    for (int i = 0; i < K; ++i)
        ASSERT_EQ(::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), P);
    ::close(s);

    const double delta = counter.GetDelta(0);
    const std::uint64_t ipAfter = IpLinkTxBytes(c, "c0");
    button.OnTimer(CTrafficGraphButton::kSampleTimer);
    EXPECT_EQ(delta, K * (P + 42));
    EXPECT_EQ(ipAfter - ipBefore, static_cast<std::uint64_t>(K * (P + 42)));
    EXPECT_DOUBLE_EQ(button.RunningTotalKB() * 1024, K * (P + 42));
}

} // namespace
