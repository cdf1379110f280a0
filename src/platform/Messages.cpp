#include "platform/Messages.h"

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

struct SendState {
    bool done = false;
    bool abandoned = false;
};
} // namespace

void SetAppClosing(bool closing)
{
    {
        std::lock_guard lock(g_sendMutex);
        g_bAppClosing.store(closing);
    }
    g_sendCv.notify_all();
}

namespace plat {

bool PostMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!target || !dynamic_cast<IMessageTarget*>(target))
        return false;
    QMetaObject::invokeMethod(
        target,
        [target, msg, wParam, lParam] {
            if (auto* t = dynamic_cast<IMessageTarget*>(target))
                t->OnMessage(msg, wParam, lParam);
        },
        Qt::QueuedConnection);
    return true;
}

bool SendCall(QObject* target, const std::function<void()>& fn)
{
    if (!target)
        return false;
    if (QThread::currentThread() == target->thread()) {
        fn();
        return true;
    }
    if (g_bAppClosing.load())
        return false;
    auto st = std::make_shared<SendState>();
    QMetaObject::invokeMethod(
        target,
        [st, fn] {
            {
                std::lock_guard lock(g_sendMutex);
                if (st->abandoned)
                    return;
            }
            fn();
            {
                std::lock_guard lock(g_sendMutex);
                st->done = true;
            }
            g_sendCv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(g_sendMutex);
    g_sendCv.wait(lock, [&] { return st->done || g_bAppClosing.load(); });
    if (!st->done) {
        st->abandoned = true;
        return false;
    }
    return true;
}

LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT failure)
{
    auto* t = dynamic_cast<IMessageTarget*>(target);
    if (!t)
        return failure;
    LRESULT r = failure;
    if (!SendCall(target, [&r, t, msg, wParam, lParam] { r = t->OnMessage(msg, wParam, lParam); }))
        return failure;
    return r;
}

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
