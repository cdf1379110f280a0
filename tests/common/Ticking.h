#pragma once
// How long some UI-thread work takes, and the longest gap between two turns of a 5 ms timer
// meanwhile: whether the window kept answering. The gap is taken twice: on the wall clock, and
// in the thread's own processor time, which is the work done between two turns and does not
// grow when a loaded machine leaves the thread waiting for a core. The work's length is taken
// in the process's processor time too: two runs compared by it tell their work apart even when a
// burst of load slows only one of them.
#include "TestSupport.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <time.h>

namespace test {

struct Ticking {
    double seconds = 0, cpuSeconds = 0, maxGap = 0, maxWorkGap = 0;
};

inline double ClockSeconds(clockid_t clock)
{
    timespec ts {};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
// The calling thread's processor time, and the whole process's (every thread of it).
inline double ThreadSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double ProcessSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The wall-clock bound of a run whose processor time is compared with a baseline's: a wait with
// an idle processor (a line shown only after a timer) costs no processor time, so only the wall
// clock tells it. Loose, so that load on the machine slowing one of the two runs stays inside.
inline double WallBoundSeconds(double baselineSeconds) { return 4 * baselineSeconds + ScaledMs(8000) / 1000.0; }

inline Ticking TimeTicking(const std::function<void()>& fn)
{
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    Ticking t;
    auto last = Clock::now();
    double lastWork = ThreadSeconds();
    auto turn = [&] {
        t.maxGap = std::max(t.maxGap, since(last));
        t.maxWorkGap = std::max(t.maxWorkGap, ThreadSeconds() - lastWork);
        last = Clock::now();
        lastWork = ThreadSeconds();
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, turn);
    tick.start(5);
    const auto t0 = Clock::now();
    const double cpu0 = ProcessSeconds();
    last = t0;
    lastWork = ThreadSeconds();
    fn();
    turn();
    t.seconds = since(t0);
    t.cpuSeconds = ProcessSeconds() - cpu0;
    return t;
}

}  // namespace test
