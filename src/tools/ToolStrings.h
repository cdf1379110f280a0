#pragma once
// The targets the network tools hand each other (UI thread only): the next trace's address
// and name, the whois tool's, and the text of the last whois reply.
#include <string>

extern std::string g_strTraceIP;
extern std::string g_strTraceName;
extern std::string g_strWhoIsIP;
extern std::string g_strWhoIsName;
extern std::string g_strWhoIsResult;
