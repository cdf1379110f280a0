// The dispatcher wired to the running cycle and its real channels: aiosmtpd on port 25, an
// SNPP gateway on 444, ALSA's file plugin, programs run without a shell, the event list.
#include "../cycle/CycleFixture.h"
#include "AlertPeers.h"

#include "monitor/AlertChannels.h"
#include "monitor/AlertDispatch.h"
#include "monitor/AlertWiring.h"
#include "monitor/FailPingListView.h"
#include "platform/Files.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace test;
using alerttest::SmtpPeer;
using alerttest::WaitFor;

namespace {

struct FnTracer : ITraceOnFailure {
    std::function<void(const std::string&)> fn;
    void TraceOnFailure(const std::string& ip) override { fn(ip); }
};
struct FnModemPager : IModemPager {
    std::function<bool(const std::string&, const std::string&)> fn;
    bool modemPage(const std::string& to, const std::string& text) override { return fn(to, text); }
};

class AlertCycle : public CycleFixture {
protected:
    void SetUp() override
    {
        CycleFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_bModemPagePending = false;
        CConfigSettings& s = m_doc.m_settings;
        s.m_strRetry = "1";
        s.m_strContinuousLoop = "Y";
        s.m_strTimeInterval = "0 Seconds";
        s.m_strMailServer = "127.0.0.1";
        s.m_strFrom = "tolvane@example.test";
        s.m_strHostName = "station";
        s.m_strPagerServer = "127.0.0.1";
        AddHost("127.0.0.5");
        CHostRecord& h = Host(0);
        h.m_strName = "web1";
        h.m_strPriority = "High";
        h.m_strEMailAddress = "ops@example.test";
        h.m_strPagerID = "555";
        h.m_strCellPhoneID = "777";
    }
    void TearDown() override
    {
        m_fail.reset();
        g_bModemPagePending = false;
        CycleFixture::TearDown();
    }
    // The view with its alert wiring and the event list beside it.
    void MakeWired()
    {
        Make();
        m_wiring = InstallAlertWiring(m_view.get());
        m_fail = std::make_unique<CFailPingListView>(&m_doc);
        m_fail->OnInitialUpdate();
    }
    int Rows() const { return m_fail->GetRowCount(); }
    std::string Row(int r, int c) const { return m_fail->GetItemText(r, c); }
    // One failure dispatched to a scripted mail server and gateway, which both must fail; what
    // each was sent comes back.
    void ExpectBothFail(const alerttest::ScriptedSmtp::Answer& script, const std::vector<alerttest::Reply>& replies,
                        std::string& mailed, std::string& paged)
    {
        alerttest::ScriptedSmtp smtp(script);
        alerttest::SnppGateway gw(replies, 444, false);
        ASSERT_TRUE(smtp.ok());
        ASSERT_TRUE(gw.ok());
        const int before = Rows();
        plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 0);
        ASSERT_TRUE(WaitFor([&] { return Rows() == before + 1; }, test::ScaledMs(15000)));
        EXPECT_EQ(Row(before, 5), " Mail Failed Pager Failed");
        mailed = smtp.Received();
        paged = gw.Received();
    }

    CAlertWiring* m_wiring = nullptr;
    std::unique_ptr<CFailPingListView> m_fail;
};

TEST_F(AlertCycle, FailureAndRecoveryMailsReachTheServer)
{
    m_doc.m_settings.m_strEMail = "Y";
    SmtpPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    MakeWired();
    m_fake->SetTimeout("127.0.0.5");
    Start();
    ASSERT_TRUE(WaitFor([&] { return peer.HasMail(1) && Rows() == 1; }, 10000));
    m_fake->SetPass("127.0.0.5");
    ASSERT_TRUE(WaitFor([&] { return peer.HasMail(2) && Rows() == 2; }, 10000));
    Stop();
    EXPECT_EQ(peer.Header(1, "Subject"), "Ping Failed : <H> web1");
    EXPECT_EQ(peer.Body(1), "Date : " + Row(0, 2) + "\r\nIP Address : 127.0.0.5\r\n");
    EXPECT_EQ(peer.Header(2, "Subject"), "Ping Passed : <H> web1");
    EXPECT_EQ(peer.Envelope(2), "FROM tolvane@example.test\nTO ops@example.test\n");
    EXPECT_EQ(peer.Greetings().substr(0, 13), "EHLO station\n");
    EXPECT_EQ(Row(0, 5), "");
    EXPECT_EQ(Row(1, 4), "");  // the recovery is no failure
}

TEST_F(AlertCycle, OnePassGivesItsRecoveryThenItsServiceAlertAndOnlyThePingFailureIsTraced)
{
    CConfigSettings& s = m_doc.m_settings;
    s.m_strEMail = "Y";
    s.m_strTraceroute = "Y";
    s.m_strCheckService = "Y";
    s.m_strService[0] = "FTP";
    s.m_strPort[0] = "21";
    s.m_strService[2] = "SMTP";
    s.m_strPort[2] = "25";
    Host(0).m_strServiceFlags = "Y~N~Y";
    SmtpPeer peer("0.0.0.0");  // the open port 25 of the check, and the mail server
    ASSERT_TRUE(peer.ok()) << peer.Output();
    MakeWired();
    std::vector<std::string> traced;
    FnTracer tracer;
    tracer.fn = [&](const std::string& ip) {
        traced.push_back(ip);
        plat::PostMessage(m_view.get(), WM_PING_START);  // as the trace list does after its trace
    };
    auto tracerReg = cycle::FailureTracers().Add(&tracer);
    m_fake->SetTimeout("127.0.0.5");
    Start();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }, 10000));
    m_fake->SetPass("127.0.0.5");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3 && peer.HasMail(3); }, 15000));
    Stop();
    EXPECT_EQ(peer.Header(2, "Subject"), "Ping Passed : <H> web1");
    EXPECT_EQ(peer.Header(3, "Subject"), "Service Failed : <H> web1 (FTP, )");
    EXPECT_EQ(Row(2, 5), " FTP, ");
    EXPECT_EQ(Row(2, 4), "X");
    EXPECT_EQ(traced, std::vector<std::string> {"127.0.0.5"});
    EXPECT_EQ(Host(0).m_strServiceStatus, "2");
    EXPECT_EQ(Host(0).m_strFailedServices, "");
}

TEST_F(AlertCycle, AProgramRunHoldsTheDispatchAndTheWindowWhileALaterAlertWaits)
{
    m_doc.m_settings.m_strRunProgram = "Y";
    const std::string out = m_dir.file("args.txt");
    const std::string prog = m_dir.file("notify.sh");
    test::WriteFile(prog, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'\nmv '" +
                              out + ".tmp' '" + out + "'\nsleep 2\n");
    ::chmod(prog.c_str(), 0755);
    Host(0).m_strRunCmd = prog + " \"web 1\" ; $(id)";
    AddHost("127.0.0.6");
    Host(1).m_strName = "db2";
    Host(1).m_strRunCmd = m_dir.file("missing-program") + " x";
    MakeWired();
    // Looked at from inside the dispatch, whose program wait keeps the timers running.
    bool seen = false, enabled = true, idle = true;
    int rowsDuring = -1;
    std::chrono::steady_clock::time_point started;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (seen || !plat::FileExists(out))
            return;
        seen = true;
        started = std::chrono::steady_clock::now();
        enabled = m_view->window()->isEnabled();
        idle = m_view->IdleEvent().IsSet();
        // A later alert, dispatched inside the run's wait, waits for its turn.
        plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 1);
        QTimer::singleShot(300, [&] { rowsDuring = Rows(); });
    });
    probe.start(10);
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 2; }, 8000));
    ASSERT_TRUE(seen);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(idle);
    EXPECT_EQ(rowsDuring, 0);
    EXPECT_TRUE(m_view->window()->isEnabled());
    EXPECT_TRUE(m_view->IdleEvent().IsSet());
    EXPECT_EQ(test::ReadFile(out), "web 1\n;\n$(id)\n");
    EXPECT_EQ(Row(0, 1), "web1");
    EXPECT_EQ(Row(0, 5), "");
    EXPECT_EQ(Row(1, 1), "db2");
    EXPECT_EQ(Row(1, 5), " Run Failed");
}

// A program that never ends holds the dispatch only up to the bound: the window comes back, its
// row says it was left running, the later alert goes on, and the program runs on.
TEST_F(AlertCycle, AProgramThatNeverEndsHoldsTheDispatchOnlyUpToItsBound)
{
    m_doc.m_settings.m_strRunProgram = "Y";
    const std::string pidFile = m_dir.file("pid");
    Host(0).m_strRunCmd = "sh -c \"echo $$ > " + pidFile + "; exec sleep 60\"";
    AddHost("127.0.0.6");
    Host(1).m_strName = "db2";
    Host(1).m_strRunCmd = "true";
    MakeWired();
    m_wiring->Channels().m_nProgramWaitMs = 300;
    auto programPid = [&] { return std::atoi(test::ReadFile(pidFile).c_str()); };
    // Where the wait has no bound, the program is ended here, so the test fails rather than hangs.
    QTimer ender;
    ender.setSingleShot(true);
    QObject::connect(&ender, &QTimer::timeout, [&] {
        if (programPid() > 0)
            ::kill(programPid(), SIGKILL);
    });
    ender.start(test::ScaledMs(5000));
    const auto t0 = std::chrono::steady_clock::now();
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 0);
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 1);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 2; }, test::ScaledMs(8000)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(3000)));
    EXPECT_TRUE(m_view->window()->isEnabled());
    EXPECT_TRUE(m_view->IdleEvent().IsSet());
    EXPECT_EQ(Row(0, 1), "web1");
    EXPECT_EQ(Row(0, 5), " Run Left Running");
    EXPECT_EQ(Row(1, 1), "db2");
    const int pid = programPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::ProcessRuns(pid)) << "the program is left running";
    ::kill(pid, SIGKILL);
}

// Records how long the window is disabled.
class EnabledWatch : public QObject {
public:
    explicit EnabledWatch(QWidget* w) : m_w(w) { w->installEventFilter(this); }
    ~EnabledWatch() override
    {
        if (m_w)
            m_w->removeEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_w && e->type() == QEvent::EnabledChange) {
            const auto now = std::chrono::steady_clock::now();
            if (!m_w->isEnabled()) {
                m_since = now;
                ++disables;
            } else if (m_since) {
                disabled += now - *m_since;
                longest = std::max(longest, now - *m_since);
                m_since.reset();
            }
        }
        return false;
    }
    std::chrono::steady_clock::duration disabled {}, longest {};
    int disables = 0;

private:
    QPointer<QWidget> m_w;  // the window may go first
    std::optional<std::chrono::steady_clock::time_point> m_since;
};

// Failures in a row, each with a program that never ends: the programs of one dispatch share one
// wait, so the window is disabled about once that long (and each later program for its grace);
// alerts past the queue's bound get their rows at once, copies left running stay within their
// bound, programs beyond them are held back, and every row says what happened.
TEST_F(AlertCycle, ProgramsThatNeverEndHoldTheWindowOnceADispatchAndTheirCopiesAndQueueAreBounded)
{
    m_doc.m_settings.m_strRunProgram = "Y";
    alerttest::EndlessProgram endless(m_dir.path());
    const std::vector<std::string> names = {"h0", "h1", "h2", "h3", "h4", "h5", "h6"};
    Host(0).m_strName = names[0];
    for (size_t i = 1; i < names.size(); ++i) {
        AddHost("127.0.0." + std::to_string(10 + i));
        Host(static_cast<int>(i)).m_strName = names[i];
    }
    for (size_t i = 0; i < names.size(); ++i)
        Host(static_cast<int>(i)).m_strRunCmd = endless.command;
    auto pids = [&] { return endless.Pids(); };
    MakeWired();
    const int waitMs = test::ScaledMs(500);
    m_wiring->Channels().m_nProgramWaitMs = waitMs;
    m_wiring->Channels().m_nProgramGraceMs = waitMs / 5;
    m_wiring->Channels().m_nLeftRunningBound = 3;
    m_wiring->Dispatcher().m_nQueueBound = 3;
    EnabledWatch watch(m_view->window());

    // Six at once: the first one's program runs, three wait behind it, two are left out.
    for (int h = 0; h < 6; ++h)
        plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, h);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 6; }, test::ScaledMs(8000)));
    // Three copies run on: the next alert's program is held back.
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 6);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 7; }, test::ScaledMs(3000)));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"h4", " Alert Left Out (Queue Full)"},
        {"h5", " Alert Left Out (Queue Full)"},
        {"h0", " Run Left Running"},
        {"h1", " Run Left Running"},
        {"h2", " Run Left Running"},
        {"h3", " Run Held Back (Earlier Runs Still Running)"},
        {"h6", " Run Held Back (Earlier Runs Still Running)"},
    };
    for (int r = 0; r < Rows(); ++r) {
        EXPECT_EQ(Row(r, 1), expected[static_cast<size_t>(r)].first) << r;
        EXPECT_EQ(Row(r, 5), expected[static_cast<size_t>(r)].second) << r;
    }
    EXPECT_TRUE(m_view->window()->isEnabled());
    EXPECT_TRUE(m_view->IdleEvent().IsSet());
    // One wait for the dispatch; the programs after it hold the window for their grace only.
    EXPECT_EQ(watch.disables, 3);
    EXPECT_GE(watch.longest, std::chrono::milliseconds(waitMs - 20));
    EXPECT_LT(watch.disabled, std::chrono::milliseconds(waitMs * 2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(watch.disabled).count() << " ms";
    EXPECT_TRUE(WaitFor([&] { return pids().size() >= 3; }, test::ScaledMs(5000)));
    const std::vector<int> started = pids();
    ASSERT_EQ(started.size(), 3u);
    for (int pid : started)
        EXPECT_TRUE(test::ProcessRuns(pid)) << "left running: " << pid;
    // The channels go with the view while the copies still run: the held-back programs with them.
    m_monitor.Reset();
    m_view.reset();
}

TEST_F(AlertCycle, SoundPlaysTheDataChunkAndAnyUnplayableFileIsNoted)
{
    m_doc.m_settings.m_strSound = "Y";
    const std::string cfg = m_dir.file("cfg");
    ::mkdir(cfg.c_str(), 0700);
    ::mkdir((cfg + "/alsa").c_str(), 0700);
    const std::string raw = m_dir.file("out.raw");
    test::WriteFile(cfg + "/alsa/asoundrc",
                    "pcm.!default { type file slave.pcm \"null\" file \"" + raw + "\" format \"raw\" }\n");
    setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    // 16-bit stereo at 8 kHz.
    std::string data;
    for (int i = 0; i < 4000; ++i)
        data += static_cast<char>(i * 7);
    auto le = [](unsigned v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    const std::string wav = "RIFF" + le(36 + static_cast<unsigned>(data.size()), 4) + "WAVEfmt " + le(16, 4) +
                            le(1, 2) + le(2, 2) + le(8000, 4) + le(32000, 4) + le(4, 2) + le(16, 2) + "data" +
                            le(static_cast<unsigned>(data.size()), 4) + data;
    test::WriteFile(m_dir.file("fail.wav"), wav);
    test::WriteFile(m_dir.file("text.wav"), "not a sound");
    Host(0).m_strSoundFail = m_dir.file("fail.wav");
    AddHost("127.0.0.6");
    Host(1).m_strSoundFail = m_dir.file("text.wav");
    AddHost("127.0.0.7");
    Host(2).m_strSoundFail = m_dir.file("missing.wav");
    MakeWired();
    for (int h = 0; h < 3; ++h)
        plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, h);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3; }, 10000));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(test::ReadFile(raw), data);
    EXPECT_EQ(Row(0, 5), "");
    EXPECT_EQ(Row(1, 5), " Sound Failed");
    EXPECT_EQ(Row(2, 5), " Sound Failed");
}

TEST_F(AlertCycle, NetworkPagesInBothModesAndARefusedPagerId)
{
    m_doc.m_settings.m_strPager = "Y";
    MakeWired();
    for (const char* mode : {"Y", "N"}) {
        m_doc.m_settings.m_strContinuousLoop = mode;
        alerttest::SnppGateway gw({{"220 SNPP Gateway Ready\r\n"}, {"250 Pager ID Accepted\r\n"},
                                   {"250 Message OK\r\n"}, {"250 Message Sent\r\n"}, {"221 OK, Goodbye\r\n"}});
        ASSERT_TRUE(gw.ok());
        const int before = Rows();
        plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 0);
        ASSERT_TRUE(WaitFor([&] { return Rows() == before + 1; }, 15000)) << mode;
        const std::string date = Row(before, 2);
        EXPECT_EQ(gw.Received(), "page 555\r\nmess Ping Failed : <H> 127.0.0.5, web1 Date: " + alert::ShortDate(date) +
                                     "\r\nsend\r\nQuit\r\n")
            << mode;
        EXPECT_EQ(Row(before, 5), "") << mode;
    }
    alerttest::SnppGateway refusing({{"220 Gateway Ready\r\n"}, {"550 Error, Invalid Pager ID\r\n"}}, 444, false);
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3; }, 15000));
    EXPECT_EQ(refusing.Received(), "page 555\r\n");
    EXPECT_EQ(Row(2, 5), " Pager Failed");
}

// Peers that write every reply before it is asked for, or one reply line past the client's
// bound, took nothing; nor did peers whose refusal came a reply late, after QUIT or "Quit"
// went out: the row says so.
TEST_F(AlertCycle, PeersWhoseRepliesAnswerNothingGetMailAndPagerFailed)
{
    m_doc.m_settings.m_strEMail = "Y";
    m_doc.m_settings.m_strPager = "Y";
    const std::string codes = alerttest::LineOfCodes();
    const struct {
        const char* what;
        alerttest::ScriptedSmtp::Answer smtp;
        std::vector<alerttest::Reply> gateway;
        bool whole;  // the received texts below are all, else how they end
        std::string mailReceived, pageReceived;
    } cases[] = {
        {"answers before their commands",
         [&](const std::string& l) { return l.empty() ? "220 peer\r\n" : l.rfind("EHLO ", 0) == 0 ? codes : ""; },
         {{"220 ready\r\n250 ok\r\n250 ok\r\n250 ok\r\n221 bye\r\n"}}, true, "EHLO station\r\n", ""},
        {"refusals a reply late", alerttest::ScriptedSmtp::LateRefusal, alerttest::SnppGateway::LateRefusal(), false,
         "\r\n.\r\nQUIT\r\n", "\r\nsend\r\nQuit\r\n"},
    };
    MakeWired();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string mailed, paged;
        ExpectBothFail(c.smtp, c.gateway, mailed, paged);
        if (c.whole) {
            EXPECT_EQ(mailed, c.mailReceived);
            EXPECT_EQ(paged, c.pageReceived);
        } else {
            EXPECT_TRUE(mailed.ends_with(c.mailReceived)) << mailed;
            EXPECT_TRUE(paged.ends_with(c.pageReceived)) << paged;
        }
    }
}

// Behind a line nobody asked for, the client reads each reply as the answer to its next
// command; what comes as QUIT's answer and after it tells: a refusal 6 s after the message (a
// content filter), a line that is no reply, a refusal cut by the close, any answer but 221, or
// a line with a CR inside.
TEST_F(AlertCycle, ARefusalBehindUnaskedLinesGetsMailAndPagerFailed)
{
    using alerttest::After;
    using alerttest::HangUp;
    using alerttest::Reply;
    using alerttest::Unasked;
    using Gateway = alerttest::SnppGateway;
    m_doc.m_settings.m_strEMail = "Y";
    m_doc.m_settings.m_strPager = "Y";
    m_doc.m_settings.m_strContinuousLoop = "N";  // no second's pause after the mail
    // DATA answered, and 30 ms later a line nobody asked for, which the client takes for the
    // message's answer; the message's own answer as given.
    const auto behind = [](Reply message) {
        return alerttest::ScriptedSmtp::Behind({After(30, "250 ok\r\n")}, std::move(message));
    };
    const Reply oneUnasked = {"220 Gateway Ready\r\n", Unasked(100, "250 ok\r\n")};
    std::vector<alerttest::BehindShape> cases = {
        {"a refusal 6 s after the message; two unasked lines 100 ms apart at the gateway",
         behind({After(6000, "554 5.7.1 message refused\r\n")}),
         Gateway::Dialogue({"220 Gateway Ready\r\n", Unasked(0, "250 ok\r\n"), Unasked(100, "250 ok\r\n")},
                           {After(50, "554 Message refused\r\n")})},
        {"a line that is no reply", behind({After(50, "55=4 refused\r\n")}),
         Gateway::Dialogue(oneUnasked, {After(50, "55=4 refused\r\n")})},
        {"a refusal cut by the close", behind({After(50, "554 refused"), HangUp()}),
         Gateway::Dialogue(oneUnasked, {After(50, "554 Message refused"), HangUp()})},
    };
    for (alerttest::BehindShape& shape : alerttest::RepliesBehind())
        cases.push_back(std::move(shape));
    MakeWired();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string mailed, paged;
        ExpectBothFail(c.smtp, c.gateway, mailed, paged);
        // Each client got as far as its goodbye, the pager unless "send"'s answer was no reply.
        EXPECT_TRUE(mailed.ends_with("\r\n.\r\nQUIT\r\n")) << mailed;
        EXPECT_TRUE(paged.ends_with(c.pageQuits ? "\r\nsend\r\nQuit\r\n" : "\r\nsend\r\n")) << paged;
    }
}

TEST_F(AlertCycle, BandwidthAlertIsThisStationsAndOnlyOnceASample)
{
    m_doc.m_settings.m_strEMail = "Y";
    SmtpPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    MakeWired();
    m_view->m_szLocalAddress = "127.0.0.77";
    g_bBandwidthSampled = true;
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_BANDWIDTH, 0);
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_BANDWIDTH, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1 && peer.HasMail(1); }, 10000));
    WaitPumpingMessages(1500);
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(peer.HasMail(2));
    EXPECT_EQ(peer.Header(1, "Subject"), "Service Failed : <N> station (Bandwidth)");
    EXPECT_EQ(Row(0, 0), "127.0.0.77");
    EXPECT_EQ(Row(0, 1), "station");
    EXPECT_EQ(Row(0, 3), "Normal");
    EXPECT_EQ(Row(0, 5), " Bandwidth");
    EXPECT_FALSE(g_bBandwidthSampled.load());
}

TEST_F(AlertCycle, WithEveryChannelOffTheAlertWritesItsRowThePagesAndAsksThePeers)
{
    m_doc.m_settings.m_strWebPageOnly = "Y";
    m_doc.m_settings.m_strWebServer = "Y";
    m_doc.m_settings.m_strRemote = "Y";
    std::mutex queriedLock;
    std::vector<std::string> queried;
    MakeWired();
    m_view->SetPeerQuery([&](const std::string& a, plat::WakeFd&) {
        std::lock_guard lock(queriedLock);
        queried.push_back(a);
    });
    g_strServerStatus.Push("GET /pinglist.htm", "127.0.0.9");
    ASSERT_TRUE(WaitFor([] { return g_strServerStatus.Size() == 0; }, 3000));
    plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(queriedLock);
        return !queried.empty();
    }, 5000));
    EXPECT_EQ(Rows(), 1);
    std::lock_guard lock(queriedLock);
    EXPECT_EQ(queried, std::vector<std::string> {"127.0.0.9"});
    EXPECT_TRUE(plat::FileExists(m_dir.file("pinglist.htm")));
    EXPECT_NE(test::ReadFile(m_dir.file("pingfail.htm")).find("web1"), std::string::npos);
}

TEST_F(AlertCycle, ModemPagesPauseTheCycleWhichResumesOnceUnlessTheUserStopped)
{
    m_doc.m_settings.m_strSMSText = "Y";
    AddHost("127.0.0.6");
    Host(1).m_strName = "db2";
    Host(1).m_strCellPhoneID = "888";
    MakeWired();
    std::vector<std::pair<std::string, std::string>> pages;
    bool stopInside = false;
    FnModemPager pager;
    auto pagerReg = cycle::ModemPagers().Add(&pager);
    pager.fn = [&](const std::string& to, const std::string& text) {
        pages.push_back({to, text});
        EXPECT_FALSE(m_view->WorkerAlive() && m_fake->CallCount() == 0);
        if (pages.size() == 1)
            plat::PostMessage(m_view.get(), WM_PING_ALERT, STATUS_FAIL, 1);  // a second alert meanwhile
        if (stopInside)
            Stop();
        WaitPumpingMessages(200);  // the dialogue
        return true;
    };
    m_fake->SetTimeout("127.0.0.5");
    Start();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 2; }, 10000));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].first, "777");
    EXPECT_EQ(pages[0].second.substr(0, pages[0].second.find('\n')), "Ping Failed : <H> web1" + std::string(15, ' '));
    EXPECT_EQ(pages[1].first, "888");
    // Paused for the pages, then resumed: the cycle pings again.
    const size_t calls = m_fake->CallCount();
    ASSERT_TRUE(WaitFor([&] { return m_fake->CallCount() > calls + 2; }, 5000));
    EXPECT_TRUE(m_view->IsMonitoring());

    // A user's Stop during a page: no resume.
    stopInside = true;
    {
        std::lock_guard lock(cycle::HostLock());
        Host(0).m_strAlertSent.clear();  // the next failure alerts again
    }
    ASSERT_TRUE(WaitFor([&] { return pages.size() >= 3 && Rows() >= 3; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return !m_view->IsMonitoring() && !m_view->WorkerAlive(); }, 5000));
    const size_t stoppedAt = m_fake->CallCount();
    WaitPumpingMessages(500);
    EXPECT_EQ(m_fake->CallCount(), stoppedAt);
    EXPECT_FALSE(m_view->IsMonitoring());
}

TEST_F(AlertCycle, AnIntervalPassEndingWithAnAlertGetsItsIntervalWaitWithOrWithoutAModemPager)
{
    m_doc.m_settings.m_strContinuousLoop = "N";
    m_doc.m_settings.m_strSMSText = "Y";
    MakeWired();
    m_fake->SetTimeout("127.0.0.5");
    Start();
    // No modem pager: nothing waits for one.
    ASSERT_TRUE(WaitFor([&] { return m_waits.size() == 1 && !m_view->IsMonitoring(); }, 10000));
    EXPECT_EQ(Rows(), 1);

    int pages = 0;
    FnModemPager pager;
    pager.fn = [&](const std::string&, const std::string&) {
        ++pages;
        return false;
    };
    auto pagerReg = cycle::ModemPagers().Add(&pager);
    Host(0).m_strAlertSent.clear();
    Host(0).m_strFailCount.clear();
    m_view->SelectRow(-1, FALSE);
    Start();
    ASSERT_TRUE(WaitFor([&] { return m_waits.size() == 2 && !m_view->IsMonitoring(); }, 10000));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(Row(1, 5), " Pager(Modem) Failed");
    EXPECT_FALSE(g_bModemPagePending.load());
}

} // namespace
