#include "net/SmtpClient.h"

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/UtErr.h"

#include <atomic>
#include <cctype>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_messageCounter {0};

bool IsCode(const std::string& line)
{
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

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

int CSmtpClient::ReadReply()
{
    m_strLastReply.clear();
    // A reply is bounded in lines too: a server that talks forever does not keep us.
    for (int lines = 0; lines < 100; ++lines) {
        std::string line;
        if (ReceiveTextLine(line, 1024, kReplyTimeoutSec) <= 0)
            return -1;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        m_strLastReply = line;
        if (!IsCode(line))
            return -1;
        // "250-..." continues, "250 ..." (or the bare code) ends the reply.
        if (line.size() > 3 && line[3] == '-')
            continue;
        return std::stoi(line.substr(0, 3));
    }
    return -1;
}

int CSmtpClient::Command(const std::string& line)
{
    const std::string out = line + "\r\n";
    if (Send(out) != static_cast<int>(out.size()))
        return -1;
    return ReadReply();
}

int CSmtpClient::SmtpConnect(const std::string& server, const std::string& localName, int port, int connectTimeoutSec)
{
    const std::string host = OneLine(server).substr(0, 255);
    m_strLocalName = OneLine(localName);
    if (m_strLocalName.empty())
        m_strLocalName = "localhost";
    int rc = OpenConnection(port, host, connectTimeoutSec);
    if (rc != UTE_SUCCESS)
        return rc;
    const int greeting = ReadReply();
    if (greeting != 220) {
        Disconnect();
        return greeting < 0 ? UTE_SOCK_TIMEOUT : UTE_CONNECT_REJECTED;
    }
    int code = Command("EHLO " + m_strLocalName);
    if (code >= 500 && code <= 599)
        code = Command("HELO " + m_strLocalName);
    if (code != 250) {
        Disconnect();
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
    if (Send(msg) != static_cast<int>(msg.size()))
        return UTE_SOCK_SEND_ERROR;
    return ReadReply() == 250 ? UTE_SUCCESS : UTE_ERROR;
}

void CSmtpClient::SmtpClose()
{
    if (IsConnected()) {
        const std::string quit = "QUIT\r\n";
        if (Send(quit) == static_cast<int>(quit.size())) {
            std::string line;
            ReceiveTextLine(line, 1024, 5);
        }
    }
    Disconnect();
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
