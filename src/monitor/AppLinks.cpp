/*
 * Keeps one shared registry per interface, built on first use, so the initialisation order of
 * source files does not matter.
 */
#include "monitor/AppLinks.h"

plat::Registry<IMonitorControl>& MonitorControls()
{
    static plat::Registry<IMonitorControl> r;
    return r;
}

plat::Registry<IHostGridCommit>& HostGridCommits()
{
    static plat::Registry<IHostGridCommit> r;
    return r;
}

plat::Registry<IFrameTool>& FrameTools()
{
    static plat::Registry<IFrameTool> r;
    return r;
}

IMonitorControl* Monitor() { return MonitorControls().First(); }

bool RunFrameTool(FrameTool tool)
{
    // The first match decides: later tools of that kind are not tried, even when it returns false.
    for (IFrameTool* t : FrameTools().Items())
        if (t->Tool() == tool)
            return t->Run();
    return false;
}
