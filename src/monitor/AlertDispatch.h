#pragma once
// The alert dispatcher: each alert of the cycle goes through the channels the settings
// switch on (sound, e-mail, program run, trace route, network pager, modem pager), then
// becomes a row of the event list, rewrites the pages and tells the peers. UI thread only.
// Alerts that arrive while one is being dispatched wait their turn, each with its own notes
// and date; past the queue's bound an alert is left out with a row that says so.
#include "monitor/MainDoc.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace alert {

// What one alert is about, gathered from its host (or this station, for bandwidth).
struct AlertInputs {
    int status = STATUS_FAIL;
    int host = 0;
    std::string ip, name, email, services, priority, command, pager, cell, soundFile;
    std::string P;     // first letter of the priority
    std::string kind;  // "Service" when services are named, else "Ping"
};

// "%s Passed : <%s> %s" / "%s Failed : <%s> %s" with " (services)" when there are any.
std::string MailSubject(const AlertInputs& a);
// "Date : <date>\r\nIP Address : <ip>".
std::string MailBody(const AlertInputs& a, const std::string& date);
// The alert date cut to "MM/DD/YY hh:mm AM".
std::string ShortDate(const std::string& date);
// The network page: "... Failed : <P> ip, name[ (services)] Date: <short date>".
std::string PagerText(const AlertInputs& a, const std::string& date);
// The modem page: message line, date line (19 characters) and address, joined by "\n".
std::string ModemText(const AlertInputs& a, const std::string& date);

// One mail of the e-mail channel.
struct MailRequest {
    std::string server, localName, to, from, subject, body;
};

// What became of an alert's program run.
enum class RunResult {
    Ended,        // it ran and ended within the wait
    StartFailed,  // it could not be started
    LeftRunning,  // the wait ended first (its bound, a Stop, closing): it runs on
    HeldBack,     // as many earlier copies as allowed still run: it starts when one ends
    NotStarted,   // as HeldBack, but as many programs as allowed are held back already
};

// The program wait of one dispatch: the program runs of the alerts dispatched together share
// one bound, against which only the time spent waiting on them counts.
struct ProgramWait {
    std::chrono::steady_clock::duration spent {};
};

// The channels that talk to the outside; each waits (dispatching events) until it is done.
class IAlertChannels {
public:
    virtual ~IAlertChannels() = default;
    // False when the file is missing or cannot be played.
    virtual bool PlaySound(const std::string& file) = 0;
    virtual bool SendMail(const MailRequest& mail) = 0;
    // Returns once the program has ended or the dispatch's wait is over.
    virtual RunResult RunProgram(const std::string& command, ProgramWait& wait) = 0;
    // True when the gateway confirmed the message.
    virtual bool NetworkPage(const std::string& gateway, const std::string& pagerId, const std::string& text) = 0;
};

// What the dispatcher needs from the cycle and the other views.
class IAlertEnvironment {
public:
    virtual ~IAlertEnvironment() = default;
    virtual CConfigSettings Settings() = 0;
    // A copy of host h (read under the host lock); false when there is no such host.
    virtual bool Host(int host, CHostRecord& out) = 0;
    virtual void ClearFailedServices(int host) = 0;
    virtual std::string LocalAddress() = 0;
    virtual std::string AlertDate() = 0;  // date and time with seconds
    virtual void AddEventRow(int status, const std::string& date, const std::string& ip, const std::string& name,
                             const std::string& notes, const std::string& priority) = 0;
    virtual void WritePages() = 0;   // WM_WRITE_WEB_PAGES, sent
    virtual void NotifyPeers() = 0;  // WM_NOTIFY_PEERS, posted
    virtual void SignalIdle() = 0;
    virtual void StopCycle() = 0;     // WM_PING_STOP 0, posted
    virtual void PauseCycle() = 0;    // WM_PING_STOP 1, sent
    virtual void ResumeCycle() = 0;   // WM_PING_START 1, posted
    virtual void IntervalWait() = 0;  // WM_INTERVAL_WAIT, posted
    virtual bool IsMonitoring() = 0;
    // The worker is still inside a result (its pass end may yet set g_bModemPagePending).
    virtual bool ResultInFlight() = 0;
    // The trace route hand-off (the trace list restarts the cycle when its trace is done).
    virtual bool HasTraceRoute() = 0;
    virtual void TraceOnFailure(const std::string& ip) = 0;
    // The modem hand-off: -1 when no modem pager takes it, else 1 sent, 0 failed.
    virtual int ModemPage(const std::string& recipient, const std::string& message) = 0;
    virtual bool HasModemPager() = 0;
    // The modem pager's port is open (tried again when it is not).
    virtual bool ModemPortReady() = 0;
};

class CAlertDispatcher {
public:
    CAlertDispatcher(IAlertEnvironment& env, IAlertChannels& channels) : m_env(env), m_channels(channels) {}

    // WM_PING_ALERT: status 1, 2 or 4, host index, the failed services of the alert. Returns
    // at once when a dispatch is under way (this alert waits its turn), else when the queue
    // is empty.
    void OnPingAlert(int status, int host, const std::string& services);
    bool Busy() const { return m_bDispatching; }

    // Alerts that may wait behind the one being dispatched; one more is left out.
    size_t m_nQueueBound = kMaxHosts;

    // The inputs of one alert; false for a bandwidth alert without a fresh sample (dropped)
    // or a host that does not exist. Clears g_bBandwidthSampled for a bandwidth alert.
    bool Gather(int status, int host, const std::string& services, AlertInputs& out);

private:
    struct Pending {
        int status;
        int host;
        std::string services;
        std::string date;
    };
    void Dispatch(const Pending& p);
    // An alert past the queue's bound: its row, without its channels.
    void LeaveOut(const Pending& p);
    // The alert's channels in their order; their failure notes go to notes.
    void RunChannels(const AlertInputs& a, const std::string& date, const CConfigSettings& s, std::string& notes);
    void Settle();

    IAlertEnvironment& m_env;
    IAlertChannels& m_channels;
    std::deque<Pending> m_queue;
    bool m_bDispatching = false;
    bool m_bPaused = false;  // a modem page paused the cycle in this run of the queue
    ProgramWait m_programWait;  // shared by the program runs of this run of the queue
};

} // namespace alert
