#pragma once
// A small HTTP/1.0 client on the socket kit: GET of one path from a host, with a bounded
// connect and a bounded reply.
#include "platform/SocketClient.h"

#include <string>
#include <vector>

class CHttpClient : public CUT_WSClient {
public:
    CHttpClient() = default;

    void SetPort(int port) { m_nPort = port; }
    int GetPort() const { return m_nPort; }
    // Seconds for the connect, and for the whole reply once connected.
    void SetConnectTimeOut(int sec) { m_nConnectTimeOut = sec; }
    void SetReplyTimeOut(int sec) { m_nReplyTimeOut = sec; }
    // Extra request header lines, each without its line end.
    void ClearSendHeaders() { m_sendHeaders.clear(); }
    void AddSendHeader(const std::string& line);

    // url is "[http://]host[:port]/path" (the port set by SetPort unless the URL names one).
    // The reply (status line, headers, body) goes to outFile when one is given, else it is
    // kept in LastReply(). 0 on a reply, else a result code (100 bad address, connection codes,
    // 20 no reply in time, 30 the output file could not be written). The reply is capped at
    // maxReply bytes.
    int GetUrl(const std::string& url, const std::string& outFile = std::string(), size_t maxReply = 1 << 20);

    const std::string& LastReply() const { return m_strReply; }
    // The status code of the last reply's first line, 0 when there was none.
    int LastStatus() const;

private:
    int m_nPort = 80;
    int m_nConnectTimeOut = 5;
    int m_nReplyTimeOut = 5;
    std::vector<std::string> m_sendHeaders;
    std::string m_strReply;
};
