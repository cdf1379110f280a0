#include "EchoResponder.h"

#include "TestNet.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

std::uint16_t IcmpChecksum(const std::uint8_t* p, size_t n)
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

int SetEchoIgnored(const std::string& ns, bool ignored)
{
    return test::Run(TestNet::In(ns, std::string("sysctl -qw net.ipv4.icmp_echo_ignore_all=") + (ignored ? "1" : "0")));
}

EchoResponder::EchoResponder(const std::string& ns, int delayMs, Reply reply)
    : m_ns(ns), m_delayMs(delayMs), m_reply(std::move(reply))
{
    if (SetEchoIgnored(ns, true) != 0)
        return;
    m_thread = std::thread([this] { Run(); });
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (!m_ready && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

EchoResponder::~EchoResponder()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    SetEchoIgnored(m_ns, false);
}

void EchoResponder::Run()
{
    NetnsScope scope(m_ns);
    const int fd = scope.ok() ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
    m_ok = fd >= 0;
    m_ready = true;
    if (fd < 0)
        return;
    struct Due {
        Clock::time_point when;
        std::vector<std::uint8_t> reply;
        sockaddr_in to;
    };
    std::deque<Due> queue;  // in arrival order, and so in order of due time
    // Bounded like every loop of the tests: no responder outlives a few minutes.
    const auto end = Clock::now() + std::chrono::minutes(5);
    while (!m_stop && Clock::now() < end) {
        int waitMs = 20;
        if (!queue.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().when - Clock::now()).count();
            waitMs = static_cast<int>(std::max<long long>(0, std::min<long long>(left, waitMs)));
        }
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0) {
            std::uint8_t buf[1500];
            sockaddr_in from {};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            const size_t ihl = n >= 20 ? static_cast<size_t>(buf[0] & 0x0F) * 4 : 0;
            if (n >= 20 && static_cast<size_t>(n) >= ihl + 8 && buf[ihl] == 8 /* echo request */) {
                ++m_received;
                Due d {Clock::now() + std::chrono::milliseconds(m_delayMs), {buf + ihl, buf + n}, from};
                if (m_reply) {
                    d.reply = m_reply(std::vector<std::uint8_t>(buf, buf + n));
                } else {
                    d.reply[0] = 0;  // echo reply, everything else as asked
                    d.reply[2] = d.reply[3] = 0;
                    const std::uint16_t sum = IcmpChecksum(d.reply.data(), d.reply.size());
                    std::memcpy(&d.reply[2], &sum, 2);
                }
                if (!d.reply.empty())
                    queue.push_back(std::move(d));
            }
        }
        while (!queue.empty() && queue.front().when <= Clock::now()) {
            const Due& d = queue.front();
            if (::sendto(fd, d.reply.data(), d.reply.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to) > 0)
                ++m_answered;
            queue.pop_front();
        }
    }
    ::close(fd);
}

} // namespace test
