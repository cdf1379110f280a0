/*
 * Turns one call of the ICMP client into one PingResult. The client reports through OnEchoResult
 * while Ping runs; if it reported nothing, the return code decides the kind.
 */
#include "monitor/CycleIcmpPinger.h"

#include "platform/UtErr.h"

CCycleIcmpPinger::CCycleIcmpPinger() { m_pinger.SetSink(this); }

void CCycleIcmpPinger::SetAbort(plat::WakeFd* wake, std::function<bool()> running)
{
    m_pinger.SetAbortWake(wake);
    m_running = std::move(running);
}

PingResult CCycleIcmpPinger::PingOnce(const std::string& host, int timeoutMs, int dataSize)
{
    // Without this reset a failed send would return the previous host's answer.
    m_bGotResult = false;
    m_result = PingResult {};
    m_pinger.m_bResolveNames = 0;
    m_pinger.m_nMaxTimeouts = 1;
    int code = m_pinger.Ping(host, timeoutMs, dataSize, 5, 1);
    if (m_bGotResult)
        return m_result;
    PingResult r;
    r.pingedAddress = host;
    // Tested first, so an error met while stopping is not reported as a bad host name or a failed
    // send.
    if (code == UTE_ABORTED || (m_running && !m_running()))
        r.kind = PingKind::Aborted;
    else if (code == UTE_INVALID_ADDRESS || code == UTE_BAD_HOSTNAME || code == UTE_NAME_LOOKUP_FAILED)
        r.kind = PingKind::UnknownHost;
    else
        r.kind = PingKind::SendFailed;
    return r;
}

void CCycleIcmpPinger::OnEchoResult(CPingIcmp& p)
{
    m_bGotResult = true;
    m_result.pingedAddress = p.RemoteAddress();
    m_result.replyAddress = p.m_szAddress;
    m_result.type = p.m_byType;
    m_result.rtt = p.m_nRTT;
    m_result.kind = p.m_byType == 255 && p.m_szAddress == "NA" ? PingKind::Timeout : PingKind::Reply;
}
