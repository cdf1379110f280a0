/*
 * Turns kernel tables, counters and a resolver file from text into rows and maps, and asks the C
 * library for the interface list. Each file reader loads the whole text and hands it to a parser
 * that touches no file, so the parsers work on text from anywhere. A file that cannot be read
 * gives false and leaves the caller's output as it was; ReadInterfaces instead clears its output
 * first. The parsers have no error result: a line they cannot use is skipped and the rest still
 * counts.
 */
#include "platform/NetTables.h"

#include "platform/Files.h"
#include "platform/Format.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace plat {

namespace {

constexpr size_t kTableCap = 64u << 20;

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Takes the whole word or nothing: "1F" gives 31, "1G" is refused because the end pointer stops
// short of the terminator. Sixteen digits fill 64 bits exactly, so the length limit keeps strtoull
// from overflowing. v may have changed even when the result is false.
bool Hex(const std::string& s, unsigned long long& v)
{
    if (s.empty() || s.size() > 16)
        return false;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 16);
    return end && *end == '\0';
}

// "0100007F:1388": the address as the kernel keeps it (network order), the port in host order.
bool AddrPort(const std::string& s, std::uint32_t& addr, std::uint16_t& port)
{
    const size_t colon = s.find(':');
    unsigned long long a = 0, p = 0;
    // The colon must be at index 8, which demands exactly eight address digits; a missing colon
    // (npos) or a longer IPv6 address fails here too.
    if (colon != 8 || !Hex(s.substr(0, 8), a) || !Hex(s.substr(colon + 1), p) || p > 0xFFFF)
        return false;
    // On a little-endian machine "0100007F" is read as 0x0100007F, and ntohl makes it 0x7F000001,
    // 127.0.0.1. The port needs no swap: "1388" is 5000 as it stands.
    addr = ntohl(static_cast<std::uint32_t>(a));
    port = static_cast<std::uint16_t>(p);
    return true;
}

bool ReadTable(const std::string& path, std::string& text) { return ReadWholeFile(path, text, nullptr, kTableCap); }

} // namespace

SnmpTable ParseSnmp(const std::string& text)
{
    SnmpTable out;
    const std::vector<std::string> lines = TextLines(text);
    // Looks at each line together with the next; writing the bound as i + 1 keeps it right for an
    // empty list, where size() - 1 would wrap.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::vector<std::string> head = Words(lines[i]);
        std::vector<std::string> vals = Words(lines[i + 1]);
        if (head.empty() || vals.empty() || head[0] != vals[0] || head[0].back() != ':')
            continue;
        // A header's values follow it; both start with the block's name.
        bool numeric = vals.size() > 1;
        // Two neighbouring lines with the same name may both be headers. A word that is not a
        // number shows this, and the second line is then tried as a header in its turn.
        for (size_t k = 1; k < vals.size() && numeric; ++k) {
            char* end = nullptr;
            std::strtoll(vals[k].c_str(), &end, 10);
            numeric = end && *end == '\0';
        }
        if (!numeric || head.size() != vals.size())
            continue;
        // The key loses its colon: "Tcp:" is stored as "Tcp". A block that comes twice is merged,
        // the later value winning for a repeated counter.
        SnmpBlock& b = out[head[0].substr(0, head[0].size() - 1)];
        for (size_t k = 1; k < head.size(); ++k)
            b[head[k]] = std::strtoll(vals[k].c_str(), nullptr, 10);
        // Steps over the value line just used, so the loop's own increment lands on the next
        // header.
        ++i;
    }
    return out;
}

bool ReadSnmp(const std::string& root, SnmpTable& out)
{
    std::string text;
    if (!ReadTable(root + "/net/snmp", text))
        return false;
    out = ParseSnmp(text);
    return true;
}

// Uses find, not [], so a lookup adds nothing to the table and a missing counter stays distinct
// from one that is 0.
std::optional<long long> SnmpValue(const SnmpTable& t, const std::string& block, const std::string& name)
{
    const auto b = t.find(block);
    if (b == t.end())
        return std::nullopt;
    const auto v = b->second.find(name);
    if (v == b->second.end())
        return std::nullopt;
    return v->second;
}

std::vector<SocketRow> ParseSocketTable(const std::string& text)
{
    std::vector<SocketRow> out;
    const std::vector<std::string> lines = TextLines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> w = Words(lines[i]);
        SocketRow r;
        unsigned long long st = 0;
        // Words 1 to 3 are the local end, the remote end and the state in hex ("0A" is 10); word 0
        // is not used. A failed test may leave r half filled, but it is dropped with the row.
        if (w.size() < 4 || !AddrPort(w[1], r.localAddr, r.localPort) || !AddrPort(w[2], r.remoteAddr, r.remotePort)
            || !Hex(w[3], st) || st > 255)
            continue;
        r.state = static_cast<int>(st);
        out.push_back(r);
    }
    return out;
}

bool ReadTcpTable(const std::string& root, std::vector<SocketRow>& rows)
{
    std::string text;
    if (!ReadTable(root + "/net/tcp", text))
        return false;
    rows = ParseSocketTable(text);
    return true;
}

bool ReadUdpTable(const std::string& root, std::vector<SocketRow>& rows)
{
    std::string text;
    if (!ReadTable(root + "/net/udp", text))
        return false;
    rows = ParseSocketTable(text);
    return true;
}

std::vector<RouteRow> ParseRouteTable(const std::string& text)
{
    std::vector<RouteRow> out;
    const std::vector<std::string> lines = TextLines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> w = Words(lines[i]);
        unsigned long long dest = 0, gw = 0, flags = 0, mask = 0;
        // The mask is word 7, so a row needs at least eight words; further columns are ignored.
        if (w.size() < 8 || !Hex(w[1], dest) || !Hex(w[2], gw) || !Hex(w[3], flags) || !Hex(w[7], mask))
            continue;
        RouteRow r;
        r.iface = w[0];
        r.dest = ntohl(static_cast<std::uint32_t>(dest));
        r.gateway = ntohl(static_cast<std::uint32_t>(gw));
        r.flags = static_cast<unsigned>(flags);
        // Swapped like the addresses: on a little-endian machine "00FFFFFF" becomes 0xFFFFFF00,
        // 255.255.255.0.
        r.mask = ntohl(static_cast<std::uint32_t>(mask));
        // The metric is decimal, unlike the hex columns around it.
        r.metric = std::atoi(w[6].c_str());
        out.push_back(r);
    }
    return out;
}

bool ReadRouteTable(const std::string& root, std::vector<RouteRow>& rows)
{
    std::string text;
    if (!ReadTable(root + "/net/route", text))
        return false;
    rows = ParseRouteTable(text);
    return true;
}

std::string DottedAddress(std::uint32_t hostOrder)
{
    in_addr a {};
    a.s_addr = htonl(hostOrder);
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool ReadInterfaces(std::vector<InterfaceInfo>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    // getifaddrs gives a node per address, so one interface can come several times; this finds its
    // row by name or adds one. The reference holds only until the next call, since push_back may
    // move the rows.
    auto entry = [&](const char* name) -> InterfaceInfo& {
        for (InterfaceInfo& i : out)
            if (i.name == name)
                return i;
        InterfaceInfo i;
        i.name = name;
        i.index = ::if_nametoindex(name);
        out.push_back(i);
        return out.back();
    };
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        InterfaceInfo& i = entry(a->ifa_name);
        i.up = i.up || (a->ifa_flags & IFF_UP);
        i.loopback = i.loopback || (a->ifa_flags & IFF_LOOPBACK);
        // An interface can have no address at all; testing this after the flags keeps it in the
        // list.
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // The hardware length is capped at the size of sll_addr, so the copy cannot run past
            // the array.
            i.mac.assign(ll->sll_addr, ll->sll_addr + std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr));
        } else if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            const auto* nm = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
            i.addresses.emplace_back(ntohl(in->sin_addr.s_addr), nm ? ntohl(nm->sin_addr.s_addr) : 0u);
        }
    }
    ::freeifaddrs(list);
    // Interfaces with equal indexes keep the order in which they were listed.
    std::stable_sort(out.begin(), out.end(), [](const InterfaceInfo& a, const InterfaceInfo& b) { return a.index < b.index; });
    return true;
}

int InterfaceCount()
{
    struct if_nameindex* list = ::if_nameindex();
    if (!list)
        return -1;
    int n = 0;
    // The array carries no length; an entry with index 0 ends it.
    while (list[n].if_index != 0)
        ++n;
    ::if_freenameindex(list);
    return n;
}

ResolverConf ParseResolverConf(const std::string& text)
{
    ResolverConf c;
    for (const std::string& line : TextLines(text)) {
        const std::vector<std::string> w = Words(line);
        // The size test comes first, so w[0] exists, and a keyword without a value is ignored like
        // a comment.
        if (w.size() < 2 || w[0][0] == '#' || w[0][0] == ';')
            continue;
        // The last "domain" or "search" line wins, as the resolver reads them.
        if (w[0] == "domain") {
            c.domain = w[1];
        } else if (w[0] == "search") {
            // A later search line replaces the whole list, whereas nameserver lines add up in file
            // order.
            c.search.assign(w.begin() + 1, w.end());
        } else if (w[0] == "nameserver") {
            c.nameservers.push_back(w[1]);
        }
    }
    return c;
}

bool ReadResolverConf(const std::string& path, ResolverConf& out)
{
    std::string text;
    if (!ReadWholeFile(path, text, nullptr, 1u << 20))
        return false;
    out = ParseResolverConf(text);
    return true;
}

} // namespace plat
