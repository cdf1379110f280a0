#pragma once
// ICMP echo over a raw IPv4 socket: single pings and trace routes, each answer or time-out
// reported through OnEchoReply on the calling thread.
#include "platform/SocketClient.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

class CIcmpClient : public CUT_WSClient {
public:
    CIcmpClient();
    ~CIcmpClient() override;

    // count echo requests to host; one OnEchoReply per probe. Returns a result code:
    // 0 done, 17 no socket, 100 bad host, 20/21/22 socket trouble, 98 aborted.
    virtual int Ping(const std::string& host, int timeoutMs, int dataSize, int intervalMs, int count);
    // One echo request per hop with time-to-live 1, 2, ...; ends at an echo reply, an
    // unreachable answer, maxHops, or m_nMaxTimeouts time-outs.
    virtual int TraceRoute(const std::string& host, int timeoutMs, int dataSize, int maxHops);

    // A probe's answer did not come in time; nonzero lets the run go on.
    virtual int OnEchoTimeout();
    // Each result; read m_szAddress, m_szHostName, m_byType, m_byCode, m_wSequence, m_nRTT.
    virtual void OnEchoReply() {}
    void DescribeReply();

    // --- state of the last result, as the hooks read it ---
    sockaddr_in m_fromAddress {};
    int m_nPacketSize = 0;
    int m_nReceiveSize = 0;  // at least 576: errors may carry extensions
    // This client's own: the process id mixed with a count of the clients made so far, so two
    // clients of one process (the monitor's pinger and a trace) never take each other's answers.
    std::uint16_t m_wIdentifier = 0;
    std::uint32_t m_dwSendTick = 0;
    int m_nRTT = 0;
    int m_bFinished = 0;
    int m_bResolveNames = 0;
    std::uint8_t m_byType = 0;
    std::uint8_t m_byCode = 0;
    // Index within the run of the probe answered or timed out (the hop of a trace, from 0).
    std::uint16_t m_wSequence = 0;
    std::string m_szAddress = "NA";
    std::string m_szHostName = "NA";
    std::string m_szDescription = "NA";
    int m_nTimeouts = 0;
    int m_nMaxTimeouts = 5;

    // Set when the socket was opened; the system's reason otherwise (0 when open).
    int SocketOpenError() const { return m_nOpenError; }

private:
    // Steps 1 to 5 of a run; 0 or the code to return.
    int PrepareRun(const std::string& host, int timeoutMs, int dataSize);
    // Sends probe `index` of the run under the client's next sequence number; 0, 20 or 22.
    int SendProbe(std::uint16_t index);
    // Waits for the answer until send time + time-out; 0 matched, 20, 21 or 98.
    int ReceiveAnswer();
    void TakeResponder();
    int Finish(int code);

    std::vector<std::uint8_t> m_pEchoRequest;  // as last sent: what its answer must match
    std::vector<std::uint8_t> m_pReceiveBuffer;
    std::uint32_t m_target = 0;  // probed address, network order
    // Sequence numbers rise by one per probe over the client's life, so a late answer to an
    // earlier probe (of this host or the one before) never passes for the current one.
    std::uint16_t m_wNextSequence = 0;
    std::uint16_t m_wProbeIndex = 0;
    int m_nTimeoutMs = 0;
    std::int64_t m_sendMicros = 0;
    int m_nOpenError = 0;
};
