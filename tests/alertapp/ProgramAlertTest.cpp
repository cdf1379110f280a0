// As an operator would: the built program watches a host that does not answer and mails
// its failure to aiosmtpd on 127.0.0.1:25, or pages it through a modem on COM2; the failure
// is a row of "pingfail.htm".
#include "../alert/AlertPeers.h"
#include "../modem/SocatModem.h"
#include "ProgramRun.h"
#include "TestNet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono;

using apprun::End;
using apprun::LayOut;
using apprun::Spawn;

// Runs the built program in a network namespace that ignores pings and judges it by what comes
// out: mail at an SMTP peer, bytes on a modem line and the pages it writes. Each test silences
// echo, enters the namespace, starts its peer and lays out the configuration before spawning, so
// the program finds them in place. It then polls for the alert, stops the program through End and
// only afterwards asserts on the alert, so a missing one does not leave the program running.
bool WaitUntil(const std::function<bool()>& pred, seconds limit) { return apprun::WaitUntil(pred, limit); }

// The Fails column of the host's row in "pinglist.htm"; -1 when there is none.
int FailsOnPage(const std::string& page, const std::string& name)
{
    // Only the start of a cell is compared, so the name must not also begin an earlier cell.
    const size_t at = page.find("<td>" + name);
    if (at == std::string::npos)
        return -1;
    // When no row follows, end is npos: the loop then runs through the remaining cells and substr
    // stops at the end of the page.
    const size_t end = page.find("<tr>", at);
    std::vector<std::string> cells;
    for (size_t p = page.find("<td>", at); p != std::string::npos && p < end; p = page.find("<td>", p + 4))
        cells.push_back(page.substr(p + 4, std::min(page.find("<td>", p + 4), end) - p - 4));
    // Name, RTT, Fails.
    return cells.size() >= 3 ? std::atoi(cells[2].c_str()) : -1;
}

TEST(ProgramAlert, ASilentHostIsMailedAndListedInTheFailPage)
{
    ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
    test::LoopbackNet net;
    ASSERT_TRUE(net.ok());
    // The host's address answers no echo in this namespace.
    ASSERT_EQ(test::Run("ip netns exec " + net.name() + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    test::NetnsScope scope(net.name());
    ASSERT_TRUE(scope.ok());
    alerttest::SmtpPeer peer("127.0.0.1", 25);
    ASSERT_TRUE(peer.ok()) << peer.Output();

    test::TempDir home;
    LayOut(home, {{"HostName", "station"}, {"Retry", "1"}, {"EMail", "Y"}, {"MailServer", "127.0.0.1"},
                  {"From", "tolvane@example.test"}, {"AutoStart", "Y"}, {"WebServer", "N"}, {"WebPageOnly", "Y"},
                  {"ContinuousLoop", "Y"}, {"TimeInterval", "1 Seconds"}, {"IP000", "127.0.0.5~web1~N~0~0~High"},
                  {"IP001", ""}, {"IP002", ""}, {"IP003", ""}, {"EM000", "ops@example.test"}});
    const std::string log = home.file("program.log");
    const pid_t pid = Spawn(home);
    ASSERT_GT(pid, 0);

    const auto deadline = steady_clock::now() + milliseconds(test::ScaledMs(30000));
    // Mail and page are awaited together, as either may come first. Reaching the deadline is no
    // failure here; the assertions after End show what is missing.
    while (steady_clock::now() < deadline &&
           !(peer.HasMail(1) && test::ReadFile(home.file("pingfail.htm")).find("web1") != std::string::npos))
        std::this_thread::sleep_for(milliseconds(100));
    // A few more seconds: the latch holds, one failure is one mail.
    std::this_thread::sleep_for(seconds(3));
    End(home, pid);
    ASSERT_TRUE(peer.HasMail(1)) << test::ReadFile(log);
    EXPECT_FALSE(peer.HasMail(2));
    EXPECT_EQ(peer.Header(1, "Subject"), "Ping Failed : <H> web1");
    EXPECT_EQ(peer.Envelope(1), "FROM tolvane@example.test\nTO ops@example.test\n");
    EXPECT_NE(peer.Body(1).find("\r\nIP Address : 127.0.0.5\r\n"), std::string::npos);
    const std::string page = test::ReadFile(home.file("pingfail.htm"));
    EXPECT_NE(page.find("127.0.0.5"), std::string::npos) << page;
    EXPECT_NE(page.find("web1"), std::string::npos);
    EXPECT_NE(page.find("High"), std::string::npos);
}

TEST(ProgramAlert, ASilentHostIsPagedThroughTheModemAndMonitoringGoesOn)
{
    ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
    test::LoopbackNet net;
    ASSERT_TRUE(net.ok());
    ASSERT_EQ(test::Run("ip netns exec " + net.name() + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    test::NetnsScope scope(net.name());
    ASSERT_TRUE(scope.ok());
    test::TempDir home;
    modemtest::SocatModem modem(home.path());  // COM2 for the spawned program
    ASSERT_TRUE(modem.ready());
    LayOut(home, {{"Retry", "1"}, {"SMSText", "Y"}, {"CommPort", "2"}, {"PagerDial", "5551234"},
                  {"PagerPassword", ""}, {"ModemInit", ""}, {"AutoStart", "Y"}, {"WebServer", "N"},
                  {"WebPageOnly", "Y"}, {"ContinuousLoop", "Y"}, {"TimeInterval", "1 Seconds"},
                  {"IP000", "127.0.0.5~web1~N~0~0~High"}, {"IP001", ""}, {"IP002", ""}, {"IP003", ""},
                  {"CP000", "777"}});
    const std::string log = home.file("program.log");
    const pid_t pid = Spawn(home);
    ASSERT_GT(pid, 0);

    // The page with its real step waits: about half a minute.
    const std::string hangUp = "\x04\rath0\r";
    // The hang-up is an end-of-transmission byte followed by the modem command ath0, so waiting
    // for it lets the page's text block go out first.
    const bool paged = WaitUntil([&] { return modem.wire().find(hangUp) != std::string::npos; }, seconds(90));
    int failsAfterPage = -1, failsLater = -1;
    if (paged) {
        failsAfterPage = FailsOnPage(test::ReadFile(home.file("pinglist.htm")), "web1");
        WaitUntil([&] {
            failsLater = FailsOnPage(test::ReadFile(home.file("pinglist.htm")), "web1");
            // One more failure is not enough: from 1 the count must reach 3. failsLater keeps the
            // last reading, so the assertion after End can judge it even if this wait runs out.
            return failsLater > failsAfterPage + 1;
        }, seconds(30));
    }
    End(home, pid);
    ASSERT_TRUE(paged) << modem.wire() << test::ReadFile(log);
    const std::string wire = modem.wire();
    const size_t stx = wire.find('\x02');
    ASSERT_NE(stx, std::string::npos);
    // Keeps both the start and end bytes: with them at 10 and 60 the length is 60 + 1 - 10 = 51.
    // Without an end byte, npos + 1 wraps to 0 and the length becomes huge, so substr takes the
    // rest of the wire and the match below fails.
    const std::string block = wire.substr(stx, wire.find('\x03', stx) + 1 - stx);
    // The literal is split after \x02 because the digits of 777 would otherwise be read as part of
    // the hex escape. The pattern must match the whole block, with exactly fifteen spaces after
    // web1; the date and time are matched by shape, as they change with each run.
    EXPECT_TRUE(std::regex_match(block, std::regex("\x02" "777\rPing Failed : <H> web1 {15}\n"
                                                   "\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d [AP]M  \n"
                                                   "127\\.0\\.0\\.5\r\x03")))
        << block;
    EXPECT_EQ(wire.find('\x02', stx + 1), std::string::npos);  // one failure, one page
    // The cycle was resumed after the page: the host is pinged again.
    EXPECT_GT(failsLater, failsAfterPage + 1) << failsAfterPage;
    const std::string page = test::ReadFile(home.file("pingfail.htm"));
    EXPECT_NE(page.find("web1"), std::string::npos) << page;
    // The page lists the host's failure but must carry no note that the paging itself failed.
    EXPECT_EQ(page.find("Pager(Modem) Failed"), std::string::npos);
}

} // namespace
