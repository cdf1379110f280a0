// The two charts and the traffic view as the program creates them, and the daily reset run
// through the program's own commands: both printouts, the configuration saved, monitoring back.
#include "AppTestSupport.h"
#include "TestMounts.h"
#include "monitor/CommandIds.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "monitor/AppLinks.h"
#include "monitor/ListReports.h"
#include "monitor/MainDoc.h"
#include "platform/AppPaths.h"
#include "platform/DefaultPrinter.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/StatusPanes.h"
#include "tools/NetReports.h"
#include "views/NetTrafficView.h"
#include "views/PEView.h"

#include <QPrinter>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs one reset from a started program to its results: the configuration is edited first, then
// the views are checked, monitoring started, the reset called directly on the chart, and the
// printouts, files and logs read back.
TEST(ChartsWiring, ViewsAtStartUpAndTheDailyResetThroughTheProgram)
{
    ASSERT_TRUE(test::IsRoot());
    // Comes before the application exists, because threads inherit the namespace of the thread
    // that starts them; one started earlier would stay in the old network.
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    std::string demo = test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/demo.tln");
    // Unlike WriteConfig, this reports a key that is missing from the demo file. The ASSERT leaves
    // just the lambda, so the test goes on with the text unchanged.
    auto set = [&](const std::string& key, const std::string& value) {
        const size_t at = demo.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = demo.find('\n', at + 1);
        demo.replace(at + 1, end - at - 1, key + "=" + value);
    };
    set("WebServer", "N");
    set("AutoPrint", "Y");
    const std::string tln = env.home() + "/demo.tln";
    test::WriteFile(tln, demo);
    CTolvaneApp app;
    StartupOptions opt;
    opt.runtimeDir = env.runtime();
    opt.showSplash = false;
    ASSERT_TRUE(app.InitInstance(opt));
    CViewSplitter* splitter = app.MainFrame()->Splitter();
    auto* chart = dynamic_cast<CPEView*>(splitter->View(VIEW_REALTIME_GRAPH));
    auto* traffic = dynamic_cast<CNetTrafficView*>(splitter->View(VIEW_NETWORK_TRAFFIC));
    auto* band = dynamic_cast<CBandwidthView*>(splitter->View(VIEW_BANDWIDTH));
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(traffic, nullptr);
    ASSERT_NE(band, nullptr);
    // The global pointers must name the very objects the splitter holds, since other code reaches
    // the views through them.
    EXPECT_EQ(g_pPEView, chart);
    EXPECT_EQ(g_pNetTrafficView, traffic);
    EXPECT_EQ(g_pBandwidthView, band);
    EXPECT_EQ(chart->PlottedCount(), 4);
    EXPECT_GE(chart->Chart().Appended(), 24);
    EXPECT_TRUE(chart->TimerRunning());

    test::TempDir out;
    int jobs = 0;
    // Sends each print job to a PDF of its own, job0.pdf, then job1.pdf, and counts them. The
    // lambda refers to out and jobs on the stack, so it must not stay installed longer than they
    // live.
    plat::SetDefaultPrinterSource([&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(out.file(plat::Format("job%d.pdf", jobs++))));
        return true;
    });
    app.MainFrame()->OnCommand(ID_MONITOR_START);
    apptest::Pump(300);
    ASSERT_TRUE(Monitor() && Monitor()->IsMonitoring());
    struct stat before {};
    ::stat(tln.c_str(), &before);
    // The marker is added on disk behind the running program's back. A save that writes the file
    // from the program's own data loses it, so its absence later proves that the save took place.
    test::WriteFile(tln, test::ReadFile(tln) + "; stale\n");  // the save writes it anew

    chart->SetResetWaits(1500, 1500);
    chart->OnDailyReset();
    apptest::Pump(500);
    // Both out and jobs are declared after app and die before it, so the source that refers to
    // them is taken away here.
    plat::SetDefaultPrinterSource(nullptr);

    EXPECT_EQ(jobs, 2);
    for (int i = 0; i < jobs; ++i) {
        std::string info;
        test::Run("pdfinfo " + out.file(plat::Format("job%d.pdf", i)), &info);
        int w = 0, h = 0;
        const size_t at = info.find("Page size:");
        // If pdfinfo gives no output the search yields npos, and the assertion stops the test
        // before that is used as an offset.
        ASSERT_NE(at, std::string::npos) << info;
        std::sscanf(info.c_str() + at, "Page size: %d x %d", &w, &h);
        EXPECT_GT(w, h) << "landscape: " << info;
    }
    EXPECT_EQ(test::ReadFile(tln).find("; stale"), std::string::npos) << "the configuration was saved";
    EXPECT_TRUE(Monitor() && Monitor()->IsMonitoring()) << "monitoring back";
    EXPECT_EQ(g_pMainDoc->m_nCurrentView, VIEW_PING_LIST);
    // The connections and statistics reports were logged, each made anew.
    ASSERT_NE(g_pNetworkConnectionView, nullptr);
    ASSERT_NE(g_pIPStatView, nullptr);
    const std::string netcon = test::ReadFile(ListLogPath(g_pMainDoc, "netcon"));
    const std::string ipstat = test::ReadFile(ListLogPath(g_pMainDoc, "ipstat"));
    EXPECT_NE(netcon.find("-- Network Connections -- \r\n"), std::string::npos) << netcon;
    EXPECT_NE(ipstat.find("-- Internet Protocol Statistics --\r\n"), std::string::npos) << ipstat;
    // Equality, not just a matching title, shows that the log holds this one report and nothing
    // from an earlier one.
    EXPECT_EQ(netcon, g_pNetworkConnectionView->WindowText());
    app.MainFrame()->OnCommand(ID_MONITOR_STOP);
    apptest::Pump(200);
}

TEST(ChartsWiring, AResetWithAnUnwritableLogDirectoryShowsNoBoxAndMonitorsAgain)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    // Root passes ordinary permission checks, so a directory with its write bits off would not do.
    // Under /proc even root cannot create a directory, which makes each log open fail.
    env.WriteConfig("demo.tln", {"WebServer=N", "AutoPrint=N", "LogFileDir=/proc/no-such-dir"});
    CTolvaneApp app;
    StartupOptions opt = env.QuietStart();
    ASSERT_TRUE(app.InitInstance(opt));
    auto* chart = dynamic_cast<CPEView*>(app.MainFrame()->Splitter()->View(VIEW_REALTIME_GRAPH));
    ASSERT_NE(chart, nullptr);
    app.MainFrame()->OnCommand(ID_MONITOR_START);
    apptest::Pump(300);
    ASSERT_TRUE(Monitor() && Monitor()->IsMonitoring());
    ASSERT_NE(g_pIPStatView, nullptr);
    // Drops the notices from start-up, so the loop below judges what the reset itself reports.
    env.notifier.Clear();
    chart->SetResetWaits(500, 1500);
    chart->OnDailyReset();
    apptest::Pump(500);
    for (const auto& n : env.notifier.Notices())
        EXPECT_EQ(n.text.find("Open Failure"), std::string::npos) << n.text;
    EXPECT_FALSE(plat::FileExists(ListLogPath(g_pMainDoc, "netcon")));
    EXPECT_TRUE(Monitor() && Monitor()->IsMonitoring()) << "monitoring back";
    app.MainFrame()->OnCommand(ID_MONITOR_STOP);
    apptest::Pump(200);
}

// The reset's save on a disk that takes no file: nobody is there to answer, so the failure
// goes to the pane and a box nobody waits for, and monitoring comes back.
class ResetSave : public ::testing::TestWithParam<apptest::FailingDisk> {};

// Runs the same reset once per failing disk. The disk works through start-up and the start of
// monitoring, and fails just before the reset, so the save is what meets the error.
TEST_P(ResetSave, FailsWithoutABoxThatWaitsAndMonitoringComesBack)
{
    const apptest::FailingDisk& c = GetParam();
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    test::PrivateMounts mounts;
    // The configuration is written into this directory next, and a tmpfs mounted after that would
    // hide it.
    ASSERT_TRUE(c.Prepare(mounts, env.home())) << mounts.error();
    // The logs go elsewhere: only the save meets the disk.
    const std::string logs = env.dir.path() + "/logs";
    ::mkdir(logs.c_str(), 0755);
    const std::string tln = env.WriteConfig("demo.tln", {"WebServer=N", "AutoPrint=N", "LogFileDir=" + logs});
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    auto* chart = dynamic_cast<CPEView*>(app.MainFrame()->Splitter()->View(VIEW_REALTIME_GRAPH));
    ASSERT_NE(chart, nullptr);
    app.MainFrame()->OnCommand(ID_MONITOR_START);
    ASSERT_TRUE(test::PumpUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, test::ScaledMs(1000)));
    ASSERT_TRUE(c.Fail(mounts, env.home())) << mounts.error();
    env.notifier.Clear();
    chart->SetResetWaits(0, 200);
    chart->OnDailyReset();
    // Nothing is pumped between the reset's return and this check, so monitoring has to be back by
    // the time the call ends.
    EXPECT_TRUE(Monitor() && Monitor()->IsMonitoring()) << "monitoring back";
    // The box comes once the reset's waits are over.
    auto told = [&] {
        // A notice counts when it begins with "Save Failed - " and also carries the disk's reason,
        // such as "No space left on device"; another failure's text would not pass.
        for (const auto& n : env.notifier.Notices())
            if (n.text.rfind("Save Failed - ", 0) == 0 && n.text.find(c.reason) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(apptest::MainLoopUntil(told, test::ScaledMs(2000))) << "a box nobody waits for says why";
    // The streamed text is evaluated only when the expectation fails, so taking element 0 does not
    // touch an empty list.
    EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
    EXPECT_NE(app.MainFrame()->PaneText(PANE_MESSAGE).find("Save Failed"), std::string::npos)
        << app.MainFrame()->PaneText(PANE_MESSAGE);
    // The failed save must leave the program on the same configuration file.
    EXPECT_EQ(plat::ConfigPath(), tln);
    app.MainFrame()->OnCommand(ID_MONITOR_STOP);
    apptest::Pump(100);
}

// The name function makes the cases end in /ReadOnly and /Full instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Disks, ResetSave, ::testing::ValuesIn(apptest::kFailingDisks),
                         apptest::FailingDiskName);

} // namespace
