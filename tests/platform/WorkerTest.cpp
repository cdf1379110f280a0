/*
 * Drives a worker thread from a test thread that also owns the Qt event queue. Bodies run on the
 * worker and report through atomics, which the test thread reads after a Join or polls with
 * PumpUntil. Polling also delivers what the worker posts or sends to objects living on the test
 * thread, so those tests have to pump. The lookup checks need no worker and use a wake descriptor
 * directly.
 */
#include "platform/Messages.h"
#include "platform/Worker.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Pumps the UI thread's queue until pred holds or the bound passes.
template <class P>
bool PumpUntil(P pred, int ms = 3000)
{
    // The bound is stretched by the test time scale, so a slow run gets longer before it counts as
    // failed.
    const auto start = Clock::now();
    while (!pred() && MsSince(start) < test::ScaledMs(ms))
        WaitPumpingMessages(5);
    // Asked once more after the loop, so a condition met during the last pump still counts as
    // success.
    return pred();
}

} // namespace

TEST(Worker, KickReleasesAndStopEndsTheThread)
{
    plat::Worker w;
    std::atomic<int> rounds {0};
    // WaitKick returns true for a kick and false once a stop is requested, so the loop counts
    // kicks and then lets the body return.
    ASSERT_TRUE(w.Start([&](plat::Worker& self) {
        while (self.WaitKick())
            ++rounds;
    }));
    EXPECT_TRUE(w.Alive());
    w.Kick();
    // The round is awaited before the stop is requested, so the kick has been counted by then.
    ASSERT_TRUE(PumpUntil([&] { return rounds.load() == 1; }));
    w.RequestStop();
    EXPECT_TRUE(w.Join(test::ScaledMs(2000)));
    EXPECT_FALSE(w.Alive());
    EXPECT_EQ(rounds.load(), 1);
}

TEST(Worker, CarryOnWhileTheOldThreadLivesWithdrawsItsStop)
{
    plat::Worker w;
    std::atomic<bool> release {false};
    std::atomic<int> started {0};
    // The body is held on release, so the stop and the carry-on below both reach a thread that is
    // certainly alive.
    ASSERT_TRUE(w.Start([&](plat::Worker& self) {
        ++started;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The stop of the first run was withdrawn by the carry-on: it carries on.
        while (self.WaitKick(2000)) {
        }
    }));
    w.RequestStop();
    EXPECT_FALSE(w.StartOrCarryOn([&](plat::Worker&) { ++started; }));
    EXPECT_FALSE(w.StopRequested());
    release = true;
    // Gives the body time to pass the release loop and reach WaitKick, where a stop still pending
    // would end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(w.Alive());
    // The second body would also raise this count, so 1 shows that the first body is still the one
    // running.
    EXPECT_EQ(started.load(), 1);
    w.RequestStop();
    EXPECT_TRUE(w.Join(test::ScaledMs(3000)));
}

TEST(Worker, StopWakesASocketWaitAtOnce)
{
    plat::Worker w;
    // Stays -1 until poll has returned, which the check for at least 0 relies on.
    std::atomic<long long> waited {-1};
    ASSERT_TRUE(w.Start([&](plat::Worker& self) {
        const auto t = Clock::now();
        // The timeout of 10 seconds lies far above the bound checked below, so a short wait can
        // only come from poll ending early.
        pollfd p {self.Wake().fd(), POLLIN, 0};
        ::poll(&p, 1, 10000);
        waited = MsSince(t);
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.RequestStop();
    EXPECT_TRUE(w.Join(test::ScaledMs(2000)));
    EXPECT_GE(waited.load(), 0);
    EXPECT_LT(waited.load(), test::ScaledMs(1000));
}

TEST(Worker, JoinIsBounded)
{
    plat::Worker w;
    std::atomic<bool> release {false};
    ASSERT_TRUE(w.Start([&](plat::Worker&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    const auto t = Clock::now();
    EXPECT_FALSE(w.Join(100));
    EXPECT_LT(MsSince(t), 100 + test::ScaledMs(900));
    // The body reads release by reference, so it has to end before the locals go; the failed Join
    // leaves the worker joinable.
    release = true;
    EXPECT_TRUE(w.Join(test::ScaledMs(2000)));
}

TEST(Worker, StaleResultsAreDropped)
{
    QObject target;
    plat::Worker w;
    std::atomic<int> ran {0};
    const unsigned old = w.Generation();
    ASSERT_TRUE(w.Start([&](plat::Worker& self) {
        // The two results add different amounts: a sum of 10 means only the newer one ran, 1 or 11
        // that the stale one did.
        self.Post(&target, old, [&] { ran += 1; });
        self.Post(&target, old + 1, [&] { ran += 10; });
    }));
    ASSERT_TRUE(w.Join(test::ScaledMs(2000)));
    w.NextGeneration();  // a new run: the first result belongs to the old one
    ASSERT_TRUE(PumpUntil([&] { return ran.load() != 0; }));
    EXPECT_EQ(ran.load(), 10);
}

TEST(Worker, SendRunsOnTheTargetThreadAndWaits)
{
    QObject target;
    plat::Worker w;
    std::atomic<bool> onUi {false};
    std::atomic<bool> sent {false};
    ASSERT_TRUE(w.Start([&](plat::Worker& self) {
        sent = self.Send(&target, [&] { onUi = QThread::currentThread() == target.thread(); });
    }));
    // The sent call runs through this thread's queue, so the test pumps until the worker has ended
    // instead of going straight to Join.
    ASSERT_TRUE(PumpUntil([&] { return !w.Alive(); }));
    EXPECT_TRUE(sent.load());
    EXPECT_TRUE(onUi.load());
    EXPECT_TRUE(w.Join(test::ScaledMs(1000)));
}

TEST(Lookup, AWakeAbandonsTheLookupAndBadNamesFail)
{
    plat::WakeFd wake;
    wake.Signal();
    std::string out;
    // An already signalled wake ends the wait whatever the resolver does.
    const auto t = Clock::now();
    const plat::Lookup r = plat::ResolveIPv4("name.that.never.resolves.invalid", out, &wake, 5000);
    // Both results are accepted because the resolver may reject the name before the wake is
    // noticed; the time limit is what matters.
    EXPECT_TRUE(r == plat::Lookup::Aborted || r == plat::Lookup::Failed);
    EXPECT_LT(MsSince(t), test::ScaledMs(1000));
    EXPECT_EQ(plat::ResolveIPv4("", out, nullptr), plat::Lookup::Failed);
    EXPECT_EQ(plat::ResolveName("not-dotted", out, nullptr), plat::Lookup::Failed);
    ASSERT_EQ(plat::ResolveIPv4("127.0.0.1", out, nullptr, 2000), plat::Lookup::Ok);
    EXPECT_EQ(out, "127.0.0.1");
}
