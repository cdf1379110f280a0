/*
 * Gives callers local time, UTC seconds and a monotonic tick through one process-wide clock
 * pointer, and sets the machine's time through a second one. Both pointers are atomic and start at
 * the system objects, so they work before anything is installed.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace plat {

LocalTime ToLocal(std::time_t t)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    LocalTime lt;
    // The C library counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes
    // 2024 and 1.
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.weekday = tm.tm_wday;
    return lt;
}

LocalTime SystemClock::Now() const { return ToLocal(std::time(nullptr)); }
std::time_t SystemClock::Epoch() const { return std::time(nullptr); }
std::uint64_t SystemClock::TickMs() const
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wall time is held in milliseconds so that short advances add up: two calls of AdvanceMs(500)
// move Epoch by one second.
FakeClock::FakeClock(std::time_t epoch) : m_epochMs(static_cast<std::int64_t>(epoch) * 1000), m_tick(1000000) {}

LocalTime FakeClock::Now() const { return ToLocal(Epoch()); }
std::time_t FakeClock::Epoch() const
{
    return static_cast<std::time_t>(std::atomic_ref<std::int64_t>(m_epochMs).load() / 1000);
}
std::uint64_t FakeClock::TickMs() const { return std::atomic_ref<std::uint64_t>(m_tick).load(); }
// Leaves the tick alone, so the wall time can jump, even backwards, while TickMs stays monotonic.
void FakeClock::SetEpoch(std::time_t t) { std::atomic_ref<std::int64_t>(m_epochMs).store(static_cast<std::int64_t>(t) * 1000); }
std::tm BrokenDown(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

void FakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm = BrokenDown(year, month, day, hour, minute, second);
    // -1 makes mktime work out daylight saving itself; the 0 left by BrokenDown would mean
    // standard time.
    tm.tm_isdst = -1;
    SetEpoch(mktime(&tm));
}
void FakeClock::AdvanceMs(std::uint64_t ms)
{
    std::atomic_ref<std::int64_t>(m_epochMs).fetch_add(static_cast<std::int64_t>(ms));
    std::atomic_ref<std::uint64_t>(m_tick).fetch_add(ms);
}

namespace {
SystemClock g_systemClock;
std::atomic<IClock*> g_clock {&g_systemClock};
} // namespace

// Callers go on using the reference after the load, so a replaced clock must outlive its last
// caller.
IClock& Clock() { return *g_clock.load(); }
void SetClock(IClock* clock) { g_clock.store(clock ? clock : &g_systemClock); }

bool SystemClockSetter::SetUtc(std::time_t t)
{
    timespec ts {};
    ts.tv_sec = t;
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

namespace {
SystemClockSetter g_systemSetter;
std::atomic<IClockSetter*> g_setter {&g_systemSetter};
} // namespace

IClockSetter& ClockSetter() { return *g_setter.load(); }
void SetClockSetter(IClockSetter* setter) { g_setter.store(setter ? setter : &g_systemSetter); }

} // namespace plat
