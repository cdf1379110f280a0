// The time lookup dialog against socat and inetd's own daytime and time services in a
// loopback namespace; the clock setter is a recorder, and the system's one is tried only in a
// child that lacks CAP_SYS_TIME.
#include "tools/LookupDialogs.h"

#include "ListDocFixture.h"
#include "LookupPeers.h"
#include "NetFixtures.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace test;

namespace {

using SteadyClock = std::chrono::steady_clock;
// Seconds on the steady clock, so a change of the system time during a test cannot distort a
// measured interval.
double Since(SteadyClock::time_point t0) { return std::chrono::duration<double>(SteadyClock::now() - t0).count(); }

// The leading line feed belongs to the form: with it the date starts at offset 7 and the time at
// offset 16. The same text without it is refused below.
const char* kNist = "\n53000 02-03-07 21:05:09 00 0 0 50.0 UTC *\n";

// Records each requested UTC time and returns answer, so a test can play a system that refuses the
// set by making answer false.
struct RecordingSetter : plat::IClockSetter {
    std::vector<std::time_t> calls;
    bool answer = true;
    bool SetUtc(std::time_t t) override
    {
        calls.push_back(t);
        return answer;
    }
};

TEST(Daytime, OnlyTheNistFormWithARealDate)
{
    struct Case {
        std::string reply;
        bool ok;
    };
    // Second 60 passes as a leap second and 61 does not; 29 February passes for year 04 but not
    // for 03. The other refusals are a month, day, hour or minute out of range, a wrong separator,
    // a letter in the year, a missing leading line feed, another daytime format and a line cut
    // inside the seconds.
    const Case cases[] = {
        {kNist, true},
        {"\n53000 04-02-29 23:59:60 00 0 0 50.0 UTC *\n", true},
        {"\n53000 03-02-29 10:00:00 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-13-07 21:05:09 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-03-00 21:05:09 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-03-07 24:05:09 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-03-07 21:60:09 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-03-07 21:05:61 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02/03/07 21:05:09 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-03-07T21:05:09 00 0 0 50.0 UTC *\n", false},
        {"\n53000 02-03-07 21.05.09 00 0 0 50.0 UTC *\n", false},
        {"53000 02-03-07 21:05:09 00 0 0 50.0 UTC *\n\n", false},
        {"\n53000 0x-03-07 21:05:09 00 0 0 50.0 UTC *\n", false},
        {"Wed Dec 16 05:33:27 2026\r\n", false},
        {"\n53000 02-03-07 21:05:0", false},
    };
    for (const Case& c : cases) {
        DaytimeFields f;
        EXPECT_EQ(ParseDaytime(c.reply, f), c.ok) << c.reply;
    }
    DaytimeFields f;
    ASSERT_TRUE(ParseDaytime(kNist, f));
    // 2002-03-07 is day 11753 after 1970-01-01 and 21:05:09 is second 75909 of that day: 11753 *
    // 86400 + 75909 = 1015535109. The two-digit year 02 is thus read as 2002.
    EXPECT_EQ(f.Utc(), 1015535109);
}

class TimeLookupTest : public LoopbackDocTest {
protected:
    void SetUp() override
    {
        LoopbackDocTest::SetUp();
        m_doc.m_settings.m_strTimeServer = "127.0.0.1";
        // Installed before a test makes its dialog, so that a good reply with the sync box ticked
        // ends in m_setter.calls and not at the machine's clock.
        plat::SetClockSetter(&m_setter);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        plat::SetClockSetter(nullptr);
        LoopbackDocTest::TearDown();
    }
    // One lookup through the Lookup button; the dialog's result line afterwards.
    std::string Look(CTimeLookupDlg& dlg, const std::string& name, int port, bool sync = true, int ms = 30000)
    {
        dlg.NameEdit()->setText(QString::fromStdString(name));
        dlg.PortEdit()->setText(QString::number(port));
        dlg.SyncBox()->setChecked(sync);
        // One dialog may run several lookups; waiting for the count to rise above this value keeps
        // an earlier result from being taken for the new one.
        const int before = dlg.LookupCount();
        dlg.LookupButton()->click();
        // The click returns with the lookup still under way; its outcome arrives while PumpUntil
        // runs the event loop.
        EXPECT_EQ(dlg.ResultEdit()->text().toStdString(), "Connecting...");
        EXPECT_TRUE(PumpUntil([&] { return dlg.LookupCount() > before && !dlg.IsLookingUp(); }, test::ScaledMs(ms)));
        return dlg.ResultEdit()->text().toStdString();
    }

    RecordingSetter m_setter;
};

TEST_F(TimeLookupTest, ANistLineIsShownAsUtcAndSetsTheClockWhenTicked)
{
    SocatPeer nist(kNist, 13);
    ASSERT_TRUE(nist.ok());
    CTimeLookupDlg dlg;
    // The configured server is shown with a blank after it, so the lookup has to cope with
    // trailing blanks, as the next calls check.
    EXPECT_EQ(dlg.NameEdit()->text().toStdString(), "127.0.0.1 ");
    EXPECT_EQ(dlg.PortEdit()->text().toStdString(), "13");
    EXPECT_TRUE(dlg.SyncBox()->isChecked());
    EXPECT_EQ(Look(dlg, "127.0.0.1 ", 13), "03/07/2002 21:05:09 (UTC)");
    EXPECT_EQ(m_setter.calls, (std::vector<std::time_t> {1015535109}));
    EXPECT_EQ(dlg.ResultColour(), 0u);
    // Cleared: only shown; a name is resolved first.
    EXPECT_EQ(Look(dlg, "localhost   ", 13, false), "03/07/2002 21:05:09 (UTC)");
    EXPECT_EQ(m_setter.calls.size(), 1u);
    // A set the system refuses.
    m_setter.answer = false;
    // The reply itself is good here; the error comes from the setter's false.
    EXPECT_EQ(Look(dlg, "127.0.0.1", 13), "ERROR - System time not set");
    EXPECT_EQ(dlg.ResultColour(), 0xFF0000u);
}

TEST_F(TimeLookupTest, InetdsDaytimeAndTimeServicesSetNothing)
{
    InetdPeer inetd("daytime stream tcp nowait root internal\ntime stream tcp nowait root internal\n", 13);
    ASSERT_TRUE(inetd.ok());
    // InetdPeer waits for port 13 alone, so the second service needs a wait of its own.
    ASSERT_TRUE(WaitListening(37));
    CTimeLookupDlg dlg;
    EXPECT_EQ(Look(dlg, "127.0.0.1", 13), "ERROR - Invalid time reply");
    EXPECT_EQ(dlg.ResultColour(), 0xFF0000u);
    // Four bytes of binary time: too short to read.
    EXPECT_EQ(Look(dlg, "127.0.0.1", 37), "Connect Succeeded...");
    EXPECT_EQ(dlg.ResultColour(), 0u);
    EXPECT_TRUE(m_setter.calls.empty());
}

TEST_F(TimeLookupTest, ConnectionAndNameFailuresInRed)
{
    CTimeLookupDlg dlg;
    EXPECT_EQ(Look(dlg, "127.0.0.1", FreePort()), "ERROR - The connection was rejected. ");
    EXPECT_EQ(dlg.ResultColour(), 0xFF0000u);
    EXPECT_EQ(Look(dlg, "nohost.invalid", 13), "ERROR - Address not found");
    EXPECT_EQ(dlg.ResultColour(), 0xFF0000u);
    EXPECT_TRUE(m_setter.calls.empty());
}

TEST_F(TimeLookupTest, ASilentServerLeavesConnectSucceededAtTheReplyBound)
{
    // Accepts a connection and then stays silent for 30 s, longer than either reply bound, so the
    // bound and not the server's close ends the wait.
    Background quiet("socat TCP-LISTEN:13,bind=127.0.0.1,reuseaddr,fork SYSTEM:'sleep 30'");
    ASSERT_TRUE(WaitListening(13));
    for (int replyMs : {500, 10000}) {
        CTimeLookupDlg dlg;
        dlg.m_bounds.replyMs = replyMs;
        dlg.show();
        bool disabledSeen = false;
        QTimer during;
        // Runs inside the event loop of Look(), about 25 times in the 500 ms round. Each tick
        // during the lookup overwrites disabledSeen, so the check below sees the state at the last
        // such tick.
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (dlg.IsLookingUp())
                disabledSeen = !dlg.LookupButton()->isEnabled() && !dlg.NameEdit()->isEnabled();
        });
        during.start(20);
        const auto t0 = SteadyClock::now();
        EXPECT_EQ(Look(dlg, "127.0.0.1", 13), "Connect Succeeded...");
        EXPECT_GE(Since(t0), replyMs / 1000.0 - 0.1);
        EXPECT_LT(Since(t0), replyMs / 1000.0 + test::ScaledMs(2000) / 1000.0);
        EXPECT_TRUE(disabledSeen) << "no input during a lookup";
        EXPECT_TRUE(dlg.LookupButton()->isEnabled());
    }
    // Closing the dialog ends the lookup at once.
    CTimeLookupDlg dlg;
    dlg.show();
    QTimer::singleShot(300, &dlg, [&] { dlg.reject(); });
    const auto t0 = SteadyClock::now();
    // The reject() comes about 0.3 s into this call. Look() still expects the count to rise, so a
    // lookup cut short by closing counts as finished.
    Look(dlg, "127.0.0.1", 13, true, 5000);
    EXPECT_LT(Since(t0), 0.3 + test::ScaledMs(1200) / 1000.0);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(m_setter.calls.empty());
}

class TimeBlackholeTest : public TestNetClientTest {};

TEST_F(TimeBlackholeTest, AnUnansweredConnectEndsAtTheConnectBound)
{
    for (int sec : {1, 20}) {
        CTimeLookupDlg dlg;
        dlg.m_bounds.connectSec = sec;
        dlg.NameEdit()->setText(TestNet::kBlackholeAddr);
        const auto t0 = SteadyClock::now();
        dlg.LookupButton()->click();
        // The count rises when the connect gives up, not when it starts, so this wait measures the
        // whole connect bound.
        ASSERT_TRUE(PumpUntil([&] { return dlg.LookupCount() == 1; }, sec * 1000 + test::ScaledMs(5000)));
        EXPECT_GE(Since(t0), sec - 0.1);
        EXPECT_EQ(dlg.ResultEdit()->text().toStdString(), "ERROR - The connection timed-out. ");
    }
}

TEST(TimeSetter, TheSystemsSetterFailsWithoutTheCapability)
{
    char buf[4096];
    // readlink writes no terminating zero, hence the string built from exactly n bytes below.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    std::string out;
    // The binary runs itself again, because the capability has to be gone before the process
    // starts: once it is out of the bounding set, an exec cannot bring it back, even for root.
    const int rc = test::Run("setpriv --bounding-set=-sys_time --inh-caps=-sys_time " + std::string(buf, static_cast<size_t>(n)) +
                                 " --gtest_also_run_disabled_tests --gtest_filter=TimeSetterChild.DISABLED_Refused 2>&1",
                             &out);
    EXPECT_EQ(rc, 0) << out;
    // A filter that matches no test can also exit with 0, so the number of passed tests is checked
    // too.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The DISABLED_ prefix keeps this out of an ordinary run, where the process may hold the
// capability; the test above starts it by name in the restricted child.
TEST(TimeSetterChild, DISABLED_Refused)
{
    std::string status;
    test::Run("grep CapEff /proc/self/status", &status);
    // The time it is now, so even a wrongly granted set would change nothing.
    EXPECT_FALSE(plat::SystemClockSetter().SetUtc(std::time(nullptr))) << status;
}

} // namespace
