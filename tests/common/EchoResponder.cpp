/*
 * Answers pings from user space at chosen times. The constructor turns the kernel's echo answers
 * off, starts a thread and waits until that thread has tried to open its raw socket. Run then
 * turns between reading requests into a queue sorted by due time and sending what has come due,
 * while atomics carry the stop flag and the counts between the threads. The destructor joins the
 * thread before it turns the kernel's answers back on, so the two do not answer side by side.
 */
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

EchoResponder::Replies OneMessage(EchoResponder::Reply reply)
{
    // An empty maker must stay empty: wrapped in the lambda it would look set to Run, which would
    // then call an empty std::function and throw.
    if (!reply)
        return {};
    return [reply = std::move(reply)](const std::vector<std::uint8_t>& datagram) {
        std::vector<EchoResponder::Message> out;
        std::vector<std::uint8_t> m = reply(datagram);
        if (!m.empty())
            out.push_back({0, std::move(m)});
        return out;
    };
}
} // namespace

// Sums 16-bit words as they lie in memory, so the result is stored with memcpy and no byte swap.
// On a little-endian machine the bytes 08 00 00 00 give 8, then 0xFFF7, stored as F7 FF. A
// checksum field inside the bytes must be zero beforehand.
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
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> QuotingMessage(std::uint8_t type, std::uint8_t code,
                                         const std::vector<std::uint8_t>& datagram, std::uint32_t word)
{
    // The low nibble counts 32-bit words: 0x45 gives 20 header bytes, so 28 are quoted and the
    // message has 36. The datagram must not be empty, since its first byte is read.
    const size_t ihl = static_cast<size_t>(datagram[0] & 0x0F) * 4;
    const size_t quoted = std::min(datagram.size(), ihl + 8);
    std::vector<std::uint8_t> m(8 + quoted, 0);
    m[0] = type;
    m[1] = code;
    std::memcpy(&m[4], &word, 4);
    std::copy_n(datagram.begin(), quoted, m.begin() + 8);
    const std::uint16_t sum = IcmpChecksum(m.data(), m.size());
    std::memcpy(&m[2], &sum, 2);
    return m;
}

int SetEchoIgnored(const std::string& ns, bool ignored)
{
    return test::Run(TestNet::In(ns, std::string("sysctl -qw net.ipv4.icmp_echo_ignore_all=") + (ignored ? "1" : "0")));
}

EchoResponder::EchoResponder(const std::string& ns, int delayMs, Reply reply)
    : EchoResponder(ns, delayMs, OneMessage(std::move(reply)))
{
}

EchoResponder::EchoResponder(const std::string& ns, int delayMs, Replies replies)
    : m_ns(ns), m_delayMs(delayMs), m_replies(std::move(replies))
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
    // Stored before m_ready, so a constructor that sees m_ready also sees the final result,
    // failure included.
    m_ok = fd >= 0;
    m_ready = true;
    if (fd < 0)
        return;
    struct Due {
        Clock::time_point when;
        std::vector<std::uint8_t> reply;
        sockaddr_in to;
    };
    std::deque<Due> queue;  // in order of due time
    // Bounded like every loop of the tests: no responder outlives a few minutes.
    const auto end = Clock::now() + std::chrono::minutes(5);
    while (!m_stop && Clock::now() < end) {
        int waitMs = 20;
        if (!queue.empty()) {
            // Due in 7 ms waits 7, due in 300 waits 20, and overdue by 5 waits 0; a negative
            // timeout would make poll block without limit.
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
                // Taken before the maker runs, so time spent there does not add to the delay.
                const auto due = Clock::now() + std::chrono::milliseconds(m_delayMs);
                std::vector<Message> answer;
                if (m_replies) {
                    answer = m_replies(std::vector<std::uint8_t>(buf, buf + n));
                } else {
                    std::vector<std::uint8_t> reply(buf + ihl, buf + n);
                    reply[0] = 0;  // echo reply, everything else as asked
                    reply[2] = reply[3] = 0;
                    const std::uint16_t sum = IcmpChecksum(reply.data(), reply.size());
                    std::memcpy(&reply[2], &sum, 2);
                    answer.push_back({0, std::move(reply)});
                }
                for (Message& m : answer) {
                    if (m.bytes.empty())
                        continue;
                    Due d {due + std::chrono::milliseconds(m.afterMs), std::move(m.bytes), from};
                    // upper_bound puts equal times behind those already queued, so messages due
                    // together leave in the order they came.
                    auto at = std::upper_bound(queue.begin(), queue.end(), d.when,
                                               [](Clock::time_point t, const Due& q) { return t < q.when; });
                    queue.insert(at, std::move(d));
                }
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
