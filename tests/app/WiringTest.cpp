// The program's wiring: the status panes reach the window from any thread and only while it
// exists; the ping list is the monitor control exactly as long as it lives.
#include "AppTestSupport.h"
#include "app/AppWiring.h"
#include "app/MainFrame.h"
#include "app/ViewTable.h"
#include "monitor/AppLinks.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "platform/StatusPanes.h"
#include "tools/Finger.h"
#include "tools/LookupDialogs.h"
#include "tools/WhoIs.h"


#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono;

// Builds a main frame over test views, wires it and checks what reaches it: pane text set on the
// UI thread lands at once, a worker's goes through the event queue, and once the frame is gone
// nothing is registered to receive it. The later tests check that the views, dialogs and monitor
// control found through process-wide lists and pointers are there while their owner lives and gone
// after it. A test with a document of its own destroys its frame first and then sets g_pMainDoc to
// null, since that pointer outlives the test.
TEST(Wiring, StatusPanesReachTheWiredWindowFromAWorkerAndNothingOnceItWent)
{
    apptest::Environment env;
    apptest::StandInViews views([](int id, QWidget* parent) -> QWidget* {
        return id == VIEW_PING_LIST ? new apptest::FakePingList(parent) : nullptr;
    });
    CMainDoc doc;
    auto frame = std::make_unique<CMainFrame>(&doc);
    ASSERT_TRUE(frame->Create());
    WireFrame(*frame);

    SetStatusPane(PANE_REMOTE, "Remote OK", kPaneGreen);  // the UI thread: at once
    EXPECT_EQ(frame->PaneText(PANE_REMOTE), "Remote OK");
    std::thread worker([] { SetStatusPane(PANE_HTTP, "HTTP  Failed", kPaneRed); });
    worker.join();
    // Nothing has pumped events since the worker was joined, so the text cannot have arrived yet;
    // a pane set straight from the worker would already show it.
    EXPECT_NE(frame->PaneText(PANE_HTTP), "HTTP  Failed");  // queued, not set from the worker
    const auto until = steady_clock::now() + milliseconds(test::ScaledMs(5000));
    while (frame->PaneText(PANE_HTTP) != "HTTP  Failed" && steady_clock::now() < until)
        WaitPumpingMessages(5);
    EXPECT_EQ(frame->PaneText(PANE_HTTP), "HTTP  Failed");
    EXPECT_EQ(frame->PaneColor(PANE_HTTP), kPaneRed);

    ResetStatusPanes();
    EXPECT_EQ(frame->PaneText(PANE_MESSAGE), "For Help, press F1");

    frame.reset();
    EXPECT_TRUE(plat::StatusPanes().Empty());
    SetStatusPane(PANE_MESSAGE, "nobody");  // nothing to reach, nothing breaks
    g_pMainDoc = nullptr;
}

#ifndef NDEBUG
// The panes' facade queues a worker's text (above); a worker that reaches the frame, a view or
// a view's messages itself is stopped in a debug build.
TEST(WiringDeathTest, AWorkerTouchingTheFrameOrAViewStops)
{
    // In this style each EXPECT_DEATH starts the test binary anew and runs this test up to that
    // statement, instead of forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    apptest::Environment env;
    std::vector<std::string> calls;
    apptest::StandInViews views([&](int id, QWidget* parent) -> QWidget* {
        if (id == VIEW_PING_LIST)
            return new apptest::FakePingList(parent);
        return new apptest::RecordingView(id, &calls, parent);
    });
    CMainDoc doc;
    auto frame = std::make_unique<CMainFrame>(&doc);
    ASSERT_TRUE(frame->Create());
    WireFrame(*frame);
    auto onWorker = [](const std::function<void()>& f) {
        std::thread t(f);
        t.join();
    };
    // Death alone is not enough: the child's error output must also match IsUiThread, so a crash
    // from another cause fails the test.
    EXPECT_DEATH(onWorker([&] { frame->SetPaneText(PANE_HTTP, "HTTP  OK", kPaneGreen); }), "IsUiThread");
    EXPECT_DEATH(onWorker([&] { frame->OnMessage(WM_CHECK_SCHEDULE, 0, 0); }), "IsUiThread");
    EXPECT_DEATH(onWorker([&] { apptest::RecordingView v(1, &calls, nullptr); }), "IsUiThread");
    // The deaths happened in child processes, so the frame here is untouched and the same call
    // from the UI thread goes through.
    frame->SetPaneText(PANE_HTTP, "HTTP  OK", kPaneGreen);
    EXPECT_EQ(frame->PaneText(PANE_HTTP), "HTTP  OK");
    frame.reset();
    g_pMainDoc = nullptr;
}
#endif

TEST(Wiring, TheFrameServesItsOwnDocumentWhileAnotherIsTheOpenOne)
{
    apptest::Environment env;
    CMainDoc mine, open;
    g_pMainDoc = &open;
    auto frame = std::make_unique<CMainFrame>(&mine);
    EXPECT_EQ(frame->Document(), &mine);
    frame.reset();
    g_pMainDoc = nullptr;
}

TEST(Wiring, TheProgramsPingListIsTheMonitorControlWhileItLives)
{
    apptest::Environment env;
    ASSERT_EQ(Monitor(), nullptr);
    // No parent is given, so no Qt parent deletes the view; the delete below ends its life and has
    // to take the monitor registration with it.
    auto* view = CreateProgramView(VIEW_PING_LIST, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(Monitor(), nullptr);
    EXPECT_EQ(Monitor()->MessageTarget(), view);
    EXPECT_FALSE(Monitor()->IsMonitoring());
    delete view;
    EXPECT_EQ(Monitor(), nullptr);
}

} // namespace

namespace {

TEST(Wiring, TheLookupToolsAreTheirViewsAndTheFramesDialogs)
{
    apptest::Environment env;
    CMainDoc doc;
    g_pMainDoc = &doc;
    std::unique_ptr<QWidget> whois(CreateProgramView(VIEW_WHOIS, nullptr, &doc));
    std::unique_ptr<QWidget> finger(CreateProgramView(VIEW_FINGER, nullptr, &doc));
    auto* w = dynamic_cast<CWhoIsFormView*>(whois.get());
    auto* f = dynamic_cast<CFingerFormView*>(finger.get());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(w->WhoIsView(), g_pWhoIsView);
    EXPECT_EQ(f->FingerView(), g_pFingerView);
    EXPECT_EQ(WhoIsQueries().First(), g_pWhoIsView);

    // The frame's two lookup tools are the two dialogs, as long as the frame lives.
    auto frame = std::make_unique<CMainFrame>(&doc);
    ASSERT_TRUE(frame->Create());
    WireFrame(*frame);
    int dns = 0, time = 0;
    for (IFrameTool* t : FrameTools().Items()) {
        // The && yields 0 or 1, so each sum counts tools of the right class that also report the
        // right id; a count of 1 rules out both a missing tool and a double registration.
        dns += dynamic_cast<CDnsLookupTool*>(t) && t->Tool() == FrameTool::DnsLookup;
        time += dynamic_cast<CTimeLookupTool*>(t) && t->Tool() == FrameTool::TimeLookup;
    }
    EXPECT_EQ(dns, 1);
    EXPECT_EQ(time, 1);
    frame.reset();
    finger.reset();
    whois.reset();
    EXPECT_EQ(g_pWhoIsView, nullptr);
    EXPECT_EQ(WhoIsQueries().First(), nullptr);
    EXPECT_TRUE(FrameTools().Empty());
    g_pMainDoc = nullptr;
}

} // namespace
