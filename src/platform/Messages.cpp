#include "platform/Messages.h"

#include "platform/QueuedCall.h"
#include "platform/Worker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

std::atomic<bool> g_bAppClosing {false};

namespace {
std::mutex g_sendMutex;
std::condition_variable g_sendCv;

// Shared by the sender and the queued call, so neither depends on the other's stack.
struct SendState {
    bool started = false;
    bool done = false;
    bool abandoned = false;
};

// Travels inside the queued call: if the receiver goes before running it, the functor is
// destroyed unrun and this releases the sender at once.
struct SendRelease {
    std::shared_ptr<SendState> st;
    explicit SendRelease(std::shared_ptr<SendState> s) : st(std::move(s)) {}
    SendRelease(const SendRelease&) = delete;
    ~SendRelease()
    {
        {
            std::lock_guard lock(g_sendMutex);
            if (st->done)
                return;
            st->abandoned = true;
        }
        g_sendCv.notify_all();
    }
};
} // namespace

void SetAppClosing(bool closing)
{
    {
        std::lock_guard lock(g_sendMutex);
        g_bAppClosing.store(closing);
    }
    g_sendCv.notify_all();
    if (closing)
        plat::WakeAllWorkers();
}

namespace plat {

AppSession::AppSession() { SetAppClosing(false); }
AppSession::~AppSession() { SetAppClosing(false); }
void AppSession::Close() { SetAppClosing(true); }
bool AppSession::Closed() const { return g_bAppClosing.load(); }

bool PostMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!target || !dynamic_cast<IMessageTarget*>(target))
        return false;
    QueueCall(target, [target, msg, wParam, lParam] {
        if (auto* t = dynamic_cast<IMessageTarget*>(target))
            t->OnMessage(msg, wParam, lParam);
    });
    return true;
}

void WakeSenders()
{
    { std::lock_guard lock(g_sendMutex); }
    g_sendCv.notify_all();
}

bool SendCall(QObject* target, const std::function<void()>& fn) { return SendCallUnless(target, fn, nullptr); }

bool SendCallUnless(QObject* target, const std::function<void()>& fn, const std::atomic<bool>* abandon)
{
    if (!target)
        return false;
    if (QThread::currentThread() == target->thread()) {
        fn();
        return true;
    }
    auto given = [abandon] { return g_bAppClosing.load() || (abandon && abandon->load()); };
    if (given())
        return false;
    auto st = std::make_shared<SendState>();
    auto release = std::make_shared<SendRelease>(st);
    QueueCall(target, [release, fn] {
        const std::shared_ptr<SendState>& st = release->st;
        {
            std::lock_guard lock(g_sendMutex);
            if (st->abandoned)
                return;
            st->started = true;
        }
        fn();  // the sender waits for it now, however long it runs (a dialog, a box)
        {
            std::lock_guard lock(g_sendMutex);
            st->done = true;
        }
        g_sendCv.notify_all();
    });
    release.reset();
    std::unique_lock lock(g_sendMutex);
    // Closing (or the sender's own abandon flag) gives the call up only while it is still queued.
    g_sendCv.wait(lock, [&] { return st->done || st->abandoned || (given() && !st->started); });
    if (st->done)
        return true;
    st->abandoned = true;
    return false;
}

LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT failure)
{
    auto* t = dynamic_cast<IMessageTarget*>(target);
    if (!t)
        return failure;
    auto result = std::make_shared<LRESULT>(failure);
    if (!SendCall(target, [result, t, msg, wParam, lParam] { *result = t->OnMessage(msg, wParam, lParam); }))
        return failure;
    return *result;
}

namespace {
int g_pumpingDepth = 0;  // UI thread only
} // namespace

int PumpingDepth() { return g_pumpingDepth; }
PumpingScope::PumpingScope() { ++g_pumpingDepth; }
PumpingScope::~PumpingScope() { --g_pumpingDepth; }

void WaitPumpingMessages(DWORD ms)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto limit = milliseconds(ms);
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        // Not a UI thread: nothing to dispatch, but keep the early end on closing.
        while (!g_bAppClosing.load() && steady_clock::now() - start <= limit)
            std::this_thread::sleep_for(std::min<milliseconds>(milliseconds(5), limit));
        return;
    }
    PumpingScope pumping;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(5);  // bounds every block on the queue
    for (;;) {
        if (g_bAppClosing.load())
            return;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (g_bAppClosing.load() || steady_clock::now() - start > limit)
            return;
        if (dispatcher)
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(milliseconds(1));
    }
}

} // namespace plat
