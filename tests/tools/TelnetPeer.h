#pragma once
// Scripted telnet servers for the telnet view's tests, on 127.0.0.1 (in the test's own
// namespace): one sends its opening bytes in one segment to the first client and keeps what
// the client sends until the client closes; the other streams and never reads.
#include "TestSupport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace test {

// The first client of a listener on 127.0.0.1:port, served by serve on a thread of its own; the
// derived server calls Finish first in its destructor (serve uses its members).
class FirstClientServer {
public:
    bool ok() const { return m_listen >= 0; }

protected:
    explicit FirstClientServer(int port) : m_listen(ListenLoopback(port)) {}
    ~FirstClientServer()
    {
        Finish();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    void Begin(int acceptFlags, std::function<void(int fd)> serve)
    {
        if (m_listen < 0)
            return;
        m_thread = std::thread([this, acceptFlags, serve = std::move(serve)] {
            int fd = -1;
            while (!m_stop && fd < 0) {
                pollfd p {m_listen, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | acceptFlags);
            }
            if (fd < 0)
                return;
            serve(fd);
            ::close(fd);
        });
    }
    void Finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int m_listen = -1;
    std::atomic<bool> m_stop {false};

private:
    std::thread m_thread;
};

class TelnetPeer : public FirstClientServer {
public:
    TelnetPeer(int port, std::string opening) : FirstClientServer(port), m_opening(std::move(opening))
    {
        Begin(0, [this](int fd) { Serve(fd); });
    }
    ~TelnetPeer() { Finish(); }

    std::string Received() const
    {
        std::lock_guard lock(m_s->lock);
        return m_s->received;
    }
    // The bytes of the first receive of the client (the answers to the opening).
    std::string FirstReceive() const
    {
        std::lock_guard lock(m_s->lock);
        return m_s->first;
    }
    bool Accepted() const { return m_accepted.load(); }
    bool ClientClosed() const { return m_closed.load(); }
    // Sends more to the client (from the test's thread).
    void Send(const std::string& bytes)
    {
        std::lock_guard lock(m_s->lock);
        m_s->out += bytes;
    }

private:
    void Serve(int fd)
    {
        m_accepted = true;
        if (!m_opening.empty())
            ::send(fd, m_opening.data(), m_opening.size(), MSG_NOSIGNAL);
        bool first = true;
        while (!m_stop) {
            std::string out;
            {
                std::lock_guard lock(m_s->lock);
                out.swap(m_s->out);
            }
            if (!out.empty())
                ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            std::lock_guard lock(m_s->lock);
            m_s->received.append(buf, static_cast<size_t>(n));
            if (first)
                m_s->first.assign(buf, static_cast<size_t>(n));
            first = false;
        }
    }

    std::string m_opening;
    // On the heap: the peer's stack slot is reused test after test.
    struct Shared {
        std::mutex lock;
        std::string received, first, out;  // guarded by lock
    };
    std::unique_ptr<Shared> m_s = std::make_unique<Shared>();
    std::atomic<bool> m_accepted {false}, m_closed {false};
};

// A server that never reads: to its first client it sends unit again and again until total
// bytes are out, then tail; it stops early when the client goes or the server is destroyed.
// A small receive buffer (rcvbuf bytes, 0 for the system's) makes the client's sends back up soon.
class TelnetSpout : public FirstClientServer {
public:
    TelnetSpout(int port, std::string unit, size_t total, std::string tail = "", int rcvbuf = 0)
        : FirstClientServer(port), m_unit(std::move(unit)), m_tail(std::move(tail)), m_total(total)
    {
        if (m_listen >= 0 && rcvbuf > 0)
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        Begin(SOCK_NONBLOCK, [this](int fd) { Serve(fd); });
    }
    ~TelnetSpout() { Finish(); }
    size_t Sent() const { return m_sent.load(); }
    bool Done() const { return m_done.load(); }  // everything, tail too, is out
    bool ClientGone() const { return m_gone.load(); }

private:
    void Serve(int fd)
    {
        std::string block;
        while (block.size() < 65536)
            block += m_unit;
        const std::string tail = m_tail;
        size_t tailSent = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!m_stop && !m_done && std::chrono::steady_clock::now() < until) {
            pollfd p {fd, POLLOUT, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const size_t sent = m_sent.load();
            const char* data;
            size_t len;
            if (sent < m_total) {
                data = block.data() + sent % m_unit.size();
                len = std::min(m_total - sent, block.size() - sent % m_unit.size());
            } else {
                data = tail.data() + tailSent;
                len = tail.size() - tailSent;
            }
            const ssize_t n = len ? ::send(fd, data, len, MSG_NOSIGNAL) : 0;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                m_gone = true;
                break;
            }
            if (n > 0 && sent < m_total)
                m_sent += static_cast<size_t>(n);
            else if (n > 0)
                tailSent += static_cast<size_t>(n);
            m_done = m_sent.load() >= m_total && tailSent == tail.size();
        }
        // Until the client goes, so it reads everything.
        while (!m_stop && !m_gone && std::chrono::steady_clock::now() < until) {
            pollfd p {fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                m_gone = true;
        }
    }

    const std::string m_unit, m_tail;
    const size_t m_total;
    std::atomic<size_t> m_sent {0};
    std::atomic<bool> m_done {false}, m_gone {false};
};

} // namespace test
