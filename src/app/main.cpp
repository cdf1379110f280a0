#include "app/TolvaneApp.h"

#include <QApplication>
#include <QTimer>
#include <csignal>

namespace {
volatile std::sig_atomic_t g_terminate = 0;
void OnTerminate(int) { g_terminate = 1; }
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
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
