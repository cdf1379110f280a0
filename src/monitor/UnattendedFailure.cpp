#include "monitor/UnattendedFailure.h"

#include "platform/Messages.h"
#include "platform/StatusPanes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <set>
#include <vector>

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

// The pumping depth at which each live mark of one kind was made, innermost last. Marks are
// made on the UI thread only, so a worker never reads the depth.
class WorkMarks {
public:
    void Push() { m_depths.push_back(plat::PumpingDepth()); }
    void Pop() { m_depths.pop_back(); }
    // A handler dispatched by a wait inside the marked work runs deeper than the mark.
    bool Active() const { return !m_depths.empty() && m_depths.back() == plat::PumpingDepth(); }

private:
    std::vector<int> m_depths;
};

thread_local WorkMarks t_paneOnly;
thread_local WorkMarks t_unattended;

} // namespace

PaneOnlyFailures::PaneOnlyFailures() { t_paneOnly.Push(); }
PaneOnlyFailures::~PaneOnlyFailures() { t_paneOnly.Pop(); }
bool PaneOnlyFailures::Active() { return t_paneOnly.Active(); }

namespace {

bool ShowFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags,
                 bool quietable)
{
    // The pane keeps the latest cause in view even while no box may be shown for it.
    const std::string line = PaneLine(text);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        SetStatusPane(PANE_MESSAGE, line);
    else
        QMetaObject::invokeMethod(app, [line] { SetStatusPane(PANE_MESSAGE, line); }, Qt::QueuedConnection);
    if (quietable && t_paneOnly.Active())
        return false;
    return plat::NotifyFailure(cause, text, caption, flags);
}

} // namespace

bool ReportFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowFailure(cause, text, caption, flags, true);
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

UnattendedFailures::UnattendedFailures() { t_unattended.Push(); }
UnattendedFailures::~UnattendedFailures() { t_unattended.Pop(); }
bool UnattendedFailures::Active() { return t_unattended.Active(); }

void ReportAskedFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    if (UnattendedFailures::Active())
        ReportFailureWhenIdle(cause, text, caption, flags);
    else
        plat::MessageBox(text, caption, flags);
}

void ReportNotice(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    if (UnattendedFailures::Active())
        ReportFailureWhenIdle(cause, text, caption, flags);
    else
        ShowFailure(cause, text, caption, flags, false);
}
