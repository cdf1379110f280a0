#include "app/TolvaneApp.h"

#include "platform/UiThread.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
volatile std::sig_atomic_t g_terminate = 0;
void OnTerminate(int) { g_terminate = 1; }

// A file named by TOLVANE_SHUTDOWN_MARK gets the exit code once the shutdown is over, before
// the process's own exit work: a test bounds how soon the program ends by it while the exit
// work (a sanitizer's leak check, say) still runs and is checked.
void MarkShutdownDone(int rc)
{
    const char* path = std::getenv("TOLVANE_SHUTDOWN_MARK");
    if (std::FILE* f = path && *path ? std::fopen(path, "w") : nullptr) {
        std::fprintf(f, "%d\n", rc);
        std::fclose(f);
    }
}

// Qt's own pool threads end while the application still stands, on every way out, not by the
// pool's static destruction at exit.
struct QtPoolThreadsEnd {
    ~QtPoolThreadsEnd() { plat::EndQtPoolThreads(); }
};

int Run(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    const QtPoolThreadsEnd poolThreadsEnd;
    CTolvaneApp tolvane;

    // A termination request is an Exit: closing first, then the application's shutdown in order.
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    QTimer terminateCheck;
    QObject::connect(&terminateCheck, &QTimer::timeout, [&tolvane] {
        if (g_terminate && !tolvane.IsClosing())
            tolvane.RequestExit();  // unconditional: the window refuses a plain close
    });
    terminateCheck.start(100);

    StartupOptions opt;
    for (int i = 1; i < argc; ++i)
        opt.args.emplace_back(argv[i]);
    if (!tolvane.InitInstance(opt))
        return tolvane.ExitCode();
    // Asked to end while starting: the event loop is not entered at all.
    const int rc = g_terminate || tolvane.IsClosing() ? 0 : app.exec();
    terminateCheck.stop();
    tolvane.ExitInstance();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    const int rc = Run(argc, argv);
    MarkShutdownDone(rc);
    return rc;
}
