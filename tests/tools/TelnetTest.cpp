// The telnet view against a scripted server and Debian's telnetd, each in a namespace of the
// test's own; the command stream parser by a table of receives.
#include "ListDocFixture.h"
#include "TelnetPeer.h"
#include "TestNet.h"
#include "TestSupport.h"
#include "Ticking.h"
#include "platform/Format.h"
#include "tools/Telnet.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Takes ints so that values above 127 can stand in braces without a narrowing error; the cast
// turns 255 into the byte 0xFF. Appending by character keeps zero bytes, which the option loop
// below needs for option 0.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

// One row of the table: receives are fed one by one to the same stream, while shown and answers
// are the totals expected after the last of them.
struct StreamCase {
    const char* name;
    std::vector<std::string> receives;
    std::string shown;
    std::string answers;
};

// A request is three bytes: 255, a verb, an option. The refusals mirror the verb: DO 24 (255 253
// 24) gets WONT 24 (255 252 24), and WILL 1 (255 251 1) gets DONT 1 (255 254 1). A doubled 255 is
// one data byte, and a subnegotiation vanishes up to its closing 255 240, wherever a receive ends.
TEST(TelnetStream, RemovesCommandsWhereverTheyStandAndRefusesEveryOption)
{
    const std::vector<StreamCase> cases = {
        {"opening", {Bytes({255, 253, 24, 255, 253, 32, 255, 251, 1}) + "hi\r\n"}, "hi\r\n",
         Bytes({255, 252, 24, 255, 252, 32, 255, 254, 1})},
        {"split after IAC", {"a" + Bytes({255}), Bytes({253, 24}) + "b"}, "ab", Bytes({255, 252, 24})},
        {"split before option", {Bytes({255, 254}), Bytes({3}) + "c"}, "c", Bytes({255, 252, 3})},
        {"subnegotiation", {"x" + Bytes({255, 250, 24, 1, 255, 240}) + "y"}, "xy", ""},
        {"subnegotiation split", {"x" + Bytes({255, 250, 24}), Bytes({1, 255}), Bytes({240}) + "y"}, "xy", ""},
        {"escaped IAC inside sub", {Bytes({255, 250, 255, 255, 1, 255, 240}) + "z"}, "z", ""},
        {"data 255", {"a" + Bytes({255, 255}) + "b"}, "a" + Bytes({255}) + "b", ""},
        {"two-byte commands", {"a" + Bytes({255, 241, 255, 249}) + "b"}, "ab", ""},
        {"WONT unanswered", {Bytes({255, 252, 1}) + "q"}, "q", ""},
        {"text between commands", {"p" + Bytes({255, 253, 1}) + "q" + Bytes({255, 251, 3}) + "r"}, "pqr",
         Bytes({255, 252, 1, 255, 254, 3})},
    };
    for (const StreamCase& c : cases) {
        // A fresh stream for each row, because it carries a half-read command from one Feed to the
        // next. The two strings outlive the inner loop, so Feed has to append to them: "a" and "b"
        // from two receives make "ab".
        CTelnetStream s;
        std::string shown, answers;
        for (const std::string& r : c.receives)
            s.Feed(r.data(), static_cast<int>(r.size()), shown, answers);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(answers, c.answers) << c.name;
    }
}

// A hundred requests arrive in one receive of 300 bytes, but only 64 answers of 3 bytes may come
// back, 192 in all. The 36 requests past the limit get no answer and still must not show up as
// text.
TEST(TelnetStream, AnswersAtMost64OptionsPerReceive)
{
    std::string r;
    for (int i = 0; i < 100; ++i)
        r += Bytes({255, 253, i});
    CTelnetStream s;
    std::string shown, answers;
    s.Feed(r.data(), static_cast<int>(r.size()), shown, answers);
    EXPECT_EQ(answers.size(), 64u * 3);
    EXPECT_TRUE(shown.empty());
}

// A document with monitoring started (for the log) and loopback alone in a namespace.
class TelnetViewTest : public test::ListDocFixture {
protected:
    // The thread enters the namespace before a view or a peer exists, since a socket belongs to
    // the namespace its creating thread is in and new threads inherit it. A fatal failure here
    // skips the test body, but TearDown still runs, so it must cope with members not yet made.
    void SetUp() override
    {
        test::ListDocFixture::SetUp();
        ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_net.ok());
        m_scope = std::make_unique<test::NetnsScope>(m_net.name());
        ASSERT_TRUE(m_scope->ok());
        m_view = std::make_unique<CTelnetView>();
        m_view->resize(640, 480);
        m_view->show();
        m_view->OnInitialUpdate();
    }
    // Reverse of SetUp: the view goes while the thread is still in its namespace, then the scope,
    // then the base fixture.
    void TearDown() override
    {
        m_view.reset();
        m_scope.reset();
        test::ListDocFixture::TearDown();
    }
    // Calls the key handler directly, with no event loop between keys, so work the view has queued
    // cannot run until the test pumps. A carriage return stands for Enter.
    void Type(const std::string& keys)
    {
        for (char c : keys)
            m_view->OnChar(c, 1);
    }
    std::string Text() const { return m_view->WindowText(); }
    // Answers the four prompts.
    void Connect(const std::string& port, const std::string& lineMode, const std::string& echo = "n")
    {
        // Only types the answers: the connection itself is queued, so callers must pump before
        // they expect one.
        Type("127.0.0.1\r" + port + "\r" + lineMode + "\r" + echo + "\r");
    }
    // Callers give plain milliseconds; the scaling happens here, so a time passed in must not be
    // scaled already.
    bool Pump(const std::function<bool()>& pred, int ms = 5000) { return test::PumpUntil(pred, test::ScaledMs(ms)); }

    // Declared in order of need: members are destroyed last to first, so the view would go before
    // the scope and the scope before the namespace even without TearDown.
    test::LoopbackNet m_net;
    std::unique_ptr<test::NetnsScope> m_scope;
    std::unique_ptr<CTelnetView> m_view;
};

// Asks DO 24, DO 32 and WILL 1, then shows a line; kAnswers holds the matching refusals in the
// same order, nine bytes in all.
const std::string kOpening = Bytes({255, 253, 24, 255, 253, 32, 255, 251, 1}) + "hi\r\n";
const std::string kAnswers = Bytes({255, 252, 24, 255, 252, 32, 255, 254, 1});

TEST_F(TelnetViewTest, RefusesOptionsShowsTextAndSendsLinesUntilQuit)
{
    test::TelnetPeer peer(2323, kOpening);
    ASSERT_TRUE(peer.ok());
    Connect("2323", "y");
    // FirstReceive stays as the peer's first recv left it, so this wait succeeds only if all nine
    // answer bytes arrive in that one receive.
    ASSERT_TRUE(Pump([&] { return peer.FirstReceive().size() >= kAnswers.size(); }));
    EXPECT_EQ(peer.FirstReceive(), kAnswers);
    ASSERT_TRUE(Pump([&] { return Text().find("Connect Succeeded...\r\nhi\r\n") != std::string::npos; })) << Text();

    Type("ls -l\r");
    // Seven bytes: the five typed characters, then CR LF, which line mode sends for the single CR
    // of the Enter key.
    ASSERT_TRUE(Pump([&] { return peer.Received().size() >= kAnswers.size() + 7; }));
    EXPECT_EQ(peer.Received(), kAnswers + "ls -l\r\n");

    // A word inside a line is sent like any other text.
    Type("cat exit.log\r");
    ASSERT_TRUE(Pump([&] { return peer.Received().find("cat exit.log\r\n") != std::string::npos; }));

    // The word counts in any mix of case when it is the whole line. The view's state is checked
    // without pumping, since quitting must take effect inside the key handler; only the peer's
    // notice of the close needs a wait.
    Type("QuIt\r");
    EXPECT_EQ(m_view->PromptState(), 0);
    EXPECT_FALSE(m_view->IsConnected());
    ASSERT_TRUE(Pump([&] { return peer.ClientClosed(); }));
    const std::string text = Text();
    // The 4 covers the line break before the prompt and the one after it, so the comparison takes
    // exactly the end of the window's text.
    EXPECT_EQ(text.substr(text.size() - std::string(CTelnetView::kAddressPrompt).size() - 4),
              std::string("\r\n") + CTelnetView::kAddressPrompt + "\r\n")
        << text;
}

// Waits for the connection first, so the keys take the direct path and not the one for keys typed
// too early. Enter goes out as a lone CR here, three bytes in all, where line mode would add LF.
TEST_F(TelnetViewTest, CharacterModeSendsEachKeyAsItComes)
{
    test::TelnetPeer peer(2323, "");
    ASSERT_TRUE(peer.ok());
    Connect("2323", "No");
    ASSERT_TRUE(Pump([&] { return m_view->IsConnected(); }));
    Type("ab\r");
    ASSERT_TRUE(Pump([&] { return peer.Received().size() >= 3; }));
    EXPECT_EQ(peer.Received(), "ab\r");
}

// No pump may come between Connect and Type, or the connection could be up before the keys are
// typed and the test would prove nothing.
TEST_F(TelnetViewTest, KeysTypedWhileConnectingAreSentOnceConnected)
{
    test::TelnetPeer peer(2323, "");
    ASSERT_TRUE(peer.ok());
    Connect("2323", "y");
    Type("early\r");  // before the queued connect has run
    ASSERT_TRUE(Pump([&] { return peer.Received().size() >= 7; }));
    EXPECT_EQ(peer.Received(), "early\r\n");
}

TEST_F(TelnetViewTest, BreaksAcrossReceivesAndBackspaceErases)
{
    test::TelnetPeer peer(2323, "one\r");
    ASSERT_TRUE(peer.ok());
    Connect("2323", "y");
    // The first receive must be on screen before the rest is sent; otherwise the CR and its LF
    // could arrive together and the split would go untested.
    ASSERT_TRUE(Pump([&] { return Text().find("one") != std::string::npos; }));
    // The leading LF completes the CR already received and must not add an empty line. The lone LF
    // after "two" is a break too, and the backspace removes the X, which leaves "four".
    peer.Send("\ntwo\nthree\r\nfoX\bur\r\n");
    ASSERT_TRUE(Pump([&] { return Text().find("four") != std::string::npos; })) << Text();
    EXPECT_NE(Text().find("\r\none\r\ntwo\r\nthree\r\nfour\r\n"), std::string::npos) << Text();
}

TEST_F(TelnetViewTest, ClosedPortGivesTheKitsTextAndTheAddressPrompt)
{
    // Nothing listens on this port in the test's namespace, so the system refuses the connection.
    Connect("2324", "y");
    const std::string want = std::string("\r\nERROR - The connection was rejected. \r\n\r\n") + CTelnetView::kAddressPrompt;
    ASSERT_TRUE(Pump([&] { return Text().find(want) != std::string::npos; })) << Text();
    EXPECT_EQ(m_view->PromptState(), 0);
    // The dialogue starts again: a second attempt runs on the same view.
    test::TelnetPeer peer(2323, "again\r\n");
    ASSERT_TRUE(peer.ok());
    Connect("2323", "y");
    ASSERT_TRUE(Pump([&] { return Text().find("again") != std::string::npos; })) << Text();
}

TEST_F(TelnetViewTest, ClearWhileConnectedLogsTheTextPrivatelyAndStartsOver)
{
    test::TelnetPeer peer(2323, "login: ");
    ASSERT_TRUE(peer.ok());
    Connect("2323", "y");
    ASSERT_TRUE(Pump([&] { return Text().find("login: ") != std::string::npos; }));
    // The typed reply appears in the window after the server's prompt, which is why the log is
    // expected to hold both on one line.
    Type("secret\r");
    m_view->OnClear();
    ASSERT_TRUE(Pump([&] { return peer.ClientClosed(); }));
    const std::string log = m_logs.file("telnet_0307.log");
    const std::string saved = test::ReadFile(log);
    EXPECT_NE(saved.find("login: secret\r\n"), std::string::npos) << saved;
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // Typed replies, passwords among them, can end up in this log, so only its owner may read or
    // write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Text(), std::string(CTelnetView::kAddressPrompt) + "\r\n");
    EXPECT_EQ(m_view->PromptState(), 0);
    EXPECT_TRUE(m_notes.Notices().empty()) << Notices();

    // The flush appends; Save As then ends with its message.
    m_view->OnClear();
    // The window held just the prompt by now, so the file must be the earlier content plus that
    // one line; a log opened afresh would have lost the first part.
    EXPECT_EQ(test::ReadFile(log), saved + CTelnetView::kAddressPrompt + "\r\n");
    m_view->OnSaveAs(m_home.file("Saved.TXT"));
    EXPECT_EQ(Notices(), "Save Completed - " + m_home.file("Saved.TXT") + "|");
}

TEST_F(TelnetViewTest, AnUnwritableLogSaysOpenFailureAndStillStartsOver)
{
    // A missing directory makes the open fail even for root, which these tests run as; taking away
    // write permission would not.
    m_doc.m_settings.m_strLogFileDir = m_home.file("no/such/dir");
    Type("abc");
    m_view->OnClear();
    EXPECT_EQ(Notices(), "Open Failure|");
    EXPECT_EQ(Text(), std::string(CTelnetView::kAddressPrompt) + "\r\n");
}

TEST_F(TelnetViewTest, DebiansTelnetdPromptsForLoginAndPassword)
{
    ASSERT_TRUE(plat::FileExists("/usr/sbin/telnetd")) << "inetutils-telnetd is not installed";
    test::Background server(test::TestNet::In(m_net.name(),
                                              "socat TCP-LISTEN:2323,bind=127.0.0.1,reuseaddr,fork "
                                              "EXEC:/usr/sbin/telnetd,nofork"));
    ASSERT_TRUE(server.ok());
    // The server starts in the background, and a connection made before it listens would be
    // rejected, so the socket list is polled first.
    ASSERT_TRUE(Pump([&] { return test::Run(test::TestNet::In(m_net.name(), "ss -tln | grep -q 127.0.0.1:2323")) == 0; }));
    Connect("2323", "y");
    ASSERT_TRUE(Pump([&] { return Text().find("login: ") != std::string::npos; }, 15000)) << Text();
    Type("nobody\r");
    ASSERT_TRUE(Pump([&] { return Text().find("Password:") != std::string::npos; }, 15000)) << Text();
    // At the password prompt the word still ends the session locally, again within the key
    // handler.
    Type("quit\r");
    EXPECT_EQ(m_view->PromptState(), 0);
    server.Stop();
}

// The UI thread's pulse: the longest time between two ticks of a 20 ms timer (or since the last).
class Pulse {
public:
    Pulse()
    {
        // Started before the timer so that the wait for the first tick counts. A handler that
        // blocks the thread for 300 ms delays the tick, and restart then returns about 300 and
        // begins the next gap.
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_timer.start(20);
    }
    // Adds the gap still open, so a stall with no tick after it is not missed.
    qint64 LongestGapMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Resident memory of this process in kB, or -1 if the field is absent. The 6 skips "VmRSS:"; atol
// passes over the blanks and stops at the unit, so "VmRSS:   12345 kB" gives 12345.
long RssKb()
{
    const std::string status = test::ReadFile("/proc/self/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Text that ends in a line break leaves an empty block behind it, so the one before is taken: "the
// end" and a break give "the end". Only one empty block is skipped.
std::string LastLine(const CTelnetView& v)
{
    const QTextBlock last = v.document()->lastBlock();
    return (last.text().isEmpty() ? last.previous() : last).text().toStdString();
}

TEST_F(TelnetViewTest, AServerThatStopsReadingNeverHoldsTheWindowAndEndsWithTheSendError)
{
    // Small socket buffers in the test's namespace: the answers back up soon.
    ASSERT_EQ(test::Run("ip netns exec " + m_net.name() +
                        " sysctl -qw net.ipv4.tcp_wmem='4096 4096 4096' net.ipv4.tcp_rmem='4096 4096 4096'"),
              0);
    // Up to 1 GiB of DO 24, each calling for a three-byte refusal that the server never reads. The
    // refusals fill both small buffers until the view can send no more, long before the flood
    // could end.
    test::TelnetSpout spout(2323, Bytes({255, 253, 24}), size_t(1) << 30, "", 4096);
    ASSERT_TRUE(spout.ok());
    // Made before Connect, so the gaps cover the whole life of the connection, the failing send
    // included.
    Pulse pulse;
    QElapsedTimer t;
    t.start();
    Connect("2323", "y");
    const std::string want = std::string("\r\nERROR - Winsock send command failed. \r\n\r\n") + CTelnetView::kAddressPrompt;
    ASSERT_TRUE(Pump([&] { return Text().find(want) != std::string::npos; }, 10000)) << Text();
    EXPECT_LT(pulse.LongestGapMs(), test::ScaledMs(1000));
    EXPECT_LT(t.elapsed(), test::ScaledMs(5000));
    EXPECT_EQ(m_view->PromptState(), 0);
    EXPECT_FALSE(m_view->IsConnected());
    EXPECT_TRUE(Pump([&] { return spout.ClientGone(); }));
}

TEST_F(TelnetViewTest, AFloodKeepsMemoryAndTheTextBoundedAndClearLogsWhatIsKept)
{
    constexpr size_t kFlood = 80 * 50000;  // whole lines, so the tail is a line of its own
    const std::string line = std::string(78, 'f') + "\r\n";
    test::TelnetSpout spout(2323, line, kFlood, "the end\r\n");
    ASSERT_TRUE(spout.ok());
    [[maybe_unused]] const long before = RssKb();  // unread under the sanitizers
    Pulse pulse;
    Connect("2323", "y");
    // Done says only that the server has handed over its bytes; the last line shows that the view
    // has taken them in and displayed them. Both are needed before measuring.
    ASSERT_TRUE(Pump([&] { return spout.Done() && LastLine(*m_view) == "the end"; }, 60000)) << spout.Sent();
    EXPECT_LT(pulse.LongestGapMs(), test::ScaledMs(1000));
    EXPECT_LE(m_view->document()->blockCount(), CTelnetView::kScrollbackLines);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their allocators and shadow keep memory
    // 16 MiB of growth is allowed, a fixed allowance for the view's buffers and document together.
    EXPECT_LT(RssKb() - before, 16 * 1024) << "kB grown for " << kFlood << " bytes";
#endif
    m_view->OnClear();
    const std::string log = test::ReadFile(m_logs.file("telnet_0307.log"));
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), CTelnetView::kScrollbackLines);
    // The last full line must stand directly before the tail, so what is dropped to stay within
    // the limit comes from the old end, with no hole near the new one.
    EXPECT_NE(log.find(line + "the end\r\n"), std::string::npos);
}

TEST_F(TelnetViewTest, AMegabyteWithoutALineBreakTakesLinearTime)
{
    constexpr size_t kLong = 1u << 20;
    // How long a fresh view takes for kLong bytes of unit from a server on port, until its tail;
    // compared in processor time, a burst of load that slows one of the two runs does not count.
    const auto typeOut = [&](int port, const std::string& unit, test::Ticking* took) {
        // A failed assertion in here returns from the lambda alone, hence the result through a
        // pointer and the check for a fatal failure after both calls.
        test::TelnetSpout spout(port, unit, kLong, "\r\nthe end\r\n");
        ASSERT_TRUE(spout.ok());
        m_view = std::make_unique<CTelnetView>();
        m_view->resize(640, 480);
        m_view->show();
        m_view->OnInitialUpdate();
        Pulse pulse;
        const double cpu0 = test::ProcessSeconds(), wall0 = test::ClockSeconds(CLOCK_MONOTONIC);
        Connect(std::to_string(port), "y");
        ASSERT_TRUE(Pump([&] { return LastLine(*m_view) == "the end"; }, 60000)) << spout.Sent();
        took->cpuSeconds = test::ProcessSeconds() - cpu0;
        took->seconds = test::ClockSeconds(CLOCK_MONOTONIC) - wall0;
        EXPECT_LT(pulse.LongestGapMs(), test::ScaledMs(1000));
    };
    // The baseline: the same megabyte in lines of 80 characters.
    test::Ticking lines, unbroken;
    typeOut(2323, std::string(78, 'x') + "\r\n", &lines);
    if (HasFatalFailure())
        return;
    // The same number of bytes with no break before the tail, so work that grows with the length
    // of the paragraph would show against the baseline.
    typeOut(2324, "x", &unbroken);
    if (HasFatalFailure())
        return;
    RecordProperty("linesMs", static_cast<int>(lines.cpuSeconds * 1000));
    RecordProperty("unbrokenMs", static_cast<int>(unbroken.cpuSeconds * 1000));
    // Linear: about the time the lines take; quadratic work took minutes.
    EXPECT_LT(unbroken.cpuSeconds, 4 * lines.cpuSeconds + test::ScaledMs(1000) / 1000.0)
        << lines.cpuSeconds << " s for the lines";
    EXPECT_LT(unbroken.seconds, test::WallBoundSeconds(lines.seconds)) << unbroken.seconds << " s against " << lines.seconds;
    const QTextBlock last = m_view->document()->lastBlock();
    // Steps back from the tail to the paragraph before it, the last piece of the long run, which
    // must hold nothing but the characters sent.
    const QTextBlock cut = (last.text().isEmpty() ? last.previous() : last).previous();
    EXPECT_EQ(cut.text().toStdString(), std::string(cut.text().size(), 'x'));
    // The run has to be cut into paragraphs of limited length; the loop stops at the first one
    // that is too long.
    for (QTextBlock b = m_view->document()->begin(); b.isValid(); b = b.next())
        ASSERT_LE(b.text().size(), CTelnetView::kParagraphMax);
}

TEST_F(TelnetViewTest, CharacterModeSendsEveryKeyPastAFullLine)
{
    test::TelnetPeer peer(2323, "");
    ASSERT_TRUE(peer.ok());
    Connect("2323", "n");
    ASSERT_TRUE(Pump([&] { return m_view->IsConnected(); }));
    // 300 keys with no Enter among them: character mode sends without collecting a line, so no
    // line limit may swallow the later ones.
    const std::string keys(300, 'k');
    Type(keys);
    ASSERT_TRUE(Pump([&] { return peer.Received().size() >= keys.size(); }, 3000)) << peer.Received().size();
    EXPECT_EQ(peer.Received(), keys);
}

// A connect into the test network's blackhole: its own time-out, or QUIT at once.
class TelnetBlackholeTest : public test::ListDocFixture {
protected:
    void SetUp() override
    {
        test::ListDocFixture::SetUp();
        ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_net.ok()) << m_net.error();
        m_scope = std::make_unique<test::NetnsScope>(m_net.client());
        ASSERT_TRUE(m_scope->ok());
        m_view = std::make_unique<CTelnetView>();
        m_view->OnInitialUpdate();
        // Types the four answers, so a test body begins with an attempt already asked for but not
        // yet necessarily under way.
        for (char c : std::string(test::TestNet::kBlackholeAddr) + "\r23\ry\rn\r")
            m_view->OnChar(c, 1);
    }
    void TearDown() override
    {
        m_view.reset();
        m_scope.reset();
        test::ListDocFixture::TearDown();
    }
    test::TestNet m_net;
    std::unique_ptr<test::NetnsScope> m_scope;
    std::unique_ptr<CTelnetView> m_view;
};

TEST_F(TelnetBlackholeTest, TimesOutAfterTwentySeconds)
{
    QElapsedTimer t;
    t.start();
    const std::string want = "\r\nERROR - The connection timed-out. \r\n";
    // Waits longer than the upper bound below, so a late time-out fails with its measured time.
    // The 20 seconds are real time and stay unscaled; only the slack grows on a slow machine.
    ASSERT_TRUE(test::PumpUntil([&] { return m_view->WindowText().find(want) != std::string::npos; },
                                20000 + test::ScaledMs(10000)))
        << m_view->WindowText();
    EXPECT_GE(t.elapsed(), 19000);
    EXPECT_LE(t.elapsed(), 20000 + test::ScaledMs(5000));
    EXPECT_EQ(m_view->PromptState(), 0);
}

TEST_F(TelnetBlackholeTest, QuitOrExitEndsTheAttemptAtOnce)
{
    // The first word ends the attempt that SetUp began, the second the one begun at the end of the
    // first pass.
    for (const char* word : {"QUIT", "Exit"}) {
        ASSERT_TRUE(test::PumpUntil([&] { return m_view->IsConnecting(); }, test::ScaledMs(2000)));
        QElapsedTimer t;
        t.start();
        for (char c : std::string(word) + "\r")
            m_view->OnChar(c, 1);
        // Checked without pumping: the word must end the attempt inside the key handler, while the
        // connection is still pending.
        EXPECT_EQ(m_view->PromptState(), 0) << word;
        EXPECT_FALSE(m_view->IsConnecting()) << word;
        // The next attempt joins the old thread: it is gone well within a second.
        for (char c : std::string(test::TestNet::kBlackholeAddr) + "\r23\ry\rn\r")
            m_view->OnChar(c, 1);
        ASSERT_TRUE(test::PumpUntil([&] { return m_view->IsConnecting(); }, test::ScaledMs(2000))) << word;
        EXPECT_LT(t.elapsed(), test::ScaledMs(1000)) << word;
        // An abandoned attempt must leave no error text behind, even after the events pumped
        // since.
        EXPECT_EQ(m_view->WindowText().find("ERROR"), std::string::npos) << word;
    }
}

} // namespace
