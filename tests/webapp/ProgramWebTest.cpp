// The built-in web server of the running program, reached by curl and socat on loopback.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono;

// The program on a home of its own: its demo configuration with the web server on a free port.
class Program {
public:
    // depth: the program directory is made at least that long (0: the temporary directory).
    explicit Program(size_t depth = 0)
    {
        const std::string bin = std::string(TOLVANE_BINARY_DIR) + "/tolvane";
        const std::string home = std::string(TOLVANE_BINARY_DIR) + "/home";
        m_dir = m_home.path();
        while (m_dir.size() < depth) {
            m_dir += "/" + std::string(50, 'h');
            ::mkdir(m_dir.c_str(), 0755);
        }
        m_expectListening = depth < 260;
        test::WriteFile(File("tolvane.tlk"), test::ReadFile(home + "/tolvane.tlk"));
        test::WriteFile(File("default.htm"),
                        "<html><body>\n<a href=\"fails.htm\">Fails</a>\n<!--# include virtual=\"pinglist.htm\" -->\n"
                        "</body></html>\n");
        ::symlink(bin.c_str(), File("tolvane").c_str());
        ::mkdir(m_home.file("run").c_str(), 0700);
        ::mkdir(m_home.file("cfg").c_str(), 0700);
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            m_port = test::FreePort();
            // Nothing is pinged: the demo's hosts are not ours to reach.
            test::WriteFile(File("demo.tln"), test::DemoConfig({{"WebPortNum", std::to_string(m_port)},
                                                                {"WebServer", "Y"}, {"AutoStart", "N"}}));
            Start();
            m_ready = m_expectListening ? WaitListening(test::ScaledMs(15000)) : WaitPagesWritten(test::ScaledMs(15000));
            if (!m_ready)
                Stop();
        }
    }
    ~Program() { Stop(); }
    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    const test::TempDir& home() const { return m_home; }
    std::string File(const std::string& name) const { return m_dir + "/" + name; }
    bool Alive() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // SIGTERM and the wait for its end, its shutdown within graceMs; the exit status, or -1 when
    // it had to be killed.
    int Stop(int graceMs = 10000)
    {
        if (m_pid <= 0)
            return m_status;
        const test::ProgramEnd end = test::StopProgram(m_pid, graceMs, test::ShutdownMark(m_home));
        m_pid = -1;
        m_stopTookMs = end.tookMs;
        return m_status = end.ended && WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
    }
    // How long the last Stop's shutdown took (the exit work after it not counted).
    int StopTookMs() const { return m_stopTookMs; }

private:
    void Start() { m_pid = test::SpawnProgram(m_home, m_dir, "offscreen"); }
    // Up while the program lives: listening and the pages written (curl gets "pinglist.htm"),
    // or without its server the start-up pages there.
    bool WaitListening(int ms)
    {
        return WaitUp(ms, [this] { return test::Run("curl -s -o /dev/null -f " + url("/pinglist.htm")) == 0; });
    }
    bool WaitPagesWritten(int ms)
    {
        return WaitUp(ms, [this] { return std::ifstream(File("pinglist.htm")).good(); });
    }
    bool WaitUp(int ms, const std::function<bool()>& up)
    {
        const auto deadline = steady_clock::now() + milliseconds(ms);
        while (steady_clock::now() < deadline && m_pid > 0) {
            int st;
            if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            if (up())
                return true;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return false;
    }

    test::TempDir m_home;
    int m_stopTookMs = -1;
    std::string m_dir;
    bool m_expectListening = true;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_status = 0;
    bool m_ready = false;
};

const std::regex kHeader200(
    "HTTP/1\\.0 200 OK\r\n"
    "Date:(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n"
    "Server: Morvath Software WWW Server\r\n"
    "MIME-verion: 1\\.0\r\n"
    "Content-type: ([a-z/-]+)\r\n"
    "Last-modified: (Sun|Mon|Tue|Wed|Thr|Fri|Sat), [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2} GMT\r\n"
    "Content-length: ([0-9]+)\r\n"
    "\r\n");

// Splits a reply at its empty line; checks the header against the 200 form.
bool Split200(const std::string& reply, std::string& type, long& length, std::string& body)
{
    size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    std::smatch m;
    std::string head = reply.substr(0, end + 4);
    if (!std::regex_match(head, m, kHeader200))
        return false;
    type = m[2];
    length = std::atol(m[4].str().c_str());
    body = reply.substr(end + 4);
    return true;
}

std::string Socat(int port, const std::string& request, const test::TempDir& dir)
{
    static int n = 0;
    const std::string file = dir.file("request" + std::to_string(++n));
    test::WriteFile(file, request);
    std::string out;
    test::Run("timeout 20 socat -t 5 -T 10 - TCP:127.0.0.1:" + std::to_string(port) + " < " + file, &out);
    return out;
}

TEST(ProgramWeb, ServesItsPagesAndRefusesTheRest)
{
    Program prog;
    ASSERT_TRUE(prog.ready()) << test::ReadFile(prog.home().file("program.log"));
    const test::TempDir& h = prog.home();

    // The ping list's own page and the page built from the template, as the files are.
    for (const char* name : {"pinglist.htm", "default.shtml"}) {
        std::string out, type, body;
        long length = 0;
        ASSERT_EQ(test::Run(std::string("curl -s -i --http1.0 ") + prog.url("/") + name, &out), 0);
        ASSERT_TRUE(Split200(out, type, length, body)) << out;
        EXPECT_EQ(type, "text/html");
        EXPECT_EQ(body, test::ReadFile(h.file(name)));
        EXPECT_EQ(length, static_cast<long>(body.size()));
    }
    std::string root, type, body;
    long length = 0;
    root = Socat(prog.port(), "GET / HTTP/1.0\r\n\r\n", h);
    ASSERT_TRUE(Split200(root, type, length, body)) << root;
    EXPECT_EQ(body, test::ReadFile(h.file("default.shtml")));
    EXPECT_NE(body.find("fails.shtml"), std::string::npos);

    for (const char* word : {"get", "TARGET"}) {
        std::string r = Socat(prog.port(), std::string(word) + " /pinglist.htm HTTP/1.0\r\n\r\n", h);
        EXPECT_TRUE(Split200(r, type, length, body)) << word << ": " << r;
    }
    std::string head = Socat(prog.port(), "HEAD /pinglist.htm HTTP/1.0\r\n\r\n", h);
    ASSERT_TRUE(Split200(head, type, length, body)) << head;
    EXPECT_EQ(body, "") << "no body";
    EXPECT_EQ(length, static_cast<long>(test::ReadFile(h.file("pinglist.htm")).size()));

    const std::string nf = "HTTP/1.0 404 Requested file not found\r\n\r\n";
    const std::pair<std::string, std::string> exact[] = {
        {"PUT /pinglist.htm HTTP/1.0\r\n\r\n",
         "HTTP/1.0 501 Not Implemented\r\nServer: Morvath Software WWW Server\r\nMIME-verion: 1.0\r\n\r\n"},
        {"PLACE /pinglist.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n\r\n"},
        {"DELETE /pinglist.htm HTTP/1.0\r\n\r\n",
         "HTTP/1.0 405 Method Not Allowed\r\nContent-Type: text/html\r\n\r\n<html><body>DELETE Method Not Allowed</body></html>"},
        {"OPTIONS / HTTP/1.0\r\n\r\n", "Command Not Reconized\r\n"},
        {"GET /../x HTTP/1.0\r\n\r\n", nf},
        {"GET /demo.tln HTTP/1.0\r\n\r\n", nf},
        {"GET /tolvane.tlk HTTP/1.0\r\n\r\n", nf},
        {"GET /tolvane HTTP/1.0\r\n\r\n", nf},
    };
    for (const auto& [req, want] : exact)
        EXPECT_EQ(Socat(prog.port(), req, h), want) << req;
    std::string out;
    test::Run("curl -s -i --http1.0 --path-as-is " + prog.url("/../x"), &out);
    EXPECT_EQ(out, nf);
    EXPECT_TRUE(std::ifstream(h.file("pinglist.htm")).good()) << "DELETE deletes nothing";

    // A mebibyte, whole, also twenty at once.
    std::string big;
    big.reserve(1 << 20);
    for (int i = 0; i < (1 << 20); ++i)
        big.push_back(static_cast<char>((i * 2654435761u) >> 24));
    test::WriteFile(h.file("big.bin"), big);
    std::string want;
    test::Run("sha256sum " + h.file("big.bin") + " | cut -d' ' -f1", &want);
    // Ten from each of two addresses: one address holds at most half of the slots.
    std::string script;
    for (int i = 0; i < 20; ++i)
        script += "curl -s --http1.0 --interface 127.0.0." + std::to_string(2 + i % 2) + " -o " +
                  h.file("dl" + std::to_string(i)) + " " + prog.url("/big.bin") + " & ";
    ASSERT_EQ(test::Run("timeout 60 sh -c '" + script + "wait'"), 0);
    for (int i = 0; i < 20; ++i) {
        std::string got;
        test::Run("sha256sum " + h.file("dl" + std::to_string(i)) + " | cut -d' ' -f1", &got);
        EXPECT_EQ(got, want) << i;
    }
    EXPECT_EQ(prog.Stop(), 0) << test::ReadFile(prog.home().file("program.log"));
}

TEST(ProgramWeb, TwentyIdleThenTheTwentyFirstIsTurnedAway)
{
    Program prog;
    ASSERT_TRUE(prog.ready()) << test::ReadFile(prog.home().file("program.log"));
    // Ten from each of two other addresses, each holding its half of the slots.
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        int fd = test::ConnectLoopback(prog.port(), i % 2 ? "127.0.0.2" : "127.0.0.3");
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // All twenty taken from the listener's queue (its Recv-Q is the count not yet accepted).
    bool accepted = false;
    for (int i = 0; i < 100 && !accepted; ++i) {
        std::string q;
        test::Run("ss -Hltn 'sport = :" + std::to_string(prog.port()) + "' | awk '{print $2}'", &q);
        accepted = std::atoi(q.c_str()) == 0 && !q.empty();
        if (!accepted)
            std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(accepted);
    std::this_thread::sleep_for(milliseconds(100));
    auto t0 = steady_clock::now();
    std::string out;
    test::Run("timeout 10 curl -s --http0.9 " + prog.url("/pinglist.htm"), &out);
    EXPECT_EQ(out, "Too Many Connections, Please Try Later.");
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(2000));

    for (int fd : idle)
        ::close(fd);
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        served = test::Run("curl -s -f -o /dev/null " + prog.url("/pinglist.htm")) == 0;
    }
    EXPECT_TRUE(served) << "a GET works again";
    EXPECT_EQ(prog.Stop(), 0) << test::ReadFile(prog.home().file("program.log"));
}

// A program directory of 260 characters or more is a root the server refuses: it does not
// listen (nothing is served from the working directory or "/" instead), and the program runs on.
TEST(ProgramWeb, ARefusedProgramDirectoryIsAListenFailure)
{
    Program prog(300);
    ASSERT_TRUE(prog.ready()) << test::ReadFile(prog.home().file("program.log"));
    EXPECT_NE(test::Run("curl -s -o /dev/null " + prog.url("/pinglist.htm")), 0) << "nothing listens";
    EXPECT_EQ(test::ConnectLoopback(prog.port()), -1);
    EXPECT_TRUE(prog.Alive());
    EXPECT_EQ(prog.Stop(), 0) << test::ReadFile(prog.home().file("program.log"));
}

TEST(ProgramWeb, EndsAtOnceWithAConnectionOpen)
{
    Program prog;
    ASSERT_TRUE(prog.ready()) << test::ReadFile(prog.home().file("program.log"));
    int fd = test::ConnectLoopback(prog.port());
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(prog.Stop(test::ScaledMs(5000)), 0) << "a waiting connection does not hold the end back";
    EXPECT_LT(prog.StopTookMs(), test::ScaledMs(5000));
    EXPECT_EQ(test::ReadToEof(fd, 2000), "");
    ::close(fd);
}

} // namespace
