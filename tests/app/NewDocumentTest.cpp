// File > New in the program: the ping list and the host editor show the new, empty host table,
// and a Start afterwards pings nothing.
#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "monitor/CommandIds.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "views/IPAddressEditView.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Answers every echo at once and keeps the addresses it was asked for.
class RecordingPinger : public IPinger {
public:
    // The lock covers only the recording, so a ping can be noted on one thread while the test
    // reads the list on another. Type 0 is ICMP's echo reply, so each host counts as answering.
    PingResult PingOnce(const std::string& host, int, int) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(host);
        }
        PingResult r;
        r.kind = PingKind::Reply;
        r.type = 0;
        r.rtt = 1;
        r.replyAddress = r.pingedAddress = host;
        return r;
    }
    // Nothing to abort, as PingOnce() does not wait.
    void SetAbort(plat::WakeFd*, std::function<bool()>) override {}
    // Returns a copy made under the lock, which the caller can use while pings go on.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

TEST(NewDocument, TheViewsShowTheEmptyTableAndStartPingsNothing)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    env.WriteDemoWithoutWebServer();
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    CMainFrame* frame = app.MainFrame();
    CViewSplitter* splitter = frame->Splitter();
    auto* list = dynamic_cast<CPingListView*>(splitter->View(VIEW_PING_LIST));
    auto* editor = dynamic_cast<CIPAddressEditFormView*>(splitter->View(VIEW_EDIT_PING_INFO));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(editor, nullptr);
    // The four hosts must be there first, or the empty table after New would prove nothing.
    ASSERT_EQ(list->GetItemCount(), 4);
    ASSERT_EQ(editor->Grid().StoredText(CHostListGrid::COL_ADDRESS, 0), "127.0.0.1");
    auto owned = std::make_unique<RecordingPinger>();
    // Kept because the list takes ownership below; valid as long as the list holds this pinger.
    RecordingPinger* pinger = owned.get();
    list->SetPinger(std::move(owned));

    // Monitoring of the demo's hosts runs when New comes.
    ASSERT_TRUE(frame->OnCommand(ID_MONITOR_START));
    // Waits for a recorded ping, so that New arrives in a cycle already under way.
    ASSERT_TRUE(test::PumpUntil([&] { return !pinger->Calls().empty(); }, test::ScaledMs(5000)));
    EXPECT_EQ(pinger->Calls().front(), "127.0.0.1");

    frame->OnCommand(ID_FILE_NEW);
    EXPECT_FALSE(list->IsMonitoring());
    EXPECT_EQ(g_pMainDoc->m_nHostCount, 0);
    EXPECT_EQ(list->GetItemCount(), 0);
    // Checks the grid's full height, not just the rows the demo filled.
    for (long r = 0; r < CHostListGrid::kRows; ++r)
        ASSERT_EQ(editor->Grid().StoredText(CHostListGrid::COL_ADDRESS, r), "") << "row " << r;

    // Drops the demo's pings, so whatever is recorded from here on comes from the second Start.
    pinger->Clear();
    frame->OnCommand(ID_MONITOR_START);
    // An absent ping cannot be waited for, so the event loop runs 300 ms to let a wrongly started
    // cycle show itself.
    apptest::Pump(300);
    EXPECT_EQ(pinger->Calls(), std::vector<std::string> {});
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(list->IsMonitoring());
}

} // namespace
