// Runs the built-in web server on 127.0.0.1:<port> serving <root> until stdin closes or a
// SIGTERM/SIGINT arrives; used by web_server.sh for the load comparison.
#include "net/ServerStatus.h"
#include "net/WebServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s port root\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    CWebServer server;
    server.SetRootDirectory(argv[2]);
    int rc = server.Listen(std::atoi(argv[1]), 128, AF_INET, INADDR_LOOPBACK);
    if (rc != 0 || server.StartAcceptThread() != 0) {
        std::fprintf(stderr, "listen failed: %d\n", rc);
        return 1;
    }
    std::printf("listening on %d\n", server.GetListenPort());
    std::fflush(stdout);
    while (!g_stop) {
        ::poll(nullptr, 0, 200);
        ServerStatusEntry e;
        while (g_strServerStatus.Pop(e))  // nobody reads the texts here
            if (std::getenv("WEB_BENCH_VERBOSE") && e.clientAddress.empty())
                std::fprintf(stderr, "%s\n", e.text.c_str());
    }
    server.Stop();
    return 0;
}
