/*
 * Runs one socket, for datagrams or a TCP connection, and leaves the errno of failed socket calls
 * in m_nLastError. Waits on the socket go through WaitFor, which also watches the abort wake-up
 * and the exchange deadline. OpenConnection makes its socket non-blocking, so that WaitFor does
 * the waiting and not the system call. Received bytes go from FillInput into m_inbuf, and the
 * receive methods hand them out from there, so what one call leaves over is there for the next.
 */
#include "platform/SocketClient.h"

#include "platform/LineBuffer.h"

#include "platform/Event.h"
#include "platform/UtErr.h"
#include "platform/Worker.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A connect "without time-out" still ends: about as long as the system's own SYN retries.
constexpr int kUnboundedConnectMs = 75000;
// ShouldAbort may be a plain flag nobody can wake us for; look at it this often.
constexpr int kAbortPollSliceMs = 100;

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A zero or negative time-out becomes 0, a single look without waiting. The cap keeps the product
// inside an int: 2000000 s gives 2000000000 ms, and anything longer gives the same value.
int SecondsToMs(long sec)
{
    if (sec <= 0)
        return 0;
    return sec > 2000000L ? 2000000000 : static_cast<int>(sec * 1000);
}

} // namespace

CUT_WSClient::CUT_WSClient() = default;

CUT_WSClient::~CUT_WSClient() { CloseSocket(); }

BOOL CUT_WSClient::ShouldAbort()
{
    return (m_pAbortWake && m_pAbortWake->IsSignalled()) ? TRUE : FALSE;
}

int CUT_WSClient::OpenSocket(int family, int type, int protocol)
{
    CloseSocket();
    m_socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (m_socket < 0) {
        m_nLastError = errno;
        return OnErrorCode(UTE_ERROR);
    }
    m_nFamily = family;
    return UTE_SUCCESS;
}

// Resets the connection state along with the handle and drops input not yet handed out.
// m_nLastError is left alone, so callers can close first and still report the cause. A second call
// does nothing more.
void CUT_WSClient::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_bConnected = false;
    m_bPeerClosed = false;
    m_inbuf.clear();
}

int CUT_WSClient::SendDatagram(const void* data, int len, int* sent)
{
    if (sent)
        *sent = 0;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = 0;
    if (m_socket < 0 || len < 0 || ::inet_pton(AF_INET, m_strRemoteAddress.c_str(), &to.sin_addr) != 1) {
        m_nLastError = m_socket < 0 ? EBADF : EDESTADDRREQ;
        return UTE_SOCK_SEND_ERROR;
    }
    ssize_t n;
    do {
        n = ::sendto(m_socket, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_nLastError = errno;
        return UTE_SOCK_SEND_ERROR;
    }
    if (sent)
        *sent = static_cast<int>(n);
    return UTE_SUCCESS;
}

void CUT_WSClient::DrainInput()
{
    if (m_socket < 0)
        return;
    char buf[2048];
    // Bounded: a flood must not keep us here.
    for (int i = 0; i < 10000; ++i) {
        if (::recv(m_socket, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC) < 0 && errno != EINTR)
            break;
    }
}

int CUT_WSClient::ApplySocketOption(int level, int option, int value)
{
    if (m_socket < 0 || ::setsockopt(m_socket, level, option, &value, sizeof value) != 0) {
        m_nLastError = m_socket < 0 ? EBADF : errno;
        return UTE_ERROR;
    }
    return UTE_SUCCESS;
}

// A time of 0 or less leaves the timeval zero, which the system takes as no time-out at all. 1500
// ms becomes 1 s and 500000 microseconds.
static int SetTimeval(int fd, int option, int ms, int& lastError)
{
    timeval tv {};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        lastError = fd < 0 ? EBADF : errno;
        return UTE_ERROR;
    }
    return UTE_SUCCESS;
}

int CUT_WSClient::SetReceiveTimeout(int ms) { return SetTimeval(m_socket, SO_RCVTIMEO, ms, m_nLastError); }

int CUT_WSClient::SetSendTimeout(int ms) { return SetTimeval(m_socket, SO_SNDTIMEO, ms, m_nLastError); }

std::int64_t CUT_WSClient::SteadyNowMs() { return NowMs(); }

bool CUT_WSClient::ExchangeOver() const { return m_exchangeDeadline > 0 && NowMs() >= m_exchangeDeadline; }

// Polls in slices until the socket is ready, the time is up or an abort is seen. A negative
// timeoutMs has no limit of its own, 0 looks once, and events of 0 leaves the socket out. With 250
// ms and no exchange deadline the slices are about 100, 100 and 50 ms, then Timeout is returned.
CUT_WSClient::Wait CUT_WSClient::WaitFor(short events, int timeoutMs)
{
    std::int64_t deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
    // The exchange's bound cuts every longer wait short.
    const bool bounded = timeoutMs >= 0 || m_exchangeDeadline > 0;
    // A look with timeoutMs 0 is exempt, so input that has already arrived can still be fetched
    // after the exchange deadline.
    if (m_exchangeDeadline > 0 && timeoutMs != 0 && (timeoutMs < 0 || m_exchangeDeadline < deadline))
        deadline = m_exchangeDeadline;
    for (;;) {
        if (ShouldAbort())
            return Wait::Aborted;
        int slice = kAbortPollSliceMs;
        if (bounded) {
            std::int64_t left = deadline - NowMs();
            if (left <= 0 && timeoutMs != 0)
                return Wait::Timeout;
            slice = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(left, 0), slice));
        }
        pollfd p[2];
        int n = 0;
        if (m_socket >= 0 && events)
            p[n++] = pollfd {m_socket, events, 0};
        // The wake-up descriptor goes in last, so p[n - 1] is its entry whether or not the socket
        // is watched.
        if (m_pAbortWake)
            p[n++] = pollfd {m_pAbortWake->fd(), POLLIN, 0};
        int r = ::poll(p, static_cast<nfds_t>(n), slice);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            m_nLastError = errno;
            return Wait::Error;
        }
        if (r > 0) {
            if (m_pAbortWake && (p[n - 1].revents & POLLIN))
                return Wait::Aborted;
            // Hang-ups and errors count as ready too: poll reports them unasked, and the caller's
            // next call on the socket finds the cause.
            if (m_socket >= 0 && events && p[0].revents)
                return Wait::Ready;
        }
        if (timeoutMs == 0)
            return Wait::Timeout;
    }
}

CUT_WSClient::Wait CUT_WSClient::WaitReadable(int timeoutMs)
{
    if (m_socket < 0) {
        m_nLastError = EBADF;
        return Wait::Error;
    }
    return WaitFor(POLLIN, timeoutMs);
}

// False means an abort and nothing else. An exchange deadline that ends the sleep early still
// gives true, so true does not prove that the full time passed.
bool CUT_WSClient::SleepAbortable(int timeoutMs)
{
    if (timeoutMs <= 0)
        return !ShouldAbort();
    return WaitFor(0, timeoutMs) != Wait::Aborted;
}

bool CUT_WSClient::IsDottedAddress(const std::string& text)
{
    in_addr a;
    return !text.empty() && text.size() <= 15 && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

int CUT_WSClient::ResolveHostName(const std::string& name, std::string& address, size_t maxLen)
{
    std::string dotted;
    switch (plat::ResolveIPv4(name, dotted, m_pAbortWake)) {
    case plat::Lookup::Ok: break;
    case plat::Lookup::Aborted: return UTE_ABORTED;
    default: return UTE_NAME_LOOKUP_FAILED;
    }
    if (dotted.size() > maxLen)
        return UTE_BUFFER_TOO_SHORT;
    address = dotted;
    return UTE_SUCCESS;
}

int CUT_WSClient::ResolveAddress(const std::string& address, std::string& name, size_t maxLen)
{
    if (!IsDottedAddress(address))
        return UTE_NAME_LOOKUP_FAILED;
    std::string host;
    switch (plat::ResolveName(address, host, m_pAbortWake)) {
    case plat::Lookup::Ok: break;
    case plat::Lookup::Aborted: return UTE_ABORTED;
    default: return UTE_NAME_LOOKUP_FAILED;
    }
    if (host.size() > maxLen)
        return UTE_BUFFER_TOO_SHORT;
    name = host;
    return UTE_SUCCESS;
}

// Starts the connect without blocking, then waits in WaitFor so that an abort or the exchange
// deadline can end the attempt. The old connection is dropped before the arguments are checked, so
// even a bad port closes it.
int CUT_WSClient::OpenConnection(int port, const std::string& address, long timeoutSec, int family, int type)
{
    Disconnect();
    if (port <= 0 || port > 65535 || family != AF_INET)
        return OnErrorCode(UTE_INVALID_ADDRESS);
    std::string dotted = address;
    if (!IsDottedAddress(dotted)) {
        const int r = ResolveHostName(address, dotted, 255);
        if (r == UTE_ABORTED)
            return OnErrorCode(UTE_ABORTED);
        if (r != UTE_SUCCESS)
            return OnErrorCode(UTE_INVALID_ADDRESS);
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, dotted.c_str(), &to.sin_addr);

    m_socket = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0) {
        m_nLastError = errno;
        return OnErrorCode(UTE_SOCK_CREATE_FAILED);
    }
    m_nFamily = family;
    m_strRemoteAddress = dotted;
    int r = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r != 0 && errno != EINPROGRESS) {
        m_nLastError = errno;
        CloseSocket();
        return OnErrorCode(m_nLastError == ECONNREFUSED ? UTE_CONNECT_REJECTED : UTE_CONNECT_FAILED);
    }
    if (r != 0) {
        // 0 seconds becomes 1 ms, because WaitFor would take 0 as a single look that ignores the
        // exchange deadline.
        int waitMs = timeoutSec < 0 ? kUnboundedConnectMs : std::max(SecondsToMs(timeoutSec), 1);
        Wait w = WaitFor(POLLOUT, waitMs);
        if (w != Wait::Ready) {
            CloseSocket();
            return OnErrorCode(w == Wait::Aborted ? UTE_ABORTED
                               : w == Wait::Timeout ? UTE_CONNECT_TIMEOUT
                                                    : UTE_CONNECT_FAILED);
        }
        // Writable only means that the attempt is over. Whether it succeeded is in SO_ERROR: 0 for
        // a connection, else the errno of the failure.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0) {
            m_nLastError = err;
            CloseSocket();
            return OnErrorCode(err == ECONNREFUSED ? UTE_CONNECT_REJECTED
                               : err == ETIMEDOUT  ? UTE_CONNECT_TIMEOUT
                                                   : UTE_CONNECT_FAILED);
        }
    }
    m_bConnected = true;
    m_bPeerClosed = false;
    m_inbuf.clear();
    return UTE_SUCCESS;
}

void CUT_WSClient::Disconnect() { CloseSocket(); }

// 0 covers several cases: time-out, abort, nothing there after all, and a closed peer. Callers
// tell them apart by m_bPeerClosed and ShouldAbort. Nothing more is read once the peer has closed.
int CUT_WSClient::FillInput(int timeoutMs)
{
    if (!m_bConnected || m_bPeerClosed)
        return 0;
    Wait w = WaitFor(POLLIN, timeoutMs);
    if (w == Wait::Error)
        return -1;
    if (w != Wait::Ready)
        return 0;
    ssize_t n = plat::ReceiveInto(m_socket, m_inbuf);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        m_bPeerClosed = true;
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    m_nLastError = errno;
    m_bPeerClosed = true;  // reset or similar: nothing more will come
    return -1;
}

// Only an attempt to read shows that the peer has closed, so with an empty buffer one is made
// without waiting. Bytes it finds stay in m_inbuf for the next receive.
BOOL CUT_WSClient::IsStillConnected()
{
    if (!m_bConnected)
        return FALSE;
    if (m_inbuf.empty())
        FillInput(0);
    return (m_bPeerClosed && m_inbuf.empty()) ? FALSE : TRUE;
}

BOOL CUT_WSClient::HasPendingData()
{
    if (m_inbuf.empty())
        FillInput(0);
    return m_inbuf.empty() ? FALSE : TRUE;
}

// Alternates SendAvailable with a wait for room. The 30000 ms start anew at each full buffer, so a
// slow peer may take longer in all. After -1, part of the data may already have gone out.
int CUT_WSClient::SendBytes(const void* data, int len)
{
    const char* p = static_cast<const char*>(data);
    int done = 0;
    for (;;) {
        const int n = SendAvailable(p + done, len - done);
        if (n < 0)
            return -1;
        done += n;
        if (done >= len)
            return done;
        if (WaitFor(POLLOUT, 30000) != Wait::Ready)
            return -1;
    }
}

int CUT_WSClient::SendAvailable(const void* data, int len)
{
    if (!m_bConnected || len < 0)
        return -1;
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < len) {
        const ssize_t n = ::send(m_socket, p + done, static_cast<size_t>(len - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_nLastError = n < 0 ? errno : EPIPE;
        return -1;
    }
    return done;
}

// Counts only bytes of text, not the CR LF, and a piece only once it went out whole. Ten bytes
// with pieceLen 4 go as 4, 4 and 2, each with its CR LF, and return 10. Empty text still sends one
// bare CR LF and returns 0, as a failure of the first piece does.
int CUT_WSClient::SendLine(const std::string& text, int len, int pieceLen)
{
    size_t total = len < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(len));
    size_t piece = pieceLen > 0 ? static_cast<size_t>(pieceLen) : std::max<size_t>(total, 1);
    int sent = 0;
    size_t pos = 0;
    do {
        size_t n = std::min(piece, total - pos);
        std::string chunk = text.substr(pos, n) + "\r\n";
        if (SendBytes(chunk.data(), static_cast<int>(chunk.size())) != static_cast<int>(chunk.size()))
            break;
        sent += static_cast<int>(n);
        pos += n;
    } while (pos < total);
    return sent;
}

int CUT_WSClient::ReceiveBytes(char* buf, int max, long timeoutSec)
{
    if (!buf || max <= 0)
        return 0;
    if (m_inbuf.empty() && FillInput(SecondsToMs(timeoutSec)) < 0 && m_inbuf.empty())
        return -1;
    int n = static_cast<int>(std::min(m_inbuf.size(), static_cast<size_t>(max)));
    std::memcpy(buf, m_inbuf.data(), static_cast<size_t>(n));
    m_inbuf.erase(0, static_cast<size_t>(n));
    return n;
}

int CUT_WSClient::ReceiveBytes(std::string& out, int max, long timeoutSec)
{
    out.clear();
    if (max <= 0)
        return 0;
    std::string buf(static_cast<size_t>(max), '\0');
    int n = ReceiveBytes(buf.data(), max, timeoutSec);
    if (n > 0)
        out.assign(buf.data(), static_cast<size_t>(n));
    return n;
}

int CUT_WSClient::ReceiveTextLine(std::string& line, int max, long timeoutSec)
{
    return ReceiveTextLineMs(line, max, SecondsToMs(timeoutSec));
}

// Collects input in m_inbuf until a whole line or max - 1 bytes can be taken; a max of 80 gives at
// most 79. After a time-out or an abort a partial line stays in m_inbuf, and the next call goes on
// from it.
int CUT_WSClient::ReceiveTextLineMs(std::string& line, int max, int timeoutMs)
{
    line.clear();
    if (max <= 1)
        return 0;
    const size_t limit = static_cast<size_t>(max - 1);
    const std::int64_t deadline = NowMs() + std::max(timeoutMs, 0);
    for (;;) {
        if (plat::TakeBufferedLine(m_inbuf, limit, line))
            return static_cast<int>(line.size());
        if (m_bPeerClosed || !m_bConnected) {
            // A last line without its line feed is still handed out.
            line.swap(m_inbuf);
            m_inbuf.clear();
            return static_cast<int>(line.size());
        }
        std::int64_t left = deadline - NowMs();
        // With a timeoutMs of 0, left is never positive, so that case has to pass here to get its
        // one look at the socket.
        if ((left <= 0 && timeoutMs > 0) || ExchangeOver())
            return 0;
        int r = FillInput(static_cast<int>(std::max<std::int64_t>(left, 0)));
        // A closed peer is let through, so that the next round hands out the unfinished last line.
        if (r == 0 && !m_bPeerClosed && (ShouldAbort() || NowMs() >= deadline || ExchangeOver()))
            return 0;
        if (r < 0 && m_inbuf.empty())
            return 0;
    }
}

// The limits run together: each wait gets the smaller of idleMs and what is left of totalMs. With
// 2000 and 5000, a wait begun after 4200 ms lasts at most 800 ms. maxBytes also counts what reply
// held on entry.
void CUT_WSClient::ReceiveReply(std::string& reply, int idleMs, int totalMs, size_t maxBytes)
{
    const std::int64_t deadline = NowMs() + totalMs;
    while (reply.size() < maxBytes) {
        const std::int64_t left = std::min<std::int64_t>(idleMs, deadline - NowMs());
        if (left <= 0 || WaitReadable(static_cast<int>(left)) != Wait::Ready)
            return;
        std::string chunk;
        const int want = static_cast<int>(std::min<size_t>(4096, maxBytes - reply.size()));
        if (ReceiveBytes(chunk, want, 0) <= 0)
            return;  // closed
        reply += chunk;
    }
}
