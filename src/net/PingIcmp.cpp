/*
 * Forwards echo results to an optional sink; without one, results are dropped and only the base
 * decides aborts.
 */
#include "net/PingIcmp.h"

BOOL CPingIcmp::ShouldAbort()
{
    if (m_pSink && !m_pSink->IsMonitorRunning())
        return TRUE;
    return CIcmpClient::ShouldAbort();
}

void CPingIcmp::OnEchoReply()
{
    if (m_pSink)
        m_pSink->OnEchoResult(*this);
}

void CTraceIcmp::OnEchoReply()
{
    if (m_pSink)
        m_pSink->AddHop(*this);
}
