#pragma once
// Helpers of the web tests: a server on an ephemeral loopback port, raw and real clients.
#include "net/ServerStatus.h"
#include "net/WebServer.h"
#include "platform/Messages.h"
#include "TestSupport.h"

#include <QObject>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace webtest {

// A loopback address of this test process's own, "127.P.Q.host" with P.Q from its process
// id: a peer on a fixed port there does not meet another run's on the same machine.
inline std::string OwnLoopback(int host)
{
    const unsigned pid = static_cast<unsigned>(::getpid());
    return std::to_string(127) + "." + std::to_string(128 + ((pid >> 8) & 127)) + "." + std::to_string(pid & 255) +
           "." + std::to_string(host);
}

// Runs CWebServer on 127.0.0.1 with a free port; stops it on destruction.
class ServerFixture {
public:
    explicit ServerFixture(const std::string& root);
    ~ServerFixture();
    CWebServer& server() { return m_server; }
    int port() const { return m_port; }
    std::string url(const std::string& path) const;
private:
    CWebServer m_server;
    int m_port = 0;
};

// Sends request whole over a fresh connection and reads until the server closes (bounded).
std::string RawRequest(int port, const std::string& request, int timeoutMs = 5000);
using test::ConnectLoopback;
using test::ReadToEof;
// Sends request with socat (the real peer) and gives its output.
std::string Socat(int port, const std::string& request, const std::string& tempDir);

// Polls until pred is true or timeoutMs passed, pumping events.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

// Everything the server queued so far, in order (for a queue without a receiver).
std::vector<ServerStatusEntry> DrainStatus();

// A receiver of the server's status posts, as the ping list view is: each post takes every
// waiting text. The tests wait on it for the texts they expect.
class StatusCounter : public QObject, public IMessageTarget {
public:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_SERVER_STATUS) {
            ++posts;
            for (auto& e : g_strServerStatus.TakeAll())
                taken.push_back(std::move(e));
        }
        return 0;
    }
    // Pumps until count texts have come (at most timeoutMs) and hands them over; the caller
    // checks the count.
    std::vector<ServerStatusEntry> Await(size_t count, int timeoutMs = 5000);
    // Pumps until pred holds for the texts come so far (at most timeoutMs); false otherwise.
    bool AwaitWhere(const std::function<bool(const std::vector<ServerStatusEntry>&)>& pred, int timeoutMs = 5000);
    int posts = 0;
    std::vector<ServerStatusEntry> taken;
};

// A Debian tool the tests rely on; the tests fail (not skip) without it.
bool HaveTool(const std::string& name);

} // namespace webtest
