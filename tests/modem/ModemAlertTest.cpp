// The modem pager behind the alert dispatch: the running cycle, its alert wiring and the event
// list, with test code as the modem and paging service on the master side of a pty pair.
#include "../cycle/CycleFixture.h"
#include "RecordingNotifier.h"
#include "ModemTestSupport.h"
#include "TestSupport.h"

#include "monitor/AlertDispatch.h"
#include "monitor/AlertWiring.h"
#include "monitor/FailPingListView.h"

#include <QTimer>

#include <chrono>
#include <memory>

using namespace test;
using namespace std::chrono;
using modemtest::FakeModem;
using modemtest::PtyPair;
using modemtest::Port2;

namespace {

// The happy service, except that a block for one of the refused ids gets NAK.
FakeModem::Reply RefusingService(std::vector<std::string> refused)
{
    auto happy = modemtest::HappyService();
    auto id = std::make_shared<std::string>();
    return [happy, id, refused](const std::string& u) -> std::string {
        if (!u.empty() && u[0] == tap::STX)
            *id = u.substr(1, u.size() - 2);
        if (!u.empty() && u[0] == tap::ETX && std::find(refused.begin(), refused.end(), *id) != refused.end())
            return "\x15\r";
        return happy(u);
    };
}

// The block of each page on the wire: id and message, in order.
std::vector<std::pair<std::string, std::string>> Blocks(const std::string& wire)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t at = wire.find(tap::STX); at != std::string::npos; at = wire.find(tap::STX, at + 1)) {
        const size_t cr = wire.find('\r', at);
        const size_t etx = wire.find(tap::ETX, at);
        if (cr == std::string::npos || etx == std::string::npos || etx < cr + 2)
            break;
        out.push_back({wire.substr(at + 1, cr - at - 1), wire.substr(cr + 1, etx - cr - 2)});
    }
    return out;
}

class ModemAlert : public CycleFixture {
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
        s.m_strSMSText = "Y";
        s.m_strPagerDial = "5551234";
        s.m_strModemInit = "";
        s.m_strPagerPassword = "";
        AddHost("127.0.0.5");
        Host(0).m_strName = "web1";
        Host(0).m_strPriority = "High";
        Host(0).m_strCellPhoneID = "777";
        AddHost("127.0.0.6");
        Host(1).m_strName = "db2";
        Host(1).m_strPriority = "Low";
        Host(1).m_strCellPhoneID = "888";
        m_pty = std::make_unique<PtyPair>(2);
    }
    void TearDown() override
    {
        Unwire();
        m_pty.reset();
        g_bModemPagePending = false;
        CycleFixture::TearDown();
    }
    // The ping list with its alert wiring, the event list and view 17 on the pty.
    void MakeWired(FakeModem::Reply reply, tap::Timing timing = modemtest::FastTiming(), int tickMs = 20)
    {
        Make(nullptr, tickMs);
        InstallAlertWiring(m_view.get());
        m_fail = std::make_unique<CFailPingListView>(&m_doc);
        m_fail->OnInitialUpdate();
        m_sms = std::make_unique<CSMSTextView>(nullptr, timing);
        m_sms->OnInitialUpdate(Port2());
        m_modem = std::make_unique<FakeModem>(m_pty->master(), std::move(reply));
    }
    void Unwire()
    {
        m_modem.reset();
        m_sms.reset();
        m_fail.reset();
        m_view.reset();
    }
    int Rows() const { return m_fail->GetRowCount(); }
    std::string Row(int r, int c) const { return m_fail->GetItemText(r, c); }
    // Every message posted before this call has been handled.
    void Drain()
    {
        bool done = false;
        QMetaObject::invokeMethod(m_view.get(), [&] { done = true; }, Qt::QueuedConnection);
        modemtest::WaitFor([&] { return done; }, test::ScaledMs(5000));  // dispatches even while closing
    }
    std::string Wire() const { return m_modem->wire(); }
    // No box waits for anyone: once the UI thread is back in its main loop, the box for the port
    // missing at start-up is the only one, and nobody waited for it.
    void ExpectOnlyTheStartupBox()
    {
        modemtest::WaitFor([&] { return !m_notes.Notices().empty(); }, test::ScaledMs(2000));
        modemtest::WaitFor([] { return false; }, 200);
        const auto notices = m_notes.Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, "* * * Failure! - Unable to Initialize Comm Port 2 * * *\n");
        EXPECT_TRUE(m_notes.Waited().empty());
    }
    // From the first byte of each page to the end of its hang-up.
    std::vector<std::pair<steady_clock::time_point, steady_clock::time_point>> PageSpans() const
    {
        std::vector<std::pair<steady_clock::time_point, steady_clock::time_point>> out;
        const std::string w = Wire();
        const std::string start = "ath0\rat\r", end = "ath0\r";
        for (size_t at = w.find(start); at != std::string::npos; at = w.find(start, at + 1)) {
            const size_t stx = w.find(tap::STX, at);
            const size_t hang = stx == std::string::npos ? std::string::npos : w.find(end, stx);
            if (hang == std::string::npos)
                break;
            out.push_back({m_modem->At(at), m_modem->At(hang + end.size() - 1)});
        }
        return out;
    }

    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<CFailPingListView> m_fail;
    std::unique_ptr<CSMSTextView> m_sms;
    std::unique_ptr<FakeModem> m_modem;
};

TEST_F(ModemAlert, TwoFailingHostsPageInTurnWithTheirOwnTextsAndEachFailureIsNotedOnItsOwnRow)
{
    struct Case {
        const char* continuous;
        std::vector<std::string> refused;
        const char* note0;
        const char* note1;
    };
    const Case cases[] = {
        {"Y", {"777"}, " Pager(Modem) Failed", ""},
        {"N", {"777", "888"}, " Pager(Modem) Failed", " Pager(Modem) Failed"},
        {"N", {"888"}, "", " Pager(Modem) Failed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.continuous) + " refused " + std::to_string(k.refused.size()));
        Unwire();
        m_doc.m_settings.m_strContinuousLoop = k.continuous;
        for (int h = 0; h < 2; ++h) {
            Host(h).m_strAlertSent.clear();
            Host(h).m_strFailCount.clear();
        }
        MakeWired(RefusingService(k.refused));
        m_fake->SetTimeout("127.0.0.5");
        m_fake->SetTimeout("127.0.0.6");
        const int before = Rows();
        const size_t waitsBefore = m_waits.size();
        Start();
        ASSERT_TRUE(PumpUntil([&] { return Rows() == before + 2 && m_view->IdleEvent().IsSet(); }, test::ScaledMs(20000)));
        if (std::string(k.continuous) == "Y") {
            // Resumed after the second page: the cycle goes on pinging.
            const size_t calls = m_fake->CallCount();
            ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() > calls + 2; }, test::ScaledMs(5000)));
            EXPECT_TRUE(m_view->IsMonitoring());
            Stop();
            ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
        } else {
            // The pass ended under the second page: that page begins the interval wait, once.
            ASSERT_TRUE(PumpUntil([&] { return m_waits.size() == waitsBefore + 1 && !m_view->IsMonitoring(); }, test::ScaledMs(5000)));
            Drain();
            EXPECT_EQ(m_waits.size(), waitsBefore + 1);
            EXPECT_FALSE(g_bModemPagePending.load());
            EXPECT_EQ(m_fake->CallCount(), 2u);  // one pass, no second before the wait
        }
        // Nothing is pinged while a page runs: the channel paused the cycle for it.
        const auto spans = PageSpans();
        EXPECT_EQ(spans.size(), 2u);
        const auto times = m_fake->Times();
        const auto calls = m_fake->Calls();
        // The spans are read where the fake modem receives the bytes, which under load lags the
        // view's write of the hang-up by a few milliseconds: the resume's ping may start in that lag.
        constexpr auto kDeliveryLag = milliseconds(5);
        for (size_t i = 0; i < times.size(); ++i)
            for (const auto& [from, to] : spans)
                EXPECT_FALSE(times[i] > from && times[i] < to - kDeliveryLag)
                    << "a ping during a page: " << calls[i] << " "
                    << std::chrono::duration_cast<milliseconds>(times[i] - from).count() << " ms into a page of "
                    << std::chrono::duration_cast<milliseconds>(to - from).count() << " ms";
        EXPECT_EQ(Row(before, 1), "web1");
        EXPECT_EQ(Row(before + 1, 1), "db2");
        EXPECT_EQ(Row(before, 5), k.note0);
        EXPECT_EQ(Row(before + 1, 5), k.note1);
        const auto blocks = Blocks(Wire());
        ASSERT_GE(blocks.size(), 2u);
        // A refused block is sent once; its page fails at the tick limit.
        const size_t n = blocks.size();
        EXPECT_EQ(blocks[n - 2].first, "777");
        EXPECT_EQ(blocks[n - 2].second, "Ping Failed : <H> web1" + std::string(15, ' ') + "\n" +
                                            alert::ShortDate(Row(before, 2)) + std::string(2, ' ') + "\n127.0.0.5");
        EXPECT_EQ(blocks[n - 1].first, "888");
        EXPECT_EQ(blocks[n - 1].second, "Ping Failed : <L> db2" + std::string(16, ' ') + "\n" +
                                            alert::ShortDate(Row(before + 1, 2)) + std::string(2, ' ') + "\n127.0.0.6");
        EXPECT_EQ(n, 2u);
    }
}

TEST_F(ModemAlert, AUserStopDuringThePageIsNotUndoneByTheChannel)
{
    MakeWired(modemtest::HappyService());
    m_fake->SetTimeout("127.0.0.5");
    bool stopped = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!stopped && Wire().find("atdt") != std::string::npos) {
            stopped = true;
            Stop();  // the user's Stop while the modem dials
        }
    });
    probe.start(5);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 1 && m_view->IdleEvent().IsSet(); }, test::ScaledMs(15000)));
    ASSERT_TRUE(stopped);
    Drain();
    EXPECT_FALSE(m_view->IsMonitoring());
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    const size_t calls = m_fake->CallCount();
    Drain();
    EXPECT_EQ(m_fake->CallCount(), calls);
    EXPECT_EQ(Row(0, 5), "");  // the page itself went out
    EXPECT_EQ(Blocks(Wire()).size(), 1u);
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(ModemAlert, ClosingDuringThePageHangsUpAndEndsTheDispatchAtOnce)
{
    tap::Timing t = modemtest::FastTiming();
    t.tickPeriodMs = 10000;  // only closing ends this page soon
    // The dial is never answered.
    auto happy = modemtest::HappyService();
    MakeWired([happy](const std::string& u) { return u.rfind("atdt", 0) == 0 ? std::string() : happy(u); }, t);
    m_fake->SetTimeout("127.0.0.5");
    plat::AppSession session;
    steady_clock::time_point closedAt;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (closedAt == steady_clock::time_point() && Wire().find("atdt5551234\r") != std::string::npos) {
            closedAt = steady_clock::now();
            session.Close();
        }
    });
    probe.start(5);
    Start();
    // Closing ends the pumping waits: these dispatch on their own.
    ASSERT_TRUE(modemtest::WaitFor(
        [&] { return closedAt != steady_clock::time_point() && m_view->IdleEvent().IsSet(); }, test::ScaledMs(15000)));
    EXPECT_LT(steady_clock::now() - closedAt, milliseconds(test::ScaledMs(1500)));
    ASSERT_TRUE(modemtest::WaitFor(
        [&] { return Wire().size() >= 5 && Wire().substr(Wire().size() - 5) == "ath0\r"; }, test::ScaledMs(2000)));
    const std::string wire = Wire();
    EXPECT_EQ(wire.substr(wire.find("atdt")), "atdt5551234\rath0\r");
    EXPECT_EQ(Rows(), 1);
    // Nothing resumes the cycle once the program closes.
    const size_t calls = m_fake->CallCount();
    Drain();
    EXPECT_FALSE(m_view->WorkerAlive());
    EXPECT_EQ(m_fake->CallCount(), calls);
}

TEST_F(ModemAlert, TheOperatorsDialResendsTheLastPageAndResumesNothing)
{
    m_doc.m_settings.m_strContinuousLoop = "N";
    MakeWired(modemtest::HappyService());
    m_fake->SetTimeout("127.0.0.5");
    m_fake->SetTimeout("127.0.0.6");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 2 && m_waits.size() == 1 && !m_view->IsMonitoring(); }, test::ScaledMs(20000)));
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    const size_t calls = m_fake->CallCount();
    m_sms->OnDial();
    Drain();
    const auto blocks = Blocks(Wire());
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2], blocks[1]);
    EXPECT_FALSE(m_view->IsMonitoring());
    EXPECT_EQ(m_fake->CallCount(), calls);
    EXPECT_EQ(m_waits.size(), 1u);
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ModemAlert, ALineGoneMidPageEndsItAtOnceNotesTheRowAndItsOneBoxHoldsNeitherDispatchNorCycle)
{
    // A box nobody answers for a while: the cycle must go on meanwhile.
    plat::RecordingNotifier boxes;
    size_t callsAtOpen = 0, callsAtClose = 0;
    int rowsWhileOpen = -1;
    boxes.whileOpen = [&] {
        callsAtOpen = m_fake->CallCount();
        rowsWhileOpen = Rows();
        modemtest::WaitFor([] { return false; }, 1500);
        callsAtClose = m_fake->CallCount();
    };
    struct Restore {
        ~Restore() { plat::SetNotifier(nullptr); }
    } restore;
    plat::SetNotifier(&boxes);
    tap::Timing t = modemtest::FastTiming();
    t.tickPeriodMs = 10000;  // only the line's failure can end this page soon
    MakeWired(modemtest::HappyService(), t);
    m_fake->SetTimeout("127.0.0.5");
    // The modem goes away while it dials: its side of the line is closed (input/output errors
    // on the port from then on).
    steady_clock::time_point goneAt;
    std::string wire;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (goneAt == steady_clock::time_point() && Wire().find("atdt5551234\r") != std::string::npos) {
            wire = Wire();
            goneAt = steady_clock::now();
            m_modem.reset();
            m_pty->CloseMaster();
        }
    });
    probe.start(5);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 1; }, test::ScaledMs(5000)));
    const auto rowAt = steady_clock::now();
    ASSERT_NE(goneAt, steady_clock::time_point());
    EXPECT_LT(duration_cast<milliseconds>(rowAt - goneAt).count(), 1000 + test::ScaledMs(600));  // the dispatch waits 1 s after a page
    EXPECT_EQ(Row(0, 5), " Pager(Modem) Failed");
    EXPECT_EQ(wire.substr(wire.find("atdt")), "atdt5551234\r");
    // One box for the cause, shown once the dispatch was over (from the main loop, as the
    // program's event loop runs it); the cycle pinged on under it.
    ASSERT_TRUE(modemtest::WaitFor([&] { return !boxes.Notices().empty() && callsAtClose != 0; }, test::ScaledMs(5000)));
    modemtest::WaitFor([] { return false; }, 500);
    const auto notices = boxes.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Serial port COM2: device input/output error, or no port open.");
    EXPECT_EQ(rowsWhileOpen, 1);
    EXPECT_GT(callsAtClose, callsAtOpen + 2);
    EXPECT_TRUE(m_view->IsMonitoring());
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
}

// No port behind COM2, a host failing at every ping: each page fails at once with its note and
// the cycle is never paused for it, so the answering host is pinged at its rate. With the real
// timings a page that ran its dialogue would hold the cycle for 60-70 s.
TEST_F(ModemAlert, APageToAMissingPortFailsAtOnceAndTheAnsweringHostIsPingedAtItsRate)
{
    m_doc.m_settings.m_strNotifyEveryFail = "Y";
    const std::string missing = m_dir.file("no-such-port");
    ::setenv("TOLVANE_COM2", missing.c_str(), 1);
    // Ticks of 150 ms: the ten-tick pause after each alert outlasts the dispatch's 1 s wait
    // after a page, so alerts do not pile up behind it.
    MakeWired(modemtest::HappyService(), tap::Timing {}, 150);
    ASSERT_FALSE(m_sms->Terminal()->SerialWnd()->IsOpen());
    m_fake->SetTimeout("127.0.0.5");
    auto answered = [&] {
        const auto calls = m_fake->Calls();
        return std::count(calls.begin(), calls.end(), std::string("127.0.0.6"));
    };
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Rows() >= 1; }, test::ScaledMs(5000)));
    const auto before = answered();
    // A pass is the alert's pause (1.5 s) and a few ticks.
    EXPECT_TRUE(PumpUntil([&] { return answered() >= before + 3; }, test::ScaledMs(8000)))
        << answered() - before << " pings of the answering host";
    EXPECT_TRUE(m_view->IsMonitoring());
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive() && m_view->IdleEvent().IsSet(); }, test::ScaledMs(5000)));
    ASSERT_GE(Rows(), 2);
    for (int r = 0; r < Rows(); ++r) {
        EXPECT_EQ(Row(r, 1), "web1");
        EXPECT_EQ(Row(r, 5), " Pager(Modem) Failed");
    }
    EXPECT_EQ(Wire(), "");
    ExpectOnlyTheStartupBox();
}

// The modem is plugged in while monitoring runs: the pages before it fail at once, the next one
// opens the port and goes out through it.
TEST_F(ModemAlert, AModemPluggedInLaterTakesTheNextPage)
{
    m_doc.m_settings.m_strNotifyEveryFail = "Y";
    const std::string missing = m_dir.file("no-such-port");
    ::setenv("TOLVANE_COM2", missing.c_str(), 1);
    MakeWired(modemtest::HappyService(), modemtest::FastTiming(), 150);
    m_fake->SetTimeout("127.0.0.5");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Rows() >= 2; }, test::ScaledMs(10000)));
    EXPECT_EQ(Row(0, 5), " Pager(Modem) Failed");
    EXPECT_EQ(Row(1, 5), " Pager(Modem) Failed");
    ::setenv("TOLVANE_COM2", m_pty->slavePath().c_str(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Rows() >= 1 && Row(Rows() - 1, 5).empty(); }, test::ScaledMs(10000)));
    EXPECT_TRUE(m_sms->Terminal()->SerialWnd()->IsOpen());
    const auto blocks = Blocks(Wire());
    ASSERT_GE(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, "777");
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive() && m_view->IdleEvent().IsSet(); }, test::ScaledMs(5000)));
    ExpectOnlyTheStartupBox();
}

} // namespace
