// The e-mail channel against aiosmtpd: headers, body, the HELO fall-back, arguments that
// cannot smuggle commands, and a server that never answers.
#include "AlertPeers.h"
#include "NetFixtures.h"
#include "monitor/AlertChannels.h"
#include "net/SmtpClient.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <unistd.h>

namespace {

using alerttest::SmtpPeer;

// An SMTP server that drips: every reply is `lines` lines, one each gapMs, served on the UI
// thread (the channel pumps it while it waits).
class DripServer {
public:
    DripServer(int lines, int gapMs) : m_lines(lines), m_gap(gapMs)
    {
        m_ok = m_server.listen(QHostAddress::LocalHost, 25);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = m_server.nextPendingConnection();
            auto* timer = new QTimer(c);
            auto queue = std::make_shared<std::deque<std::string>>();
            auto input = std::make_shared<std::string>();
            auto inData = std::make_shared<bool>(false);
            auto reply = [this, queue](const std::string& code) {
                for (int i = 1; i < m_lines; ++i)
                    queue->push_back(code + "-drip " + std::to_string(i) + "\r\n");
                queue->push_back(code + " done\r\n");
            };
            reply("220");
            QObject::connect(timer, &QTimer::timeout, c, [c, queue] {
                if (queue->empty())
                    return;
                if (queue->front().empty())
                    c->disconnectFromHost();  // behind its goodbye, as servers do
                else
                    c->write(queue->front().data(), static_cast<qint64>(queue->front().size()));
                queue->pop_front();
            });
            QObject::connect(c, &QTcpSocket::readyRead, c, [c, input, inData, reply, queue] {
                *input += c->readAll().toStdString();
                for (size_t eol; (eol = input->find("\r\n")) != std::string::npos;) {
                    const std::string line = input->substr(0, eol);
                    input->erase(0, eol + 2);
                    if (*inData) {
                        if (line == ".") {
                            *inData = false;
                            reply("250");
                        }
                    } else if (line == "DATA") {
                        *inData = true;
                        reply("354");
                    } else if (line == "QUIT") {
                        reply("221");
                        queue->push_back("");
                    } else {
                        reply("250");
                    }
                }
            });
            timer->start(m_gap);
            ++m_connections;
        });
    }
    bool ok() const { return m_ok; }

private:
    QTcpServer m_server;
    int m_lines, m_gap;
    bool m_ok = false;
    int m_connections = 0;
};

class Mail : public test::LoopbackTest {
protected:
    alert::MailRequest Request() const
    {
        alert::MailRequest m;
        m.server = "127.0.0.1";
        m.localName = "station";
        m.to = "ops@example.test";
        m.from = "tolvane@example.test";
        m.subject = "Ping Failed : <H> web1";
        m.body = "Date : 12/15/2026 09:05:07 AM\r\nIP Address : 127.0.0.5";
        return m;
    }
    alert::CAlertChannels m_channels;
};

TEST_F(Mail, OneMessageWithItsHeadersAndBody)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    ASSERT_TRUE(m_channels.SendMail(Request()));
    ASSERT_TRUE(alerttest::WaitFor([&] { return peer.HasMail(1); }, 5000));
    EXPECT_EQ(peer.Greetings(), "EHLO station\n");
    EXPECT_EQ(peer.Envelope(1), "FROM tolvane@example.test\nTO ops@example.test\n");
    EXPECT_EQ(peer.Header(1, "Subject"), "Ping Failed : <H> web1");
    EXPECT_EQ(peer.Header(1, "From"), "tolvane@example.test");
    EXPECT_EQ(peer.Header(1, "To"), "ops@example.test");
    EXPECT_NE(peer.Header(1, "Date").find(" +0000"), std::string::npos);
    EXPECT_EQ(peer.Header(1, "Message-ID").back(), '>');
    EXPECT_EQ(peer.Body(1), "Date : 12/15/2026 09:05:07 AM\r\nIP Address : 127.0.0.5\r\n");
}

TEST_F(Mail, AServerRefusingEhloIsGreetedWithHelo)
{
    SmtpPeer peer("127.0.0.1", 25, /*refuseEhlo=*/true);
    ASSERT_TRUE(peer.ok()) << peer.Output();
    ASSERT_TRUE(m_channels.SendMail(Request()));
    EXPECT_EQ(peer.Greetings(), "EHLO station\nHELO station\n");
    EXPECT_TRUE(peer.HasMail(1));
}

TEST_F(Mail, LineBreaksInArgumentsCannotAddCommandsAndTheBodyIsDotStuffed)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    alert::MailRequest m = Request();
    // The recipient with a second command in it is one odd address, which the server refuses.
    m.to = "ops@example.test>\r\nRCPT TO:<evil@example.test";
    EXPECT_FALSE(m_channels.SendMail(m));
    EXPECT_FALSE(peer.HasMail(1));
    m.to = Request().to;
    m.subject = "web1\r\nBcc: evil@example.test";
    m.localName = "station\r\nMAIL FROM:<x>";
    m.body = "first\r\n.\r\n.hidden\nlast";
    ASSERT_TRUE(m_channels.SendMail(m));
    EXPECT_EQ(peer.Envelope(1).find("TO evil"), std::string::npos) << peer.Envelope(1);
    EXPECT_EQ(peer.Header(1, "Subject"), "web1Bcc: evil@example.test");
    EXPECT_EQ(peer.Header(1, "Bcc"), "<none>");
    // The name with the command glued on is no domain name: this machine's name greets instead.
    const std::string greetings = peer.Greetings();
    EXPECT_EQ(greetings.find("MAIL FROM"), std::string::npos) << greetings;
    EXPECT_EQ(greetings.rfind("EHLO station\nEHLO ", 0), 0u) << greetings;
    EXPECT_EQ(peer.Body(1), "first\r\n.\r\n.hidden\r\nlast\r\n");
}

TEST_F(Mail, NoServerIsAFailure)
{
    EXPECT_FALSE(m_channels.SendMail(Request()));  // nothing listens on port 25
    alert::MailRequest m = Request();
    m.server = "no-such-host.invalid";
    EXPECT_FALSE(m_channels.SendMail(m));
}

TEST(MailDate, IsRfc5322InEnglishWhateverTheLocale)
{
    EXPECT_EQ(CSmtpClient::MailDate(1797325507), "Tue, 15 Dec 2026 09:05:07 +0000");
    EXPECT_EQ(CSmtpClient::DotStuff(".a\n..b\r\nc."), "..a\r\n...b\r\nc.");
}

// A mail server behind the test network's blackhole: the connect times out; closing the
// program ends the wait at once.
class MailTimeout : public test::TestNetClientTest {};

TEST_F(MailTimeout, ASilentServerFailsAtItsConnectBoundAndClosingEndsIt)
{
    alert::CAlertChannels channels;
    channels.m_nSmtpConnectTimeoutSec = 2;
    alert::MailRequest m;
    m.server = test::TestNet::kBlackholeAddr;
    m.localName = "station";
    m.to = "ops@example.test";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(channels.SendMail(m));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(2000 + test::ScaledMs(2000)));

    channels.m_nSmtpConnectTimeoutSec = 20;
    plat::AppSession session;
    QTimer::singleShot(300, [&] { session.Close(); });
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(channels.SendMail(m));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300 + test::ScaledMs(1200)));
}

// A server that drips its replies holds a mail no longer than one reply's deadline (an
// endless greeting) or the mail's own bound (every reply just inside its deadline).
TEST_F(Mail, ADrippingServerIsHeldToTheReplyDeadlineAndTheMailBound)
{
    struct Case {
        int lines, gapMs;
        int failsAfterMs;  // about
        const char* what;
    } cases[] = {
        {1000, 100, 1500, "an endless greeting: the reply's deadline"},
        {5, 200, 4000, "each reply 1 s of 1.5: the mail's bound"},
    };
    m_channels.m_nSmtpReplyTimeoutMs = 1500;
    m_channels.m_nSmtpMailBoundMs = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DripServer server(c.lines, c.gapMs);
        ASSERT_TRUE(server.ok());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(m_channels.SendMail(Request()));
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_GT(took, std::chrono::milliseconds(c.failsAfterMs - 300));
        EXPECT_LT(took, std::chrono::milliseconds(c.failsAfterMs + test::ScaledMs(1000)));
    }
    // Within both bounds the same server delivers.
    m_channels.m_nSmtpMailBoundMs = 20000;
    DripServer server(5, 50);
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(m_channels.SendMail(Request()));
}

// The HostName setting is a display name: the greeting and the Message-ID take it only when
// it is a domain name, else this machine's name, else the connection's own address.
TEST_F(Mail, TheGreetingNamesADomainWhateverTheHostNameSetting)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string fallback = CSmtpClient::IsDomainName(host) ? std::string(host) : "[127.0.0.1]";
    struct Case {
        std::string setting, greeting;
    } cases[] = {{"NOC Station 1", fallback}, {"", fallback}, {"noc-1.example.test", "noc-1.example.test"},
                 {"station_1", fallback}};
    int n = 0;
    SmtpPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    std::string expected;
    for (const Case& c : cases) {
        alert::MailRequest m = Request();
        m.localName = c.setting;
        ASSERT_TRUE(m_channels.SendMail(m)) << c.setting;
        ++n;
        ASSERT_TRUE(alerttest::WaitFor([&] { return peer.HasMail(n); }, 5000));
        expected += "EHLO " + c.greeting + "\n";
        const std::string id = peer.Header(n, "Message-ID");
        EXPECT_EQ(id.substr(id.find('@')), "@" + c.greeting + ">") << c.setting;
    }
    EXPECT_EQ(peer.Greetings(), expected);
}

// What the server received with the message between DATA and its closing dot left out.
std::string Commands(std::string received)
{
    const size_t data = received.find("DATA\r\n");
    const size_t dot = data == std::string::npos ? data : received.find("\r\n.\r\n", data);
    if (dot != std::string::npos)
        received.replace(data + 6, dot - data - 6, "<message>");
    return received;
}

// A reply counts only when it is whole and came after its command: a line of codes longer than
// the client reads, answers written before their commands and an extra line are no answers,
// and no mail command goes to such a server. Any answer to QUIT but 221 is one of an earlier
// command's, come a reply late, and so is a word after QUIT's answer or none within the reply
// bound; a line with a CR inside is no reply. A server that hangs up instead of answering
// QUIT, or answers and stays quiet on the line, is done.
TEST_F(Mail, OnlyAWholeReplyThatCameAfterItsCommandCounts)
{
    const std::vector<std::string> stretches = alerttest::CodeStretches();
    const std::string codes = alerttest::LineOfCodes();
    const auto ehlo = [](const std::string& line) { return line.rfind("EHLO ", 0) == 0; };
    const std::string mail = "EHLO station\r\nMAIL FROM:<tolvane@example.test>\r\nRCPT TO:<ops@example.test>\r\n"
                             "DATA\r\n<message>\r\n.\r\nQUIT\r\n";
    size_t next = 0;
    struct Case {
        std::string what;
        alerttest::ScriptedSmtp::Answer answer;
        std::string received;
        bool sent = false;
    };
    std::vector<Case> cases = {
        {"one line of codes after EHLO",
         [&](const std::string& l) { return l.empty() ? "220 peer\r\n" : ehlo(l) ? codes : ""; },
         "EHLO station\r\n"},
        {"that line a stretch after each command",
         [&](const std::string& l) {
             if (l.empty())
                 return std::string("220 peer\r\n");
             const size_t i = next++;
             return i < stretches.size() ? stretches[i] + (i + 1 == stretches.size() ? "\r\n" : "") : "";
         },
         "EHLO station\r\n"},
        {"every reply on connecting",
         [](const std::string& l) {
             return l.empty() ? "220 peer\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n250 ok\r\n221 bye\r\n" : "";
         },
         ""},
        {"one line more than EHLO's reply",
         [&](const std::string& l) { return ehlo(l) ? "250 ok\r\n250 ok\r\n" : alerttest::ScriptedSmtp::Honest(l); },
         "EHLO station\r\nQUIT\r\n"},  // a greeted server is still bidden goodbye
        {"an unasked line 30 ms after DATA's answer, the message refused", alerttest::ScriptedSmtp::LateRefusal, mail},
        {"QUIT refused",
         [](const std::string& l) { return l == "QUIT" ? "554 no\r\n" : alerttest::ScriptedSmtp::Honest(l); }, mail},
        {"a hang-up instead of QUIT's answer",
         [](const std::string& l) -> alerttest::Reply {
             if (l == "QUIT")
                 return {alerttest::HangUp()};
             return alerttest::ScriptedSmtp::Honest(l);
         },
         mail, true},
        // QUIT's answer is the server's last word, or the dialogue was a reply behind.
        {"a goodbye, the line kept open",
         [](const std::string& l) { return l == "QUIT" ? "221 bye\r\n" : alerttest::ScriptedSmtp::Honest(l); }, mail,
         true},
        {"a goodbye and 300 ms later a word more",
         [](const std::string& l) -> alerttest::Reply {
             if (l == "QUIT")
                 return {"221 bye\r\n", alerttest::After(300, "250 ok\r\n")};
             return alerttest::ScriptedSmtp::Honest(l);
         },
         mail},
        // QUIT's answer has the bound every reply has.
        {"QUIT unanswered on a line kept open",
         [](const std::string& l) { return l == "QUIT" ? alerttest::Reply {} : alerttest::ScriptedSmtp::Honest(l); },
         mail},
    };
    // QUIT's answer is 221: any other reads as a reply behind, and so does a line with a CR inside.
    for (const alerttest::BehindShape& shape : alerttest::RepliesBehind())
        cases.push_back({shape.what, shape.smtp, mail});
    m_channels.m_nSmtpReplyTimeoutMs = test::ScaledMs(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerttest::ScriptedSmtp server(c.answer);
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(m_channels.SendMail(Request()), c.sent);
        ASSERT_TRUE(alerttest::WaitFor([&] { return server.Closed() == 1; }, 3000));
        EXPECT_EQ(Commands(server.Received()), c.received);
    }
}

// Over servers drawn from fixed seeds (lines nobody asked for, delays, lines that are no reply,
// closes at chosen places), the mail counts as sent only where the server's own record says it
// took the message; and a server with nothing odd about it does get it.
TEST_F(Mail, SentOnlyWhereTheServerTookTheMessage)
{
    const alerttest::DialogueWords words {{"220 peer\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n"},
                                          "250 ok queued\r\n", "554 5.7.1 refused\r\n", "221 bye\r\n"};
    const auto stepOf = [](const std::string& l) {
        static const char* const kCommands[] = {"EHLO ", "MAIL ", "RCPT ", "DATA", ".", "QUIT"};
        if (l.empty())
            return 0;
        if (l.rfind("HELO ", 0) == 0)
            return 1;
        for (int i = 0; i < 6; ++i)
            if (l.rfind(kCommands[i], 0) == 0 && (i < 3 || l == kCommands[i]))
                return i + 1;
        return -1;
    };
    // Short bounds keep the draws quick: the quiet time after QUIT's answer is at most the
    // reply bound, and still well past the 20 ms a script's word after the goodbye takes.
    m_channels.m_nSmtpReplyTimeoutMs = test::ScaledMs(500);
    int sent = 0, clean = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned seed = 1; seed <= 32; ++seed) {
        const alerttest::DialogueScript script = alerttest::DrawDialogue(seed, words);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + script.what);
        alerttest::ScriptedSmtp server([&](const std::string& l) -> alerttest::Reply {
            const int step = stepOf(l);
            return step < 0 ? alerttest::Reply {} : script.replies[static_cast<size_t>(step)];
        });
        ASSERT_TRUE(server.ok());
        const bool ok = m_channels.SendMail(Request());
        ASSERT_TRUE(alerttest::WaitFor([&] { return server.Closed() == 1; }, 3000));
        const bool took = std::ranges::count(server.Written(), std::string("took")) == 1;
        EXPECT_TRUE(!ok || took) << "sent, but the server did not take it";
        EXPECT_TRUE(ok || !script.clean) << "not sent, though nothing was odd";
        sent += ok;
        clean += script.clean;
    }
    // The draws hold both kinds, and none keeps the test waiting long.
    EXPECT_GT(sent, 5);
    EXPECT_GT(clean, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(8000)));
}

TEST_F(Mail, AReplyCodeIsThreeDigitsAndABlankADashOrTheLineEnd)
{
    const struct {
        const char* ehloReply;
        bool sent;
    } rows[] = {
        {"250 ok\r\n", true},         {"250-x\r\n250 ok\r\n", true}, {"250\r\n", true},
        {"2500 ok\r\n", false},       {"250ok\r\n", false},          {"250-x\r\n2500\r\n", false},
        {"550-x\r\n250 ok\r\n", false},  // the lines of one reply share its code
        {"250 ok\r554 no\r\n", false},  // a CR inside: no reply
    };
    for (const auto& r : rows) {
        alerttest::ScriptedSmtp server([&](const std::string& l) {
            return l.rfind("EHLO ", 0) == 0 ? r.ehloReply : alerttest::ScriptedSmtp::Honest(l);
        });
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(m_channels.SendMail(Request()), r.sent) << r.ehloReply;
        EXPECT_EQ(server.Received().find("MAIL FROM") != std::string::npos, r.sent) << r.ehloReply;
    }
}

TEST(GreetingName, IsADomainNameOnlyWhenEveryLabelIsLetterDigitHyphen)
{
    for (const char* good : {"station", "noc-1.example.test", "a", "x1.y2", "123.example"})
        EXPECT_TRUE(CSmtpClient::IsDomainName(good)) << good;
    const std::string label63(63, 'a'), label64(64, 'a');
    EXPECT_TRUE(CSmtpClient::IsDomainName(label63 + ".test"));
    for (const std::string& bad : {std::string("NOC Station 1"), std::string(""), std::string("-a.test"),
                                   std::string("a-.test"), std::string("a..test"), std::string("a.test."),
                                   std::string("st_ation"), std::string("[127.0.0.1]"), label64 + ".test",
                                   std::string("st\xc3\xa4tion")})
        EXPECT_FALSE(CSmtpClient::IsDomainName(bad)) << bad;
}

} // namespace
