#pragma once
// The kernel's IPv4 tables and counters of the calling thread's network namespace, read from
// a proc root (/proc/thread-self unless a test gives a fixture directory), and the interface
// list, addresses and resolver file the IP reports use.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat {

constexpr const char* kProcNetRoot = "/proc/thread-self";

// One header/value pair of <root>/net/snmp per protocol ("Ip", "Icmp", "Tcp", "Udp", ...):
// counter name to its value as the kernel wrote it (signed: Tcp MaxConn is -1).
using SnmpBlock = std::map<std::string, long long>;
using SnmpTable = std::map<std::string, SnmpBlock>;
// Parses the text of a net/snmp file; a header without its value line is left out.
SnmpTable ParseSnmp(const std::string& text);
bool ReadSnmp(const std::string& root, SnmpTable& out);
// The counter of a block, when both are there.
std::optional<long long> SnmpValue(const SnmpTable& t, const std::string& block, const std::string& name);

// A row of net/tcp or net/udp: addresses in host order (127.0.0.1 is 0x7f000001).
struct SocketRow {
    std::uint32_t localAddr = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddr = 0;
    std::uint16_t remotePort = 0;
    int state = 0;
};
// Parses the text of a net/tcp or net/udp file (its heading line skipped, malformed rows too).
std::vector<SocketRow> ParseSocketTable(const std::string& text);
bool ReadTcpTable(const std::string& root, std::vector<SocketRow>& rows);
bool ReadUdpTable(const std::string& root, std::vector<SocketRow>& rows);

// A row of net/route: destination, gateway and mask in host order.
struct RouteRow {
    std::string iface;
    std::uint32_t dest = 0;
    std::uint32_t gateway = 0;
    std::uint32_t mask = 0;
    unsigned flags = 0;
    int metric = 0;
};
std::vector<RouteRow> ParseRouteTable(const std::string& text);
bool ReadRouteTable(const std::string& root, std::vector<RouteRow>& rows);

// Dotted text of a host-order address.
std::string DottedAddress(std::uint32_t hostOrder);

// The interfaces as the kernel lists them (getifaddrs and if_nameindex, this thread's namespace).
struct InterfaceInfo {
    unsigned index = 0;
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<std::uint8_t> mac;                                     // from AF_PACKET
    std::vector<std::pair<std::uint32_t, std::uint32_t>> addresses;  // IPv4 address, mask (host order)
};
// By index, lowest first; false when the list cannot be read.
bool ReadInterfaces(std::vector<InterfaceInfo>& out);
// if_nameindex's count, -1 when it fails.
int InterfaceCount();

// What a resolver file says: its "domain", its "search" names and every "nameserver".
struct ResolverConf {
    std::string domain;
    std::vector<std::string> search;
    std::vector<std::string> nameservers;
};
ResolverConf ParseResolverConf(const std::string& text);
bool ReadResolverConf(const std::string& path, ResolverConf& out);

} // namespace plat
