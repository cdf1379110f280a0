// Widgets belong to the UI thread: the check that says where one is, and the status panes'
// queued path, which a worker may use while a worker touching the panes itself is stopped.
#include "platform/Messages.h"
#include "platform/StatusPanes.h"
#include "platform/UiThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono;

struct CheckedPanes : IStatusPanes {
    std::atomic<int> calls{0};
    std::atomic<int> offThread{0};
    void SetPaneText(int, const std::string&, std::uint32_t) override
    {
        UI_THREAD_ONLY();
        ++calls;
        offThread += plat::IsUiThread() ? 0 : 1;
    }
    void ResetPanes() override
    {
        UI_THREAD_ONLY();
        ++calls;
        offThread += plat::IsUiThread() ? 0 : 1;
    }
};

TEST(UiThread, OnlyTheApplicationsThreadIsIt)
{
    EXPECT_TRUE(plat::IsUiThread());
    std::atomic<bool> worker{true};
    std::thread t([&] { worker = plat::IsUiThread(); });
    t.join();
    EXPECT_FALSE(worker.load());
}

TEST(UiThread, AWorkersPaneTextReachesThePanesOnTheUiThread)
{
    CheckedPanes panes;
    auto reg = plat::StatusPanes().Add(&panes);
    std::thread t([] {
        SetStatusPane(PANE_MESSAGE, "from a worker");
        ResetStatusPanes();
    });
    t.join();
    const auto until = steady_clock::now() + milliseconds(test::ScaledMs(5000));
    while (panes.calls < 2 && steady_clock::now() < until)
        WaitPumpingMessages(5);
    EXPECT_EQ(panes.calls.load(), 2);
    EXPECT_EQ(panes.offThread.load(), 0);
}

// Runs n tasks on Qt's own pool, each on a thread of its own, and lets them go once all run.
void KeepQtPoolThreadsBusy(int n)
{
    // The tasks may still be on their way out when this returns.
    const auto started = std::make_shared<QSemaphore>(), release = std::make_shared<QSemaphore>();
    for (int i = 0; i < n; ++i)
        QThreadPool::globalInstance()->start([started, release] {
            started->release();
            release->acquire();
        });
    started->acquire(n);
    EXPECT_GE(plat::QtPoolThreadsLeft(), n);
    release->release(n);
}

// Qt's own pool's threads are gone, not only done, once the end returns; an idle thread of
// another pool (by default one stays half a minute) is none of the end's business and does not
// hold it.
TEST(UiThread, QtsPoolThreadsAreGoneAtTheEndAndAnotherPoolsIdleThreadDoesNotHoldIt)
{
    // No more than the pool runs at once (the cores it may use).
    const int n = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 3);
    auto timedEnd = [] {
        const auto start = steady_clock::now();
        plat::EndQtPoolThreads();
        return duration_cast<milliseconds>(steady_clock::now() - start).count();
    };
    KeepQtPoolThreadsBusy(n);
    const auto alone = timedEnd();
    EXPECT_EQ(plat::QtPoolThreadsLeft(), 0);

    QThreadPool other;  // unnamed: its threads carry Qt's default name
    other.setExpiryTimeout(-1);
    QSemaphore ran;
    other.start([&] { ran.release(); });
    ran.acquire();
    EXPECT_EQ(plat::QtPoolThreadsLeft(), 0) << "another pool's thread is not Qt's own";
    KeepQtPoolThreadsBusy(n);
    const auto beside = timedEnd();
    EXPECT_EQ(plat::QtPoolThreadsLeft(), 0);
    EXPECT_LT(beside, alone + test::ScaledMs(500)) << "alone " << alone << " ms";
    other.waitForDone();
}

// The child of the next test: a pool of its own keeps an idle thread past the test program's
// end, and the test tells when it finished, on the clock every process shares.
TEST(UiThread, DISABLED_APoolsIdleThreadOutlivesTheTest)
{
    static QThreadPool other;
    other.setExpiryTimeout(-1);
    QSemaphore ran;
    other.start([&] { ran.release(); });
    ran.acquire();
    const char* mark = std::getenv("TOLVANE_TEST_ENDED_MARK");
    ASSERT_TRUE(mark);
    test::WriteFile(mark, std::to_string(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}

// A program whose other pool keeps an idle thread ends within a second of its last work.
TEST(UiThread, AnotherPoolsIdleThreadDoesNotHoldTheProgramsEnd)
{
    test::TempDir dir;
    const std::string mark = dir.file("ended");
    // Its leak check is no part of how soon it ends.
    const int rc = test::Run("TOLVANE_TEST_ENDED_MARK=" + mark + " ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " +
                             test::DisabledTestCommand("UiThread.DISABLED_APoolsIdleThreadOutlivesTheTest") +
                             " >/dev/null 2>&1");
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    ASSERT_EQ(rc, 0);
    const long long ended = std::stoll("0" + test::ReadFile(mark));
    ASSERT_GT(ended, 0);
    EXPECT_LT(now - ended, test::ScaledMs(1000));
}

#ifndef NDEBUG
TEST(UiThreadDeathTest, AWorkerThatTouchesAWidgetStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CheckedPanes panes;
    EXPECT_DEATH(
        {
            std::thread t([&] { panes.SetPaneText(PANE_MESSAGE, "direct", kPaneDefault); });
            t.join();
        },
        "IsUiThread");
    panes.SetPaneText(PANE_MESSAGE, "here", kPaneDefault); // the UI thread passes
    EXPECT_EQ(panes.calls.load(), 1);
}
#endif

} // namespace
