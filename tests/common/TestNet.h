#pragma once
// A small routed test network in namespaces of its own, for tests that need real hosts:
//
//   client 10.201.1.2 --- 10.201.1.1 router 10.201.2.1 --- 10.201.2.2 target (answers)
//                                       10.201.3.1 --- 10.201.3.2 silent (ignores echo)
//
// The router forwards without ICMP rate limits and holds an `unreachable` route to
// 10.201.8.0/24, a `prohibit` route to 10.201.9.0/24 and a `blackhole` route to 10.201.7.0/24
// (silently dropped: connects there time out), and drops TCP to the target's port
// kDroppedPort (the target answers echo, a connect to that port times out). Namespace names
// carry the process id, so parallel test programs never meet. Needs root (ip, sysctl); the
// destructor tears it down.
#include <string>
#include <sys/types.h>

namespace test {

class TestNet {
public:
    static constexpr const char* kClientAddr = "10.201.1.2";
    static constexpr const char* kRouterNear = "10.201.1.1";   // the router as the client sees it
    static constexpr const char* kRouterTarget = "10.201.2.1";
    static constexpr const char* kTargetAddr = "10.201.2.2";
    static constexpr const char* kRouterSilent = "10.201.3.1";
    static constexpr const char* kSilentAddr = "10.201.3.2";
    static constexpr const char* kUnreachableAddr = "10.201.8.1";
    static constexpr const char* kProhibitedAddr = "10.201.9.1";
    static constexpr const char* kBlackholeAddr = "10.201.7.1";
    static constexpr const char* kClientLink = "c0";  // client's interface towards the router
    static constexpr int kDroppedPort = 2207;  // of kTargetAddr: SYNs vanish at the router

    TestNet();
    ~TestNet();
    TestNet(const TestNet&) = delete;
    TestNet& operator=(const TestNet&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    const std::string& client() const { return m_client; }
    const std::string& router() const { return m_router; }
    const std::string& target() const { return m_target; }
    const std::string& silent() const { return m_silent; }

    // "ip netns exec <ns> <cmd>", for test::Run.
    static std::string In(const std::string& ns, const std::string& cmd);
    // A counter of a namespace's /proc/net/snmp, by its group ("IcmpMsg:", "Udp:") and name.
    static long SnmpCounter(const std::string& ns, const std::string& group, const std::string& counter);

private:
    bool Step(const std::string& cmd);
    void TearDown();

    bool m_ok = false;
    std::string m_error;
    std::string m_client, m_router, m_target, m_silent;
};

// Moves the calling thread into a namespace for the scope; sockets opened meanwhile stay in it.
class NetnsScope {
public:
    explicit NetnsScope(const std::string& ns);
    ~NetnsScope();
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;
    bool ok() const { return m_ok; }
private:
    int m_home = -1;
    bool m_ok = false;
};

// A namespace with only loopback up, for tests that must not see or send anything else.
class LoopbackNet {
public:
    LoopbackNet();
    ~LoopbackNet();
    LoopbackNet(const LoopbackNet&) = delete;
    LoopbackNet& operator=(const LoopbackNet&) = delete;
    bool ok() const { return m_ok; }
    const std::string& name() const { return m_name; }
private:
    bool m_ok = false;
    std::string m_name;
};

// The calling thread (and the threads it starts from now on) in a mount namespace of its own
// whose /etc/resolv.conf names only `nameserver`; /etc/hosts stays as it is. Undone by the
// destructor.
class PrivateResolver {
public:
    explicit PrivateResolver(const std::string& nameserver);
    ~PrivateResolver();
    PrivateResolver(const PrivateResolver&) = delete;
    PrivateResolver& operator=(const PrivateResolver&) = delete;
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
private:
    int m_home = -1;
    bool m_mounted = false;
    bool m_ok = false;
    std::string m_file;
    std::string m_error;
};

// A program run in the background through /bin/sh, output to files; stopped by its own id.
class Background {
public:
    // Starts cmd; readyText, when given, is awaited in its output (stdout or stderr) up to readyMs.
    Background(const std::string& cmd, const std::string& readyText = "", int readyMs = 5000);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool ok() const { return m_ok; }
    // Waits up to ms for the program to end by itself; true when it did.
    bool WaitExit(int ms);
    // Ends it (TERM, then KILL after a short grace) and returns its output so far.
    std::string Stop();
    std::string Output() const;
private:
    pid_t m_pid = -1;
    bool m_ok = false;
    std::string m_outPath;
};

} // namespace test
