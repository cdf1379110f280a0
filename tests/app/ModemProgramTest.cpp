// The modem pager inside the program: COM2 is a socat pty with a scripted modem and paging
// service behind it; the page goes out while the cycle keeps pinging.
#include "AppTestSupport.h"
#include "TestNet.h"
#include "../modem/SocatModem.h"
#include "app/MainFrame.h"
#include "monitor/CommandIds.h"
#include "monitor/AppLinks.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "modem/SMSTextView.h"
#include "monitor/FailPingListView.h"
#include "monitor/MainDoc.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// The built program in home, paging the silent 127.0.0.5 through COM2 as soon as it fails.
// The tests bound its end: the sanitizers' work at the exit is left out.
pid_t SpawnPager(const test::TempDir& home)
{
    test::WriteFile(home.file("tolvane.tlk"), test::ReadFile(std::string(TOLVANE_BINARY_DIR) + "/home/tolvane.tlk"));
    test::WriteFile(home.file("demo.tln"),
                    test::DemoConfig({{"Retry", "1"}, {"SMSText", "Y"}, {"CommPort", "2"}, {"PagerDial", "5551234"},
                                      {"PagerPassword", ""}, {"ModemInit", ""}, {"AutoStart", "Y"},
                                      {"WebServer", "N"}, {"WebPageOnly", "Y"}, {"ContinuousLoop", "Y"},
                                      {"TimeInterval", "1 Seconds"}, {"IP000", "127.0.0.5~web1~N~0~0~High"},
                                      {"IP001", ""}, {"IP002", ""}, {"IP003", ""}, {"CP000", "777"}}));
    ::mkdir(home.file("run").c_str(), 0700);
    ::mkdir(home.file("cfg").c_str(), 0700);
    return test::SpawnProgram(home, home.path(), "offscreen");
}

// A network of its own where 127.0.0.5 answers no echo, for the calling thread's scope.
struct SilentHostNet {
    SilentHostNet()
    {
        ok = net.ok() &&
             test::Run("ip netns exec " + net.name() + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1") == 0;
        scope = std::make_unique<test::NetnsScope>(net.name());
        ok = ok && scope->ok();
    }
    test::LoopbackNet net;
    std::unique_ptr<test::NetnsScope> scope;
    bool ok = false;
};

// The sanitizers' allocators keep memory (the freed in quarantine, the shadow): under them the
// resident size says nothing about what the program holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

long RssKb(pid_t pid)
{
    const std::string status = test::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// SIGTERM while the built program pages a host that does not answer, at moments spread over
// the page's states and step waits: each time the program ends within 2 s (scaled) with status 0, and
// nothing it writes notes a failure the exit caused. Five programs at a time, each with its own
// modem.
TEST(ModemProgram, SigtermDuringAPageEndsTheProgramWithinTwoSecondsAndNotesNoFailure)
{
    ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
    SilentHostNet net;
    ASSERT_TRUE(net.ok);
    constexpr int kTries = 20, kAtOnce = 5;
    struct Try {
        std::unique_ptr<test::TempDir> home;
        std::unique_ptr<SocatModem> modem;
        pid_t pid = -1;
        milliseconds delay {0};
        steady_clock::time_point pageAt, termAt;
        bool ended = false;
        int status = 0;
        long tookMs = -1;
    };
    for (int first = 0; first < kTries; first += kAtOnce) {
        std::vector<Try> tries(kAtOnce);
        for (int i = 0; i < kAtOnce; ++i) {
            Try& t = tries[static_cast<size_t>(i)];
            // The whole page takes about 23 s with its real step waits.
            t.delay = milliseconds(((first + i) * 1123) % 22000);
            t.home = std::make_unique<test::TempDir>();
            t.modem = std::make_unique<SocatModem>(t.home->path());  // names COM2 for this spawn
            ASSERT_TRUE(t.modem->ready());
            t.pid = SpawnPager(*t.home);
            ASSERT_GT(t.pid, 0);
        }
        const auto deadline = steady_clock::now() + milliseconds(test::ScaledMs(60000));
        for (int left = kAtOnce; left > 0 && steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(milliseconds(20));
            const auto now = steady_clock::now();
            left = 0;
            for (Try& t : tries) {
                if (t.ended)
                    continue;
                ++left;
                if (t.pageAt == steady_clock::time_point()) {
                    if (t.modem->wire().find("ath0\r") != std::string::npos)
                        t.pageAt = now;  // the page has begun
                } else if (t.termAt == steady_clock::time_point()) {
                    if (now - t.pageAt >= t.delay) {
                        t.termAt = now;
                        ::kill(t.pid, SIGTERM);
                    }
                } else if (::waitpid(t.pid, &t.status, WNOHANG) == t.pid) {
                    t.ended = true;
                    if (t.tookMs < 0)
                        t.tookMs = duration_cast<milliseconds>(now - t.termAt).count();
                } else if (t.tookMs < 0 && ::access(test::ShutdownMark(*t.home).c_str(), F_OK) == 0) {
                    // The shutdown is over; the exit work after it (the sanitizers' checks) is
                    // not timed, only has to pass.
                    t.tookMs = duration_cast<milliseconds>(now - t.termAt).count();
                } else if (now - t.termAt > milliseconds(test::ScaledMs(10000))) {
                    ::kill(t.pid, SIGKILL);
                    ::waitpid(t.pid, &t.status, 0);
                    t.ended = true;
                }
            }
        }
        for (Try& t : tries) {
            SCOPED_TRACE("SIGTERM " + std::to_string(t.delay.count()) + " ms into the page");
            if (!t.ended) {
                ::kill(t.pid, SIGKILL);
                ::waitpid(t.pid, &t.status, 0);
            }
            const std::string log = test::ReadFile(t.home->file("program.log"));
            EXPECT_NE(t.pageAt, steady_clock::time_point()) << log;
            EXPECT_GE(t.tookMs, 0) << log;
            EXPECT_LE(t.tookMs, test::ScaledMs(2000)) << log;
            EXPECT_TRUE(WIFEXITED(t.status) && WEXITSTATUS(t.status) == 0) << t.status << log;
            std::string noted;
            test::Run("grep -rF --include='*.htm' --include='*.shtml' --include='*.log' --exclude=program.log "
                      "' Pager(Modem) Failed' " + t.home->path(), &noted);
            EXPECT_EQ(noted, "");
        }
    }
}

// A modem that floods "OK" while the built program pages: the dialogue walks on to the dial
// and stops there, the program's memory stays put, and SIGTERM still ends it within 2 s.
TEST(ModemProgram, AFloodingModemDuringAPageHoldsMemoryAndSigtermStillEndsTheProgram)
{
    ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
    SilentHostNet net;
    ASSERT_TRUE(net.ok);
    test::TempDir home;
    SocatModem modem(home.path(), "OK");
    ASSERT_TRUE(modem.ready());
    const pid_t pid = SpawnPager(home);
    ASSERT_GT(pid, 0);
    const std::string log = home.file("program.log");
    bool dialled = false;
    for (auto end = steady_clock::now() + milliseconds(test::ScaledMs(40000)); !dialled && steady_clock::now() < end;) {
        std::this_thread::sleep_for(milliseconds(100));
        dialled = modem.wire().find("atdt5551234\r") != std::string::npos;
    }
    long rssStart = RssKb(pid), rssEnd = -1;
    if (dialled) {
        std::this_thread::sleep_for(seconds(5));
        rssEnd = RssKb(pid);
    }
    const test::ProgramEnd end = test::StopProgram(pid, 10000, test::ShutdownMark(home));
    const int took = end.tookMs;
    ASSERT_TRUE(dialled) << modem.wire() << test::ReadFile(log);
    EXPECT_EQ(modem.wire(), "ath0\rat\rat&f0e0q0v1x4&d2&b1&k0&m0&n2\ratdt5551234\rath0\r");
    EXPECT_GT(rssStart, 0);
    if (kResidentSizeTells) {
        EXPECT_LE(rssEnd - rssStart, 10 * 1024) << rssStart << " kB after the dial, " << rssEnd << " kB 5 s later";
    }
    EXPECT_TRUE(end.ended) << test::ReadFile(log);
    EXPECT_LE(took, test::ScaledMs(2000));
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
}

// The whole program with the modem pager on and nothing behind COM2, one host silent and
// alerting at every failure: each page fails at once with its note, and the answering host's
// echo requests keep coming at the cycle's rate (a pass, the alert's ten ticks, the interval),
// never held for a page's 60-70 s dialogue. No box waits for anyone.
TEST(ModemProgram, WithTheModemPortMissingTheAnsweringHostIsPingedAtItsRate)
{
    ASSERT_TRUE(test::IsRoot());
    test::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    test::NetnsScope scope(net.client());
    ASSERT_TRUE(scope.ok());
    apptest::Environment env;
    const std::string missing = env.dir.path() + "/no-such-port";
    ::setenv("TOLVANE_COM2", missing.c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("TOLVANE_COM2"); }
    } unset;
    const std::string up = test::TestNet::kTargetAddr, down = test::TestNet::kSilentAddr;
    test::WriteFile(env.home() + "/demo.tln",
                    test::DemoConfig({{"SMSText", "Y"}, {"CommPort", "2"}, {"PagerDial", "5551234"},
                                      {"Retry", "1"}, {"NotifyEveryFail", "Y"}, {"ContinuousLoop", "Y"},
                                      {"TimeInterval", "1 Seconds"}, {"AutoStart", "Y"}, {"WebServer", "N"},
                                      {"WebPageOnly", "Y"}, {"IP000", up + "~up~N~0~0~Normal"},
                                      {"IP001", down + "~down~N~0~0~High"}, {"IP002", ""}, {"IP003", ""},
                                      {"CP001", "777"}}));
    auto requests = [&] { return test::TestNet::SnmpCounter(net.target(), "IcmpMsg:", "InType8"); };
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    ASSERT_TRUE(apptest::MainLoopUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, test::ScaledMs(2000)));
    ASSERT_NE(g_pFailPingListView, nullptr);
    ASSERT_TRUE(apptest::MainLoopUntil([] { return g_pFailPingListView->GetRowCount() >= 1; }, test::ScaledMs(10000)));
    const long before = requests();
    // A pass takes about 13 s: in 40 s three more requests, at least two under load; a page
    // that held the cycle would let one through at most.
    apptest::MainLoopUntil([] { return false; }, test::ScaledMs(40000));
    EXPECT_GE(requests() - before, 2) << "echo requests to the answering host in 40 s";
    EXPECT_TRUE(Monitor() && Monitor()->IsMonitoring());
    const int rows = g_pFailPingListView->GetRowCount();
    EXPECT_GE(rows, 2);
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(g_pFailPingListView->GetItemText(r, 1), "down");
        EXPECT_EQ(g_pFailPingListView->GetItemText(r, 5), " Pager(Modem) Failed");
    }
    const auto notices = env.notifier.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "* * * Failure! - Unable to Initialize Comm Port 2 * * *\n");
    EXPECT_TRUE(env.notifier.Waited().empty());
    app.MainFrame()->OnCommand(ID_MONITOR_STOP, CommandSource::User);
    apptest::Pump(300);
}

} // namespace
