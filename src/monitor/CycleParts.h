#pragma once
// What the monitoring cycle meets around it, each as a small interface. The parts that own
// them register here; a registration undoes itself when its owner lets go of it, so adding
// a channel or a page writer is one class and one Add.
#include "platform/Registry.h"

#include <string>

// An alert reaches every registered channel in order (UI thread): status 1 recovery,
// 2 failure or service, 4 bandwidth; host index (0 for bandwidth).
class IAlertChannel {
public:
    virtual ~IAlertChannel() = default;
    virtual void OnPingAlert(int status, int host) = 0;
};

// One monitoring page, rewritten at the end of every pass (UI thread).
class IPageWriter {
public:
    virtual ~IPageWriter() = default;
    virtual void WriteWebPage() = 0;
};
// The order the pages are written in.
enum PageOrder : int {
    PAGE_ORDER_PING_LIST = 0,
    PAGE_ORDER_STATISTICS = 10,
    PAGE_ORDER_BANDWIDTH = 20,
    PAGE_ORDER_CHART = 30,
    PAGE_ORDER_FAIL_LIST = 40,
};

// Other lists that follow the ping list's rows (UI thread): the statistics row after a pass,
// the alert table's bar after every result.
class IStatusRowSink {
public:
    virtual ~IStatusRowSink() = default;
    virtual void UpdateStatisticRow(int /*row*/, int /*host*/) {}
    virtual void UpdateAlertRow(int /*row*/, int /*percent*/) {}
};

// The service-port check of a host after a pass; runs on the ping worker and fills the
// host's m_strFailedServices. The first registered checker serves. False when a Stop or
// closing cut it short: the host's service status and latch then stay as they were.
class IServiceChecker {
public:
    virtual ~IServiceChecker() = default;
    virtual bool CheckServices(int host) = 0;
};

// The trace tool taking over a ping failure (UI thread): it traces ip (each request its
// own; the form's g_strTraceIP stays as it is) and starts the cycle again when done. None
// registered: no trace, nothing stopped.
class ITraceOnFailure {
public:
    virtual ~ITraceOnFailure() = default;
    virtual void TraceOnFailure(const std::string& ip) = 0;
};

// The modem pager (UI thread): runs one complete page, dispatching messages meanwhile, and
// returns whether the service acknowledged the block. A page asked for while one runs, or
// while the port is not open, is refused at once (false). The caller pauses and resumes
// monitoring around a page on an open port.
class IModemPager {
public:
    virtual ~IModemPager() = default;
    virtual bool modemPage(const std::string& pagerId, const std::string& message) = 0;
    // Whether a page would reach a modem (its port is open, or opens now). When not, a page
    // fails at once, so the caller has no reason to pause monitoring for it.
    virtual bool PortReady() { return true; }
};

// The frame's side of the wait between passes (UI thread); the first registered serves.
class IIntervalWaitFrame {
public:
    virtual ~IIntervalWaitFrame() = default;
    // The frame's own Stop command (ID_MONITOR_STOP).
    virtual void StopFromFrame() = 0;
    // The tray countdown or the interval dialog; starts the cycle again when it runs out.
    virtual void IntervalWait(int minutes, int periodSeconds) = 0;
};

namespace cycle {
plat::Registry<IAlertChannel>& AlertChannels();
plat::Registry<IPageWriter>& PageWriters();
plat::Registry<IStatusRowSink>& StatusRowSinks();
plat::Registry<IServiceChecker>& ServiceCheckers();
plat::Registry<IIntervalWaitFrame>& IntervalWaitFrames();
// The alert dispatch's hand-offs; the first registered serves, none: the step is skipped.
plat::Registry<ITraceOnFailure>& FailureTracers();
plat::Registry<IModemPager>& ModemPagers();
} // namespace cycle
