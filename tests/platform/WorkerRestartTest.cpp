// A Start that comes while the worker's body is on its way out keeps the thread serving.
#include "platform/Event.h"
#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(WorkerRestart, AStartWhileTheBodyIsLeavingRunsTheBodyAgain)
{
    plat::Worker w;
    std::atomic<int> runs {0};
    plat::Event leaving {true, false};
    plat::Event gate {true, false};
    auto body = [&](plat::Worker&) {
        if (++runs == 1) {
            leaving.Set();
            gate.Wait(5000);  // the body has decided to end and not yet returned
        }
    };
    ASSERT_TRUE(w.Start(body));
    ASSERT_TRUE(leaving.Wait(5000));
    EXPECT_FALSE(w.Start(body));  // the thread is alive: it carries on
    gate.Set();
    ASSERT_TRUE(w.Join(5000));
    EXPECT_EQ(runs.load(), 2);
}

TEST(WorkerRestart, AStopAfterTheStartStillEndsTheThread)
{
    plat::Worker w;
    std::atomic<int> runs {0};
    plat::Event leaving {true, false};
    plat::Event gate {true, false};
    auto body = [&](plat::Worker&) {
        ++runs;
        leaving.Set();
        gate.Wait(5000);
    };
    ASSERT_TRUE(w.Start(body));
    ASSERT_TRUE(leaving.Wait(5000));
    EXPECT_FALSE(w.Start(body));
    w.RequestStop();
    gate.Set();
    ASSERT_TRUE(w.Join(5000));
    EXPECT_EQ(runs.load(), 1);
}
