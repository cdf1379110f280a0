/*
 * Replaces ioctl for the whole process and answers the modem-line requests of one device from a
 * bit mask in memory. A call passes through ioctl to Emulate, which compares the descriptor's
 * device number with the stored one; what Emulate declines goes to the next ioctl, found by dlsym.
 * The PtyModemLines methods and Emulate share one static Lines under its mutex, so one device is
 * emulated at a time.
 */
#include "PtyModemLines.h"

#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {

struct Lines {
    std::mutex lock;
    bool active = false;  // guarded by lock
    dev_t device = 0;     // guarded by lock
    int bits = 0;         // guarded by lock
    std::vector<modemtest::PtyModemLines::Change> changes;  // guarded by lock
};

Lines& TheLines()
{
    static Lines l;
    return l;
}

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn RealIoctl()
{
    // RTLD_NEXT skips the ioctl defined below; a default lookup could return that one and make it
    // call itself without end.
    static IoctlFn fn = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

bool IsModemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

// Answers a modem-control request on the emulated device; false when it is not one.
bool Emulate(int fd, unsigned long request, int* arg, int& result)
{
    if (!IsModemRequest(request))
        return false;
    Lines& l = TheLines();
    struct stat st {};
    std::lock_guard lock(l.lock);
    if (!l.active || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != l.device)
        return false;
    const bool dtrBefore = (l.bits & TIOCM_DTR) != 0;
    switch (request) {
    case TIOCMGET: *arg = l.bits; break;
    case TIOCMSET: l.bits = *arg; break;
    case TIOCMBIS: l.bits |= *arg; break;
    case TIOCMBIC: l.bits &= ~*arg; break;
    default: break;
    }
    const bool dtr = (l.bits & TIOCM_DTR) != 0;
    // Changes of level only: raising DTR twice adds one entry, and TIOCMGET adds none.
    if (dtr != dtrBefore)
        l.changes.push_back({dtr, std::chrono::steady_clock::now()});
    result = 0;
    return true;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int result = -1;
    // Emulate dereferences arg, so a call with null goes straight on to the real ioctl.
    if (arg && Emulate(fd, request, static_cast<int*>(arg), result))
        return result;
    return RealIoctl()(fd, request, arg);
}

namespace modemtest {

PtyModemLines::PtyModemLines(const std::string& devicePath)
{
    struct stat st {};
    ::stat(devicePath.c_str(), &st);
    Lines& l = TheLines();
    std::lock_guard lock(l.lock);
    l.device = st.st_rdev;
    l.bits = 0;
    l.changes.clear();
    l.active = true;
}

PtyModemLines::~PtyModemLines()
{
    Lines& l = TheLines();
    std::lock_guard lock(l.lock);
    l.active = false;
}

std::vector<PtyModemLines::Change> PtyModemLines::DtrChanges() const
{
    Lines& l = TheLines();
    std::lock_guard lock(l.lock);
    return l.changes;
}

bool PtyModemLines::Dtr() const
{
    Lines& l = TheLines();
    std::lock_guard lock(l.lock);
    return (l.bits & TIOCM_DTR) != 0;
}

} // namespace modemtest
