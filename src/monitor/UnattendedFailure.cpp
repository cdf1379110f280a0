#include "monitor/UnattendedFailure.h"

#include "platform/Messages.h"
#include "platform/StatusPanes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <set>

namespace {
std::string PaneLine(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}
} // namespace

std::string UnableToOpen(const std::string& path, int err) { return "Unable to open " + path + ": " + std::strerror(err); }

std::string OpenFailure(const std::string& path, int err) { return "Open Failure - " + path + ": " + std::strerror(err); }

namespace {
thread_local int t_paneOnly = 0;
} // namespace

PaneOnlyFailures::PaneOnlyFailures() { ++t_paneOnly; }
PaneOnlyFailures::~PaneOnlyFailures() { --t_paneOnly; }

bool ReportFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    // The pane keeps the latest cause in view even while no box may be shown for it.
    const std::string line = PaneLine(text);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        SetStatusPane(PANE_MESSAGE, line);
    else
        QMetaObject::invokeMethod(app, [line] { SetStatusPane(PANE_MESSAGE, line); }, Qt::QueuedConnection);
    if (t_paneOnly > 0)
        return false;
    return plat::NotifyFailure(cause, text, caption, flags);
}

namespace {

std::set<std::string>& WaitingCauses()
{
    static std::set<std::string> causes;  // UI thread only
    return causes;
}

void ShowWhenIdle(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (g_bAppClosing.load() || !app) {
        WaitingCauses().erase(cause);
        return;
    }
    if (plat::PumpingDepth() > 0) {
        QTimer::singleShot(50, app, [=] { ShowWhenIdle(cause, text, caption, flags); });
        return;
    }
    WaitingCauses().erase(cause);
    plat::NotifyFailure(cause, text, caption, flags);
}

} // namespace

void ReportFailureWhenIdle(const std::string& cause, const std::string& text, const std::string& caption,
                           unsigned flags)
{
    SetStatusPane(PANE_MESSAGE, PaneLine(text));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_bAppClosing.load() || !WaitingCauses().insert(cause).second)
        return;
    QTimer::singleShot(0, app, [=] { ShowWhenIdle(cause, text, caption, flags); });
}

namespace {
thread_local int t_unattended = 0;
} // namespace

UnattendedFailures::UnattendedFailures() { ++t_unattended; }
UnattendedFailures::~UnattendedFailures() { --t_unattended; }
bool UnattendedFailures::Active() { return t_unattended > 0; }

void ReportAskedFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    if (UnattendedFailures::Active())
        ReportFailureWhenIdle(cause, text, caption, flags);
    else
        plat::MessageBox(text, caption, flags);
}
