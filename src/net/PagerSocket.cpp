#include "net/PagerSocket.h"

#include "net/ReplyCode.h"
#include "platform/Messages.h"
#include "platform/Worker.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

} // namespace

CPagerSocket::CPagerSocket(QObject* parent) : QObject(parent) {}

CPagerSocket::~CPagerSocket() { Release(); }

std::string CPagerSocket::Judge(int& step, const std::string& line, const std::string& pagerId,
                                const std::string& message, bool* end)
{
    static const int kExpected[4] = {220, 250, 250, 250};
    *end = false;
    bool more = false;
    const int code = net::ReplyCode(line, &more);
    if (step >= 5) {
        // A word after Quit's answer: what we took for the answers was a reply behind, and the
        // message's own answer may be any of what came since.
        step = 3;
        *end = true;
        return std::string();
    }
    if (step == 4) {
        // Quit's answer is 221; any other line there may be an earlier command's answer read
        // late. After the 221 the socket listens on a while.
        if (code != net::kGoodbye) {
            step = 3;
            *end = true;
        } else if (!more) {
            step = 5;
        }
        return std::string();
    }
    if (net::IsRefusal(code)) {
        *end = true;
        return std::string();
    }
    if (step < 0 || code != kExpected[step]) {
        // A continuation line of a longer reply waits for its last line.
        if (code > 0 && more)
            return std::string();
        *end = true;
        return std::string();
    }
    if (more)
        return std::string();
    switch (step++) {
    case 0:
        return "page " + pagerId;
    case 1:
        return "mess " + message;
    case 2:
        return "send";
    default:
        return "Quit";
    }
}

bool CPagerSocket::Start(const std::string& gateway, int port, const std::string& pagerId, const std::string& message,
                         int quietMs)
{
    Release();
    m_nPagerStep = 0;
    m_nQuietMs = quietMs;
    m_bReplyOpen = false;
    m_strPending.clear();
    m_strOut.clear();
    m_strSent.clear();
    m_strPagerRecipient = OneLine(pagerId);
    m_strPagerMessage = OneLine(message);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, gateway.c_str(), &to.sin_addr) != 1)
        return false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        // A refused connection: no reply will come, the page is not sent.
        ::close(m_fd);
        m_fd = -1;
        return true;
    }
    m_pRead = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    m_pWrite = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Write, this);
    m_pWrite->setEnabled(false);
    connect(m_pRead, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    connect(m_pWrite, &QSocketNotifier::activated, this, [this] { OnWritable(); });
    return true;
}

bool CPagerSocket::HeardOut() const
{
    return m_nPagerStep >= 5 && std::chrono::steady_clock::now() >= m_quietFrom + std::chrono::milliseconds(m_nQuietMs);
}

void CPagerSocket::Release()
{
    // A reply begun after "Quit" and never ended (cut by the close, or still coming when we
    // stop listening), or bytes come and not yet read, may be a refusal: the page is not counted.
    if (m_nPagerStep >= 4 && (!m_strPending.empty() || m_bReplyOpen || (m_fd >= 0 && InputWaiting())))
        m_nPagerStep = 3;
    m_strPending.clear();
    m_bReplyOpen = false;
    if (m_pRead)
        m_pRead->setEnabled(false);
    if (m_pWrite)
        m_pWrite->setEnabled(false);
    const bool wasOpen = m_fd >= 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The notifiers may be the ones calling us: they go later, never inside their own signal.
    if (m_pRead)
        m_pRead->deleteLater();
    if (m_pWrite)
        m_pWrite->deleteLater();
    m_pRead = nullptr;
    m_pWrite = nullptr;
    if (wasOpen)
        emit Finished();
}

void CPagerSocket::OnReadable()
{
    if (m_fd < 0)
        return;
    char buf[256];
    ssize_t n = ::recv(m_fd, buf, sizeof buf - 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        Release();  // the gateway closed, or the connect failed
        return;
    }
    m_strPending.append(buf, static_cast<size_t>(n));
    // A reply line is judged once it is whole, however the receives cut it; one longer than
    // the bound is no reply, wherever the gateway's segments end.
    for (;;) {
        const size_t lf = m_strPending.find('\n');
        if (lf == std::string::npos)
            break;
        std::string line = m_strPending.substr(0, lf);
        m_strPending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kLineBound) {
            if (m_nPagerStep >= 4)
                m_nPagerStep = 3;  // no reply where Quit's answer (or silence) was due
            Release();
            return;
        }
        bool end = false;
        int step = m_nPagerStep;
        const std::string command = Judge(step, line, m_strPagerRecipient, m_strPagerMessage, &end);
        // A gateway speaks only when spoken to: what it wrote before this command went out
        // cannot be the command's answer, so the page goes no further.
        if (!command.empty() && (!m_strPending.empty() || InputWaiting())) {
            Release();
            return;
        }
        if (step >= 5 && m_nPagerStep < 5)
            m_quietFrom = std::chrono::steady_clock::now();
        // A continuation line of Quit's answer: its last line is still due.
        m_bReplyOpen = m_nPagerStep == 4 && step == 4 && !end;
        m_nPagerStep = step;
        if (end) {
            Release();
            return;
        }
        if (!command.empty())
            SendPagerCommand(command);
    }
    // Past Quit's answer even a piece of a line is a word more.
    if (m_nPagerStep >= 5 && !m_strPending.empty()) {
        m_nPagerStep = 3;
        Release();
        return;
    }
    // Already past the bound, even if the next byte is the CR of its line end.
    if (m_strPending.size() > kLineBound + 1)
        Release();
}

bool CPagerSocket::InputWaiting() const
{
    char c;
    ssize_t n;
    do {
        n = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void CPagerSocket::SendPagerCommand(const std::string& command)
{
    const std::string line = command + "\r\n";
    m_strSent += line;
    m_strOut += line;
    OnWritable();
}

void CPagerSocket::OnWritable()
{
    while (m_fd >= 0 && !m_strOut.empty()) {
        ssize_t n = ::send(m_fd, m_strOut.data(), m_strOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_strOut.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        Release();
        return;
    }
    if (m_pWrite)
        m_pWrite->setEnabled(m_fd >= 0 && !m_strOut.empty());
}

int SendNetworkPage(const std::string& gateway, int port, const std::string& pagerId, const std::string& message,
                    int waitMs, std::string* sent, int quietMs)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(waitMs);
    std::string address = OneLine(gateway).substr(0, 255);
    in_addr probe {};
    if (::inet_pton(AF_INET, address.c_str(), &probe) != 1) {
        // A name is looked up beside the UI thread, which keeps dispatching meanwhile.
        std::string dotted;
        std::atomic<bool> done {false};
        plat::Lookup result = plat::Lookup::Failed;
        plat::Worker lookup;
        lookup.Start([&](plat::Worker& w) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count());
            result = plat::ResolveIPv4(address, dotted, &w.Wake(), std::max(left, 1));
            done = true;
        });
        while (!done.load() && !g_bAppClosing.load())
            WaitPumpingMessages(10);
        lookup.RequestStop();
        lookup.Join(5000);
        if (!done.load() || result != plat::Lookup::Ok)
            return 0;
        address = dotted;
    }
    CPagerSocket socket;
    if (!socket.Start(address, port, pagerId, message, quietMs))
        return 0;
    while (!socket.Released() && !socket.HeardOut() && !g_bAppClosing.load() && clock::now() < until)
        WaitPumpingMessages(10);
    // Released first: a reply still open after "Quit" undoes the page.
    socket.Release();
    if (sent)
        *sent = socket.Sent();
    return socket.Step();
}
