/*
 * Sends ICMP echo requests over a raw IPv4 socket and reports each answer or time-out through the
 * OnEchoReply() hook. Ping() and TraceRoute() share one path: PrepareRun() resolves the host and
 * builds the request, then for each probe SendProbe() stamps and sends it and ReceiveAnswer()
 * waits for the datagram that matches. Only one probe is awaited at a time. Its result goes into
 * the public members before the hook runs, and the next probe overwrites them, so a hook must copy
 * what it wants to keep.
 */
#include "net/IcmpClient.h"

#include "net/IcmpPacket.h"
#include "platform/Notifier.h"
#include "platform/UtErr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A steady clock, so that setting the system time during a probe bends neither the round trip nor
// the deadline.
std::int64_t NowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The user hears about missing raw-socket rights once per run of the program, not per ping.
std::atomic<bool> g_bNoSocketReported {false};

constexpr int kDefaultTimeoutMs = 2500;
constexpr int kMinReceiveBytes = 576;

std::atomic<unsigned> g_nClients {0};

// Odd, so the first 65536 clients of a process all get different identifiers.
constexpr unsigned kIdentifierStep = 0x9E37;

std::uint16_t NewIdentifier()
{
    // With process id 1000 the first three clients get 1000, 41503 and 16470 (82006 less 65536).
    // The atomic count keeps clients made on different threads apart.
    const unsigned n = g_nClients.fetch_add(1);
    return static_cast<std::uint16_t>((static_cast<unsigned>(::getpid()) + n * kIdentifierStep) & 0xFFFF);
}

} // namespace

CIcmpClient::CIcmpClient()
{
    m_wIdentifier = NewIdentifier();
    if (OpenSocket(AF_INET, SOCK_RAW, IPPROTO_ICMP) != UTE_SUCCESS) {
        // Construction goes on without a socket: the reason is kept for SocketOpenError(), and
        // each later run ends in PrepareRun() with UTE_SOCK_CREATE_FAILED.
        m_nOpenError = LastSocketError();
        return;
    }
    // The socket also sees the echo requests sent to local addresses, ours included.
    icmp_filter filter {};
    // A set bit blocks that ICMP type, so only type 8 is held back and all replies and errors
    // still come through.
    filter.data = 1u << ICMP_ECHO;
    ::setsockopt(m_socket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

CIcmpClient::~CIcmpClient() = default;

void CIcmpClient::DescribeReply() { m_szDescription = icmp::Describe(m_byType, m_byCode); }

int CIcmpClient::Finish(int code) { return OnErrorCode(code); }

int CIcmpClient::PrepareRun(const std::string& host, int timeoutMs, int dataSize)
{
    if (!HasSocket()) {
        // exchange() hands the old value to one caller only, so clients failing at the same moment
        // still show a single box.
        if (!g_bNoSocketReported.exchange(true))
            plat::MessageBox(CUT_ERR::GetErrorString(UTE_SOCK_CREATE_FAILED), "Tolvane", plat::MB_ICONERROR);
        return UTE_SOCK_CREATE_FAILED;
    }
    DrainInput();
    std::string dotted = host;
    if (!IsDottedAddress(host)) {
        // The lookup ends at once on the abort wake-up: Stop does not wait for a silent resolver.
        const int r = ResolveHostName(host, dotted, 29);
        if (r == UTE_ABORTED)
            return UTE_ABORTED;
        if (r != UTE_SUCCESS)
            return UTE_INVALID_ADDRESS;
    }
    SetRemoteAddress(dotted);
    in_addr a {};
    ::inet_pton(AF_INET, dotted.c_str(), &a);
    // Kept in network order, because IsAnswer() compares it with addresses copied straight from
    // the received headers.
    m_target = a.s_addr;

    // A data size of 10 is raised to 32: 40 bytes go out, and the buffer of 2 * 40 + 48 = 128 is
    // lifted to 576. A data size of 1000 gives 1008 and 2064.
    m_nPacketSize = icmp::PacketSize(dataSize);
    m_pEchoRequest = icmp::BuildEchoRequest(m_wIdentifier, dataSize);
    // Errors may carry extensions (MPLS label stacks: 168 bytes and more), up to 576 bytes.
    m_nReceiveSize = std::max(2 * m_nPacketSize + 48, kMinReceiveBytes);
    m_pReceiveBuffer.assign(static_cast<size_t>(m_nReceiveSize), 0);
    // A wait without a limit is not an option for a probe: fall back to the monitor's time-out.
    m_nTimeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    SetReceiveTimeout(m_nTimeoutMs);
    SetSendTimeout(m_nTimeoutMs);
    // The receive queue keeps the system's size: a queue of a few hundred bytes would drop
    // our answer whenever other ICMP traffic arrives beside it.

    m_szHostName = "NA";
    m_bFinished = 0;
    m_nTimeouts = 0;
    return UTE_SUCCESS;
}

int CIcmpClient::SendProbe(std::uint16_t index)
{
    // Two numbers per probe: the index starts at 0 in each run and is what the hooks see, while
    // the sequence on the wire runs on from the last run and wraps after 65535.
    m_wProbeIndex = index;
    icmp::StampEchoRequest(m_pEchoRequest, m_wNextSequence++);
    // Taken before the send, as both the round trip and the deadline in ReceiveAnswer() count from
    // here.
    m_sendMicros = NowMicros();
    m_dwSendTick = static_cast<std::uint32_t>(m_sendMicros / 1000);
    int sent = 0;
    int r = SendDatagram(m_pEchoRequest.data(), m_nPacketSize, &sent);
    if (r != UTE_SUCCESS) {
        int e = LastSocketError();
        // Both callers end the run on either code. A time-out in sending is not a lost answer and
        // does not reach OnEchoTimeout().
        return (e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT) ? UTE_SOCK_TIMEOUT : UTE_SOCK_SEND_ERROR;
    }
    return sent < m_nPacketSize ? UTE_SOCK_SEND_ERROR : UTE_SUCCESS;
}

int CIcmpClient::ReceiveAnswer()
{
    // One deadline per probe: traffic that is not ours never lengthens the wait.
    const std::int64_t deadline = m_sendMicros + static_cast<std::int64_t>(m_nTimeoutMs) * 1000;
    // Datagrams that are not ours send the loop round again with the time that is left; the guard
    // bounds the rounds even under a flood.
    for (int guard = 0; guard < 1000000; ++guard) {
        std::int64_t left = deadline - NowMicros();
        if (left <= 0)
            return UTE_SOCK_TIMEOUT;
        // Rounded up to whole milliseconds: 1 microsecond left waits 1 ms, 2500 wait 3. Rounding
        // down would spin with a wait of 0 just before the deadline.
        Wait w = WaitReadable(static_cast<int>((left + 999) / 1000));
        if (w == Wait::Timeout)
            return UTE_SOCK_TIMEOUT;
        if (w == Wait::Aborted)
            return UTE_ABORTED;
        if (w == Wait::Error)
            return UTE_SOCK_RECEIVE_ERROR;

        sockaddr_in from {};
        iovec iov {m_pReceiveBuffer.data(), m_pReceiveBuffer.size()};
        msghdr msg {};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // Must not block: if the datagram is gone despite the wake-up, the call returns EAGAIN and
        // the loop waits again under the same deadline.
        ssize_t n = ::recvmsg(m_socket, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            m_nLastError = errno;
            return UTE_SOCK_RECEIVE_ERROR;
        }
        if (msg.msg_flags & MSG_TRUNC)
            continue;  // larger than any answer or error about our probe
        icmp::Datagram d = icmp::ParseDatagram(m_pReceiveBuffer.data(), static_cast<size_t>(n));
        if (!icmp::IsAnswer(d, m_pEchoRequest, m_target))
            continue;
        // Whole milliseconds, cut off: an answer after 900 microseconds shows as 0, which is a
        // real result and not a missing one.
        m_nRTT = static_cast<int>((NowMicros() - m_sendMicros) / 1000);
        m_fromAddress = from;
        m_byType = d.type;
        m_byCode = d.code;
        m_wSequence = m_wProbeIndex;
        DescribeReply();
        return UTE_SUCCESS;
    }
    return UTE_SOCK_TIMEOUT;
}

// In a trace the responder is usually a router on the way, not the target. The name lookup comes
// after m_nRTT is taken, so a slow one does not add to the round trip; if it fails, the address
// stands in for the name.
void CIcmpClient::TakeResponder()
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &m_fromAddress.sin_addr, buf, sizeof buf);
    m_szAddress = buf;
    if (m_bResolveNames) {
        std::string name;
        m_szHostName = ResolveAddress(m_szAddress, name, 255) == UTE_SUCCESS ? name : m_szAddress;
    }
}

int CIcmpClient::OnEchoTimeout()
{
    // 255 for type and code marks "no answer"; the address and name are reset so that the hook
    // does not see those of the previous responder.
    m_byType = 255;
    m_byCode = 255;
    m_nRTT = 0;
    m_szAddress = "NA";
    m_szHostName = "NA";
    m_szDescription = "Response timeout";
    // Counts all time-outs of the run, not those in a row, since an answer does not reset it. With
    // the default limit of 5 the fifth ends the run.
    ++m_nTimeouts;
    if (m_nTimeouts >= m_nMaxTimeouts) {
        m_szDescription = "Response timeout: Maximum timeouts reached";
        m_bFinished = 1;
        OnEchoReply();
        return 0;
    }
    OnEchoReply();
    return 1;
}

int CIcmpClient::Ping(const std::string& host, int timeoutMs, int dataSize, int intervalMs, int count)
{
    int r = PrepareRun(host, timeoutMs, dataSize);
    if (r != UTE_SUCCESS)
        return Finish(r);
    for (int i = 0;; ++i) {
        if (ShouldAbort())
            return Finish(UTE_ABORTED);
        if (i >= count)
            return Finish(UTE_SUCCESS);
        const auto seq = static_cast<std::uint16_t>(i);
        r = SendProbe(seq);
        if (r != UTE_SUCCESS)
            return Finish(r);
        r = ReceiveAnswer();
        if (r == UTE_SUCCESS) {
            TakeResponder();
            // Set before the hook is called, so that the hook can tell the last answer from the
            // others.
            if (m_wSequence == static_cast<std::uint16_t>(count - 1))
                m_bFinished = 1;
            OnEchoReply();
            // The pause follows answers only; after a time-out the next probe goes out at once,
            // the time having been spent waiting.
            if (!SleepAbortable(intervalMs))
                return Finish(UTE_ABORTED);
        } else if (r == UTE_SOCK_TIMEOUT) {
            m_wSequence = seq;
            if (!OnEchoTimeout())
                return Finish(UTE_ABORTED);
        } else {
            return Finish(r);
        }
    }
}

int CIcmpClient::TraceRoute(const std::string& host, int timeoutMs, int dataSize, int maxHops)
{
    int r = PrepareRun(host, timeoutMs, dataSize);
    if (r != UTE_SUCCESS)
        return Finish(r);
    // From here on the loop leaves by break, not by return, so that the time-to-live is put back
    // below on every way out.
    int result = UTE_SUCCESS;
    int hop = 0;
    for (int i = 0;; ++i) {
        if (ShouldAbort()) {
            m_bFinished = 1;
            result = UTE_ABORTED;
            break;
        }
        if (i >= maxHops || m_bFinished)
            break;
        // The hop is the index plus one: probe 0 goes out with time-to-live 1 and is answered by
        // the first router. A hop that times out is not tried again.
        ++hop;
        ApplySocketOption(IPPROTO_IP, IP_TTL, hop);
        const auto seq = static_cast<std::uint16_t>(i);
        r = SendProbe(seq);
        if (r != UTE_SUCCESS) {
            result = r;
            break;
        }
        r = ReceiveAnswer();
        if (r == UTE_SUCCESS) {
            TakeResponder();
            // Time Exceeded comes from a router on the way, so the trace goes on; these two types
            // mean that the route ends here.
            if (m_byType == icmp::kEchoReply || m_byType == icmp::kDestUnreachable)
                m_bFinished = 1;
            OnEchoReply();
        } else if (r == UTE_SOCK_TIMEOUT) {
            m_wSequence = seq;
            if (!OnEchoTimeout()) {
                result = UTE_ABORTED;
                break;
            }
        } else {
            result = r;
            break;
        }
    }
    // Later pings on this socket go out with the route's usual time-to-live again.
    ApplySocketOption(IPPROTO_IP, IP_TTL, -1);
    return Finish(result);
}
