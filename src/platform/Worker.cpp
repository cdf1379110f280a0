#include "platform/Worker.h"

#include "platform/QueuedCall.h"

#include "platform/Messages.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>

namespace plat {

namespace {

// Live workers, so that closing wakes every one of them.
std::mutex g_workersLock;
std::set<Worker*>& Workers()
{
    static std::set<Worker*> s;
    return s;
}

// One lookup handed to a thread of its own; whoever of the two leaves last frees it.
struct LookupJob {
    WakeFd done;
    std::string in;
    std::mutex lock;  // the eventfd orders the hand-over, but only a lock says so to every checker
    std::string out;
    bool ok = false;
};

Lookup RunLookup(std::function<bool(const std::string&, std::string&)> fn, const std::string& in,
                 std::string& out, const WakeFd* wake, int timeoutMs, const std::function<bool()>& giveUp)
{
    if (timeoutMs < 0)
        timeoutMs = 30000;
    auto job = std::make_shared<LookupJob>();
    job->in = in;
    // The system resolver cannot be interrupted, so the caller waits for it beside its wake-up
    // and leaves it behind when told to stop; the lookup thread ends on the resolver's own time.
    std::thread([job, fn = std::move(fn)] {
        std::string answer;
        const bool ok = fn(job->in, answer);
        {
            std::lock_guard lock(job->lock);
            job->ok = ok;
            job->out = std::move(answer);
        }
        job->done.Signal();
    }).detach();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (g_bAppClosing.load() || (giveUp && giveUp()))
            return Lookup::Aborted;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Lookup::TimedOut;
        pollfd p[2] = {{job->done.fd(), POLLIN, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
        // Short slices: closing and giveUp are flags, not descriptors.
        const int r = ::poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (r < 0 && errno != EINTR)
            return Lookup::Failed;
        if (p[0].revents & POLLIN) {
            std::lock_guard lock(job->lock);
            if (!job->ok)
                return Lookup::Failed;
            out = job->out;
            return Lookup::Ok;
        }
        if (p[1].revents & POLLIN)
            return Lookup::Aborted;
    }
}

} // namespace

Lookup ResolveIPv4(const std::string& name, std::string& dotted, const WakeFd* wake, int timeoutMs,
                   const std::function<bool()>& giveUp)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return Lookup::Failed;
    return RunLookup(
        [](const std::string& n, std::string& out) {
            addrinfo hints {};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            if (::getaddrinfo(n.c_str(), nullptr, &hints, &res) != 0 || !res)
                return false;
            char buf[INET_ADDRSTRLEN] = {};
            const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
            const bool ok = ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) != nullptr;
            ::freeaddrinfo(res);
            if (ok)
                out = buf;
            return ok;
        },
        name, dotted, wake, timeoutMs, giveUp);
}

Lookup ResolveName(const std::string& dotted, std::string& name, const WakeFd* wake, int timeoutMs,
                   const std::function<bool()>& giveUp)
{
    sockaddr_in probe {};
    if (::inet_pton(AF_INET, dotted.c_str(), &probe.sin_addr) != 1)
        return Lookup::Failed;
    return RunLookup(
        [](const std::string& a, std::string& out) {
            sockaddr_in sin {};
            sin.sin_family = AF_INET;
            ::inet_pton(AF_INET, a.c_str(), &sin.sin_addr);
            char host[NI_MAXHOST] = {};
            if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0,
                              NI_NAMEREQD) != 0)
                return false;
            out = host;
            return true;
        },
        dotted, name, wake, timeoutMs, giveUp);
}

void WakeAllWorkers()
{
    std::lock_guard lock(g_workersLock);
    for (Worker* w : Workers())
        w->RequestStop();
}

Worker::Worker()
{
    std::lock_guard lock(g_workersLock);
    Workers().insert(this);
}

Worker::~Worker()
{
    {
        std::lock_guard lock(g_workersLock);
        Workers().erase(this);
    }
    EndThread(kWorkerEndBoundMs);
}

void Worker::EndThread(int boundMs)
{
    // The owner is going, often on the very thread a queued send waits for: give those up.
    m_ending = true;
    WakeSenders();
    RequestStop();
    std::unique_lock lock(m_lock);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(std::max(boundMs, 0)), [this] { return !m_alive; })) {
        std::fprintf(stderr, "tolvane: a worker thread did not end within %d ms of its stop\n", boundMs);
        if (g_bAppClosing.load()) {
            std::fprintf(stderr, "tolvane: ending the program with the thread still running\n");
            std::fflush(nullptr);
            std::_Exit(kStuckWorkerExitStatus);
        }
        m_cv.wait(lock, [this] { return !m_alive; });
    }
    if (m_thread.joinable()) {
        std::thread t = std::move(m_thread);
        lock.unlock();
        t.join();  // the body has returned: immediate
    }
}

bool Worker::Start(std::function<void(Worker&)> body)
{
    std::lock_guard lock(m_lock);
    if (m_alive)
        return false;  // rerunning a job on its live thread would run it twice
    return StartLocked(std::move(body));
}

bool Worker::StartOrCarryOn(std::function<void(Worker&)> body)
{
    std::lock_guard lock(m_lock);
    if (m_alive) {
        // The thread of an earlier run has not ended yet: it carries on.
        m_stop = false;
        m_stopFlag = false;
        m_wake.Clear();
        m_rerun = true;  // a body that was already leaving is followed by this one
        m_rerunBody = std::move(body);
        return false;
    }
    return StartLocked(std::move(body));
}

bool Worker::StartLocked(std::function<void(Worker&)> body)
{
    if (m_thread.joinable())
        m_thread.join();  // ended already: the join is immediate
    m_stop = false;
    m_stopFlag = false;
    m_ending = false;
    m_kicked = false;
    m_kickKept = false;
    m_rerun = false;
    m_rerunBody = nullptr;
    m_wake.Clear();
    m_alive = true;
    m_thread = std::thread([this, body = std::move(body)]() mutable { ThreadMain(std::move(body)); });
    return true;
}

void Worker::ThreadMain(std::function<void(Worker&)> body)
{
    for (;;) {
        body(*this);
        std::lock_guard lock(m_lock);
        // A carry-on that withdrew the stop while the body was on its way out keeps this thread.
        if (!m_rerun || m_stop || g_bAppClosing.load()) {
            m_alive = false;
            m_rerun = false;
            m_rerunBody = nullptr;
            m_cv.notify_all();
            return;
        }
        m_rerun = false;
        body = std::move(m_rerunBody);
        m_rerunBody = nullptr;
    }
}

void Worker::RequestStop()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_stopFlag = true;
    }
    m_wake.Signal();
    m_cv.notify_all();
}

bool Worker::StopRequested() const { return m_stopFlag.load() || g_bAppClosing.load(); }

bool Worker::Alive() const
{
    std::lock_guard lock(m_lock);
    return m_alive;
}

bool Worker::Join(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [this] { return !m_alive; }))
        return false;
    if (m_thread.joinable()) {
        std::thread t = std::move(m_thread);
        lock.unlock();
        t.join();
    }
    return true;
}

void Worker::Kick()
{
    {
        std::lock_guard lock(m_lock);
        m_kicked = true;
        m_kickKept = true;
    }
    m_cv.notify_all();
}

void Worker::TimedKick()
{
    {
        std::lock_guard lock(m_lock);
        m_kicked = true;
    }
    m_cv.notify_all();
}

void Worker::DropTimedKick()
{
    std::lock_guard lock(m_lock);
    if (!m_kickKept)
        m_kicked = false;
}

bool Worker::WaitKick(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    auto ready = [this] { return m_kicked || m_stop || g_bAppClosing.load(); };
    if (timeoutMs < 0) {
        m_cv.wait(lock, ready);  // closing stops every worker, which wakes this wait
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (m_stop || g_bAppClosing.load())
        return false;
    m_kicked = false;
    m_kickKept = false;
    return true;
}

bool Worker::Send(QObject* target, std::function<void()> fn) { return SendCallUnless(target, fn, &m_ending); }

void Worker::Post(QObject* target, unsigned generation, std::function<void()> fn)
{
    if (!target)
        return;
    QueueCall(target, [current = m_generation, generation, fn = std::move(fn)] {
        if (generation == current->load())
            fn();
    });
}

} // namespace plat
