// CPU time and resident memory of the monitoring cycle: 50 loopback hosts in continuous mode
// with TimeInterval "1 Seconds", real ICMP in a namespace of its own, the pacing timer and an
// injected clock both scaled so one hour runs in a fraction of it. A run of more than one hour
// reports the resident memory after its first hour beside the end's: a long run must not grow.
// Usage: bench_cycle_loopback [hours] [tick-ms]   (root)
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs the ping view over loopback hosts inside a private network namespace and reports the
// processor time, memory and result count of the run. The order of setup matters: the thread
// enters the namespace first, then the application, notifier and clock are put in place, and then
// the document that the view works on. Two timers share one tick length, one in the view and one
// moving the injected clock, so simulated time keeps step with the view's pacing. At the end the
// globals are cleared and the namespace name is deleted.
long RssKb()
{
    // The second number in statm is the resident page count. With 4096-byte pages each one adds 4
    // KB; an unreadable file gives 0.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// User plus system time of the whole process, all threads included, so callers subtract an earlier
// reading to get the cost of a stretch.
double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int tickMs = argc > 2 ? std::atoi(argv[2]) : 10;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_cycle_loopback: needs root for its namespace and raw ICMP\n");
        return 1;
    }
    // The process id in the name keeps runs at the same time from colliding.
    const std::string ns = "tlv-cycbench-" + std::to_string(getpid());
    if (std::system(("ip netns add " + ns + " && ip -n " + ns + " link set lo up").c_str()) != 0) {
        std::fprintf(stderr, "bench_cycle_loopback: cannot build namespace %s\n", ns.c_str());
        return 1;
    }
    // setns moves only the calling thread, and threads created later inherit its namespace. So
    // this comes before anything that may start a thread or open a socket.
    int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "bench_cycle_loopback: cannot enter %s\n", ns.c_str());
        std::system(("ip netns del " + ns).c_str());
        return 1;
    }
    // The thread's membership keeps the namespace alive, so the descriptor is no longer needed.
    close(fd);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    plat::RecordingNotifier notes;
    plat::SetNotifier(&notes);
    plat::FakeClock clock;
    clock.SetLocal(2026, 6, 1, 8, 0, 0);
    plat::SetClock(&clock);

    CMainDoc doc;
    doc.LoadConfiguration(plat::IniText(""));
    doc.m_settings.m_strLogFileDir = "/tmp";
    doc.m_settings.m_strContinuousLoop = "Y";
    doc.m_settings.m_strTimeInterval = "1 Seconds";
    // Each host gets its own loopback address, with the last number running from 1 to kMaxHosts.
    for (int i = 0; i < kMaxHosts; ++i) {
        CHostRecord& h = doc.m_hosts[static_cast<size_t>(i)];
        h.m_strIPAddress = "127.0.0." + std::to_string(i + 1);
        h.m_strName = "loop" + std::to_string(i + 1);
        h.m_strExcluded = "N";
        h.m_strStartTime = h.m_strEndTime = "0";
    }
    doc.m_nHostCount = kMaxHosts;
    g_pMainDoc = &doc;

    int results = 0;
    long rssStart = 0;
    double cpuStart = 0;
    {
        // The view lives in an inner block so that it and the clock timer are gone before the
        // globals they use are cleared.
        CPingListView view {&doc};
        view.SetTickInterval(tickMs);
        view.resize(800, 600);
        view.OnInitialUpdate();
        QObject::connect(&view, &CPingListView::ResultProcessed, &view, [&](int, int) { ++results; });

        // One injected second per tick, so dates and windows see the hour go by.
        QTimer seconds;
        // At the default 10 ms tick a simulated hour of 3600 seconds takes about 36 seconds of
        // real time.
        QObject::connect(&seconds, &QTimer::timeout, [&] { clock.AdvanceMs(1000); });
        seconds.start(tickMs);

        rssStart = RssKb();
        cpuStart = CpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        plat::PostMessage(&view, WM_PING_START);
        // One tick stands for one second: 2 hours give 7200 ticks, split into 3600 for the first
        // wait and 3600 for the second, while half an hour gives 1800 and no second wait.
        const int ticks = static_cast<int>(hours * 3600);
        const int firstHour = std::min(ticks, 3600);
        WaitPumpingMessages(static_cast<DWORD>(firstHour) * static_cast<DWORD>(tickMs));
        const long rssHour = RssKb();
        const int resultsHour = results;
        if (ticks > firstHour)
            WaitPumpingMessages(static_cast<DWORD>(ticks - firstHour) * static_cast<DWORD>(tickMs));
        // Pinging is stopped before the final readings, so the time spent stopping is part of the
        // wall and processor figures.
        view.StopAndWait();
        const long rssEnd = RssKb();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = CpuSeconds() - cpuStart;
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        std::printf("cycle: %.2f h equivalent (%d ticks of %d ms), %d results, %.1f s wall\n", hours, ticks, tickMs,
                    results, wall);
        // With no results the per-result figure prints as 0 instead of dividing by zero.
        std::printf("cycle: CPU %.3f s total, %.1f us per result\n", cpu, results ? cpu * 1e6 / results : 0.0);
        std::printf("cycle: resident %ld KB at start, %ld KB at end, peak %ld KB\n", rssStart, rssEnd,
                    static_cast<long>(u.ru_maxrss));
        if (ticks > firstHour)
            std::printf("cycle: resident %ld KB after the first hour (%d results), %ld KB at the end: %+.1f%%\n",
                        rssHour, resultsHour, rssEnd, 100.0 * static_cast<double>(rssEnd - rssHour) / static_cast<double>(rssHour));
    }
    // The document, clock and notifier are locals of main, so the global pointers to them are
    // dropped before they are destroyed.
    g_pMainDoc = nullptr;
    plat::SetClock(nullptr);
    plat::SetNotifier(nullptr);
    std::system(("ip netns del " + ns).c_str());
    return results > 0 ? 0 : 1;
}
