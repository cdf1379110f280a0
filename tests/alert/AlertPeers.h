#pragma once
// Real and scripted peers of the alert channels: aiosmtpd keeping each mail, and an SNPP
// gateway with scripted replies served on the UI thread.
#include "TestNet.h"
#include "TestSupport.h"
#include "platform/Messages.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <csignal>
#include <sys/wait.h>

namespace alerttest {

inline bool WaitFor(const std::function<bool()>& pred, int ms) { return test::PumpUntil(pred, ms); }

// An alert program that never ends: each copy writes its pid to a file in dir; the copies still
// there are killed and reaped when this goes.
class EndlessProgram {
public:
    explicit EndlessProgram(const std::string& dir)
        : m_pidFile(dir + "/pids"), command("sh -c \"echo $$ >> " + m_pidFile + "; exec sleep 1000\"")
    {
    }
    ~EndlessProgram()
    {
        for (int pid : Pids()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    EndlessProgram(const EndlessProgram&) = delete;
    EndlessProgram& operator=(const EndlessProgram&) = delete;
    std::vector<int> Pids() const
    {
        std::vector<int> out;
        std::istringstream in(test::ReadFile(m_pidFile));
        for (int pid = 0; in >> pid;)
            out.push_back(pid);
        return out;
    }

private:
    std::string m_pidFile;

public:
    const std::string command;
};

// aiosmtpd on host:port (in the calling thread's namespace), each mail kept as mail-N.eml.
class SmtpPeer {
public:
    explicit SmtpPeer(const std::string& host = "127.0.0.1", int port = 25, bool refuseEhlo = false)
    {
        const std::string cmd = "/usr/bin/python3 " + std::string(TOLVANE_SOURCE_DIR) +
                                "/tests/alert/smtp_peer.py --dir '" + m_dir.path() + "' --host " + host +
                                " --port " + std::to_string(port) + (refuseEhlo ? " --refuse-ehlo" : "");
        m_peer = std::make_unique<test::Background>(cmd, "ready", 10000);
    }
    bool ok() const { return m_peer->ok(); }
    std::string Output() const { return m_peer->Output(); }
    std::string Mail(int n) const { return test::ReadFile(m_dir.file("mail-" + std::to_string(n) + ".eml")); }
    std::string Envelope(int n) const { return test::ReadFile(m_dir.file("mail-" + std::to_string(n) + ".env")); }
    bool HasMail(int n) const { return !Mail(n).empty(); }
    std::string Greetings() const { return test::ReadFile(m_dir.file("greetings.log")); }
    // The value of a header of mail n, without its line end.
    std::string Header(int n, const std::string& name) const
    {
        const std::string m = "\n" + Mail(n);
        const size_t p = m.find("\n" + name + ": ");
        if (p == std::string::npos)
            return "<none>";
        const size_t start = p + name.size() + 3;
        const size_t end = m.find_first_of("\r\n", start);
        return m.substr(start, end - start);
    }
    std::string Body(int n) const
    {
        const std::string m = Mail(n);
        const size_t p = m.find("\r\n\r\n");
        return p == std::string::npos ? std::string() : m.substr(p + 4);
    }

private:
    test::TempDir m_dir;
    std::unique_ptr<test::Background> m_peer;
};

// A reply line longer than the mail client reads, in the 1023-byte stretches it would be cut
// into, each opening with the code the next step of a mail wants; joined, one line of codes.
inline std::vector<std::string> CodeStretches()
{
    std::vector<std::string> out;
    for (const char* code : {"250", "250", "250", "354", "250", "221"}) {
        std::string stretch = std::string(code) + " ok ";
        stretch.resize(1023, 'x');
        out.push_back(stretch);
    }
    return out;
}
inline std::string LineOfCodes()
{
    std::string line;
    for (const std::string& s : CodeStretches())
        line += s;
    return line + "\r\n";
}

// An SMTP server served on the UI thread whose replies are scripted: `answer` gives what to
// write on connecting (given "") and after each command line and the message's closing dot
// (given that line). Every byte received is kept.
class ScriptedSmtp {
public:
    using Answer = std::function<std::string(const std::string& line)>;
    static std::string Honest(const std::string& line)
    {
        if (line.empty())
            return "220 peer ready\r\n";
        if (line == "DATA")
            return "354 go ahead\r\n";
        return line == "QUIT" ? "221 bye\r\n" : "250 ok\r\n";
    }
    explicit ScriptedSmtp(Answer answer = Honest, int port = 25) : m_answer(std::move(answer))
    {
        m_ok = m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = m_server.nextPendingConnection();
            auto input = std::make_shared<std::string>();
            auto inData = std::make_shared<bool>(false);
            QObject::connect(c, &QTcpSocket::disconnected, c, [this] { ++m_closed; });
            QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, input, inData] {
                const std::string got = c->readAll().toStdString();
                m_received += got;
                *input += got;
                for (size_t eol; (eol = input->find("\r\n")) != std::string::npos;) {
                    const std::string line = input->substr(0, eol);
                    input->erase(0, eol + 2);
                    if (*inData && line != ".")
                        continue;
                    *inData = !*inData && line == "DATA";
                    Write(c, m_answer(line));
                }
            });
            Write(c, m_answer(""));
        });
    }
    bool ok() const { return m_ok; }
    const std::string& Received() const { return m_received; }
    // Connections the client has closed.
    int Closed() const { return m_closed; }

private:
    static void Write(QTcpSocket* c, const std::string& text)
    {
        if (!text.empty())
            c->write(text.data(), static_cast<qint64>(text.size()));
    }
    QTcpServer m_server;
    Answer m_answer;
    std::string m_received;
    int m_closed = 0;
    bool m_ok = false;
};

// An SNPP gateway served on the UI thread: each reply list is written in the pieces given
// (a piece may hold several lines or part of one) once the client's previous command came.
class SnppGateway {
public:
    // replies[0] is sent on connecting, replies[i] after the i-th command line.
    explicit SnppGateway(std::vector<std::vector<std::string>> replies, int port = 444, bool closeAtEnd = true)
        : m_replies(std::move(replies)), m_closeAtEnd(closeAtEnd)
    {
        m_ok = m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_client = m_server.nextPendingConnection();
            ++m_connections;
            QObject::connect(m_client, &QTcpSocket::readyRead, [this] {
                m_received += m_client->readAll().toStdString();
                size_t lines = 0;
                for (char c : m_received)
                    lines += c == '\n';
                while (m_answered < lines + 1 && m_answered < m_replies.size())
                    Answer(m_answered++);
                if (m_answered >= m_replies.size() && m_closeAtEnd && lines + 1 > m_replies.size())
                    m_client->disconnectFromHost();
            });
            Answer(m_answered++);
        });
    }
    bool ok() const { return m_ok; }
    const std::string& Received() const { return m_received; }
    int Connections() const { return m_connections; }

private:
    void Answer(size_t i)
    {
        if (i >= m_replies.size() || !m_client)
            return;
        // Each piece a while after the one before, so the client reads the line cut where the
        // script cuts it.
        int delay = 0;
        for (const std::string& piece : m_replies[i]) {
            QPointer<QTcpSocket> client = m_client;
            QTimer::singleShot(delay, m_client, [client, piece] {
                if (client) {
                    client->write(piece.data(), static_cast<qint64>(piece.size()));
                    client->flush();
                }
            });
            delay += 40;
        }
    }
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    std::vector<std::vector<std::string>> m_replies;
    std::string m_received;
    size_t m_answered = 0;
    bool m_closeAtEnd;
    bool m_ok = false;
    int m_connections = 0;
};

} // namespace alerttest
