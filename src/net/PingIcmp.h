#pragma once
// The monitor's pinger and the trace route's tracer: ICMP clients that hand every result to
// their owner through a small sink interface, so this layer needs no view.
#include "net/IcmpClient.h"

class CPingIcmp;
class CTraceIcmp;

// Implemented by the monitoring cycle.
class IPingSink {
public:
    virtual ~IPingSink() = default;
    // The reply routine; reads the pinger's m_szAddress, m_byType and m_nRTT. Worker thread.
    virtual void OnEchoResult(CPingIcmp& pinger) = 0;
    // False once monitoring was stopped, so a late wake sends nothing.
    virtual bool IsMonitorRunning() const = 0;
};

// Implemented by the trace route list.
class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    // One hop (or one time-out); reads the tracer's last result.
    virtual void AddHop(CTraceIcmp& tracer) = 0;
};

class CPingIcmp : public CIcmpClient {
public:
    void SetSink(IPingSink* sink) { m_pSink = sink; }
    int OnErrorCode(int code) override { return code; }
    // Stopped monitoring, or the abort wake-up (Stop, shutdown) has fired.
    BOOL ShouldAbort() override;
    void OnEchoReply() override;
private:
    IPingSink* m_pSink = nullptr;
};

class CTraceIcmp : public CIcmpClient {
public:
    void SetSink(ITraceSink* sink) { m_pSink = sink; }
    int OnErrorCode(int code) override { return code; }
    void OnEchoReply() override;
private:
    ITraceSink* m_pSink = nullptr;
};

// A plain client the monitor keeps for address tests and lookups.
class CPingWSClient : public CUT_WSClient {};
