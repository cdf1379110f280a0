/*
 * Implements a flag that threads wait on through a condition variable, and an eventfd-backed
 * signal for threads that sit in poll().
 */
#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat {

Event::Event(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // One waiter is enough for an auto-reset event, since the first to wake clears the flag again
    // in Wait.
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::Wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    bool ok;
    if (timeoutMs < 0) {
        m_cv.wait(lock, [this] { return m_set; });
        ok = true;
    } else {
        // The predicate guards against spurious wake-ups, and an event that is already set returns
        // at once, even with a timeout of 0.
        ok = m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
    }
    if (ok && !m_manual)
        m_set = false;
    return ok;
}

WakeFd::WakeFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeFd::Signal()
{
    std::uint64_t one = 1;
    // Signals add up in the eventfd's counter, so one Clear takes back several of them. Being
    // non-blocking, Clear on an unsignalled descriptor returns at once.
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

void WakeFd::Clear()
{
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(m_fd, &v, sizeof v);
}

bool WakeFd::IsSignalled() const
{
    pollfd p {m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool WakeFd::WaitSignalled(int timeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Worked out afresh on each pass, so an interruption does not lengthen the wait: 5000 ms
        // interrupted after 2000 polls for 3000 more. A negative timeout polls once without
        // waiting, unlike Event::Wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p {m_fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (n > 0)
            return true;
        if (n == 0 || left.count() <= 0)
            return false;  // time-out; otherwise an interrupted poll goes on waiting
    }
}

} // namespace plat
