#pragma once
// Auto- and manual-reset events, and a wake-up descriptor for threads that wait on sockets.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to timeoutMs (negative: forever); an auto-reset event is consumed by the waiter.
    bool Wait(int timeoutMs = -1);
private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_manual;
    bool m_set;
};

// An eventfd that poll() can watch beside a socket, so Stop ends a network wait at once.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    int fd() const { return m_fd; }
    void Signal();
    void Clear();
    bool IsSignalled() const;
    // Waits up to timeoutMs; true when signalled meanwhile (it stays signalled).
    bool WaitSignalled(int timeoutMs) const;
private:
    int m_fd;
};

} // namespace plat
