/*
 * Gives test programs their common plumbing: scaled time bounds, scratch directories, loopback
 * sockets, thread and process state read from /proc, and starting and stopping the built program.
 * Waiting helpers share one shape: a steady-clock deadline, a condition polled or waited on, and a
 * plain result instead of a thrown error on time-out. To run the program, SpawnProgram clears the
 * old shutdown mark and hands its path to the child; WaitShutdownMark or StopProgram then watches
 * for that file. The pid SpawnProgram returns stays a child of the test until StopProgram reaps
 * it.
 */
#include "TestSupport.h"

#include "platform/Messages.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <thread>

extern char** environ;

namespace test {

double TimeScale()
{
    // Read once per process, so a later change of the variable has no effect. "3" gives 3, while
    // "0.5" and text that is no number (strtod gives 0) both end as 1.
    static const double scale = [] {
        const char* v = std::getenv("TOLVANE_TEST_TIME_SCALE");
        const double d = v ? std::strtod(v, nullptr) : 1.0;
        return d >= 1.0 ? d : 1.0;
    }();
    return scale;
}

int ScaledMs(int ms)
{
    return static_cast<int>(ms * TimeScale());
}

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tolvane-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    m_path = p ? p : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The constructor falls back to /tmp itself when no directory could be made; that one is
    // shared and must never be removed.
    if (m_path != "/tmp")
        std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string DisabledTestCommand(const std::string& name)
{
    char self[4096] = {};
    // readlink adds no terminator and returns -1 on failure, so the string is built from the
    // returned length, with a failure giving an empty program path.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return std::string(self, n > 0 ? static_cast<size_t>(n) : 0) + " --gtest_also_run_disabled_tests --gtest_filter=" +
           name;
}

int Run(const std::string& cmd, std::string* out)
{
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    std::string s;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        s.append(buf, n);
    int st = pclose(p);
    if (out)
        *out = s;
    // A shell ended by a signal has no exit status and gives -1, the same as a popen that failed;
    // in the latter case out is left untouched.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool IsRoot() { return geteuid() == 0; }

int FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    int port = 0;
    // sin_port is still 0, which lets the kernel pick a free port; getsockname then tells which.
    // The socket is closed before returning, so another process can take the port before the
    // caller binds it. 0 means that none was found.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) == 0)
        port = ntohs(sin.sin_port);
    ::close(fd);
    return port;
}

int ConnectLoopback(int port, const char* bindAddress)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bindAddress) {
        sockaddr_in b {};
        // The port stays 0: only the source address is fixed, and the kernel picks the source
        // port.
        b.sin_family = AF_INET;
        ::inet_pton(AF_INET, bindAddress, &b.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Has to be set before bind, so that a port whose earlier connections linger in TIME_WAIT can
    // be bound again at once.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReadToEof(int fd, int timeoutMs)
{
    using namespace std::chrono;
    // One deadline covers the whole read: each poll gets only what is left, so a peer that sends
    // byte by byte cannot extend it.
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    std::string out;
    char buf[65536];
    for (;;) {
        int left = static_cast<int>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

int ThisThreadId() { return static_cast<int>(::gettid()); }

// The state letter of a /proc stat file, 0 when there is none (the task is gone).
static char StatState(const std::string& path)
{
    // The state follows the parenthesised command name: "tid (name) S ...".
    const std::string stat = ReadFile(path);
    // The name may itself hold spaces and parentheses, so the last ')' is the one that counts: in
    // "7 (a) b) S 1" it is at index 7, and the state is at 9.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

bool ProcessRuns(pid_t pid)
{
    const char state = StatState("/proc/" + std::to_string(pid) + "/stat");
    return state != 0 && state != 'Z' && state != 'X';
}

bool WaitUntilThreadSleeps(int tid, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    while (steady_clock::now() < deadline) {
        // 'S' is an interruptible sleep. A thread that has ended yields 0 here and so runs into
        // the time-out.
        if (StatState(path) == 'S')
            return true;
        ::usleep(500);  // polls the state; nothing is dispatched meanwhile
    }
    return false;
}

std::vector<QMessageBox*> VisibleMessageBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

bool PumpUntil(const std::function<bool()>& pred, int ms, int stepMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        WaitPumpingMessages(static_cast<DWORD>(stepMs));
    }
    return true;
}

std::string DemoConfig(const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string demo = ReadFile(std::string(TOLVANE_BINARY_DIR) + "/home/demo.tln");
    // The leading newline ties the key to a line start, so "Port" leaves "XPort=" alone. The value
    // stops before \r or \n, which keeps the line ending: "\nPort=23\r\n" becomes "\nPort=99\r\n".
    // k is read as a regular expression and v as a replacement format, where $ is special.
    for (const auto& [k, v] : keys)
        demo = std::regex_replace(demo, std::regex("\n" + k + "=[^\r\n]*"), "\n" + k + "=" + v);
    return demo;
}

bool ReturnsWithin(int ms, const std::function<void()>& fn, const std::function<void()>& release)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
        fn();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    bool inTime;
    {
        std::unique_lock lock(m);
        // The predicate covers an fn that finished before the wait began, when its notify had no
        // listener.
        inTime = cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; });
    }
    // Called with m unlocked, as the thread needs it to set done. The join must follow, since the
    // thread uses this frame's locals by reference.
    if (!inTime)
        release();
    t.join();
    return inTime;
}

void ReleaseFifoReader(const std::string& path)
{
    for (int i = 0; i < 100; ++i) {
        // A non-blocking open for writing fails while no reader is at the FIFO, hence the retries,
        // for about a second (100 times 10 ms).
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long PeakRssKb()
{
    const std::string status = ReadFile("/proc/self/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

std::string ShutdownMark(const TempDir& home) { return home.file("shutdown.mark"); }

std::string ShutdownMarkSetting(const std::string& path)
{
    // A mark left by an earlier run would otherwise end the next wait at once.
    std::remove(path.c_str());
    return "TOLVANE_SHUTDOWN_MARK=" + path;
}

bool WaitShutdownMark(const std::string& path, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (::access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t SpawnProgram(const TempDir& home, const std::string& programDir, const std::string& platform)
{
    const std::string bin = std::string(TOLVANE_BINARY_DIR) + "/tolvane";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        bool drop = false;
        for (const char* d : {"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "TOLVANE_HOME=", "QT_QPA_PLATFORM="})
            drop = drop || v.rfind(d, 0) == 0;
        // On a real display the X keyboard library trips the sanitizer's strict string checks.
        if (v.rfind("ASAN_OPTIONS=", 0) == 0 && platform != "offscreen")
            v += ":strict_string_checks=0";
        // The inherited values are left out rather than overridden later, because getenv in the
        // child would find the first of two entries.
        if (!drop)
            env.push_back(v);
    }
    for (const std::string& v : {"HOME=" + home.file("cfg"), "XDG_CONFIG_HOME=" + home.file("cfg"),
                                 "XDG_RUNTIME_DIR=" + home.file("run"), "TOLVANE_HOME=" + programDir,
                                 "QT_QPA_PLATFORM=" + platform, ShutdownMarkSetting(ShutdownMark(home))})
        env.push_back(v);
    // These pointers lead into env's strings, so env must be complete by now: growing it could
    // move them.
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = bin;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = home.file("program.log");
    // Actions run in the order added: stdout is opened first, then stderr is made a copy of it, so
    // both share one append position.
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

ProgramEnd StopProgram(pid_t pid, int graceMs, const std::string& mark)
{
    using namespace std::chrono;
    ProgramEnd end;
    bool exited = false;
    auto over = [&] {
        // Once waitpid has reaped the child it must not be asked again: it would fail, and the pid
        // may be reused. exited remembers that and skips the call.
        exited = exited || ::waitpid(pid, &end.status, WNOHANG) == pid;
        return exited || (!mark.empty() && ::access(mark.c_str(), F_OK) == 0);
    };
    const auto t0 = steady_clock::now();
    ::kill(pid, SIGTERM);
    // over() runs before the clock is looked at, so even a graceMs of 0 gets one check, and
    // end.ended keeps the last answer.
    while (!(end.ended = over()) && steady_clock::now() < t0 + milliseconds(graceMs))
        std::this_thread::sleep_for(milliseconds(10));
    end.tookMs = static_cast<int>(duration_cast<milliseconds>(steady_clock::now() - t0).count());
    // The exit work after the mark is not timed; only a hang there is cut short.
    const auto exitDeadline = steady_clock::now() + milliseconds(end.ended ? ScaledMs(60000) : 0);
    // Without a mark in time the deadline is already past, and the kill follows directly. After a
    // mark, over() goes on here just to reap the child and fetch its status.
    while (!exited && steady_clock::now() < exitDeadline) {
        std::this_thread::sleep_for(milliseconds(20));
        over();
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &end.status, 0);
        // A program that left its mark in time but hung afterwards still counts as not ended.
        end.ended = false;
    }
    return end;
}

} // namespace test
