#pragma once
// The frame's one-second timer, the tray countdown and the weekly schedule, as plain logic.
#include "controls/Countdown.h"
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

class CConfigSettings;

// "Time Remaining: " and the above.
std::string CountdownText(long remainingSeconds);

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
