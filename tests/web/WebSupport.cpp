/*
 * Runs a web server inside the test process, sends it raw requests through a plain socket or
 * socat, and collects its status texts. DrainStatus and StatusCounter both empty the one global
 * status queue, so a text taken by one never reaches the other. Both StatusCounter waits go
 * through WaitUntil, which pumps Qt events on the calling thread.
 */
#include "WebSupport.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace webtest {

ServerFixture::ServerFixture(const std::string& root)
{
    m_server.SetRootDirectory(root.c_str());
    // The port is read only after both calls gave 0; otherwise port() stays 0, which tells a test
    // that the start failed.
    if (m_server.Listen(0, 5, AF_INET, INADDR_LOOPBACK) == 0 && m_server.StartAcceptThread() == 0)
        m_port = m_server.GetListenPort();
}

ServerFixture::~ServerFixture() { m_server.Stop(); }

std::string ServerFixture::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string RawRequest(int port, const std::string& request, int timeoutMs)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return "<no connection>";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply = ReadToEof(fd, timeoutMs);
    ::close(fd);
    return reply;
}

std::string Socat(int port, const std::string& request, const std::string& tempDir)
{
    static int n = 0;
    std::string file = tempDir + "/req" + std::to_string(++n);
    test::WriteFile(file, request);
    std::string out;
    // The input file ends at once, so -t 5 leaves the server up to five seconds to answer after
    // that.
    test::Run("timeout 20 socat -t 5 -T 10 - TCP:127.0.0.1:" + std::to_string(port) + " < " + file, &out);
    return out;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    // pred is tested before the deadline, so it runs at least once even with a timeout of 0.
    while (!pred()) {
        if (steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

std::vector<ServerStatusEntry> DrainStatus()
{
    std::vector<ServerStatusEntry> all;
    ServerStatusEntry e;
    while (g_strServerStatus.Pop(e))
        all.push_back(e);
    return all;
}

std::vector<ServerStatusEntry> StatusCounter::Await(size_t count, int timeoutMs)
{
    WaitUntil([&] { return taken.size() >= count; }, test::ScaledMs(timeoutMs));
    std::vector<ServerStatusEntry> out;
    // Emptying taken makes the next Await count only newer texts; AwaitWhere leaves them in place.
    out.swap(taken);
    return out;
}

bool StatusCounter::AwaitWhere(const std::function<bool(const std::vector<ServerStatusEntry>&)>& pred, int timeoutMs)
{
    return WaitUntil([&] { return pred(taken); }, test::ScaledMs(timeoutMs));
}

bool HaveTool(const std::string& name)
{
    return test::Run("command -v " + name + " >/dev/null 2>&1") == 0;
}

} // namespace webtest
