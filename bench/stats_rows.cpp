// Statistics rows: one pass of UpdateRow over 50 hosts whose histories hold 10^6 round-trip
// times each, from the running sums, against the walk over every entry (with and without
// the message dispatch after each entry that the walk did).
#include "monitor/MainDoc.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "views/StatisticListView.h"

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The walk: every entry read as unsigned, (x - m)^2 summed in double.
int Walk(const std::vector<std::uint32_t>& history, long mean, bool dispatch)
{
    // Sample standard deviation around a given mean, cut to a whole number: entries 0 and 10 with
    // mean 5 sum to 50, 50 / 1 gives 7.07, and 7 is returned. The divisor is the size less one, so
    // the history needs at least two entries.
    double sum = 0;
    for (std::uint32_t x : history) {
        // Widening x to long long first keeps the difference signed whatever the width of long: x
        // = 10 against mean 1500 gives -1490, not a wrapped unsigned value.
        const double d = static_cast<double>(static_cast<long long>(x) - mean);
        sum += d * d;
        if (dispatch)
            QCoreApplication::processEvents();
    }
    return static_cast<int>(std::sqrt(sum / static_cast<double>(history.size() - 1)));
}

} // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform the caller has already chosen. It has to be set before
    // QApplication is constructed, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 200;
    plat::RecordingNotifier quiet;
    plat::SetNotifier(&quiet);

    CMainDoc doc;
    doc.m_settings.m_strPlotIP = "50";
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> rtt(0, 2999);
    // One buffer refilled for each host, so after the loop it still holds the last host's values,
    // from which the slice below is cut.
    std::vector<std::uint32_t> history(static_cast<size_t>(entries));
    double walkMs = 0;
    int mismatches = 0;
    for (int k = 0; k < kMaxHosts; ++k) {
        CHostRecord& h = doc.m_hosts[static_cast<size_t>(k)];
        h.m_strName = "host-" + std::to_string(k);
        h.m_strExcluded = "N";
        h.m_strMinRTT = "0";
        h.m_strMaxRTT = "2999";
        h.m_strMinRTTDate = h.m_strMaxRTTDate = "12/16/2026 00:00:00 AM";
        h.m_nResults = entries + 1;
        for (auto& x : history) {
            x = static_cast<std::uint32_t>(rtt(gen));
            // The same value goes into the running sums and into the buffer, so the row and the
            // walk work from equal data.
            h.m_rttSums.Add(static_cast<std::int32_t>(x));
            h.m_nTotalRTT += x;
        }
        h.m_nPasses = entries;
        const StatisticRowTexts t = ComputeStatisticRow(h);
        auto t0 = std::chrono::steady_clock::now();
        // The walk takes its mean from the row's own text, and atol keeps just the leading whole
        // number, so "1499.7" would count as 1499.
        const int walked = Walk(history, std::atol(t.mean.c_str()), false);
        walkMs += MsSince(t0);
        // Compared as text against what the row shows; the bool adds 0 or 1, so a host counts once
        // at most.
        mismatches += std::to_string(walked) != t.stdDev;
    }
    doc.m_nHostCount = kMaxHosts;
    g_pMainDoc = &doc;

    CStatisticListView view {&doc};
    view.OnInitialUpdate();
    auto t0 = std::chrono::steady_clock::now();
    for (int p = 0; p < passes; ++p)
        for (int r = 0; r < kMaxHosts; ++r)
            view.UpdateRow(r, r);
    // Divided down to one pass over the rows, the same unit as walkMs, which adds up one walk per
    // host.
    const double rowsMs = MsSince(t0) / passes;

    // The dispatching walk, timed on a tenth of one history and scaled to all 50.
    std::vector<std::uint32_t> slice(history.begin(), history.begin() + std::max(2, entries / 10));
    t0 = std::chrono::steady_clock::now();
    // Just the time matters here: the result is dropped, and 1500 merely stands near the middle of
    // the 0 to 2999 range.
    Walk(slice, 1500, true);
    // With 1000000 entries the slice holds 100000, so its time is multiplied by 10 and then by the
    // number of hosts.
    const double dispatchMs = MsSince(t0) * (static_cast<double>(entries) / slice.size()) * kMaxHosts;

    std::printf("hosts %d, entries per host %d\n", kMaxHosts, entries);
    std::printf("UpdateRow, running sums:      %10.3f ms per pass of 50 rows\n", rowsMs);
    std::printf("walk without dispatch:        %10.1f ms per pass of 50 rows\n", walkMs);
    std::printf("walk with dispatch (scaled):  %10.1f ms per pass of 50 rows\n", dispatchMs);
    std::printf("standard deviations differing from the walk: %d\n", mismatches);
    // Cleared while doc still exists, so the global doesn't outlive the local object it points to.
    g_pMainDoc = nullptr;
    return mismatches == 0 ? 0 : 1;
}
