#pragma once
// A scripted telnet server for the telnet view's tests: it listens on 127.0.0.1 (in the test's
// own namespace), sends its opening bytes in one segment to the first client and keeps what
// the client sends until the client closes.
#include "TestSupport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace test {

class TelnetPeer {
public:
    TelnetPeer(int port, std::string opening) : m_opening(std::move(opening))
    {
        m_listen = ListenLoopback(port);
        m_ok = m_listen >= 0;
        if (m_ok)
            m_thread = std::thread([this] { Serve(); });
    }
    ~TelnetPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool ok() const { return m_ok; }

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
    void Serve()
    {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd p {m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0)
            return;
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
        ::close(fd);
    }

    int m_listen = -1;
    bool m_ok = false;
    std::string m_opening;
    // On the heap: the peer's stack slot is reused test after test.
    struct Shared {
        std::mutex lock;
        std::string received, first, out;  // guarded by lock
    };
    std::unique_ptr<Shared> m_s = std::make_unique<Shared>();
    std::atomic<bool> m_stop {false}, m_accepted {false}, m_closed {false};
    std::thread m_thread;
};

} // namespace test
