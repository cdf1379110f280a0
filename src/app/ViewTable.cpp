#include "app/ViewTable.h"

#include "monitor/ViewBase.h"

#include <QLabel>
#include <QVBoxLayout>
#include <array>

namespace {
std::array<int, VIEW_COUNT>& Counts()
{
    static std::array<int, VIEW_COUNT> c {};
    return c;
}
} // namespace

plat::Registry<IViewFactory>& ViewFactories()
{
    static plat::Registry<IViewFactory> r;
    return r;
}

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
    QWidget* w = nullptr;
    for (IViewFactory* f : ViewFactories().Items())
        if ((w = f->CreateView(id, parent, doc)))
            break;
    if (!w)
        w = CreateProgramView(id, parent, doc);
    if (w)
        ++Counts()[id];
    return w;
}

int ViewCreationCount(int id) { return id >= 0 && id < VIEW_COUNT ? Counts()[id] : 0; }
void ResetViewCreationCounts() { Counts().fill(0); }

CViewBase* ViewCommandsOf(QWidget* view) { return dynamic_cast<CViewBase*>(view); }
