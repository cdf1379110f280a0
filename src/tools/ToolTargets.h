#pragma once
// The targets the network tools hand each other (UI thread only): the next trace's address
// and name, the whois tool's, the text of the last whois reply and the finger target.
#include "platform/Registry.h"

#include <string>

extern std::string g_strTraceIP;
extern std::string g_strTraceName;
extern std::string g_strWhoIsIP;
extern std::string g_strWhoIsName;
extern std::string g_strWhoIsResult;
// The finger tool's "user@host".
extern std::string g_strFingerTarget;

// What the failed-trace list asks of the whois tool: one synchronous query of
// g_strWhoIsName (WM_WHOIS_START, wParam 1); the reply is in g_strWhoIsResult when it returns.
class IWhoIsQuery {
public:
    virtual ~IWhoIsQuery() = default;
    virtual void QueryWhoIs() = 0;
};

// What the trace asks of the whois view after each trace: its text to the log, emptied.
class IWhoIsFlush {
public:
    virtual ~IWhoIsFlush() = default;
    virtual void FlushWhoIsLog() = 0;
};

// The failed-trace list, which collects the failed hops of each trace that ends.
class ITraceFailureCollector {
public:
    virtual ~ITraceFailureCollector() = default;
    virtual void CollectTraceFailures() = 0;
};
plat::Registry<ITraceFailureCollector>& TraceFailureCollectors();

// Set by the whois tool; with none registered nothing is asked.
plat::Registry<IWhoIsQuery>& WhoIsQueries();
plat::Registry<IWhoIsFlush>& WhoIsFlushes();
