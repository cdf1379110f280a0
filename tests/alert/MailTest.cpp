// The e-mail channel against aiosmtpd: headers, body, the HELO fall-back, arguments that
// cannot smuggle commands, and a server that never answers.
#include "AlertPeers.h"
#include "NetFixtures.h"
#include "monitor/AlertChannels.h"
#include "net/SmtpClient.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

using alerttest::SmtpPeer;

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
    EXPECT_EQ(peer.Greetings(), "EHLO station\nEHLO stationMAIL FROM:<x>\n");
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
    EXPECT_LT(took, std::chrono::milliseconds(4000));

    channels.m_nSmtpConnectTimeoutSec = 20;
    plat::AppSession session;
    QTimer::singleShot(300, [&] { session.Close(); });
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(channels.SendMail(m));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

} // namespace
