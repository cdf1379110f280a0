// Every registration of the program: a view or tool is one class plus one line here. Each
// registration is kept with its owner's Qt object, so it ends when the owner goes.
#include "app/AppWiring.h"

#include "app/MainFrame.h"
#include "app/ViewTable.h"
#include "modem/SMSTextView.h"
#include "monitor/AlertWiring.h"
#include "monitor/AppLinks.h"
#include "monitor/FailPingListView.h"
#include "monitor/PingListView.h"
#include "monitor/UnattendedFailure.h"
#include "platform/OwnedBy.h"
#include "platform/StatusPanes.h"
#include "setup/SetupSheet.h"
#include "tools/Finger.h"
#include "tools/LookupDialogs.h"
#include "tools/NetReports.h"
#include "tools/Telnet.h"
#include "tools/TraceRoute.h"
#include "tools/WhoIs.h"
#include "views/FailTraceListView.h"
#include "views/GraphAlertView.h"
#include "views/IPAddressEditView.h"
#include "views/NetTrafficView.h"
#include "views/PEView.h"
#include "monitor/CommandIds.h"
#include "app/FrameAccess.h"
#include "monitor/PingListView.h"
#include "views/StatisticListView.h"

#include <memory>
#include <type_traits>

namespace {

// Registers impl for as long as owner lives; the registration ends before impl goes.
template <class I, class Impl>
Impl* Attach(QObject* owner, plat::Registry<I>& registry, std::unique_ptr<Impl> impl)
{
    struct Held {
        std::unique_ptr<Impl> impl;
        typename plat::Registry<I>::Registration reg;
    };
    Held h {std::move(impl), {}};
    Impl* p = h.impl.get();
    h.reg = registry.Add(p);
    plat::KeepWith(owner, std::move(h));
    return p;
}

// Registers item for as long as owner lives (item is owner itself or one of its parts).
template <class I>
void Register(QObject* owner, plat::Registry<I>& registry, std::type_identity_t<I>* item)
{
    plat::KeepWith(owner, registry.Add(item));
}

class FramePanes : public IStatusPanes {
public:
    explicit FramePanes(CMainFrame* f) : m_frame(f) {}
    void SetPaneText(int pane, const std::string& text, std::uint32_t rgb) override
    {
        m_frame->SetPaneText(pane, text, rgb);
    }
    void ResetPanes() override
    {
        m_frame->SetPaneText(PANE_MESSAGE, "For Help, press F1", kPaneDefault);
        m_frame->SetPaneText(PANE_START_TIME, "", kPaneDefault);
        m_frame->UpdateTitle();
    }

private:
    CMainFrame* m_frame;
};

QWidget* PingListView(CMainDoc* doc, QWidget* parent)
{
    auto* v = new CPingListView(doc, parent);
    Register(v, MonitorControls(), v);  // the monitoring cycle
    InstallAlertWiring(v);              // the alert channels and the service check
    return v;
}

// A view that fills itself once the configuration is open.
template <class V>
QWidget* Updated(QWidget* parent)
{
    auto* v = new V(parent);
    v->OnInitialUpdate();
    return v;
}

// The same for a view of the document.
template <class V>
QWidget* Updated(CMainDoc* doc, QWidget* parent)
{
    auto* v = new V(doc, parent);
    v->OnInitialUpdate();
    return v;
}

// The daily reset's program commands, through the frame's own command path.
class ResetActions : public IDailyResetActions {
public:
    void StopMonitoring() override { SendFrameCommand(ID_MONITOR_STOP); }
    void PrintStatistics() override
    {
        if (g_pStatisticListView)
            QMetaObject::invokeMethod(g_pStatisticListView, [] {
                if (g_pStatisticListView)
                    g_pStatisticListView->OnFilePrint();
            }, Qt::QueuedConnection);
    }
    void PauseMonitorTimer() override
    {
        if (auto* v = dynamic_cast<CPingListView*>(Monitor()))
            v->PauseForAlert();
    }
    void SaveConfiguration() override
    {
        if (g_pMainFrame)
            g_pMainFrame->SetSaveEnabledOnce(true);
        PostUnattendedFrameCommand(ID_FILE_SAVE);
        if (g_pMainFrame)
            g_pMainFrame->SetRefreshStartTime(true);
    }
    void LogReports() override
    {
        // Nobody may be there to answer a box; the posted save is marked as its own work.
        PaneOnlyFailures quiet;
        // From the reports' text: typing them would keep monitoring stopped meanwhile.
        if (g_pNetworkConnectionView)
            g_pNetworkConnectionView->LogFreshReport();
        if (g_pIPStatView)
            g_pIPStatView->LogFreshReport();
    }
    void ShowLoggedReports() override
    {
        if (g_pNetworkConnectionView)
            g_pNetworkConnectionView->ShowLoggedReport();
        if (g_pIPStatView)
            g_pIPStatView->ShowLoggedReport();
    }
    void StartMonitoring() override { PostFrameCommand(ID_MONITOR_START); }
    bool IsMonitoring() const override { return Monitor() && Monitor()->IsMonitoring(); }
};

QWidget* ChartView(CMainDoc* doc, QWidget* parent)
{
    auto* v = new CPEView(doc, parent);
    auto actions = std::make_unique<ResetActions>();
    v->SetResetActions(actions.get());
    plat::KeepWith(v, std::move(actions));
    v->OnInitialUpdate();
    return v;
}

} // namespace

void WireFrame(CMainFrame& frame)
{
    Attach(&frame, plat::StatusPanes(), std::make_unique<FramePanes>(&frame));
    Attach(&frame, FrameTools(), std::make_unique<CDnsLookupTool>(&frame));
    Attach(&frame, FrameTools(), std::make_unique<CTimeLookupTool>(&frame));
    Attach(&frame, FrameTools(), std::make_unique<CSetupTool>(&frame, [f = &frame] { return f->Document(); }));
}

QWidget* CreateProgramView(int id, QWidget* parent, CMainDoc* doc)
{
    switch (id) {
    case VIEW_PING_LIST: return PingListView(doc, parent);
    case VIEW_FAILED_REQUESTS: return Updated<CFailPingListView>(doc, parent);
    case VIEW_STATISTICS: return Updated<CStatisticListView>(doc, parent);
    case VIEW_REALTIME_GRAPH: return ChartView(doc, parent);
    case VIEW_NETWORK_TRAFFIC: return Updated<CNetTrafficView>(doc, parent);
    case VIEW_BANDWIDTH: return Updated<CBandwidthView>(doc, parent);
    case VIEW_ALERT: return Updated<CGraphAlertFormView>(doc, parent);
    case VIEW_FAILED_TRACE: return Updated<CFailTraceListView>(doc, parent);
    case VIEW_EDIT_PING_INFO: return Updated<CIPAddressEditFormView>(doc, parent);
    case VIEW_TRACE_ROUTE: return Updated<CTraceFormView>(doc, parent);
    case VIEW_WHOIS: return Updated<CWhoIsFormView>(parent);
    case VIEW_FINGER: return Updated<CFingerFormView>(parent);
    case VIEW_SMS_TEXT: return CreateSMSTextView(parent);
    case VIEW_TELNET: return Updated<CTelnetView>(parent);
    case VIEW_IP_CONFIG: return Updated<CIPConfigView>(parent);
    case VIEW_NETWORK_CONNECTIONS: return Updated<CNetworkConnectionView>(parent);
    case VIEW_IP_STATISTICS: return Updated<CIPStatView>(parent);
    default: return CreatePlaceholderView(id, parent);
    }
}
