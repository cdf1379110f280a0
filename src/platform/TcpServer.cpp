#include "platform/TcpServer.h"

#include "platform/LineBuffer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kUteError = 1;
constexpr int kUteSockCreateFailed = 17;
constexpr int kUteSockBindFailed = 18;
constexpr int kUteSockListenFailed = 23;

// After the reply the write side is shut and the client's remaining input read away for
// this long, so a close with unread input does not reset the connection under the reply.
constexpr int kLingerMs = 1000;
constexpr std::size_t kLingerMaxBytes = 256 * 1024;
// Connections beyond the limit are still given their refusal on a thread of their own,
// up to this many at once; past it the accept thread refuses them itself without waiting.
constexpr int kRefusalThreadsFactor = 3;
const char kTooManyText[] = "Too Many Connections, Please Try Later.";

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// ---------------------------------------------------------------- connection

CServerThreadBase::WaitResult CServerThreadBase::WaitFor(short events, int timeoutMs)
{
    const std::int64_t deadline = NowMs() + std::max(timeoutMs, 0);
    for (;;) {
        pollfd p[2] = {{m_socket, events, 0}, {m_pServer ? m_pServer->StopFd() : -1, POLLIN, 0}};
        int left = static_cast<int>(std::max<std::int64_t>(deadline - NowMs(), 0));
        int r = ::poll(p, m_pServer ? 2 : 1, left);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Error;
        }
        if (m_pServer && (p[1].revents & POLLIN))
            return WaitResult::Stopped;
        if (r > 0 && p[0].revents)
            return WaitResult::Ready;
        if (NowMs() >= deadline)
            return WaitResult::Timeout;
    }
}

int CServerThreadBase::Send(const char* data, int len, int flags)
{
    if (m_socket < 0 || !data)
        return -1;
    if (len < 0)
        len = static_cast<int>(std::strlen(data));
    const std::int64_t deadline = NowMs() + m_nSendTimeoutMs;
    int done = 0;
    while (done < len) {
        ssize_t n = ::send(m_socket, data + done, static_cast<size_t>(len - done), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int left = static_cast<int>(deadline - NowMs());
            if (left > 0 && WaitFor(POLLOUT, left) == WaitResult::Ready)
                continue;
        }
        return -1;
    }
    return done;
}

int CServerThreadBase::Send(const std::string& text, int flags)
{
    return Send(text.data(), static_cast<int>(text.size()), flags);
}

int CServerThreadBase::FillInput(int timeoutMs)
{
    if (m_socket < 0 || m_bPeerClosed)
        return 0;
    if (timeoutMs > 0) {
        WaitResult w = WaitFor(POLLIN, timeoutMs);
        if (w == WaitResult::Error)
            m_bPeerClosed = true;
        if (w != WaitResult::Ready)
            return 0;
    }
    ssize_t n = plat::ReceiveInto(m_socket, m_inbuf);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        m_bPeerClosed = true;
    return n < 0 && m_bPeerClosed ? -1 : 0;
}

int CServerThreadBase::ReceiveLine(std::string& line, int max, int timeoutMs)
{
    line.clear();
    if (max <= 1)
        return 0;
    const size_t limit = static_cast<size_t>(max - 1);
    const std::int64_t deadline = NowMs() + (timeoutMs < 0 ? m_nReceiveTimeoutMs : timeoutMs);
    for (;;) {
        if (plat::TakeBufferedLine(m_inbuf, limit, line))
            return static_cast<int>(line.size());
        if (m_pServer && m_pServer->IsShuttingDown())
            return 0;
        std::int64_t left = deadline - NowMs();
        if (m_bPeerClosed || left <= 0) {
            // A last piece without its line end is handed out as it is.
            line.swap(m_inbuf);
            m_inbuf.clear();
            return static_cast<int>(line.size());
        }
        if (FillInput(static_cast<int>(left)) < 0 && m_inbuf.empty())
            return 0;
    }
}

BOOL CServerThreadBase::HasPendingData()
{
    if (m_inbuf.empty())
        FillInput(0);
    return m_inbuf.empty() ? FALSE : TRUE;
}

void CServerThreadBase::DrainInput()
{
    m_inbuf.clear();
    if (m_socket < 0)
        return;
    char buf[256];
    for (int i = 0; i < 4096; ++i) {
        ssize_t n = ::recv(m_socket, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
}

int CServerThreadBase::GetSendBufferSize() const
{
    int size = 0;
    socklen_t len = sizeof size;
    if (m_socket < 0 || ::getsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0)
        return 0;
    return size;
}

// ---------------------------------------------------------------- server

CServerBase::CServerBase(int maxConnections) : m_nMaxConnections(maxConnections) {}

CServerBase::~CServerBase()
{
    // A derived server stops in its own destructor; this is the last line of defence.
    Stop();
}

void CServerBase::SetTimeouts(int sendMs, int receiveMs)
{
    m_nSendTimeoutMs = sendMs;
    m_nReceiveTimeoutMs = receiveMs;
}

int CServerBase::Listen(int port, int backlog, int family, long address)
{
    if (m_listenSocket >= 0 || m_acceptThread.joinable())
        return kUteError;
    if (family != AF_INET || port < 0 || port > 65535)
        return kUteSockBindFailed;
    ReapWorkers(true);
    m_stopWake.Clear();
    m_bShuttingDown = false;
    // Non-blocking: a client that goes between the poll and the accept must not park the
    // accept thread where Stop cannot wake it.
    m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenSocket < 0)
        return kUteSockCreateFailed;
    int on = 1;
    ::setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(static_cast<uint32_t>(address));
    if (::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        CloseFd(m_listenSocket);
        return kUteSockBindFailed;
    }
    if (::listen(m_listenSocket, backlog) != 0) {
        CloseFd(m_listenSocket);
        return kUteSockListenFailed;
    }
    return 0;
}

int CServerBase::GetListenPort() const
{
    if (m_listenSocket < 0)
        return 0;
    sockaddr_in sin {};
    socklen_t len = sizeof sin;
    if (::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
        return 0;
    return ntohs(sin.sin_port);
}

bool CServerBase::IsListening() const { return m_listenSocket >= 0; }

int CServerBase::StartAcceptThread()
{
    if (m_listenSocket < 0 || m_acceptThread.joinable())
        return kUteError;
    try {
        m_acceptThread = std::thread([this] { AcceptLoop(); });
    } catch (...) {
        return kUteError;
    }
    return 0;
}

void CServerBase::StopAcceptThread()
{
    m_bShuttingDown = true;
    m_stopWake.Signal();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    CloseListener();
}

void CServerBase::Stop()
{
    StopAcceptThread();
    ReapWorkers(true);
}

int CServerBase::GetConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nConnections;
}

void CServerBase::CloseListener() { CloseFd(m_listenSocket); }

void CServerBase::ReapWorkers(bool all)
{
    std::list<std::unique_ptr<Worker>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || (*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : finished)
        if (w->thread.joinable())
            w->thread.join();
}

void CServerBase::AcceptLoop()
{
    for (;;) {
        ReapWorkers(false);
        if (m_bShuttingDown)
            break;
        pollfd p[2] = {{m_listenSocket, POLLIN, 0}, {m_stopWake.fd(), POLLIN, 0}};
        int r = ::poll(p, 2, 1000);
        if (r < 0 && errno == EINTR)
            continue;
        if (m_bShuttingDown || (p[1].revents & POLLIN))
            break;
        if (r < 0 || (p[0].revents & (POLLERR | POLLNVAL))) {
            OnServerStatus("ServerSocket invalid");
            break;
        }
        if (r == 0)
            continue;
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give running connections time to end instead of spinning.
                ::poll(&p[1], 1, 100);
                continue;
            }
            OnServerStatus("ServerSocket invalid");
            break;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::string address = text;
        if (!AllowClient(address)) {
            ::close(fd);
            continue;
        }
        bool tooMany;
        bool inline_refusal = false;
        {
            std::lock_guard lock(m_mutex);
            tooMany = m_nConnections >= m_nMaxConnections;
            if (m_nThreads >= m_nMaxConnections * kRefusalThreadsFactor) {
                inline_refusal = true;
            } else {
                ++m_nConnections;
                ++m_nThreads;
            }
        }
        if (inline_refusal) {
            ::send(fd, kTooManyText, sizeof kTooManyText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        // The thread is made outside the lock, so finishing connections can unregister
        // meanwhile; only this thread (and Stop after it) touches the workers' threads.
        Worker* self;
        {
            std::lock_guard lock(m_mutex);
            m_workers.push_back(std::make_unique<Worker>());
            self = m_workers.back().get();
        }
        try {
            self->thread = std::thread([this, fd, address, tooMany, self] { RunConnection(fd, address, tooMany, self); });
        } catch (...) {
            std::lock_guard lock(m_mutex);
            --m_nConnections;
            --m_nThreads;
            ::close(fd);
            self->done = true;
        }
    }
}

void CServerBase::RunConnection(int fd, std::string address, bool tooMany, Worker* self)
{
    CServerThreadBase* conn = nullptr;
    try {
        conn = NewConnection();
    } catch (...) {
        conn = nullptr;
    }
    if (conn) {
        conn->m_pServer = this;
        conn->m_socket = fd;
        conn->m_strClientAddress = address;
        conn->m_nSendTimeoutMs = m_nSendTimeoutMs;
        conn->m_nReceiveTimeoutMs = m_nReceiveTimeoutMs;
        if (!m_bShuttingDown) {
            if (tooMany)
                conn->OnTooManyConnections();
            else
                conn->HandleRequest();
        }
        conn->m_socket = -1;
    }
    // Served: the slot is free for the next client while this one closes.
    {
        std::lock_guard lock(m_mutex);
        --m_nConnections;
    }
    // One request per connection: shut the write side, read away what the client still
    // sends until it closes (bounded), then close.
    ::shutdown(fd, SHUT_WR);
    const std::int64_t deadline = NowMs() + kLingerMs;
    std::size_t discarded = 0;
    char buf[4096];
    while (!m_bShuttingDown && discarded < kLingerMaxBytes) {
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0)
            break;
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stopWake.fd(), POLLIN, 0}};
        int r = ::poll(p, 2, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p[1].revents & POLLIN))
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN)))
            break;
        if (n > 0)
            discarded += static_cast<std::size_t>(n);
    }
    ::close(fd);
    {
        std::lock_guard lock(m_mutex);
        --m_nThreads;
    }
    if (conn)
        DeleteConnection(conn);
    self->done = true;
}
