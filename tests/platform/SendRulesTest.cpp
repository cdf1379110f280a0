// The three rules of a blocking send from a worker: abandoned only while still queued; once the
// receiver runs it the sender waits, however long the handler takes; a receiver destroyed before
// running it releases the sender with the failure result.
#include "TestSupport.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono;

class Receiver : public QObject, public IMessageTarget {
public:
    std::function<LRESULT()> handler = [] { return LRESULT(5); };
    int calls = 0;
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override
    {
        ++calls;
        return handler();
    }
};

// A worker thread that sends one message and records when and what it got back.
struct Sender {
    explicit Sender(Receiver* r)
        : thread([this, r] {
              tid = test::ThisThreadId();
              result = plat::SendMessage(r, WM_PING_ALERT, 0, 0, -9);
              done = true;
          })
    {
    }
    ~Sender()
    {
        if (thread.joinable())
            thread.join();
    }
    // The send's call is queued and the sender waits for it.
    bool Waiting()
    {
        const auto until = steady_clock::now() + milliseconds(test::ScaledMs(5000));
        while (tid.load() == 0 && steady_clock::now() < until)
            std::this_thread::yield();
        return tid.load() != 0 && test::WaitUntilThreadSleeps(tid.load(), test::ScaledMs(5000));
    }
    bool EndsWithin(int ms)
    {
        const auto until = steady_clock::now() + milliseconds(ms);
        while (!done.load() && steady_clock::now() < until)
            std::this_thread::yield();
        return done.load();
    }
    std::atomic<int> tid {0};
    std::atomic<bool> done {false};
    std::atomic<LRESULT> result {0};
    std::thread thread;
};

TEST(SendRules, AHandlerInANestedLoopWhenClosingIsSetIsStillAwaited)
{
    plat::AppSession session;
    Receiver r;
    std::atomic<bool> handlerReturned {false};
    r.handler = [&] {
        // As a dialog or a message box would: the program starts closing while it is open.
        session.Close();
        QEventLoop nested;
        QTimer::singleShot(150, &nested, &QEventLoop::quit);
        nested.exec();
        handlerReturned = true;
        return LRESULT(77);
    };
    Sender s(&r);
    ASSERT_TRUE(s.Waiting());
    const auto until = steady_clock::now() + milliseconds(test::ScaledMs(5000));
    while (r.calls == 0 && steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(r.calls, 1);
    ASSERT_TRUE(s.EndsWithin(test::ScaledMs(5000)));
    EXPECT_TRUE(handlerReturned.load());  // the sender was released only after the handler ended
    EXPECT_EQ(s.result.load(), 77);       // and got its result, not the failure
}

TEST(SendRules, AReceiverDestroyedBeforeRunningTheCallReleasesTheSender)
{
    auto* r = new Receiver;
    Sender s(r);
    ASSERT_TRUE(s.Waiting());
    delete r;  // its queued call goes with it
    ASSERT_TRUE(s.EndsWithin(test::ScaledMs(2000)));
    EXPECT_EQ(s.result.load(), -9);
}

TEST(SendRules, ClosingWhileTheCallIsQueuedAbandonsItForGood)
{
    Receiver r;
    {
        plat::AppSession session;
        Sender s(&r);
        ASSERT_TRUE(s.Waiting());
        session.Close();
        ASSERT_TRUE(s.EndsWithin(test::ScaledMs(2000)));
        EXPECT_EQ(s.result.load(), -9);
    }
    // The abandoned call never runs, not even when the queue is served later.
    WaitPumpingMessages(30);
    EXPECT_EQ(r.calls, 0);
}

TEST(SendRules, ASendBeforeTheReceiverRunsItIsServedWhenTheQueueIs)
{
    Receiver r;
    Sender s(&r);
    ASSERT_TRUE(s.Waiting());
    EXPECT_FALSE(s.done.load());  // nothing dispatched yet: it still waits
    const auto until = steady_clock::now() + milliseconds(test::ScaledMs(5000));
    while (!s.done.load() && steady_clock::now() < until)
        WaitPumpingMessages(5);
    EXPECT_EQ(s.result.load(), 5);
    EXPECT_EQ(r.calls, 1);
}

} // namespace
