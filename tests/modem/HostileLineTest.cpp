// A modem that repeats its replies or floods the line, during a page and without one: the page
// still ends by its own rules, the UI thread never stacks waits, and memory stays put.
#include "ModemTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace modemtest;
using namespace std::chrono;

// AddressSanitizer keeps freed memory in quarantine (up to 256 MB), ThreadSanitizer its shadow:
// the resident size then says nothing about what the program holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFreedMemoryIsHeld = true;
#else
constexpr bool kFreedMemoryIsHeld = false;
#endif

long RssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Writes one reply over and over on the master side, as fast as the pty takes it (gap 0) or
// one every gap, and takes whatever the port sends. Ends on its own after 30 s at the latest.
class Flooder {
public:
    Flooder(int master, std::string unit, microseconds gap)
        : m_fd(master), m_unit(std::move(unit)), m_gap(gap), m_thread([this] { Run(); })
    {
    }
    ~Flooder()
    {
        m_stop = true;
        m_thread.join();
    }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;
    size_t Sent() const { return m_sent.load(); }
    std::string Received() const
    {
        std::lock_guard lock(m_lock);
        return m_received;
    }

private:
    void Run()
    {
        std::string burst;
        while (burst.size() < 4096)
            burst += m_unit;
        const std::string& out = m_gap.count() == 0 ? burst : m_unit;
        const auto end = steady_clock::now() + seconds(30);
        auto due = steady_clock::now();
        size_t off = 0;
        while (!m_stop && steady_clock::now() < end) {
            pollfd pf {m_fd, POLLIN | POLLOUT, 0};
            if (::poll(&pf, 1, 5) < 0)
                break;
            if (pf.revents & POLLIN) {
                char b[512];
                const ssize_t n = ::read(m_fd, b, sizeof b);
                if (n > 0) {
                    std::lock_guard lock(m_lock);
                    m_received.append(b, static_cast<size_t>(n));
                }
            }
            if ((pf.revents & POLLOUT) && steady_clock::now() >= due) {
                const ssize_t n = ::write(m_fd, out.data() + off, out.size() - off);
                if (n > 0) {
                    m_sent += static_cast<size_t>(n);
                    off += static_cast<size_t>(n);
                    if (off == out.size()) {
                        off = 0;
                        due = m_gap.count() == 0 ? due : steady_clock::now() + m_gap;
                    }
                }
            } else if (m_gap.count() > 0 && steady_clock::now() < due) {
                std::this_thread::sleep_for(std::min<microseconds>(m_gap, microseconds(500)));
            }
        }
    }

    int m_fd;
    std::string m_unit;
    microseconds m_gap;
    std::atomic<bool> m_stop {false};
    std::atomic<size_t> m_sent {0};
    mutable std::mutex m_lock;
    std::string m_received;  // guarded by m_lock
    std::thread m_thread;
};

TEST(HostileLine, RepeatedAndFloodedRepliesEndThePageByItsOwnRulesWithinBoundedMemory)
{
    struct Case {
        const char* name;
        std::string unit;
        microseconds gap;
        bool page;
        // The page's length (or the pumping time without a page): at least minMs, and its own
        // rules' length ownMs plus slackMs for a busy machine (scaled).
        int minMs, ownMs, slackMs;
    } cases[] = {
        // "OK" moves the dialogue one state per step wait up to the dial, then nothing: the
        // page fails at its tick limit (7 ticks of 200 ms).
        {"OK flood", "OK\r\n", microseconds(0), true, 1150, 7 * 200 + 5 * 60, 800},
        {"OK 500 lines/s", "OK\r\n", microseconds(2000), true, 1150, 7 * 200 + 5 * 60, 800},
        // The first "NO CARRIER" ends the page after one step wait, whatever follows.
        {"NO CARRIER flood", "NO CARRIER\r\n", microseconds(0), true, 50, 2 * 60, 580},
        {"flood, no page", "OK\r\n", microseconds(0), false, 2000, 2000, 600},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PtyPair pty(2);
        SetPagerTexts("", "5551234", "");
        tap::Timing t = FastTiming();
        t.tickPeriodMs = 200;
        CSMSTextView view(nullptr, t);
        view.OnInitialUpdate(Port2());
        ASSERT_TRUE(view.Terminal()->SerialWnd()->IsOpen());
        // The terminal's screen at its full length first, so the baseline holds what it keeps.
        for (int i = 0; i < CModemTerminal::kDisplayKeep + 4096; ++i)
            view.Terminal()->OnChar('x', 0);
        view.Terminal()->Shown();
        WaitFor([] { return false; }, 100);
        const long rssBefore = RssKb();
        Flooder flood(pty.master(), k.unit, k.gap);
        const auto t0 = steady_clock::now();
        if (k.page)
            EXPECT_FALSE(view.modemPage("123", "hi"));
        else
            WaitFor([] { return false; }, k.minMs);
        const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
        EXPECT_GE(took, k.minMs);
        EXPECT_LE(took, k.ownMs + test::ScaledMs(k.slackMs));
        // The flood goes on a while after the page.
        WaitFor([] { return false; }, 300);
        const long rssAfter = RssKb();
        if (!kFreedMemoryIsHeld) {
            EXPECT_LE(rssAfter - rssBefore, 10 * 1024) << rssBefore << " kB before, " << rssAfter << " kB after";
        }
        EXPECT_GT(flood.Sent(), k.gap.count() == 0 ? 20000u : 200u);
        if (k.page) {
            EXPECT_EQ(view.TapState(), 10);
            // Each state's command once, the dial at most; the hang-up last.
            const std::string wire = flood.Received();
            EXPECT_EQ(wire.find("ath0\r"), 0u) << wire;
            EXPECT_EQ(wire.substr(wire.size() - 5), "ath0\r");
            if (k.unit == "OK\r\n")
                EXPECT_EQ(wire, "ath0\rat\rat&f0e0q0v1x4&d2&b1&k0&m0&n2\ratdt5551234\rath0\r");
            else
                EXPECT_EQ(wire, "ath0\rath0\r");
        }
    }
}

} // namespace
