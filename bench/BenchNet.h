// What the benches that build a loopback namespace of their own share: timing, medians, the
// run count and the namespace itself.
#pragma once

#include "TestNet.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A loopback namespace this thread works in while the object lives.
class OwnNamespace {
public:
    OwnNamespace() : m_scope(m_lo.name()) {}
    // Says why on stderr when the namespace could not be made.
    bool ok() const
    {
        if (m_lo.ok() && m_scope.ok())
            return true;
        std::fprintf(stderr, "needs root for its namespace\n");
        return false;
    }
    const std::string& name() const { return m_lo.name(); }

private:
    test::LoopbackNet m_lo;
    test::NetnsScope m_scope;
};

// What such a bench's main starts with: the application (offscreen unless the caller picked a
// platform), the runs asked for (at least one, three when not given) and the namespace.
class NamespaceBench {
public:
    NamespaceBench(int& argc, char** argv)
        : m_offscreen(OffscreenByDefault()), m_app(argc, argv), m_runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3)
    {
    }
    bool ok() const { return m_ns.ok(); }
    int runs() const { return m_runs; }
    const std::string& name() const { return m_ns.name(); }

private:
    static bool OffscreenByDefault()
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }
    bool m_offscreen;
    QApplication m_app;
    int m_runs;
    OwnNamespace m_ns;
};

} // namespace bench
