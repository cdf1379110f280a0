#include "app/TolvaneApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_sigPipe[2] = {-1, -1};
void OnTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_sigPipe[1], &c, 1);
}
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);

    // A termination request ends the event loop, so the window and the workers shut down in order.
    if (::pipe2(g_sigPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* n = new QSocketNotifier(g_sigPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(n, &QSocketNotifier::activated, &app, [] {
            char c;
            while (::read(g_sigPipe[0], &c, 1) > 0) {
            }
            QCoreApplication::exit(0);  // unconditional: the window refuses a plain close
        });
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }

    StartupOptions opt;
    for (int i = 1; i < argc; ++i)
        opt.args.emplace_back(argv[i]);
    CTolvaneApp tolvane;
    if (!tolvane.InitInstance(opt))
        return tolvane.ExitCode();
    const int rc = app.exec();
    tolvane.ExitInstance();
    return rc;
}
