#pragma once
// Helpers of the web tests: a server on an ephemeral loopback port, raw and real clients.
#include "net/ServerStatus.h"
#include "net/WebServer.h"
#include "platform/Messages.h"
#include "TestSupport.h"

#include <QObject>
#include <string>
#include <vector>

namespace webtest {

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

// Everything the server queued, in order.
std::vector<ServerStatusEntry> DrainStatus();

// Counts WM_SERVER_STATUS posts it receives on the UI thread.
class StatusCounter : public QObject, public IMessageTarget {
public:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_SERVER_STATUS)
            ++posts;
        return 0;
    }
    int posts = 0;
};

// A Debian tool the tests rely on; the tests fail (not skip) without it.
bool HaveTool(const std::string& name);

} // namespace webtest
