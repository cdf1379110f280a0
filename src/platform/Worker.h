#pragma once
// The one thread kind that talks to the network. Stop and program closing end every wait of
// the thread at once (its wake-up descriptor is handed to the socket kit), name lookups can be
// abandoned, the join is bounded, and results reach the UI thread tagged with a generation so
// a result of an earlier run is dropped.
#include "platform/Event.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;

namespace plat {

// Name to the first IPv4 address, abandoned as soon as wake is signalled, giveUp turns true
// (looked at every 100 ms: a flag nobody can wake us for), the program starts closing or
// timeoutMs passes (negative: 30 s). The lookup itself finishes on a helper thread of its own
// and its answer is then discarded.
enum class Lookup { Ok, Failed, Aborted, TimedOut };
Lookup ResolveIPv4(const std::string& name, std::string& dotted, const WakeFd* wake, int timeoutMs = -1,
                   const std::function<bool()>& giveUp = nullptr);
// Dotted address to its host name (NI_NAMEREQD), abandoned the same way.
Lookup ResolveName(const std::string& dotted, std::string& name, const WakeFd* wake, int timeoutMs = -1,
                   const std::function<bool()>& giveUp = nullptr);

// Signals every live worker's stop (the program is closing).
void WakeAllWorkers();

// How long the end of a worker waits for its thread before it counts as stuck.
constexpr int kWorkerEndBoundMs = 5000;
// The exit status of a program that had to end with a worker thread stuck (EX_SOFTWARE).
constexpr int kStuckWorkerExitStatus = 70;

class Worker {
public:
    Worker();
    ~Worker();  // EndThread(kWorkerEndBoundMs)
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts body on a new thread; true when it did. While the thread of an earlier start is
    // still alive nothing happens and false is returned: a job is never run on a live thread
    // (Join it first).
    bool Start(std::function<void(Worker&)> body);
    // The ping cycle's start: at most one thread serves its releases. When the thread of an
    // earlier start is still alive its pending stop is withdrawn and it carries on (false);
    // if its body had already returned, body runs next on that thread. Otherwise as Start.
    bool StartOrCarryOn(std::function<void(Worker&)> body);
    // Asks the thread to end: StopRequested turns true, the wake-up descriptor and Kick waits fire.
    void RequestStop();
    // Whether the body should return now (a stop request, or the program closing).
    bool StopRequested() const;
    // Waits up to timeoutMs for the thread to end and joins it; true when no thread is left.
    bool Join(int timeoutMs);
    bool Alive() const;
    // Stops the thread, gives up its sends still queued and joins it. Past boundMs the stuck
    // thread is reported on stderr; when the program is closing the process then ends with
    // kStuckWorkerExitStatus (a thread cannot be killed, and freeing what it still uses would
    // be worse than not finishing the shutdown); otherwise the wait goes on.
    void EndThread(int boundMs);

    // An auto-reset release of the thread (the ping cycle's go); it stays until taken.
    void Kick();
    // The same from a pacing timer: DropTimedKick may take it back while it is untaken.
    void TimedKick();
    // Drops an untaken release that only TimedKick made; one that Kick made stays.
    void DropTimedKick();
    // Waits for a release; false on a stop request, closing or time-out (negative: no limit).
    bool WaitKick(int timeoutMs = -1);

    // Signalled by RequestStop and closing; give it to every socket wait of the thread.
    WakeFd& Wake() { return m_wake; }

    // Each run (Start after a stop) may take a new generation; results carry the one they
    // were made under and are dropped when it is no longer current.
    unsigned Generation() const { return m_generation->load(); }
    unsigned NextGeneration() { return ++*m_generation; }

    // Runs fn on target's thread and waits until it has run (a blocking queued call); false
    // when it was abandoned before it started (closing, the worker being destroyed), or target is gone.
    bool Send(QObject* target, std::function<void()> fn);
    // Queues fn to target's thread; it runs only if generation is still current then.
    void Post(QObject* target, unsigned generation, std::function<void()> fn);

private:
    bool StartLocked(std::function<void(Worker&)> body);
    void ThreadMain(std::function<void(Worker&)> body);

    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_alive = false;       // guarded by m_lock
    bool m_stop = false;        // guarded by m_lock
    bool m_kicked = false;      // guarded by m_lock
    bool m_kickKept = false;    // guarded by m_lock: the untaken release came from Kick
    bool m_rerun = false;       // guarded by m_lock: StartOrCarryOn came while the thread was alive
    std::function<void(Worker&)> m_rerunBody;  // guarded by m_lock
    std::atomic<bool> m_stopFlag {false};
    std::atomic<bool> m_ending {false};  // the destructor runs: queued sends are given up
    // Shared with queued results, which may run after the worker is gone.
    std::shared_ptr<std::atomic<unsigned>> m_generation = std::make_shared<std::atomic<unsigned>>(0);
    WakeFd m_wake;
};

} // namespace plat
