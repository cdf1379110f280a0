#include "net/SmtpClient.h"

#include "net/ReplyCode.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/UtErr.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_messageCounter {0};

} // namespace

std::string CSmtpClient::OneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string CSmtpClient::DotStuff(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + 8);
    bool lineStart = true;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    return out;
}

std::string CSmtpClient::MailDate(long long epochSeconds)
{
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm {};
    ::gmtime_r(&t, &tm);
    return plat::Format("%s, %d %s %d %.2d:%.2d:%.2d +0000", kDays[tm.tm_wday % 7], tm.tm_mday,
                        kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool CSmtpClient::IsDomainName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos ? name.size() : dot;
        const size_t len = end - start;
        if (len == 0 || len > 63 || name[start] == '-' || name[end - 1] == '-')
            return false;
        for (size_t i = start; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isalnum(c) && c != '-')
                return false;
        }
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

std::string CSmtpClient::ChooseGreetingName(const std::string& localName) const
{
    // The setting is a display name ("NOC Station 1"): strict servers refuse a greeting that
    // is not a domain name.
    const std::string given = OneLine(localName);
    if (IsDomainName(given))
        return given;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && IsDomainName(host))
        return host;
    sockaddr_in own {};
    socklen_t len = sizeof own;
    char dotted[INET_ADDRSTRLEN] = {};
    if (m_socket >= 0 && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&own), &len) == 0 &&
        own.sin_family == AF_INET && ::inet_ntop(AF_INET, &own.sin_addr, dotted, sizeof dotted))
        return std::string("[") + dotted + "]";
    return "[127.0.0.1]";
}

void CSmtpClient::Drop()
{
    Disconnect();
    SetExchangeDeadline(0);
}

int CSmtpClient::ReadReply(bool* unheard)
{
    m_strLastReply.clear();
    if (unheard)
        *unheard = false;
    // One deadline for the whole reply, and a bound in lines too: a server that drips or
    // talks forever does not keep us.
    const std::int64_t deadline = SteadyNowMs() + m_nReplyTimeoutMs;
    int first = -1;
    for (int lines = 0; lines < 100; ++lines) {
        std::string line;
        const std::int64_t left = deadline - SteadyNowMs();
        if (left <= 0 || ReceiveTextLineMs(line, kReplyLineBuffer, static_cast<int>(left)) <= 0) {
            if (unheard && lines == 0 && !IsStillConnected())
                *unheard = true;
            return -1;
        }
        // A line without its line feed is a piece of one longer than we read (or the last
        // bytes before the server closed): no reply, and its rest would answer the next command.
        if (line.back() != '\n')
            return -1;
        // The line end is CR LF or a bare LF; any other CR stays, and makes the line no reply.
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_strLastReply = line;
        bool more = false;
        const int code = net::ReplyCode(line, &more);
        if (code < 0 || (first >= 0 && code != first))
            return -1;
        first = code;
        // "250-..." continues, "250 ..." (or the bare code) ends the reply.
        if (!more)
            return code;
    }
    return -1;
}

bool CSmtpClient::SendNow(const std::string& text)
{
    // The server speaks only when spoken to: what came before our words is no answer to them.
    if (HasPendingData())
        return false;
    return Send(text) == static_cast<int>(text.size());
}

int CSmtpClient::Command(const std::string& line)
{
    if (!SendNow(line + "\r\n"))
        return -1;
    return ReadReply();
}

int CSmtpClient::SmtpConnect(const std::string& server, const std::string& localName, int port, int connectTimeoutSec)
{
    const std::string host = OneLine(server).substr(0, 255);
    SetExchangeDeadline(SteadyNowMs() + m_nMailBoundMs);
    int rc = OpenConnection(port, host, connectTimeoutSec);
    if (rc != UTE_SUCCESS) {
        SetExchangeDeadline(0);
        return rc;
    }
    m_strLocalName = ChooseGreetingName(localName);
    const int greeting = ReadReply();
    if (greeting != 220) {
        Drop();
        return greeting < 0 ? UTE_SOCK_TIMEOUT : UTE_CONNECT_REJECTED;
    }
    int code = Command("EHLO " + m_strLocalName);
    if (code >= 500 && code <= 599)
        code = Command("HELO " + m_strLocalName);
    if (code != 250) {
        Drop();
        return code < 0 ? UTE_SOCK_TIMEOUT : UTE_CONNECT_REJECTED;
    }
    return UTE_SUCCESS;
}

int CSmtpClient::SendMail(const std::string& to, const std::string& from, const std::string& subject,
                          const std::string& body)
{
    if (!IsConnected())
        return UTE_NOCONNECTION;
    const std::string rcpt = OneLine(to).substr(0, 255);
    const std::string sender = OneLine(from).substr(0, 255);
    const std::string subj = OneLine(subject).substr(0, 255);
    if (Command("MAIL FROM:<" + sender + ">") != 250)
        return UTE_ERROR;
    const int r = Command("RCPT TO:<" + rcpt + ">");
    if (r != 250 && r != 251)
        return UTE_ERROR;
    if (Command("DATA") != 354)
        return UTE_ERROR;
    const long long now = static_cast<long long>(plat::Clock().Epoch());
    std::string msg;
    msg += "From: " + sender + "\r\n";
    msg += "To: " + rcpt + "\r\n";
    msg += "Subject: " + subj + "\r\n";
    msg += "Date: " + MailDate(now) + "\r\n";
    msg += plat::Format("Message-ID: <%lld.%d.%u@", now, static_cast<int>(::getpid()), ++g_messageCounter) +
           m_strLocalName + ">\r\n";
    msg += "\r\n";
    std::string stuffed = DotStuff(body);
    if (!stuffed.empty() && (stuffed.size() < 2 || stuffed.compare(stuffed.size() - 2, 2, "\r\n") != 0))
        stuffed += "\r\n";
    msg += stuffed;
    msg += ".\r\n";
    if (!SendNow(msg))
        return UTE_SOCK_SEND_ERROR;
    return ReadReply() == 250 ? UTE_SUCCESS : UTE_ERROR;
}

bool CSmtpClient::QuietAfterQuit()
{
    // Bytes already in hand, or the close already seen, need no wait.
    if (HasPendingData())
        return false;
    if (!IsStillConnected())
        return true;
    const Wait w = WaitReadable(std::min(m_nQuietAfterQuitMs, m_nReplyTimeoutMs));
    if (w == Wait::Timeout)
        return !ExchangeOver();  // the mail's bound cut the quiet time short: not heard out
    // Readable is a byte more, or the close (then nothing is pending).
    return w == Wait::Ready && !HasPendingData();
}

int CSmtpClient::SmtpClose(bool hearOut)
{
    bool last = true;
    if (IsConnected() && !hearOut) {
        // Nothing left to judge: the server gets its goodbye and a moment to answer it.
        if (Send("QUIT\r\n") > 0 && !HasPendingData())
            WaitReadable(std::min(m_nQuietAfterQuitMs, m_nReplyTimeoutMs));
    } else if (IsConnected()) {
        // Sent even when the server has said more than we asked (or its send fails): what the
        // server says from here on is what we judge.
        Send("QUIT\r\n");
        bool unheard = false;
        const int code = ReadReply(&unheard);
        if (code < 0)
            last = unheard;  // only a close without a word is a clean end
        else
            last = code == net::kGoodbye && QuietAfterQuit();
    }
    Drop();
    return last ? UTE_SUCCESS : UTE_ERROR;
}

BOOL CSmtpClient::LookupHostName(const std::string& ip, std::string& nameOut, int len)
{
    if (len <= 1)
        return FALSE;
    std::string name;
    if (ResolveAddress(ip, name, static_cast<size_t>(len - 1)) != UTE_SUCCESS)
        return FALSE;
    nameOut = name;
    return TRUE;
}

BOOL CSmtpClient::LookupHostAddress(const std::string& name, std::string& ipOut, int len)
{
    if (len <= 1)
        return FALSE;
    std::string host = name;
    size_t at = name.rfind('@');
    if (at != std::string::npos && at > 0)
        host = name.substr(at + 1);
    std::string ip;
    if (ResolveHostName(host, ip, static_cast<size_t>(len - 1)) != UTE_SUCCESS)
        return FALSE;
    ipOut = ip;
    return TRUE;
}
