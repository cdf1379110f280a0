#pragma once
// A host that answers late: in a namespace of the test network it answers every echo request
// after a fixed delay, while the namespace's own stack stays silent. Requests are answered in
// the order they came, each at its own time, so a probe never waits behind an earlier one.
// A reply maker can answer otherwise (an ICMP error, say), or with several messages at their
// own times (a router's redirect just before the host's reply).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test {

// RFC 1071 over bytes in memory order, as the stack checks it (the test helpers cannot reach
// the program's libraries).
std::uint16_t IcmpChecksum(const std::uint8_t* p, size_t n);
// An ICMP error or advice about a request (the datagram as it arrived) as routers send it:
// type, code, four bytes of its own (a redirect's gateway, network order), then the request's
// IP header and the first 8 bytes of its ICMP message; checksum filled.
std::vector<std::uint8_t> QuotingMessage(std::uint8_t type, std::uint8_t code,
                                         const std::vector<std::uint8_t>& datagram, std::uint32_t word = 0);
// Turns the namespace's own echo answers off (ignored) or on again; the command's status.
int SetEchoIgnored(const std::string& ns, bool ignored);

class EchoResponder {
public:
    // The ICMP message that answers a request (the datagram as it arrived, IPv4 header first).
    using Reply = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& datagram)>;
    // One of several messages that answer a request, sent afterMs past the responder's delay.
    struct Message {
        int afterMs = 0;
        std::vector<std::uint8_t> bytes;
    };
    using Replies = std::function<std::vector<Message>(const std::vector<std::uint8_t>& datagram)>;
    // Silences the namespace's own echo answers for the responder's life. Without a reply
    // maker each request gets its echo reply.
    EchoResponder(const std::string& ns, int delayMs, Reply reply = {});
    EchoResponder(const std::string& ns, int delayMs, Replies replies);
    ~EchoResponder();
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;

    bool ok() const { return m_ok.load(); }
    int received() const { return m_received.load(); }
    // Messages sent so far (an answer of several messages counts each).
    int answered() const { return m_answered.load(); }

private:
    void Run();

    std::string m_ns;
    int m_delayMs;
    Replies m_replies;
    std::thread m_thread;
    std::atomic<bool> m_stop {false}, m_ready {false}, m_ok {false};
    std::atomic<int> m_received {0}, m_answered {0};
};

} // namespace test
