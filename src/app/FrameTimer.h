#pragma once
// The frame's one-second timer, the tray countdown and the weekly schedule, as plain logic.
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

class CConfigSettings;

// "%.2d:%.2d" of whole minutes and the seconds left over (0 for a negative count).
std::string MinutesSecondsText(long remainingSeconds);
// "Time Remaining: " and the above.
std::string CountdownText(long remainingSeconds);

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

// What one tick of the frame's timer asks for.
struct TickActions {
    bool countdownShown = false;
    std::string paneText;        // PANE_MESSAGE text when countdownShown
    bool postStart = false;      // the countdown ended
    bool checkSchedule = false;  // post WM_CHECK_SCHEDULE
};

class CFrameTicker {
public:
    TickActions Tick(CTrayCountdown& countdown, const plat::LocalTime& now);
    int Ticks() const { return m_nTicks; }
private:
    int m_nTicks = 0;
    bool m_bHourCheckArmed = true;
    bool m_bFirstCheckPending = true;
};

// The schedule entry to load now, or -1: walks back from today (Monday 0) over seven days and
// takes the first entry in use whose hour has come and whose file exists.
int ChooseScheduleEntry(const CConfigSettings& s, const plat::LocalTime& now,
                        const std::function<bool(const std::string&)>& fileExists);

// Absolute, canonical form of a schedule file name; relative names sit in the program directory.
std::string ScheduleFilePath(const std::string& name);

// The open configuration already is that file (canonical paths compared whole).
bool IsSameConfiguration(const std::string& configPath, const std::string& scheduledPath);
