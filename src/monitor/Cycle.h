#pragma once
// Decisions of the monitoring cycle as plain functions: time windows, classification,
// comments, failure counting and latches, settings, bandwidth, the interval wait.
#include "monitor/MainDoc.h"

#include <functional>
#include <mutex>
#include <string>

namespace plat {
class WakeFd;
}

// How one wake of the worker ended for its host.
enum class PingKind {
    Reply,        // an answer arrived (echo reply or an ICMP error about our probe)
    Timeout,      // nothing came within the time-out
    UnknownHost,  // the name does not resolve
    SendFailed,   // no socket, or the request could not be sent
    ScheduleOff,  // outside the host's time window: nothing was sent
    Aborted,      // Stop or shutdown cut the wait short: no result
};

struct PingResult {
    PingKind kind = PingKind::Timeout;
    int type = 255;                 // ICMP type of the answer, 255 without one
    int rtt = 0;                    // milliseconds, 0 without an answer
    std::string replyAddress = "NA";
    std::string pingedAddress;      // dotted address the request went to
};

// Sends one echo request; an adapter over the ICMP client, or a fake in tests.
class IPinger {
public:
    virtual ~IPinger() = default;
    // One echo with dataSize data bytes; blocks up to timeoutMs unless the abort wake fires.
    virtual PingResult PingOnce(const std::string& host, int timeoutMs, int dataSize) = 0;
    // Stop and teardown signal wake; running() false means a late wake sends nothing.
    virtual void SetAbort(plat::WakeFd* wake, std::function<bool()> running) = 0;
};

// Settings the cycle reads, parsed with their ranges and fall-backs.
struct CycleSettings {
    int retry = 3;
    int timeOut = 500;
    int commPort = 2;
    int intervalSeconds = 3;
    bool continuous = false;
    bool resetFailCount = false;
    bool notifyEveryFail = false;
    bool checkService = false;
    bool smsText = false;
};

namespace cycle {

// atoi of text, or fallback when outside lo..hi.
int RangedSetting(const std::string& text, int lo, int hi, int fallback);
// Ticks to wait after a passed host: TimeInterval in seconds, minutes or hours; 3 outside
// continuous mode.
int IntervalSeconds(const std::string& timeInterval, bool continuous);
// FreqTimeInterval in minutes, 5..60 else 10.
int FreqMinutes(const std::string& freqTimeInterval);
// TimeOut in ms, 100..3000 else 500: the echo's limit, the trace's hop test, the alert
// table's bar and the chart's scale all take it so.
int TimeOutMs(const std::string& timeOut);
CycleSettings ParseSettings(const CConfigSettings& s);

// True when hour lies outside the window from start to end (end exclusive); equal hours
// mean no window. Windows past midnight wrap.
bool OutsideWindow(int startHour, int endHour, int hour);
bool OutsideWindow(const std::string& startText, const std::string& endText, int hour);

int Classify(const PingResult& r, int timeOut);
std::string Comment(const PingResult& r, int timeOut);

// Minutes from now to the next clock minute that is a multiple of freqMinutes (1..60).
int IntervalWaitMinutes(int minuteNow, int freqMinutes);

// The alert table's bar for a result: value*100/timeOut, 100 above 99 or for a failure.
int AlertTablePercent(int value, int status, int timeOut);

// Traffic since the last sample over MaxSize in Units (KB, MB or GB).
bool BandwidthExceeded(const std::string& maxSize, const std::string& units, double outgoingKB,
                       double incomingKB);

// What one result does to its host and the cycle.
struct ResultDecision {
    int status = STATUS_FAIL;
    int fails = 0;               // failure count after this result, 0 unless a failure
    bool changed = false;        // status differs from the host's last one
    bool failureAlert = false;
    bool recoveryAlert = false;
    bool serviceCheckDue = false;
    bool advance = false;        // move on to the next row
};

// Writes the host's RTT, fail count, last status, comment and alert latch for a result, and
// counts retries. Pure: no I/O, no clock.
ResultDecision ApplyResult(CHostRecord& h, int& retryCount, const PingResult& r, const CycleSettings& s);

// After a service check: sets the service status; true when a service alert is due (and latches it).
bool ApplyServiceResult(CHostRecord& h);

// Guards the run-time part of the host table between the UI thread and other readers.
// Held only for short reads and writes: never across a send to the UI thread.
std::mutex& HostLock();

// fn(slot, name) for each host of the first `slots` that is monitored (not excluded), in slot
// order; each host is read under HostLock, fn runs without it.
void ForEachMonitoredHost(const CMainDoc& doc, int slots, const std::function<void(int slot, const std::string& name)>& fn);

} // namespace cycle
