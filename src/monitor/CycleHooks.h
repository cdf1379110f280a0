#pragma once
// What the monitoring cycle asks of the parts around it: alert dispatch, the other views'
// pages and rows, the service check, the main frame and the interval wait. Each is set by the
// part that owns it; an unset hook does nothing (or its plain fall-back, where one is named).
#include "monitor/PingListFiles.h"

#include <functional>
#include <string>

struct CycleHooks {
    // WM_PING_ALERT on the UI thread: status 1, 2 or 4; host index (0 for bandwidth).
    std::function<void(int status, int host)> dispatchAlert;
    // Service-port check of a host after a pass; worker thread. Fills m_strFailedServices.
    // False when a Stop or closing cut it short: the service status and latch then stay.
    std::function<bool(int host)> checkServices;
    // The trace route tool takes over a ping failure (g_strTraceIP) and restarts the cycle
    // when its trace is done. Unset: no trace, nothing stopped.
    std::function<void()> traceOnFailure;
    // The modem pager sends one page; true when it was accepted. Unset: no modem page,
    // nothing paused.
    std::function<bool(const std::string& recipient, const std::string& message)> modemPage;
    // The main frame's Stop command (ID_MONITOR_STOP), sent at the interval wait. Unset: the
    // ping list posts its own stop.
    std::function<void()> frameStop;
    // The wait between passes: the tray countdown or the interval dialog; UI thread.
    std::function<void(int minutes, int periodSeconds)> intervalWait;
    // Statistics list and alert table rows, when those views exist; UI thread.
    std::function<void(int row, int host)> updateStatisticRow;
    std::function<void(int row, int percent)> updateAlertRow;
    // The other views' page writers for WM_WRITE_WEB_PAGES (the ping list's own is filled in).
    MonitoringPageWriters pageWriters;
    // The peer query after an alert. Unset: QueryPeer on port 8330.
    PeerQueryFn queryPeer;
};
CycleHooks& GetCycleHooks();
