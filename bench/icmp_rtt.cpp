// Round-trip times that CIcmpClient::Ping reports, against iputils ping on the same target
// with a fixed added delay (netem, when the kernel has it). Builds two namespaces of its own.
// Usage: bench_icmp_rtt [count] [delay-ms]   (root)
#include "net/IcmpClient.h"

#include "net/IcmpPacket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds two namespaces joined by a virtual cable, adds a delay between them, and measures the
// round trip first with CIcmpClient and then with the system ping. The delay comes from the
// kernel's netem when that can be set up, otherwise from a responder thread that answers in place
// of the target's kernel. Main enters the client namespace only for its own probes and then
// returns. Both sets of times are reduced to medians and compared. The responder is stopped and
// joined before the namespaces are deleted.
int Sh(const std::string& cmd, std::string* out = nullptr)
{
    // Error output is folded into the captured text. The result is the raw wait status, so only 0
    // means success, and -1 means the shell could not be started.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    std::string s;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        s.append(buf, n);
    int st = pclose(p);
    if (out)
        *out = s;
    return st;
}

// Takes a copy because it sorts. An even count averages the middle pair, so 1, 2, 4, 9 gives 3; an
// empty list gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Without netem: the target ignores echo itself, and this responder answers each request
// after the fixed delay, for both clients alike.
void DelayedResponder(const std::string& ns, int delayMs, std::atomic<bool>& stop, std::atomic<bool>& ready)
{
    // setns affects this thread alone, so the main thread's namespace is untouched.
    int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
        return;
    close(fd);
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0)
        return;
    // Raised only once the socket is open, so that main does not probe a target that cannot answer
    // yet.
    ready = true;
    std::vector<std::uint8_t> buf(2048);
    while (!stop) {
        pollfd p {s, POLLIN, 0};
        // The 100 ms limit lets the loop notice the stop flag even when no packets arrive.
        if (poll(&p, 1, 100) <= 0)
            continue;
        sockaddr_in from {};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(s, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        auto got = std::chrono::steady_clock::now();
        // A raw ICMP socket delivers the IP header too: at least 20 bytes, plus 8 for the ICMP
        // header.
        if (n < 28)
            continue;
        // The low four bits hold the header length in 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
        // Type 8, tested next, is an echo request.
        size_t ihl = static_cast<size_t>(buf[0] & 0x0F) * 4;
        if (static_cast<size_t>(n) < ihl + 8 || buf[ihl] != 8)
            continue;
        // Copies from the ICMP header onwards, so identifier, sequence number and data go back
        // unchanged, as the sender needs to match the reply.
        std::vector<std::uint8_t> reply(buf.begin() + static_cast<long>(ihl), buf.begin() + n);
        reply[0] = 0;
        // The checksum covers its own field, which must be zero while the sum is computed.
        reply[2] = reply[3] = 0;
        std::uint16_t sum = icmp::Checksum(reply.data(), reply.size());
        std::memcpy(&reply[2], &sum, 2);
        // Counted from the moment of receipt, so the time spent building the reply does not add to
        // the delay.
        std::this_thread::sleep_until(got + std::chrono::milliseconds(delayMs));
        sendto(s, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    close(s);
}

} // namespace

int main(int argc, char** argv)
{
    // Held to 1 to 1000: 5000 becomes 1000, and text that is not a number becomes 1.
    const int count = argc > 1 ? std::max(1, std::min(1000, std::atoi(argv[1]))) : 50;
    const int delay = argc > 2 ? std::max(0, std::min(1000, std::atoi(argv[2]))) : 20;
    if (geteuid() != 0) {
        std::printf("icmp_rtt: needs root (namespaces and raw sockets)\n");
        return 1;
    }
    const std::string base = "tlnb-" + std::to_string(getpid());
    const std::string c = base + "-c", t = base + "-t";
    const char* target = "10.202.1.2";
    // The chain stops at the first command that fails; the deletions at the end run either way and
    // clear up a partial setup.
    bool ok = Sh("ip netns add " + c) == 0 && Sh("ip netns add " + t) == 0
        && Sh("ip -n " + c + " link add b0 type veth peer name b1 netns " + t) == 0
        && Sh("ip -n " + c + " addr add 10.202.1.1/24 dev b0") == 0
        && Sh("ip -n " + t + " addr add 10.202.1.2/24 dev b1") == 0
        && Sh("ip -n " + c + " link set b0 up") == 0 && Sh("ip -n " + t + " link set b1 up") == 0;
    std::string why;
    // Set on the client's end only, so requests are delayed but replies are not, and a round trip
    // gains the delay once.
    bool delayed = ok && delay > 0
        && Sh("ip netns exec " + c + " tc qdisc add dev b0 root netem delay " + std::to_string(delay) + "ms", &why) == 0;

    std::atomic<bool> stop {false}, ready {false};
    std::thread responder;
    // The kernel must be told to ignore echo requests, or its own immediate replies would arrive
    // ahead of the delayed ones.
    if (ok && delay > 0 && !delayed
        && Sh("ip netns exec " + t + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1") == 0) {
        responder = std::thread(DelayedResponder, t, delay, std::ref(stop), std::ref(ready));
        // Waits at most 100 * 10 ms, about one second, for the responder.
        for (int i = 0; i < 100 && !ready; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::vector<double> ours, theirs;
    int codes = 0;
    if (ok) {
        // Keeps a handle on the current namespace so that the thread can return to it after the
        // probes.
        int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int ns = open(("/run/netns/" + c).c_str(), O_RDONLY | O_CLOEXEC);
        if (home >= 0 && ns >= 0 && setns(ns, CLONE_NEWNET) == 0) {
            struct Rec : CIcmpClient {
                std::vector<double>* out;
                void OnEchoReply() override
                {
                    // Type 0 is an echo reply; other answers, such as unreachable, add no time to
                    // the list.
                    if (m_byType == 0)
                        out->push_back(m_nRTT);
                }
            } client;
            client.out = &ours;
            client.m_nMaxTimeouts = count;
            codes = client.Ping(target, 2500, 64, 50, count);
            setns(home, CLONE_NEWNET);
        }
        if (ns >= 0)
            close(ns);
        if (home >= 0)
            close(home);

        std::string out;
        Sh("ip netns exec " + c + " ping -n -q -c 1 " + target);  // neighbour entry, as for our first probe
        Sh("ip netns exec " + c + " ping -n -s 64 -i 0.05 -c " + std::to_string(count) + " " + target, &out);
        // Reads the number after each "time=", so "time=20.3 ms" gives 20.3. The closing summary
        // writes "time" without the equals sign and is not picked up.
        for (size_t at = out.find("time="); at != std::string::npos; at = out.find("time=", at + 5))
            theirs.push_back(std::strtod(out.c_str() + at + 5, nullptr));
    }
    stop = true;
    if (responder.joinable())
        responder.join();
    Sh("ip netns del " + c);
    Sh("ip netns del " + t);
    if (!ok) {
        std::printf("icmp_rtt: could not build the namespaces\n");
        return 1;
    }
    double mo = Median(ours), mt = Median(theirs);
    // The temporary strings behind c_str() last until the whole statement ends, so printf can
    // still read them.
    std::printf("icmp_rtt: %d probes of 64 data bytes, added delay %s\n", count,
                delayed   ? (std::to_string(delay) + " ms (netem)").c_str()
                : ready ? (std::to_string(delay) + " ms (delaying responder; netem not available)").c_str()
                          : "none");
    std::printf("  Ping result %d, answers %zu, median RTT %.1f ms (whole milliseconds)\n", codes, ours.size(), mo);
    std::printf("  iputils ping answers %zu, median RTT %.3f ms\n", theirs.size(), mt);
    std::printf("  median difference (Ping - ping): %+.3f ms\n", mo - mt);
    return ours.empty() || theirs.empty() ? 1 : 0;
}
