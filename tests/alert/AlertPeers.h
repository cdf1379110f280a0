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
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <random>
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
    bool unasked = false;  // written delayMs after its reply began, ahead of replies not yet due
    bool hangUp = false;   // the server closes the connection here
    std::string tag;       // kept in the server's record once written (see PieceWriter)
};
// A piece ms after the one before.
inline Piece After(int ms, std::string text) { return Piece(std::move(text), ms); }
// A line the client did not ask for, ms after its reply began, ahead of the replies queued
// then but not yet due (behind those that are).
inline Piece Unasked(int ms, std::string text)
{
    Piece p(std::move(text), ms);
    p.unasked = true;
    return p;
}
inline Piece HangUp(int ms = 0)
{
    Piece p("", ms);
    p.hangUp = true;
    return p;
}
// A piece ms after the one before whose writing the server's record keeps as tag.
inline Piece Tagged(int ms, std::string text, std::string tag)
{
    Piece p(std::move(text), ms);
    p.tag = std::move(tag);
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
// the script cuts them. The tags of the pieces written go to *record, when given; after a
// hang-up nothing more is written.
class PieceWriter : public QObject {
public:
    PieceWriter(QTcpSocket* c, int gapMs, std::vector<std::string>* record = nullptr)
        : QObject(c), m_client(c), m_gap(gapMs), m_record(record)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Pump(); });
    }
    void Queue(const Reply& r)
    {
        if (m_hungUp)
            return;
        const auto start = Clock::now();
        auto at = start;
        bool first = true;
        for (const Piece& p : r.pieces) {
            const auto delay = std::chrono::milliseconds(p.delayMs >= 0 ? p.delayMs : first ? 0 : 40);
            first = false;
            if (p.unasked) {
                QTimer::singleShot(static_cast<int>(delay.count()), Qt::PreciseTimer, this, [this, p] {
                    // At its time, not behind answers that are not due yet.
                    const auto now = Clock::now();
                    auto at = std::find_if(m_queue.begin(), m_queue.end(), [&](const auto& q) { return q.first > now; });
                    m_queue.insert(at, {now, p});
                    Pump();
                });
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
        while (!m_queue.empty() && !m_hungUp) {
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
                m_hungUp = true;
                m_client->disconnectFromHost();
                return;
            }
            m_client->write(p.text.data(), static_cast<qint64>(p.text.size()));
            m_client->flush();
            if (m_record && !p.tag.empty())
                m_record->push_back(p.tag);
        }
    }
    QTcpSocket* m_client;
    int m_gap;
    std::vector<std::string>* m_record;
    bool m_hungUp = false;
    QTimer m_timer;
    std::deque<std::pair<Clock::time_point, Piece>> m_queue;
    Clock::time_point m_last {};
};

// A server's script for one mail or page, drawn from a seed: each answer's delay, in the place
// of one a line that is no reply or a close, lines nobody asked for (or a piece of one without
// its line feed) behind chosen answers (or at their own time), and the answers to the message
// and to the goodbye from lists of their own. The server's record gets "took" once it has
// written the message's acceptance.
struct DialogueWords {
    std::vector<std::string> answers;        // the greeting's and each command's before the message
    std::string accepted, refused, goodbye;  // whole lines, with their CR LF
};
struct DialogueScript {
    std::vector<Reply> replies;  // the greeting, each command's, the message's, the goodbye's
    std::string what;            // the draw, for a failure's message
    bool clean = false;          // nothing odd and the message taken: the client must say sent
};
inline DialogueScript DrawDialogue(unsigned seed, const DialogueWords& w)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int m = static_cast<int>(w.answers.size());  // the message's step; the goodbye's is m + 1
    const int delays[] = {0, 5, 20}, gaps[] = {5, 20, 40};
    const std::string noReply = "55=4 refused\r\n";
    const auto bare = [](const std::string& line) { return line.substr(0, line.size() - 2); };
    struct Extra {
        int at;
        Piece piece;
    };
    int odd = 0, oddAt = 0, message = 0, quit = 0;
    std::vector<Extra> unasked;
    std::string extras;
    // One shape is left out: with a line nobody asked for about, no close comes before the
    // message's answer (an unasked line taken for that answer and then nothing more is a
    // clean dialogue to any client).
    // Every fourth seed is plain: only the delays, and a goodbye a clean dialogue may end with.
    const bool plain = seed % 4 == 0;
    // Every fourth seed from 2 puts one or two lines nobody asked for ahead of the message's
    // answer, so the client reads each answer after them one reply late, and the message is
    // not taken; nothing else is odd.
    const bool ahead = seed % 4 == 2;
    static const int kNotTaken[] = {5, 10, 11, 12};
    for (int draw = 0; draw < 50; ++draw) {
        odd = plain || ahead ? 9 : pick(10);  // 0: a line that is no reply in an answer's place, 1: a close there
        oddAt = pick(m);
        // A refusal past the quiet time only ahead: elsewhere it is an answer that does not come.
        message = plain ? 0 : ahead ? kNotTaken[pick(4)] : pick(12);
        quit = pick(plain || ahead ? 5 : 8);
        unasked.clear();
        extras.clear();
        const int count = plain   ? 0
                          : ahead ? 1 + pick(2)
                                  : std::array<int, 8> {0, 0, 0, 1, 1, 1, 2, 2}[static_cast<size_t>(pick(8))];
        for (int i = 0; i < count; ++i) {
            // Most behind the answer before the message, or the message's own.
            const int r = pick(m + 5);
            const int at = ahead ? m - 1 : r <= m + 1 ? r : r == m + 2 ? m : m - 1;
            // Mostly a 250; else a line that is no reply, or a piece of one without its line
            // feed, which the next line written ends.
            const int kind = pick(6);
            const std::string text = kind == 0 ? noReply : kind == 1 ? "250 ok\r" : "250 ok\r\n";
            const int ms = gaps[pick(3)];
            const bool timed = pick(2) == 0;
            unasked.push_back({at, timed ? Unasked(ms, text) : After(ms, text)});
            extras += "unasked '" + (kind == 1 ? std::string("250 ok<CR>") : bare(text)) +
                      (timed ? "' at reply " : "' behind reply ") + std::to_string(at) + " +" + std::to_string(ms) +
                      " ms; ";
        }
        if (unasked.empty() || (odd != 1 && message != 8))
            break;
    }
    if (odd == 1 || message == 8) {
        unasked.clear();
        extras.clear();
    }
    DialogueScript out;
    std::ostringstream what;
    for (int k = 0; k < m; ++k) {
        const int ms = delays[pick(3)];
        Reply r {};
        if (odd == 0 && k == oddAt) {
            r.pieces.push_back(After(ms, noReply));
            what << "reply " << k << " no reply; ";
        } else if (odd == 1 && k == oddAt && pick(2) == 0) {
            r.pieces.push_back(HangUp(ms));
            what << "close for reply " << k << "; ";
        } else {
            r.pieces.push_back(After(ms, w.answers[static_cast<size_t>(k)]));
            if (odd == 1 && k == oddAt)
                what << "close behind reply " << k << "; ";
        }
        out.replies.push_back(r);
    }
    {
        // Ahead of the message's answer means before it: the lines behind the answer before come
        // within 80 ms.
        const int ms = message == 12 ? 1200 : (ahead ? 100 : 0) + delays[pick(3)];
        Reply r {};
        switch (message) {
        case 5:
            r.pieces.push_back(After(ms, w.refused));
            break;
        case 6:
            r.pieces.push_back(After(ms, noReply));
            break;
        case 7:
            r.pieces.push_back(After(ms, bare(w.refused)));
            r.pieces.push_back(HangUp());
            break;
        case 8:
            r.pieces.push_back(HangUp(ms));
            break;
        case 9:
            r.pieces.push_back(After(ms, "451 try again later\r\n"));
            break;
        // Codes no server gives a message, and a refusal past the quiet time after QUIT's answer
        // (a second).
        case 10:
            r.pieces.push_back(After(ms, "708 what\r\n"));
            break;
        case 11:
            r.pieces.push_back(After(ms, "354 go ahead\r\n"));
            break;
        case 12:
            r.pieces.push_back(After(ms, w.refused));
            break;
        default:
            r.pieces.push_back(Tagged(ms, w.accepted, "took"));
        }
        static const char* const kMessage[] = {"taken", "taken", "taken", "taken", "taken",
                                               "refused", "no reply", "refusal cut by a close", "a close",
                                               "451", "708", "354", "refused late"};
        what << "message " << kMessage[message] << " +" << ms << " ms; ";
        out.replies.push_back(r);
    }
    {
        Reply r {};
        std::string goodbyeOpen = w.goodbye;
        goodbyeOpen[3] = '-';
        switch (quit) {
        case 3:
            r.pieces = {w.goodbye, HangUp(50)};
            break;
        case 4:
            r.pieces = {HangUp()};
            break;
        case 5:
            r.pieces = {"554 no\r\n", HangUp()};
            break;
        case 6:
            r.pieces = {w.goodbye, After(20, "250 ok\r\n"), HangUp()};
            break;
        case 7:
            r.pieces = {goodbyeOpen, HangUp()};
            break;
        default:
            r.pieces = {w.goodbye, HangUp()};
        }
        static const char* const kQuit[] = {"goodbye", "goodbye", "goodbye", "goodbye, a close 50 ms later",
                                            "a close", "554", "goodbye and a line more",
                                            "goodbye's first line, a close"};
        what << "goodbye " << kQuit[quit] << "; ";
        out.replies.push_back(r);
    }
    // The unasked lines go behind their answer, before any close of that reply.
    for (const Extra& e : unasked) {
        auto& pieces = out.replies[static_cast<size_t>(e.at)].pieces;
        auto close = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.hangUp; });
        pieces.insert(close, e.piece);
    }
    out.what = what.str() + extras;
    out.clean = odd > 1 && unasked.empty() && message < 5 && quit < 5;
    return out;
}

// An SMTP server served on the UI thread whose replies are scripted: `answer` gives what to
// write on connecting (given "") and after each command line and the message's closing dot
// (given that line). Every byte received is kept.
class ScriptedSmtp {
public:
    using Answer = std::function<Reply(const std::string& line)>;
    // As a mail server answers, closing once it has said goodbye.
    static Reply Honest(const std::string& line)
    {
        if (line.empty())
            return "220 peer ready\r\n";
        if (line == "DATA")
            return "354 go ahead\r\n";
        if (line == "QUIT")
            return {"221 bye\r\n", HangUp()};
        return "250 ok\r\n";
    }
    // DATA answered with the pieces given behind its answer (lines nobody asked for, which the
    // client takes for the message's answer); the message answered as given.
    static Answer Behind(std::vector<Piece> unasked, Reply message)
    {
        return [unasked = std::move(unasked), message = std::move(message)](const std::string& line) -> Reply {
            if (line == "DATA") {
                Reply r = "354 go ahead\r\n";
                r.pieces.insert(r.pieces.end(), unasked.begin(), unasked.end());
                return r;
            }
            return line == "." ? message : Honest(line);
        };
    }
    // DATA answered, and 30 ms later a line nobody asked for; the message refused: the refusal
    // comes one reply late, where the client reads QUIT's answer.
    static Reply LateRefusal(const std::string& line)
    {
        return Behind({After(30, "250 ok\r\n")}, "554 message refused\r\n")(line);
    }
    explicit ScriptedSmtp(Answer answer = Honest, int port = 25) : m_answer(std::move(answer))
    {
        m_ok = m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = m_server.nextPendingConnection();
            auto* writer = new PieceWriter(c, 0, &m_written);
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
    // The tags of the tagged pieces written, in order.
    const std::vector<std::string>& Written() const { return m_written; }

private:
    QTcpServer m_server;
    Answer m_answer;
    std::vector<std::string> m_written;
    std::string m_received;
    int m_closed = 0;
    bool m_ok = false;
};

// An SNPP gateway served on the UI thread: each reply is written in the pieces given (a piece
// may hold several lines or part of one) once the client's previous command came, a piece
// at least 20 ms after the one before. With closeAtEnd it closes behind its answer to "Quit",
// as gateways do, and on a command it has no reply for.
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
            m_writer = new PieceWriter(m_client, kGapMs, &m_written);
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
    // Each answer 50 ms after its command; the greeting, "send"'s answer and the message's as
    // given.
    static std::vector<Reply> Dialogue(Reply greeting, Reply send, Reply message = {After(50, "250 Message OK\r\n")})
    {
        return {std::move(greeting), {After(50, "250 Pager ID Accepted\r\n")}, std::move(message), std::move(send),
                {After(50, "221 OK, Goodbye\r\n")}};
    }
    // The greeting, 100 ms later a line nobody asked for, and "send" refused: the refusal comes
    // after "Quit" went out.
    static std::vector<Reply> LateRefusal()
    {
        return Dialogue({"220 Gateway Ready\r\n", Unasked(100, "250 ok\r\n")}, {After(50, "554 Message refused\r\n")});
    }
    bool ok() const { return m_ok; }
    const std::string& Received() const { return m_received; }
    int Connections() const { return m_connections; }
    // The tags of the tagged pieces written, in order.
    const std::vector<std::string>& Written() const { return m_written; }

private:
    void Answer(size_t i)
    {
        if (i >= m_replies.size() || !m_client)
            return;
        Reply r = m_replies[i];
        if (m_closeAtEnd && i > 0 && CommandLine(i) == "Quit")
            r.pieces.push_back(HangUp());
        m_writer->Queue(r);
    }
    // The i-th command line received (from 1), without its line end.
    std::string CommandLine(size_t i) const
    {
        size_t start = 0;
        for (size_t n = 1; n < i; ++n)
            start = m_received.find('\n', start) + 1;
        const size_t end = m_received.find('\n', start);
        std::string line = m_received.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    PieceWriter* m_writer = nullptr;
    std::vector<Reply> m_replies;
    std::vector<std::string> m_written;
    std::string m_received;
    size_t m_answered = 0;
    bool m_closeAtEnd;
    bool m_ok = false;
    int m_connections = 0;
};

// Lines nobody asked for put the client a reply behind, so that what it reads as QUIT's (or
// "Quit"'s) answer is an earlier command's or a line that is none, and the message was not
// taken: each shape as a mail server's script and as a gateway's.
struct BehindShape {
    std::string what;
    ScriptedSmtp::Answer smtp;
    std::vector<Reply> gateway;
    bool pageQuits = true;  // the pager gets as far as "Quit", else it stops at "send"'s answer
};
inline std::vector<BehindShape> RepliesBehind()
{
    const Reply oneUnasked = {"220 Gateway Ready\r\n", Unasked(100, "250 ok\r\n")};
    const Reply twoUnasked = {"220 Gateway Ready\r\n", Unasked(0, "250 ok\r\n"), Unasked(100, "250 ok\r\n")};
    std::vector<BehindShape> out;
    // The second unasked line reads as QUIT's answer, and the refusal comes past the quiet time.
    for (int ms : {1200, 3000})
        out.push_back({"two unasked lines, the refusal " + std::to_string(ms) + " ms late",
                       ScriptedSmtp::Behind({After(30, "250 ok\r\n"), After(30, "250 ok\r\n")},
                                            {After(ms, "554 5.7.1 message refused\r\n")}),
                       SnppGateway::Dialogue(twoUnasked, {After(ms, "554 Message refused\r\n")})});
    // The message answered by a code no server gives a message, then a close: that code reads
    // as QUIT's answer.
    for (std::string code : {"708 what", "354 go ahead"})
        out.push_back({"one unasked line, the message answered " + code + ", a close",
                       ScriptedSmtp::Behind({After(30, "250 ok\r\n")}, {After(50, code + "\r\n"), HangUp()}),
                       SnppGateway::Dialogue(oneUnasked, {After(50, code + "\r\n"), HangUp()})});
    // The refusal ends the unasked piece: one line with a CR inside.
    out.push_back({"an unasked piece without its line feed, then the refusal",
                   ScriptedSmtp::Behind({After(30, "250 ok\r")}, {After(100, "554 5.7.1 message refused\r\n")}),
                   SnppGateway::Dialogue({"220 Gateway Ready\r\n"}, {After(100, "554 Message refused\r\n")},
                                         {After(50, "250 Message OK\r\n"), After(30, "250 ok\r")}),
                   false});
    return out;
}

} // namespace alerttest
