#pragma once
// The cycle's pinger over the ICMP client: one echo per call, its answer or time-out as a result.
#include "monitor/Cycle.h"
#include "net/PingIcmp.h"

#include <atomic>

class CCycleIcmpPinger : public IPinger, private IPingSink {
public:
    // Opens the raw socket in the calling thread's network namespace.
    CCycleIcmpPinger();
    PingResult PingOnce(const std::string& host, int timeoutMs, int dataSize) override;
    void SetAbort(plat::WakeFd* wake, std::function<bool()> running) override;
    CPingIcmp& Client() { return m_pinger; }

private:
    void OnEchoResult(CPingIcmp& pinger) override;
    bool IsMonitorRunning() const override { return !m_running || m_running(); }

    CPingIcmp m_pinger;
    std::function<bool()> m_running;
    bool m_bGotResult = false;
    PingResult m_result;
};
