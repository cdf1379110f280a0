// Start-up: the choice of the configuration file, the recent list, the eighteen views, and the
// real program started as a new user would start it.
#include "AppTestSupport.h"
#include "app/AboutDlg.h"
#include "controls/LinkLabel.h"
#include "monitor/CommandIds.h"
#include "app/FrameAccess.h"
#include "app/MainFrame.h"
#include "app/RecentFiles.h"
#include "app/SingleInstance.h"
#include "app/StartupChoice.h"
#include "app/TolvaneApp.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "platform/StatusPanes.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

// Checks start-up at three depths: the choice of the configuration file and the recent list called
// directly, the application object started inside the test process, and the built binary spawned
// as a process of its own. Every Environment supplies the home and runtime directories that such a
// start works in. In the in-process tests the application or the instance socket is served by the
// test's own thread, so a wait there has to pump the event loop; tests against the spawned binary
// may simply block or sleep. The in-process starts share global state such as the current
// document, the ping list and the view counters, so one application must be gone before the next
// begins.
extern char** environ;

namespace {

using apptest::Environment;

TEST(StartupChoice, MissingRecentFilesLeaveTheListAndTheNextIsOpened)
{
    Environment env;
    const std::string b = env.WriteConfig("b.tln", {});
    CRecentFileList list;
    list.Add(b);
    // Add puts its entry in front, so the missing file is the first candidate and b.tln is reached
    // only by passing over it.
    list.Add(env.home() + "/gone.tln");  // most recent, missing
    list.WriteList();
    const StartupChoice c = ChooseStartupConfiguration(list, env.home());
    EXPECT_TRUE(c.fromRecent);
    EXPECT_EQ(c.path, b);
    // A second list reads the stored settings again, which proves that the missing entry was
    // dropped there as well and not only in the object handed to the choice.
    CRecentFileList reread;
    reread.ReadList();
    EXPECT_EQ(reread.Entries(), std::vector<std::string> {b});
}

TEST(StartupChoice, DemoBeforeTemplateAndAnExistingUntitledIsNeverOverwritten)
{
    Environment env;
    // With no recent files the choice falls through to the files in the home directory. The steps
    // below build on each other's files, and demo.tln has to be written last because it wins over
    // the other two.
    CRecentFileList none;
    test::WriteFile(env.home() + "/tolvane.tlk", apptest::TemplateText());
    // Template only: copied to untitled.tln, byte for byte.
    StartupChoice c = ChooseStartupConfiguration(none, env.home());
    EXPECT_EQ(c.path, env.home() + "/untitled.tln");
    EXPECT_TRUE(c.copiedTemplate);
    EXPECT_EQ(test::ReadFile(c.path), apptest::TemplateText());
    // The user's own untitled.tln stays as it is.
    test::WriteFile(c.path, "[Configuration]\nHostName=mine\n");
    c = ChooseStartupConfiguration(none, env.home());
    EXPECT_FALSE(c.copiedTemplate);
    EXPECT_EQ(test::ReadFile(c.path), "[Configuration]\nHostName=mine\n");
    // demo.tln comes first.
    test::WriteFile(env.home() + "/demo.tln", apptest::TemplateText());
    EXPECT_EQ(ChooseStartupConfiguration(none, env.home()).path, env.home() + "/demo.tln");
}

TEST(RecentFiles, FourEntriesMostRecentFirst)
{
    Environment env;
    CRecentFileList list;
    // After "/e" the list holds e, d, c, b, since "/a" fell off as the fifth entry. Adding "/c"
    // again moves it to the front instead of storing it twice, which gives c, e, d, b.
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/c"})
        list.Add(p);
    EXPECT_EQ(list.Entries(), (std::vector<std::string> {"/c", "/e", "/d", "/b"}));
    list.WriteList();
    // Reads the stored key directly, bypassing the class, so the storage format is pinned too.
    // Stored names count from 1 while Entry() counts from 0: File1 is Entry(0).
    QSettings st(QSettings::NativeFormat, QSettings::UserScope, "Morvath Software", "Tolvane");
    EXPECT_EQ(st.value("Recent File List/File1").toString().toStdString(), "/c");
}

class InProcessStart : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running; TearDown still runs and then finds an
    // empty app pointer.
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "the program's own network namespace needs root";
        ASSERT_TRUE(apptest::EnterOwnNetwork());
        // The counters are not part of the application object, so starts made by earlier tests in
        // this process would otherwise add to the count of one that is expected for each view.
        ResetViewCreationCounts();
    }
    void TearDown() override { app.reset(); }
    // Passes args on as the command line, without a program name, and returns InitInstance's
    // verdict so that a refused start can be tested as well. make_unique builds the new
    // application before the assignment destroys the old one, so a test that starts more than once
    // must reset app in between, as WebServerPanes does.
    bool Start(std::vector<std::string> args = {})
    {
        StartupOptions opt;
        opt.args = std::move(args);
        opt.runtimeDir = env.runtime();
        app = std::make_unique<CTolvaneApp>();
        return app->InitInstance(opt);
    }
    // Declared before app and therefore destroyed after it: the directories and the notifier are
    // still there while the application shuts down.
    Environment env;
    std::unique_ptr<CTolvaneApp> app;
};

TEST_F(InProcessStart, EighteenViewsOnceEachInTheFixedOrderEndingWithThePingList)
{
    env.WriteConfig("demo.tln", {"WebServer=N", "HostName=demo"});
    std::vector<int> order;
    apptest::StandInViews views([&order](int id, QWidget* parent) -> QWidget* {
        // Null leaves this view to the program: the loop below still expects it to exist and to
        // have been created once. The return comes before the push, so its id is missing from the
        // recorded order.
        if (id == VIEW_PING_LIST)
            return nullptr;
        order.push_back(id);
        return CreatePlaceholderView(id, parent);
    });
    ASSERT_TRUE(Start());
    // Seventeen ids, 1 to 17 each once, in the order of creation; the ping list is the eighteenth
    // view and is checked by its count and pointer only.
    EXPECT_EQ(order, (std::vector<int> {15, 14, 17, 16, 13, 5, 4, 9, 12, 11, 7, 10, 8, 6, 3, 2, 1}));
    for (int id = 0; id < VIEW_COUNT; ++id) {
        EXPECT_EQ(ViewCreationCount(id), 1) << id;
        EXPECT_NE(app->MainFrame()->Splitter()->View(id), nullptr) << id;
    }
    EXPECT_EQ(app->MainFrame()->Splitter()->CurrentViewId(), VIEW_PING_LIST);
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "demo");
    EXPECT_EQ(plat::ConfigPath(), env.home() + "/demo.tln");
    EXPECT_TRUE(app->MainFrame()->isVisible());
    EXPECT_TRUE(app->MainFrame()->IsTimerRunning());
    EXPECT_EQ(app->RecentFiles().Entry(0), env.home() + "/demo.tln");
    EXPECT_TRUE(env.notifier.Notices().empty());
}

TEST_F(InProcessStart, FirstRowSelectedAndStartStopReachTheRealPingList)
{
    env.WriteConfig("demo.tln", {"WebServer=N", "ContinuousLoop=Y", "TimeInterval=1 Seconds"});
    ASSERT_TRUE(Start());
    ASSERT_NE(g_pPingListView, nullptr);
    EXPECT_GT(g_pPingListView->GetItemCount(), 0);
    EXPECT_EQ(g_pPingListView->GetSelectedRow(), 0);
    CMainFrame* f = app->MainFrame();
    EXPECT_TRUE(f->OnCommand(ID_MONITOR_START));
    // The command may return before monitoring is seen to run, so the loop pumps until it does,
    // for at most 100 rounds of 20 ms, about two seconds. The stop below is awaited the same way.
    for (int i = 0; i < 100 && !g_pPingListView->IsMonitoring(); ++i)
        apptest::Pump(20);
    ASSERT_TRUE(g_pPingListView->IsMonitoring());
    // Running: most commands are refused, Stop is let through.
    EXPECT_FALSE(f->IsCommandEnabled(ID_MONITOR_SETUP));
    EXPECT_FALSE(f->OnCommand(ID_MONITOR_START));
    EXPECT_TRUE(f->OnCommand(ID_MONITOR_STOP));
    for (int i = 0; i < 100 && g_pPingListView->IsMonitoring(); ++i)
        apptest::Pump(20);
    EXPECT_FALSE(g_pPingListView->IsMonitoring());
    EXPECT_TRUE(f->IsCommandEnabled(ID_MONITOR_SETUP));
}

TEST_F(InProcessStart, NoConfigurationAtAllSaysSoAndTheCommandLineDecides)
{
    const std::string named = env.WriteConfig("named.tln", {"WebServer=N", "HostName=named"});
    // The file named on the command line sits elsewhere: the program directory has nothing.
    const std::string elsewhere = env.dir.path() + "/named.tln";
    ASSERT_EQ(::rename(named.c_str(), elsewhere.c_str()), 0);
    ASSERT_TRUE(Start({elsewhere}));
    const auto notices = env.notifier.Notices();
    // The missing template is reported, yet the start succeeds, because the file from the command
    // line is opened after the notice.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Error! File Not Found - TOLVANE.TLK");
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "named");
}

TEST_F(InProcessStart, NoConfigurationAndAFileNamedThatCannotBeOpenedEndsTheStart)
{
    ASSERT_FALSE(Start({env.dir.path() + "/missing.tln"}));
    // A refused start leaves its exit status in the application object. Of the two notices only
    // the first has its text checked; it is the same one that a start without any configuration
    // gives when the named file does open.
    EXPECT_EQ(app->ExitCode(), 1);
    const auto notices = env.notifier.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "Error! File Not Found - TOLVANE.TLK");
}

TEST_F(InProcessStart, CommandLineIsIgnoredWhenTheProgramHasItsOwnFile)
{
    env.WriteConfig("demo.tln", {"WebServer=N", "HostName=demo"});
    // Both files exist and can be opened, so the host name alone tells which was used. An argument
    // counts only when the home directory offers no configuration, as in the two tests before.
    const std::string other = env.WriteConfig("other.tln", {"WebServer=N", "HostName=other"});
    ASSERT_TRUE(Start({other}));
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "demo");
}

TEST_F(InProcessStart, AutoStartGoesToTheTrayAndStartsMonitoring)
{
    env.WriteConfig("demo.tln", {"WebServer=N", "AutoStart=Y"});
    ASSERT_TRUE(Start());
    CMainFrame* f = app->MainFrame();
    EXPECT_TRUE(IsInTray());
    // Hidden and minimised are both accepted as being out of sight.
    EXPECT_TRUE(!f->isVisible() || f->isMinimized());
    // Gives the event loop time to begin monitoring; the start time in the status bar is the
    // evidence that it did.
    apptest::Pump(100);
    EXPECT_FALSE(f->PaneText(PANE_START_TIME).empty());
}

TEST_F(InProcessStart, MissingRecentFileFromTheMenuIsReportedAndStaysListed)
{
    env.WriteConfig("demo.tln", {"WebServer=N", "HostName=demo"});
    ASSERT_TRUE(Start());
    const std::string gone = env.home() + "/gone.tln";
    // Added last, so it becomes Entry(0), the one that the first menu item opens. A missing file
    // chosen from the menu keeps its place, whereas the choice at start-up removes it from the
    // list.
    app->AddToRecentFileList(gone);
    // Drops whatever the start reported, so the count below covers the menu command alone.
    env.notifier.Clear();
    app->MainFrame()->OnCommand(ID_FILE_MRU_FILE1);
    EXPECT_EQ(env.notifier.Notices().size(), 1u);
    EXPECT_EQ(app->RecentFiles().Entry(0), gone);
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "demo");
}

TEST_F(InProcessStart, WebServerPanes)
{
    // A port outside 1..65535 fails like a taken one.
    struct Case {
        std::string port;
        std::string remote;
        const char* http;
        std::uint32_t httpColour;
        // A single blank, not an empty text, is expected when Remote=N; with Remote=Y the pane
        // follows the outcome of the web server.
        const char* remotePane;
    } cases[] = {
        {std::to_string(test::FreePort()), "Y", "HTTP  OK", kPaneGreen, "Remote OK"},
        {"70000", "Y", "HTTP  Failed", kPaneRed, "Remote Failed"},
        {"0", "N", "HTTP  Failed", kPaneRed, " "},
    };
    for (const Case& c : cases) {
        env.WriteConfig("demo.tln", {"WebServer=Y", "WebPortNum=" + c.port, "Remote=" + c.remote});
        // The counter lives in env and outlasts each application, so it is cleared per case. The
        // expected colour also decides the expected beeps: one for red, none for green.
        env.notifier.beeps = 0;
        ASSERT_TRUE(Start());
        CMainFrame* f = app->MainFrame();
        EXPECT_EQ(f->PaneText(PANE_HTTP), c.http) << c.port;
        EXPECT_EQ(f->PaneColor(PANE_HTTP), c.httpColour) << c.port;
        EXPECT_EQ(f->PaneText(PANE_REMOTE), c.remotePane) << c.port;
        EXPECT_EQ(env.notifier.beeps, c.httpColour == kPaneRed ? 1 : 0) << c.port;
        app.reset();
    }
}

TEST(SingleInstance, ARuntimeDirectoryOthersMayWriteIsRefused)
{
    Environment env;
    ASSERT_EQ(::chmod(env.runtime().c_str(), 0777), 0);
    CSingleInstance inst(env.runtime());
    EXPECT_EQ(inst.Claim(100), CSingleInstance::Role::Failed);
    EXPECT_NE(inst.Error().find("writable by other users"), std::string::npos);
    ASSERT_EQ(::chmod(env.runtime().c_str(), 0700), 0);
    // The refused object is still alive here, so this claim also shows that a failed one holds
    // nothing that would block a later one.
    CSingleInstance ok(env.runtime());
    EXPECT_EQ(ok.Claim(100), CSingleInstance::Role::Primary);
}

// ---- the single-instance socket against clients that hold on or never read ----

// The first start, ready, answering "shown" and counting the requests.
struct FirstInstance {
    explicit FirstInstance(const std::string& dir) : inst(dir)
    {
        // A constructor cannot use ASSERT, so the result is kept and each test has to check
        // claimed before it goes on.
        claimed = inst.Claim(100) == CSingleInstance::Role::Primary;
        // Set before SetReady, so no request can be served without a handler. It captures this, so
        // the object must stay where it was built.
        inst.onOpenRequest = [this] {
            ++opens;
            return true;
        };
        inst.SetReady();
    }
    // A later start's request, its answer read while this thread serves it ("" when none).
    std::string AskOpen()
    {
        // Client and server share this thread. The connect completes in the socket's backlog
        // without the server's help, but the answer needs the server to run, so the wait goes
        // through the main loop; a blocking waitForReadyRead would stop the very side that has to
        // answer.
        QLocalSocket sock;
        sock.connectToServer(QString::fromStdString(inst.SocketPath()));
        if (!sock.waitForConnected(2000))
            return "";
        sock.write("open\n");
        sock.flush();
        apptest::MainLoopUntil([&] { return sock.canReadLine(); }, test::ScaledMs(2000));
        return sock.readLine().trimmed().toStdString();
    }
    CSingleInstance inst;
    bool claimed = false;
    int opens = 0;
};

bool Readable(int fd)
{
    // With a zero timeout this only looks. poll also reports a hang-up or an error, so a
    // connection closed by the peer counts as readable; a negative descriptor is ignored and gives
    // false.
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// n connections to path held by a child process, so the server's descriptors are the test
// process's own; asked, the child tells how many the server still holds open.
class IdleClients {
public:
    // Forks a child that opens all connections, writes one byte to say it is through, and then
    // answers each byte it receives with a count as an int. If a pipe or the fork fails, m_pid
    // stays at or becomes -1 and WaitConnected returns false.
    IdleClients(const std::string& path, int n) : m_fds(static_cast<size_t>(n), -1)
    {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // The copy stops one byte short of the array and addr starts zeroed, so the path stays
        // terminated.
        std::memcpy(addr.sun_path, path.c_str(), std::min(path.size(), sizeof addr.sun_path - 1));
        int down[2], up[2];
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here: the parent has threads.
            ::close(down[1]);
            ::close(up[0]);
            for (int& fd : m_fds) {
                fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const timeval tv {2, 0};  // a backlog that stays full ends the connect
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
                    ::close(fd);
                    // Marks a connection that was not made; the count below passes over it.
                    fd = -1;
                }
            }
            char c = 'd';
            if (::write(up[1], &c, 1) != 1)
                ::_exit(1);
            // Runs until the parent closes its end of the pipe. That end of file can only arrive
            // because the child closed its own inherited copy of the writing end first.
            while (::read(down[0], &c, 1) == 1) {
                int open = 0;
                for (int fd : m_fds) {
                    char b;
                    // Nothing to read means open and idle, and waiting data means open too.
                    // Readable with recv giving 0 or an error means the server has closed it.
                    // MSG_PEEK leaves the data in place, so counting changes nothing.
                    if (fd >= 0 && (!Readable(fd) || ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0))
                        ++open;
                }
                if (::write(up[1], &open, sizeof open) != sizeof open)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        m_down = down[1];
        m_up = up[0];
    }
    ~IdleClients()
    {
        ::close(m_down);
        ::close(m_up);
        if (m_pid <= 0)
            return;
        // Closing the pipe ends a child that waits for a question. One still busy connecting does
        // not look at the pipe, so after 250 rounds of 20 ms, five seconds, it is killed; either
        // way it is reaped.
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Serves (pumps) until every connection was made or failed.
    bool WaitConnected(int ms) { return m_pid > 0 && apptest::MainLoopUntil([&] { return Readable(m_up); }, ms); }
    // How many of the connections the server holds open; -1 without an answer.
    int OpenOnes(int ms)
    {
        char c = 0;
        // The read takes the child's "through" byte, which WaitConnected only polled for, and the
        // write sends the question. So this works once per object and only after WaitConnected
        // succeeded; otherwise the read would block without serving the socket.
        if (::read(m_up, &c, 1) != 1 || ::write(m_down, &c, 1) != 1)
            return -1;
        int open = -1;
        // The child may answer at once or late; the pumping keeps the server running meanwhile, so
        // closes that are still due can happen.
        if (!apptest::MainLoopUntil([&] { return Readable(m_up); }, ms) || ::read(m_up, &open, sizeof open) != sizeof open)
            return -1;
        return open;
    }

private:
    std::vector<int> m_fds;
    pid_t m_pid = -1;
    int m_down = -1, m_up = -1;
};

int HighestDescriptor()
{
    // The directory being listed has a descriptor of its own, which shows up in the listing, so
    // the result can be that number although it is closed again on return.
    int top = -1;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        top = std::max(top, std::atoi(e.path().filename().c_str()));
    return top;
}

// The process left with spare free descriptors while it lives: its limit lowered to a few
// above the highest open one, the free numbers below that taken by fillers.
class FewDescriptors {
public:
    explicit FewDescriptors(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        const int top = HighestDescriptor();
        // open hands out the lowest free number, so the first one above top proves that no gap is
        // left below. With top 40 and spare 3, the free numbers up to 40 are filled, 41 is closed
        // again, and the limit becomes 44, leaving 41, 42 and 43.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            if (fd > top) {
                ::close(fd);
                break;
            }
            m_fillers.push_back(fd);
        }
        // Only the soft limit changes; the hard one is copied from the old values, so the soft
        // limit can be raised again later.
        rlimit low = m_old;
        low.rlim_cur = static_cast<rlim_t>(top + 1 + spare);
        m_ok = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~FewDescriptors() { Restore(); }
    void Restore()
    {
        // Clearing the flag and the list makes a second call do nothing, so the destructor may
        // follow an explicit Restore.
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
        m_ok = false;
        for (int fd : m_fillers)
            ::close(fd);
        m_fillers.clear();
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    std::vector<int> m_fillers;
    bool m_ok = false;
};

// Hundreds of idle connections: at most the bound stay held, the oldest going first; a process
// out of descriptors (spare 3, fewer than the bound) waits and accepts again; either way the
// socket stays and a later start is answered at once.
TEST(SingleInstance, IdleConnectionsAreBoundedAndRunningOutOfDescriptorsKeepsTheSocket)
{
    // The first round leaves descriptors to spare, so only the server's own bound can hold the
    // number down; in the second the descriptors run out before that bound is reached.
    for (const int spare : {CSingleInstance::kMaxConnections * 4, 3}) {
        apptest::Environment env;
        FirstInstance first(env.runtime());
        ASSERT_TRUE(first.claimed) << first.inst.Error();
        IdleClients clients(first.inst.SocketPath(), 200);
        {
            // Lowered after the fork, so the child keeps the old limit for its 200 sockets and
            // just the server's process runs short. The block ends before the checks because
            // AskOpen needs a descriptor in this process for its own socket.
            FewDescriptors few(spare);
            ASSERT_TRUE(few.ok());
            ASSERT_TRUE(clients.WaitConnected(test::ScaledMs(30000))) << spare;
            apptest::Pump(300);  // the last ones in the backlog
        }
        const int open = clients.OpenOnes(test::ScaledMs(5000));
        // OpenOnes gives -1 when no answer came, which would pass the upper bound below unnoticed.
        EXPECT_GE(open, 0) << spare;
        EXPECT_LE(open, CSingleInstance::kMaxConnections) << spare;
        EXPECT_TRUE(plat::FileExists(first.inst.SocketPath())) << spare;
        EXPECT_EQ(first.AskOpen(), "shown") << spare;
        // Exactly one request: the idle connections never sent any, so none of them may have
        // reached the handler.
        EXPECT_EQ(first.opens, 1) << spare;
    }
}

// A client that asks again and again and never reads its answers is ended once they pile up
// past the bound; the next start is answered.
TEST(SingleInstance, AClientThatNeverReadsIsEndedPastTheBound)
{
    apptest::Environment env;
    FirstInstance first(env.runtime());
    ASSERT_TRUE(first.claimed) << first.inst.Error();
    const std::string path = first.inst.SocketPath();
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, because the server runs on this same thread: a send that waited for room in a
    // full buffer would never let it read.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "open\n";
    // 16 MiB in blocks of at most 5000 bytes. This and the time limit end the loop if the server
    // never closes the connection, and the test then fails with the totals.
    constexpr size_t kMaxSent = 16u << 20;
    size_t sent = 0;
    bool ended = false;
    QElapsedTimer t;
    t.start();
    while (!ended && sent < kMaxSent && t.elapsed() < test::ScaledMs(20000)) {
        // Sending to a closed connection raises SIGPIPE by default, which would end the test
        // process; MSG_NOSIGNAL turns it into an error return. A full buffer is no end, just a
        // reason to pump and try again.
        const ssize_t n = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            ended = true;  // the server closed its end
        apptest::Pump(1);
    }
    ::close(fd);
    EXPECT_TRUE(ended) << sent << " bytes sent, " << first.opens << " answered";
    EXPECT_GT(first.opens, 0);
    // The flooding client's requests are counted too, so the later start is measured from here.
    const int before = first.opens;
    EXPECT_EQ(first.AskOpen(), "shown");
    EXPECT_EQ(first.opens, before + 1);
}

TEST(AboutBox, NameVersionAndMaker)
{
    CAboutDlg dlg;
    QStringList texts;
    // Finds labels at any depth, so the check does not depend on the dialog's layout.
    for (QLabel* l : dlg.findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    EXPECT_TRUE(texts.contains("Tolvane"));
    EXPECT_TRUE(texts.contains("Version 3.8"));
    EXPECT_TRUE(texts.contains("Morvath Software"));
}

TEST(AboutBox, LinksTheProgramDirectoryAsAFileAddress)
{
    test::TempDir home;
    plat::SetProgramDirectory(home.path());
    CAboutDlg dlg;
    auto* link = dlg.findChild<CLinkLabel*>("link");
    // Undone before the first ASSERT, which would leave the function early and carry the temporary
    // directory's path into later tests. The dialog was built while the path was set, and its link
    // must keep it.
    plat::SetProgramDirectory("");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetURL(), "file://" + home.path());
    EXPECT_EQ(link->text().toStdString(), link->GetURL());
}

// ---- the real program ----

struct Program {
    // -1 when there is no process to signal or reap. Wait sets it back once it has collected the
    // status, so the destructor cannot signal a number that the system may have given to another
    // process.
    pid_t pid = -1;
    int Wait(int timeoutMs)  // exit status, or -1 when still running after the time
    {
        // The first look comes before any sleep, so Wait(0) asks once whether the process still
        // runs. Wait must not be called again after it returned a status.
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                // An end by signal is told apart from a normal exit in the shell's manner:
                // SIGTERM, 15, gives 143, so a check for 0 fails on it.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    ~Program()
    {
        // A test that fails half way still ends its process: first by request, then after three
        // seconds by force.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            if (Wait(3000) < 0) {
                ::kill(pid, SIGKILL);
                Wait(1000);
            }
        }
    }
};

// Starts the binary as a new user in its own network namespace (its web server binds nothing
// shared), with private HOME, XDG directories and program directory, and the shutdown mark given.
pid_t Launch(const Environment& env, const std::string& mark = {})
{
    const std::string bin = std::string(TOLVANE_BINARY_DIR) + "/tolvane";
    // The complete environment of the new process: nothing is inherited from the test's own,
    // except the sanitizer options copied below.
    std::vector<std::string> vars = {
        "TOLVANE_HOME=" + env.home(), "HOME=" + env.dir.path(), "XDG_CONFIG_HOME=" + env.dir.path() + "/config",
        "XDG_RUNTIME_DIR=" + env.runtime(), "QT_QPA_PLATFORM=offscreen", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
    };
    // A sanitizer run's options (its suppressions) reach the program too.
    for (const char* keep : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* v = std::getenv(keep))
            vars.push_back(std::string(keep) + "=" + v);
    if (!mark.empty())
        vars.push_back(test::ShutdownMarkSetting(mark));
    // Collected only after the last push_back, since a growing vector moves its strings and would
    // leave these pointers dangling. vars must also live until the spawn call returns.
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string unshare = "/usr/bin/unshare", n = "-n";
    // unshare -n replaces itself with the program instead of forking, so the pid returned is the
    // program's own and signals and waits reach it directly.
    std::vector<char*> argv = {unshare.data(), n.data(), const_cast<char*>(bin.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, unshare.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

bool WaitForFile(const std::string& path, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        // Tells that the path exists, not that anyone listens there; the stale socket test has to
        // connect instead, because its file is there from the start.
        if (plat::FileExists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Program, NewUserGetsTheTemplateAsUntitledAndASecondStartHandsOver)
{
    ASSERT_TRUE(test::IsRoot()) << "the program runs in its own network namespace";
    Environment env;
    test::WriteFile(env.home() + "/tolvane.tlk", apptest::TemplateText());
    Program first;
    first.pid = Launch(env);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitForFile(env.runtime() + "/tolvane.sock", test::ScaledMs(10000)));
    // The socket may appear before the configuration has been chosen, so the copy is awaited
    // separately.
    ASSERT_TRUE(WaitForFile(env.home() + "/untitled.tln", test::ScaledMs(10000)));
    EXPECT_EQ(test::ReadFile(env.home() + "/untitled.tln"), apptest::TemplateText());

    // How soon the second start is over is bounded; the exit work after it (the sanitizers'
    // checks) only has to pass.
    Program second;
    const std::string mark = env.dir.path() + "/second.mark";
    const int bound = test::ScaledMs(2000);
    QElapsedTimer t;
    t.start();
    second.pid = Launch(env, mark);
    ASSERT_GT(second.pid, 0);
    EXPECT_TRUE(test::WaitShutdownMark(mark, bound));
    EXPECT_LT(t.elapsed(), bound);
    EXPECT_EQ(second.Wait(test::ScaledMs(60000)), 0);
    EXPECT_EQ(first.Wait(0), -1);  // the first one runs on

    // Asked to show itself, the first window answers that it is on show.
    QLocalSocket sock;
    sock.connectToServer(QString::fromStdString(env.runtime() + "/tolvane.sock"));
    ASSERT_TRUE(sock.waitForConnected(2000));
    sock.write("open\n");
    // Blocking is fine here because the server is another process, unlike in AskOpen.
    ASSERT_TRUE(sock.waitForReadyRead(2000));
    EXPECT_EQ(sock.readLine().trimmed().toStdString(), "shown");
    sock.disconnectFromServer();

    // Ends in order on a termination request.
    ::kill(first.pid, SIGTERM);
    // Status 0 shows that the signal was handled; dying from it would give 143.
    EXPECT_EQ(first.Wait(test::ScaledMs(5000)), 0);
}

TEST(Program, TwoSimultaneousStartsCannotBothWin)
{
    ASSERT_TRUE(test::IsRoot());
    Environment env;
    env.WriteConfig("demo.tln", {"WebServer=N"});
    Program a, b;
    a.pid = Launch(env);
    b.pid = Launch(env);
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    ASSERT_TRUE(WaitForFile(env.runtime() + "/tolvane.sock", test::ScaledMs(10000)));
    // One of them hands over and ends with 0; the other runs on.
    int ended = -1;
    // Wait(50) looks at 0, 20 and 40 ms and gives up after about 60, so a round over both programs
    // takes some 120 ms. ScaledMs stretches the number of rounds here, not a time.
    for (int i = 0; i < test::ScaledMs(100) && ended < 0; ++i) {
        const int ra = a.Wait(50);
        if (ra >= 0) {
            EXPECT_EQ(ra, 0);
            ended = 0;
            break;
        }
        const int rb = b.Wait(50);
        if (rb >= 0) {
            EXPECT_EQ(rb, 0);
            ended = 1;
        }
    }
    ASSERT_GE(ended, 0) << "neither start gave way";
    // Leaves the survivor time to end as well, should both have given way to each other.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ((ended == 0 ? b : a).Wait(0), -1);
}

TEST(Program, StaleSocketOfACrashedRunIsTakenOverAndUntitledIsKept)
{
    ASSERT_TRUE(test::IsRoot());
    Environment env;
    test::WriteFile(env.home() + "/tolvane.tlk", apptest::TemplateText());
    const std::string mine = "[Configuration]\nHostName=kept\nWebServer=N\nAutoStart=Y\n";
    test::WriteFile(env.home() + "/untitled.tln", mine);
    // An ordinary file at the socket's path, so nothing can connect until the program has replaced
    // it.
    test::WriteFile(env.runtime() + "/tolvane.sock", "");  // left behind by a crash
    {
        Program p;
        p.pid = Launch(env);
        ASSERT_GT(p.pid, 0);
        QLocalSocket sock;
        bool connected = false;
        // The file's presence says nothing here, so the test retries the connection until the
        // program listens.
        for (int i = 0; i < 100 && !connected; ++i) {
            sock.connectToServer(QString::fromStdString(env.runtime() + "/tolvane.sock"));
            connected = sock.waitForConnected(100);
            if (!connected)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(connected);
        // AutoStart put the window in the tray; the hand-over brings it back.
        sock.write("open\n");
        ASSERT_TRUE(sock.waitForReadyRead(3000));
        EXPECT_EQ(sock.readLine().trimmed().toStdString(), "shown");
        ::kill(p.pid, SIGKILL);  // crash: the lock goes with the process, the socket file stays
        // Reaps the killed process, so that it and its lock are gone before the next start looks
        // for them.
        p.Wait(3000);
    }
    Program again;
    again.pid = Launch(env);
    ASSERT_GT(again.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A start that hands over ends with status 0, so still running after the pause means that this
    // one became the first instance.
    EXPECT_EQ(again.Wait(0), -1) << "the second run must take over, not hand over to nobody";
    EXPECT_EQ(test::ReadFile(env.home() + "/untitled.tln"), mine);
}

} // namespace

// Temporary files that a killed rewrite left in the program and log directories are gone
// once start-up is through; other dot-files stay.
TEST_F(InProcessStart, StaleTemporaryFilesOfRewritesAreRemoved)
{
    // Kept outside the home directory, so the clean-up has to cover the configured log directory
    // as well.
    const std::string logs = env.dir.path() + "/logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0755), 0);
    env.WriteConfig("demo.tln", {"WebServer=N", "LogFileDir=" + logs});
    // The names share a leading dot, the name of the file being rewritten, the marker ".tlvtmp."
    // and a suffix of six characters.
    const std::vector<std::string> stale = {env.home() + "/.demo.tln.tlvtmp.a1B2c3", env.home() + "/.pinglist.htm.tlvtmp.Zz9900",
                                            logs + "/.graph.log.tlvtmp.QwErTy"};
    for (const std::string& s : stale)
        test::WriteFile(s, "half");
    // Has the leading dot but not the marker, so it catches a clean-up that matches too much.
    test::WriteFile(env.home() + "/.keep", "k");
    // Nothing is pumped between the start and the checks, so the removal must be finished when
    // InitInstance returns.
    ASSERT_TRUE(Start());
    for (const std::string& s : stale)
        EXPECT_FALSE(plat::FileExists(s)) << s;
    EXPECT_TRUE(plat::FileExists(env.home() + "/.keep"));
}
