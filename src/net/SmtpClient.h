#pragma once
// The mail client; for now it carries the name lookups that several tools use without a connection.
#include "platform/SocketClient.h"
#include "platform/Types.h"

#include <string>

class CSmtpClient : public CUT_WSClient {
public:
    // Reverse lookup of a dotted address; TRUE with the primary host name when it has at most
    // len - 1 characters (len counts the terminator of the old fixed buffers).
    BOOL LookupHostName(const std::string& ip, std::string& nameOut, int len = 255);
    // Forward lookup; an at-sign past the first character means only the text after the last
    // at-sign is looked up. TRUE with the first IPv4 address when it fits len as above.
    BOOL LookupHostAddress(const std::string& name, std::string& ipOut, int len = 255);
};
