/*
 * Builds three text reports on the computer's network state and types them into views. The text
 * functions read the system tables below the root they are given and return one string, putting an
 * error line where a table or counter can't be had. CNetReportView decides when a report is typed:
 * once at the first update, later if first reports are held, or from a copy that was logged before
 * it was shown. Its two pending flags keep these ways from typing the same report twice. Each
 * derived view only registers itself in a global pointer and passes the update on.
 */
#include "tools/NetReports.h"

#include "monitor/MainDoc.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/NetTables.h"

#include <QPointer>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <tuple>
#include <vector>

// These three are null until a view's OnInitialUpdate sets its own, and null again once that view
// is destroyed.
CIPConfigView* g_pIPConfigView = nullptr;
CNetworkConnectionView* g_pNetworkConnectionView = nullptr;
CIPStatView* g_pIPStatView = nullptr;

namespace {

// A counter as the report shows it: in full, and a -1 (Tcp MaxConn) as its 32-bit pattern.
unsigned long long Counter(long long v)
{
    // -1 comes out as 4294967295. Converted straight to 64 bits it would be 18446744073709551615.
    return v < 0 ? static_cast<unsigned long long>(static_cast<std::uint32_t>(v)) : static_cast<unsigned long long>(v);
}

struct Line {
    const char* label;
    const char* name;  // the snmp counter, or null for a value given by the report
};

// A block's lines, or false when one of its counters is missing.
bool CounterLines(const plat::SnmpTable& snmp, const char* block, const std::vector<Line>& lines,
                  const std::vector<long long>& given, std::string& out)
{
    size_t g = 0;
    // Collected apart from out, so a missing counter halfway leaves the caller's string as it was.
    std::string text;
    for (const Line& l : lines) {
        long long v = 0;
        if (l.name) {
            const auto found = plat::SnmpValue(snmp, block, l.name);
            if (!found)
                return false;
            v = *found;
        } else {
            // Lines with a null name take the given values in order, so both lists must agree in
            // number and sequence; at() throws if given is too short.
            v = given.at(g++);
        }
        text += plat::Format("      %-28s= %llu\n", l.label, Counter(v));
    }
    out += text;
    return true;
}

int Ipv4AddressCount(const std::vector<plat::InterfaceInfo>& ifs)
{
    int n = 0;
    // Counts addresses, not interfaces: two interfaces with one and three addresses give 4.
    for (const auto& i : ifs)
        n += static_cast<int>(i.addresses.size());
    return n;
}

const char* TcpStateName(int state)
{
    static const char* const kNames[] = {"ESTAB",      "SYN_SENT", "SYN_RCVD",   "FIN_WAIT1", "FIN_WAIT2", "TIME_WAIT",
                                         "CLOSED",     "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING",   "SYN_RCVD"};
    // States count from 1, so state 1 is entry 0, "ESTAB", and state 10 is entry 9, "LISTEN", the
    // one kTcpListen stands for. Anything outside 1 to 12 gives null, which callers must test.
    return state >= 1 && state <= 12 ? kNames[state - 1] : nullptr;
}

constexpr int kTcpListen = 10;

void SortRows(std::vector<plat::SocketRow>& rows)
{
    // Orders by local address, then local port, then the remote pair. The state is not compared,
    // so rows alike in all four values come in no fixed order.
    std::sort(rows.begin(), rows.end(), [](const plat::SocketRow& a, const plat::SocketRow& b) {
        return std::tie(a.localAddr, a.localPort, a.remoteAddr, a.remotePort)
               < std::tie(b.localAddr, b.localPort, b.remoteAddr, b.remotePort);
    });
}

} // namespace

std::string IPStatReportText(const NetReportSource& src)
{
    std::string out = "-- Internet Protocol Statistics --\n";
    plat::SnmpTable snmp;
    // The tables are read up front and their failures kept apart: a missing UDP table costs only
    // the UDP block, a missing snmp table all four.
    const bool haveSnmp = plat::ReadSnmp(src.root, snmp);
    std::vector<plat::RouteRow> routes;
    std::vector<plat::SocketRow> tcp, udp;
    std::vector<plat::InterfaceInfo> ifs;
    const bool haveRoutes = plat::ReadRouteTable(src.root, routes);
    const bool haveTcp = plat::ReadTcpTable(src.root, tcp);
    const bool haveUdp = plat::ReadUdpTable(src.root, udp);
    const int ifCount = plat::InterfaceCount();
    // A negative interface count is a failure as well, and must not reach the report, where
    // Counter would turn it into a huge number.
    const bool haveIfs = plat::ReadInterfaces(ifs) && ifCount >= 0;

    std::string block = "\nInternet Protocol Statistics:\n";
    // The block already holds its title and CounterLines appends to it; on failure the error line
    // replaces title and all. The four given values fill the null lines in order: routing discards
    // (always 0), interfaces, addresses, routes.
    if (!haveSnmp || !haveRoutes || !haveIfs
        || !CounterLines(snmp, "Ip",
                         {{"IP Forwarding", "Forwarding"},
                          {"Default Time-To-Live (TTL)", "DefaultTTL"},
                          {"Packets Received", "InReceives"},
                          {"Received Header Errors", "InHdrErrors"},
                          {"Received Address Errors", "InAddrErrors"},
                          {"Packets Forwarded", "ForwDatagrams"},
                          {"Packets Unknown Protocols", "InUnknownProtos"},
                          {"Packets Received Discarded", "InDiscards"},
                          {"Packets Received Delivered", "InDelivers"},
                          {"Output Requests", "OutRequests"},
                          {"Routing Discards", nullptr},
                          {"Sent Packets Discarded", "OutDiscards"},
                          {"Sent Packets No Route", "OutNoRoutes"},
                          {"Packet Frags No Arrival", "ReasmTimeout"},
                          {"Reassembly Required", "ReasmReqds"},
                          {"Reassembly Successful", "ReasmOKs"},
                          {"Reassembly Failed", "ReasmFails"},
                          {"Successful Fragments", "FragOKs"},
                          {"Failed Fragments", "FragFails"},
                          {"Created Fragments", "FragCreates"},
                          {"Computer Interfaces", nullptr},
                          {"Computer IP addresses", nullptr},
                          {"Routes In Routing Table", nullptr}},
                         {0, ifCount, Ipv4AddressCount(ifs), static_cast<long long>(routes.size())}, block))
        block = "IpStat: error in getting ip statistics.\n";
    out += block;

    block = "\nTCP Statistics:\n";
    // The total is the number of rows in the table, whatever their state, and so can differ from
    // "Current Connections", which is the CurrEstab counter.
    if (!haveSnmp || !haveTcp
        || !CounterLines(snmp, "Tcp",
                         {{"Time-Out Algorithm", "RtoAlgorithm"},
                          {"Minimum Time-Out", "RtoMin"},
                          {"Maximum Time-Out", "RtoMax"},
                          {"Maximum Connections", "MaxConn"},
                          {"Active Opens", "ActiveOpens"},
                          {"Passive Opens", "PassiveOpens"},
                          {"Failed Attempts", "AttemptFails"},
                          {"Reset Connections", "EstabResets"},
                          {"Current Connections", "CurrEstab"},
                          {"Segments Received", "InSegs"},
                          {"Segments Sent", "OutSegs"},
                          {"Segments Retransmitted", "RetransSegs"},
                          {"Incoming Errors", "InErrs"},
                          {"Outgoing Resets", "OutRsts"},
                          {"Total Connections", nullptr}},
                         {static_cast<long long>(tcp.size())}, block))
        block = "IpStat: error in getting tcp statistics.\n";
    out += block;

    block = "\nUDP Statistics:\n";
    // The number of listeners is the row count of the UDP table, so this block needs that table
    // besides the counters.
    if (!haveSnmp || !haveUdp
        || !CounterLines(snmp, "Udp",
                         {{"Datagrams Received", "InDatagrams"},
                          {"No Ports", "NoPorts"},
                          {"Received Errors", "InErrors"},
                          {"Datagrams Sent", "OutDatagrams"},
                          {"Number of Listeners", nullptr}},
                         {static_cast<long long>(udp.size())}, block))
        block = "IpStat: error in getting udp statistics.\n";
    out += block;

    // Each label goes with the stem of two counters: "Msgs" is looked up as InMsgs for the receive
    // column and OutMsgs for the transmit column.
    static const char* const kIcmp[][2] = {
        {"Messages", "Msgs"},           {"Errors", "Errors"},
        {"Dest Unreachable", "DestUnreachs"}, {"Time Exceeded", "TimeExcds"},
        {"Parameter Problems", "ParmProbs"}, {"Source Quenches", "SrcQuenchs"},
        {"Redirects", "Redirects"},     {"Echos", "Echos"},
        {"Echo Replies", "EchoReps"},   {"Timestamps", "Timestamps"},
        {"Timestamp Replies", "TimestampReps"}, {"Address Masks", "AddrMasks"},
        {"Address Mask Replies", "AddrMaskReps"}};
    block = plat::Format("\n%s     %10s %10s\n", "ICMP Statistics:", "Receive", "Transmit");
    bool icmpOk = haveSnmp;
    for (const auto& n : kIcmp) {
        if (!icmpOk)
            break;
        const auto in = plat::SnmpValue(snmp, "Icmp", std::string("In") + n[1]);
        const auto outv = plat::SnmpValue(snmp, "Icmp", std::string("Out") + n[1]);
        // One missing counter of either direction is enough to stop the loop and put the error
        // line in place of the whole block.
        icmpOk = in && outv;
        if (icmpOk)
            block += plat::Format("%20s %10llu %10llu\n", n[0], Counter(*in), Counter(*outv));
    }
    out += icmpOk ? block : "IpStat: error in getting icmp statistics.\n";
    return out;
}

std::string NetConReportText(const NetReportSource& src)
{
    std::string out = CMainDoc::Spaces(25) + "-- Network Connections -- \n\n";
    std::vector<plat::SocketRow> tcp;
    // Without the TCP table the report ends here and the UDP part is not tried; a failed UDP read
    // further down keeps the TCP rows already written.
    if (!plat::ReadTcpTable(src.root, tcp))
        return out + "Ipstat: Couldn't get tcp connection table.\n";
    SortRows(tcp);
    out += "TCP Connections:\n";
    out += plat::Format("%20s %10s %20s %10s     %s\n", "Local Address", "   Port", "Remote Address", " Port", "State");
    for (const plat::SocketRow& r : tcp) {
        const char* name = TcpStateName(r.state);
        if (!name)
            out += "Error: unknown state!\n";
        // A row of unknown state is still printed, after its error line and with the state left
        // blank. A listening row shows remote port 0 whatever the table holds.
        out += plat::Format("%20s %10u %20s %10u     %s\n", plat::DottedAddress(r.localAddr).c_str(), unsigned(r.localPort),
                            plat::DottedAddress(r.remoteAddr).c_str(), r.state == kTcpListen ? 0u : unsigned(r.remotePort),
                            name ? name : "");
    }
    out += "\r\r";
    std::vector<plat::SocketRow> udp;
    if (!plat::ReadUdpTable(src.root, udp))
        return out + "Ipstat: Couldn't get udp table.\n";
    SortRows(udp);
    out += "UDP Connections:\n";
    out += plat::Format("%20s %10s\n", "Local Address", "  Port");
    for (const plat::SocketRow& r : udp)
        out += plat::Format("%20s %10u \n", plat::DottedAddress(r.localAddr).c_str(), unsigned(r.localPort));
    return out;
}

bool NetTablesSupported(const NetReportSource& src)
{
    plat::SnmpTable snmp;
    std::vector<plat::RouteRow> routes;
    // Only the success of the two reads counts. The tables themselves are dropped, and
    // IPConfigReportText reads them again for its values.
    return plat::ReadSnmp(src.root, snmp) && plat::ReadRouteTable(src.root, routes);
}

std::string IPConfigReportText(const NetReportSource& src)
{
    if (!NetTablesSupported(src))
        return "-- IP Configuration -- \n\nNOT Supported with this Operating System \n";
    std::vector<plat::InterfaceInfo> ifs;
    // If no interfaces come back, adapter stays null: the adapter's fields are left blank and a
    // closing line says so.
    plat::ReadInterfaces(ifs);
    // The adapter: the first interface (by index) that is up, not loopback, with an IPv4 address.
    const plat::InterfaceInfo* adapter = nullptr;
    // The pointer refers into ifs, which must therefore stay unchanged until the report is done.
    // The test for null keeps the first match.
    for (const auto& i : ifs)
        if (!adapter && i.up && !i.loopback && !i.addresses.empty())
            adapter = &i;
    std::string description, mac, mask, addresses, gateway;
    if (adapter) {
        description = adapter->name;
        // A hardware address shorter than six bytes leaves the field blank and avoids reading past
        // its end.
        if (adapter->mac.size() >= 6)
            mac = plat::Format("%02X-%02X-%02X-%02X-%02X-%02X", adapter->mac[0], adapter->mac[1], adapter->mac[2],
                               adapter->mac[3], adapter->mac[4], adapter->mac[5]);
        // The mask shown belongs to the first address only, though all addresses are listed.
        // front() is valid because an adapter without addresses is not chosen.
        mask = plat::DottedAddress(adapter->addresses.front().second);
        for (size_t k = 0; k < adapter->addresses.size(); ++k)
            addresses += (k ? "\r\n" : "") + plat::DottedAddress(adapter->addresses[k].first);
        std::vector<plat::RouteRow> routes;
        plat::ReadRouteTable(src.root, routes);
        // Among this adapter's default routes (destination and mask both 0) the lowest metric
        // wins, and the first one on a tie: metrics 100, 50, 50 select the second.
        int best = INT_MAX;
        for (const auto& r : routes)
            if (r.iface == adapter->name && r.dest == 0 && r.mask == 0 && r.metric < best) {
                best = r.metric;
                gateway = plat::DottedAddress(r.gateway);
            }
    }
    // Zeroed, with one byte held back from gethostname, so a name that fills the buffer is still
    // terminated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    plat::ResolverConf conf;
    plat::ReadResolverConf(src.resolvConf, conf);
    // The domain entry goes first, then the first search entry, and with neither the suffix is
    // blank.
    const std::string domain = !conf.domain.empty() ? conf.domain : (conf.search.empty() ? "" : conf.search.front());
    std::string dns;
    for (size_t k = 0; k < conf.nameservers.size(); ++k)
        dns += (k ? "\r\n" : "") + conf.nameservers[k];
    plat::SnmpTable snmp;
    plat::ReadSnmp(src.root, snmp);
    // A missing counter reads as 0 and shows "No"; only the value 1 shows "Yes".
    const bool routing = plat::SnmpValue(snmp, "Ip", "Forwarding").value_or(0) == 1;

    std::string out = "-- IP Configuration -- \n\n";
    out += std::string("Host Name ............: ") + host + "\n";
    out += "Primary DNS Suffix ...: " + domain + "\n";
    out += "Node Type ............: Unknown\n";
    out += std::string("IP Routing Enabled ...: ") + (routing ? "Yes" : "No") + "\n";
    out += "WINS Proxy Enabled ...: No\n";
    out += "\n\n";
    out += "Description ..........: " + description + "\n";
    out += "Physical Address .....: " + mac + "\n";
    out += "DHCP Enabled .........: N/A\n";
    out += "IP Address ...........: " + addresses + "\n";
    out += "Subnet Mask ..........: " + mask + "\n";
    out += "Default Gateway ......: " + gateway + "\n";
    out += "DNS Servers ..........: " + dns + "\n";
    if (!adapter)
        out += "No adapter information exists for the local computer\n";
    return out;
}

// ---------------------------------------------------------------- views

namespace {
bool g_bFirstReportsHeld = false;
std::vector<QPointer<CNetReportView>>& HeldFirstReports()
{
    // Guarded pointers, since a view may be destroyed while its first report waits; its entry then
    // reads as null.
    static std::vector<QPointer<CNetReportView>> views;
    return views;
}
} // namespace

CNetReportView::CNetReportView(ReportKind kind, QWidget* parent) : CColorRichView(kind, parent)
{
    // Rows are read across: a narrow window scrolls instead of wrapping them.
    setLineWrapMode(QTextEdit::NoWrap);
}

void CNetReportView::OnInitialUpdate()
{
    // Made once: a later update (a reload) keeps the report on show.
    if (m_bBuilt)
        return;
    m_bBuilt = true;
    // Set before the test for holding, because TypeFirstReport does nothing without it, whether
    // called from here or at the release.
    m_bFirstPending = true;
    if (g_bFirstReportsHeld) {
        HeldFirstReports().emplace_back(this);
        return;
    }
    TypeFirstReport();
}

void CNetReportView::TypeFirstReport()
{
    // The report may have been typed in another way during the hold, by TypeReport or
    // ShowLoggedReport; both clear the flag, so it isn't typed again here.
    if (!m_bFirstPending)
        return;
    // Cleared before the typing, so a call that comes in meanwhile returns at once.
    m_bFirstPending = false;
    ClearText();
    TypeReport();
    ScrollToTop();
    setFocus();
}

void CNetReportView::HoldFirstReports() { g_bFirstReportsHeld = true; }

void CNetReportView::ReleaseFirstReports()
{
    // Lowered before the loop, so a view initialised from now on types its report directly and
    // doesn't join a list already being emptied.
    g_bFirstReportsHeld = false;
    std::vector<QPointer<CNetReportView>> views;
    // The loop works on its own copy and the shared list is left empty, so nothing done while
    // typing can disturb the iteration.
    views.swap(HeldFirstReports());
    // The closing flag is read again for each view, so a close that begins during one report stops
    // those after it.
    for (const QPointer<CNetReportView>& v : views)
        if (v && !g_bAppClosing.load())
            v->TypeFirstReport();
}

void CNetReportView::LogFreshReport()
{
    // A kind without a log base has no log, so nothing is kept for later showing either.
    if (!Style().logBase)
        return;
    // The text is kept so that ShowLoggedReport types exactly what was logged; building it again
    // could give other counters.
    m_strLogged = ReportText();
    LogTypedText(m_strLogged);
    m_bLoggedPending = true;
}

void CNetReportView::ShowLoggedReport()
{
    if (!m_bLoggedPending)
        return;
    m_bLoggedPending = false;
    // The logged text takes the place of a first report still waiting, which would otherwise clear
    // it and type a newer one.
    m_bFirstPending = false;
    const std::string text = std::move(m_strLogged);
    // A moved-from string has no defined content, so it is emptied explicitly.
    m_strLogged.clear();
    ClearText();
    TypeText(text);
    ScrollToTop();
}

void CNetReportView::TypeReport()
{
    // A fresh report overtakes both pending ones: the held first report and the logged copy are
    // dropped before typing starts.
    m_bFirstPending = false;
    m_bLoggedPending = false;
    m_strLogged.clear();
    TypeText(ReportText());
}

void CNetReportView::OnClear()
{
    // The log is written only for a kind that has a log base; the view's text itself isn't cleared
    // here.
    if (Style().logBase)
        SaveToLog();
}

CIPConfigView::CIPConfigView(QWidget* parent) : CNetReportView(ReportKind::IPConfig, parent) {}
CIPConfigView::~CIPConfigView()
{
    // Another view of this kind may have registered since, and its pointer must survive this one's
    // end.
    if (g_pIPConfigView == this)
        g_pIPConfigView = nullptr;
}
void CIPConfigView::OnInitialUpdate()
{
    // Registered before the base call, which may type the whole report before it returns.
    g_pIPConfigView = this;
    CNetReportView::OnInitialUpdate();
}
// Types a fresh report without clearing the view first, and leaves the pending flags as they are.
void CIPConfigView::ShowConfiguration() { TypeText(ReportText(), TypeDispatch::Never); }

CNetworkConnectionView::CNetworkConnectionView(QWidget* parent) : CNetReportView(ReportKind::NetworkConnection, parent) {}
CNetworkConnectionView::~CNetworkConnectionView()
{
    if (g_pNetworkConnectionView == this)
        g_pNetworkConnectionView = nullptr;
}
void CNetworkConnectionView::OnInitialUpdate()
{
    // Runs at each update, while the base class builds the report only once, so an update also
    // makes this view the registered one again.
    g_pNetworkConnectionView = this;
    CNetReportView::OnInitialUpdate();
}

CIPStatView::CIPStatView(QWidget* parent) : CNetReportView(ReportKind::IPStat, parent) {}
CIPStatView::~CIPStatView()
{
    // Compared first for the same reason as in the other two views: only the registered view
    // resets the pointer.
    if (g_pIPStatView == this)
        g_pIPStatView = nullptr;
}
void CIPStatView::OnInitialUpdate()
{
    g_pIPStatView = this;
    CNetReportView::OnInitialUpdate();
}
