/*
 * Builds the surroundings the application tests run in and starts the program there, either inside
 * the test process or as a separate one on an X display. Environment makes the directories and
 * points process-wide settings at them, so it has to exist before a configuration is written and
 * an application initialised. StartSized then writes demo.tln and initialises the application,
 * while StartOnDisplay hands its directories over through environment variables. Pump and
 * MainLoopUntil let queued work run between a test's steps.
 */
#include "AppTestSupport.h"
#include "TestMounts.h"
#include "VirtualDisplay.h"
#include "app/MainFrame.h"
#include "controls/ShortcutBar.h"

#include "platform/AppPaths.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <sched.h>
#include <sys/stat.h>

namespace apptest {

// The reasons are the system's own texts for EROFS and ENOSPC, so a test can look for them in the
// message of a failed save.
const FailingDisk kFailingDisks[2] = {{"ReadOnly", false, "Read-only file system"},
                                      {"Full", true, "No space left on device"}};

bool FailingDisk::Prepare(test::PrivateMounts& mounts, const std::string& dir) const
{
    // The tmpfs has to be there before the files, but a read-only mount made now would keep them
    // from being written, so that case waits for Fail.
    return !full || mounts.Tmpfs(dir, 256);
}

bool FailingDisk::Fail(test::PrivateMounts& mounts, const std::string& dir) const
{
    if (!full)
        return mounts.ReadOnly(dir);
    test::FillUp(dir);
    return true;
}

std::string TemplateText() { return test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/tolvane.tlk"); }

Environment::Environment()
{
    ::mkdir(home().c_str(), 0755);
    ::mkdir(runtime().c_str(), 0700);
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    plat::SetProgramDirectory(home());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path() + "/config"));
    plat::SetNotifier(&notifier);
}

Environment::~Environment()
{
    // The notifier is a member and dies after this body, so the global pointer to it is cleared
    // first.
    plat::SetNotifier(nullptr);
    plat::SetProgramDirectory("");
    plat::SetConfigPath("");
}

std::string Environment::WriteConfig(const std::string& name, const std::vector<std::string>& overrides) const
{
    std::string text = TemplateText();
    for (const std::string& kv : overrides) {
        // The key keeps its '=', so "WebServer=N" looks for "WebServer=" and cannot match a longer
        // key that starts the same. Each override needs an '='.
        const std::string key = kv.substr(0, kv.find('=') + 1);
        // The leading newline ties the match to the start of a line, so the same text further
        // along a line is left alone. A key that is not found is skipped silently.
        const size_t at = text.find("\n" + key);
        if (at == std::string::npos)
            continue;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, kv);
    }
    const std::string path = home() + "/" + name;
    test::WriteFile(path, text);
    return path;
}

void Environment::WriteDemoWithoutWebServer() const
{
    std::string demo = test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/demo.tln");
    const size_t at = demo.find("WebServer=Y");
    if (at != std::string::npos)
        demo.replace(at, 11, "WebServer=N");
    test::WriteFile(home() + "/demo.tln", demo);
}

StartupOptions Environment::QuietStart() const
{
    StartupOptions opt;
    opt.runtimeDir = runtime();
    opt.showSplash = false;
    return opt;
}

bool EnterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    // A new network namespace starts with its loopback down; the command inherits the namespace
    // from this thread and so acts on the new one.
    return test::Run("ip link set lo up") == 0;
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

bool MainLoopUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is asked before the clock, so one that already holds succeeds even with ms at
    // 0.
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        Pump(10);
    }
    return true;
}

CMainFrame* StartSized(CTolvaneApp& app, const Environment& env, const std::string& config, int width, int height)
{
    test::WriteFile(env.home() + "/demo.tln", config);
    if (!app.InitInstance(env.QuietStart()) || !app.MainFrame())
        return nullptr;
    app.MainFrame()->resize(width, height);
    Pump(200);
    return app.MainFrame();
}

bool NavItemSpot(CMainFrame* frame, int group, int item, QPoint& at)
{
    auto* bar = frame ? frame->findChild<CShortcutBar*>() : nullptr;
    QListWidget* list = bar ? bar->GroupList(group) : nullptr;
    if (!list || !list->item(item))
        return false;
    const QPoint centre = list->visualItemRect(list->item(item)).center();
    // The spot is written even when the item is scrolled out of view, so the caller has to go by
    // the result.
    at = list->viewport()->mapTo(frame, centre);
    return list->viewport()->rect().contains(centre);
}

bool StartOnDisplay(QProcess& program, const QString& display, const test::TempDir& dir, const std::string& config,
                    int width, int height, std::string& why)
{
    const std::string home = dir.file("home");
    for (const std::string& d : {home, dir.file("cfg"), dir.file("run")})
        if (test::Run("mkdir -p '" + d + "' && chmod 700 '" + d + "'") != 0) {
            why = "cannot make " + d;
            return false;
        }
    test::WriteFile(home + "/demo.tln", config);
    QProcessEnvironment env = test::DesktopEnvironment(display);
    env.insert("HOME", QString::fromStdString(dir.file("cfg")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.file("cfg")));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
    env.insert("TOLVANE_HOME", QString::fromStdString(home));
    test::SetShutdownMark(env, test::ShutdownMark(dir));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The environment and channel mode count for a start that follows them, so they are set first.
    // After this a false result can leave the process running, and ending it is up to the caller.
    program.start(QString(TOLVANE_BINARY_DIR) + "/tolvane", {});
    if (!program.waitForStarted(5000)) {
        why = "the program did not start";
        return false;
    }
    const test::XdoResult found = test::FindWindow(display, "demo.tln - Tolvane", test::ScaledMs(15000));
    if (!found) {
        why = "no main window: " + found.error;
        return false;
    }
    const QString wid = found.out.split('\n').first();
    if (!test::Xdo(display, {"windowsize", wid, QString::number(width), QString::number(height), "windowmove", wid, "0",
                             "0", "sleep", "1"})) {
        why = "the main window cannot be placed";
        return false;
    }
    return true;
}

} // namespace apptest
