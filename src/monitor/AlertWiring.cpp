/*
 * Adapters between the alert dispatcher, the service-port check and the rest of the monitor. A
 * ping alert enters through DispatchChannel, which hands it to the dispatcher with the cycle's
 * service settings; a port check enters through ServiceChecker. Both then reach back through an
 * environment object that copies or writes host records under the host lock, sends messages to the
 * ping list view and looks up trace and modem parts in their registries. Impl owns the whole set,
 * and the order of its members fixes the order of construction and teardown.
 */
#include "monitor/AlertWiring.h"

#include "monitor/AlertChannels.h"
#include "monitor/AlertDispatch.h"
#include "monitor/CycleParts.h"
#include "monitor/FailPingListView.h"
#include "platform/StatusPanes.h"
#include "monitor/PingListView.h"
#include "monitor/ServiceCheck.h"
#include "platform/Messages.h"

#include <QPointer>

namespace {

CMainDoc* Doc() { return g_pMainDoc; }

// Copies the whole record under the host lock, so callers work on a snapshot and hold no lock when
// they go on to send messages. Without a document, or with an index outside 0..kMaxHosts-1, it
// returns false and leaves out untouched.
bool CopyHost(int host, CHostRecord& out)
{
    CMainDoc* doc = Doc();
    if (!doc || host < 0 || host >= kMaxHosts)
        return false;
    std::lock_guard lock(cycle::HostLock());
    out = doc->m_hosts[static_cast<size_t>(host)];
    return true;
}

// Takes no lock, which is why ServiceEnvironment wraps it in SendCall instead of calling it
// directly. Without a document the caller gets default-constructed settings.
CConfigSettings CopySettings()
{
    CMainDoc* doc = Doc();
    return doc ? doc->m_settings : CConfigSettings();
}

class AlertEnvironment : public alert::IAlertEnvironment {
public:
    explicit AlertEnvironment(CPingListView* view) : m_view(view) {}
    CConfigSettings Settings() override { return CopySettings(); }
    bool Host(int host, CHostRecord& out) override { return CopyHost(host, out); }
    void ClearFailedServices(int host) override
    {
        if (CMainDoc* doc = Doc(); doc && host >= 0 && host < kMaxHosts) {
            std::lock_guard lock(cycle::HostLock());
            doc->m_hosts[static_cast<size_t>(host)].m_strFailedServices.clear();
        }
    }
    std::string LocalAddress() override { return m_view ? m_view->m_szLocalAddress : std::string(); }
    std::string AlertDate() override { return CMainDoc::GetDateTimeString(true); }
    void AddEventRow(int status, const std::string& date, const std::string& ip, const std::string& name,
                     const std::string& notes, const std::string& priority) override
    {
        // Without a fail list view the row is dropped; nothing queues it for later.
        if (g_pFailPingListView)
            g_pFailPingListView->AddEntry(status, date, ip, name, notes, priority);
    }
    // Sent, not posted: the pages are handled before the dispatcher goes on, whereas the peer
    // notice below is only queued.
    void WritePages() override { plat::SendMessage(m_view, WM_WRITE_WEB_PAGES); }
    void NotifyPeers() override { plat::PostMessage(m_view, WM_NOTIFY_PEERS); }
    void SignalIdle() override
    {
        if (m_view)
            m_view->IdleEvent().Set();
    }
    void StopCycle() override { plat::PostMessage(m_view, WM_PING_STOP, 0); }
    // Pause and stop share one message and differ in its argument, 1 against 0. The pause is sent
    // so that it has been handled when this returns; the resume is posted with the matching 1.
    void PauseCycle() override { plat::SendMessage(m_view, WM_PING_STOP, 1); }
    void ResumeCycle() override { plat::PostMessage(m_view, WM_PING_START, 1); }
    void IntervalWait() override { plat::PostMessage(m_view, WM_INTERVAL_WAIT); }
    bool IsMonitoring() override { return m_view && m_view->IsMonitoring(); }
    bool ResultInFlight() override
    {
        // A result counts as in flight only while the worker lives: a pending status left behind
        // by an ended worker does not.
        return m_view && m_view->WorkerAlive() && m_view->LastStatus() == STATUS_PENDING;
    }
    bool HasTraceRoute() override { return cycle::FailureTracers().First() != nullptr; }
    void TraceOnFailure(const std::string& ip) override
    {
        if (ITraceOnFailure* tracer = cycle::FailureTracers().First())
            tracer->TraceOnFailure(ip);
    }
    bool HasModemPager() override { return cycle::ModemPagers().First() != nullptr; }
    bool ModemPortReady() override
    {
        IModemPager* pager = cycle::ModemPagers().First();
        return pager && pager->PortReady();
    }
    // Three outcomes: 1 for an accepted page, 0 for a refused one, -1 when there is no pager or
    // the application is closing. The closing flag is read only after a page fails, so one
    // accepted during shutdown still counts as 1.
    int ModemPage(const std::string& recipient, const std::string& message) override
    {
        IModemPager* pager = cycle::ModemPagers().First();
        if (!pager)
            return -1;
        if (pager->modemPage(recipient, message))
            return 1;
        // A page the exit cut short was not refused by anyone: it gets no failure note.
        return g_bAppClosing.load() ? -1 : 0;
    }

private:
    // Turns null when the view is destroyed, hence the tests before each direct use.
    QPointer<CPingListView> m_view;
};

// Serves the check on the ping worker. Values that belong to the view or the document's settings
// are fetched through SendCall; the lambdas write to locals by reference, so each call must have
// finished before its method returns.
class ServiceEnvironment : public alert::IServiceCheckEnvironment {
public:
    explicit ServiceEnvironment(CPingListView* view) : m_view(view) {}
    bool HostServices(int host, std::string& ip, std::string& flags) override
    {
        CHostRecord h;
        if (!CopyHost(host, h))
            return false;
        ip = h.m_strIPAddress;
        flags = h.m_strServiceFlags;
        return true;
    }
    CConfigSettings Settings() override
    {
        CConfigSettings s;
        plat::SendCall(m_view, [&] { s = CopySettings(); });
        return s;
    }
    void SignalIdle() override { m_view->IdleEvent().Set(); }
    void PauseCycle() override { plat::SendMessage(m_view, WM_PING_STOP, 1); }
    void ResumeCycle() override { plat::PostMessage(m_view, WM_PING_START, 1); }
    bool IsMonitoring() override { return m_view->IsMonitoring(); }
    int IntervalSeconds() override
    {
        int seconds = 0;
        plat::SendCall(m_view, [&] { seconds = m_view->IntervalSeconds(); });
        return seconds;
    }
    int TickMs() override
    {
        // Stands as the answer if the call never runs.
        int ms = 1000;
        plat::SendCall(m_view, [&] { ms = m_view->Cycle().TickInterval(); });
        return ms;
    }
    // Stores the text that cycle::ApplyServiceResult reads afterwards: empty gives service status
    // 1, anything else status 2 and a service alert.
    void SetFailedServices(int host, const std::string& failures) override
    {
        if (CMainDoc* doc = Doc(); doc && host >= 0 && host < kMaxHosts) {
            std::lock_guard lock(cycle::HostLock());
            doc->m_hosts[static_cast<size_t>(host)].m_strFailedServices = failures;
        }
    }
    void SetStatusText(const std::string& text) override
    {
        plat::SendCall(m_view, [text] { SetStatusPane(PANE_MESSAGE, text); });
    }

private:
    CPingListView* m_view;  // outlives the worker that runs the check
};

// The dispatcher as the cycle's alert channel, with the services the cycle snapshot.
class DispatchChannel : public IAlertChannel {
public:
    DispatchChannel(CPingListView* view, alert::CAlertDispatcher& dispatcher) : m_view(view), m_dispatcher(dispatcher) {}
    void OnPingAlert(int status, int host) override
    {
        // The services are read from the cycle at the moment of the alert, not kept from
        // construction.
        if (m_view)
            m_dispatcher.OnPingAlert(status, host, m_view->Cycle().AlertServices());
    }

private:
    QPointer<CPingListView> m_view;
    alert::CAlertDispatcher& m_dispatcher;
};

class ServiceChecker : public IServiceChecker {
public:
    explicit ServiceChecker(alert::CServiceCheck& check) : m_check(check) {}
    // Passes on false from a check that was cut short, so the cycle can leave the service status
    // as it was.
    bool CheckServices(int host) override { return m_check.CheckServices(host); }

private:
    alert::CServiceCheck& m_check;
};

} // namespace

// Members are built in the order declared below, whatever the initialiser list says, and several
// take references to earlier ones: dispatcher needs env and channels, channel needs dispatcher,
// checker needs services. Keep that order when adding a member.
struct CAlertWiring::Impl {
    explicit Impl(CPingListView* view)
        : env(view),
          channels([view](bool enable) {
              // Disabling the window takes the focus away from its widgets, so enabling it again
              // gives the focus back to the list.
              if (QWidget* w = view->window()) {
                  w->setEnabled(enable);
                  if (enable)
                      view->setFocus();
              }
          },
                   [view] { return view->IsMonitoring(); }),
          dispatcher(env, channels),
          serviceEnv(view),
          services(serviceEnv),
          channel(view, dispatcher),
          checker(services),
          channelReg(cycle::AlertChannels().Add(&channel)),
          checkerReg(cycle::ServiceCheckers().Add(&checker))
    {
    }
    AlertEnvironment env;
    alert::CAlertChannels channels;
    alert::CAlertDispatcher dispatcher;
    ServiceEnvironment serviceEnv;
    alert::CServiceCheck services;
    DispatchChannel channel;
    ServiceChecker checker;
    // Last: undone first, before anything they reach goes.
    plat::Registry<IAlertChannel>::Registration channelReg;
    plat::Registry<IServiceChecker>::Registration checkerReg;
};

CAlertWiring::CAlertWiring(CPingListView* view) : QObject(view), m(std::make_unique<Impl>(view))
{
    // InstallAlertWiring looks for this exact name. If the two differed, a second call would
    // register a second channel and every alert would be dispatched twice.
    setObjectName("AlertWiring");
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
CAlertWiring::~CAlertWiring() = default;

alert::CAlertChannels& CAlertWiring::Channels() { return m->channels; }
alert::CAlertDispatcher& CAlertWiring::Dispatcher() { return m->dispatcher; }
alert::CServiceCheck& CAlertWiring::ServiceCheck() { return m->services; }

CAlertWiring* InstallAlertWiring(CPingListView* view)
{
    if (!view)
        return nullptr;
    // Only direct children are searched, so wiring that belongs to a view nested inside this one
    // is not mistaken for its own.
    if (auto* existing = view->findChild<CAlertWiring*>("AlertWiring", Qt::FindDirectChildrenOnly))
        return existing;
    return new CAlertWiring(view);
}
