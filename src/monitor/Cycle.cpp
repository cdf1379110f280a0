/*
 * Decides what each ping result means for its host and for the cycle, without sending anything
 * itself. Settings text becomes numbers in ParseSettings; ApplyResult then classifies a result,
 * updates the host record and the retry counter, and returns which alerts or checks the caller has
 * to start. The alert latches live in the host record as text, so they carry over from one result
 * to the next. ApplyServiceResult follows once a service check has filled in the failed services.
 */
#include "monitor/Cycle.h"

#include "platform/Format.h"

#include <algorithm>
#include <cmath>

namespace cycle {

// Values outside the range are replaced, not clamped: with 1..10 and fallback 3, a retry setting
// of "11" gives 3, not 10.
int RangedSetting(const std::string& text, int lo, int hi, int fallback)
{
    long v = plat::ParseLong(text);
    return (v < lo || v > hi) ? fallback : static_cast<int>(v);
}

int IntervalSeconds(const std::string& timeInterval, bool continuous)
{
    if (!continuous)
        return 3;
    // Clamped to a day before the unit multiplies it, so no count of hours can overflow.
    long v = std::clamp(plat::ParseLong(timeInterval), 0L, 24L * 3600);
    // The unit word follows the number, so it never stands at the first character.
    size_t m = timeInterval.find("Minute");
    size_t h = timeInterval.find("Hour");
    // Minutes are tested first and win if both words appear; with neither word the number counts
    // as seconds.
    if (m != std::string::npos && m > 0)
        v *= 60;
    else if (h != std::string::npos && h > 0)
        v *= 3600;
    // Capped again after the unit: "30 Hour" is 108000 seconds and comes back as 86400.
    return static_cast<int>(std::min(v, 24L * 3600));
}

int FreqMinutes(const std::string& freqTimeInterval) { return RangedSetting(freqTimeInterval, 5, 60, 10); }

int TimeOutMs(const std::string& timeOut) { return RangedSetting(timeOut, 100, 3000, 500); }

CycleSettings ParseSettings(const CConfigSettings& s)
{
    CycleSettings c;
    c.retry = RangedSetting(s.m_strRetry, 1, 10, 3);
    c.timeOut = TimeOutMs(s.m_strTimeOut);
    c.commPort = RangedSetting(s.m_strCommPort, 1, 10, 2);
    c.continuous = IsOn(s.m_strContinuousLoop);
    c.intervalSeconds = IntervalSeconds(s.m_strTimeInterval, c.continuous);
    c.resetFailCount = IsOn(s.m_strResetFailCount);
    c.notifyEveryFail = IsOn(s.m_strNotifyEveryFail);
    c.checkService = IsOn(s.m_strCheckService);
    c.smsText = IsOn(s.m_strSMSText);
    return c;
}

bool OutsideWindow(int startHour, int endHour, int hour)
{
    if (startHour == endHour)
        return false;
    // The end hour is exclusive: the last hour inside is the one before it.
    int e = ((endHour - 1) % 24 + 24) % 24;
    // When the window wraps past midnight, either side of it will do. From 22 to 6, e is 5: hours
    // 23 and 5 are inside, 6 is outside. An end hour of 0 gives e = 23.
    bool inside = startHour <= e ? (hour >= startHour && hour <= e) : (hour >= startHour || hour <= e);
    return !inside;
}

bool OutsideWindow(const std::string& startText, const std::string& endText, int hour)
{
    return OutsideWindow(static_cast<int>(plat::ParseLong(startText)), static_cast<int>(plat::ParseLong(endText)),
                         hour);
}

int Classify(const PingResult& r, int timeOut)
{
    switch (r.kind) {
    case PingKind::ScheduleOff:
        return STATUS_SCHEDULE_OFF;
    case PingKind::UnknownHost:
    case PingKind::SendFailed:
    case PingKind::Aborted:
        return STATUS_FAIL;
    default:
        break;
    }
    // A time-out carries type 255 and so fails here, before its round-trip time of 0 could pass
    // for a fast answer.
    if (r.type != 0)
        return STATUS_FAIL;
    // An answer that takes exactly the time-out already fails.
    if (r.rtt >= timeOut)
        return STATUS_FAIL;
    return STATUS_PASS;
}

std::string Comment(const PingResult& r, int timeOut)
{
    if (r.kind == PingKind::ScheduleOff)
        return "Schedule - Off";
    if (r.kind == PingKind::UnknownHost)
        return "Unknown Host ";
    if (r.kind == PingKind::SendFailed)
        return "Send Failed ";
    std::string c;
    switch (r.type) {
    case 0:
        break;
    case 3:
        c = "Destination Unreachable ";
        break;
    case 11:
        c = "Time Exceeded ";
        break;
    case 255:
        c = "Timed Out ";
        break;
    default:
        c = plat::Format("Type %d ", r.type);
        break;
    }
    // Only an otherwise good answer that came too late gets this text; an error type has already
    // named its cause.
    if (r.rtt >= timeOut && c.empty())
        c = "Time Limit Exceeded";
    // An answer from another node (a router's error) names that node.
    if (r.replyAddress != "NA" && !r.replyAddress.empty() && r.replyAddress != r.pingedAddress)
        c += r.replyAddress;
    return c;
}

// Starts at one minute ahead, so a call made on a multiple waits for the next one: minute 50 with
// 10 gives 10. Minute 0 is a multiple of everything, which shortens the last wait of an hour:
// minute 56 with 7 gives 4.
int IntervalWaitMinutes(int minuteNow, int freqMinutes)
{
    if (freqMinutes < 1)
        freqMinutes = 1;
    for (int k = 1; k <= 60; ++k)
        if (((minuteNow + k) % 60) % freqMinutes == 0)
            return k;
    return 60;
}

int AlertTablePercent(int value, int status, int timeOut)
{
    // Widened before the multiplication to avoid overflow, and divided by at least 1. A value of
    // 250 with a time-out of 500 gives 50.
    long long percent = static_cast<long long>(value < 0 ? 0 : value) * 100 / std::max(timeOut, 1);
    if (percent > 99 || status == STATUS_FAIL)
        percent = 100;
    return static_cast<int>(percent);
}

bool BandwidthExceeded(const std::string& maxSize, const std::string& units, double outgoingKB, double incomingKB)
{
    long limit = plat::ParseLong(maxSize);
    double divisor = 1;
    if (units.find("MB") != std::string::npos)
        divisor = 1024;
    else if (units.find("GB") != std::string::npos)
        divisor = 1048576;
    // Fractions are dropped before comparing, so with a limit of 10 MB, 10.9 MB does not exceed it
    // but 11 MB does.
    double out = std::trunc(outgoingKB / divisor);
    double in = std::trunc(incomingKB / divisor);
    return out > static_cast<double>(limit) || in > static_cast<double>(limit);
}

// The steps depend on their order: the last status is compared before it is overwritten, and the
// failure count is raised before the alert test reads it. The record is changed without locking
// here, so guarding it is up to the caller.
ResultDecision ApplyResult(CHostRecord& h, int& retryCount, const PingResult& r, const CycleSettings& s)
{
    ResultDecision d;
    d.status = Classify(r, s.timeOut);
    h.m_strRTT = plat::Format("%d", r.rtt);

    if (d.status == STATUS_PASS) {
        if (s.resetFailCount)
            h.m_strFailCount.clear();
    } else if (d.status == STATUS_FAIL) {
        d.fails = static_cast<int>(plat::ParseLong(h.m_strFailCount)) + 1;
        h.m_strFailCount = plat::Format("%d", d.fails);
        // With a retry of 3 the counter runs 1, 2, 0; zero after a failure means the tries are
        // used up, and the test near the end then advances.
        if (++retryCount > s.retry - 1)
            retryCount = 0;
        // An error reply or a time-out has no round-trip time worth showing.
        if (r.rtt < s.timeOut)
            h.m_strRTT.clear();
    }

    const char digit = static_cast<char>('0' + d.status);
    // A host without an earlier status has not changed, so its first result cannot raise a
    // recovery alert.
    d.changed = !h.m_strLastStatus.empty() && h.m_strLastStatus[0] != digit;
    h.m_strLastStatus = plat::Format("%d", d.status);
    h.m_strComment = Comment(r, s.timeOut);

    // Leaves before the alert code, so a latched alert survives the hours outside the window.
    if (d.status == STATUS_SCHEDULE_OFF) {
        retryCount = 0;
        d.advance = true;
        return d;
    }

    if (s.notifyEveryFail)
        h.m_strAlertSent.clear();
    // With a retry of 3 the alert comes at failure 3; failures 6 and 9 alert again only if the
    // latch was cleared in between. The test for fails > 0 matters because 0 % 3 is also 0 on a
    // pass.
    if (d.fails > 0 && d.fails % s.retry == 0 && h.m_strAlertSent.empty()) {
        h.m_strAlertSent = "YES";
        d.failureAlert = true;
    }
    if (d.status == STATUS_PASS) {
        // A service alert already latched suppresses further checks of this host.
        d.serviceCheckDue = s.checkService && h.m_strServiceFlags.find('Y') != std::string::npos &&
                            h.m_strServiceAlertSent.empty();
        if (d.changed && h.m_strAlertSent == "YES") {
            h.m_strAlertSent.clear();
            d.recoveryAlert = true;
        }
    }
    if (d.status == STATUS_PASS || retryCount == 0) {
        retryCount = 0;
        d.advance = true;
    }
    return d;
}

// Sets the latch but does not clear it when the services are fine.
bool ApplyServiceResult(CHostRecord& h)
{
    int service = h.m_strFailedServices.empty() ? 1 : 2;
    h.m_strServiceStatus = plat::Format("%d", service);
    if (service != 2)
        return false;
    h.m_strServiceAlertSent = "YES";
    return true;
}

std::mutex& HostLock() { return HostTableLock(); }

// The name is copied so that the lock is released before fn runs; fn may then take HostLock
// itself, which would deadlock on this non-recursive mutex otherwise. slots must not exceed the
// size of the host table, as it is not checked here.
void ForEachMonitoredHost(const CMainDoc& doc, int slots, const std::function<void(int slot, const std::string& name)>& fn)
{
    for (int k = 0; k < slots; ++k) {
        std::string name;
        {
            std::lock_guard lock(HostLock());
            const CHostRecord& h = doc.m_hosts[static_cast<size_t>(k)];
            // Only an exact "N" is monitored: an empty flag skips the host.
            if (h.m_strExcluded != "N")
                continue;
            name = h.m_strName;
        }
        fn(k, name);
    }
}

} // namespace cycle
