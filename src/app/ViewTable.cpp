#include "app/ViewTable.h"

#include "app/PingListLink.h"
#include "modem/SMSTextView.h"
#include "monitor/FailPingListView.h"
#include "tools/TraceRoute.h"
#include "views/FailTraceListView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <array>

namespace {

std::array<ViewCreator, VIEW_COUNT>& Overrides()
{
    static std::array<ViewCreator, VIEW_COUNT> o;
    return o;
}

std::array<int, VIEW_COUNT>& Counts()
{
    static std::array<int, VIEW_COUNT> c {};
    return c;
}

QWidget* CreateFailPingListView(QWidget* parent)
{
    auto* view = new CFailPingListView(parent);
    view->OnInitialUpdate();
    ViewCommands& cmds = GetViewCommands(VIEW_FAILED_REQUESTS);
    cmds.clear = [] {
        if (g_pFailPingListView)
            g_pFailPingListView->FlushToLog();
    };
    cmds.print = [] {
        if (g_pFailPingListView)
            g_pFailPingListView->PrintList();
    };
    cmds.saveAs = [](const std::string& path) {
        if (g_pFailPingListView)
            g_pFailPingListView->SaveToFile(path);
    };
    return view;
}

// Trace route (view 10) and the failed-trace list (view 7): their Clear, Print and Save As,
// and the trace on failure handing monitoring back to the ping list.
struct ResumePingList : IMonitorResume {
    void ResumeMonitoring() override { plat::PostMessage(pinglink::Target(), WM_PING_START); }
};

QWidget* CreateTraceFormView(QWidget* parent)
{
    static ResumePingList resume;
    static auto resumeToken = MonitorResumers().Add(&resume);
    auto* form = new CTraceFormView(parent);
    form->OnInitialUpdate();
    ViewCommands& cmds = GetViewCommands(VIEW_TRACE_ROUTE);
    cmds.clear = [] { if (g_pTraceListView) g_pTraceListView->FlushToLog(); };
    cmds.print = [] { if (g_pTraceListView) g_pTraceListView->PrintList(); };
    cmds.saveAs = [](const std::string& path) { if (g_pTraceListView) g_pTraceListView->SaveToFile(path); };
    return form;
}

QWidget* CreateFailTraceListView(QWidget* parent)
{
    auto* view = new CFailTraceListView(parent);
    view->OnInitialUpdate();
    ViewCommands& cmds = GetViewCommands(VIEW_FAILED_TRACE);
    cmds.clear = [] { if (g_pFailTraceListView) g_pFailTraceListView->FlushToLog(); };
    cmds.print = [] { if (g_pFailTraceListView) g_pFailTraceListView->PrintList(); };
    cmds.saveAs = [](const std::string& path) { if (g_pFailTraceListView) g_pFailTraceListView->SaveToFile(path); };
    return view;
}

// The program's own creator of each view; placeholders until the view is built.
QWidget* CreateProgramView(int id, QWidget* parent, CMainDoc* doc)
{
    switch (id) {
    case VIEW_PING_LIST:
        return pinglink::CreateView(parent, doc);
    case VIEW_FAILED_REQUESTS:
        return CreateFailPingListView(parent);
    case VIEW_SMS_TEXT:
        return CreateSMSTextView(parent);
    case VIEW_TRACE_ROUTE:
        return CreateTraceFormView(parent);
    case VIEW_FAILED_TRACE:
        return CreateFailTraceListView(parent);
    default:
        return CreatePlaceholderView(id, parent);
    }
}

} // namespace

const char* ViewClassName(int id)
{
    static const char* names[VIEW_COUNT] = {
        "CPingListView",   "CFailPingListView", "CStatisticListView",   "CPEView",
        "CNetTrafficView", "CBandwidthView",    "CGraphAlertFormView",  "CFailTraceListView",
        "CIPAddressEditFormView", "CTelnetView", "CTraceFormView",      "CWhoIsFormView",
        "CFingerFormView", "CIPConfigView",     "CNetworkConnectionView", "CIPStatView",
        "CPortscanView",   "CSMSTextView",
    };
    return id >= 0 && id < VIEW_COUNT ? names[id] : "";
}

QWidget* CreatePlaceholderView(int id, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(ViewClassName(id));
    w->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(w);
    auto* label = new QLabel(QString::fromLatin1(ViewClassName(id)), w);
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    return w;
}

QWidget* CreateView(int id, QWidget* parent, CMainDoc* doc)
{
    if (id < 0 || id >= VIEW_COUNT)
        return nullptr;
    QWidget* w = Overrides()[id] ? Overrides()[id](parent, doc) : CreateProgramView(id, parent, doc);
    if (w)
        ++Counts()[id];
    return w;
}

void SetViewCreator(int id, ViewCreator creator)
{
    if (id >= 0 && id < VIEW_COUNT)
        Overrides()[id] = std::move(creator);
}

int ViewCreationCount(int id) { return id >= 0 && id < VIEW_COUNT ? Counts()[id] : 0; }
void ResetViewCreationCounts() { Counts().fill(0); }

ViewCommands& GetViewCommands(int id)
{
    static std::array<ViewCommands, VIEW_COUNT> cmds;
    static ViewCommands none;
    if (id < 0 || id >= VIEW_COUNT) {
        none = {};
        return none;
    }
    return cmds[id];
}

FrameTools& GetFrameTools()
{
    static FrameTools tools;
    return tools;
}
