// CPU time of one silent modem page (no answer until the time limit) against socat, which
// holds the other end of the same pty and stays idle. Usage: bench_modem_page [tick_ms]
#include "modem/SMSTextView.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Starts socat with a pseudo-terminal that never answers, points the modem view at it, and sends
// one page that must run into its time limit. Processor time is read before and after the page,
// for this process through getrusage and for socat through /proc, and the differences are printed
// with the elapsed time. The view is destroyed before socat is ended and the directory removed.
double SelfCpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// utime + stime of a process and its waited-for children, in ms.
double ProcCpuMs(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    // Searches from the end because the program name in parentheses may itself contain spaces or a
    // closing parenthesis. Skipping two characters then lands on the state field.
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    long long v[20] = {};
    for (int i = 0; i < 15 && in >> field; ++i)
        v[i] = std::atoll(field.c_str());
    // Fields after the name: state(0) ... utime(11) stime(12) cutime(13) cstime(14).
    return (v[11] + v[12] + v[13] + v[14]) * 1000.0 / sysconf(_SC_CLK_TCK);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int tickMs = argc > 1 ? std::atoi(argv[1]) : 10000;
    char dir[] = "/tmp/tolvane-modem-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string link = std::string(dir) + "/com2";
    // The shell puts socat in the background and prints its process id, which is all that reaches
    // the pipe because socat's own output is discarded. The sleep holds the far end open and
    // silent for ten minutes.
    const std::string cmd = "socat pty,raw,echo=0,link=" + link + " EXEC:'sleep 600' >/dev/null 2>&1 & echo $!";
    FILE* p = popen(cmd.c_str(), "r");
    int pid = 0;
    if (!p || fscanf(p, "%d", &pid) != 1)
        return 1;
    pclose(p);
    struct stat st {};
    // Allows up to 250 * 20 ms, five seconds, for socat to create the link, and goes on either
    // way; the port check below reports a failure.
    for (int i = 0; i < 250 && stat(link.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setenv("TOLVANE_COM2", link.c_str(), 1);

    plat::RecordingNotifier rec;
    plat::SetNotifier(&rec);
    tap::Timing t;
    t.tickPeriodMs = tickMs;
    int rc = 0;
    {
        CSMSTextView view(nullptr, t);
        TerminalSettings s;
        s.smsText = true;
        s.commPort = 2;
        s.openDelayMs = 0;
        view.OnInitialUpdate(s);
        // The window pointer is tested before it is asked whether the port is open.
        if (!view.Terminal()->SerialWnd() || !view.Terminal()->SerialWnd()->IsOpen()) {
            std::fprintf(stderr, "port not open\n");
            rc = 1;
        } else {
            // The starting values are read after the port is open, so setup costs are left out.
            const double socat0 = ProcCpuMs(pid);
            const double cpu0 = SelfCpuMs();
            const auto w0 = std::chrono::steady_clock::now();
            const bool ok = view.modemPage("123", "hi");
            const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
            const double cpu = SelfCpuMs() - cpu0;
            const double socat = ProcCpuMs(pid) - socat0;
            // The share is processor time over elapsed time: 30 ms during 60,000 ms is 0.05%.
            std::printf("silent page: %s after %.1f s wall; page CPU %.1f ms (%.3f%% of one core); socat CPU %.1f ms\n",
                        ok ? "accepted(!)" : "failed as expected", wall / 1000, cpu, 100.0 * cpu / wall, socat);
        }
    }
    plat::SetNotifier(nullptr);
    kill(pid, SIGTERM);
    std::string rm = std::string("rm -rf ") + dir;
    if (std::system(rm.c_str()) != 0)
        rc = rc ? rc : 0;
    return rc;
}
