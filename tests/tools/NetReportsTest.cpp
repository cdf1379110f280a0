// The IP reports: fixture proc roots for every state and every missing piece, a namespace
// of the test's own compared with ss, nstat and ip, and a veth for the configuration report.
#include "ListDocFixture.h"
#include "NetFixtures.h"
#include "TestNet.h"
#include "TestSupport.h"
#include "Ticking.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/NetTables.h"
#include "tools/NetReports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>

namespace {

// Nearly every counter has a number of its own (ICMP received from 21 down its list, sent from 31,
// TCP from 51, UDP from 71), so a value taken from the wrong column shows. InReceives does not fit
// 32 bits, and MaxConn is -1.
const char* const kSnmp =
    "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams InUnknownProtos InDiscards "
    "InDelivers OutRequests OutDiscards OutNoRoutes ReasmTimeout ReasmReqds ReasmOKs ReasmFails FragOKs FragFails "
    "FragCreates OutTransmits\n"
    "Ip: 1 64 5000000000 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n"
    "Icmp: InMsgs InErrors InCsumErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs InRedirects InEchos "
    "InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps OutMsgs OutErrors OutRateLimitGlobal "
    "OutRateLimitHost OutDestUnreachs OutTimeExcds OutParmProbs OutSrcQuenchs OutRedirects OutEchos OutEchoReps "
    "OutTimestamps OutTimestampReps OutAddrMasks OutAddrMaskReps\n"
    "Icmp: 21 1 0 2 3 4 5 6 7 8 9 10 11 12 31 0 0 0 32 33 34 35 36 37 38 39 40 41 42\n"
    "IcmpMsg: InType3 OutType3\n"
    "IcmpMsg: 2 32\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab InSegs "
    "OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
    "Tcp: 1 200 120000 -1 51 52 53 54 55 56 57 58 59 60 0\n"
    "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors InCsumErrors IgnoredMulti MemErrors\n"
    "Udp: 71 72 73 74 0 0 0 0 0\n"
    "UdpLite: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors InCsumErrors IgnoredMulti MemErrors\n"
    "UdpLite: 0 0 0 0 0 0 0 0 0\n";

// The heading alone is a valid, empty table; several tests use it that way, for UDP as well as
// TCP.
const char* const kTcpHead =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string TcpRow(const char* local, const char* remote, int state)
{
    return plat::Format("   0: %s %s %02X 00000000:00000000 00:00000000 00000000     0        0 1 1 0 10 0\n", local,
                        remote, state);
}

// A proc root of the test's own.
struct Root {
    test::TempDir dir;
    Root() { test::Run("mkdir -p " + dir.path() + "/net"); }
    void Put(const std::string& name, const std::string& text) { test::WriteFile(dir.path() + "/net/" + name, text); }
    // Points the reports at this root instead of the live tables. Put writes only below net/, so
    // resolv.conf is a path with no file behind it.
    NetReportSource Source() const { return {dir.path(), dir.path() + "/resolv.conf"}; }
};

// A row as the report should print it. An unknown state is passed as an empty name, which leaves
// the five spaces after the port.
std::string Conn(const char* l, unsigned lp, const char* r, unsigned rp, const char* state)
{
    return plat::Format("%20s %10u %20s %10u     %s\n", l, lp, r, rp, state);
}

TEST(NetConReport, NamesEveryStateAndSortsByAddressThenPort)
{
    Root root;
    // 10.0.0.2:80 and 127.0.0.1 in the kernel's byte order; states 1..12 and two unknown ones.
    std::string tcp = kTcpHead;
    const char* remote = "0200000A:0050";
    // Written from 12 down to 1, so the local ports 2012 to 2001 arrive in the reverse of the
    // expected order and only sorting puts them right.
    for (int st = 12; st >= 1; --st)
        tcp += TcpRow(plat::Format("0100007F:%04X", 2000 + st).c_str(), remote, st);
    tcp += TcpRow("0200000A:0016", "00000000:1234", 10);  // a listener's remote port shows 0
    // States 0 and 13 have no name. These two rows share their local end, so the remote port
    // decides, and the one with port 2 is written first on purpose.
    tcp += TcpRow("0100007F:0001", "0100007F:0002", 0);
    tcp += TcpRow("0100007F:0001", "0100007F:0001", 13);
    root.Put("tcp", tcp);
    root.Put("udp", std::string(kTcpHead) + TcpRow("00000000:14E9", "00000000:0000", 7)
                        + TcpRow("0100007F:0035", "00000000:0000", 7));

    std::string want = std::string(25, ' ') + "-- Network Connections -- \n\n" + "TCP Connections:\n"
                       + plat::Format("%20s %10s %20s %10s     %s\n", "Local Address", "   Port", "Remote Address", " Port", "State")
                       + Conn("10.0.0.2", 22, "0.0.0.0", 0, "LISTEN")  // 10.x before 127.x: by number
                       + "Error: unknown state!\n" + Conn("127.0.0.1", 1, "127.0.0.1", 1, "")
                       + "Error: unknown state!\n" + Conn("127.0.0.1", 1, "127.0.0.1", 2, "");
    // Indexed by state - 1. States 3 and 12 share the name SYN_RCVD, and state 10 prints remote
    // port 0 although its row holds 80.
    const char* names[] = {"ESTAB",  "SYN_SENT", "SYN_RCVD",   "FIN_WAIT1", "FIN_WAIT2", "TIME_WAIT",
                           "CLOSED", "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING",   "SYN_RCVD"};
    for (int st = 1; st <= 12; ++st)
        want += Conn("127.0.0.1", 2000 + st, "10.0.0.2", st == 10 ? 0 : 80, names[st - 1]);
    // The UDP part has no remote end or state: its rows show the local address and port only.
    want += "\r\rUDP Connections:\n" + plat::Format("%20s %10s\n", "Local Address", "  Port")
            + plat::Format("%20s %10u \n", "0.0.0.0", 5353u) + plat::Format("%20s %10u \n", "127.0.0.1", 53u);
    EXPECT_EQ(NetConReportText(root.Source()), want);
}

TEST(NetConReport, AMissingTableGivesItsErrorLine)
{
    Root root;
    const std::string head = std::string(25, ' ') + "-- Network Connections -- \n\n";
    // Without the TCP table the report stops after its error line; UDP, missing as well, is not
    // mentioned.
    EXPECT_EQ(NetConReportText(root.Source()), head + "Ipstat: Couldn't get tcp connection table.\n");
    // A heading with no rows counts as a table, so the TCP part is printed empty and the report
    // goes on to the missing UDP one.
    root.Put("tcp", kTcpHead);
    const std::string text = NetConReportText(root.Source());
    const std::string tail = "\r\rIpstat: Couldn't get udp table.\n";
    // Keeps the subtraction below from wrapping round if the report comes out shorter than the
    // expected ending.
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_NE(text.find("TCP Connections:\n"), std::string::npos);
    EXPECT_EQ(text.find("No error"), std::string::npos);
}

TEST(IPStatReport, CountersInFullAndMaxConnAsUnsigned)
{
    Root root;
    root.Put("snmp", kSnmp);
    // Two TCP rows, one UDP row and two routes: these give Total Connections 2, Number of
    // Listeners 1 and Routes In Routing Table 2, which are counted from the tables and not read
    // from snmp.
    root.Put("tcp", std::string(kTcpHead) + TcpRow("0100007F:0001", "0100007F:0002", 1) + TcpRow("0100007F:0003", "0100007F:0004", 1));
    root.Put("udp", std::string(kTcpHead) + TcpRow("0100007F:0035", "00000000:0000", 7));
    root.Put("route", "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                      "d0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                      "d0\t0000000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    const std::string text = IPStatReportText(root.Source());
    auto line = [](const char* label, const std::string& v) { return plat::Format("      %-28s= %s\n", label, v.c_str()); };
    // 5000000000 would be cut short in 32 bits, and MaxConn's -1 has to appear as 4294967295. The
    // ICMP lines pair a received with a sent value, such as 2 and 32, although the sent columns
    // have three extra ones after OutMsgs.
    for (const std::string& l : {line("IP Forwarding", "1"), line("Packets Received", "5000000000"), line("Routing Discards", "0"),
                                 line("Sent Packets Discarded", "9"), line("Created Fragments", "17"),
                                 line("Routes In Routing Table", "2"), line("Maximum Connections", "4294967295"),
                                 line("Outgoing Resets", "60"), line("Total Connections", "2"), line("Datagrams Sent", "74"),
                                 line("Number of Listeners", "1"),
                                 plat::Format("%20s %10llu %10llu\n", "Messages", 21ull, 31ull),
                                 plat::Format("%20s %10llu %10llu\n", "Dest Unreachable", 2ull, 32ull),
                                 plat::Format("%20s %10llu %10llu\n", "Address Mask Replies", 12ull, 42ull)})
        EXPECT_NE(text.find(l), std::string::npos) << l << text;
    // rfind with position 0 matches at the very start only, so this checks how the report begins.
    EXPECT_EQ(text.rfind("-- Internet Protocol Statistics --\n\nInternet Protocol Statistics:\n", 0), 0u) << text;
    EXPECT_NE(text.find(plat::Format("\n%s     %10s %10s\n", "ICMP Statistics:", "Receive", "Transmit")), std::string::npos);
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
}

TEST(IPStatReport, AMissingFileOrHeaderGivesItsBlocksErrorLine)
{
    Root root;
    // With no files at all, each of the four blocks gives its own error line and the report still
    // runs to its end.
    EXPECT_EQ(IPStatReportText(root.Source()),
              "-- Internet Protocol Statistics --\n"
              "IpStat: error in getting ip statistics.\n"
              "IpStat: error in getting tcp statistics.\n"
              "IpStat: error in getting udp statistics.\n"
              "IpStat: error in getting icmp statistics.\n");
    std::string noTcp;
    std::istringstream in(kSnmp);
    // Drops both "Tcp:" lines, names and values, and keeps the rest. "Udp:" and "UdpLite:" do not
    // begin with that prefix.
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Tcp:", 0) != 0)
            noTcp += l + "\n";
    root.Put("snmp", noTcp);
    // The tables are there, so the TCP error below can only come from the lines taken out of snmp.
    root.Put("tcp", kTcpHead);
    root.Put("udp", kTcpHead);
    root.Put("route", "Iface\tDestination\n");
    const std::string text = IPStatReportText(root.Source());
    EXPECT_NE(text.find("\nInternet Protocol Statistics:\n"), std::string::npos) << text;
    // The error line stands in for the TCP block alone; the UDP block follows directly, and ICMP
    // after it.
    EXPECT_NE(text.find("IpStat: error in getting tcp statistics.\n\nUDP Statistics:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ICMP Statistics:"), std::string::npos);
}

// ---------------------------------------------------------------- a namespace of the test's own

// The value after a label in the report.
long long Value(const std::string& report, const std::string& label)
{
    // The six spaces of indentation and the space after the label tie the match to the start of a
    // line's label. A label that is not there gives -1, which no counter in these comparisons
    // should equal.
    const size_t at = report.find("      " + label + " ");
    if (at == std::string::npos)
        return -1;
    return std::atoll(report.c_str() + report.find("= ", at) + 2);
}

std::string InNs(const std::string& ns, const std::string& cmd)
{
    std::string out;
    test::Run(test::TestNet::In(ns, cmd), &out);
    return out;
}

using Row = std::tuple<std::string, unsigned, std::string, unsigned, std::string>;

Row SplitEndpoint(const std::string& local, const std::string& remote, const std::string& state)
{
    auto ep = [](const std::string& e, std::string& addr, unsigned& port) {
        // Split at the last colon, so that only the port is cut off.
        const size_t c = e.rfind(':');
        addr = e.substr(0, c);
        if (addr == "*")
            addr = "0.0.0.0";
        const std::string p = e.substr(c + 1);
        port = p == "*" ? 0 : static_cast<unsigned>(std::stoul(p));
    };
    Row r;
    ep(local, std::get<0>(r), std::get<1>(r));
    ep(remote, std::get<2>(r), std::get<3>(r));
    std::get<4>(r) = state;
    return r;
}

// ss's state names as the report spells them.
std::string ReportState(std::string s)
{
    // UDP sockets show as UNCONN in ss but have no state in the report, hence the empty name.
    static const std::map<std::string, std::string> names = {
        {"ESTAB", "ESTAB"},         {"SYN-SENT", "SYN_SENT"},   {"SYN-RECV", "SYN_RCVD"}, {"FIN-WAIT-1", "FIN_WAIT1"},
        {"FIN-WAIT-2", "FIN_WAIT2"}, {"TIME-WAIT", "TIME_WAIT"}, {"CLOSE-WAIT", "CLOSE_WAIT"}, {"LAST-ACK", "LAST_ACK"},
        {"LISTEN", "LISTEN"},       {"CLOSING", "CLOSING"},     {"UNCONN", ""}};
    const auto n = names.find(s);
    // A state missing from the map keeps its name behind a "?", so its row cannot equal one of the
    // report's and the mismatch names the state.
    return n == names.end() ? "?" + s : n->second;
}

// Reads the first five columns: state, two queue lengths, local and remote end. Shorter lines are
// dropped and further columns ignored.
std::vector<Row> SsRows(const std::string& out)
{
    std::vector<Row> rows;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string state, rq, sq, local, remote;
        if (w >> state >> rq >> sq >> local >> remote)
            rows.push_back(SplitEndpoint(local, remote, ReportState(state)));
    }
    // ss lists sockets in an order of its own. Both sides are sorted as tuples, so the comparison
    // is about content only.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Parses one part of the report back into Rows that can be compared with those of SsRows.
std::vector<Row> ReportRows(const std::string& report, bool udp)
{
    std::vector<Row> rows;
    const size_t tcpAt = report.find("TCP Connections:\n"), udpAt = report.find("UDP Connections:\n");
    // The TCP part ends where the UDP title starts; otherwise UDP rows would be read as TCP ones.
    std::istringstream in(udp ? report.substr(udpAt) : report.substr(tcpAt, udpAt - tcpAt));
    std::string line;
    // Skips the part's title and its column heading.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream w(line);
        Row r;
        // Lines that do not fit are left out: the \r\r ahead of the UDP title is only white space,
        // and an "Error: unknown state!" line fails where a port number is expected.
        if (udp ? static_cast<bool>(w >> std::get<0>(r) >> std::get<1>(r))
                : static_cast<bool>(w >> std::get<0>(r) >> std::get<1>(r) >> std::get<2>(r) >> std::get<3>(r) >> std::get<4>(r))) {
            // The report prints no remote end for UDP. The port and state of a fresh Row are
            // already 0 and empty, so the address is the one field to fill in to match ss.
            if (udp)
                std::get<2>(r) = "0.0.0.0";
            rows.push_back(r);
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Opens an IPv4 socket bound to addr and port, and listening if it is a stream; a datagram socket
// is only bound. The caller closes the descriptor. On failure it returns -1; a failed socket call
// ends there too, as bind then fails.
int Listen(const char* addr, int port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, addr, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class NetReportsNsTest : public test::LoopbackTest {};

// Sets up known sockets and traffic in the namespace, then compares the report with what ss, nstat
// and ip say about the same namespace.
TEST_F(NetReportsNsTest, ConnectionsAndStatisticsMatchTheSystemsOwnTools)
{
    const std::string ns = m_net.name();
    ASSERT_EQ(test::Run(test::TestNet::In(ns, "ip link add d0 type veth peer name d1")), 0);
    test::Run(test::TestNet::In(ns, "ip addr add 10.9.0.1/24 dev d0"));
    test::Run(test::TestNet::In(ns, "ip addr add 10.9.1.1/24 dev d0"));
    test::Run(test::TestNet::In(ns, "ip link set d0 up"));
    const int listener = Listen("127.0.0.1", 5000, SOCK_STREAM);
    ASSERT_GE(listener, 0);
    const int open = test::ConnectLoopback(5000);
    // This client is shut down for writing below. Its own end then waits in FIN_WAIT2 and the
    // accepted end in CLOSE_WAIT, two states the report must show besides ESTAB and LISTEN.
    const int halfClosed = test::ConnectLoopback(5000);
    ASSERT_GE(open, 0);
    ASSERT_GE(halfClosed, 0);
    const int a1 = ::accept(listener, nullptr, nullptr), a2 = ::accept(listener, nullptr, nullptr);
    ::shutdown(halfClosed, SHUT_WR);
    const int udp = Listen("0.0.0.0", 5353, SOCK_DGRAM);
    ASSERT_GE(udp, 0);
    // Three echo requests over loopback give the ICMP counters something to show.
    ASSERT_EQ(test::Run(test::TestNet::In(ns, "ping -c 3 -i 0.2 -q 127.0.0.1 >/dev/null")), 0);
    // The condition is never true, so this simply waits out the 100 ms.
    test::PumpUntil([] { return false; }, 100);  // the FIN reaches its peer

    // Left as constructed, with no root of the test's own, so the reports read the live tables.
    const NetReportSource src;
    const std::string netcon = NetConReportText(src);
    EXPECT_EQ(ReportRows(netcon, false), SsRows(InNs(ns, "ss -tan -4"))) << netcon;
    EXPECT_EQ(ReportRows(netcon, true), SsRows(InNs(ns, "ss -uan -4"))) << netcon;
    EXPECT_NE(netcon.find("FIN_WAIT2"), std::string::npos) << netcon;
    EXPECT_NE(netcon.find("CLOSE_WAIT"), std::string::npos) << netcon;

    // The report is taken first and nstat right after it, and the numbers are compared for
    // equality. Nothing may send packets in between, or the counters move apart.
    const std::string ipstat = IPStatReportText(src);
    std::map<std::string, long long> nstat;
    // -a gives absolute values rather than the change since the last run, -s leaves nstat's
    // history file alone, and -z includes counters that are zero, which the count check below
    // relies on.
    std::istringstream in(InNs(ns, "nstat -asz"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string name;
        long long v = 0;
        // nstat's heading line has no number in second place, so it drops out here.
        if (w >> name >> v)
            nstat[name] = v;
    }
    for (const auto& [label, name] : std::vector<std::pair<std::string, std::string>>{
             {"Packets Received", "IpInReceives"}, {"Packets Received Delivered", "IpInDelivers"},
             {"Output Requests", "IpOutRequests"}, {"Active Opens", "TcpActiveOpens"},
             {"Passive Opens", "TcpPassiveOpens"}, {"Segments Received", "TcpInSegs"},
             {"Datagrams Received", "UdpInDatagrams"}}) {
        ASSERT_TRUE(nstat.count(name)) << name;
        EXPECT_EQ(Value(ipstat, label), nstat[name]) << label;
    }
    // Only the two ConnectLoopback calls open a connection; accepted ends count as passive opens.
    EXPECT_EQ(Value(ipstat, "Active Opens"), 2);
    const std::string echos = plat::Format("%20s %10lld %10lld\n", "Echos", nstat["IcmpInEchos"], nstat["IcmpOutEchos"]);
    EXPECT_NE(ipstat.find(echos), std::string::npos) << echos << ipstat;
    EXPECT_GE(nstat["IcmpInEchos"], 3);
    // With -o, ip prints one record per line, so counting lines counts links or addresses. The
    // routes are already one to a line.
    auto lines = [&](const std::string& cmd) { return std::stoll(InNs(ns, cmd + " | wc -l")); };
    EXPECT_EQ(Value(ipstat, "Computer Interfaces"), lines("ip -o link"));
    EXPECT_EQ(Value(ipstat, "Computer IP addresses"), lines("ip -o -4 addr"));
    EXPECT_EQ(Value(ipstat, "Routes In Routing Table"), lines("ip -4 route"));
    EXPECT_EQ(Value(ipstat, "Computer IP addresses"), 3);
    // The total covers every TCP socket that ss lists, with the listener and both ends of each
    // connection.
    EXPECT_EQ(Value(ipstat, "Total Connections"), static_cast<long long>(SsRows(InNs(ns, "ss -tan -4")).size()));
    for (int fd : {listener, open, halfClosed, a1, a2, udp})
        ::close(fd);
}

// A host name of the test's own for the calling thread.
class UtsScope {
public:
    explicit UtsScope(const char* name)
    {
        // Opened before the unshare, because this descriptor is the way back to the old namespace.
        // It is thread-self as unshare moves the calling thread only.
        m_home = ::open("/proc/thread-self/ns/uts", O_RDONLY | O_CLOEXEC);
        // The order of the && chain is vital: the name is set only after the unshare has
        // succeeded. Without a namespace of its own, sethostname would rename the machine.
        m_ok = m_home >= 0 && ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(name, std::strlen(name)) == 0;
    }
    // Puts the thread back, so later tests see the real host name. If the unshare failed this
    // re-enters the namespace the thread is already in.
    ~UtsScope()
    {
        if (m_home >= 0) {
            ::setns(m_home, CLONE_NEWUTS);
            ::close(m_home);
        }
    }
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

TEST_F(NetReportsNsTest, ConfigurationOfAVethIsReportedExactly)
{
    const std::string ns = m_net.name();
    // The fixed hardware address makes the report predictable. Both ends come up before the
    // default route is added, as its gateway has to be reachable through v0. ip_forward=1 is what
    // the report shows as "IP Routing Enabled: Yes".
    for (const char* cmd : {"ip link add v0 address 02:00:5e:10:20:30 type veth peer name v1",
                            "ip addr add 10.77.0.2/24 dev v0", "ip addr add 172.20.5.9/16 dev v0", "ip link set v1 up",
                            "ip link set v0 up", "ip route add default via 10.77.0.1 dev v0", "sysctl -qw net.ipv4.ip_forward=1"})
        ASSERT_EQ(test::Run(test::TestNet::In(ns, cmd)), 0) << cmd;
    UtsScope uts("tolvane-cfg");
    ASSERT_TRUE(uts.ok());
    test::TempDir dir;
    NetReportSource src;
    // Only the resolver file is the test's own; adapters, routes and host name come from the live
    // system.
    src.resolvConf = dir.file("resolv.conf");
    test::WriteFile(src.resolvConf, "# test\nsearch lan example.org\nnameserver 10.77.0.53\nnameserver 10.77.0.54\n");

    CIPConfigView view;
    view.m_source = src;
    view.OnInitialUpdate();
    EXPECT_EQ(view.WindowText(),
              "-- IP Configuration -- \r\n"
              "\r\n"
              "Host Name ............: tolvane-cfg\r\n"
              "Primary DNS Suffix ...: lan\r\n"
              "Node Type ............: Unknown\r\n"
              "IP Routing Enabled ...: Yes\r\n"
              "WINS Proxy Enabled ...: No\r\n"
              "\r\n"
              "\r\n"
              "Description ..........: v0\r\n"
              "Physical Address .....: 02-00-5E-10-20-30\r\n"
              "DHCP Enabled .........: N/A\r\n"
              "IP Address ...........: 10.77.0.2\r\n"
              "172.20.5.9\r\n"
              "Subnet Mask ..........: 255.255.255.0\r\n"
              "Default Gateway ......: 10.77.0.1\r\n"
              "DNS Servers ..........: 10.77.0.53\r\n"
              "10.77.0.54\r\n");

    // "domain" wins over "search"; with no adapter the report ends with the platform's words.
    test::WriteFile(src.resolvConf, "search lan\ndomain corp.example\n");
    // Taking v0 down leaves no adapter to report.
    test::Run(test::TestNet::In(ns, "ip link set v0 down"));
    // The text comes straight from the function here, so its lines end in \n; the \r\n above
    // belongs to the view's window text.
    const std::string text = IPConfigReportText(src);
    EXPECT_NE(text.find("Primary DNS Suffix ...: corp.example\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Description ..........: \n"), std::string::npos) << text;
    const std::string last = "No adapter information exists for the local computer\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(IPConfigReport, WithoutTheKernelsTablesItIsNotSupported)
{
    Root root;
    // The net directory exists but is empty. The whole report is then the title and this one
    // sentence.
    EXPECT_EQ(IPConfigReportText(root.Source()), "-- IP Configuration -- \n\nNOT Supported with this Operating System \n");
}

// ---------------------------------------------------------------- the views' saves

class NetReportViewTest : public test::ListDocFixture {
protected:
    Root m_root;
    // The starting table has one listener on port 5000 (1388 in hex). Tests look for its LISTEN,
    // then write a table with another state, so the word in a window or log tells which table a
    // report was built from.
    void SetUp() override
    {
        test::ListDocFixture::SetUp();
        m_root.Put("snmp", kSnmp);
        m_root.Put("tcp", std::string(kTcpHead) + TcpRow("0100007F:1388", "00000000:0000", 10));
        m_root.Put("udp", kTcpHead);
        m_root.Put("route", "Iface\tDestination\n");
    }
};

TEST_F(NetReportViewTest, ClearLogsAFreshReportWithoutAMessageAndKeepsIt)
{
    CNetworkConnectionView netcon;
    CIPStatView ipstat;
    netcon.m_source = ipstat.m_source = m_root.Source();
    netcon.OnInitialUpdate();
    ipstat.OnInitialUpdate();
    EXPECT_EQ(g_pNetworkConnectionView, &netcon);
    EXPECT_EQ(g_pIPStatView, &ipstat);
    EXPECT_NE(netcon.WindowText().find("LISTEN"), std::string::npos);
    // A fresh report at the save, the first one kept until then (a reload builds nothing).
    m_root.Put("tcp", std::string(kTcpHead) + TcpRow("0100007F:1389", "0100007F:0016", 1));
    // A second initial update must not rebuild: the table now says ESTAB, but the window still
    // shows LISTEN.
    netcon.OnInitialUpdate();
    EXPECT_NE(netcon.WindowText().find("LISTEN"), std::string::npos);
    netcon.OnClear();
    ipstat.OnClear();
    EXPECT_TRUE(m_notes.Notices().empty()) << Notices();
    const std::string log = test::ReadFile(m_logs.file("netcon_0307.log"));
    EXPECT_NE(log.find("ESTAB\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("LISTEN"), std::string::npos) << log;
    // Log and window must hold the same fresh report, line ends included.
    EXPECT_EQ(log, netcon.WindowText());
    EXPECT_EQ(test::ReadFile(m_logs.file("ipstat_0307.log")), ipstat.WindowText());
    EXPECT_NE(ipstat.WindowText().find("Maximum Connections         = 4294967295\r\n"), std::string::npos);
}

TEST_F(NetReportViewTest, AResetDuringAClearsTypingLeavesWholeReports)
{
    CIPStatView ipstat;
    ipstat.m_source = m_root.Source();
    ipstat.OnInitialUpdate();
    const std::string whole = ipstat.WindowText();
    int resets = 0;
    // The reset's log arrives while the Clear's report is being typed in.
    QTimer::singleShot(0, &ipstat, [&] {
        // A zero timer fires only when events are processed. Running while IsTyping is true shows
        // that typing in a report lets events through, so a save can arrive half way.
        ++resets;
        EXPECT_TRUE(ipstat.IsTyping());
        ipstat.SaveToLog();
        // The save in the middle must write the whole report and not the part typed so far.
        EXPECT_EQ(test::ReadFile(m_logs.file("ipstat_0307.log")), whole);
    });
    ipstat.OnClear();
    // Nothing pumps events after OnClear, so a count of 1 means the timer ran inside it and the
    // check above was really made.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(ipstat.WindowText(), whole);
    // After both saves the file still holds exactly one report, neither doubled nor cut.
    EXPECT_EQ(test::ReadFile(m_logs.file("ipstat_0307.log")), whole);
    EXPECT_TRUE(m_notes.Notices().empty()) << Notices();
}

TEST_F(NetReportViewTest, SaveAsBeforeMonitoringStillWrites)
{
    // Save As has to work with monitoring off. Unlike Clear, it tells the user that it is done.
    g_bMonitoringStarted = false;
    CIPStatView ipstat;
    ipstat.m_source = m_root.Source();
    ipstat.OnInitialUpdate();
    const std::string path = m_home.file("Stats.txt");
    ipstat.OnSaveAs(path);
    EXPECT_EQ(Notices(), "Save Completed - " + path + "|");
    EXPECT_EQ(test::ReadFile(path), ipstat.WindowText());
}

TEST_F(NetReportViewTest, ClearOverFourThousandSocketsTakesTimeLinearInTheSockets)
{
    // How long a Clear over n sockets takes; compared in processor time, a burst of load that
    // slows one of the two runs does not count.
    const auto clearOver = [&](int n, CNetworkConnectionView& netcon) {
        std::string tcp = kTcpHead;
        // Ports run upwards from 2000, and every third row is in state 7 (CLOSED), the others in
        // state 1 (ESTAB).
        for (int i = 0; i < n; ++i)
            tcp += TcpRow(plat::Format("0100007F:%04X", 2000 + i).c_str(), "0100007F:1388", i % 3 ? 1 : 7);
        m_root.Put("tcp", tcp);
        netcon.m_source = m_root.Source();
        // Sized and shown, so that laying out the text is part of the time measured.
        netcon.resize(800, 600);
        netcon.show();
        netcon.OnInitialUpdate();
        std::remove(m_logs.file("netcon_0307.log").c_str());  // each Clear's log alone
        return test::TimeTicking([&] { netcon.OnClear(); });
    };
    // The baseline: a tenth of the sockets. Linear is about ten times that; quadratic a hundred.
    test::Ticking tenth;
    {
        CNetworkConnectionView small;
        // The small view is gone at the end of this block, before the large run starts, so it adds
        // nothing to that run.
        tenth = clearOver(400, small);
    }
    CNetworkConnectionView netcon;
    // If the small run takes 0.1 s, the bound below is 25 * 0.1 + 1 = 3.5 s before scaling. Linear
    // growth needs about 1 s and passes; quadratic growth needs about 10 s and fails.
    const test::Ticking whole = clearOver(4000, netcon);
    RecordProperty("tenthMs", static_cast<int>(tenth.cpuSeconds * 1000));
    RecordProperty("wholeMs", static_cast<int>(whole.cpuSeconds * 1000));
    // The slack covers a baseline measured in a quiet moment of a busy machine.
    EXPECT_LT(whole.cpuSeconds, 25 * tenth.cpuSeconds + test::ScaledMs(1000) / 1000.0)
        << tenth.cpuSeconds << " s for 400 sockets";
    // The elapsed time is bounded as well, since waiting would not show in processor time.
    EXPECT_LT(whole.seconds, test::WallBoundSeconds(10 * tenth.seconds)) << whole.seconds << " s against " << tenth.seconds;
    EXPECT_GT(netcon.LineCount(), 4000);
    EXPECT_EQ(test::ReadFile(m_logs.file("netcon_0307.log")), netcon.WindowText());
    EXPECT_EQ(netcon.ColourAt(7, static_cast<int>(netcon.Line(7).find("CLOSED"))), 0xFF0000u) << netcon.Line(7);
}

TEST_F(NetReportViewTest, ReportRowsScrollAcrossWhileRepliesWrap)
{
    CNetworkConnectionView netcon;
    CIPStatView ipstat;
    CIPConfigView ipconfig;
    for (CNetReportView* v : std::initializer_list<CNetReportView*> {&netcon, &ipstat, &ipconfig}) {
        v->m_source = m_root.Source();
        v->resize(300, 300);
        v->show();
        v->OnInitialUpdate();
        // Asking for the size forces the layout to be finished; before that, line counts could be
        // missing or out of date.
        v->document()->size();  // laid out to the end
        for (QTextBlock b = v->document()->begin(); b.isValid(); b = b.next())
            EXPECT_LE(b.layout()->lineCount(), 1) << v->objectName().toStdString() << ": " << b.text().toStdString();
    }
    // The rows are wider than the 300 pixel view, so without wrapping there must be something to
    // scroll to.
    EXPECT_GT(netcon.horizontalScrollBar()->maximum(), 0);
    // The replies keep their wrap.
    CColorRichView finger(ReportKind::Finger);
    finger.resize(300, 300);
    finger.show();
    // 200 letters with no space between them, so the wrap has to work inside a word too.
    finger.TypeText(std::string(200, 'x'));
    finger.document()->size();
    EXPECT_GT(finger.document()->begin().layout()->lineCount(), 1);
}

TEST_F(NetReportViewTest, StartUpLeavesTheFirstReportsUntilItIsOver)
{
    // Holding is static and works across views: both views below ask for their first report and
    // get none until the release.
    CNetReportView::HoldFirstReports();
    CNetworkConnectionView netcon;
    auto gone = std::make_unique<CIPStatView>();
    netcon.m_source = gone->m_source = m_root.Source();
    netcon.OnInitialUpdate();
    gone->OnInitialUpdate();
    EXPECT_EQ(netcon.WindowText(), "");
    // A view may be destroyed while its report is held back. The release must pass over it and
    // still serve the other one.
    gone.reset();
    CNetReportView::ReleaseFirstReports();
    EXPECT_NE(netcon.WindowText().find("LISTEN"), std::string::npos);
    // Once: a later update keeps the report.
    m_root.Put("tcp", std::string(kTcpHead) + TcpRow("0100007F:1389", "0100007F:0016", 1));
    netcon.OnInitialUpdate();
    // A second release has nothing left to do, and the update before it builds nothing new, so
    // ESTAB from the changed table must not appear.
    CNetReportView::ReleaseFirstReports();
    EXPECT_EQ(netcon.WindowText().find("ESTAB"), std::string::npos);
}

// The reset works in two steps: LogFreshReport builds and logs a report at once without touching
// the window, and ShowLoggedReport types that text in later.
TEST_F(NetReportViewTest, TheDailyResetLogsTheReportsTextAndTypesItLater)
{
    CNetworkConnectionView netcon;
    netcon.m_source = m_root.Source();
    netcon.OnInitialUpdate();
    const std::string shown = netcon.WindowText();
    m_root.Put("tcp", std::string(kTcpHead) + TcpRow("0100007F:1389", "0100007F:0016", 1));
    netcon.LogFreshReport();
    const std::string log = test::ReadFile(m_logs.file("netcon_0307.log"));
    // The log is in the window's form, so the expected text goes through WindowTextOf before the
    // comparison.
    EXPECT_EQ(log, CColorRichView::WindowTextOf(NetConReportText(m_root.Source())));
    EXPECT_NE(log.find("ESTAB\r\n"), std::string::npos) << log;
    EXPECT_EQ(netcon.WindowText(), shown) << "nothing typed meanwhile";
    EXPECT_FALSE(netcon.IsTyping());
    netcon.ShowLoggedReport();
    // What is typed is the logged text itself, so window and log agree.
    EXPECT_EQ(netcon.WindowText(), log);
    EXPECT_TRUE(m_notes.Notices().empty()) << Notices();
    // A Clear in between makes its own report; the logged one is not typed over it.
    netcon.LogFreshReport();
    // State 8 is CLOSE_WAIT, while the report just logged says ESTAB. The word in the window at
    // the end tells which of the two was kept.
    m_root.Put("tcp", std::string(kTcpHead) + TcpRow("0100007F:138A", "0100007F:0016", 8));
    netcon.OnClear();
    // The Clear has used up the pending report, so this call must leave the newer text alone.
    netcon.ShowLoggedReport();
    EXPECT_NE(netcon.WindowText().find("CLOSE_WAIT"), std::string::npos);
}

} // namespace
