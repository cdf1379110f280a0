/*
 * Fetches one path from a web server per call and holds the raw reply, status line and headers
 * included. GetUrl() splits the URL, connects, sends the request with the stored extra headers,
 * then gathers bytes until the peer closes, the deadline passes or the cap is reached. The reply
 * stays in m_strReply until the next GetUrl(), and LastStatus() reads the status code out of it.
 */
#include "net/HttpClient.h"

#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/UtErr.h"

#include <algorithm>
#include <chrono>

void CHttpClient::AddSendHeader(const std::string& line)
{
    // A header must not smuggle further lines into the request.
    if (line.find_first_of("\r\n") == std::string::npos && !line.empty())
        m_sendHeaders.push_back(line);
}

int CHttpClient::LastStatus() const
{
    if (m_strReply.compare(0, 5, "HTTP/") != 0)
        return 0;
    size_t sp = m_strReply.find(' ');
    if (sp == std::string::npos)
        return 0;
    // In "HTTP/1.0 200 OK" the first blank is at 8, so the four characters from 9, "200 ", go to
    // the parser.
    return static_cast<int>(plat::ParseLong(m_strReply.substr(sp + 1, 4)));
}

int CHttpClient::GetUrl(const std::string& url, const std::string& outFile, size_t maxReply)
{
    m_strReply.clear();
    std::string rest = url;
    if (rest.compare(0, 7, "http://") == 0)
        rest.erase(0, 7);
    // "host:8080/a?b" splits into "host:8080" and "/a?b"; with no slash the whole rest is the host
    // and the path is "/".
    size_t slash = rest.find('/');
    std::string hostPort = slash == std::string::npos ? rest : rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    int port = m_nPort;
    std::string host = hostPort;
    if (size_t colon = hostPort.find(':'); colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        std::string p = hostPort.substr(colon + 1);
        // Five digits at most keep the number within an int; 65536 to 99999 still pass here and
        // fail the range check below.
        if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos || p.size() > 5)
            return OnErrorCode(UTE_INVALID_ADDRESS);
        port = static_cast<int>(plat::ParseLong(p));
    }
    if (host.empty() || host.find_first_of(" \t\r\n") != std::string::npos ||
        path.find_first_of(" \t\r\n") != std::string::npos || port <= 0 || port > 65535)
        return OnErrorCode(UTE_INVALID_ADDRESS);

    int rc = OpenConnection(port, host, m_nConnectTimeOut);
    if (rc != UTE_SUCCESS)
        return rc;
    std::string request = "GET " + path + " HTTP/1.0\r\n";
    request += "Host: " + hostPort + "\r\n";
    for (const std::string& h : m_sendHeaders)
        request += h + "\r\n";
    request += "\r\n";
    if (SendBytes(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
        Disconnect();
        return OnErrorCode(UTE_SOCK_SEND_ERROR);
    }
    // The whole reply within the reply time-out: a peer that trickles cannot hold us longer.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(std::max(m_nReplyTimeOut, 1));
    char buf[4096];
    for (;;) {
        auto now = steady_clock::now();
        if (now >= deadline || m_strReply.size() >= maxReply)
            break;
        // The cast drops the fraction of a millisecond, so one is added: 0.4 ms left waits 1 ms
        // instead of polling with 0.
        Wait w = WaitReadable(static_cast<int>(duration_cast<milliseconds>(deadline - now).count()) + 1);
        if (w != Wait::Ready)
            break;
        // The cap test above leaves at least one byte of room, so the size asked for is never 0
        // and a result of 0 means the peer closed.
        int n = ReceiveBytes(buf, static_cast<int>(std::min(sizeof buf, maxReply - m_strReply.size())), 0);
        if (n <= 0)
            break;
        m_strReply.append(buf, static_cast<size_t>(n));
    }
    Disconnect();
    if (m_strReply.empty())
        return OnErrorCode(UTE_SOCK_TIMEOUT);
    // A reply that could not be kept is no success: the caller would read an old or no file.
    if (!outFile.empty() && !plat::WriteFileAtomic(outFile, m_strReply))
        return OnErrorCode(UTE_FILE_WRITE_ERROR);
    return UTE_SUCCESS;
}
