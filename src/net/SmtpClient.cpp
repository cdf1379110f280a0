#include "net/SmtpClient.h"

#include "platform/UtErr.h"

BOOL CSmtpClient::LookupHostName(const std::string& ip, std::string& nameOut, int len)
{
    if (len <= 1)
        return FALSE;
    std::string name;
    if (ResolveAddress(ip, name, static_cast<size_t>(len - 1)) != UTE_SUCCESS)
        return FALSE;
    nameOut = name;
    return TRUE;
}

BOOL CSmtpClient::LookupHostAddress(const std::string& name, std::string& ipOut, int len)
{
    if (len <= 1)
        return FALSE;
    std::string host = name;
    size_t at = name.rfind('@');
    if (at != std::string::npos && at > 0)
        host = name.substr(at + 1);
    std::string ip;
    if (ResolveHostName(host, ip, static_cast<size_t>(len - 1)) != UTE_SUCCESS)
        return FALSE;
    ipOut = ip;
    return TRUE;
}
