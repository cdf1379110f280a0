#pragma once
// The socket kit's server base: a listening socket, an accept thread, a pool of connection
// threads (one connection at a time each, at most the connection limit, reused) with bounded
// waits, and the bookkeeping of the connections being served.
#include "platform/Event.h"
#include "platform/Types.h"
#include "platform/Worker.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct pollfd;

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
    // The reply's end goes out next: from here the connection holds none of the server's
    // slots, since a client with its whole reply may connect again at once. Once only; the
    // server releases the slot itself when the handler did not.
    void ReleaseSlot();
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
    bool m_bHoldsSlot = false;
    bool m_bHoldsShare = false;  // one of its address's slots, given back with the slot
    std::string m_strClientAddress;
    std::string m_inbuf;
};

class CServerBase {
    friend class CServerThreadBase;  // a connection frees its slot
public:
    // maxPerAddress: how many of the slots one client address may hold at a time (0: all);
    // a connection past its address's share is turned away as one past the limit is.
    explicit CServerBase(int maxConnections = 20, int maxPerAddress = 0);
    virtual ~CServerBase();
    CServerBase(const CServerBase&) = delete;
    CServerBase& operator=(const CServerBase&) = delete;

    // 0 listening; 1 already listening or not ready (ReadyToListen), 17 no socket, 18 bind
    // failed, 23 listen failed. address is an IPv4 address in host order (0: any local
    // address). Port 0 takes a free one.
    int Listen(int port, int backlog = 5, int family = 2 /* AF_INET */, long address = 0);
    // The port actually bound (useful after Listen on port 0); 0 when not listening.
    int GetListenPort() const;
    bool IsListening() const;
    // 0 started; 1 already running or not listening.
    int StartAcceptThread();
    // Stops accepting, closes the listening socket and cuts every connection's wait short;
    // returns once the accept thread has ended. Connections still finishing are not waited for.
    void StopAcceptThread();
    // StopAcceptThread, then waits up to timeoutMs (negative: as long as it takes) until the
    // running connections have ended and the connection threads with them; true when none is
    // left. Every wait of a connection watches the stop, so the end comes at once.
    bool Stop(int timeoutMs = kStopTimeoutMs);

    int GetConnectionCount() const;
    int GetMaxConnections() const { return m_nMaxConnections; }
    bool IsShuttingDown() const { return m_bShuttingDown.load(); }
    // Connection threads alive: at most GetMaxConnections, reused from one connection to the next.
    int GetThreadCount() const;

    // Every connection's send and receive time-outs (30 s unless set before Listen).
    void SetTimeouts(int sendMs, int receiveMs);

    // Whether Listen may open the socket at all (a server without what it serves says no).
    virtual bool ReadyToListen() const { return true; }
    virtual BOOL AllowClient(const std::string& address) { return TRUE; }
    virtual CServerThreadBase* NewConnection() = 0;
    virtual void DeleteConnection(CServerThreadBase* connection) { delete connection; }
    // Status texts of the server's threads (the accept thread's failure notice among them).
    virtual int OnServerStatus(const char* text) { return 0; }

    // The descriptor Stop signals; connection waits watch it.
    int StopFd() const { return m_stopWake.fd(); }

    static constexpr int kStopTimeoutMs = 10000;

private:
    struct Job {
        int fd = -1;
        std::string address;
    };
    struct PoolThread {
        plat::Worker worker;
    };
    struct Lingering {
        int fd;
        std::int64_t deadline;
        std::size_t discarded;
    };

    // The accept thread: it accepts only while every slot is taken, to turn the client away,
    // and it closes the connections that are done.
    void AcceptLoop(plat::Worker& self);
    void AcceptToRefuse(std::vector<Lingering>& lingering);
    void Refuse(int fd, const std::string& address, std::vector<Lingering>& lingering);
    // A connection thread: accepts a client itself, serves it, and waits for the next.
    void PoolLoop(PoolThread& self);
    // Starts one more connection thread; false when the pool is full or closed.
    bool GrowPool();
    // Serves the client, or with share false turns it away: its address holds its share.
    void Serve(const Job& job, bool share);
    // Under m_mutex: one more slot for address, false when it holds its share already.
    bool TakeShareLocked(const std::string& address);
    void Prepare(CServerThreadBase& conn, int fd, const std::string& address, int sendTimeoutMs) const;
    // A new connection prepared so; null when the server gives none (or throws).
    CServerThreadBase* MakeConnection(int fd, const std::string& address, int sendTimeoutMs);
    // After the reply: the write side is shut and the client's rest is read away by the accept
    // thread until the client closes (bounded), so the close does not reset the reply.
    void HandToLinger(int fd);
    static void ServeLingering(std::vector<Lingering>& lingering, const pollfd* polled, std::size_t count);
    bool JoinPool(std::int64_t deadlineMs);
    // The slot, and the share of address when given.
    void ReleaseConnectionSlot(const std::string* address = nullptr);
    void CloseListener();

    const int m_nMaxConnections;
    const int m_nMaxPerAddress;
    int m_nSendTimeoutMs = 30000;
    int m_nReceiveTimeoutMs = 30000;
    int m_listenSocket = -1;
    plat::Worker m_acceptThread;
    plat::WakeFd m_stopWake;
    std::atomic<bool> m_bShuttingDown {false};
    mutable std::mutex m_mutex;  // connections, the pool and its jobs
    int m_nConnections = 0;      // being served (or refused) right now
    std::unordered_map<std::string, int> m_perAddress;  // slots each address holds (none: absent)
    int m_nIdle = 0;             // connection threads waiting for a client
    bool m_bPoolClosed = true;   // no thread may be added
    std::vector<std::unique_ptr<PoolThread>> m_pool;
    std::deque<Job> m_pending;   // accepted by the accept thread when a slot had come free
    plat::WakeFd m_pendingWake;  // a job waits in m_pending
    plat::WakeFd m_fullWake;     // every slot is taken: the accept thread watches the listener
    std::mutex m_lingerMutex;
    std::vector<int> m_lingerIn;  // handed over, not yet taken by the accept thread
    bool m_bLingerOpen = false;   // the accept thread takes them
    plat::WakeFd m_lingerWake;
};
