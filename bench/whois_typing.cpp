// Whois replies of 300 and 3,000 lines from the scripted server on loopback (a namespace of
// its own): the view's whole query (the exchange, the reply typed in character by character
// with the keyword colouring, the scroll to the top), the typing cost per line at the start and
// at the end of the reply, a scroll through it page by page; beside `whois -h 127.0.0.1`
// fetching the same reply.
// Usage: bench_whois_typing [runs]   (root; builds its own namespace)
#include "monitor/MainDoc.h"
#include "platform/Messages.h"
#include "tools/ToolTargets.h"
#include "tools/WhoIs.h"

#include "BenchNet.h"
#include "TestNet.h"
#include "TestSupport.h"

#include <QApplication>
#include <QScrollBar>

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

std::string Reply(int lines)
{
    std::string r;
    for (int i = 0; i < lines; ++i)
        r += (i % 10 == 0 ? "Registrant Contact: Example Org NULL (EX-" : "   Domain servers in listed order line ") +
             std::to_string(i) + ")\r\n";
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    bench::NamespaceBench lo(argc, argv);
    if (!lo.ok())
        return 1;
    const int runs = lo.runs();
    test::TempDir dir;
    for (int n : {300, 3000})
        test::WriteFile(dir.file("r" + std::to_string(n) + ".reply"), Reply(n));
    test::Background peer("python3 " TOLVANE_SOURCE_DIR "/tests/lookup/whois_peer.py 43 " + dir.path() + " " +
                              dir.file("queries.log"),
                          "listening", 10000);
    if (!peer.ok()) {
        std::fprintf(stderr, "the whois peer did not start\n");
        return 1;
    }
    CMainDoc doc;
    g_pMainDoc = &doc;
    for (int n : {300, 3000}) {
        const std::string name = "r" + std::to_string(n);
        std::vector<double> whole, cli, first, last, scroll;
        for (int r = 0; r < runs; ++r) {
            CWhoIsView view;
            view.resize(800, 600);
            view.show();
            view.m_strServer = "127.0.0.1";
            g_strWhoIsName = name;
            auto t0 = Clock::now();
            view.QueryWhoIs();
            whole.push_back(Ms(t0, Clock::now()));

            // Line by line: the cost of typing one line at the start and at the end of the reply.
            const std::string text = Reply(n);
            view.ClearText();
            size_t at = 0;
            std::vector<double> perLine;
            while (at < text.size()) {
                const size_t end = text.find('\n', at) + 1;
                t0 = Clock::now();
                view.TypeText(text.substr(at, end - at));
                perLine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                at = end;
            }
            const size_t k = std::min<size_t>(100, perLine.size());
            first.push_back(Median(std::vector<double>(perLine.begin(), perLine.begin() + static_cast<long>(k))));
            last.push_back(Median(std::vector<double>(perLine.end() - static_cast<long>(k), perLine.end())));

            QScrollBar* bar = view.verticalScrollBar();
            bar->setValue(0);
            t0 = Clock::now();
            for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
                bar->setValue(v);
                view.viewport()->repaint();
            }
            scroll.push_back(Ms(t0, Clock::now()));

            t0 = Clock::now();
            test::Run("whois -h 127.0.0.1 " + name + " > /dev/null");
            cli.push_back(Ms(t0, Clock::now()));
        }
        std::printf("whois reply of %d lines: view query %.0f ms (typed per line: %.0f us at the start, %.0f us at "
                    "the end; scroll through %.0f ms); whois -h 127.0.0.1: %.0f ms  (medians of %d)\n",
                    n, Median(whole), Median(first), Median(last), Median(scroll), Median(cli), runs);
    }
    g_pMainDoc = nullptr;
    peer.Stop();
    return 0;
}
