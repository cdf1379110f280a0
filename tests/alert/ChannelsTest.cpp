// The sound and program channels against what a setting may name: a FIFO, a held or stalled
// sound device, a program that never ends.
#include "AlertPeers.h"
#include "TestSound.h"
#include "TestSupport.h"
#include "monitor/AlertChannels.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono;

class SoundChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        setenv("HOME", m_dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", m_oldHome.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // A WAV of n bytes of 8-bit mono at 8 kHz.
    std::string Sound(size_t n)
    {
        auto le = [](unsigned v, int bytes) {
            std::string s;
            for (int i = 0; i < bytes; ++i)
                s += static_cast<char>((v >> (8 * i)) & 0xff);
            return s;
        };
        const std::string body = "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) +
                                 le(8, 2) + "data" + le(static_cast<unsigned>(n), 4) + std::string(n, '\x80');
        const std::string path = m_dir.file("alert.wav");
        test::WriteFile(path, "RIFF" + le(static_cast<unsigned>(body.size()), 4) + body);
        return path;
    }
    test::TempDir m_dir;
    std::string m_oldHome;
    alert::CAlertChannels m_channels;
};

// The UI thread never waits on the file: a FIFO that nobody writes fails at once (before,
// the open held the thread until the writer below came after 2 s).
TEST_F(SoundChannel, AFifoFailsAtOnce)
{
    test::WriteAsoundrc(m_dir.path(), test::FileOutputConfig(m_dir.file("out.raw")));
    const std::string fifo = m_dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(test::ScaledMs(2000)));
        test::ReleaseFifoReader(fifo);
    });
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(m_channels.PlaySound(fifo));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(test::ScaledMs(1000)));
    writer.join();
}

TEST_F(SoundChannel, AHeldDeviceFailsAtOnceAndAStalledOneEndsOnClosing)
{
    const std::string wav = Sound(8000 * 10);
    test::WriteAsoundrc(m_dir.path(), test::TestPcmConfig("held", 20));
    auto t0 = steady_clock::now();
    EXPECT_FALSE(m_channels.PlaySound(wav));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(test::ScaledMs(1000)));

    test::WriteAsoundrc(m_dir.path(), test::TestPcmConfig("stalled"));
    plat::AppSession session;
    QTimer::singleShot(300, [&] { session.Close(); });
    t0 = steady_clock::now();
    EXPECT_FALSE(m_channels.PlaySound(wav));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(300 + test::ScaledMs(1200)));
}

TEST_F(SoundChannel, APlayableFileReachesTheDevice)
{
    test::WriteAsoundrc(m_dir.path(), test::FileOutputConfig(m_dir.file("out.raw")));
    EXPECT_TRUE(m_channels.PlaySound(Sound(800)));
    EXPECT_EQ(test::ReadFile(m_dir.file("out.raw")), std::string(800, '\x80'));
}

// A program that never ends: a Stop of the cycle, or closing, ends the wait; the program is
// left running.
TEST(ProgramChannel, AStopOrClosingEndsTheWaitAndLeavesTheProgramRunning)
{
    bool monitoring = true;
    int disabled = 0, enabled = 0;
    alert::CAlertChannels channels([&](bool on) { ++(on ? enabled : disabled); }, [&] { return monitoring; });
    test::TempDir dir;
    const std::string pidFile = dir.file("pid");
    const std::string cmd = "sh -c \"echo $$ > " + pidFile + "; exec sleep 60\"";
    struct Case {
        const char* what;
        std::function<void(plat::AppSession&)> cut;
    } cases[] = {
        {"Stop", [&](plat::AppSession&) { monitoring = false; }},
        {"closing", [&](plat::AppSession& s) { s.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        monitoring = true;
        std::remove(pidFile.c_str());
        plat::AppSession session;
        QTimer::singleShot(300, [&] { c.cut(session); });
        const auto t0 = steady_clock::now();
        alert::ProgramWait wait;
        EXPECT_EQ(channels.RunProgram(cmd, wait), alert::RunResult::LeftRunning);
        EXPECT_LT(steady_clock::now() - t0, milliseconds(300 + test::ScaledMs(1200)));
        EXPECT_GE(steady_clock::now() - t0, milliseconds(250));
        const int pid = std::atoi(test::ReadFile(pidFile).c_str());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(test::ProcessRuns(pid)) << "the program is left running";
        ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(disabled, 2);
    EXPECT_EQ(enabled, 2);
    // Without a Stop the wait is the program's.
    monitoring = true;
    const auto t0 = steady_clock::now();
    alert::ProgramWait wait;
    EXPECT_EQ(channels.RunProgram("sleep 0.5", wait), alert::RunResult::Ended);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(450));
}

// Programs that never end: the runs of one dispatch share its wait, so only the first holds
// the window; copies left running are bounded, and one that ends is reaped (no zombie) and
// makes room again. Closing the channels waits for none of them.
TEST(ProgramChannel, ADispatchWaitsOnceAndCopiesLeftRunningAreBoundedAndReaped)
{
    test::TempDir dir;
    alerttest::EndlessProgram endless(dir.path());
    const std::string& cmd = endless.command;
    auto pids = [&] { return endless.Pids(); };
    plat::AppSession session;
    int disabled = 0, enabled = 0;
    auto channels = std::make_unique<alert::CAlertChannels>([&](bool on) { ++(on ? enabled : disabled); });
    const int waitMs = test::ScaledMs(400);
    channels->m_nProgramWaitMs = waitMs;
    channels->m_nLeftRunningBound = 3;
    channels->m_nReapIntervalMs = 50;
    // The bounds alone: no grace past the wait, no program held back.
    channels->m_nProgramGraceMs = 0;
    channels->m_nHeldBackBound = 0;

    // A program not found fails as one, and the wait is not begun by it.
    alert::ProgramWait wait;
    EXPECT_EQ(channels->RunProgram(dir.file("missing") + " x", wait), alert::RunResult::StartFailed);
    EXPECT_EQ(wait.spent, steady_clock::duration::zero());
    const auto t0 = steady_clock::now();
    EXPECT_EQ(channels->RunProgram(cmd, wait), alert::RunResult::LeftRunning);
    const auto first = steady_clock::now() - t0;
    EXPECT_GE(first, milliseconds(waitMs - 20));
    // The bound is spent: the next runs of this dispatch are started and not waited for.
    EXPECT_EQ(channels->RunProgram(cmd, wait), alert::RunResult::LeftRunning);
    EXPECT_EQ(channels->RunProgram(cmd, wait), alert::RunResult::LeftRunning);
    EXPECT_LT(steady_clock::now() - t0, first + milliseconds(waitMs / 2));
    EXPECT_EQ(channels->LeftRunning(), 3u);
    // As many as allowed still run: the next is not started and the window is left alone.
    EXPECT_EQ(channels->RunProgram(cmd, wait), alert::RunResult::NotStarted);
    alert::ProgramWait next;
    EXPECT_EQ(channels->RunProgram(cmd, next), alert::RunResult::NotStarted);
    EXPECT_EQ(next.spent, steady_clock::duration::zero());
    EXPECT_TRUE(test::PumpUntil([&] { return pids().size() >= 3; }, test::ScaledMs(5000)));
    EXPECT_EQ(pids().size(), 3u);
    EXPECT_EQ(disabled, 4);
    EXPECT_EQ(enabled, 4);

    // One copy ends: it is reaped while the UI thread runs, without another program run.
    const int ended = pids().at(0);
    ASSERT_EQ(::kill(ended, SIGKILL), 0);
    auto reaped = [&] { return ::kill(ended, 0) != 0; };  // a zombie still answers
    const auto until = steady_clock::now() + milliseconds(test::ScaledMs(5000));
    while (!reaped() && steady_clock::now() < until)
        WaitPumpingMessages(10);
    EXPECT_TRUE(reaped()) << "the ended copy is reaped";
    // Its room is taken again, and a program that ends is waited for in a new dispatch.
    EXPECT_EQ(channels->RunProgram("true", next), alert::RunResult::Ended);
    EXPECT_EQ(channels->RunProgram(cmd, next), alert::RunResult::LeftRunning);
    EXPECT_TRUE(test::PumpUntil([&] { return pids().size() >= 4; }, test::ScaledMs(5000)));
    EXPECT_EQ(pids().size(), 4u);

    // Going away waits for none of the copies and ends none of them.
    const auto t1 = steady_clock::now();
    channels.reset();
    EXPECT_LT(steady_clock::now() - t1, milliseconds(test::ScaledMs(200)));
    for (int pid : pids())
        EXPECT_TRUE(pid == ended || test::ProcessRuns(pid)) << pid;
}

} // namespace
