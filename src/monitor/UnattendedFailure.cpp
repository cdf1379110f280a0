#include "monitor/UnattendedFailure.h"

#include "platform/Messages.h"
#include "platform/StatusPanes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>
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

// Notices waiting for their box, oldest first, one per cause. A box nobody answers may stay
// open for good on an unattended station; what comes meanwhile waits here rather than reaching
// only the pane, which the next ping overwrites. UI thread only.
struct PendingNotice {
    std::string cause, text, caption;
    unsigned flags;
};
constexpr size_t kMostPending = 16;  // beyond, a new cause reaches the pane only
constexpr int kRetryMs = 100;

std::deque<PendingNotice>& Pending()
{
    static std::deque<PendingNotice> pending;
    return pending;
}

bool g_retryArmed = false;
std::function<void()> g_beforeShow;
void ShowPending();

void ArmRetry(int ms)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || std::exchange(g_retryArmed, true))
        return;
    QTimer::singleShot(ms, app, [] {
        g_retryArmed = false;
        ShowPending();
    });
}

// One box at a time, each once the UI thread is back in its main loop and no box of ours is open.
void ShowPending()
{
    if (g_bAppClosing.load() || !QCoreApplication::instance()) {
        Pending().clear();
        return;
    }
    while (!Pending().empty()) {
        if (plat::PumpingDepth() > 0) {
            ArmRetry(kRetryMs);
            return;
        }
        // The show itself is refused while a box is open: a worker's may open after any check.
        // A box open for its own cause tells it already.
        const PendingNotice n = Pending().front();
        if (g_beforeShow)
            g_beforeShow();
        if (!plat::NotifyFailure(n.cause, n.text, n.caption, n.flags) && !plat::IsCauseOpen(n.cause)) {
            ArmRetry(kRetryMs);
            return;
        }
        // Off the queue once told; a cause waits once, so its entry is the one.
        auto& pending = Pending();
        const auto shown =
            std::find_if(pending.begin(), pending.end(), [&](const PendingNotice& p) { return p.cause == n.cause; });
        if (shown != pending.end())
            pending.erase(shown);
    }
}

// A cause whose box is open or that already waits is told once, with its first text (what
// follows from a failure tells less than the failure).
void QueueNotice(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    if (g_bAppClosing.load() || !QCoreApplication::instance() || plat::IsCauseOpen(cause))
        return;
    auto& pending = Pending();
    const bool waiting =
        std::any_of(pending.begin(), pending.end(), [&](const PendingNotice& p) { return p.cause == cause; });
    if (!waiting && pending.size() < kMostPending)
        pending.push_back(PendingNotice {cause, text, caption, flags});
    ArmRetry(0);
}

} // namespace

void SetWaitingShowHook(std::function<void()> hook) { g_beforeShow = std::move(hook); }

void ReportFailureWhenIdle(const std::string& cause, const std::string& text, const std::string& caption,
                           unsigned flags)
{
    SetStatusPane(PANE_MESSAGE, PaneLine(text));
    QueueNotice(cause, text, caption, flags);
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
    // In unattended work, or behind notices that wait already, it waits too; otherwise it waits
    // only when a box is open.
    if (UnattendedFailures::Active() || !Pending().empty())
        ReportFailureWhenIdle(cause, text, caption, flags);
    else if (!ShowFailure(cause, text, caption, flags, false))
        QueueNotice(cause, text, caption, flags);
}
