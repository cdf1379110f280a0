// One page through the view and its terminal against test code playing modem and paging
// service on the master side of a pty pair.
#include "ModemTestSupport.h"
#include "PtyModemLines.h"
#include "TestSupport.h"

#include "platform/StatusPanes.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace modemtest;
using namespace std::chrono;

// The block is STX, pager id, CR, text, CR, ETX, then a three-digit checksum and CR. The checksum
// is the byte sum in hex, STX and ETX included: 2 + 150 + 13 + 209 + 13 + 3 = 390 = 0x186. STX and
// ETX stand in literals of their own because a hex escape swallows the digits behind it.
const std::string kBlock = std::string("\x02") + "123\rhi\r" + "\x03" + "186\r";

TEST(ModemPage, HappyPathByteForByte)
{
    // An empty init text makes the view send its built-in init line; a given one replaces it. The
    // password goes straight after PG1, before the CR.
    struct Row {
        std::string init, password, initLine, logon;
    } rows[] = {
        {"", "", "at&f0e0q0v1x4&d2&b1&k0&m0&n2\r", "\x1bPG1\r"},
        {"ATZ", "secret", "ATZ\r", "\x1bPG1secret\r"},
    };
    for (const Row& r : rows) {
        PtyPair pty(2);
        SetPagerTexts(r.init, "5551234", r.password);
        std::vector<std::string> panes;
        test::PaneRecorder recorder([&](int pane, const std::string& text) {
            if (pane == PANE_MESSAGE)
                panes.push_back(text);
        });
        CSMSTextView view(nullptr, FastTiming());
        view.OnInitialUpdate(Port2());
        EXPECT_EQ(g_pSMSTextView, &view);
        FakeModem modem(pty.master(), HappyService());
        EXPECT_TRUE(view.modemPage("123", "hi"));
        EXPECT_TRUE(view.PageAccepted());
        // State 10 is where a page ends either way: the operator's hang-up below leaves it too.
        // Success shows only in modemPage's result and PageAccepted.
        EXPECT_EQ(view.TapState(), 10);
        // The page also opens with "ath0\r", so the ending alone could match the first five bytes;
        // the EOT in the wire shows that the block has been accepted and this is the closing
        // hang-up.
        ASSERT_TRUE(WaitFor([&] { return modem.wire().size() >= 5 && modem.wire().substr(modem.wire().size() - 5) == "ath0\r"
                                          && modem.wire().find("\x04\r") != std::string::npos; }, test::ScaledMs(2000)));
        const std::string expected = "ath0\r" "at\r" + r.initLine + "atdt5551234\r" "\r" "\r" + r.logon + kBlock +
                                     "\x04\r" "ath0\r";
        EXPECT_EQ(modem.wire(), expected);
        EXPECT_EQ(panes, std::vector<std::string>({"Sending Text Message...", "For Help, press F1"}));
        // The password is on the line, never on the screen.
        EXPECT_EQ(view.Terminal()->Shown().find(r.password.empty() ? "\x01" : r.password), std::string::npos);
    }
}

TEST(ModemPage, NoDialToneEndsThePageAfterTheStepWait)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    tap::Timing t = FastTiming();
    t.stepWaitMs = 2900;  // the real wait
    // With ticks this long the tick limit cannot end the page within the bounds below, so only the
    // modem's reply can.
    t.tickPeriodMs = 10000;
    CSMSTextView view(nullptr, t);
    view.OnInitialUpdate(Port2());
    FakeModem modem(pty.master(), [](const std::string& u) -> std::string {
        // The dial is tested first because "atdt" also begins with "at" and would otherwise get
        // OK.
        if (u.rfind("atdt", 0) == 0)
            return "NO DIAL TONE\r\n";
        return u.rfind("at", 0) == 0 ? "OK\r\n" : "";
    });
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(view.modemPage("123", "hi"));
    const std::string dial = "atdt5551234\r";
    ASSERT_TRUE(WaitFor([&] { return modem.wire().size() >= 5 && modem.wire().substr(modem.wire().size() - 5) == "ath0\r"; }, test::ScaledMs(2000)));
    const size_t at = modem.wire().find(dial);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(modem.wire().substr(at + dial.size()), "ath0\r");
    // Measures from the arrival of the dial's final CR to that of the next byte, the "a" of the
    // hang-up.
    const auto gap = duration_cast<milliseconds>(modem.At(at + dial.size()) - modem.At(at + dial.size() - 1)).count();
    EXPECT_GE(gap, 2900);
    EXPECT_LE(gap, 2900 + test::ScaledMs(700));
    // Four commands go out before the page fails (hang-up, at, init, dial), so four step waits of
    // 2900 ms make 11600 ms, plus slack.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 4 * 2900 + test::ScaledMs(3000));
}

TEST(ModemPage, RefusedBlockIsSentOnceAndFailsAtTheTickLimit)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    CSMSTextView view(nullptr, FastTiming());
    view.OnInitialUpdate(Port2());
    // The service answers the block with NAK. The dialogue must neither repeat the block nor send
    // EOT, so it waits until the ticks run out.
    FakeModem modem(pty.master(), HappyService("\x15\r"));
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(view.modemPage("123", "hi"));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // Searching from offset 5 skips the "ath0\r" that opens the page and finds only the hang-up.
    ASSERT_TRUE(WaitFor([&] { return modem.wire().find("ath0\r", 5) != std::string::npos; }, test::ScaledMs(2000)));
    EXPECT_EQ(std::count(modem.wire().begin(), modem.wire().end(), '\x02'), 1);
    EXPECT_EQ(modem.wire().find('\x04'), std::string::npos);
    // Seven ticks of 100 ms from the start, plus at most one period for the phase.
    EXPECT_GE(took, 600);
    EXPECT_LE(took, 800 + test::ScaledMs(700));
}

TEST(ModemPage, SilentModemGetsOnlyTheResetAndTheHangUp)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    CSMSTextView view(nullptr, FastTiming());
    view.OnInitialUpdate(Port2());
    FakeModem modem(pty.master(), nullptr);
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(view.modemPage("123", "hi"));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // The first tick comes 0 to 100 ms after the start, so the seventh comes after 600 to 700 ms.
    EXPECT_GE(took, 600);
    EXPECT_LE(took, 800 + test::ScaledMs(700));
    WaitFor([&] { return modem.wire().size() >= 10; }, test::ScaledMs(2000));
    // The condition never holds, so this just waits 100 ms more; a stray command sent late would
    // then spoil the exact comparison.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(modem.wire(), "ath0\rath0\r");
}

TEST(ModemPage, SilentModemRealTimeFailsBetween60And70Seconds)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    CSMSTextView view(nullptr);  // the real timings
    view.OnInitialUpdate(Port2());
    FakeModem modem(pty.master(), nullptr);
    // A page starts at some phase of the ten-second timer.
    WaitFor([] { return false; }, 3300);
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(view.modemPage("123", "hi"));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // Seven ticks of 10 s with the first 0 to 10 s after the start: 60 to 70 s, whatever the
    // phase.
    EXPECT_GE(took, 60000);
    EXPECT_LE(took, 70000 + test::ScaledMs(500));
    WaitFor([&] { return modem.wire().size() >= 10; }, test::ScaledMs(2000));
    EXPECT_EQ(modem.wire(), "ath0\rath0\r");
}

TEST(ModemPage, DialDuringAPageIsIgnoredAndDialAfterItResendsTheLastPage)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    CSMSTextView view(nullptr, FastTiming());
    view.OnInitialUpdate(Port2());
    FakeModem modem(pty.master(), HappyService());
    // Both start at values the timer's code must change: -1 would mean it never ran, and true that
    // the nested page was not refused.
    int nested = -1;
    bool nestedResult = true;
    // The timer fires while modemPage is still waiting, which works because modemPage keeps the
    // event loop running; the calls are truly nested in the page.
    QTimer::singleShot(30, &view, [&] {
        nested = view.PageRunning();
        view.OnDial();                                   // ignored: a page runs
        nestedResult = view.modemPage("999", "other");   // refused at once
    });
    // STX and CR frame the block, so they are taken out of the text: "hi\x02\rthere" goes out, and
    // is remembered, as "hithere".
    EXPECT_TRUE(view.modemPage("123", "hi\x02\rthere"));
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(view.LastPagerId(), "123");
    EXPECT_EQ(view.LastMessage(), "hithere");
    EXPECT_EQ(std::count(modem.wire().begin(), modem.wire().end(), '\x02'), 1);
    // The operator's Dial: the same block again.
    const size_t before = modem.wire().size();
    view.OnDial();
    EXPECT_TRUE(view.PageAccepted());
    ASSERT_TRUE(WaitFor([&] { return modem.wire().find("ath0\r", modem.wire().size() - 5) != std::string::npos; }, test::ScaledMs(2000)));
    const std::string block = std::string("\x02") + "123\rhithere\r\x03" + tap::Checksum("123\rhithere\r") + "\r";
    EXPECT_NE(modem.wire().find(block, before), std::string::npos);
    // The refused page neither reached the line nor replaced the page that Dial repeats.
    EXPECT_EQ(modem.wire().find("999"), std::string::npos);
}

TEST(ModemPage, ClosingMidPageEndsAtOnceAndStillHangsUp)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    tap::Timing t = FastTiming();
    t.tickPeriodMs = 10000;  // only closing can end this page soon
    CSMSTextView view(nullptr, t);
    view.OnInitialUpdate(Port2());
    FakeModem modem(pty.master(), [](const std::string& u) -> std::string { return u == "at\r" ? "OK\r\n" : ""; });
    modem.Send("");
    plat::AppSession session;
    QTimer::singleShot(300, [&] { session.Close(); });
    const auto t0 = steady_clock::now();
    // "ath0" gets no answer, so the dialogue sits in state 0 until closing.
    EXPECT_FALSE(view.modemPage("123", "hi"));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // Closing comes at 300 ms, and the page has only the scaled 300 ms after it to end.
    EXPECT_LE(took, 300 + test::ScaledMs(300));
    WaitFor([&] { return modem.wire().size() >= 10; }, test::ScaledMs(2000));
    EXPECT_EQ(modem.wire(), "ath0\rath0\r");
}

TEST(ModemPage, OperatorHangUpEndsThePageWithoutADtrPauseOnAPty)
{
    PtyPair pty(2);
    SetPagerTexts("", "5551234", "");
    tap::Timing t = FastTiming();
    t.tickPeriodMs = 10000;
    CSMSTextView view(nullptr, t);
    view.OnInitialUpdate(Port2());
    FakeModem modem(pty.master(), nullptr);
    steady_clock::time_point clicked;
    QTimer::singleShot(200, &view, [&] {
        clicked = steady_clock::now();
        view.HangUpButton()->click();
    });
    EXPECT_FALSE(view.modemPage("123", "hi"));
    // A DTR drop lasts a full second, so an unscaled limit of 300 ms leaves no room for one. Had
    // the click never come, the default time point would make this difference huge.
    EXPECT_LE(duration_cast<milliseconds>(steady_clock::now() - clicked).count(), test::ScaledMs(300));
    EXPECT_EQ(view.TapState(), 10);
}

} // namespace

namespace {

// Everything the master side can read now and within ms more.
std::string DrainMaster(int fd, int ms)
{
    std::string out;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end) {
        char b[4096];
        const ssize_t n = ::read(fd, b, sizeof b);
        if (n > 0)
            out.append(b, static_cast<size_t>(n));
        else
            std::this_thread::sleep_for(milliseconds(10));
    }
    return out;
}

TEST(ModemPage, ClosingMidPageHoldsTheDtrDropAndTheHangUpReachesTheModemAfterThePortCloses)
{
    PtyPair pty(2);
    // Made before the view opens the port, so that the first rise of DTR is recorded too.
    PtyModemLines lines(pty.slavePath());
    SetPagerTexts("", "5551234", "");
    tap::Timing t = FastTiming();
    t.tickPeriodMs = 10000;
    // Held by pointer so that the test can destroy the view, and close its port, before it reads
    // the wire.
    auto view = std::make_unique<CSMSTextView>(nullptr, t);
    view->OnInitialUpdate(Port2());
    ASSERT_TRUE(lines.Dtr());
    // The modem has not taken what came before, as a 2400-baud line would not have yet: the
    // hang-up is still on its way when the port closes.
    const std::string earlier(8000, 'z');
    // No FakeModem reads the master here, so these bytes stay queued ahead of whatever the page
    // sends.
    ASSERT_EQ(::write(pty.slaveKeeper(), earlier.data(), earlier.size()), static_cast<ssize_t>(earlier.size()));
    plat::AppSession session;
    steady_clock::time_point closedAt;
    QTimer::singleShot(200, [&] {
        closedAt = steady_clock::now();
        session.Close();
    });
    EXPECT_FALSE(view->modemPage("123", "hi"));
    const auto ended = steady_clock::now();
    view.reset();  // the program's end: the port closes right after the page
    // Reading starts only after the port has closed, so a close that discarded unsent output would
    // lose the hang-up.
    const std::string wire = DrainMaster(pty.master(), test::ScaledMs(500));
    // Ten bytes beyond the earlier ones: the opening "ath0\r" and the hang-up, five each.
    EXPECT_EQ(wire.size(), earlier.size() + 10);
    // The min keeps substr from throwing when fewer bytes arrived than were queued.
    EXPECT_EQ(wire.substr(std::min(wire.size(), earlier.size())), "ath0\rath0\r");
    // DTR up from the open, down at the hang-up for its full second though closing is set,
    // then up again; the page ended right after.
    const auto changes = lines.DtrChanges();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes[0].dtr);
    EXPECT_FALSE(changes[1].dtr);
    EXPECT_TRUE(changes[2].dtr);
    const auto drop = duration_cast<milliseconds>(changes[2].at - changes[1].at).count();
    EXPECT_GE(drop, 990);
    EXPECT_LE(drop, 1000 + test::ScaledMs(200));
    // The drop must begin promptly after closing, and the page must return promptly once DTR is up
    // again; only the drop itself may take time.
    EXPECT_LE(duration_cast<milliseconds>(changes[1].at - closedAt).count(), test::ScaledMs(150));
    EXPECT_LE(duration_cast<milliseconds>(ended - changes[2].at).count(), test::ScaledMs(150));
}

} // namespace
