/*
 * Holds the strings the network tools pass to each other, and three registries built on first use,
 * so start-up order between source files does not matter.
 */
#include "tools/ToolTargets.h"

std::string g_strTraceIP;
std::string g_strTraceName;
std::string g_strWhoIsIP;
std::string g_strWhoIsName;
std::string g_strWhoIsResult;
std::string g_strFingerTarget;

plat::Registry<IWhoIsQuery>& WhoIsQueries()
{
    static plat::Registry<IWhoIsQuery> r;
    return r;
}

plat::Registry<IWhoIsFlush>& WhoIsFlushes()
{
    static plat::Registry<IWhoIsFlush> r;
    return r;
}

plat::Registry<ITraceFailureCollector>& TraceFailureCollectors()
{
    static plat::Registry<ITraceFailureCollector> r;
    return r;
}
