#include "monitor/UnattendedFailure.h"

#include "platform/StatusPanes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {
thread_local int t_paneOnly = 0;
} // namespace

PaneOnlyFailures::PaneOnlyFailures() { ++t_paneOnly; }
PaneOnlyFailures::~PaneOnlyFailures() { --t_paneOnly; }

bool ReportFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    // The pane keeps the latest cause in view even while no box may be shown for it.
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        SetStatusPane(PANE_MESSAGE, line);
    else
        QMetaObject::invokeMethod(app, [line] { SetStatusPane(PANE_MESSAGE, line); }, Qt::QueuedConnection);
    if (t_paneOnly > 0)
        return false;
    return plat::NotifyFailure(cause, text, caption, flags);
}
