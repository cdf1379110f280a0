// Child of CycleIcmp.TraceOfASlowLastHopMarksItFailedWithItsRoundTripTime: runs in the
// client's namespace and traces the target, whose answer comes 150 ms late.
#include "monitor/MainDoc.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "tools/ToolTargets.h"
#include "tools/TraceRoute.h"

#include "TestNet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Google Test skips names with this prefix unless asked to run them, so a plain run, outside the
// prepared network, leaves this test alone.
TEST(TraceChild, DISABLED_SlowLastHop)
{
    test::TempDir home;
    plat::RecordingNotifier notes;
    plat::SetNotifier(&notes);
    plat::SetProgramDirectory(home.path());
    CMainDoc doc;
    // Shorter than the 150 ms the answer takes, so the last hop is late but does answer.
    doc.m_settings.m_strTimeOut = "100";
    doc.m_settings.m_strLogFileDir = home.path();
    g_pMainDoc = &doc;
    {
        // The inner block destroys the list before the global document pointer is cleared and the
        // document itself goes.
        CTraceListView list {&doc};
        list.OnInitialUpdate();
        EXPECT_EQ(list.GetTimeOut(), 100);
        g_strTraceIP = test::TestNet::kTargetAddr;
        plat::PostMessage(&list, WM_TRACE_START, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(15000));
        // IsTracing alone is also false before the posted start is handled, so a finished trace is
        // required too. The deadline keeps a stuck trace from hanging the test.
        while ((list.TraceCount() < 1 || list.IsTracing()) && std::chrono::steady_clock::now() < until)
            WaitPumpingMessages(5);
        ASSERT_EQ(list.TraceCount(), 1);
        ASSERT_EQ(list.GetItemCount(), 2);
        EXPECT_EQ(list.GetItemImage(0), 1);
        EXPECT_EQ(list.GetItemText(1, 0), "2");
        EXPECT_EQ(list.GetItemText(1, 1), test::TestNet::kTargetAddr);
        EXPECT_EQ(list.GetItemImage(1), 2);
        EXPECT_EQ(list.GetItemText(1, 4), "X");
        const long rtt = std::stol(list.GetItemText(1, 3));
        // The hop is marked failed yet keeps its measured time. The bound allows 10 ms below the
        // delay.
        EXPECT_GE(rtt, 140);
        EXPECT_LT(rtt, test::ScaledMs(500));
    }
    g_pMainDoc = nullptr;
    plat::SetProgramDirectory("");
    plat::SetNotifier(nullptr);
}

} // namespace
