// The statistics list and the alert table as the program creates them: their creators, the
// frame's Print and Save As for the statistics list, and the order a reload reaches them in.
#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "monitor/MainDoc.h"
#include "views/GraphAlertView.h"
#include "views/StatisticListView.h"

#include <gtest/gtest.h>

namespace {

TEST(StatsViewsWiring, CreatedAtStartUpAndRefilledAfterThePingList)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    env.WriteDemoWithoutWebServer();
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    CViewSplitter* splitter = app.MainFrame()->Splitter();

    auto* stats = dynamic_cast<CStatisticListView*>(splitter->View(VIEW_STATISTICS));
    auto* alert = dynamic_cast<CGraphAlertFormView*>(splitter->View(VIEW_ALERT));
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(g_pStatisticListView, stats);
    EXPECT_EQ(g_pGraphAlertFormView, alert);
    EXPECT_EQ(stats->GetItemCount(), 4);  // PlotIP 4, four monitored hosts
    EXPECT_EQ(alert->Grid().MonitoredRows(), 4);
    EXPECT_EQ(ViewCommandsOf(stats), static_cast<CViewBase*>(stats));  // Print and Save As reach it

    // Every reload gives each monitored row the ping list's percent 0 first; the table's
    // own refill comes after it, so every row ends at "Fail".
    for (long r = 0; r < 4; ++r)
        alert->UpdateRow(r, 0);
    ASSERT_TRUE(g_pMainDoc->OnSaveDocument(env.home() + "/demo.tln"));
    for (long r = 0; r < 4; ++r) {
        CGridCell cell;
        alert->Grid().GetCellData(3, r, &cell);
        std::string t;
        cell.GetText(t);
        EXPECT_EQ(t, "Fail") << r;
    }
    EXPECT_EQ(stats->GetItemCount(), 4);
}

} // namespace
