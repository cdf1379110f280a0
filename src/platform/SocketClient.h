#pragma once
// The blocking socket client every protocol class builds on: one socket, a remote address,
// waits that end at their time-out or as soon as the abort hook fires.
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat { class WakeFd; }

class CUT_WSClient {
public:
    CUT_WSClient();
    virtual ~CUT_WSClient();
    CUT_WSClient(const CUT_WSClient&) = delete;
    CUT_WSClient& operator=(const CUT_WSClient&) = delete;

    // Every result code passes through here on its way out.
    virtual int OnErrorCode(int code) { return code; }
    // Nonzero stops long operations; by default true once the abort wake-up is signalled.
    virtual BOOL ShouldAbort();

    // A wake-up descriptor that Stop signals: every wait of this client watches it.
    // The caller keeps ownership; nullptr removes it.
    void SetAbortWake(plat::WakeFd* wake) { m_pAbortWake = wake; }
    plat::WakeFd* AbortWake() const { return m_pAbortWake; }

    // One bound for a whole exchange (a mail, a dialogue): every wait of this client (connect,
    // send, receive) ends by then, whatever its own time-out. On SteadyNowMs's clock; 0 removes it.
    void SetExchangeDeadline(std::int64_t steadyMs) { m_exchangeDeadline = steadyMs; }
    bool ExchangeOver() const;
    static std::int64_t SteadyNowMs();

    // --- socket and datagrams ---
    // Opens the socket (close-on-exec); 0, or 1 through OnErrorCode with the handle left invalid.
    int OpenSocket(int family, int type, int protocol);
    void CloseSocket();
    bool HasSocket() const { return m_socket >= 0; }
    int SocketHandle() const { return m_socket; }
    // errno of the last failed system call of this client.
    int LastSocketError() const { return m_nLastError; }

    // The remote address the datagrams go to and connections are made to.
    void SetRemoteAddress(const std::string& dotted) { m_strRemoteAddress = dotted; }
    const std::string& RemoteAddress() const { return m_strRemoteAddress; }

    // One sendto of the buffer to the remote address with port 0; 22 on a socket error
    // (LastSocketError tells which), else 0 with the count sent in *sent.
    int SendDatagram(const void* data, int len, int* sent);
    // Discards whatever is waiting to be received.
    void DrainInput();
    // A 4-byte option at any level; 0, or 1 when the system refuses it.
    int ApplySocketOption(int level, int option, int value);
    int SetReceiveTimeout(int ms);
    int SetSendTimeout(int ms);

    // Outcome of a wait on the socket (or on the abort hook alone).
    enum class Wait { Ready, Timeout, Aborted, Error };
    // Waits until the socket has input, at most timeoutMs (negative: no limit), watching the abort hook.
    Wait WaitReadable(int timeoutMs);
    // Sleeps timeoutMs unless the abort hook fires first; false when aborted.
    bool SleepAbortable(int timeoutMs);

    // --- names ---
    // Four decimal numbers 0..255 joined by dots, nothing else.
    static bool IsDottedAddress(const std::string& text);
    // Name to the first IPv4 address: 0, 7 lookup failed, 35 answer longer than maxLen characters,
    // 98 given up because the abort wake-up fired or the program is closing (a resolver that
    // does not answer holds neither Stop nor Exit).
    int ResolveHostName(const std::string& name, std::string& address, size_t maxLen = 255);
    // Dotted address to the primary host name: 0, 7 lookup failed, 35 name longer than maxLen,
    // 98 given up as above.
    int ResolveAddress(const std::string& address, std::string& name, size_t maxLen = 255);

    // --- TCP connection ---
    // Connects to address (dotted or a name) and port; timeoutSec < 0 means a bounded system-like
    // wait. 0, or 100 unusable address, 17 no socket, 3 refused, 5 timed out, 2 failed, 98 aborted
    // (also during the name lookup).
    int OpenConnection(int port, const std::string& address, long timeoutSec = -1,
                       int family = 2 /* AF_INET */, int type = 1 /* SOCK_STREAM */);
    void Disconnect();
    BOOL IsConnected() const { return m_bConnected ? TRUE : FALSE; }
    // True while the peer has not closed the connection (data still waiting counts as connected).
    BOOL IsStillConnected();
    // Received data is waiting to be read, or the peer has closed (a read then returns 0).
    BOOL HasPendingData();

    // Sends everything (MSG_NOSIGNAL); the bytes sent, or -1 on error or abort.
    int SendBytes(const void* data, int len);
    // Sends what the socket takes now, without waiting: the bytes sent (0 when its buffer is
    // full), or -1 on error. For a caller that must not block (the UI thread).
    int SendAvailable(const void* data, int len);
    int Send(const std::string& text) { return SendBytes(text.data(), static_cast<int>(text.size())); }
    // Sends text in pieces of pieceLen bytes, each followed by CR LF; the bytes of text sent.
    int SendLine(const std::string& text, int len = -1, int pieceLen = 0);

    // Up to max bytes that arrive within timeoutSec (0: only what is waiting); 0 when the peer
    // closed, nothing came, or the abort hook fired; -1 on error.
    int ReceiveBytes(char* buf, int max, long timeoutSec);
    int ReceiveBytes(std::string& out, int max, long timeoutSec);
    // One line up to and including its line feed, at most max - 1 bytes; 0 when the connection
    // closed, nothing arrived within timeoutSec or the abort hook fired. A line cut by max
    // keeps its rest for the next call.
    int ReceiveTextLine(std::string& line, int max, long timeoutSec);
    // The same with the time-out in milliseconds.
    int ReceiveTextLineMs(std::string& line, int max, int timeoutMs);
    // A whole reply: appends what arrives until the peer closes, idleMs pass without data,
    // totalMs pass in all, maxBytes are in, or the abort hook fires.
    void ReceiveReply(std::string& reply, int idleMs, int totalMs, size_t maxBytes);

protected:
    int m_socket = -1;
    int m_nFamily = 2;  // AF_INET
    std::string m_strRemoteAddress;
    int m_nLastError = 0;

private:
    Wait WaitFor(short events, int timeoutMs);
    // Fills m_inbuf with what arrives within timeoutMs; >0 bytes added, 0 closed/nothing, -1 error.
    int FillInput(int timeoutMs);

    plat::WakeFd* m_pAbortWake = nullptr;
    std::int64_t m_exchangeDeadline = 0;
    bool m_bConnected = false;
    bool m_bPeerClosed = false;
    std::string m_inbuf;  // received but not yet handed out
};
