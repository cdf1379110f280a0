/*
 * Exercises number formatting, message delivery, timed waits, events and notices. The receivers
 * belong to the test's own thread, so their messages are handled only while that thread pumps its
 * queue with WaitPumpingMessages. The tests of an abandoned call start a worker, learn its thread
 * id through an atomic, wait until it sleeps inside the blocking call, then close an AppSession to
 * release it. The locale and the notifier are process-wide, so the tests that change them leave
 * the saved locale and a null notifier behind.
 */
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

class Receiver : public QObject, public IMessageTarget {
public:
    std::vector<UINT> got;
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM) override
    {
        got.push_back(msg);
        // Doubling w gives an answer that only the handler can produce: a send with 21 must return
        // 42.
        return static_cast<LRESULT>(w) * 2;
    }
};

} // namespace

TEST(Format, IgnoresProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because the next setlocale may overwrite the string that old points to.
    std::string saved = old ? old : "C";
    // scripts/install-deps.sh generates it; without it this test would prove nothing.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    EXPECT_STREQ(plain, "2,5") << "the process locale writes a decimal comma";
    EXPECT_EQ(plat::Format("%f", 2.5), "2.500000");
    EXPECT_EQ(plat::Format("%.2f;%g", 1234.5, 0.25), "1234.50;0.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(plat::Format("%.2d/%.2d/%d", 3, 7, 2026), "03/07/2026");
    // A result of 1000 characters shows that long output is not cut to some small buffer.
    EXPECT_EQ(plat::Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

TEST(Messages, PostedMessagesArriveInOrder)
{
    Receiver r;
    for (UINT m : {WM_PING_START, WM_PING_STOP, WM_PING_ALERT})
        plat::PostMessage(&r, m);
    // Posting only queues, even from the receiver's own thread; nothing runs before the pump
    // below.
    EXPECT_TRUE(r.got.empty());
    WaitPumpingMessages(20);
    EXPECT_EQ(r.got, (std::vector<UINT> {WM_PING_START, WM_PING_STOP, WM_PING_ALERT}));
}

TEST(Messages, SendFromWorkerBlocksUntilHandled)
{
    Receiver r;
    LRESULT result = 0;
    std::atomic<bool> finished {false};
    std::thread worker([&] {
        result = plat::SendMessage(&r, WM_WRITE_WEB_PAGES, 21);
        finished = true;
    });
    // The worker stays blocked until this thread serves the queue, so pumping has to come before
    // the join. The count bounds it at 200 rounds of 10 ms.
    for (int i = 0; i < 200 && !finished; ++i)
        WaitPumpingMessages(10);
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(r.got.size(), 1u);
}

TEST(Messages, SendGivesUpOnClosing)
{
    Receiver r;
    LRESULT result = 0;
    std::atomic<int> tid {0};
    std::thread worker([&] {
        tid = test::ThisThreadId();
        result = plat::SendMessage(&r, WM_PING_ALERT, 1, 0, -7);
    });
    // Zero means that the worker has not stored its id yet.
    while (tid.load() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(test::WaitUntilThreadSleeps(tid.load(), test::ScaledMs(5000)));
    {
        plat::AppSession session;
        session.Close();
        // This thread joins without pumping, so the handler cannot run here and only the closing
        // can release the worker.
        worker.join();
        // -7 is the failure result passed to the send; the handler would have returned 2 for w =
        // 1.
        EXPECT_EQ(result, -7);
    }
    // The abandoned request must not run later either.
    WaitPumpingMessages(20);
    EXPECT_TRUE(r.got.empty());
}

TEST(Messages, PumpingWaitTimesAndEndsOnClosing)
{
    auto t0 = std::chrono::steady_clock::now();
    WaitPumpingMessages(120);
    auto el = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(el, std::chrono::milliseconds(120));
    EXPECT_LT(el, std::chrono::milliseconds(120 + test::ScaledMs(880)));

    Receiver r;
    plat::AppSession session;
    // Queued, so the close runs from inside the wait below and not before it.
    QMetaObject::invokeMethod(&r, [&session] { session.Close(); }, Qt::QueuedConnection);
    t0 = std::chrono::steady_clock::now();
    WaitPumpingMessages(test::ScaledMs(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(1000)));
}

TEST(Event, AutoResetIsConsumedManualStays)
{
    plat::Event autoEv(false, true);
    EXPECT_TRUE(autoEv.Wait(0));
    // The first wait used up the initial signal, so this one runs out after its 10 ms.
    EXPECT_FALSE(autoEv.Wait(10));
    plat::Event manual(true, false);
    std::thread t([&] { manual.Set(); });
    EXPECT_TRUE(manual.Wait(2000));
    // A manual event stays set after a wait has succeeded, so a poll with no timeout still sees
    // it.
    EXPECT_TRUE(manual.Wait(0));
    t.join();
    plat::WakeFd wake;
    EXPECT_FALSE(wake.IsSignalled());
    wake.Signal();
    EXPECT_TRUE(wake.IsSignalled());
    wake.Clear();
    EXPECT_FALSE(wake.IsSignalled());
}

TEST(Notifier, AWorkersBoxIsGivenUpOnClosingSoItsJoinEnds)
{
    // The real notifier, while the UI thread waits in the join and never shows the box.
    plat::SetNotifier(nullptr);
    int answer = 0;
    std::atomic<int> tid {0};
    std::thread worker([&] {
        tid = test::ThisThreadId();
        answer = plat::MessageBox("Worker notice", "Tolvane", plat::MB_YESNO);
    });
    while (tid.load() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(test::WaitUntilThreadSleeps(tid.load(), test::ScaledMs(5000)));
    {
        plat::AppSession session;
        session.Close();
        worker.join();
        // IDOK is no button of a yes/no box, so it cannot be mistaken for a user's choice.
        EXPECT_EQ(answer, plat::IDOK);
    }
    // The abandoned box must not open later either.
    WaitPumpingMessages(20);
}

TEST(Notifier, RecorderKeepsNotices)
{
    plat::RecordingNotifier rec;
    plat::SetNotifier(&rec);
    plat::MessageBox("Open Failure");
    // The notifier was installed by address, so it is taken out before rec ends, and before an
    // assertion can leave the test early.
    plat::SetNotifier(nullptr);
    ASSERT_EQ(rec.Notices().size(), 1u);
    EXPECT_EQ(rec.Notices()[0].text, "Open Failure");
}
