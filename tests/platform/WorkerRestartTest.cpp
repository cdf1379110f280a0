// Starting a worker again: a one-shot job never runs on a live thread, the cycle's carry-on
// keeps one thread serving, releases of a pacing timer can be taken back, and the end of a
// worker is bounded.
#include "platform/Event.h"
#include "platform/Messages.h"
#include "platform/Worker.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

// A body that signals `leaving` once it has decided to end, then holds until `gate`.
struct LeavingBody {
    std::atomic<int> runs {0};
    plat::Event leaving {true, false};
    plat::Event gate {true, false};
    void operator()()
    {
        ++runs;
        leaving.Set();
        gate.Wait(5000);
    }
};

} // namespace

TEST(WorkerRestart, AStartOnALiveThreadIsRefusedAndRunsNothingTwice)
{
    // Both moments: the body still at work, and the body on its way out.
    for (const bool leavingAlready : {false, true}) {
        SCOPED_TRACE(leavingAlready ? "leaving" : "working");
        plat::Worker w;
        LeavingBody first;
        std::atomic<int> second {0};
        ASSERT_TRUE(w.Start([&](plat::Worker&) { first(); }));
        ASSERT_TRUE(first.leaving.Wait(5000));
        if (leavingAlready)
            w.RequestStop();
        EXPECT_FALSE(w.Start([&](plat::Worker&) { ++second; }));
        EXPECT_EQ(w.StopRequested(), leavingAlready);  // a pending stop is not withdrawn
        first.gate.Set();
        ASSERT_TRUE(w.Join(test::ScaledMs(5000)));
        EXPECT_EQ(first.runs.load(), 1);
        EXPECT_EQ(second.load(), 0);
        // Ended: the next Start runs its job on a new thread.
        ASSERT_TRUE(w.Start([&](plat::Worker&) { ++second; }));
        ASSERT_TRUE(w.Join(test::ScaledMs(5000)));
        EXPECT_EQ(second.load(), 1);
        EXPECT_EQ(first.runs.load(), 1);
    }
}

TEST(WorkerRestart, ACarryOnWhileTheBodyIsLeavingRunsTheNewBodyOnThatThread)
{
    plat::Worker w;
    LeavingBody first;
    std::atomic<int> second {0};
    std::thread::id firstThread, secondThread;
    ASSERT_TRUE(w.Start([&](plat::Worker&) {
        firstThread = std::this_thread::get_id();
        first();
    }));
    ASSERT_TRUE(first.leaving.Wait(5000));
    w.RequestStop();
    EXPECT_FALSE(w.StartOrCarryOn([&](plat::Worker&) {
        secondThread = std::this_thread::get_id();
        ++second;
    }));  // the thread is alive: it carries on
    EXPECT_FALSE(w.StopRequested());
    first.gate.Set();
    ASSERT_TRUE(w.Join(test::ScaledMs(5000)));
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(firstThread, secondThread);
}

TEST(WorkerRestart, AStopAfterTheCarryOnStillEndsTheThread)
{
    plat::Worker w;
    LeavingBody first;
    std::atomic<int> second {0};
    ASSERT_TRUE(w.Start([&](plat::Worker&) { first(); }));
    ASSERT_TRUE(first.leaving.Wait(5000));
    EXPECT_FALSE(w.StartOrCarryOn([&](plat::Worker&) { ++second; }));
    w.RequestStop();
    first.gate.Set();
    ASSERT_TRUE(w.Join(test::ScaledMs(5000)));
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.load(), 0);
}

TEST(WorkerRestart, ATimedReleaseCanBeTakenBackAStartsCannot)
{
    plat::Worker w;
    // Nobody waits: each case looks at what a release left behind.
    w.TimedKick();
    w.DropTimedKick();
    EXPECT_FALSE(w.WaitKick(0));
    w.Kick();
    w.DropTimedKick();
    EXPECT_TRUE(w.WaitKick(0));
    EXPECT_FALSE(w.WaitKick(0));  // taken: auto-reset
    // Both at once are one release, and the Start's part keeps it.
    w.Kick();
    w.TimedKick();
    w.DropTimedKick();
    EXPECT_TRUE(w.WaitKick(0));
    w.TimedKick();  // a timed release after a taken kept one is a timed one again
    w.DropTimedKick();
    EXPECT_FALSE(w.WaitKick(0));
}

TEST(WorkerEnd, AThreadPastItsBoundIsReportedAndWaitedForWhileTheProgramRuns)
{
    plat::Worker w;
    std::atomic<bool> ended {false};
    ASSERT_TRUE(w.Start([&](plat::Worker&) {
        std::this_thread::sleep_for(milliseconds(400));  // deaf to its stop
        ended = true;
    }));
    testing::internal::CaptureStderr();
    const auto t0 = steady_clock::now();
    w.EndThread(100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(w.Alive());
    EXPECT_GE(steady_clock::now() - t0, milliseconds(300));
    EXPECT_NE(err.find("did not end within 100 ms"), std::string::npos) << err;
}

TEST(WorkerEnd, AThreadThatEndsInTimeLeavesNoReport)
{
    plat::Worker w;
    ASSERT_TRUE(w.Start([&](plat::Worker& self) {
        while (self.WaitKick(-1)) {
        }
    }));
    testing::internal::CaptureStderr();
    const auto t0 = steady_clock::now();
    w.EndThread(test::ScaledMs(2000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(steady_clock::now() - t0, milliseconds(test::ScaledMs(500)));
    EXPECT_FALSE(w.Alive());
}

TEST(WorkerEndDeathTest, AtClosingAStuckThreadEndsTheProgramAfterItsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plat::AppSession session;
            auto* w = new plat::Worker;  // never freed: the process ends inside its end
            w->Start([](plat::Worker&) { std::this_thread::sleep_for(seconds(30)); });
            session.Close();
            w->EndThread(200);
        },
        testing::ExitedWithCode(plat::kStuckWorkerExitStatus), "did not end within 200 ms");
}
