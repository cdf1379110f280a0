#pragma once
// The wait between interval passes, shared by the tray's countdown and the interval dialog.
#include <cstdint>
#include <string>

// "%.2d:%.2d" of whole minutes and the seconds left over (0 for a negative count).
std::string MinutesSecondsText(long remainingSeconds);

// The countdown to the next interval pass while the window sits in the tray (the interval
// dialog counts with it too). It runs on the monotonic tick, so setting the wall clock cannot
// stretch or cut it.
class CTrayCountdown {
public:
    // Resume at the current minute's start plus `minutes`.
    void Start(int minutes);
    void Cancel() { m_bActive = false; }
    bool IsActive() const { return m_bActive; }
    // Seconds left, rounded to the nearest second.
    long RemainingSeconds() const;
private:
    bool m_bActive = false;
    std::uint64_t m_deadlineMs = 0;
};
