#include "platform/StatusPanes.h"

#include "platform/QueuedCall.h"
#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>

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
    if (plat::IsUiThread())
        f();
    else
        plat::QueueCall(QCoreApplication::instance(), std::move(f));
}
} // namespace

void SetStatusPane(int pane, const std::string& text, std::uint32_t rgb)
{
    OnUiThread([pane, text, rgb] {
        UI_THREAD_ONLY();
        plat::StatusPanes().ForEach([&](IStatusPanes& p) { p.SetPaneText(pane, text, rgb); });
    });
}

void ResetStatusPanes()
{
    OnUiThread([] {
        UI_THREAD_ONLY();
        plat::StatusPanes().ForEach([](IStatusPanes& p) { p.ResetPanes(); });
    });
}
