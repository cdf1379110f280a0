// The built program's alerts against real and hostile peers: a mail delivered by exim (also
// for a HostName that is no domain name), and SIGTERM in the middle of a mail to a server
// that never greets or of a sound on a device that stopped playing. Each SIGTERM ends the
// program within 2 s with status 0, and nothing the exit cut short runs on or leaves a note.
#include "ProgramRun.h"
#include "TestNet.h"
#include "TestSound.h"
#include "TestSupport.h"
#include "net/SmtpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono;

// A listening socket on 127.0.0.1:port that never accepts by itself: a client's connect
// completes in the kernel and then hears nothing.
class SilentListener {
public:
    explicit SilentListener(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~SilentListener()
    {
        for (int c : m_accepted)
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    // Takes a connection that came within ms (it is then held open, silent); false when none came.
    bool Take(int ms)
    {
        pollfd p {m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            m_accepted.push_back(c);
        return c >= 0;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::vector<int> m_accepted;
};

// Exim's daemon on 127.0.0.1:25 of the calling thread's namespace, with a configuration of
// its own: it takes mail for example.test and appends it to one mbox.
class Exim {
public:
    Exim()
    {
        ::chmod(m_dir.path().c_str(), 0755);  // the daemon gives up root for a configuration of ours
        const passwd* pw = ::getpwnam("Debian-exim");
        if (!pw || ::access("/usr/sbin/exim4", X_OK) != 0)
            return;
        for (const char* d : {"spool", "log", "mail"}) {
            ::mkdir(m_dir.file(d).c_str(), 0755);
            ::chown(m_dir.file(d).c_str(), pw->pw_uid, pw->pw_gid);
        }
        const std::string d = m_dir.path();
        test::WriteFile(m_dir.file("exim.conf"),
                        "primary_hostname = mail.example.test\n"
                        "spool_directory = " + d + "/spool\n"
                        "log_file_path = " + d + "/log/%slog\n"
                        "pid_file_path = " + d + "/exim.pid\n"
                        "local_interfaces = 127.0.0.1\n"
                        "tls_advertise_hosts =\n"
                        "host_lookup =\n"
                        "rfc1413_hosts =\n"
                        "keep_environment =\n"
                        "domainlist local_domains = example.test\n"
                        "acl_smtp_rcpt = check_rcpt\n"
                        "begin acl\n"
                        "check_rcpt:\n"
                        "  accept domains = +local_domains\n"
                        "  deny message = relay not permitted\n"
                        "begin routers\n"
                        "local:\n"
                        "  driver = accept\n"
                        "  domains = +local_domains\n"
                        "  transport = mbox\n"
                        "begin transports\n"
                        "mbox:\n"
                        "  driver = appendfile\n"
                        "  file = " + d + "/mail/inbox\n"
                        "  user = Debian-exim\n"
                        "  group = Debian-exim\n"
                        "  mode = 0644\n");
        m_daemon = std::make_unique<test::Background>("/usr/sbin/exim4 -C " + m_dir.file("exim.conf") + " -bdf -oX 25");
        m_ok = m_daemon->ok() && apprun::WaitUntil(
                                     [] {
                                         const int fd = test::ConnectLoopback(25);
                                         if (fd >= 0)
                                             ::close(fd);
                                         return fd >= 0;
                                     },
                                     milliseconds(10000));
    }
    bool ok() const { return m_ok; }
    std::string Inbox() const { return test::ReadFile(m_dir.file("mail/inbox")); }
    std::string Log() const { return test::ReadFile(m_dir.file("log/mainlog")) + test::ReadFile(m_dir.file("log/rejectlog")); }

private:
    test::TempDir m_dir;
    std::unique_ptr<test::Background> m_daemon;
    bool m_ok = false;
};

// A host that answers no echo, in a namespace of the test thread (the program and the peers
// started from it share it).
class SilentHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_net.ok());
        ASSERT_EQ(test::Run("ip netns exec " + m_net.name() + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
        m_scope = std::make_unique<test::NetnsScope>(m_net.name());
        ASSERT_TRUE(m_scope->ok());
    }
    void TearDown() override { m_scope.reset(); }

    // web1 at 127.0.0.5 fails at its first ping; keys add to (and replace) these.
    static std::vector<std::pair<std::string, std::string>> Keys(std::vector<std::pair<std::string, std::string>> more)
    {
        std::vector<std::pair<std::string, std::string>> k = {
            {"HostName", "station"}, {"Retry", "1"}, {"TimeOut", "200"}, {"AutoStart", "Y"}, {"WebServer", "N"},
            {"WebPageOnly", "Y"}, {"ContinuousLoop", "Y"}, {"TimeInterval", "1 Seconds"},
            {"IP000", "127.0.0.5~web1~N~0~0~High"}, {"IP001", ""}, {"IP002", ""}, {"IP003", ""},
            {"EM000", "ops@example.test"}, {"From", "tolvane@example.test"}, {"MailServer", "127.0.0.1"}};
        k.insert(k.end(), more.begin(), more.end());
        return k;
    }

    // The failure notes anywhere in the program directory's files (pages, lists, logs).
    static std::string Notes(const test::TempDir& home)
    {
        std::string found;
        DIR* d = ::opendir(home.path().c_str());
        while (dirent* e = d ? ::readdir(d) : nullptr) {
            const std::string name = e->d_name;
            struct stat st;
            if (name == "program.log" || ::stat(home.file(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const std::string text = test::ReadFile(home.file(name));
            for (const char* note : {" Sound Failed", " Mail Failed", " Run Failed", " Pager Failed"})
                if (text.find(note) != std::string::npos)
                    found += name + ":" + note + "\n";
        }
        if (d)
            ::closedir(d);
        return found;
    }

    test::LoopbackNet m_net;
    std::unique_ptr<test::NetnsScope> m_scope;
};

TEST_F(SilentHost, EximDeliversTheAlertMailAlsoForADisplayHostName)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    for (const std::string hostName : {"station", "NOC Station 1"}) {
        SCOPED_TRACE(hostName);
        Exim exim;
        ASSERT_TRUE(exim.ok()) << "exim4-daemon-light (scripts/install-deps.sh) " << exim.Log();
        test::TempDir home;
        apprun::LayOut(home, Keys({{"HostName", hostName}, {"EMail", "Y"}}));
        const pid_t pid = apprun::Spawn(home);
        ASSERT_GT(pid, 0);
        const bool delivered = apprun::WaitUntil(
            [&] { return exim.Inbox().find("Subject: Ping Failed : <H> web1") != std::string::npos; }, seconds(30));
        apprun::End(home, pid);
        ASSERT_TRUE(delivered) << exim.Log() << test::ReadFile(home.file("program.log"));
        const std::string inbox = exim.Inbox();
        EXPECT_NE(inbox.find("for ops@example.test;"), std::string::npos) << inbox;
        EXPECT_NE(inbox.find("IP Address : 127.0.0.5"), std::string::npos) << inbox;
        // The greeting that got through: the setting when it is a domain name.
        const std::string fallback = CSmtpClient::IsDomainName(host) ? std::string(host) : "[127.0.0.1]";
        const std::string helo = "(helo=" + (hostName == "station" ? hostName : fallback) + ")";
        EXPECT_NE(inbox.find(helo), std::string::npos) << inbox;
        EXPECT_EQ(exim.Log().find("rejected"), std::string::npos) << exim.Log();
    }
}

// 20 tries at slightly different moments of the mail: the server took the connection and
// never greets. No program, no pager, no note after the exit.
TEST_F(SilentHost, SigtermDuringAMailToAServerThatNeverGreetsEndsAtOnce)
{
    SilentListener smtp(25), pager(444);
    ASSERT_TRUE(smtp.ok() && pager.ok());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        test::TempDir home;
        apprun::LayOut(home, Keys({{"EMail", "Y"}, {"RunProgram", "Y"}, {"RC000", "touch " + home.file("ran")},
                                   {"Pager", "Y"}, {"PagerServer", "127.0.0.1"}, {"PA000", "555"}}));
        const pid_t pid = apprun::Spawn(home);
        ASSERT_GT(pid, 0);
        const bool inMail = smtp.Take(test::ScaledMs(20000));
        std::this_thread::sleep_for(milliseconds(15 * i));
        apprun::End(home, pid);
        ASSERT_TRUE(inMail) << test::ReadFile(home.file("program.log"));
        EXPECT_FALSE(pager.Take(0)) << "a pager ran after the exit";
        EXPECT_NE(::access(home.file("ran").c_str(), F_OK), 0) << "the host's program was started";
        EXPECT_EQ(Notes(home), "");
    }
}

// The same during a sound on a device that stopped playing (it took the first samples).
TEST_F(SilentHost, SigtermDuringASoundOnAStalledDeviceEndsAtOnce)
{
    SilentListener smtp(25), pager(444);
    ASSERT_TRUE(smtp.ok() && pager.ok());
    std::string wav;
    {
        // 10 s of 8-bit mono silence at 8 kHz.
        auto le = [](unsigned v, int bytes) {
            std::string s;
            for (int b = 0; b < bytes; ++b)
                s += static_cast<char>((v >> (8 * b)) & 0xff);
            return s;
        };
        const std::string body = "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) +
                                 le(1, 2) + le(8, 2) + "data" + le(80000, 4) + std::string(80000, '\x80');
        wav = "RIFF" + le(static_cast<unsigned>(body.size()), 4) + body;
    }
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        test::TempDir home;
        test::WriteFile(home.file("fail.wav"), wav);
        apprun::LayOut(home, Keys({{"Sound", "Y"}, {"SF000", home.file("fail.wav")}, {"EMail", "Y"},
                                   {"RunProgram", "Y"}, {"RC000", "touch " + home.file("ran")}, {"Pager", "Y"},
                                   {"PagerServer", "127.0.0.1"}, {"PA000", "555"}}));
        test::WriteAsoundrc(home.file("cfg"), test::TestPcmConfig("stalled", 0, home.file("sounding")));
        const pid_t pid = apprun::Spawn(home);
        ASSERT_GT(pid, 0);
        const bool sounding =
            apprun::WaitUntil([&] { return ::access(home.file("sounding").c_str(), F_OK) == 0; }, seconds(20));
        std::this_thread::sleep_for(milliseconds(15 * i));
        apprun::End(home, pid);
        ASSERT_TRUE(sounding) << test::ReadFile(home.file("program.log"));
        EXPECT_FALSE(smtp.Take(0)) << "the mail went out after the exit";
        EXPECT_FALSE(pager.Take(0)) << "a pager ran after the exit";
        EXPECT_NE(::access(home.file("ran").c_str(), F_OK), 0) << "the host's program was started";
        EXPECT_EQ(Notes(home), "");
    }
}

} // namespace
