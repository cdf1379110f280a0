#include "platform/TcpServer.h"

#include "platform/LineBuffer.h"

#include <algorithm>
#include <climits>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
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
// Closing connections whose rest is read away at once; past it they are closed at once.
constexpr std::size_t kMaxLingering = 512;
constexpr int kAcceptBatch = 64;
constexpr std::size_t kLingerWakeCount = 32;
// The accept thread's longest sleep, so handed-over closing connections wait no longer.
constexpr std::int64_t kAcceptPollMs = 250;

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

void CServerThreadBase::ReleaseSlot()
{
    if (!m_bHoldsSlot)
        return;
    m_bHoldsSlot = false;
    const bool share = m_bHoldsShare;
    m_bHoldsShare = false;
    if (m_pServer)
        m_pServer->ReleaseConnectionSlot(share ? &m_strClientAddress : nullptr);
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

CServerBase::CServerBase(int maxConnections, int maxPerAddress)
    : m_nMaxConnections(maxConnections < 1 ? 1 : maxConnections), m_nMaxPerAddress(maxPerAddress < 0 ? 0 : maxPerAddress)
{
}

CServerBase::~CServerBase()
{
    // A derived server stops in its own destructor; this is the last line of defence.
    Stop(-1);
}

void CServerBase::SetTimeouts(int sendMs, int receiveMs)
{
    m_nSendTimeoutMs = sendMs;
    m_nReceiveTimeoutMs = receiveMs;
}

int CServerBase::Listen(int port, int backlog, int family, long address)
{
    if (m_listenSocket >= 0 || m_acceptThread.Alive() || !ReadyToListen())
        return kUteError;
    if (family != AF_INET || port < 0 || port > 65535)
        return kUteSockBindFailed;
    // Threads of an earlier run were told to stop; they are gone before a new one begins.
    JoinPool(-1);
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
    if (m_listenSocket < 0 || m_acceptThread.Alive())
        return kUteError;
    {
        std::lock_guard lock(m_lingerMutex);
        m_bLingerOpen = true;
    }
    m_lingerWake.Clear();
    m_fullWake.Clear();
    m_pendingWake.Clear();
    {
        std::lock_guard lock(m_mutex);
        m_bPoolClosed = false;
    }
    try {
        if (!m_acceptThread.Start([this](plat::Worker& self) { AcceptLoop(self); }))
            return kUteError;
    } catch (...) {
        return kUteError;
    }
    // The first connection thread; the pool grows while every thread is busy.
    GrowPool();
    return 0;
}

void CServerBase::StopAcceptThread()
{
    m_bShuttingDown = true;
    m_stopWake.Signal();
    {
        std::lock_guard lock(m_mutex);
        m_bPoolClosed = true;
    }
    m_acceptThread.RequestStop();
    m_acceptThread.Join(30000);
    if (m_listenSocket < 0 || m_acceptThread.Alive())
        return;
    if (GetThreadCount() == 0) {
        CloseListener();
    } else {
        // Connection threads still hold the listener in their waits: it stops accepting now
        // and is closed once they have ended.
        ::shutdown(m_listenSocket, SHUT_RD);
    }
}

bool CServerBase::Stop(int timeoutMs)
{
    const std::int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    StopAcceptThread();
    bool ended = JoinPool(deadline);
    if (ended && !m_acceptThread.Alive())
        CloseListener();
    // What the accept thread did not get to close.
    std::vector<int> rest;
    {
        std::lock_guard lock(m_lingerMutex);
        m_bLingerOpen = false;
        rest.swap(m_lingerIn);
    }
    for (int fd : rest)
        ::close(fd);
    return ended && !m_acceptThread.Alive();
}

bool CServerBase::JoinPool(std::int64_t deadlineMs)
{
    std::vector<PoolThread*> threads;
    {
        std::lock_guard lock(m_mutex);
        m_bPoolClosed = true;
        for (auto& t : m_pool)
            threads.push_back(t.get());
    }
    for (PoolThread* t : threads)
        t->worker.RequestStop();
    bool all = true;
    for (PoolThread* t : threads) {
        int left = deadlineMs < 0 ? INT_MAX : static_cast<int>(std::max<std::int64_t>(deadlineMs - NowMs(), 0));
        all = t->worker.Join(left) && all;
    }
    if (!all)
        return false;
    std::deque<Job> pending;
    std::vector<std::unique_ptr<PoolThread>> ended;
    {
        std::lock_guard lock(m_mutex);
        ended.swap(m_pool);
        m_nIdle = 0;
        pending.swap(m_pending);
        m_nConnections -= static_cast<int>(pending.size());
    }
    ended.clear();  // outside the lock: a worker's end never waits on it
    for (const Job& j : pending)
        ::close(j.fd);
    return true;
}

bool CServerBase::GrowPool()
{
    PoolThread* thread = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_bPoolClosed || static_cast<int>(m_pool.size()) >= m_nMaxConnections)
            return false;
        m_pool.push_back(std::make_unique<PoolThread>());
        thread = m_pool.back().get();
    }
    bool started = false;
    try {
        started = thread->worker.Start([this, thread](plat::Worker&) { PoolLoop(*thread); });
    } catch (...) {
        started = false;
    }
    if (!started) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_pool.begin(); it != m_pool.end(); ++it)
            if (it->get() == thread) {
                m_pool.erase(it);
                break;
            }
    }
    return started;
}

int CServerBase::GetConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nConnections;
}

int CServerBase::GetThreadCount() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& t : m_pool)
        n += t->worker.Alive() ? 1 : 0;
    return n;
}

void CServerBase::CloseListener() { CloseFd(m_listenSocket); }

void CServerBase::AcceptLoop(plat::Worker& self)
{
    std::vector<Lingering> lingering;
    std::vector<pollfd> polled;
    for (;;) {
        if (m_bShuttingDown || self.StopRequested())
            break;
        {
            std::lock_guard lock(m_lingerMutex);
            for (int fd : m_lingerIn) {
                if (lingering.size() >= kMaxLingering)
                    ::close(fd);
                else
                    lingering.push_back({fd, NowMs() + kLingerMs, 0});
            }
            m_lingerIn.clear();
        }
        bool full;
        {
            std::lock_guard lock(m_mutex);
            full = m_nConnections >= m_nMaxConnections;
        }
        std::int64_t wait = kAcceptPollMs;
        const std::int64_t now = NowMs();
        for (const Lingering& l : lingering)
            wait = std::min(wait, std::max<std::int64_t>(l.deadline - now, 0));
        // The listener only while every slot is taken: then no connection thread is there to
        // take the client, and it is told so at once.
        polled.assign({{m_stopWake.fd(), POLLIN, 0}, {self.Wake().fd(), POLLIN, 0}, {m_lingerWake.fd(), POLLIN, 0},
                       {m_fullWake.fd(), POLLIN, 0}, {full ? m_listenSocket : -1, POLLIN, 0}});
        for (const Lingering& l : lingering)
            polled.push_back({l.fd, POLLIN, 0});
        int r = ::poll(polled.data(), polled.size(), static_cast<int>(wait));
        if (r < 0 && errno == EINTR)
            continue;
        if (m_bShuttingDown || (polled[0].revents & POLLIN) || (polled[1].revents & POLLIN))
            break;
        if (r < 0 || (polled[4].revents & (POLLERR | POLLNVAL))) {
            OnServerStatus("ServerSocket invalid");
            break;
        }
        if (polled[2].revents & POLLIN)
            m_lingerWake.Clear();
        if (polled[3].revents & POLLIN)
            m_fullWake.Clear();
        ServeLingering(lingering, polled.data() + 5, polled.size() - 5);
        if (polled[4].revents & POLLIN)
            AcceptToRefuse(lingering);
    }
    {
        std::lock_guard lock(m_lingerMutex);
        m_bLingerOpen = false;
        for (int fd : m_lingerIn)
            ::close(fd);
        m_lingerIn.clear();
    }
    for (const Lingering& l : lingering)
        ::close(l.fd);
}

void CServerBase::AcceptToRefuse(std::vector<Lingering>& lingering)
{
    for (int i = 0; i < kAcceptBatch; ++i) {
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give running connections time to end instead of spinning.
                pollfd p {m_stopWake.fd(), POLLIN, 0};
                ::poll(&p, 1, 100);
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::string address = text;
        if (!AllowClient(address)) {
            ::close(fd);
            continue;
        }
        bool tooMany;
        {
            std::lock_guard lock(m_mutex);
            tooMany = m_nConnections >= m_nMaxConnections;
            ++m_nConnections;
            if (!tooMany) {
                // A slot came free meanwhile: the client is served after all.
                m_pending.push_back(Job {fd, std::move(address)});
                m_pendingWake.Signal();
            }
        }
        if (!tooMany)
            return;
        Refuse(fd, address, lingering);
    }
}

void CServerBase::Prepare(CServerThreadBase& conn, int fd, const std::string& address, int sendTimeoutMs) const
{
    conn.m_pServer = const_cast<CServerBase*>(this);
    conn.m_socket = fd;
    conn.m_strClientAddress = address;
    conn.m_nSendTimeoutMs = sendTimeoutMs;
    conn.m_nReceiveTimeoutMs = m_nReceiveTimeoutMs;
    conn.m_bHoldsSlot = true;
}

void CServerBase::ReleaseConnectionSlot(const std::string* address)
{
    std::lock_guard lock(m_mutex);
    --m_nConnections;
    if (!address)
        return;
    auto it = m_perAddress.find(*address);
    if (it != m_perAddress.end() && --it->second <= 0)
        m_perAddress.erase(it);
}

bool CServerBase::TakeShareLocked(const std::string& address)
{
    if (m_nMaxPerAddress <= 0)
        return true;
    int& held = m_perAddress[address];
    if (held >= m_nMaxPerAddress)
        return false;
    ++held;
    return true;
}

CServerThreadBase* CServerBase::MakeConnection(int fd, const std::string& address, int sendTimeoutMs)
{
    CServerThreadBase* conn = nullptr;
    try {
        conn = NewConnection();
    } catch (...) {
        conn = nullptr;
    }
    if (conn)
        Prepare(*conn, fd, address, sendTimeoutMs);
    return conn;
}

void CServerBase::Refuse(int fd, const std::string& address, std::vector<Lingering>& lingering)
{
    // On the accept thread, without waiting: the refusal is one short text into an empty
    // send buffer, and a client that cannot take it loses nothing it asked for.
    CServerThreadBase* conn = MakeConnection(fd, address, 0);
    if (conn) {
        if (!m_bShuttingDown)
            conn->OnTooManyConnections();
        conn->m_socket = -1;
        conn->ReleaseSlot();
    } else {
        ReleaseConnectionSlot();
    }
    ::shutdown(fd, SHUT_WR);
    if (lingering.size() < kMaxLingering)
        lingering.push_back({fd, NowMs() + kLingerMs, 0});
    else
        ::close(fd);
    if (conn)
        DeleteConnection(conn);
}

void CServerBase::PoolLoop(PoolThread& self)
{
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0)
        return;
    auto watch = [ep](int fd, std::uint32_t events) {
        epoll_event ev {};
        ev.events = events;
        ev.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    };
    // One waiting thread is woken per new client, not all of them.
    watch(m_listenSocket, EPOLLIN | EPOLLEXCLUSIVE);
    watch(m_stopWake.fd(), EPOLLIN);
    watch(self.worker.Wake().fd(), EPOLLIN);
    watch(m_pendingWake.fd(), EPOLLIN);
    for (;;) {
        if (m_bShuttingDown || self.worker.StopRequested())
            break;
        Job job;
        bool taken = false;  // counted already (handed over by the accept thread)
        {
            std::lock_guard lock(m_mutex);
            if (!m_pending.empty()) {
                job = std::move(m_pending.front());
                m_pending.pop_front();
                if (m_pending.empty())
                    m_pendingWake.Clear();
                taken = true;
            }
        }
        if (!taken) {
            sockaddr_in peer {};
            socklen_t len = sizeof peer;
            job.fd = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (job.fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    pollfd p {m_stopWake.fd(), POLLIN, 0};
                    ::poll(&p, 1, 100);
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED &&
                    errno != EPROTO) {
                    break;  // the listener is gone (stopping)
                }
                {
                    std::lock_guard lock(m_mutex);
                    ++m_nIdle;
                }
                epoll_event events[4];
                ::epoll_wait(ep, events, 4, -1);
                {
                    std::lock_guard lock(m_mutex);
                    --m_nIdle;
                }
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            job.address = text;
            if (!AllowClient(job.address)) {
                ::close(job.fd);
                continue;
            }
        }
        bool full = false, grow = false, share = true;
        {
            std::lock_guard lock(m_mutex);
            if (!taken)
                ++m_nConnections;
            // One client address may not hold every slot for the receive time-out and so
            // keep everyone else out: past its share it is turned away like the one past all.
            share = TakeShareLocked(job.address);
            full = m_nConnections >= m_nMaxConnections;
            grow = m_nIdle == 0 && static_cast<int>(m_pool.size()) < m_nMaxConnections;
        }
        if (full)
            m_fullWake.Signal();
        if (grow)
            GrowPool();  // the next client finds a thread waiting
        Serve(job, share);
    }
    ::close(ep);
}

void CServerBase::Serve(const Job& job, bool share)
{
    // A refusal waits for nothing, as on the accept thread.
    CServerThreadBase* conn = MakeConnection(job.fd, job.address, share ? m_nSendTimeoutMs : 0);
    if (conn) {
        conn->m_bHoldsShare = share && m_nMaxPerAddress > 0;
        if (!m_bShuttingDown) {
            if (share)
                conn->HandleRequest();
            else
                conn->OnTooManyConnections();
        }
        conn->m_socket = -1;
        // Served: the slot is free for the next client while this one closes (the handler
        // may have freed it already, before its reply's last piece).
        conn->ReleaseSlot();
    } else {
        ReleaseConnectionSlot(share && m_nMaxPerAddress > 0 ? &job.address : nullptr);
    }
    // One request per connection. With the client's input all read, the close resets
    // nothing; input still coming is read away first, until the client closes (bounded).
    // A client turned away is read away always, as after the accept thread's refusal.
    ::shutdown(job.fd, SHUT_WR);
    char probe;
    ssize_t pending = ::recv(job.fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
    if (share && pending < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        ::close(job.fd);
    else
        HandToLinger(job.fd);
    if (conn)
        DeleteConnection(conn);
}

void CServerBase::HandToLinger(int fd)
{
    bool wake = false;
    {
        std::lock_guard lock(m_lingerMutex);
        if (m_bLingerOpen && !m_bShuttingDown) {
            m_lingerIn.push_back(fd);
            fd = -1;
            // The accept thread takes them at its next wake-up (a new client, or its poll
            // time-out at the latest); it is woken for them only when many wait, since the
            // client has usually closed by then and only the close is left.
            wake = m_lingerIn.size() == kLingerWakeCount;
        }
    }
    if (fd >= 0)
        ::close(fd);
    else if (wake)
        m_lingerWake.Signal();
}

void CServerBase::ServeLingering(std::vector<Lingering>& lingering, const pollfd* polled, std::size_t count)
{
    const std::int64_t now = NowMs();
    char buf[4096];
    std::size_t keep = 0;
    for (std::size_t i = 0; i < lingering.size(); ++i) {
        Lingering l = lingering[i];
        bool done = now >= l.deadline || l.discarded >= kLingerMaxBytes;
        if (!done && i < count && polled[i].revents) {
            ssize_t n = ::recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                l.discarded += static_cast<std::size_t>(n);
            else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
                done = true;  // the client closed (or reset): nothing more to wait for
        }
        if (done)
            ::close(l.fd);
        else
            lingering[keep++] = l;
    }
    lingering.resize(keep);
}
