/*
 * Turns a wait in minutes into a deadline on the monotonic tick and reads back what is left.
 */
#include "controls/Countdown.h"

#include "platform/Clock.h"
#include "platform/Format.h"

std::string MinutesSecondsText(long r)
{
    if (r < 0)
        r = 0;
    return plat::Format("%.2ld:%.2ld", r / 60, r % 60);
}

void CTrayCountdown::Start(int minutes)
{
    const plat::LocalTime now = plat::Clock().Now();
    // At 12:00:20, 5 minutes give 300 - 20 = 280 seconds, so the wait ends as 12:05 begins.
    const long seconds = static_cast<long>(minutes) * 60 - now.second;
    m_deadlineMs = plat::Clock().TickMs() + static_cast<std::uint64_t>(seconds > 0 ? seconds : 0) * 1000;
    m_bActive = true;
}

long CTrayCountdown::RemainingSeconds() const
{
    const std::uint64_t tick = plat::Clock().TickMs();
    if (tick >= m_deadlineMs)
        return 0;
    return static_cast<long>((m_deadlineMs - tick + 500) / 1000);
}
