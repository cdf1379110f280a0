// Tables for the cycle's plain decisions: windows, classification, comments, counting and
// latches, settings, the interval wait, the alert-table bar and the bandwidth limit.
#include "monitor/Cycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// ------------------------------------------------------------------ time windows

struct WindowCase {
    // Whole hours of the day. The start hour belongs to the window and the end hour does not.
    int start, end, hour;
    bool outside;
};

class TimeWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(TimeWindow, EdgesOfTheWindow)
{
    const WindowCase& c = GetParam();
    // The hours are printed on failure, since the generated test names carry only an index.
    EXPECT_EQ(cycle::OutsideWindow(c.start, c.end, c.hour), c.outside)
        << c.start << "-" << c.end << " at " << c.hour;
}

// The rows cover three shapes. With start below end, an hour is inside when it is at or after
// start and before end. With start above end the window runs over midnight, and either condition
// is enough: for 22 to 6, hour 23 passes the first and hour 5 the second. With equal hours nothing
// is outside.
INSTANTIATE_TEST_SUITE_P(Cycle, TimeWindow,
                         ::testing::Values(
                             // 22 to 6: 22:00 .. 05:59 inside
                             WindowCase {22, 6, 21, true}, WindowCase {22, 6, 22, false}, WindowCase {22, 6, 23, false},
                             WindowCase {22, 6, 0, false}, WindowCase {22, 6, 5, false}, WindowCase {22, 6, 6, true},
                             WindowCase {22, 6, 12, true},
                             // 9 to 17: 09:00 .. 16:59
                             WindowCase {9, 17, 8, true}, WindowCase {9, 17, 9, false}, WindowCase {9, 17, 16, false},
                             WindowCase {9, 17, 17, true}, WindowCase {9, 17, 0, true},
                             // 10 to 2 runs past midnight: 10:00 .. 01:59, the morning hours included
                             WindowCase {10, 2, 9, true}, WindowCase {10, 2, 10, false}, WindowCase {10, 2, 11, false},
                             WindowCase {10, 2, 12, false}, WindowCase {10, 2, 13, false},
                             WindowCase {10, 2, 23, false}, WindowCase {10, 2, 0, false}, WindowCase {10, 2, 1, false},
                             WindowCase {10, 2, 2, true},
                             // equal hours: no window at all
                             WindowCase {0, 0, 0, false}, WindowCase {0, 0, 12, false}, WindowCase {0, 0, 23, false},
                             WindowCase {7, 7, 3, false},
                             // an end at midnight
                             WindowCase {20, 0, 19, true}, WindowCase {20, 0, 20, false}, WindowCase {20, 0, 23, false},
                             WindowCase {20, 0, 0, true}));

TEST(CycleDecision, WindowFromHostTexts)
{
    // The end hour given as text is excluded as well: 6 is already outside 22 to 6.
    EXPECT_TRUE(cycle::OutsideWindow("22", "6", 6));
    EXPECT_FALSE(cycle::OutsideWindow("", "", 6));       // no hours given: always pinged
    EXPECT_FALSE(cycle::OutsideWindow("x", "junk", 13)); // unreadable hours read as 0 and 0
}

// ------------------------------------------------------------------ classification and comments

PingResult Reply(int type, int rtt, const std::string& from, const std::string& pinged)
{
    // from is the node that answered and pinged the node that was asked. They differ when a router
    // reports an error, or when another node answers. The type is the ICMP one: 0 for an echo
    // reply, 3 for unreachable, 11 for time exceeded.
    PingResult r;
    r.kind = PingKind::Reply;
    r.type = type;
    r.rtt = rtt;
    r.replyAddress = from;
    r.pingedAddress = pinged;
    return r;
}

// For outcomes without a reply: only the kind and the pinged address are filled in, and the rest
// keeps its defaults.
PingResult Kind(PingKind k)
{
    PingResult r;
    r.kind = k;
    r.pingedAddress = "10.0.0.1";
    return r;
}

struct ClassCase {
    PingResult r;
    int status;
    const char* comment;
};

class Classification : public ::testing::TestWithParam<ClassCase> {};

// Status and comment come from two separate calls. Both must be given the same limit, here 500 ms,
// or the text could contradict the status.
TEST_P(Classification, StatusAndComment)
{
    const ClassCase& c = GetParam();
    EXPECT_EQ(cycle::Classify(c.r, 500), c.status);
    EXPECT_EQ(cycle::Comment(c.r, 500), c.comment);
}

// The limit itself is already too late: 499 ms passes and 500 fails. An error reply fails however
// fast it came, as the rows with 2 ms show. A passing answer has an empty comment unless it came
// from another node. The blanks at the end of some texts are part of what is expected.
INSTANTIATE_TEST_SUITE_P(
    Cycle, Classification,
    ::testing::Values(
        ClassCase {Reply(0, 12, "10.0.0.1", "10.0.0.1"), STATUS_PASS, ""},
        ClassCase {Reply(0, 499, "10.0.0.1", "10.0.0.1"), STATUS_PASS, ""},
        ClassCase {Reply(0, 500, "10.0.0.1", "10.0.0.1"), STATUS_FAIL, "Time Limit Exceeded"},
        ClassCase {Reply(0, 600, "10.0.0.1", "10.0.0.1"), STATUS_FAIL, "Time Limit Exceeded"},
        ClassCase {Reply(3, 2, "10.0.0.254", "10.0.0.1"), STATUS_FAIL, "Destination Unreachable 10.0.0.254"},
        ClassCase {Reply(11, 2, "10.0.0.254", "10.0.0.1"), STATUS_FAIL, "Time Exceeded 10.0.0.254"},
        ClassCase {Reply(5, 2, "10.0.0.1", "10.0.0.1"), STATUS_FAIL, "Type 5 "},
        ClassCase {Kind(PingKind::Timeout), STATUS_FAIL, "Timed Out "},
        ClassCase {Kind(PingKind::UnknownHost), STATUS_FAIL, "Unknown Host "},
        ClassCase {Kind(PingKind::SendFailed), STATUS_FAIL, "Send Failed "},
        ClassCase {Kind(PingKind::ScheduleOff), STATUS_SCHEDULE_OFF, "Schedule - Off"},
        // equality decides "another node", not a shared prefix
        ClassCase {Reply(0, 3, "10.0.0.1", "10.0.0.12"), STATUS_PASS, "10.0.0.1"},
        ClassCase {Reply(0, 3, "10.0.0.12", "10.0.0.1"), STATUS_PASS, "10.0.0.12"},
        // a late answer from another node names it after the limit text
        ClassCase {Reply(0, 700, "10.0.0.9", "10.0.0.1"), STATUS_FAIL, "Time Limit Exceeded10.0.0.9"}));

// ------------------------------------------------------------------ counting and latches

struct Step {
    PingKind kind;  // Reply means a pass of 10 ms
    // The host's failure count after the step, kept as text; it is empty, not "0", after a reset.
    const char* fails;
    bool failureAlert;
    bool recoveryAlert;
    // Whether the cycle goes on to the next host; false means the same host is tried again.
    bool advance;
};

PingResult StepResult(PingKind k)
{
    if (k == PingKind::Reply)
        return Reply(0, 10, "10.0.0.1", "10.0.0.1");
    return Kind(k);
}

// Plays the steps against a single host record and a single retry counter. Counts and latches
// carry over, so a row's expectations hold only after the rows before it; inserting or moving one
// changes those that follow.
void RunSteps(const CycleSettings& s, const std::vector<Step>& steps)
{
    CHostRecord h;
    h.m_strIPAddress = "10.0.0.1";
    // ApplyResult takes this counter by reference and updates it. It is separate from the host's
    // failure count, which can outlive a pass.
    int retry = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& st = steps[i];
        cycle::ResultDecision d = cycle::ApplyResult(h, retry, StepResult(st.kind), s);
        // The trace lasts until the end of this turn of the loop, so a failure names its step.
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(h.m_strFailCount, st.fails);
        EXPECT_EQ(d.failureAlert, st.failureAlert);
        EXPECT_EQ(d.recoveryAlert, st.recoveryAlert);
        EXPECT_EQ(d.advance, st.advance);
    }
}

constexpr PingKind T = PingKind::Timeout;
constexpr PingKind P = PingKind::Reply;

// Advancing and alerting are separate decisions. With Retry at 3, failures 3, 6 and 9 all move on
// to the next host, but 6 raises no alert because the one at 3 has not been cleared. The first
// pass clears it and reports the recovery; the second pass has nothing left to report.
TEST(CycleDecision, RetryThreeLatchesOneAlertPerRunAndRecoversOnce)
{
    CycleSettings s;
    s.retry = 3;
    RunSteps(s, {
                    {T, "1", false, false, false},
                    {T, "2", false, false, false},
                    {T, "3", true, false, true},
                    {T, "4", false, false, false},
                    {T, "5", false, false, false},
                    {T, "6", false, false, true},  // latched: no second alert
                    {P, "6", false, true, true},   // fails keep their count without ResetFailCount
                    {P, "6", false, false, true},
                    {T, "7", false, false, false},
                    {T, "8", false, false, false},
                    {T, "9", true, false, true},   // the next multiple of Retry raises again
                });
}

// With this switch on, failure 6 alerts again although no pass came in between, and the pass after
// it reports no recovery.
TEST(CycleDecision, NotifyEveryFailAlertsAtEachMultipleAndNeverRecovers)
{
    CycleSettings s;
    s.retry = 3;
    s.notifyEveryFail = true;
    RunSteps(s, {
                    {T, "1", false, false, false},
                    {T, "2", false, false, false},
                    {T, "3", true, false, true},
                    {T, "4", false, false, false},
                    {T, "5", false, false, false},
                    {T, "6", true, false, true},
                    {P, "6", false, false, true},
                });
}

// The pass both empties the count and releases the latch, so the second run counts from 1 and
// alerts at 2 again.
TEST(CycleDecision, ResetFailCountStartsEveryRunAfresh)
{
    CycleSettings s;
    s.retry = 2;
    s.resetFailCount = true;
    RunSteps(s, {
                    {T, "1", false, false, false},
                    {T, "2", true, false, true},
                    {P, "", false, true, true},
                    {T, "1", false, false, false},
                    {T, "2", true, false, true},
                });
}

// Different kinds of failure add to the same count: an unknown host followed by a failed send
// reaches a Retry of 2.
TEST(CycleDecision, HostsThatCannotBePingedCountLikeAnyFailure)
{
    CycleSettings s;
    s.retry = 2;
    RunSteps(s, {
                    {PingKind::UnknownHost, "1", false, false, false},
                    {PingKind::SendFailed, "2", true, false, true},
                });
}

// Every failure completes a round here, so the second also advances, but it stays silent because
// the first alert is still latched.
TEST(CycleDecision, RetryOneAdvancesAfterEveryFailure)
{
    CycleSettings s;
    s.retry = 1;
    RunSteps(s, {{T, "1", true, false, true}, {T, "2", false, false, true}, {P, "2", false, true, true}});
}

// The host starts with two failures and a retry counter of 2. A host off schedule must leave the
// failure count alone but set the retry counter back to 0, so that no half-finished round is
// carried on.
TEST(CycleDecision, ScheduleOffMovesOnWithoutCountingAndKeepsNoRtt)
{
    CycleSettings s;
    CHostRecord h;
    h.m_strFailCount = "2";
    h.m_strLastStatus = "2";
    int retry = 2;
    PingResult r = Kind(PingKind::ScheduleOff);
    // Type 0 is also that of an echo reply. The result must still be taken as off schedule, so the
    // kind is what decides.
    r.type = 0;
    cycle::ResultDecision d = cycle::ApplyResult(h, retry, r, s);
    EXPECT_EQ(d.status, STATUS_SCHEDULE_OFF);
    EXPECT_TRUE(d.advance);
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(retry, 0);
    EXPECT_EQ(h.m_strFailCount, "2");
    EXPECT_EQ(h.m_strComment, "Schedule - Off");
    // The last status moves from "2" to "0", so the earlier failure does not stay on display.
    EXPECT_EQ(h.m_strLastStatus, "0");
}

TEST(CycleDecision, RttTextByResult)
{
    CycleSettings s;
    // One record serves all three results, so the error reply has to clear the 600 left by the
    // late answer, not merely add nothing.
    CHostRecord h;
    int retry = 0;
    cycle::ApplyResult(h, retry, Reply(0, 600, "10.0.0.1", "10.0.0.1"), s);
    EXPECT_EQ(h.m_strRTT, "600");  // a late answer keeps its time
    cycle::ApplyResult(h, retry, Reply(3, 4, "10.0.0.9", "10.0.0.1"), s);
    EXPECT_EQ(h.m_strRTT, "");     // an error reply shows none
    cycle::ApplyResult(h, retry, Reply(0, 25, "10.0.0.1", "10.0.0.1"), s);
    EXPECT_EQ(h.m_strRTT, "25");
}

TEST(CycleDecision, ServiceCheckDueOnlyAfterPassWithFlagsAndNoServiceLatch)
{
    CycleSettings s;
    s.checkService = true;
    CHostRecord h;
    // One Y among the flags is enough to make a check due.
    h.m_strServiceFlags = "NNYN";
    int retry = 0;
    EXPECT_TRUE(cycle::ApplyResult(h, retry, Reply(0, 5, "10.0.0.1", "10.0.0.1"), s).serviceCheckDue);
    // The same host and flags, but a ping that failed: its services are not checked.
    EXPECT_FALSE(cycle::ApplyResult(h, retry, Kind(T), s).serviceCheckDue);

    // A named failed service makes ApplyServiceResult ask for an alert and set the service latch.
    // That latch, not the ping's own, then holds back further checks, even after a pass.
    h.m_strFailedServices = "HTTP ";
    EXPECT_TRUE(cycle::ApplyServiceResult(h));
    EXPECT_EQ(h.m_strServiceStatus, "2");
    EXPECT_EQ(h.m_strServiceAlertSent, "YES");
    EXPECT_FALSE(cycle::ApplyResult(h, retry, Reply(0, 5, "10.0.0.1", "10.0.0.1"), s).serviceCheckDue);

    // A fresh record names no failed service, so its status becomes "1" and no alert is due.
    CHostRecord ok;
    EXPECT_FALSE(cycle::ApplyServiceResult(ok));
    EXPECT_EQ(ok.m_strServiceStatus, "1");
    // The general switch outranks the host's own flags: even with a Y, nothing is due while it is
    // off.
    s.checkService = false;
    ok.m_strServiceFlags = "Y";
    EXPECT_FALSE(cycle::ApplyResult(ok, retry, Reply(0, 5, "10.0.0.1", "10.0.0.1"), s).serviceCheckDue);
}

// ------------------------------------------------------------------ settings

struct RangeCase {
    const char* text;
    // Both bounds are allowed values, and fallback is returned for anything beyond them.
    int lo, hi, fallback, expected;
};

class RangedSetting : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangedSetting, FallsBackOutsideItsRange)
{
    const RangeCase& c = GetParam();
    EXPECT_EQ(cycle::RangedSetting(c.text, c.lo, c.hi, c.fallback), c.expected) << c.text;
}

// A value out of range is replaced, not moved to the nearest bound: 11 in 1 to 10 gives 3, not 10.
// Blanks before a number and words after it are accepted, so " 7 tries" reads as 7. The
// twenty-digit number fits no 64-bit integer and must fall back too, without wrapping into the
// range.
INSTANTIATE_TEST_SUITE_P(Cycle, RangedSetting,
                         ::testing::Values(RangeCase {"1", 1, 10, 3, 1}, RangeCase {"10", 1, 10, 3, 10},
                                           RangeCase {"0", 1, 10, 3, 3}, RangeCase {"11", 1, 10, 3, 3},
                                           RangeCase {"", 1, 10, 3, 3}, RangeCase {"abc", 1, 10, 3, 3},
                                           RangeCase {" 7 tries", 1, 10, 3, 7}, RangeCase {"99", 100, 3000, 500, 500},
                                           RangeCase {"100", 100, 3000, 500, 100},
                                           RangeCase {"3001", 100, 3000, 500, 500},
                                           RangeCase {"99999999999999999999", 1, 10, 3, 3}));

struct TimeOutCase {
    const char* text;
    int ms;
};

class TimeOutSetting : public ::testing::TestWithParam<TimeOutCase> {};

TEST_P(TimeOutSetting, TakesHundredToThreeThousandElseFiveHundred)
{
    EXPECT_EQ(cycle::TimeOutMs(GetParam().text), GetParam().ms) << GetParam().text;
}

// 4294967596 is 2^32 + 300. Cut to 32 bits it would read as 300 and pass for a valid time, so the
// range has to be checked on the wider value.
INSTANTIATE_TEST_SUITE_P(Cycle, TimeOutSetting,
                         ::testing::Values(TimeOutCase {"100", 100}, TimeOutCase {"3000", 3000},
                                           TimeOutCase {"99", 500}, TimeOutCase {"3001", 500},
                                           TimeOutCase {"", 500}, TimeOutCase {"abc", 500},
                                           TimeOutCase {"0", 500}, TimeOutCase {"-250", 500},
                                           TimeOutCase {"1", 500}, TimeOutCase {"2500 ms", 2500},
                                           TimeOutCase {"4294967596", 500},
                                           TimeOutCase {"99999999999999999999", 500}));

// The count at the front is multiplied by the unit, so "2 Minutes" gives 2 * 60 = 120. With the
// second argument false the same text gives 3.
TEST(CycleDecision, IntervalSecondsByUnit)
{
    EXPECT_EQ(cycle::IntervalSeconds("15 Seconds", true), 15);
    EXPECT_EQ(cycle::IntervalSeconds("1 Seconds", true), 1);
    EXPECT_EQ(cycle::IntervalSeconds("2 Minutes", true), 120);
    EXPECT_EQ(cycle::IntervalSeconds("1 Hour", true), 3600);
    EXPECT_EQ(cycle::IntervalSeconds("Minute", true), 0);  // the unit word alone counts nothing
    EXPECT_EQ(cycle::IntervalSeconds("2 Minutes", false), 3);
    // At most a day, at least nothing, whatever the count.
    EXPECT_EQ(cycle::IntervalSeconds("25 Hours", true), 24 * 3600);
    // This count is the largest signed 64-bit value, so multiplying it by 3600 would overflow. The
    // result must still be the limit of one day, 86400 seconds. The next line asks the same of a
    // huge negative count, which ends at 0.
    EXPECT_EQ(cycle::IntervalSeconds("9223372036854775807 Hours", true), 24 * 3600);
    EXPECT_EQ(cycle::IntervalSeconds("-9223372036854775807 Minutes", true), 0);
    EXPECT_EQ(cycle::FreqMinutes("15"), 15);
    // 4 and 61 are replaced by the default of 10 and not moved to a nearby allowed value.
    EXPECT_EQ(cycle::FreqMinutes("4"), 10);
    EXPECT_EQ(cycle::FreqMinutes("61"), 10);
    EXPECT_EQ(cycle::FreqMinutes(""), 10);
}

// Feeds valid and invalid texts through the whole conversion. "50" is below the allowed time limit
// and becomes 500, "12" is no accepted port and becomes 2, and "1 Minute" becomes 60 seconds.
TEST(CycleDecision, ParseSettingsReadsSwitchesExactly)
{
    CConfigSettings s;
    s.m_strRetry = "5";
    s.m_strTimeOut = "50";
    s.m_strCommPort = "12";
    s.m_strContinuousLoop = "Y";
    s.m_strTimeInterval = "1 Minute";
    s.m_strNotifyEveryFail = "y";  // only "Y" is on
    s.m_strResetFailCount = "Y";
    CycleSettings c = cycle::ParseSettings(s);
    EXPECT_EQ(c.retry, 5);
    EXPECT_EQ(c.timeOut, 500);
    EXPECT_EQ(c.commPort, 2);
    EXPECT_TRUE(c.continuous);
    EXPECT_EQ(c.intervalSeconds, 60);
    EXPECT_FALSE(c.notifyEveryFail);
    EXPECT_TRUE(c.resetFailCount);
}

// ------------------------------------------------------------------ interval wait

struct WaitCase {
    // The current minute of the hour, the frequency in minutes, and the minutes to wait.
    int minute, freq, expected;
};

class IntervalWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(IntervalWait, NextMultipleOfTheFrequency)
{
    const WaitCase& c = GetParam();
    EXPECT_EQ(cycle::IntervalWaitMinutes(c.minute, c.freq), c.expected) << c.minute << " / " << c.freq;
}

// The wait runs to the next multiple of the frequency: from minute 7 at 15 it is 15 - 7 = 8. A
// minute already on a multiple waits a full step, so the result is never 0 in these rows. The hour
// cuts the last step short: from 45 at 45 the next multiple would be 90, but the wait ends at 60,
// giving 15.
INSTANTIATE_TEST_SUITE_P(Cycle, IntervalWait,
                         ::testing::Values(WaitCase {7, 15, 8},    // 10:07:20 -> 10:15
                                           WaitCase {15, 15, 15},  // 10:15:05 -> 10:30
                                           WaitCase {0, 60, 60},   // 10:00:30 -> 11:00
                                           WaitCase {59, 60, 1}, WaitCase {58, 5, 2}, WaitCase {59, 10, 1},
                                           WaitCase {50, 10, 10}, WaitCase {44, 45, 1}, WaitCase {45, 45, 15}));

// ------------------------------------------------------------------ alert table and bandwidth

TEST(CycleDecision, AlertTablePercentIsExactInteger)
{
    EXPECT_EQ(cycle::AlertTablePercent(470, STATUS_PASS, 500), 94);
    // 145 * 100 / 500 is exactly 29 in integers. In floating point 0.29 * 100 comes out just under
    // 29 and would be cut to 28.
    EXPECT_EQ(cycle::AlertTablePercent(145, STATUS_PASS, 500), 29);
    // 99.8 is cut and not rounded, so a time below the limit does not show a full bar.
    EXPECT_EQ(cycle::AlertTablePercent(499, STATUS_PASS, 500), 99);
    EXPECT_EQ(cycle::AlertTablePercent(500, STATUS_PASS, 500), 100);
    // A failure fills the bar whatever its time, here 0, and a host off schedule leaves it empty.
    EXPECT_EQ(cycle::AlertTablePercent(0, STATUS_FAIL, 500), 100);
    EXPECT_EQ(cycle::AlertTablePercent(0, STATUS_SCHEDULE_OFF, 500), 0);
    EXPECT_EQ(cycle::AlertTablePercent(2999, STATUS_PASS, 3000), 99);
}

struct BandCase {
    const char* max;
    const char* units;
    // Traffic in each direction in KB, converted to the units of the limit before the comparison.
    double out, in;
    bool exceeded;
};

class Bandwidth : public ::testing::TestWithParam<BandCase> {};

TEST_P(Bandwidth, TruncatedTrafficOverTheLimit)
{
    const BandCase& c = GetParam();
    EXPECT_EQ(cycle::BandwidthExceeded(c.max, c.units, c.out, c.in), c.exceeded);
}

// The converted value loses its fraction and must then be greater than the limit. For 100 MB the
// first excess is 101 * 1024 = 103424; one less gives 100.99, cut to 100. For 1 GB it is 2 *
// 1048576 = 2097152. Each direction is judged alone: 100 out and 100 in stay within 100 KB, though
// their sum would not.
INSTANTIATE_TEST_SUITE_P(Cycle, Bandwidth,
                         ::testing::Values(BandCase {"100", "MB", 0, 150000, true},  // 146 MB
                                           BandCase {"100", "MB", 103423, 0, false}, // 100.99 MB truncates to 100
                                           BandCase {"100", "MB", 103424, 0, true},
                                           BandCase {"100", "KB", 100, 100, false}, BandCase {"100", "KB", 101, 0, true},
                                           BandCase {"1", "GB", 2097151, 0, false},
                                           BandCase {"1", "GB", 2097152, 0, true},
                                           BandCase {"", "KB", 0.5, 0, false}));

} // namespace
