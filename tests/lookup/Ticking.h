#pragma once
// How long some UI-thread work takes, and the longest gap between two turns of a 5 ms timer
// meanwhile: whether the window kept answering.
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace test {

struct Ticking {
    double seconds = 0, maxGap = 0;
};

inline Ticking TimeTicking(const std::function<void()>& fn)
{
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    Ticking t;
    auto last = Clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        t.maxGap = std::max(t.maxGap, since(last));
        last = Clock::now();
    });
    tick.start(5);
    const auto t0 = Clock::now();
    last = t0;
    fn();
    t.maxGap = std::max(t.maxGap, since(last));
    t.seconds = since(t0);
    return t;
}

}  // namespace test
