// Work the program does with nobody there (the daily reset's posted save): it is marked as
// such, not the thread, so what the user chooses during its waits runs as the user's; and what
// it leaves out or skips is told with a box nobody waits for.
#include "AppTestSupport.h"
#include "app/FrameAccess.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "monitor/AppLinks.h"
#include "monitor/CommandIds.h"
#include "monitor/MainDoc.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/StatusPanes.h"
#include "views/PEView.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

namespace {

// Monitoring that takes a while to stop: its stop pumps events meanwhile, as the cycle's does.
class SlowStoppingPingList : public apptest::FakePingList {
public:
    using apptest::FakePingList::FakePingList;
    bool StopAndWait() override
    {
        ++stops;
        WaitPumpingMessages(static_cast<DWORD>(test::ScaledMs(200)));
        running = false;
        return true;
    }
    int stops = 0;
};

// The daily reset's save posted while monitoring runs, and the user's choice made once that
// save waits for the stop.
class ChoiceInsideThePostedSave {
public:
    ChoiceInsideThePostedSave(CMainFrame* frame, SlowStoppingPingList* fake, std::function<void()> choose)
    {
        fake->running = true;
        fake->stops = 0;
        frame->SetSaveEnabledOnce(true);
        PostUnattendedFrameCommand(ID_FILE_SAVE);
        QObject::connect(&m_user, &QTimer::timeout, [this, fake, choose = std::move(choose)] {
            if (m_chosen || fake->stops == 0)
                return;
            m_chosen = true;  // the posted save waits for the stop now
            choose();
        });
        m_user.start(5);
    }
    bool Chosen() const { return m_chosen; }
    void Stop() { m_user.stop(); }

private:
    QTimer m_user;
    bool m_chosen = false;
};

class UnattendedSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = std::make_unique<CMainFrame>(&doc);
        ASSERT_TRUE(frame->Create());
        ASSERT_NE(fake, nullptr);
    }
    void TearDown() override
    {
        frame.reset();
        g_pMainDoc = nullptr;
    }
    apptest::Environment env;
    SlowStoppingPingList* fake = nullptr;
    apptest::StandInViews views {[this](int id, QWidget* parent) -> QWidget* {
        return id == VIEW_PING_LIST ? (fake = new SlowStoppingPingList(parent)) : nullptr;
    }};
    CMainDoc doc;
    std::unique_ptr<CMainFrame> frame;
};

// File > Save As chosen while the posted save waits for monitoring to stop: the user is asked
// for a name and the configuration is saved there; one that cannot be written is told with the
// box the user waits for, as any Save As of theirs.
TEST_F(UnattendedSave, SaveAsChosenWhileThePostedSaveWaitsForMonitoringAsksAndSaves)
{
    const std::string tln = env.WriteConfig("demo.tln", {"WebServer=N", "HostName=station"});
    ASSERT_TRUE(doc.OnOpenDocument(tln));
    struct Case {
        std::string target;
        bool saved;
    } cases[] = {
        {env.home() + "/other.tln", true},
        {env.home() + "/no-such-dir/other.tln", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        env.notifier.Clear();
        int asked = 0;
        frame->askConfigPath = [&](bool forSave) {
            ++asked;
            return forSave ? c.target : std::string();
        };
        bool done = false;
        ChoiceInsideThePostedSave user(frame.get(), fake, [&] {
            frame->OnCommand(ID_FILE_SAVE_AS, CommandSource::User);
            done = true;
        });
        ASSERT_TRUE(apptest::MainLoopUntil([&] { return done; }, test::ScaledMs(5000)));
        user.Stop();
        apptest::Pump(test::ScaledMs(300));  // the posted save ends too
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(plat::FileExists(c.target), c.saved);
        if (c.saved) {
            EXPECT_EQ(plat::IniText(test::ReadFile(c.target)).Get("Configuration", "HostName", ""), "station");
            EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
        } else {
            ASSERT_EQ(env.notifier.Waited().size(), 1u);
            EXPECT_EQ(env.notifier.Waited()[0].text.rfind("Save Failed - ", 0), 0u) << env.notifier.Waited()[0].text;
        }
    }
}

// A Save As, an Open or a New chosen while the posted save waits for monitoring to stop runs
// once that save is done: the save writes its own file with that file's settings, and then the
// user's choice holds, the file they chose the one open and named in the title.
TEST_F(UnattendedSave, AFileCommandChosenInsideThePostedSavesWaitRunsAfterIt)
{
    const std::string tln = env.WriteConfig("demo.tln", {"WebServer=N", "HostName=station"});
    const std::string other = env.WriteConfig("other.tln", {"WebServer=N", "HostName=elsewhere"});
    const std::string otherBytes = test::ReadFile(other);
    const std::string renamed = env.home() + "/renamed.tln";
    struct Case {
        UINT id;
        std::string chosen;  // the name the user gives, the file open after
        std::string hostName;
        std::string title;
    } cases[] = {
        {ID_FILE_SAVE_AS, renamed, "station", "renamed.tln - Tolvane"},
        {ID_FILE_OPEN, other, "elsewhere", "other.tln - Tolvane"},
        {ID_FILE_NEW, "", "", "Untitled - Tolvane"},
    };
    auto hostName = [](const std::string& path) {
        return plat::IniText(test::ReadFile(path)).Get("Configuration", "HostName", "<none>");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(doc.OnOpenDocument(tln));
        frame->UpdateTitle();
        env.notifier.Clear();
        frame->askConfigPath = [&](bool) { return c.chosen; };
        ChoiceInsideThePostedSave user(frame.get(), fake,
                                       [&] { EXPECT_TRUE(frame->OnCommand(c.id, CommandSource::User)); });
        auto settled = [&] { return user.Chosen() && frame->windowTitle().toStdString() == c.title; };
        EXPECT_TRUE(apptest::MainLoopUntil(settled, test::ScaledMs(5000))) << frame->windowTitle().toStdString();
        user.Stop();
        apptest::Pump(test::ScaledMs(300));  // nothing else is still to come
        EXPECT_EQ(plat::ConfigPath(), c.chosen);
        EXPECT_EQ(frame->windowTitle().toStdString(), c.title);
        EXPECT_EQ(doc.m_settings.m_strHostName, c.hostName);
        EXPECT_EQ(hostName(tln), "station") << "the posted save wrote its own file's settings";
        EXPECT_EQ(test::ReadFile(other), otherBytes);
        if (c.id == ID_FILE_SAVE_AS) {
            EXPECT_EQ(hostName(renamed), "station");
        }
        EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
    }
}

// Recent files chosen while the posted save waits for monitoring to stop open, in turn, the
// files their entries named when chosen, though each open moves the list under those after it.
TEST(UnattendedSaveInTheProgram, RecentFilesChosenInsideThePostedSavesWaitOpenTheFilesTheyNamed)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    SlowStoppingPingList* fake = nullptr;
    apptest::StandInViews views([&fake](int id, QWidget* parent) -> QWidget* {
        if (id == VIEW_PING_LIST)
            return fake = new SlowStoppingPingList(parent);
        return CreatePlaceholderView(id, parent);
    });
    const std::string demo = env.WriteConfig("demo.tln", {"WebServer=N", "HostName=demo"});
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    ASSERT_NE(fake, nullptr);
    CMainFrame* frame = app.MainFrame();
    std::map<std::string, std::string> paths;  // host name -> file
    for (const char* name : {"d", "c", "b"}) {
        paths[name] = env.WriteConfig(std::string(name) + ".tln", {"WebServer=N", std::string("HostName=") + name});
        app.AddToRecentFileList(paths[name]);
    }
    app.AddToRecentFileList(demo);
    ASSERT_EQ(app.RecentFiles().Entries(), (std::vector<std::string> {demo, paths["b"], paths["c"], paths["d"]}));
    env.notifier.Clear();
    ChoiceInsideThePostedSave user(frame, fake, [&] {
        EXPECT_TRUE(frame->OnCommand(ID_FILE_MRU_FILE1 + 2, CommandSource::User));
        EXPECT_TRUE(frame->OnCommand(ID_FILE_MRU_FILE1 + 1, CommandSource::User));
    });
    auto settled = [&] { return user.Chosen() && app.RecentFiles().Entry(1) == paths["c"]; };
    EXPECT_TRUE(apptest::MainLoopUntil(settled, test::ScaledMs(5000))) << frame->windowTitle().toStdString();
    user.Stop();
    apptest::Pump(test::ScaledMs(600));  // nothing else is still to come
    EXPECT_EQ(plat::ConfigPath(), paths["b"]);
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "b");
    EXPECT_EQ(frame->windowTitle().toStdString(), "b.tln - Tolvane");
    EXPECT_EQ(app.RecentFiles().Entries(), (std::vector<std::string> {paths["b"], paths["c"], demo, paths["d"]}));
    EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
}

// The daily reset of an untitled configuration skips the save, and says so with a box nobody
// waits for.
TEST_F(UnattendedSave, AnUntitledConfigurationIsNotSavedAndTheResetSaysSo)
{
    frame->OnCommand(ID_FILE_NEW, CommandSource::User);
    ASSERT_EQ(plat::ConfigPath(), "");
    env.notifier.Clear();
    test::MessagePaneTexts pane;
    int asked = 0;
    frame->askConfigPath = [&](bool) {
        ++asked;
        return std::string();
    };
    frame->SetSaveEnabledOnce(true);
    PostUnattendedFrameCommand(ID_FILE_SAVE);
    const std::string notice = "The configuration is not saved: it has no file name.";
    auto told = [&] {
        for (const plat::Notice& n : env.notifier.Notices())
            if (n.text == notice)
                return true;
        return false;
    };
    EXPECT_TRUE(apptest::MainLoopUntil(told, test::ScaledMs(2000)));
    EXPECT_TRUE(env.notifier.Waited().empty());
    EXPECT_EQ(asked, 0) << "nobody is there to give a name";
    EXPECT_EQ(pane.Last(), notice);
}

// The daily reset run through the program on a file of more hosts than the table holds: the
// start-up's open names the host it does not monitor, and the save what it leaves out, each
// with a box nobody waits for, not only in the pane.
TEST(UnattendedReset, TheSavesHostsNoticeGetsABoxNobodyWaitsFor)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    std::string hosts;
    for (int i = 0; i < 51; ++i)
        hosts += plat::Format("IP%.3d=127.0.0.%d~h%d~N~0~0~Normal\r\n", i, i + 1, i);
    std::string demo = test::DemoConfig({{"WebServer", "N"}, {"AutoPrint", "N"}});
    demo = std::regex_replace(demo, std::regex("IP000=[^\r\n]*\r?\nIP001=[^\r\n]*\r?\nIP002=[^\r\n]*\r?\nIP003=[^\r\n]*\r?\n"),
                              hosts);
    const std::string tln = env.home() + "/demo.tln";
    test::WriteFile(tln, demo);
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    ASSERT_EQ(g_pMainDoc->m_nHostCount, 50);
    auto toldOnce = [&](const std::string& text) {
        const std::vector<plat::Notice> told = env.notifier.Notices();
        return std::count_if(told.begin(), told.end(), [&](const plat::Notice& n) { return n.text == text; }) == 1;
    };
    EXPECT_TRUE(toldOnce("1 host past the first 50 is not monitored: IP050 (127.0.0.51); the host list holds at most "
                         "50 hosts."));
    EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
    auto* chart = dynamic_cast<CPEView*>(app.MainFrame()->Splitter()->View(VIEW_REALTIME_GRAPH));
    ASSERT_NE(chart, nullptr);
    app.MainFrame()->OnCommand(ID_MONITOR_START);
    ASSERT_TRUE(apptest::MainLoopUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, test::ScaledMs(1000)));
    env.notifier.Clear();
    chart->SetResetWaits(0, test::ScaledMs(200));
    chart->OnDailyReset();
    const std::string notice =
        "1 host past the first 50 is not saved: IP050 (127.0.0.51); the host list holds at most 50 hosts.";
    EXPECT_TRUE(apptest::MainLoopUntil([&] { return toldOnce(notice); }, test::ScaledMs(2000)))
        << app.MainFrame()->PaneText(PANE_MESSAGE);
    EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
    EXPECT_FALSE(plat::IniText(test::ReadFile(tln)).Has("IPAddress", "IP050"));
    EXPECT_TRUE(Monitor() && Monitor()->IsMonitoring()) << "monitoring back";
    app.MainFrame()->OnCommand(ID_MONITOR_STOP);
    apptest::Pump(100);
}

} // namespace
