// Alert programs that come in a burst: the dispatch's program bound counts only the time spent
// waiting on programs, each program has a short grace before it is called left running, and a
// program beyond the copies allowed is held back and started when one ends.
#include "../cycle/CycleFixture.h"
#include "AlertPeers.h"

#include "monitor/AlertChannels.h"
#include "monitor/AlertWiring.h"
#include "monitor/FailPingListView.h"

#include <csignal>
#include <sstream>
#include <sys/stat.h>

using namespace test;
using namespace std::chrono;
using alerttest::WaitFor;

namespace {

// A program that appends its name to a file. A slow one first waits for the gate to open (at
// most a minute), so it outlasts any bound until the test says, however loaded the machine.
struct Appender {
    explicit Appender(const TempDir& dir)
        : out(dir.file("ran.txt")), script(dir.file("append.sh")), gate(dir.file("gate"))
    {
        WriteFile(script, "#!/bin/sh\nif [ \"$1\" = slow ]; then\n  i=0\n"
                          "  while [ ! -e '" + gate + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                          "fi\necho \"$2\" >> '" + out + "'\n");
        ::chmod(script.c_str(), 0755);
    }
    void Open() const { WriteFile(gate, ""); }
    std::string Command(const std::string& name, bool slow = false) const
    {
        return script + (slow ? " slow " : " fast ") + name;
    }
    std::vector<std::string> Ran() const
    {
        std::vector<std::string> names;
        std::istringstream in(ReadFile(out));
        for (std::string line; std::getline(in, line);)
            names.push_back(line);
        return names;
    }
    std::string out, script, gate;
};

// The time the other channels of a dispatch take is not the programs': a program after them
// still has what is left of the bound, and once the bound is spent a program that ends at once
// still ends within its grace.
TEST(ProgramBound, OnlyTheTimeSpentWaitingCountsAndEachProgramHasItsGrace)
{
    TempDir dir;
    alerttest::EndlessProgram endless(dir.path());
    plat::AppSession session;
    alert::CAlertChannels channels;
    channels.m_nProgramWaitMs = ScaledMs(1500);
    channels.m_nProgramGraceMs = 200;
    alert::ProgramWait wait;
    EXPECT_EQ(channels.RunProgram("true", wait), alert::RunResult::Ended);
    WaitPumpingMessages(static_cast<DWORD>(ScaledMs(2000)));  // as a mail or a page would take
    // A second of the bound is left for it.
    EXPECT_EQ(channels.RunProgram("sleep 0.5", wait), alert::RunResult::Ended);
    EXPECT_EQ(channels.RunProgram(endless.command, wait), alert::RunResult::LeftRunning);
    EXPECT_GE(wait.spent, milliseconds(ScaledMs(1500) - 20));
    // Spent: each program now waits its grace, and one that ends within it has ended.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(channels.RunProgram("true", wait), alert::RunResult::Ended) << i;
    const auto t0 = steady_clock::now();
    EXPECT_EQ(channels.RunProgram(endless.command, wait), alert::RunResult::LeftRunning);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(190));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(200 + ScaledMs(800)));
}

// Past the copies allowed a program is held back; it starts as soon as a copy ends, and past the
// hold queue's bound a program is not started at all.
TEST(ProgramBound, AHeldBackProgramRunsWhenACopyEnds)
{
    TempDir dir;
    alerttest::EndlessProgram endless(dir.path());
    Appender appender(dir);
    plat::AppSession session;
    alert::CAlertChannels channels;
    channels.m_nProgramWaitMs = 100;
    channels.m_nProgramGraceMs = 100;
    channels.m_nLeftRunningBound = 1;
    channels.m_nHeldBackBound = 2;
    channels.m_nReapIntervalMs = 50;
    alert::ProgramWait wait;
    EXPECT_EQ(channels.RunProgram(endless.command, wait), alert::RunResult::LeftRunning);
    EXPECT_EQ(channels.RunProgram(appender.Command("a"), wait), alert::RunResult::HeldBack);
    EXPECT_EQ(channels.RunProgram(appender.Command("b"), wait), alert::RunResult::HeldBack);
    EXPECT_EQ(channels.RunProgram(appender.Command("c"), wait), alert::RunResult::NotStarted);
    EXPECT_EQ(channels.HeldBack(), 2u);
    ASSERT_TRUE(WaitFor([&] { return endless.Pids().size() == 1; }, ScaledMs(5000)));
    WaitPumpingMessages(300);
    EXPECT_TRUE(appender.Ran().empty()) << "held back while the copy runs";

    ASSERT_EQ(::kill(endless.Pids().at(0), SIGKILL), 0);
    // One copy at a time: "a" starts once the killed copy is reaped, "b" once "a" has ended.
    EXPECT_TRUE(WaitFor([&] { return appender.Ran().size() == 2; }, ScaledMs(5000)));
    EXPECT_EQ(appender.Ran(), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(channels.HeldBack(), 0u);
    EXPECT_TRUE(WaitFor([&] { return channels.LeftRunning() == 0; }, ScaledMs(5000)));
}

class ProgramBurst : public CycleFixture {
protected:
    void SetUp() override
    {
        CycleFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_doc.m_settings.m_strRunProgram = "Y";
        m_doc.m_settings.m_strContinuousLoop = "Y";
    }
    void TearDown() override
    {
        if (m_appender && m_wiring) {
            // A slow copy still waiting ends before its directory goes.
            m_appender->Open();
            WaitFor([&] { return m_wiring->Channels().LeftRunning() == 0; }, ScaledMs(5000));
        }
        m_fail.reset();
        CycleFixture::TearDown();
    }
    std::unique_ptr<CFailPingListView> m_fail;
    std::unique_ptr<Appender> m_appender;
    CAlertWiring* m_wiring = nullptr;
};

// A burst of alerts after one whose program outlasts the bound: every later program, each ending
// at once, is waited for within its grace, so each ran, none is noted left running and none is
// dropped.
TEST_F(ProgramBurst, EveryProgramOfABurstRunsAndNoneThatEndsAtOnceIsNotedLeftRunning)
{
    m_appender = std::make_unique<Appender>(m_dir);
    const Appender& appender = *m_appender;
    constexpr int kAlerts = 10;
    for (int h = 0; h < kAlerts; ++h) {
        AddHost("127.0.0." + std::to_string(10 + h));
        Host(h).m_strName = "h" + std::to_string(h);
        Host(h).m_strRunCmd = appender.Command(Host(h).m_strName, h == 0);
    }
    Make();
    m_wiring = InstallAlertWiring(m_view.get());
    m_wiring->Channels().m_nProgramWaitMs = 300;
    // "At once" on a loaded machine under the sanitizers.
    m_wiring->Channels().m_nProgramGraceMs = ScaledMs(1000);
    m_fail = std::make_unique<CFailPingListView>(&m_doc);
    m_fail->OnInitialUpdate();
    for (int h = 0; h < kAlerts; ++h)
        plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, h);
    ASSERT_TRUE(WaitFor([&] { return m_fail->GetRowCount() == kAlerts; }, ScaledMs(20000)));
    EXPECT_TRUE(WaitFor([&] { return appender.Ran().size() == static_cast<size_t>(kAlerts - 1); }, ScaledMs(5000)));
    // The first one runs on until its gate opens.
    appender.Open();
    EXPECT_TRUE(WaitFor([&] { return appender.Ran().size() == static_cast<size_t>(kAlerts); }, ScaledMs(5000)));
    std::vector<std::string> ran = appender.Ran();
    std::sort(ran.begin(), ran.end());
    std::vector<std::string> all;
    for (int h = 0; h < kAlerts; ++h)
        all.push_back("h" + std::to_string(h));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(ran, all);
    for (int r = 0; r < m_fail->GetRowCount(); ++r) {
        const std::string name = m_fail->GetItemText(r, 1);
        EXPECT_EQ(m_fail->GetItemText(r, 5), name == "h0" ? " Run Left Running" : "") << name;
    }
}

} // namespace
