#pragma once
// Helpers shared by the test programs.
#include <string>

#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "platform/StatusPanes.h"

#include <functional>
#include <mutex>
#include <sys/types.h>
#include <utility>
#include <vector>

class QMessageBox;

namespace test {

// The factor every wall-clock bound in a test takes: TOLVANE_TEST_TIME_SCALE, at least 1. The
// sanitizer runs set it; a bound that states a behaviour holds there as it does in a plain build.
double TimeScale();
// ms times TimeScale().
int ScaledMs(int ms);

// A fresh directory under /tmp, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// Runs a shell command; returns its exit status and, when out is given, its standard output.
int Run(const std::string& cmd, std::string* out = nullptr);
bool IsRoot();
// The command that runs one disabled test of this very program ("Suite.DISABLED_Name") alone,
// for a child with another environment (a namespace, a locale).
std::string DisabledTestCommand(const std::string& name);

// Whether process pid exists and has not ended: one that ended and is not yet reaped (a
// zombie) still answers kill(pid, 0), but not this.
bool ProcessRuns(pid_t pid);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// A connected socket to 127.0.0.1:port (close-on-exec), bound first to bindAddress when given;
// -1 on failure.
int ConnectLoopback(int port, const char* bindAddress = nullptr);
// A listening TCP socket on 127.0.0.1:port (close-on-exec, SO_REUSEADDR); -1 on failure.
int ListenLoopback(int port);
// Reads until EOF or the time-out; the bytes read.
std::string ReadToEof(int fd, int timeoutMs);

// The calling thread's kernel id (for ThreadSleeps).
int ThisThreadId();
// Waits up to timeoutMs, dispatching nothing, until thread tid of this process sleeps in the
// kernel: it has reached a blocking wait (a send's wait once its call is queued).
bool WaitUntilThreadSleeps(int tid, int timeoutMs);

// Runs fn on a thread of its own; true when it returned within ms. Otherwise release() is
// called (it must make fn return) and the thread is joined before false is returned.
bool ReturnsWithin(int ms, const std::function<void()>& fn, const std::function<void()>& release);
// Opens the FIFO at path for writing without blocking and closes it again: a reader blocked
// in its open goes on.
void ReleaseFifoReader(const std::string& path);
// This process's peak resident set (VmHWM) in kilobytes.
long PeakRssKb();

// Pumps the UI thread stepMs at a time until pred holds or ms pass; true when it held.
bool PumpUntil(const std::function<bool()>& pred, int ms, int stepMs = 5);

// The message boxes on show now (the program's own, offscreen), oldest first.
std::vector<QMessageBox*> VisibleMessageBoxes();

// The built program's demo configuration with keys set ({"Key", "Value"}; a key it lacks stays absent).
std::string DemoConfig(const std::vector<std::pair<std::string, std::string>>& keys);
// The file a started program writes its exit code to once its shutdown is over, before its exit
// work (the sanitizers' leak check, their wait for late race reports), when the environment
// names it (ShutdownMarkSetting). That work can take a second or more in a loaded run and is no
// part of how soon the program ends: a test bounds the end by the mark, and the work still runs,
// and fails the program's status, after it.
std::string ShutdownMark(const TempDir& home);
// "TOLVANE_SHUTDOWN_MARK=<path>" for a child's environment; the old mark is removed.
std::string ShutdownMarkSetting(const std::string& path);
// Waits up to ms for the mark at path; true when it came.
bool WaitShutdownMark(const std::string& path, int ms);

// The built program on programDir (its TOLVANE_HOME), offscreen (or on the Qt platform named),
// its settings in home's "cfg" and its runtime directory in home's "run" (both made by the
// caller), its output appended to home's "program.log", its shutdown mark ShutdownMark(home);
// -1 when it did not start.
pid_t SpawnProgram(const TempDir& home, const std::string& programDir, const std::string& platform = "offscreen");
// How a stopped program ended: ended on its own, its shutdown within the grace time; waitpid's
// status; how long the shutdown took.
struct ProgramEnd {
    bool ended = false;
    int status = 0;
    int tookMs = 0;
};
// SIGTERM, up to graceMs for the program to end (with a mark given, for its shutdown mark, and
// then for the exit work after it too, unbounded but for a hang), then SIGKILL.
ProgramEnd StopProgram(pid_t pid, int graceMs, const std::string& mark = {});

// Stands in for the main window's status panes while it lives: every pane text reaches fn.
class PaneRecorder : public IStatusPanes {
public:
    explicit PaneRecorder(std::function<void(int pane, const std::string& text)> fn)
        : m_fn(std::move(fn)), m_reg(plat::StatusPanes().Add(this))
    {
    }
    void SetPaneText(int pane, const std::string& text, std::uint32_t) override { m_fn(pane, text); }
    void ResetPanes() override {}

private:
    std::function<void(int, const std::string&)> m_fn;
    plat::Registry<IStatusPanes>::Registration m_reg;
};

// Records boxes as RecordingNotifier does, and keeps a box that nobody waits for open (its
// closing held back) until CloseUnwaited or its end: the caller went on while it was open.
class UnwaitedNotifier : public plat::RecordingNotifier {
public:
    ~UnwaitedNotifier() override { CloseUnwaited(); }
    void ShowUnwaited(const plat::Notice& n, std::function<void()> closed) override
    {
        std::lock_guard lock(m_lock);
        m_unwaited.push_back(n);
        m_open.push_back(std::move(closed));
    }
    std::vector<plat::Notice> Unwaited() const
    {
        std::lock_guard lock(m_lock);
        return m_unwaited;
    }
    void CloseUnwaited()
    {
        std::vector<std::function<void()>> open;
        {
            std::lock_guard lock(m_lock);
            open.swap(m_open);
        }
        for (auto& closed : open)
            closed();
    }
    // Empty when text was the one box shown, nobody waited for it and it is still open;
    // otherwise what was shown.
    std::string ToldUnwaited(const std::string& text) const
    {
        std::string shown;
        for (const plat::Notice& n : Notices())
            shown += "waited: " + n.text + "\n";
        std::lock_guard lock(m_lock);
        for (const plat::Notice& n : m_unwaited)
            shown += "unwaited: " + n.text + "\n";
        if (shown.empty())
            return "no box\n";
        const bool told = m_unwaited.size() == 1 && m_unwaited[0].text == text && shown.rfind("unwaited: ", 0) == 0;
        if (told && m_open.size() == 1)
            return std::string();
        return (told ? "closed before the caller went on\n" : "") + shown;
    }
    // Every box closed and every record gone.
    void Reset()
    {
        CloseUnwaited();
        Clear();
        std::lock_guard lock(m_lock);
        m_unwaited.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<plat::Notice> m_unwaited;
    std::vector<std::function<void()>> m_open;
};

// The message pane's texts while it lives, oldest first.
class MessagePaneTexts {
public:
    std::vector<std::string> texts;
    std::string Last() const { return texts.empty() ? std::string() : texts.back(); }
private:
    PaneRecorder m_recorder {[this](int pane, const std::string& text) {
        if (pane == PANE_MESSAGE)
            texts.push_back(text);
    }};
};

} // namespace test
