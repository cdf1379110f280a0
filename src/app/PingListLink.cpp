/*
 * Gives callers one access point to the ping list, answering from an override while one is set and
 * from the global view otherwise. CreateView also registers the view's save, print and
 * ping-selected actions, which always go to the real view.
 */
#include "app/PingListLink.h"

#include "app/ViewTable.h"
#include "monitor/AlertWiring.h"
#include "monitor/PingListView.h"

#include <QPointer>

namespace pinglink {

namespace {
QPointer<QObject> g_override;
std::function<bool()> g_overrideRunning;
} // namespace

void SetOverride(QObject* target, std::function<bool()> isMonitoring)
{
    // Held as a QPointer, so a destroyed target reads as null and both queries fall back to the
    // real view.
    g_override = target;
    g_overrideRunning = target ? std::move(isMonitoring) : nullptr;
}

QObject* Target()
{
    if (g_override)
        return g_override.data();
    return g_pPingListView;
}

bool IsMonitoring()
{
    if (g_override)
        return g_overrideRunning && g_overrideRunning();
    return g_pPingListView && g_pPingListView->IsMonitoring();
}

QWidget* CreateView(QWidget* parent, CMainDoc*)
{
    auto* view = new CPingListView(parent);
    InstallAlertWiring(view);
    ViewCommands& cmds = GetViewCommands(VIEW_PING_LIST);
    cmds.saveAs = [](const std::string& path) {
        // Looked up at call time, so the action does nothing when no view exists.
        if (g_pPingListView)
            g_pPingListView->SaveToFile(path);
    };
    cmds.print = [] {
        if (g_pPingListView)
            g_pPingListView->PrintList();
    };
    GetFrameTools().pingSelected = [] {
        if (g_pPingListView)
            g_pPingListView->PingSelected();
    };
    return view;
}

void InitialUpdate(QWidget* view)
{
    if (auto* v = dynamic_cast<CPingListView*>(view))
        v->OnInitialUpdate();
}

} // namespace pinglink
