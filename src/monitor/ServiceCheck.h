#pragma once
// The service-port check after a host passes its ping: a TCP connection to each service the
// host's flags switch on; those that do not accept become its failed services. Runs on the
// cycle's worker, with the cycle paused for its length.
#include "monitor/MainDoc.h"

#include <mutex>
#include <string>

namespace alert {

class IServiceCheckEnvironment {
public:
    virtual ~IServiceCheckEnvironment() = default;
    // The host's address and ServiceFlags; false when there is no such host.
    virtual bool HostServices(int host, std::string& ip, std::string& flags) = 0;
    virtual CConfigSettings Settings() = 0;
    virtual void SignalIdle() = 0;
    virtual void PauseCycle() = 0;   // WM_PING_STOP 1, sent
    virtual void ResumeCycle() = 0;  // WM_PING_START 1, posted
    virtual bool IsMonitoring() = 0;
    virtual int IntervalSeconds() = 0;
    // The length of the cycle's second (its pacing tick): 1000 but in tests that run it faster.
    virtual int TickMs() { return 1000; }
    virtual void SetFailedServices(int host, const std::string& failures) = 0;
    // Status pane 0, set on the UI thread.
    virtual void SetStatusText(const std::string& text) = 0;
};

class CServiceCheck {
public:
    explicit CServiceCheck(IServiceCheckEnvironment& env) : m_env(env) {}

    // Worker thread. True when every flagged service was tried; false when a Stop or the
    // program's closing cut the check short (then nothing is written and nothing resumes).
    bool CheckServices(int host);

    // A service's port: 1..64999, else 1.
    static int ServicePort(const std::string& text);
    // The flags split at "~", at most 15.
    static std::vector<std::string> SplitFlags(const std::string& flags);

    int m_nConnectTimeoutSec = 20;

private:
    IServiceCheckEnvironment& m_env;
    std::mutex m_lock;  // one whole check at a time
};

} // namespace alert
