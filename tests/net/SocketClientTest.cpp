// The socket client's names, lookups and TCP half, against socat peers in namespaces of our own.
#include "NetHelpers.h"
#include "TestNet.h"
#include "TestSupport.h"

#include "net/SmtpClient.h"
#include "platform/Event.h"
#include "platform/SocketClient.h"
#include "platform/UtErr.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

using nettest::Stopwatch;
using test::TestNet;

namespace {

// Adds socat peers to the loopback fixture. Tests that need a peer use a port of their own, and
// 7199 is left without a listener so that a connect there is refused.
class LoopSocket : public nettest::LoopbackTest {
protected:
    // A socat peer on 127.0.0.1:port running `what` for each connection.
    std::unique_ptr<test::Background> Peer(int port, const std::string& what)
    {
        // The -d -d makes socat log its notices, among them the "listening on" that Background is
        // given to look for; with less logging that text would not appear.
        auto p = std::make_unique<test::Background>(
            TestNet::In(m_net.name(), "socat -d -d TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr " + what),
            "listening on");
        // An ASSERT cannot be used here, because it returns without a value and this method must
        // return the peer.
        EXPECT_TRUE(p->ok()) << p->Output();
        return p;
    }
};

} // namespace

TEST(SocketNames, DottedAddress)
{
    // Only four decimal parts of at most 255 with nothing around them count. The short form 1.2.3
    // and the hexadecimal 0x7f.0.0.1, which inet_aton would take, are refused.
    struct Row { const char* text; bool dotted; } rows[] = {
        {"127.0.0.1", true}, {"10.201.2.2", true}, {"255.255.255.255", true}, {"0.0.0.0", true},
        {"256.1.1.1", false}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"localhost", false},
        {"", false}, {" 1.2.3.4", false}, {"1.2.3.4 ", false}, {"::1", false}, {"0x7f.0.0.1", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CUT_WSClient::IsDottedAddress(r.text), r.dotted) << '"' << r.text << '"';
}

TEST_F(LoopSocket, ResolveBothWays)
{
    CUT_WSClient c;
    std::string addr = "kept";
    EXPECT_EQ(c.ResolveHostName("localhost", addr, 29), UTE_SUCCESS);
    EXPECT_EQ(addr, "127.0.0.1");
    addr = "kept";
    EXPECT_EQ(c.ResolveHostName("localhost", addr, 8), UTE_BUFFER_TOO_SHORT);
    EXPECT_EQ(c.ResolveHostName("no-such-host.invalid", addr, 29), UTE_NAME_LOOKUP_FAILED);
    EXPECT_EQ(c.ResolveHostName("", addr, 29), UTE_NAME_LOOKUP_FAILED);
    EXPECT_EQ(addr, "kept") << "a failed lookup leaves the answer alone";

    std::string name;
    EXPECT_EQ(c.ResolveAddress("127.0.0.1", name, 255), UTE_SUCCESS);
    EXPECT_EQ(name, "localhost");
    // Only dotted addresses are accepted: a part over 255 and a plain host name fail with the same
    // code.
    EXPECT_EQ(c.ResolveAddress("300.1.1.1", name, 255), UTE_NAME_LOOKUP_FAILED);
    EXPECT_EQ(c.ResolveAddress("localhost", name, 255), UTE_NAME_LOOKUP_FAILED);
}

TEST_F(LoopSocket, SmtpLookupsKeepTheirRules)
{
    struct Row { const char* name; int len; BOOL ok; } rows[] = {
        {"localhost", 255, TRUE},
        {"user@localhost", 255, TRUE},       // only the host after the at-sign is looked up
        {"a@b@localhost", 255, TRUE},        // after the last one
        {"@localhost", 255, FALSE},          // an at-sign first is part of the name
        {"localhost", 10, TRUE},             // "127.0.0.1" and its terminator fit exactly
        {"localhost", 9, FALSE},
        {"no-such-host.invalid", 255, FALSE},
        {"user@", 255, FALSE},
    };
    for (const auto& r : rows) {
        // A new client and a new marker string for each row keep one row's result from hiding a
        // failure in the next.
        CSmtpClient c;
        std::string ip = "unchanged";
        EXPECT_EQ(c.LookupHostAddress(r.name, ip, r.len), r.ok) << r.name << " " << r.len;
        EXPECT_EQ(ip, r.ok ? "127.0.0.1" : "unchanged") << r.name;
    }
    CSmtpClient c;
    std::string host = "unchanged";
    // The limit includes the terminator here too: "localhost" has 9 characters, so 10 is enough
    // and 9 is not.
    EXPECT_TRUE(c.LookupHostName("127.0.0.1", host, 10));
    EXPECT_EQ(host, "localhost");
    host = "unchanged";
    EXPECT_FALSE(c.LookupHostName("127.0.0.1", host, 9));
    EXPECT_FALSE(c.LookupHostName("not an address", host, 255));
    EXPECT_EQ(host, "unchanged");
}

TEST_F(LoopSocket, ReceivesLinesAsSent)
{
    test::TempDir dir;
    test::WriteFile(dir.file("reply"), "one\r\ntwo\nthree");
    // cat writes the file and exits, which closes the connection; the end-of-stream checks at the
    // bottom depend on that.
    auto peer = Peer(7101, "EXEC:'cat " + dir.file("reply") + "'");
    CUT_WSClient c;
    ASSERT_EQ(c.OpenConnection(7101, "127.0.0.1", 5), UTE_SUCCESS);
    std::string line;
    // The count includes the line end, which stays in the string: three letters, a carriage return
    // and a line feed.
    EXPECT_EQ(c.ReceiveTextLine(line, 520, 5), 5);
    EXPECT_EQ(line, "one\r\n");
    EXPECT_EQ(c.ReceiveTextLine(line, 3, 5), 2);  // at most max - 1 bytes; the rest comes next
    EXPECT_EQ(line, "tw");
    EXPECT_EQ(c.ReceiveTextLine(line, 520, 5), 2);
    EXPECT_EQ(line, "o\n");
    EXPECT_EQ(c.ReceiveTextLine(line, 520, 5), 5);  // a last line without its line feed
    EXPECT_EQ(line, "three");
    // Zero means end of stream here, but a timeout returns zero as well, so IsStillConnected is
    // needed to tell them apart.
    EXPECT_EQ(c.ReceiveTextLine(line, 520, 5), 0);
    EXPECT_FALSE(c.IsStillConnected());
    EXPECT_FALSE(c.HasPendingData());
}

TEST_F(LoopSocket, SendsLinesInPieces)
{
    auto peer = Peer(7102, "EXEC:cat");
    CUT_WSClient c;
    ASSERT_EQ(c.OpenConnection(7102, "localhost", 5), UTE_SUCCESS);
    // The text goes out in pieces of two characters, each followed by CR LF. The result counts the
    // text alone: 5, though 5 + 3 * 2 = 11 bytes are sent.
    EXPECT_EQ(c.SendLine("hello", -1, 2), 5);
    std::string all, line;
    for (int i = 0; i < 3 && c.ReceiveTextLine(line, 100, 5) > 0; ++i)
        all += line;
    EXPECT_EQ(all, "he\r\nll\r\no\r\n");
    EXPECT_EQ(c.Send("abc"), 3);
    Stopwatch w;
    // The echo arrives at some later moment, so this polls until bytes are waiting. The deadline
    // ends the loop if none come and leaves the checks below to report it.
    while (!c.HasPendingData() && w.Ms() < test::ScaledMs(3000))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    char buf[16];
    EXPECT_EQ(c.ReceiveBytes(buf, sizeof buf, 0), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_TRUE(c.IsStillConnected());
    c.Disconnect();
    EXPECT_EQ(c.Send("x"), -1) << "no connection, nothing sent";
}

TEST_F(LoopSocket, ReceiveEndsAtTimeoutOrAbort)
{
    // The peer stays connected but silent for longer than both waits together (1 + 15 seconds), so
    // the receives can end only by timeout or abort.
    auto peer = Peer(7103, "SYSTEM:'sleep 20'");
    // Declared before the client, which is given its address, so that it is destroyed after the
    // client.
    plat::WakeFd stop;
    CUT_WSClient c;
    c.SetAbortWake(&stop);
    ASSERT_EQ(c.OpenConnection(7103, "127.0.0.1", 5), UTE_SUCCESS);
    std::string line;
    Stopwatch w;
    EXPECT_EQ(c.ReceiveTextLine(line, 100, 1), 0);
    // The lower bound leaves 50 ms of tolerance for timer rounding; the upper one grows with the
    // test's time scale.
    EXPECT_GE(w.Ms(), 950);
    EXPECT_LT(w.Ms(), 1000 + test::ScaledMs(800));

    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Signal();
    });
    Stopwatch w2;
    // The signal comes about 200 ms into a wait of 15 seconds, so the bound below can be met only
    // if the abort cut the wait short.
    EXPECT_EQ(c.ReceiveTextLine(line, 100, 15), 0);
    // The thread must be joined before it leaves scope, as destroying a running one ends the
    // process. It also uses stop by reference.
    t.join();
    EXPECT_LT(w2.Ms(), 200 + test::ScaledMs(1300));
    // The signal is still set after the receive has returned; the receive does not use it up.
    EXPECT_TRUE(c.ShouldAbort());
}

TEST_F(LoopSocket, ConnectFailuresHaveCodes)
{
    CUT_WSClient c;
    EXPECT_EQ(c.OpenConnection(7199, "127.0.0.1", 5), UTE_CONNECT_REJECTED);
    EXPECT_EQ(c.OpenConnection(7199, "no-such-host.invalid", 5), UTE_INVALID_ADDRESS);
    // Port numbers outside 1 to 65535 give the same code as a host that cannot be resolved.
    EXPECT_EQ(c.OpenConnection(0, "127.0.0.1", 5), UTE_INVALID_ADDRESS);
    EXPECT_EQ(c.OpenConnection(70000, "127.0.0.1", 5), UTE_INVALID_ADDRESS);
    EXPECT_FALSE(c.IsConnected());
    std::string line;
    // Without a connection a receive returns zero, just as it does on a timeout.
    EXPECT_EQ(c.ReceiveTextLine(line, 100, 1), 0);
}

TEST(SocketRouted, ConnectTimesOutOrIsAborted)
{
    ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
    TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    // Declared after net, so the scope is left before the network it refers to is taken down.
    test::NetnsScope in(net.client());
    ASSERT_TRUE(in.ok());

    CUT_WSClient c;
    Stopwatch w;
    // Nothing answers at this address, neither with an acceptance nor a refusal, so the one-second
    // limit decides.
    EXPECT_EQ(c.OpenConnection(80, TestNet::kBlackholeAddr, 1), UTE_CONNECT_TIMEOUT);
    EXPECT_GE(w.Ms(), 950);
    EXPECT_LT(w.Ms(), 1000 + test::ScaledMs(800));

    plat::WakeFd stop;
    c.SetAbortWake(&stop);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Signal();
    });
    Stopwatch w2;
    // UTE_ABORTED, as opposed to the UTE_CONNECT_TIMEOUT above, shows that the signal ended this
    // attempt.
    EXPECT_EQ(c.OpenConnection(80, TestNet::kBlackholeAddr, -1), UTE_ABORTED);
    t.join();
    EXPECT_LT(w2.Ms(), 200 + test::ScaledMs(1300));

    // A host that is there but has no listener refuses at once.
    CUT_WSClient d;
    // The first client still holds the signalled stop, so this connect goes through one without an
    // abort wake.
    EXPECT_EQ(d.OpenConnection(9, TestNet::kTargetAddr, 5), UTE_CONNECT_REJECTED);
}

TEST(SocketDatagram, SendWithoutSocketOrAddressFails)
{
    CUT_WSClient c;
    // A value other than zero shows that a failed send writes the count as well.
    int sent = 7;
    char b[4] = {};
    EXPECT_EQ(c.SendDatagram(b, 4, &sent), UTE_SOCK_SEND_ERROR);
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(c.OpenSocket(2 /* AF_INET */, 2 /* SOCK_DGRAM */, 0), UTE_SUCCESS);
    // The bad address is not reported here; it shows up as a failure of the next send.
    c.SetRemoteAddress("not an address");
    EXPECT_EQ(c.SendDatagram(b, 4, &sent), UTE_SOCK_SEND_ERROR);
    EXPECT_EQ(c.ApplySocketOption(0xFFFF, 0xFFFF, 1), UTE_ERROR);
    struct Failing : CUT_WSClient {
        int seen = -1;
        // Keeps the code before handing it back, so a seen of -1 would mean that the hook was not
        // called.
        int OnErrorCode(int code) override { return seen = code; }
    } f;
    // No address family is numbered -1, so the socket cannot be created and the error path runs.
    EXPECT_EQ(f.OpenSocket(-1, 0, 0), UTE_ERROR);
    EXPECT_EQ(f.seen, 1);
    EXPECT_FALSE(f.HasSocket());
}
