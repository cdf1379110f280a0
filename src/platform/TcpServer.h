#pragma once
// The socket kit's server base: a listening socket, an accept thread, one thread per
// connection with bounded waits, and the bookkeeping of the connections being served.
#include "platform/Event.h"
#include "platform/Types.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CServerBase;

// One accepted connection; the server calls HandleRequest or OnTooManyConnections on its thread.
class CServerThreadBase {
public:
    CServerThreadBase() = default;
    virtual ~CServerThreadBase() = default;
    CServerThreadBase(const CServerThreadBase&) = delete;
    CServerThreadBase& operator=(const CServerThreadBase&) = delete;

    virtual void HandleRequest() = 0;
    virtual void OnTooManyConnections() {}

    // Sends len bytes (len -1: the zero-terminated text) as one piece; bytes sent or -1.
    // Waits at most the send time-out; Stop ends the wait at once.
    int Send(const char* data, int len = -1, int flags = 0);
    int Send(const std::string& text, int flags = 0);
    // One line ending in LF (a CR before it is kept), at most max - 1 bytes; waits at most
    // timeoutMs in all (negative: the receive time-out). 0 when nothing came before the
    // time-out, the peer closed, or the server stops. A line cut by max keeps its rest for
    // the next call; what came of a line before the time-out is handed out as it is.
    int ReceiveLine(std::string& line, int max, int timeoutMs = -1);
    // Received data is waiting, without waiting for any.
    BOOL HasPendingData();
    // Reads and discards pending input in pieces of 256 bytes until none is left (bounded).
    void DrainInput();
    // The socket's send buffer size; 0 when it cannot be read.
    int GetSendBufferSize() const;
    // The client's dotted address, taken from the socket's peer address.
    const std::string& GetClientAddress() const { return m_strClientAddress; }
    int GetSocket() const { return m_socket; }
    CServerBase* Server() const { return m_pServer; }

private:
    friend class CServerBase;
    enum class WaitResult { Ready, Timeout, Stopped, Error };
    WaitResult WaitFor(short events, int timeoutMs);
    int FillInput(int timeoutMs);

    CServerBase* m_pServer = nullptr;
    int m_socket = -1;
    int m_nSendTimeoutMs = 30000;
    int m_nReceiveTimeoutMs = 30000;
    bool m_bPeerClosed = false;
    std::string m_strClientAddress;
    std::string m_inbuf;
};

class CServerBase {
public:
    explicit CServerBase(int maxConnections = 20);
    virtual ~CServerBase();
    CServerBase(const CServerBase&) = delete;
    CServerBase& operator=(const CServerBase&) = delete;

    // 0 listening; 1 already listening, 17 no socket, 18 bind failed, 23 listen failed.
    // address is an IPv4 address in host order (0: any local address). Port 0 takes a free one.
    int Listen(int port, int backlog = 5, int family = 2 /* AF_INET */, long address = 0);
    // The port actually bound (useful after Listen on port 0); 0 when not listening.
    int GetListenPort() const;
    bool IsListening() const;
    // 0 started; 1 already running or not listening.
    int StartAcceptThread();
    // Stops accepting, closes the listening socket and cuts every connection's wait short;
    // returns once the accept thread has ended. Connections still finishing are not waited for.
    void StopAcceptThread();
    // StopAcceptThread, then waits until every connection thread has ended.
    void Stop();

    int GetConnectionCount() const;
    int GetMaxConnections() const { return m_nMaxConnections; }
    bool IsShuttingDown() const { return m_bShuttingDown.load(); }

    // Every connection's send and receive time-outs (30 s unless set before Listen).
    void SetTimeouts(int sendMs, int receiveMs);

    virtual BOOL AllowClient(const std::string& address) { return TRUE; }
    virtual CServerThreadBase* NewConnection() = 0;
    virtual void DeleteConnection(CServerThreadBase* connection) { delete connection; }
    // Status texts of the server's threads (the accept thread's failure notice among them).
    virtual int OnServerStatus(const char* text) { return 0; }

    // The descriptor Stop signals; connection waits watch it.
    int StopFd() const { return m_stopWake.fd(); }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done {false};
    };
    void AcceptLoop();
    void RunConnection(int fd, std::string address, bool tooMany, Worker* self);
    void ReapWorkers(bool all);
    void CloseListener();

    const int m_nMaxConnections;
    int m_nSendTimeoutMs = 30000;
    int m_nReceiveTimeoutMs = 30000;
    int m_listenSocket = -1;
    std::thread m_acceptThread;
    plat::WakeFd m_stopWake;
    std::atomic<bool> m_bShuttingDown {false};
    mutable std::mutex m_mutex;  // connections and workers
    int m_nConnections = 0;  // being served
    int m_nThreads = 0;      // connection threads alive, closing ones included
    std::list<std::unique_ptr<Worker>> m_workers;
};
