// The modem pager inside the program: COM2 is a socat pty with a scripted modem and paging
// service behind it; the page goes out while the cycle keeps pinging.
#include "AppTestSupport.h"
#include "../modem/SocatModem.h"
#include "app/MainFrame.h"
#include "monitor/CommandIds.h"
#include "monitor/AppLinks.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "modem/SMSTextView.h"
#include "monitor/MainDoc.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono;

using modemtest::SocatModem;

bool PortLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

const std::vector<std::pair<std::string, std::string>> kModemKeys = {
    {"SMSText", "Y"}, {"CommPort", "2"}, {"PagerDial", "5551234"}, {"PagerPassword", "secret"},
    {"ModemInit", ""}, {"WebServer", "N"}, {"AutoStart", "N"}, {"TimeInterval", "1 Seconds"}};

int Results()
{
    int n = 0;
    if (g_pMainDoc)
        for (int h = 0; h < g_pMainDoc->m_nHostCount; ++h)
            n += g_pMainDoc->m_hosts[h].m_nResults;
    return n;
}

TEST(ModemProgram, PageGoesOutOnCom2WhileMonitoringGoesOnAndDialSendsItAgain)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    SocatModem modem(env.dir.path());
    ASSERT_TRUE(modem.ready());
    test::WriteFile(env.home() + "/demo.tln", test::DemoConfig(kModemKeys));
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    EXPECT_TRUE(env.notifier.Notices().empty()) << env.notifier.Notices()[0].text;
    CMainFrame* f = app.MainFrame();
    auto* view = qobject_cast<CSMSTextView*>(f->Splitter()->View(VIEW_SMS_TEXT));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, g_pSMSTextView);
    ASSERT_TRUE(view->Terminal()->SerialWnd() && view->Terminal()->SerialWnd()->IsOpen());
    EXPECT_TRUE(PortLocked(modem.link()));

    f->OnCommand(ID_MONITOR_START, CommandSource::User);
    apptest::Pump(1500);
    ASSERT_TRUE((Monitor() && Monitor()->IsMonitoring()));
    const int before = Results();

    // What the alert channel will ask for; real timings.
    const std::string message = "Ping Failed : <N> Local Host         \n12/15/26 11:59PM   \n127.0.0.1";
    IModemPager* pager = g_pSMSTextView;
    EXPECT_TRUE(pager->modemPage("5550000", message));
    const std::string block = std::string("\x02") + "5550000\r" + message + "\r\x03" +
                              tap::Checksum("5550000\r" + message + "\r") + "\r";
    apptest::Pump(300);
    std::string wire = modem.wire();
    EXPECT_NE(wire.find("atdt5551234\r\r\r\x1bPG1secret\r" + block + "\x04\rath0\r"), std::string::npos) << wire;
    // The cycle ran on meanwhile (nothing paused it: that is the channel's part).
    EXPECT_TRUE((Monitor() && Monitor()->IsMonitoring()));
    EXPECT_GT(Results(), before + 5);

    // The operator's Dial sends the same page again.
    f->Splitter()->ShowView(0, 1, VIEW_SMS_TEXT, 100, 100);
    f->resize(866, 487);
    const size_t first = wire.size();
    view->DialButton()->click();
    EXPECT_TRUE(view->PageAccepted());
    apptest::Pump(300);
    wire = modem.wire();
    EXPECT_NE(wire.find(block, first), std::string::npos);
    EXPECT_EQ(view->Terminal()->Shown().find("secret"), std::string::npos);
    const QImage img = f->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/modem-view.png")));
    f->OnCommand(ID_MONITOR_STOP, CommandSource::User);
    apptest::Pump(300);
}

// The built program on COM2: it holds the port from start-up to exit and sends nothing unasked.
TEST(ModemProgram, BuiltProgramHoldsCom2UntilItEnds)
{
    test::TempDir home;
    SocatModem modem(home.path());
    ASSERT_TRUE(modem.ready());
    test::WriteFile(home.file("tolvane.tlk"), test::ReadFile(std::string(TOLVANE_BINARY_DIR) + "/home/tolvane.tlk"));
    test::WriteFile(home.file("demo.tln"), test::DemoConfig(kModemKeys));
    ::mkdir(home.file("run").c_str(), 0700);
    ::mkdir(home.file("cfg").c_str(), 0700);
    const std::string log = home.file("program.log");
    const pid_t pid = test::SpawnProgram(home, home.path());
    ASSERT_GT(pid, 0);

    bool locked = false;
    for (auto end = steady_clock::now() + seconds(20); !locked && steady_clock::now() < end;) {
        locked = PortLocked(modem.link());
        if (!locked)
            std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_TRUE(locked);
    std::this_thread::sleep_for(milliseconds(500));
    const test::ProgramEnd end = test::StopProgram(pid, 15000);
    EXPECT_TRUE(end.ended) << test::ReadFile(log);
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << test::ReadFile(log);
    EXPECT_FALSE(PortLocked(modem.link()));
    EXPECT_EQ(modem.wire(), "");
}

} // namespace
