// The dispatcher's order of work, notes, texts and hand-offs, with recording channels and a
// recording cycle in place of the outside world.
#include "monitor/AlertDispatch.h"
#include "monitor/PingListView.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include <functional>
#include <string>
#include <vector>

namespace {

using alert::AlertInputs;

// Builds the inputs for one host's alert. An empty service list makes it a "Ping" alert and a
// non-empty one a "Service" alert, so the texts' opening words follow from `services` alone.
AlertInputs Web1(int status, const std::string& services = "")
{
    AlertInputs a;
    a.status = status;
    a.ip = "127.0.0.5";
    a.name = "web1";
    a.priority = "High";
    a.P = "H";
    a.services = services;
    a.kind = services.empty() ? "Ping" : "Service";
    return a;
}

TEST(AlertTexts, SubjectsPagesAndModemLines)
{
    // The full date goes unchanged into the mail body, while pager and modem texts carry it with a
    // two-digit year and no seconds: "12/15/2026 09:05:07 AM" becomes "12/15/26 09:05 AM".
    const std::string date = "12/15/2026 09:05:07 AM";
    // Each row pairs one input with its expected mail subject and pager text. The service list is
    // printed as it was collected, its last ", " included, hence "(FTP, SMTP, )".
    struct Row {
        AlertInputs a;
        std::string subject, page;
    } rows[] = {
        {Web1(STATUS_FAIL), "Ping Failed : <H> web1", "Ping Failed : <H> 127.0.0.5, web1 Date: 12/15/26 09:05 AM"},
        {Web1(STATUS_PASS), "Ping Passed : <H> web1", "Ping Passed : <H> 127.0.0.5, web1 Date: 12/15/26 09:05 AM"},
        {Web1(STATUS_FAIL, "FTP, SMTP, "), "Service Failed : <H> web1 (FTP, SMTP, )",
         "Service Failed : <H> 127.0.0.5, web1 (FTP, SMTP, ) Date: 12/15/26 09:05 AM"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(alert::MailSubject(r.a), r.subject);
        EXPECT_EQ(alert::PagerText(r.a, date), r.page);
    }
    EXPECT_EQ(alert::MailBody(Web1(STATUS_FAIL), date), "Date : 12/15/2026 09:05:07 AM\r\nIP Address : 127.0.0.5");
    // The failure's name is padded to 25 and cut to 19: "web1" and 15 blanks.
    EXPECT_EQ(alert::ModemText(Web1(STATUS_FAIL), date),
              "Ping Failed : <H> web1" + std::string(15, ' ') + "\n12/15/26 09:05 AM  \n127.0.0.5");
    // Unlike the failure above, a pass keeps the name at its own length: "web1" is followed
    // directly by the line feed.
    EXPECT_EQ(alert::ModemText(Web1(STATUS_PASS), date), "Ping Passed : <H> web1\n12/15/26 09:05 AM  \n127.0.0.5");
}

// One recorded event row. `AddEventRow` fills it by position and five of the fields are strings,
// so reordering them would still compile and put values in the wrong field.
struct Row {
    int status;
    std::string date, ip, name, notes, priority;
};

// Stands in for the sound, mail, program and network pager channels. Each call goes through `Log`,
// which records it, runs the test's hook and returns the result the test chose.
class FakeChannels : public alert::IAlertChannels {
public:
    bool PlaySound(const std::string& file) override { return Log("sound " + file, sound); }
    bool SendMail(const alert::MailRequest& m) override
    {
        mails.push_back(m);
        return Log("mail " + m.subject, mail);
    }
    alert::RunResult RunProgram(const std::string& command, alert::ProgramWait& wait) override
    {
        // Read before the millisecond below is added. The wait is the caller's object, so a later
        // run handed the same one finds it above zero and records false.
        freshWaits.push_back(wait.spent == std::chrono::steady_clock::duration::zero());
        wait.spent += std::chrono::milliseconds(1);  // as a run that was waited for adds its time
        // A false `run` comes before the scripted results: the call reports StartFailed and takes
        // nothing from `runResults`.
        if (!Log("run " + command, run))
            return alert::RunResult::StartFailed;
        if (runResults.empty())
            return alert::RunResult::Ended;
        const alert::RunResult r = runResults.front();
        runResults.erase(runResults.begin());
        return r;
    }
    bool NetworkPage(const std::string& gateway, const std::string& pager, const std::string& text) override
    {
        return Log("page " + gateway + " " + pager + " " + text, page);
    }
    // The entry is written before the hook runs, so a hook can tell from the log's last entry
    // which channel it is inside. `ok` was passed by value before that, so a hook that changes a
    // channel's flag affects later calls but not the current one.
    bool Log(const std::string& what, bool ok)
    {
        log->push_back(what);
        if (during)
            during();
        return ok;
    }
    // Points at the environment's log, set in `SetUp` before any call. Channels and environment
    // thus write to one list, which is what lets a test compare the order across both.
    std::vector<std::string>* log = nullptr;
    std::vector<alert::MailRequest> mails;
    bool sound = true, mail = true, run = true, page = true;
    std::vector<alert::RunResult> runResults;  // of the program runs in turn, then Ended
    std::vector<bool> freshWaits;              // whether each run found its dispatch's wait unset
    // Runs inside each channel call, in the place where the real channel would be waiting. Tests
    // use it to deliver further alerts or to close the program in the middle of a dispatch.
    std::function<void()> during;
};

// Stands in for settings, host table, event list and monitoring cycle. Most actions only leave a
// log entry; `StopCycle` also ends monitoring, which later steps of the same dispatch can see.
class FakeEnv : public alert::IAlertEnvironment {
public:
    CConfigSettings Settings() override { return settings; }
    bool Host(int host, CHostRecord& out) override
    {
        // An index outside the table returns false and leaves `out` untouched.
        if (host < 0 || host >= kMaxHosts)
            return false;
        out = hosts[static_cast<size_t>(host)];
        return true;
    }
    void ClearFailedServices(int host) override { hosts[static_cast<size_t>(host)].m_strFailedServices.clear(); }
    std::string LocalAddress() override { return "192.0.2.7"; }
    // The last digit of the seconds moves on with each call, so two alerts dated one after the
    // other differ. It wraps after ten calls: the eleventh date equals the first.
    std::string AlertDate() override { return "12/15/2026 09:05:0" + std::to_string(dateCount++ % 10) + " AM"; }
    void AddEventRow(int status, const std::string& date, const std::string& ip, const std::string& name,
                     const std::string& notes, const std::string& priority) override
    {
        rows.push_back({status, date, ip, name, notes, priority});
        // Notes start with a blank when a channel failed, so name and notes join without a
        // separator: "row web1" for no notes, "row web1 Pager(Modem) Failed" for one.
        log.push_back("row " + name + notes);
    }
    void WritePages() override { log.push_back("pages"); }
    void NotifyPeers() override { log.push_back("peers"); }
    void SignalIdle() override { log.push_back("idle"); }
    void StopCycle() override
    {
        log.push_back("stop");
        monitoring = false;
    }
    void PauseCycle() override { log.push_back("pause"); }
    void ResumeCycle() override { log.push_back("resume"); }
    void IntervalWait() override { log.push_back("interval"); }
    bool IsMonitoring() override { return monitoring; }
    // Answers true as many times as `inFlight` says and false from then on. With 3 it gives true,
    // true, true, false; the test for above zero keeps the count from going negative.
    bool ResultInFlight() override { return inFlight > 0 && inFlight--; }
    bool HasTraceRoute() override { return trace; }
    void TraceOnFailure(const std::string& ip) override { log.push_back("trace " + ip); }
    bool HasModemPager() override { return modem; }
    bool ModemPortReady() override
    {
        log.push_back(modemPortReady ? "port" : "no port");
        return modemPortReady;
    }
    int ModemPage(const std::string& recipient, const std::string& message) override
    {
        log.push_back("modem " + recipient);
        modemTexts.push_back(message);
        // The hook runs before `modemOk` is read, so here, unlike in `FakeChannels::Log`, a hook
        // could still change the result of the page it is in.
        if (duringModem)
            duringModem();
        return modemOk ? 1 : 0;
    }

    CConfigSettings settings;
    std::array<CHostRecord, kMaxHosts> hosts;
    std::vector<Row> rows;
    std::vector<std::string> log;
    std::vector<std::string> modemTexts;
    bool monitoring = true, trace = false, modem = false, modemOk = true, modemPortReady = true;
    int inFlight = 0;
    int dateCount = 0;
    std::function<void()> duringModem;
};

// Joins the dispatcher to both fakes. `m_d` is given references to `m_env` and `m_ch` and must
// stay declared after them, so that it is built last and destroyed first.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These flags are globals and outlive the fixture, which gtest builds anew for each test.
        // They are reset here and in `TearDown` so that no test's value reaches the next.
        g_bBandwidthSampled = false;
        g_bModemPagePending = false;
        m_ch.log = &m_env.log;
        CHostRecord& h = m_env.hosts[0];
        h.m_strIPAddress = "127.0.0.5";
        h.m_strName = "web1";
        h.m_strPriority = "High";
        h.m_strEMailAddress = "ops@example.test";
        h.m_strSoundPass = "/s/pass.wav";
        h.m_strSoundFail = "/s/fail.wav";
        h.m_strRunCmd = "notify web1";
        h.m_strPagerID = "555";
        h.m_strCellPhoneID = "777";
        // Host 1 is a copy of host 0 with another name and address. It shares the command, sounds
        // and pager numbers, so its program run is also logged as "run notify web1"; the rows tell
        // the two hosts apart.
        m_env.hosts[1] = h;
        m_env.hosts[1].m_strName = "db2";
        m_env.hosts[1].m_strIPAddress = "127.0.0.6";
        m_env.settings.m_strHostName = "station";
        m_env.settings.m_strPagerServer = "127.0.0.9";
    }
    void TearDown() override
    {
        g_bBandwidthSampled = false;
        g_bModemPagePending = false;
    }
    // Turns on the settings only. The trace and the modem page also need `m_env.trace` and
    // `m_env.modem`, which start out false.
    void AllOn()
    {
        CConfigSettings& s = m_env.settings;
        s.m_strSound = s.m_strEMail = s.m_strRunProgram = s.m_strTraceroute = s.m_strPager = s.m_strSMSText = "Y";
    }
    FakeEnv m_env;
    FakeChannels m_ch;
    alert::CAlertDispatcher m_d {m_env, m_ch};
};

TEST_F(Dispatch, ChannelsRunInOrderThenTheRowPagesAndPeers)
{
    AllOn();
    m_env.trace = true;
    m_env.modem = true;
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    const std::vector<std::string> expected = {
        "sound /s/fail.wav", "mail Ping Failed : <H> web1", "run notify web1", "stop", "trace 127.0.0.5",
        "page 127.0.0.9 555 Ping Failed : <H> 127.0.0.5, web1 Date: 12/15/26 09:05 AM", "port", "idle", "pause",
        "modem 777", "row web1", "pages", "peers",
        // No resume: the trace's stop ended monitoring, and the trace list restarts it.
    };
    EXPECT_EQ(m_env.log, expected);
    ASSERT_EQ(m_env.rows.size(), 1u);
    EXPECT_EQ(m_env.rows[0].status, STATUS_FAIL);
    EXPECT_EQ(m_env.rows[0].notes, "");
    EXPECT_EQ(m_env.rows[0].priority, "High");
    ASSERT_EQ(m_ch.mails.size(), 1u);
    EXPECT_EQ(m_ch.mails[0].to, "ops@example.test");
    EXPECT_EQ(m_ch.mails[0].localName, "station");
    // The fake gives a new date on each call, so this equality holds only if the mail and the row
    // use the same date, taken once for the alert.
    EXPECT_EQ(m_ch.mails[0].body, "Date : " + m_env.rows[0].date + "\r\nIP Address : 127.0.0.5");
}

TEST_F(Dispatch, EveryChannelsFailureAddsItsNoteAndNoneIsEmptied)
{
    AllOn();
    m_env.modem = true;
    m_env.modemOk = false;
    m_ch.sound = m_ch.mail = m_ch.run = m_ch.page = false;
    // Differs from the list passed with the alert, so the checks below tell them apart: the row
    // must end with the passed "FTP, ", and the host's own list must be emptied.
    m_env.hosts[0].m_strFailedServices = "stale";
    m_d.OnPingAlert(STATUS_FAIL, 0, "FTP, ");
    ASSERT_EQ(m_env.rows.size(), 1u);
    EXPECT_EQ(m_env.rows[0].notes, " Sound Failed Mail Failed Run Failed Pager Failed Pager(Modem) Failed FTP, ");
    EXPECT_EQ(m_env.hosts[0].m_strFailedServices, "");
    // A service alert is no ping failure: no trace.
    for (const std::string& l : m_env.log)
        EXPECT_NE(l, "stop");
}

TEST_F(Dispatch, WithEveryChannelOffTheAlertStillMakesItsRowPagesAndPeers)
{
    m_d.OnPingAlert(STATUS_PASS, 1, "");
    EXPECT_EQ(m_env.log, (std::vector<std::string> {"row db2", "pages", "peers"}));
}

// The settings ask for a trace and a modem page, but the environment has neither. Both are passed
// over without touching the cycle, and their absence is not noted as a failure.
TEST_F(Dispatch, UnsetTraceAndModemHandOffsStopAndPauseNothing)
{
    AllOn();
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    for (const std::string& l : m_env.log) {
        EXPECT_NE(l, "stop");
        EXPECT_NE(l, "pause");
        EXPECT_NE(l, "resume");
    }
    EXPECT_EQ(m_env.rows.at(0).notes, "");
}

TEST_F(Dispatch, RecoveryUsesThePassSoundAndNamesNoServices)
{
    m_env.settings.m_strSound = "Y";
    m_env.settings.m_strEMail = "Y";
    m_d.OnPingAlert(STATUS_PASS, 0, "");
    EXPECT_EQ(m_env.log.at(0), "sound /s/pass.wav");
    EXPECT_EQ(m_env.log.at(1), "mail Ping Passed : <H> web1");
}

TEST_F(Dispatch, BandwidthAlertIsThisStationsAndASecondOneWithoutASampleIsDropped)
{
    m_env.settings.m_strEMail = "Y";
    m_env.settings.m_strTraceroute = "Y";
    m_env.trace = true;
    // The first alert consumes this flag. The second finds it false and is dropped, which is why
    // one row and one mail are expected from two calls.
    g_bBandwidthSampled = true;
    m_d.OnPingAlert(STATUS_BANDWIDTH, 0, "");
    EXPECT_FALSE(g_bBandwidthSampled.load());
    m_d.OnPingAlert(STATUS_BANDWIDTH, 0, "");
    ASSERT_EQ(m_env.rows.size(), 1u);
    // The bandwidth status serves only to recognise the alert. Its row is recorded as a plain
    // failure with this station's address and name, and priority Normal.
    EXPECT_EQ(m_env.rows[0].status, STATUS_FAIL);
    EXPECT_EQ(m_env.rows[0].ip, "192.0.2.7");
    EXPECT_EQ(m_env.rows[0].name, "station");
    EXPECT_EQ(m_env.rows[0].priority, "Normal");
    EXPECT_EQ(m_env.rows[0].notes, " Bandwidth");
    ASSERT_EQ(m_ch.mails.size(), 1u);
    EXPECT_EQ(m_ch.mails[0].subject, "Service Failed : <N> station (Bandwidth)");
    EXPECT_EQ(m_ch.mails[0].to, "ops@example.test");  // host 0's targets
    // Traceroute is on and available in this test, so a missing "stop" shows that a bandwidth
    // alert starts no trace even though its row says STATUS_FAIL.
    for (const std::string& l : m_env.log)
        EXPECT_NE(l, "stop");
}

TEST_F(Dispatch, AnAlertArrivingDuringAChannelGetsItsOwnLaterRow)
{
    m_env.settings.m_strEMail = "Y";
    m_ch.mail = false;
    bool once = false;
    m_ch.during = [&] {
        // The second alert sends a mail too and so enters this hook again; without the guard each
        // mail would queue another alert.
        if (once)
            return;
        once = true;
        // As a posted alert dispatched inside the channel's pumping wait.
        m_d.OnPingAlert(STATUS_PASS, 1, "");
        // The inner call has already returned, yet no row exists: it only queued its alert. The
        // outer call dispatches it after finishing its own, giving web1 and then db2.
        EXPECT_TRUE(m_env.rows.empty());
    };
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    ASSERT_EQ(m_env.rows.size(), 2u);
    EXPECT_EQ(m_env.rows[0].name, "web1");
    EXPECT_EQ(m_env.rows[0].notes, " Mail Failed");
    EXPECT_EQ(m_env.rows[1].name, "db2");
    EXPECT_EQ(m_env.rows[1].notes, " Mail Failed");
    EXPECT_NE(m_env.rows[0].date, m_env.rows[1].date);  // each keeps the date it arrived with
    EXPECT_FALSE(m_d.Busy());
}

TEST_F(Dispatch, TwoModemPagesGetOneResumeAndAUserStopGetsNone)
{
    m_env.settings.m_strSMSText = "Y";
    m_env.modem = true;
    bool once = false;
    m_env.duringModem = [&] {
        if (!once) {
            once = true;
            m_d.OnPingAlert(STATUS_FAIL, 1, "");
        }
    };
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    // Each page pauses the cycle, but the resume waits until the queue is empty. Resuming between
    // the pages would let the cycle run while the second one is being sent.
    EXPECT_EQ(std::count(m_env.log.begin(), m_env.log.end(), "pause"), 2);
    EXPECT_EQ(std::count(m_env.log.begin(), m_env.log.end(), "resume"), 1);
    EXPECT_EQ(m_env.log.back(), "resume");
    // The name field is 19 wide for a failure: "db2" and 16 blanks. The date is the one in that
    // alert's own row.
    EXPECT_EQ(m_env.modemTexts.at(1), "Ping Failed : <H> db2" + std::string(16, ' ') + "\n" +
                                          alert::ShortDate(m_env.rows.at(1).date) + "  \n127.0.0.6");

    m_env.log.clear();
    // Clears the flag directly instead of calling `StopCycle`, as a stop from outside the
    // dispatcher would. The dispatcher must look at monitoring again after the page and leave the
    // cycle stopped.
    m_env.duringModem = [&] { m_env.monitoring = false; };  // the user's Stop inside the page
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    EXPECT_EQ(std::count(m_env.log.begin(), m_env.log.end(), "resume"), 0);
    EXPECT_EQ(std::count(m_env.log.begin(), m_env.log.end(), "interval"), 0);
}

// A modem whose port is not open: the page fails at once with its note, and the cycle is
// neither paused for it nor resumed after it; a pending interval wait still begins.
TEST_F(Dispatch, APageToAPortThatIsNotOpenFailsAtOnceWithoutPausingTheCycle)
{
    m_env.settings.m_strSMSText = "Y";
    m_env.settings.m_strContinuousLoop = "N";
    m_env.modem = true;
    m_env.modemPortReady = false;
    // The failed page gives the same four entries both times. Only a pending pass end adds
    // "interval", and it comes after the peers have been told.
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "pass end pending" : "no pass end");
        m_env.log.clear();
        g_bModemPagePending = pending;
        m_d.OnPingAlert(STATUS_FAIL, 0, "");
        std::vector<std::string> expected = {"no port", "row web1 Pager(Modem) Failed", "pages", "peers"};
        if (pending)
            expected.push_back("interval");
        EXPECT_EQ(m_env.log, expected);
        EXPECT_TRUE(m_env.modemTexts.empty());
    }
}

TEST_F(Dispatch, APendingIntervalWaitIsResumedByTheIntervalWaitWithOrWithoutAPage)
{
    m_env.settings.m_strSMSText = "Y";
    // The pass end that sets the flag is still on its way when the channels are done.
    m_env.inFlight = 3;
    m_env.duringModem = [] {};
    m_env.modem = true;
    g_bModemPagePending = false;
    // Sets the flag while the page is being sent, after the dispatch has begun, so a value read at
    // its start would miss it.
    m_env.duringModem = [&] { g_bModemPagePending = true; };
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    EXPECT_EQ(m_env.log.back(), "interval");
    // The interval wait takes the place of the resume although the page paused the cycle; the flag
    // is cleared with it, so the same pass end is not waited for twice.
    EXPECT_EQ(std::count(m_env.log.begin(), m_env.log.end(), "resume"), 0);
    EXPECT_FALSE(g_bModemPagePending.load());

    // No modem pager at all: the set flag still gets its interval wait.
    m_env.log.clear();
    m_env.modem = false;
    g_bModemPagePending = true;
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    EXPECT_EQ(m_env.log.back(), "interval");
}

// Alerts past the queue's bound get their rows at once, saying they were left out; the program
// runs of one dispatch share one wait, and each row says what became of its program.
TEST_F(Dispatch, PastTheQueueBoundAlertsAreLeftOutWithARowAndTheProgramRunsShareOneWait)
{
    m_env.settings.m_strRunProgram = "Y";
    m_d.m_nQueueBound = 2;
    // Taken in order by the first alert's run and the two queued ones. The alerts left out run no
    // program and use up none of these.
    m_ch.runResults = {alert::RunResult::LeftRunning, alert::RunResult::HeldBack, alert::RunResult::NotStarted};
    bool once = false;
    // A count the test cannot reach, so the check for 2 fails if the hook never ran.
    size_t rowsDuring = 99;
    m_ch.during = [&] {
        if (once)
            return;
        once = true;
        // Four more arrive while the first program runs: two wait, two are left out.
        m_d.OnPingAlert(STATUS_FAIL, 1, "");
        m_d.OnPingAlert(STATUS_PASS, 0, "");
        m_env.hosts[1].m_strFailedServices = "FTP, ";
        m_d.OnPingAlert(STATUS_FAIL, 1, "FTP, ");
        m_d.OnPingAlert(STATUS_PASS, 1, "");
        rowsDuring = m_env.rows.size();
    };
    m_d.OnPingAlert(STATUS_FAIL, 0, "");
    EXPECT_EQ(rowsDuring, 2u);
    ASSERT_EQ(m_env.rows.size(), 5u);
    // Rows stand in the order they were written, not the order of arrival. The two alerts left out
    // come first, because they are recorded while the first program is still running; then the
    // first alert and the two that waited.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"db2", " Alert Left Out (Queue Full) FTP, "},
        {"db2", " Alert Left Out (Queue Full)"},
        {"web1", " Run Left Running"},
        {"db2", " Run Held Back (Earlier Runs Still Running)"},
        {"web1", " Run Not Started (Earlier Runs Still Running)"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_env.rows[i].name, expected[i].first) << i;
        EXPECT_EQ(m_env.rows[i].notes, expected[i].second) << i;
    }
    EXPECT_EQ(m_env.rows[0].status, STATUS_FAIL);
    EXPECT_EQ(m_env.rows[1].status, STATUS_PASS);
    EXPECT_EQ(m_env.hosts[1].m_strFailedServices, "");
    // Three runs, one wait: only the first found it unset.
    EXPECT_EQ(m_ch.freshWaits, (std::vector<bool> {true, false, false}));
    // Five rows but three rebuilds: the alerts left out add a row without having the pages written
    // again.
    EXPECT_EQ(std::count(m_env.log.begin(), m_env.log.end(), "pages"), 3);
    EXPECT_FALSE(m_d.Busy());

    // The next dispatch has a wait of its own, and a queue with room again.
    m_d.OnPingAlert(STATUS_FAIL, 1, "");
    EXPECT_EQ(m_ch.freshWaits.back(), true);
    // The scripted results are used up, so this run reports Ended, which adds no note.
    EXPECT_EQ(m_env.rows.back().notes, "");
}

// Exit or SIGTERM inside a channel's wait: that channel fails because of it, no channel after it
// runs (no program, no pager) and the event keeps its row without that channel's note; no page
// is rebuilt and no peer told.
TEST_F(Dispatch, ClosingDuringAChannelEndsTheDispatchWithoutItsNote)
{
    struct Case {
        const char* channel;  // the log entry of the channel during which the program closes
        bool ok;              // what that channel returns
    } cases[] = {{"sound", false}, {"mail", false}, {"mail", true}, {"run", true}, {"page", false}, {"modem", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + (c.ok ? " ok" : " failed"));
        // Made anew for each case, because the hook closes it.
        plat::AppSession session;
        m_env.log.clear();
        m_env.rows.clear();
        AllOn();
        m_env.modem = true;
        // All channels share one result. In a failing case the channels before the closing one
        // therefore fail as well, and their notes must be kept.
        m_env.modemOk = m_ch.sound = m_ch.mail = m_ch.run = m_ch.page = c.ok;
        auto closeIn = [&, name = std::string(c.channel)] {
            // Matches the start of the entry, as in "mail" for "mail Ping Failed : <H> web1".
            // "page" cannot be confused with the "pages" entry here, since the hook runs only
            // inside channel calls.
            if (m_env.log.back().rfind(name, 0) == 0)
                session.Close();
        };
        m_ch.during = closeIn;
        m_env.duringModem = closeIn;
        m_d.OnPingAlert(STATUS_FAIL, 0, "");
        // Stops the test before `size() - 2` below could wrap round on a shorter log.
        ASSERT_GE(m_env.log.size(), 2u);
        // The closing channel must be the last entry but one and the row the last. That leaves no
        // place for a later channel, "pages" or "peers".
        EXPECT_EQ(m_env.log[m_env.log.size() - 2].rfind(c.channel, 0), 0u) << m_env.log[m_env.log.size() - 2];
        ASSERT_EQ(m_env.rows.size(), 1u);
        EXPECT_EQ(m_env.log.back(), "row " + m_env.rows[0].name + m_env.rows[0].notes);
        // Only the channels before the cut one failed on their own.
        const std::string all = " Sound Failed Mail Failed Run Failed Pager Failed Pager(Modem) Failed";
        // The length of the notes collected before each channel: 13 for " Sound Failed", 12 more
        // for " Mail Failed", 11 for " Run Failed" and 13 for " Pager Failed". Closing during
        // "page" keeps the first 36 characters, " Sound Failed Mail Failed Run Failed".
        const std::map<std::string, size_t> before = {
            {"sound", 0}, {"mail", 13}, {"run", 25}, {"page", 36}, {"modem", 49}};
        EXPECT_EQ(m_env.rows[0].notes, c.ok ? "" : all.substr(0, before.at(c.channel)));
        EXPECT_FALSE(m_d.Busy());
    }
}

} // namespace
