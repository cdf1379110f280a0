// A fetch whose output file cannot be written fails; one that can keeps the whole reply.
#include "net/HttpClient.h"
#include "platform/UtErr.h"
#include "platform/Worker.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The server sends this text and the checks compare it whole with LastReply() and the written
// file, so status line and headers must be kept along with the body. With no Content-Length in it,
// the closed connection marks its end.
const char* const kReply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>peer</p>\r\n";

// A loopback server that answers each of `count` requests with kReply and closes.
class OneShotServer {
public:
    explicit OneShotServer(int count)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in `a` is 0, so bind picks a free one and getsockname reads it back. On failure
        // the port stays 0, which the test checks, and the worker never starts.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_worker.Start([this, count](plat::Worker& w) {
            for (int served = 0; served < count && !w.StopRequested();) {
                pollfd p {m_fd, POLLIN, 0};
                // The wait is cut into 100 ms slices so that a stop request is noticed between
                // connections.
                if (::poll(&p, 1, 100) != 1)
                    continue;
                int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                std::string request;
                char buf[1024];
                // The request may come in pieces, so the search runs over all bytes so far. Fifty
                // rounds of 100 ms bound the wait for a silent client.
                for (int i = 0; i < 50 && request.find("\r\n\r\n") == std::string::npos; ++i) {
                    pollfd q {c, POLLIN, 0};
                    if (::poll(&q, 1, 100) != 1)
                        continue;
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    request.append(buf, static_cast<size_t>(n));
                }
                ::send(c, kReply, std::strlen(kReply), MSG_NOSIGNAL);
                ::close(c);
                ++served;
            }
        });
    }
    ~OneShotServer()
    {
        // The worker uses m_fd, so it is told to stop and joined before the descriptor is closed.
        m_worker.RequestStop();
        m_worker.Join(5000);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    plat::Worker m_worker;
};

} // namespace

TEST(HttpClient, AReplyThatCannotBeWrittenIsAFailure)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
    OneShotServer server(3);
    ASSERT_GT(server.port(), 0);
    CHttpClient client;
    client.SetPort(server.port());

    // One path lacks its parent directory and the other is a directory, so opening either for
    // writing fails even for root.
    for (const std::string& out : {dir.file("missing/page.htm"), dir.file("adir")}) {
        EXPECT_EQ(client.GetUrl("127.0.0.1/remotetl.shtml", out), UTE_FILE_WRITE_ERROR) << out;
        EXPECT_EQ(client.LastReply(), kReply) << "the reply came; only keeping it failed";
    }
    EXPECT_EQ(client.GetUrl("127.0.0.1/remotetl.shtml", dir.file("page.htm")), UTE_SUCCESS);
    EXPECT_EQ(test::ReadFile(dir.file("page.htm")), kReply);
}
