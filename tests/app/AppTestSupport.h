#pragma once
// Shared set-up of the start-up, frame and navigation tests: a private program directory,
// settings store and runtime directory, a recording notifier, and a stand-in ping list.
#include "TestSupport.h"
#include "app/TolvaneApp.h"
#include "app/ViewTable.h"
#include "monitor/AppLinks.h"
#include "monitor/ViewBase.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace test {
class PrivateMounts;
}
class CMainFrame;
class QProcess;

namespace apptest {

// A stand-in for the ping list view: the monitor control while it lives; records its messages
// and keeps the running flag the way Start and Stop would.
class FakePingList : public QWidget, public IMessageTarget, public IMonitorControl, public CViewBase {
public:
    explicit FakePingList(QWidget* parent = nullptr) : QWidget(parent) {}
    bool StopAndWait() override
    {
        running = false;
        return true;
    }
    bool IsMonitoring() const override { return running.load(); }
    QObject* MessageTarget() override { return this; }
    void PingSelected() override { ++pings; }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(msg);
        if (msg == WM_PING_START)
            running = true;
        if (msg == WM_PING_STOP && wParam == 0)
            running = false;
        return 0;
    }
    int Count(UINT msg) const
    {
        int n = 0;
        for (UINT m : messages)
            n += m == msg;
        return n;
    }
    std::vector<UINT> messages;
    std::atomic<bool> running {false};
    int pings = 0;

private:
    plat::Registry<IMonitorControl>::Registration m_reg = MonitorControls().Add(this);
};

// A stand-in view that records the frame's commands it receives ("clear 1", "save 3 /p", ...).
class RecordingView : public QWidget, public CViewBase {
public:
    RecordingView(int id, std::vector<std::string>* calls, QWidget* parent) : QWidget(parent), m_id(id), m_calls(calls) {}
    void OnClear() override { Add("clear"); }
    void OnPrint() override { Add("print"); }
    void OnSaveAs(const std::string& path) override { Add("save", " " + path); }
    void OnEditCopy() override { Add("copy"); }
    void OnEditCut() override { Add("cut"); }
    void OnEditPaste() override { Add("paste"); }

private:
    void Add(const char* what, const std::string& more = {}) { m_calls->push_back(what + (" " + std::to_string(m_id)) + more); }
    int m_id;
    std::vector<std::string>* m_calls;
};

// Stand-in views for the ids make answers (null: the program's own view), while it lives.
class StandInViews : public IViewFactory {
public:
    using Make = std::function<QWidget*(int id, QWidget* parent)>;
    explicit StandInViews(Make make) : m_make(std::move(make)) {}
    QWidget* CreateView(int id, QWidget* parent, CMainDoc*) override { return m_make(id, parent); }

private:
    Make m_make;
    plat::Registry<IViewFactory>::Registration m_reg = ViewFactories().Add(this);
};

// A stand-in for a frame tool (the Setup sheet, a lookup dialog).
class StubTool : public IFrameTool {
public:
    StubTool(FrameTool tool, std::function<bool()> run) : m_tool(tool), m_run(std::move(run)) {}
    FrameTool Tool() const override { return m_tool; }
    bool Run() override { return m_run(); }

private:
    FrameTool m_tool;
    std::function<bool()> m_run;
    plat::Registry<IFrameTool>::Registration m_reg = FrameTools().Add(this);
};

class Environment {
public:
    Environment();
    ~Environment();
    std::string home() const { return dir.path() + "/home"; }
    std::string runtime() const { return dir.path() + "/run"; }
    // A configuration from the template with some keys replaced ("Key=Value" lines).
    std::string WriteConfig(const std::string& name, const std::vector<std::string>& overrides) const;
    // The demo configuration as "demo.tln" in the program directory, its web server off.
    void WriteDemoWithoutWebServer() const;
    // Start-up on this environment's runtime directory without the splash.
    StartupOptions QuietStart() const;
    test::TempDir dir;
    plat::RecordingNotifier notifier;
    plat::AppSession session;  // a test of its own: closing is clear until a shutdown sets it
};

// A directory that takes no file: a tmpfs filled up, or a read-only bind mount.
struct FailingDisk {
    const char* name;
    bool full;
    const char* reason;  // what a write there fails with
    // Before the files are laid out in dir (a tmpfs hides what was there).
    bool Prepare(test::PrivateMounts& mounts, const std::string& dir) const;
    // Once they are: from now on dir takes no file.
    bool Fail(test::PrivateMounts& mounts, const std::string& dir) const;
};
inline void PrintTo(const FailingDisk& d, std::ostream* os) { *os << d.name; }
// Both kinds, and their names for a parameterised test.
extern const FailingDisk kFailingDisks[2];
inline std::string FailingDiskName(const ::testing::TestParamInfo<FailingDisk>& i) { return i.param.name; }

std::string TemplateText();
// Moves the calling thread (and the threads it starts later) into a network namespace of its
// own with loopback up, so nothing a started program binds or resolves leaves the test. Root only.
bool EnterOwnNetwork();
// Dispatches events for ms milliseconds.
void Pump(int ms);
// Dispatches events as the main loop does (no pumping wait on the stack, so a box put off
// until idle shows) until pred holds or ms have passed; whether it holds.
bool MainLoopUntil(const std::function<bool()>& pred, int ms);

// The program started on env with config as its demo.tln, its frame sized width x height and
// laid out; null when it did not start.
CMainFrame* StartSized(CTolvaneApp& app, const Environment& env, const std::string& config, int width, int height);
// The centre of an item of the navigation bar's group in the frame's coordinates; false when
// the item is out of sight.
bool NavItemSpot(CMainFrame* frame, int group, int item, QPoint& at);

// The built program on an X display, with a program directory ("home", its demo.tln written
// from config), settings ("cfg") and runtime directory ("run") of its own in dir, its main
// window moved to the top left and sized width x height, its shutdown mark test::ShutdownMark(dir);
// why tells what failed.
bool StartOnDisplay(QProcess& program, const QString& display, const test::TempDir& dir, const std::string& config,
                    int width, int height, std::string& why);

} // namespace apptest
