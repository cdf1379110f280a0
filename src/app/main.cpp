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

    // A termination request ends the event loop, so the window and the workers shut down in order.
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    QTimer terminateCheck;
    QObject::connect(&terminateCheck, &QTimer::timeout, [] {
        if (g_terminate)
            QCoreApplication::exit(0);  // unconditional: the window refuses a plain close
    });
    terminateCheck.start(100);

    StartupOptions opt;
    for (int i = 1; i < argc; ++i)
        opt.args.emplace_back(argv[i]);
    CTolvaneApp tolvane;
    if (!tolvane.InitInstance(opt))
        return tolvane.ExitCode();
    if (g_terminate)
        return 0;  // asked to end while starting
    const int rc = app.exec();
    tolvane.ExitInstance();
    return rc;
}
