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

#include <algorithm>
#include <chrono>
#include <deque>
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

// One piece of a scripted reply. delayMs counts from the piece before it in its reply (the
// first piece's from the line it answers); -1 is 0 for the first piece, 40 for the others.
struct Piece {
    Piece(const char* t) : text(t) {}
    Piece(std::string t, int ms = -1) : text(std::move(t)), delayMs(ms) {}
    std::string text;
    int delayMs = -1;
    bool unasked = false;  // written delayMs after its reply began, not behind the replies queued
    bool hangUp = false;   // the server closes the connection here
};
// A piece ms after the one before.
inline Piece After(int ms, std::string text) { return Piece(std::move(text), ms); }
// A line the client did not ask for, ms after its reply began, behind what is queued then.
inline Piece Unasked(int ms, std::string text)
{
    Piece p(std::move(text), ms);
    p.unasked = true;
    return p;
}
inline Piece HangUp()
{
    Piece p("", 0);
    p.hangUp = true;
    return p;
}
struct Reply {
    Reply(const char* text) : pieces {Piece(text)} {}
    Reply(std::string text) : pieces {Piece(std::move(text))} {}
    Reply(std::initializer_list<Piece> list) : pieces(list) {}
    std::vector<Piece> pieces;
};

// Writes one connection's replies in the order they were queued, each piece at its time but
// never sooner than gapMs after the write before it, so the client reads the pieces apart as
// the script cuts them.
class PieceWriter : public QObject {
public:
    PieceWriter(QTcpSocket* c, int gapMs) : QObject(c), m_client(c), m_gap(gapMs)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Pump(); });
    }
    void Queue(const Reply& r)
    {
        const auto start = Clock::now();
        auto at = start;
        bool first = true;
        for (const Piece& p : r.pieces) {
            const auto delay = std::chrono::milliseconds(p.delayMs >= 0 ? p.delayMs : first ? 0 : 40);
            first = false;
            if (p.unasked) {
                QTimer::singleShot(static_cast<int>(delay.count()), Qt::PreciseTimer, this,
                                   [this, p] { Push(Clock::now(), p); });
                continue;
            }
            at += delay;
            Push(at, p);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    void Push(Clock::time_point due, const Piece& p)
    {
        m_queue.push_back({due, p});
        Pump();
    }
    void Pump()
    {
        while (!m_queue.empty()) {
            const auto now = Clock::now();
            const auto due = std::max(m_queue.front().first, m_last + std::chrono::milliseconds(m_gap));
            if (due > now) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
                m_timer.start(static_cast<int>(wait.count()));
                return;
            }
            const Piece p = m_queue.front().second;
            m_queue.pop_front();
            m_last = Clock::now();
            if (p.hangUp) {
                m_queue.clear();
                m_client->disconnectFromHost();
                return;
            }
            m_client->write(p.text.data(), static_cast<qint64>(p.text.size()));
            m_client->flush();
        }
    }
    QTcpSocket* m_client;
    int m_gap;
    QTimer m_timer;
    std::deque<std::pair<Clock::time_point, Piece>> m_queue;
    Clock::time_point m_last {};
};

// An SMTP server served on the UI thread whose replies are scripted: `answer` gives what to
// write on connecting (given "") and after each command line and the message's closing dot
// (given that line). Every byte received is kept.
class ScriptedSmtp {
public:
    using Answer = std::function<Reply(const std::string& line)>;
    static std::string Honest(const std::string& line)
    {
        if (line.empty())
            return "220 peer ready\r\n";
        if (line == "DATA")
            return "354 go ahead\r\n";
        return line == "QUIT" ? "221 bye\r\n" : "250 ok\r\n";
    }
    // DATA answered, and 30 ms later a line nobody asked for; the message refused: the refusal
    // comes one reply late, where the client reads QUIT's answer.
    static Reply LateRefusal(const std::string& line)
    {
        if (line == "DATA")
            return {"354 go ahead\r\n", After(30, "250 ok\r\n")};
        return line == "." ? "554 message refused\r\n" : Honest(line);
    }
    explicit ScriptedSmtp(Answer answer = Honest, int port = 25) : m_answer(std::move(answer))
    {
        m_ok = m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = m_server.nextPendingConnection();
            auto* writer = new PieceWriter(c, 0);
            auto input = std::make_shared<std::string>();
            auto inData = std::make_shared<bool>(false);
            QObject::connect(c, &QTcpSocket::disconnected, c, [this] { ++m_closed; });
            QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, writer, input, inData] {
                const std::string got = c->readAll().toStdString();
                m_received += got;
                *input += got;
                for (size_t eol; (eol = input->find("\r\n")) != std::string::npos;) {
                    const std::string line = input->substr(0, eol);
                    input->erase(0, eol + 2);
                    if (*inData && line != ".")
                        continue;
                    *inData = !*inData && line == "DATA";
                    writer->Queue(m_answer(line));
                }
            });
            writer->Queue(m_answer(""));
        });
    }
    bool ok() const { return m_ok; }
    const std::string& Received() const { return m_received; }
    // Connections closed (by the client, or by the script's hang-up).
    int Closed() const { return m_closed; }

private:
    QTcpServer m_server;
    Answer m_answer;
    std::string m_received;
    int m_closed = 0;
    bool m_ok = false;
};

// An SNPP gateway served on the UI thread: each reply is written in the pieces given (a piece
// may hold several lines or part of one) once the client's previous command came, a piece
// at least 20 ms after the one before.
class SnppGateway {
public:
    static constexpr int kGapMs = 20;
    // replies[0] is sent on connecting, replies[i] after the i-th command line.
    explicit SnppGateway(std::vector<Reply> replies, int port = 444, bool closeAtEnd = true)
        : m_replies(std::move(replies)), m_closeAtEnd(closeAtEnd)
    {
        m_ok = m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_client = m_server.nextPendingConnection();
            m_writer = new PieceWriter(m_client, kGapMs);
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
    // The greeting, 100 ms later a line nobody asked for, each answer 50 ms after its command
    // and "send" refused: the refusal comes after "Quit" went out.
    static std::vector<Reply> LateRefusal()
    {
        return {{"220 Gateway Ready\r\n", Unasked(100, "250 ok\r\n")},
                {After(50, "250 Pager ID Accepted\r\n")},
                {After(50, "250 Message OK\r\n")},
                {After(50, "554 Message refused\r\n")},
                {After(50, "221 OK, Goodbye\r\n")}};
    }
    bool ok() const { return m_ok; }
    const std::string& Received() const { return m_received; }
    int Connections() const { return m_connections; }

private:
    void Answer(size_t i)
    {
        if (i < m_replies.size() && m_client)
            m_writer->Queue(m_replies[i]);
    }
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    PieceWriter* m_writer = nullptr;
    std::vector<Reply> m_replies;
    std::string m_received;
    size_t m_answered = 0;
    bool m_closeAtEnd;
    bool m_ok = false;
    int m_connections = 0;
};

} // namespace alerttest
