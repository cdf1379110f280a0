#pragma once
// The one way a functor is queued to another thread's object. Qt's event queue hands it over
// under Qt's own lock, which a thread-sanitizer build cannot see (the distribution's Qt is not
// instrumented); the wrapper tells the sanitizer of that hand-off, so the functor's state is
// ordered exactly as the queue orders it and no suppression has to hide the queue.
#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace plat {

namespace detail {

// Sync points keyed by the stored functor's own address: the sending thread releases once the
// functor is in place, the receiving thread acquires before it touches it.
inline void QueueRelease(const void* at)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(at));
#else
    (void)at;
#endif
}
inline void QueueAcquire(const void* at)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(at));
#else
    (void)at;
#endif
}

// Released where it is stored in the queued event (a move or copy) and again after it ran,
// acquired where it runs and where it is dropped: Qt drops it on whichever thread lets go last,
// at times the sender after the receiver ran it.
template <class F>
class Handoff {
public:
    explicit Handoff(F f) : m_f(std::move(f)) {}
    Handoff(Handoff&& o) : m_f(std::move(o.m_f)) { QueueRelease(this); }
    Handoff(const Handoff& o) : m_f(o.m_f) { QueueRelease(this); }
    Handoff& operator=(const Handoff&) = delete;
    ~Handoff() { QueueAcquire(this); }  // before the functor's own state goes
    void operator()()
    {
        QueueAcquire(this);
        m_f();
        QueueRelease(this);
    }

private:
    F m_f;
};

} // namespace detail

// Queues f to run on target's thread (a posted call).
template <class F>
void QueueCall(QObject* target, F f)
{
    QMetaObject::invokeMethod(target, detail::Handoff<F>(std::move(f)), Qt::QueuedConnection);
}

} // namespace plat
