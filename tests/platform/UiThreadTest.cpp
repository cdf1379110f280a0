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

// The pool's threads are found by their name and are gone, not only done, once it returns.
TEST(UiThread, QtsPoolThreadsAreGoneAtTheEnd)
{
    // Each on a thread of its own: no more than the pool runs at once (the cores it may use).
    const int n = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 3);
    QSemaphore started, release;
    for (int i = 0; i < n; ++i)
        QThreadPool::globalInstance()->start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(n);
    EXPECT_GE(plat::QtPoolThreadsLeft(), n);
    release.release(n);
    plat::EndQtPoolThreads();
    EXPECT_EQ(plat::QtPoolThreadsLeft(), 0);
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
