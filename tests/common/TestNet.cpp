/*
 * Builds throwaway networks from ip commands and moves threads and processes into them. TestNet
 * joins a client, a target and a silent host through a router, LoopbackNet is a lone namespace,
 * and NetnsScope puts the calling thread into one until it is destroyed. PrivateResolver swaps the
 * resolver file in a private mount namespace, and Background runs a command whose output goes to a
 * temporary file. A failed setup step leaves m_ok false instead of throwing, and the destructors
 * clean up after a partial setup too.
 */
#include "TestNet.h"

#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

namespace {

// Keeps names apart within one process; the process id keeps those of parallel programs apart.
std::atomic<int> g_serial {0};

std::string NewBase()
{
    return "tln-" + std::to_string(::getpid()) + "-" + std::to_string(g_serial++);
}

// Namespaces left behind by a test program that died before its destructors ran.
void RemoveStale()
{
    DIR* d = ::opendir("/run/netns");
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("tln-", 0) != 0)
            continue;
        long pid = std::strtol(n.c_str() + 4, nullptr, 10);
        // For tln-4321-0-c the number read is 4321, the id of the program that made it. Signal 0
        // only asks whether that process exists, and only ESRCH says it does not, so the
        // namespaces of a running program stay.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            Run("ip netns del " + n + " 2>/dev/null");
    }
    ::closedir(d);
}

} // namespace

std::string TestNet::In(const std::string& ns, const std::string& cmd) { return "ip netns exec " + ns + " " + cmd; }

long TestNet::SnmpCounter(const std::string& ns, const std::string& group, const std::string& counter)
{
    std::string out;
    Run(In(ns, "cat /proc/net/snmp"), &out);
    std::istringstream in(out);
    std::string header, values;
    while (std::getline(in, header)) {
        // The file gives each group as a line of names and then a line of values, both led by the
        // group's name. A counter that is not found, like a failed read, gives 0.
        if (header.rfind(group, 0) != 0 || !std::getline(in, values))
            continue;
        std::istringstream h(header), v(values);
        std::string name, value;
        // Names and values are walked in step: from "Tcp: A B" and "Tcp: 1 2", B gives 2.
        while (h >> name && v >> value)
            if (name == counter)
                return std::stol(value);
    }
    return 0;
}

bool TestNet::Step(const std::string& cmd)
{
    std::string out;
    if (Run(cmd + " 2>&1", &out) == 0)
        return true;
    m_error = cmd + ": " + out;
    return false;
}

TestNet::TestNet()
{
    if (!IsRoot()) {
        m_error = "building the test network needs root";
        return;
    }
    RemoveStale();
    const std::string base = NewBase();
    m_client = base + "-c";
    m_router = base + "-r";
    m_target = base + "-t";
    m_silent = base + "-s";
    const std::string c = m_client, r = m_router, t = m_target, s = m_silent;
    m_ok = Step("ip netns add " + c) && Step("ip netns add " + r) && Step("ip netns add " + t)
        && Step("ip netns add " + s)
        // Links are made inside the namespaces, so their names never meet the host's.
        && Step("ip -n " + c + " link add c0 type veth peer name r0 netns " + r)
        && Step("ip -n " + t + " link add t0 type veth peer name r1 netns " + r)
        && Step("ip -n " + s + " link add s0 type veth peer name r2 netns " + r)
        && Step("ip -n " + c + " addr add 10.201.1.2/24 dev c0")
        && Step("ip -n " + r + " addr add 10.201.1.1/24 dev r0")
        && Step("ip -n " + r + " addr add 10.201.2.1/24 dev r1")
        && Step("ip -n " + r + " addr add 10.201.3.1/24 dev r2")
        && Step("ip -n " + t + " addr add 10.201.2.2/24 dev t0")
        && Step("ip -n " + s + " addr add 10.201.3.2/24 dev s0");
    // After a failure m_ok short-circuits the remaining steps, so m_error keeps the first one's
    // text.
    for (const auto& [ns, dev] : {std::pair {c, "c0"}, {r, "r0"}, {r, "r1"}, {r, "r2"}, {t, "t0"}, {s, "s0"}})
        m_ok = m_ok && Step("ip -n " + ns + " link set " + dev + " up");
    for (const auto& ns : {c, r, t, s})
        m_ok = m_ok && Step("ip -n " + ns + " link set lo up");
    // The links must be up by now, or the gateways count as unreachable and the routes are
    // refused. On the router, packets to 10.201.8.x and 10.201.9.x come back as ICMP errors, those
    // to 10.201.7.x vanish, and so does TCP to kDroppedPort on the target's subnet, which table
    // 207 catches.
    m_ok = m_ok && Step("ip -n " + c + " route add default via 10.201.1.1")
        && Step("ip -n " + t + " route add default via 10.201.2.1")
        && Step("ip -n " + s + " route add default via 10.201.3.1")
        && Step("ip -n " + r + " route add unreachable 10.201.8.0/24")
        && Step("ip -n " + r + " route add prohibit 10.201.9.0/24")
        && Step("ip -n " + r + " route add blackhole 10.201.7.0/24")
        && Step("ip -n " + r + " rule add to 10.201.2.0/24 ipproto tcp dport " + std::to_string(kDroppedPort)
                + " table 207")
        && Step("ip -n " + r + " route add blackhole default table 207")
        && Step(In(r, "sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0"))
        && Step(In(t, "sysctl -qw net.ipv4.icmp_ratelimit=0"))
        && Step(In(s, "sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
    if (!m_ok)
        TearDown();
}

TestNet::~TestNet() { TearDown(); }

void TestNet::TearDown()
{
    // Deleting a namespace takes its ends of the veth pairs with it.
    for (auto* ns : {&m_client, &m_router, &m_target, &m_silent}) {
        if (!ns->empty())
            Run("ip netns del " + *ns + " 2>/dev/null");
    }
}

NetnsScope::NetnsScope(const std::string& ns)
{
    // Opened first as the way back. setns moves this thread alone, so the scope must end on the
    // thread that began it.
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    m_ok = m_home >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
}

NetnsScope::~NetnsScope()
{
    if (m_home >= 0) {
        if (m_ok)
            ::setns(m_home, CLONE_NEWNET);
        ::close(m_home);
    }
}

LoopbackNet::LoopbackNet()
{
    if (!IsRoot())
        return;
    RemoveStale();
    // Set before the commands run, so the destructor also deletes a namespace whose loopback
    // failed to come up.
    m_name = NewBase() + "-lo";
    m_ok = Run("ip netns add " + m_name + " 2>/dev/null") == 0
        && Run("ip -n " + m_name + " link set lo up 2>/dev/null") == 0;
}

LoopbackNet::~LoopbackNet()
{
    if (!m_name.empty())
        Run("ip netns del " + m_name + " 2>/dev/null");
}

PrivateResolver::PrivateResolver(const std::string& nameserver)
{
    if (!IsRoot()) {
        m_error = "a mount namespace needs root";
        return;
    }
    m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (::unshare(CLONE_NEWNS) != 0) {
        m_error = std::string("unshare: ") + std::strerror(errno);
        return;
    }
    // Nothing done here may reach the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_error = std::string("mount --make-rslave /: ") + std::strerror(errno);
        return;
    }
    char tmpl[] = "/tmp/tolvane-resolv-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0) {
        m_error = "mkstemp failed";
        return;
    }
    ::close(fd);
    m_file = tmpl;
    // One server, tried long enough that only giving up on it can end a lookup early.
    const std::string conf = "nameserver " + nameserver + "\noptions timeout:5 attempts:3\n";
    WriteFile(m_file, conf);
    if (::mount(m_file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        m_error = std::string("bind mount over /etc/resolv.conf: ") + std::strerror(errno);
        return;
    }
    // Kept apart from m_ok, so the mount is undone even when the read-back below does not match.
    m_mounted = true;
    m_ok = ReadFile("/etc/resolv.conf") == conf;
    if (!m_ok)
        m_error = "/etc/resolv.conf does not show the private file";
}

PrivateResolver::~PrivateResolver()
{
    if (m_mounted)
        ::umount2("/etc/resolv.conf", MNT_DETACH);
    if (m_home >= 0) {
        // Refused while threads started meanwhile share this thread's file-system state; the
        // namespace left behind then differs from the first in nothing but its propagation.
        ::setns(m_home, CLONE_NEWNS);
        ::close(m_home);
    }
    if (!m_file.empty())
        ::unlink(m_file.c_str());
}

Background::Background(const std::string& cmd, const std::string& readyText, int readyMs)
{
    char tmpl[] = "/tmp/tolvane-bg-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0)
        return;
    m_outPath = tmpl;
    // Everything the child needs is made before the fork: it only calls async-signal-safe functions.
    const std::string line = "exec " + cmd;
    // The exec in line makes the shell become a simple command, so m_pid is the command's own id
    // and Stop signals it rather than a waiting shell.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            ::dup2(devnull, 0);
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fd);
    if (m_pid < 0)
        return;
    m_ok = true;
    // Without a text to wait for, m_ok says only that the fork worked, not that the command
    // started.
    if (readyText.empty())
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Output().find(readyText) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The text did not show in time. The process may still run, and Stop or the destructor ends
    // it.
    m_ok = false;
}

Background::~Background()
{
    Stop();
    if (!m_outPath.empty())
        ::unlink(m_outPath.c_str());
}

bool Background::WaitExit(int ms)
{
    if (m_pid <= 0)
        return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int st;
        // Tried before the deadline is checked, so ms = 0 still reaps a child that has ended.
        // Clearing m_pid then keeps Stop from signalling an id the system may have given to
        // another process.
        if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Background::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Up to two seconds to end on SIGTERM, then up to two more after SIGKILL. Once the child
        // is reaped, a second call finds m_pid cleared and only returns the output.
        if (!WaitExit(2000)) {
            ::kill(m_pid, SIGKILL);
            WaitExit(2000);
        }
    }
    return Output();
}

std::string Background::Output() const { return m_outPath.empty() ? std::string() : ReadFile(m_outPath); }

} // namespace test
