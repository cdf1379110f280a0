/*
 * Defines the strings the trace and whois tools share.
 */
#include "tools/ToolStrings.h"

std::string g_strTraceIP;
std::string g_strTraceName;
std::string g_strWhoIsIP;
std::string g_strWhoIsName;
std::string g_strWhoIsResult;
