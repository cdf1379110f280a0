/*
 * Works out, without touching a window, what the frame does on a timer tick and which scheduled
 * configuration is due. A tick returns flags and text for the frame to act on; its schedule flag
 * leads the frame to the entry choice, then to path resolution and the comparison with the open
 * file, so that a file already open is not loaded again.
 */
#include "app/FrameTimer.h"

#include "monitor/MainDoc.h"
#include "platform/Files.h"
#include "platform/Format.h"

#include <filesystem>

std::string CountdownText(long r) { return "Time Remaining: " + MinutesSecondsText(r); }

TickActions CFrameTicker::Tick(CTrayCountdown& countdown, const plat::LocalTime& now)
{
    TickActions a;
    if (countdown.IsActive()) {
        const long r = countdown.RemainingSeconds();
        a.countdownShown = true;
        if (r < 1) {
            // Cancelled at once, or the next tick would ask for another start.
            countdown.Cancel();
            a.paneText = "For Help, press F1";
            a.postStart = true;
        } else {
            a.paneText = CountdownText(r);
        }
    }
    ++m_nTicks;
    // Ticks 1 and 2 pass; the third asks, once, for the first check.
    if (m_bFirstCheckPending && m_nTicks >= 3) {
        m_bFirstCheckPending = false;
        a.checkSchedule = true;
    }
    // One check per hour: 10:00:00 fires and disarms, 10:01 arms again for 11:00.
    if (now.minute != 0) {
        m_bHourCheckArmed = true;
    } else if (m_bHourCheckArmed) {
        m_bHourCheckArmed = false;
        a.checkSchedule = true;
    }
    return a;
}

int ChooseScheduleEntry(const CConfigSettings& s, const plat::LocalTime& now,
                        const std::function<bool(const std::string&)>& fileExists)
{
    const int today = (now.weekday + 6) % 7;  // Monday 0 .. Sunday 6
    for (int k = 0; k < kScheduleDays; ++k) {
        // Adding kScheduleDays keeps the remainder from going negative: Monday 0 with k 1 gives 6,
        // Sunday.
        const int d = (today - k + kScheduleDays) % kScheduleDays;
        if (s.m_strSchedUse[d] != "Y")
            continue;
        if (now.hour < plat::ParseLong(s.m_strSchedLoadTime[d]))
            continue;
        const std::string& name = s.m_strSchedFilename[d];
        if (name.empty() || !fileExists(ScheduleFilePath(name)))
            continue;
        return d;
    }
    return -1;
}

std::string ScheduleFilePath(const std::string& name)
{
    if (name.empty())
        return name;
    std::filesystem::path p(name);
    if (p.is_relative())
        p = std::filesystem::path(plat::ProgramDirectory()) / p;
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : c.string();
}

bool IsSameConfiguration(const std::string& configPath, const std::string& scheduledPath)
{
    if (configPath.empty())
        return false;
    std::error_code ec;
    auto a = std::filesystem::weakly_canonical(configPath, ec);
    if (ec)
        a = std::filesystem::path(configPath).lexically_normal();
    return a.string() == ScheduleFilePath(scheduledPath);
}
