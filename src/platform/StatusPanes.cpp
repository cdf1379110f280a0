#include "platform/StatusPanes.h"

#include "platform/QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace plat {
Registry<IStatusPanes>& StatusPanes()
{
    static Registry<IStatusPanes> r;
    return r;
}
} // namespace plat

namespace {
// Runs on the UI thread; the panes are looked up there, so one gone meanwhile is not called.
template <class F>
void OnUiThread(F f)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        f();
    else
        plat::QueueCall(app, std::move(f));
}
} // namespace

void SetStatusPane(int pane, const std::string& text, std::uint32_t rgb)
{
    OnUiThread([pane, text, rgb] {
        plat::StatusPanes().ForEach([&](IStatusPanes& p) { p.SetPaneText(pane, text, rgb); });
    });
}

void ResetStatusPanes()
{
    OnUiThread([] { plat::StatusPanes().ForEach([](IStatusPanes& p) { p.ResetPanes(); }); });
}
