/*
 * Creates views by id and keeps what belongs to each id in program-wide tables: a replacement
 * creator, a creation count and the commands. CreateView prefers a replacement over the program's
 * own creator. Some creators also fill in their view's commands, which callers reach through
 * GetViewCommands. The tables are static locals, built on first use, so they can be reached at any
 * point of start-up.
 */
#include "app/ViewTable.h"

#include "app/PingListLink.h"
#include "modem/SMSTextView.h"
#include "monitor/FailPingListView.h"
#include "views/GraphAlertView.h"
#include "views/StatisticListView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <array>

namespace {

// An empty slot means that the program's own creator is used.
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
    // The commands stay in the table for good, so they look the view up through its global pointer
    // at each call instead of capturing it, and do nothing while that is null.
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

QWidget* CreateStatisticListView(QWidget* parent)
{
    auto* view = new CStatisticListView(parent);
    view->OnInitialUpdate();
    // No clear command is set for this view, so that slot stays as it was.
    ViewCommands& cmds = GetViewCommands(VIEW_STATISTICS);
    cmds.print = [] {
        if (g_pStatisticListView)
            g_pStatisticListView->PrintList();
    };
    cmds.saveAs = [](const std::string& path) {
        if (g_pStatisticListView)
            g_pStatisticListView->SaveToFile(path);
    };
    return view;
}

QWidget* CreateGraphAlertFormView(QWidget* parent)
{
    auto* view = new CGraphAlertFormView(parent);
    view->OnInitialUpdate();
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
    case VIEW_STATISTICS:
        return CreateStatisticListView(parent);
    case VIEW_ALERT:
        return CreateGraphAlertFormView(parent);
    case VIEW_SMS_TEXT:
        return CreateSMSTextView(parent);
    default:
        return CreatePlaceholderView(id, parent);
    }
}

} // namespace

const char* ViewClassName(int id)
{
    // Indexed by view id, so the order must follow the ids: 0 gives "CPingListView" and 9
    // "CTelnetView". If VIEW_COUNT grows without a name added here, the new slot is null.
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
    // Only a view that was really made counts; a creator that returns null leaves the number
    // alone.
    if (w)
        ++Counts()[id];
    return w;
}

// Affects views created from now on, not those already made. An empty creator brings back the
// program's own; an id out of range is ignored.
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
        // An id out of range, such as -1, gets a shared spare that is emptied at each call, so
        // commands written to it by one caller never reach the next.
        none = {};
        return none;
    }
    return cmds[id];
}

FrameTools& GetFrameTools()
{
    // One set for the whole program; the reference stays valid, and changes made through it are
    // seen by every caller.
    static FrameTools tools;
    return tools;
}
