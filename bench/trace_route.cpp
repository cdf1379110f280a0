// Full traces of the trace route list (worker, one hop handed to the UI thread at a time,
// names resolved from a private hosts file) beside `traceroute -I -n -q 1 -N 1 -w 0.5` on the
// same test network: to the target two hops away and to the silent host behind the router.
// Usage: bench_trace_route [runs]   (root; builds its own namespaces)
#include "monitor/MainDoc.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "tools/ToolTargets.h"
#include "tools/TraceRoute.h"

#include "TestNet.h"
#include "TestSupport.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string Self()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// In the client's namespace: times runs full traces of target, one line of milliseconds each.
int Child(int argc, char** argv, const std::string& target, int runs)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    plat::RecordingNotifier notes;
    plat::SetNotifier(&notes);
    CMainDoc doc;
    doc.m_settings.m_strTimeOut = "500";
    g_pMainDoc = &doc;
    CTraceListView list {&doc};
    list.OnInitialUpdate();
    for (int i = 0; i < runs; ++i) {
        g_strTraceIP = target;
        const auto t0 = Clock::now();
        list.OnTraceStart(0);
        const auto t1 = Clock::now();
        std::printf("%.3f %d\n", Ms(t0, t1), list.GetItemCount());
        list.FlushToLog();
    }
    g_pMainDoc = nullptr;
    return 0;
}

std::vector<double> Times(const std::string& out)
{
    std::vector<double> v;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t eol = out.find('\n', pos);
        const std::string line = out.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0]))))
            v.push_back(std::atof(line.c_str()));
        pos = eol == std::string::npos ? out.size() : eol + 1;
    }
    return v;
}

std::vector<double> Traceroute(const std::string& ns, const std::string& target, int runs, const std::string& extra)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        test::Run(test::TestNet::In(ns, "traceroute -I -n -q 1 -N 1 -w 0.5 " + extra + target + " >/dev/null 2>&1"));
        v.push_back(Ms(t0, Clock::now()));
    }
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::string(argv[1]) == "--child")
        return Child(argc, argv, argv[2], std::atoi(argv[3]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    test::TestNet net;
    if (!net.ok()) {
        std::fprintf(stderr, "test network: %s\n", net.error().c_str());
        return 1;
    }
    const std::string etc = "/etc/netns/" + net.client();
    test::Run("mkdir -p '" + etc + "'");
    test::WriteFile(etc + "/hosts", "10.201.1.1 gw1.core.lab.example.test\n10.201.2.2 target.lab.example.test\n");
    test::WriteFile(etc + "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");

    struct Case {
        const char* what;
        const char* target;
        int ourRuns, theirRuns;
        const char* extra;
    };
    // A silent host makes traceroute wait out all 30 hops (about 15 s a run): fewer runs,
    // and once more with -m 2, the hops the list traces before it stops.
    const Case cases[] = {
        {"target (2 hops)", test::TestNet::kTargetAddr, runs, runs, ""},
        {"silent (hop 2 silent)", test::TestNet::kSilentAddr, runs, 3, ""},
        {"silent, traceroute -m 2", test::TestNet::kSilentAddr, 0, runs, "-m 2 "},
    };
    std::printf("%-26s %12s %12s %8s\n", "trace", "list ms", "traceroute", "ratio");
    double lastOurs = 0;
    for (const Case& c : cases) {
        double ours = lastOurs;
        if (c.ourRuns > 0) {
            std::string out;
            test::Run(test::TestNet::In(net.client(), Self() + " --child " + c.target + " " +
                                                          std::to_string(c.ourRuns) + " x 2>/dev/null"),
                      &out);
            ours = Median(Times(out));
            lastOurs = ours;
        }
        const double theirs = Median(Traceroute(net.client(), c.target, c.theirRuns, c.extra));
        std::printf("%-26s %12.1f %12.1f %8.2f\n", c.what, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    }
    test::Run("rm -rf '" + etc + "'");
    return 0;
}
