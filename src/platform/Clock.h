#pragma once
// One injectable clock: local wall time and a monotonic millisecond tick.
#include <cstdint>
#include <ctime>
#include <memory>

namespace plat {

struct LocalTime {
    int year = 1970;  // four digits
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;
    int second = 0;
    int weekday = 4;  // 0 Sunday .. 6 Saturday
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual LocalTime Now() const = 0;
    virtual std::time_t Epoch() const = 0;      // seconds since 1970, UTC
    virtual std::uint64_t TickMs() const = 0;   // monotonic
};

class SystemClock : public IClock {
public:
    LocalTime Now() const override;
    std::time_t Epoch() const override;
    std::uint64_t TickMs() const override;
};

// A clock that tests set and advance by hand; thread-safe.
class FakeClock : public IClock {
public:
    explicit FakeClock(std::time_t epoch = 0);
    LocalTime Now() const override;
    std::time_t Epoch() const override;
    std::uint64_t TickMs() const override;
    void SetEpoch(std::time_t t);
    // Sets local wall time (interpreted in the process's time zone).
    void SetLocal(int year, int month, int day, int hour, int minute, int second);
    void AdvanceMs(std::uint64_t ms);
private:
    mutable std::int64_t m_epochMs;  // guarded by atomic ops
    mutable std::uint64_t m_tick;
};

LocalTime ToLocal(std::time_t t);
// The broken-down time of those fields (for mktime or timegm).
std::tm BrokenDown(int year, int month, int day, int hour, int minute, int second);

IClock& Clock();
// Installs a clock (nullptr restores the system's); the caller keeps ownership.
void SetClock(IClock* clock);

// Sets the computer's clock to a UTC time; false when the system refuses it.
class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    virtual bool SetUtc(std::time_t t) = 0;
};
// The system's: clock_settime of the real-time clock (needs CAP_SYS_TIME).
class SystemClockSetter : public IClockSetter {
public:
    bool SetUtc(std::time_t t) override;
};
IClockSetter& ClockSetter();
// Installs a setter (nullptr restores the system's); the caller keeps ownership.
void SetClockSetter(IClockSetter* setter);

} // namespace plat
