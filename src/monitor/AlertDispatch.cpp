#include "monitor/AlertDispatch.h"

#include "monitor/PingCycle.h"
#include "platform/Format.h"
#include "platform/Messages.h"

#include <chrono>

namespace alert {

namespace {

std::string Verb(const AlertInputs& a) { return a.status == STATUS_PASS ? "Passed" : "Failed"; }

std::string ServicesSuffix(const AlertInputs& a) { return a.services.empty() ? std::string() : " (" + a.services + ")"; }

// The notes of a program not waited for to its end or not started yet, and of an alert the
// full queue left out.
const char* const kRunLeftRunning = " Run Left Running";
const char* const kRunHeldBack = " Run Held Back (Earlier Runs Still Running)";
const char* const kRunNotStarted = " Run Not Started (Earlier Runs Still Running)";
const char* const kLeftOut = " Alert Left Out (Queue Full)";

std::string PadCut(std::string s, size_t width)
{
    s.resize(width, ' ');
    return s;
}

} // namespace

std::string MailSubject(const AlertInputs& a)
{
    return a.kind + " " + Verb(a) + " : <" + a.P + "> " + a.name + ServicesSuffix(a);
}

std::string MailBody(const AlertInputs& a, const std::string& date)
{
    return "Date : " + date + "\r\nIP Address : " + a.ip;
}

std::string ShortDate(const std::string& date)
{
    // "MM/DD/YYYY hh:mm:ss AM": month and day, the year's last two digits, hours and
    // minutes, the suffix.
    if (date.size() < 17)
        return date;
    return date.substr(0, 6) + date.substr(8, 8) + date.substr(date.size() - 3);
}

std::string PagerText(const AlertInputs& a, const std::string& date)
{
    return a.kind + " " + Verb(a) + " : <" + a.P + "> " + a.ip + ", " + a.name + ServicesSuffix(a) + " Date: " +
           ShortDate(date);
}

std::string ModemText(const AlertInputs& a, const std::string& date)
{
    std::string line;
    if (a.status == STATUS_PASS)
        line = a.kind + " Passed : <" + a.P + "> " + a.name;
    else
        line = a.kind + " Failed : <" + a.P + "> " + PadCut(PadCut(a.name, 25), 19);
    line += ServicesSuffix(a);
    return line + "\n" + PadCut(ShortDate(date), 19) + "\n" + a.ip;
}

bool CAlertDispatcher::Gather(int status, int host, const std::string& services, AlertInputs& a)
{
    CHostRecord h;
    const int source = status == STATUS_BANDWIDTH ? 0 : host;
    if (!m_env.Host(source, h))
        return false;
    a.status = status;
    a.host = host;
    a.ip = h.m_strIPAddress;
    a.name = h.m_strName;
    a.email = h.m_strEMailAddress;
    a.services = services;
    a.priority = h.m_strPriority;
    a.command = h.m_strRunCmd;
    a.pager = h.m_strPagerID;
    a.cell = h.m_strCellPhoneID;
    a.soundFile = status == STATUS_PASS ? h.m_strSoundPass : h.m_strSoundFail;
    if (status == STATUS_BANDWIDTH) {
        // A second bandwidth alert finds the sample used up by the first: it is dropped.
        if (!g_bBandwidthSampled.exchange(false))
            return false;
        a.ip = m_env.LocalAddress();
        a.name = m_env.Settings().m_strHostName;
        a.services = "Bandwidth";
        a.priority = "Normal";
        a.status = STATUS_FAIL;
        a.host = 0;
    }
    a.P = a.priority.empty() ? std::string() : a.priority.substr(0, 1);
    a.kind = a.services.empty() ? "Ping" : "Service";
    return true;
}

void CAlertDispatcher::OnPingAlert(int status, int host, const std::string& services)
{
    Pending alert {status, host, services, m_env.AlertDate()};
    if (m_bDispatching && m_queue.size() >= m_nQueueBound) {
        LeaveOut(alert);
        return;
    }
    m_queue.push_back(std::move(alert));
    if (m_bDispatching)
        return;  // the dispatch under way takes it up when its own alert is done
    m_bDispatching = true;
    m_bPaused = false;
    m_programWait = {};
    while (!m_queue.empty()) {
        // Closing ends every channel's wait; alerts still waiting are not started then.
        if (g_bAppClosing.load()) {
            m_queue.clear();
            break;
        }
        Pending p = std::move(m_queue.front());
        m_queue.pop_front();
        Dispatch(p);
    }
    Settle();
    m_bDispatching = false;
}

void CAlertDispatcher::Dispatch(const Pending& p)
{
    AlertInputs a;
    if (!Gather(p.status, p.host, p.services, a))
        return;
    const CConfigSettings s = m_env.Settings();
    // This alert's own notes: channels only add to them.
    std::string notes;
    RunChannels(a, p.date, s, notes);

    // The event is kept even when closing cut the channels short; only the work that reaches
    // out again (pages rebuilt, peers told) is left to the next start.
    if (!a.services.empty())
        notes += " " + a.services;
    m_env.AddEventRow(a.status, p.date, a.ip, a.name, notes, a.priority);
    m_env.ClearFailedServices(a.host);
    if (g_bAppClosing.load())
        return;
    m_env.WritePages();
    m_env.NotifyPeers();
}

void CAlertDispatcher::LeaveOut(const Pending& p)
{
    AlertInputs a;
    if (!Gather(p.status, p.host, p.services, a))
        return;
    std::string notes = kLeftOut;
    if (!a.services.empty())
        notes += " " + a.services;
    m_env.AddEventRow(a.status, p.date, a.ip, a.name, notes, a.priority);
    m_env.ClearFailedServices(a.host);
    // The pages and peers follow with the alerts still queued, each of which rewrites them.
}

void CAlertDispatcher::RunChannels(const AlertInputs& a, const std::string& date, const CConfigSettings& s,
    std::string& notes)
{
    const bool continuous = IsOn(s.m_strContinuousLoop);
    // Once the program is closing the dispatch ends after the channel under way; a channel
    // cut short by the closing failed because of it and leaves no note.
    auto closing = [] { return g_bAppClosing.load(); };
    auto note = [&](bool ok, const char* failure) {
        if (!ok && !closing())
            notes += failure;
        return !closing();
    };

    if (IsOn(s.m_strSound) && !note(m_channels.PlaySound(a.soundFile), " Sound Failed"))
        return;

    if (IsOn(s.m_strEMail)) {
        MailRequest m;
        m.server = s.m_strMailServer;
        m.localName = s.m_strHostName;
        m.to = a.email;
        m.from = s.m_strFrom;
        m.subject = MailSubject(a);
        m.body = MailBody(a, date);
        if (!note(m_channels.SendMail(m), " Mail Failed"))
            return;
        if (continuous)
            WaitPumpingMessages(1000);
        if (closing())
            return;
    }

    if (IsOn(s.m_strRunProgram)) {
        const RunResult run = m_channels.RunProgram(a.command, m_programWait);
        const char* failure = run == RunResult::StartFailed   ? " Run Failed"
                              : run == RunResult::LeftRunning ? kRunLeftRunning
                              : run == RunResult::HeldBack    ? kRunHeldBack
                              : run == RunResult::NotStarted  ? kRunNotStarted
                                                              : "";
        if (!note(run == RunResult::Ended, failure))
            return;
    }

    // Without a trace tool to take it over, nothing is stopped.
    if (IsOn(s.m_strTraceroute) && a.status == STATUS_FAIL && a.services.empty() && m_env.HasTraceRoute()) {
        m_env.StopCycle();
        m_env.TraceOnFailure(a.ip);
    }

    if (IsOn(s.m_strPager) &&
        !note(m_channels.NetworkPage(s.m_strPagerServer, a.pager, PagerText(a, date)), " Pager Failed"))
        return;

    if (IsOn(s.m_strSMSText) && m_env.HasModemPager()) {
        const std::string text = ModemText(a, date);
        // A port that is not open takes nothing: the page fails at once, and monitoring,
        // which a missing modem must not hold, is not paused for it.
        const bool ready = m_env.ModemPortReady();
        if (ready) {
            m_env.SignalIdle();
            m_env.PauseCycle();
            m_bPaused = true;
        }
        if (!note(ready && m_env.ModemPage(a.cell, text) != 0, " Pager(Modem) Failed"))
            return;
        if (continuous)
            WaitPumpingMessages(1000);
    }
}

void CAlertDispatcher::Settle()
{
    const CConfigSettings s = m_env.Settings();
    if (!IsOn(s.m_strSMSText))
        return;
    // In interval mode the pass end that raised the alert may still be on its way: only then
    // is it known whether the cycle waits for a modem page to begin its interval wait.
    const bool continuous = IsOn(s.m_strContinuousLoop);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!continuous && m_env.ResultInFlight() && !g_bAppClosing.load() && std::chrono::steady_clock::now() < until)
        WaitPumpingMessages(5);
    if (!m_env.IsMonitoring() || g_bAppClosing.load())
        return;  // a user Stop, or closing: nothing resumes
    if (g_bModemPagePending.exchange(false))
        m_env.IntervalWait();
    else if (m_bPaused)
        m_env.ResumeCycle();
}

} // namespace alert
