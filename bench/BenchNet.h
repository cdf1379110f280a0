// What the benches that build a loopback namespace of their own share: timing, medians, the
// run count and the namespace itself.
#pragma once

#include "TestNet.h"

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

// Offscreen unless the caller picked a platform; call before the application is made.
inline void OffscreenByDefault()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The runs asked for on the command line: at least one, three when not given.
inline int Runs(int argc, char** argv) { return argc > 1 ? std::max(1, std::atoi(argv[1])) : 3; }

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

} // namespace bench
