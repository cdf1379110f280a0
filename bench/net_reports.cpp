// The connections report over 2,000 and 4,000 loopback sockets (its text, and the view's Clear)
// beside `ss -tan -4`, and 1 MiB of server
// text through the telnet view beside `socat` receiving the same bytes.
// Usage: bench_net_reports [runs]   (root; builds its own namespace)
#include "monitor/MainDoc.h"
#include "tools/NetReports.h"
#include "tools/Telnet.h"

#include "BenchNet.h"
#include "TestNet.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTextBlock>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Ms;

double TimeCommand(const std::string& cmd)
{
    const auto a = Clock::now();
    test::Run(cmd + " >/dev/null 2>&1");
    return Ms(a, Clock::now());
}

} // namespace

int main(int argc, char** argv)
{
    bench::NamespaceBench lo(argc, argv);
    if (!lo.ok())
        return 1;
    const int runs = lo.runs();
    const std::string ns = lo.name();

    // 1,000 and then 2,000 connections: 2,000 and 4,000 sockets besides the listener. The
    // report's text alone, and the view's Clear as the user waits for it (the report typed in
    // anew, then logged).
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(5000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1024) != 0)
        return 1;
    test::TempDir logs;
    CMainDoc doc;
    doc.m_settings.m_strLogFileDir = logs.path();
    g_pMainDoc = &doc;
    std::vector<int> fds;
    for (const int connections : {1000, 2000}) {
        while (static_cast<int>(fds.size()) < 2 * connections) {
            const int c = test::ConnectLoopback(5000);
            const int s = ::accept(listener, nullptr, nullptr);
            if (c < 0 || s < 0)
                return 1;
            fds.push_back(c);
            fds.push_back(s);
        }
        CNetworkConnectionView view;
        view.resize(800, 600);
        view.show();
        view.OnInitialUpdate();
        std::vector<double> report, clear, ss;
        size_t lines = 0;
        for (int r = 0; r < runs; ++r) {
            auto t0 = Clock::now();
            const std::string text = NetConReportText(NetReportSource());
            report.push_back(Ms(t0, Clock::now()));
            lines = std::count(text.begin(), text.end(), '\n');
            t0 = Clock::now();
            view.OnClear();
            clear.push_back(Ms(t0, Clock::now()));
            ss.push_back(TimeCommand(test::TestNet::In(ns, "ss -tan -4")));
        }
        std::printf("netcon of %zu sockets: report %.1f ms, Clear %.1f ms, ss -tan -4 %.1f ms (%zu lines; medians of "
                    "%d)\n",
                    fds.size() + 1, Median(report), Median(clear), Median(ss), lines, runs);
    }
    g_pMainDoc = nullptr;
    for (int fd : fds)
        ::close(fd);
    ::close(listener);

    // 1 MiB sent once by socat, in lines and without a break; the view shows it, or socat takes it.
    test::TempDir dir;
    const int kLines = 16384;
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog 0123456789abc\r\n", i);
        text += line;
    }
    const std::string kEnd = "the end";
    const struct {
        const char* name;
        std::string blob;
    } blobs[] = {{"in lines", text + kEnd + "\r\n"},
                 {"without a break", std::string(text.size(), 'x') + "\r\n" + kEnd + "\r\n"}};
    for (const auto& b : blobs) {
        test::WriteFile(dir.file("blob"), b.blob);
        const std::string serve =
            test::TestNet::In(ns, "socat -u FILE:" + dir.file("blob") + " TCP-LISTEN:2323,bind=127.0.0.1,reuseaddr");
        auto listening = [&] { return test::Run(test::TestNet::In(ns, "ss -tln | grep -q 127.0.0.1:2323")) == 0; };
        std::vector<double> view, socat;
        for (int r = 0; r < runs; ++r) {
            {
                test::Background server(serve);
                test::PumpUntil(listening, 5000);
                CTelnetView v;
                v.OnInitialUpdate();
                const auto t0 = Clock::now();
                for (char c : std::string("127.0.0.1\r2323\rn\rn\r"))
                    v.OnChar(c, 1);
                // The last line shown is the end (the view keeps a bounded scrollback).
                test::PumpUntil([&] { return v.document()->lastBlock().previous().text().toStdString() == kEnd; },
                                600000, 1);
                view.push_back(Ms(t0, Clock::now()));
            }
            {
                test::Background server(serve);
                test::PumpUntil(listening, 5000);
                socat.push_back(TimeCommand(test::TestNet::In(ns, "socat -u TCP:127.0.0.1:2323 -")));
            }
        }
        std::printf("telnet 1 MiB %s (%zu bytes): view %.1f ms, socat %.1f ms (medians of %d)\n", b.name, b.blob.size(),
                    Median(view), Median(socat), runs);
    }
    return 0;
}
