#include "NetHelpers.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

std::uint32_t Rd32(const std::string& s, size_t at, bool swap)
{
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return swap ? __builtin_bswap32(v) : v;
}

// RFC 1071 over bytes in memory order, as the stack checks it.
std::uint16_t Checksum(const std::uint8_t* p, size_t n)
{
    std::uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        std::uint16_t w;
        std::memcpy(&w, p + i, 2);
        sum += w;
    }
    if (n % 2) {
        std::uint8_t last[2] = {p[n - 1], 0};
        std::uint16_t w;
        std::memcpy(&w, last, 2);
        sum += w;
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::string EchoSetting(const std::string& ns, const char* value)
{
    return test::TestNet::In(ns, std::string("sysctl -qw net.ipv4.icmp_echo_ignore_all=") + value);
}

} // namespace

std::vector<std::uint8_t> ExtendedIcmpError(std::uint8_t type, std::uint8_t code,
                                            const std::vector<std::uint8_t>& original, int labels)
{
    constexpr size_t kQuoted = 128;  // RFC 4884: the original datagram padded to 128 bytes
    std::vector<std::uint8_t> m(8, 0);
    m[0] = type;
    m[1] = code;
    m[5] = kQuoted / 4;
    std::vector<std::uint8_t> quoted(original.begin(), original.begin() + std::min(original.size(), kQuoted));
    quoted.resize(kQuoted, 0);
    m.insert(m.end(), quoted.begin(), quoted.end());
    // Extension header: version 2, checksum over the whole structure.
    std::vector<std::uint8_t> ext = {0x20, 0, 0, 0};
    const size_t objectLength = 4 + 4 * static_cast<size_t>(labels);
    ext.push_back(static_cast<std::uint8_t>(objectLength >> 8));
    ext.push_back(static_cast<std::uint8_t>(objectLength & 0xFF));
    ext.push_back(1);  // class: MPLS label stack
    ext.push_back(1);  // c-type: incoming stack
    for (int i = 0; i < labels; ++i) {
        const std::uint32_t entry = (static_cast<std::uint32_t>(16000 + i) << 12) | (i + 1 == labels ? 0x100u : 0u) | 1u;
        for (int b = 3; b >= 0; --b)
            ext.push_back(static_cast<std::uint8_t>(entry >> (8 * b)));
    }
    const std::uint16_t extSum = Checksum(ext.data(), ext.size());
    std::memcpy(&ext[2], &extSum, 2);
    m.insert(m.end(), ext.begin(), ext.end());
    const std::uint16_t sum = Checksum(m.data(), m.size());
    std::memcpy(&m[2], &sum, 2);
    return m;
}

ExtendedErrorResponder::ExtendedErrorResponder(const std::string& ns, bool unreachable)
    : m_ns(ns), m_unreachable(unreachable)
{
    if (test::Run(EchoSetting(ns, "1")) != 0)
        return;
    m_thread = std::thread([this] { Run(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!m_ready && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

ExtendedErrorResponder::~ExtendedErrorResponder()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    test::Run(EchoSetting(m_ns, "0"));
}

std::vector<size_t> ExtendedErrorResponder::ErrorsSent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errors;
}

void ExtendedErrorResponder::Run()
{
    test::NetnsScope scope(m_ns);
    const int fd = scope.ok() ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
    m_ok = fd >= 0;
    m_ready = true;
    if (fd < 0)
        return;
    // Bounded like every loop of the tests.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        std::uint8_t buf[1500];
        sockaddr_in from {};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        const size_t ihl = n >= 20 ? static_cast<size_t>(buf[0] & 0x0F) * 4 : 0;
        if (n < 20 || static_cast<size_t>(n) < ihl + 8 || buf[ihl] != 8 /* echo request */)
            continue;
        const std::vector<std::uint8_t> original(buf, buf + n);
        std::vector<std::uint8_t> reply;
        if (buf[8] <= 1) {
            reply = ExtendedIcmpError(11, 0, original, 1);
        } else if (m_unreachable) {
            reply = ExtendedIcmpError(3, 1, original, 12);
        } else {
            reply.assign(buf + ihl, buf + n);
            reply[0] = 0;
            reply[2] = reply[3] = 0;
            const std::uint16_t sum = Checksum(reply.data(), reply.size());
            std::memcpy(&reply[2], &sum, 2);
        }
        if (::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from) > 0 &&
            reply[0] != 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_errors.push_back(reply.size() + 20);
        }
    }
    ::close(fd);
}

std::vector<std::vector<std::uint8_t>> ReadCaptureIpv4(const std::string& path)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::string f = test::ReadFile(path);
    if (f.size() < 24)
        return out;
    std::uint32_t magic;
    std::memcpy(&magic, f.data(), 4);
    bool swap = magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1;
    if (!swap && magic != 0xa1b2c3d4 && magic != 0xa1b23c4d)
        return out;
    std::uint32_t link = Rd32(f, 20, swap);
    size_t skip = link == 1 ? 14 : link == 113 ? 16 : 0;  // Ethernet, Linux cooked, raw IP
    for (size_t at = 24; at + 16 <= f.size();) {
        std::uint32_t incl = Rd32(f, at + 8, swap);
        at += 16;
        if (at + incl > f.size())
            break;
        if (incl > skip) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(f.data() + at + skip);
            out.emplace_back(p, p + (incl - skip));
        }
        at += incl;
    }
    return out;
}

} // namespace nettest
