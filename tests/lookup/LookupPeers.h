#pragma once
// The peers the lookup tests talk to, each started in the calling thread's network namespace:
// the scripted whois server, inetd with its own configuration, and a socat server; and the
// ground of the tests in a loopback namespace.
#include "ListDocFixture.h"
#include "TestNet.h"
#include "TestSupport.h"

#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace test {

// Waits up to 5 s until something listens on TCP port in this namespace.
inline bool WaitListening(int port)
{
    for (int i = 0; i < 200; ++i) {
        std::string out;
        Run("ss -ltnH 'sport = :" + std::to_string(port) + "'", &out);
        if (out.find("LISTEN") != std::string::npos)
            return true;
        ::usleep(25000);
    }
    return false;
}

// whois_peer.py on 127.0.0.1:port; replies are files of its directory named by query.
class WhoIsPeer {
public:
    explicit WhoIsPeer(int port = 43)
    {
        m_proc = std::make_unique<Background>("python3 " TOLVANE_SOURCE_DIR "/tests/lookup/whois_peer.py " +
                                                  std::to_string(port) + " " + m_dir.path() + " " + Record(),
                                              "listening", 10000);
    }
    bool ok() const { return m_proc && m_proc->ok() && m_proc->Output().find("listening") != std::string::npos; }
    std::string Output() const { return m_proc ? m_proc->Output() : std::string(); }
    void Reply(const std::string& query, const std::string& text) { WriteFile(m_dir.file(query + ".reply"), text); }
    void Delay(const std::string& query, double seconds) { WriteFile(m_dir.file(query + ".delay"), std::to_string(seconds)); }
    void Drip(const std::string& query, double seconds) { WriteFile(m_dir.file(query + ".drip"), std::to_string(seconds)); }
    // Every query line received so far, as received.
    std::string Queries() const { return ReadFile(Record()); }

private:
    std::string Record() const { return m_dir.file("queries.log"); }
    TempDir m_dir;
    std::unique_ptr<Background> m_proc;
};

// A program that serves 127.0.0.1:port, ready once the port listens; stopped with the peer.
class ListeningPeer {
public:
    ListeningPeer(const std::string& cmd, int port) : m_proc(std::make_unique<Background>(cmd)), m_ready(WaitListening(port)) {}
    bool ok() const { return m_ready; }

private:
    std::unique_ptr<Background> m_proc;
    bool m_ready = false;
};

// openbsd-inetd in the foreground with the given configuration lines.
class InetdPeer {
public:
    InetdPeer(const std::string& conf, int port)
        : m_conf((WriteFile(m_dir.file("inetd.conf"), conf), m_dir.file("inetd.conf"))),
          m_peer("/usr/sbin/inetd -d " + m_conf, port)
    {
    }
    bool ok() const { return m_peer.ok(); }

private:
    TempDir m_dir;
    std::string m_conf;
    ListeningPeer m_peer;
};

// socat serving the bytes to every connection; the listener first, so each connection's child
// opens the file afresh.
class SocatPeer {
public:
    SocatPeer(const std::string& bytes, int port)
        : m_file((WriteFile(m_dir.file("reply"), bytes), m_dir.file("reply"))),
          m_peer("socat -U TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork FILE:" + m_file, port)
    {
    }
    bool ok() const { return m_peer.ok(); }

private:
    TempDir m_dir;
    std::string m_file;
    ListeningPeer m_peer;
};

// A test in a loopback namespace of its own on the report-list document ground, with the
// message pane's texts recorded.
class LoopbackDocTest : public ListDocFixture {
protected:
    void SetUp() override
    {
        ListDocFixture::SetUp();
        ASSERT_TRUE(m_net.ok());
        m_scope = std::make_unique<NetnsScope>(m_net.name());
        ASSERT_TRUE(m_scope->ok());
    }
    void TearDown() override
    {
        m_scope.reset();
        ListDocFixture::TearDown();
    }

    LoopbackNet m_net;
    std::unique_ptr<NetnsScope> m_scope;
    std::vector<std::string> m_panes;
    PaneRecorder m_paneRec {[this](int pane, const std::string& t) {
        if (pane == PANE_MESSAGE)
            m_panes.push_back(t);
    }};
};

} // namespace test
