// The ping list's rows and the host statistics each row insertion keeps.
#include "CycleFixture.h"

#include <QPrinter>
#include <cstdio>

using namespace test;

namespace {

// Adds a row sink to the cycle fixture, so that each row inserted in the ping list can be checked
// from three sides: the cells shown, the counters kept in the host record and the reports sent to
// the sink.
class PingListRows : public CycleFixture {
protected:
    void SetUp() override
    {
        CycleFixture::SetUp();
        m_sink.alert = [this](int row, int percent) { m_bars.push_back({row, percent}); };
        m_sink.statistic = [this](int row, int host) { m_stats.push_back({row, host}); };
        m_sinkReg = cycle::StatusRowSinks().Add(&m_sink);
    }
    void TearDown() override
    {
        // The registration ends before the base takes the rest down, so no late row can reach the
        // sink.
        m_sinkReg.Reset();
        CycleFixture::TearDown();
    }
    // Bars are row and percent, statistics are row and host.
    std::vector<std::pair<int, int>> m_bars, m_stats;
    FnRowSink m_sink;
    plat::Registry<IStatusRowSink>::Registration m_sinkReg;
};

TEST_F(PingListRows, FillShowsMonitoredHostsOnlyWithEmptyColumns)
{
    AddHost("10.9.0.1");
    // The last argument excludes the host from monitoring. It stays in the document but gets no
    // row.
    AddHost("10.9.0.2", "0", "0", "Y");
    AddHost("10.9.0.3");
    Make();
    ASSERT_EQ(m_view->GetItemCount(), 2);
    EXPECT_EQ(m_view->GetColumnCount(), 5);
    EXPECT_EQ(m_view->RowHost(0), 0);
    // From the excluded host on, row and host index differ: row 1 shows host 2. Code that needs
    // the host has to go through RowHost.
    EXPECT_EQ(m_view->RowHost(1), 2);
    EXPECT_EQ(Cell(1, 0), "10.9.0.3");
    EXPECT_EQ(Cell(1, 1), "host-10.9.0.3");
    for (int c = 2; c < 5; ++c)
        EXPECT_EQ(Cell(0, c), "");
    EXPECT_EQ(m_view->GetItemImage(0), 0);
    // The fill counts as one result; the excluded host has none.
    EXPECT_EQ(Host(0).m_nResults, 1);
    EXPECT_EQ(Host(1).m_nResults, 0);
    EXPECT_EQ(g_pPingListView, m_view.get());
    EXPECT_EQ(m_doc.m_settings.m_strAppVersion, "V3.8");
}

TEST_F(PingListRows, ColumnsHaveTheirTitlesAlignmentsAndWidths)
{
    Make();
    const char* titles[5] = {"IP Address", "Name", "RTT(ms)", "Fails", "Comments"};
    const int formats[5] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_RIGHT, LVCFMT_LEFT};
    const int widths[5] = {135, 180, 70, 50, 260};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(m_view->GetColumnTitle(c), titles[c]);
        EXPECT_EQ(m_view->GetColumnFormat(c), formats[c]);
        EXPECT_EQ(m_view->GetColumnWidth(c), widths[c]);
    }
}

// One insertion and what it must leave behind. A minimum of 10000 and a maximum of -1 are the
// reset values, so they mean that no round trip was counted.
struct StatCase {
    int status;
    const char* rtt;
    const char* minRtt;  // after the insertion, from the reset values
    const char* maxRtt;
    int passes, periodFails, bar;
    bool statisticRow;
};

class RowStatistics : public PingListRows, public ::testing::WithParamInterface<StatCase> {};

TEST_P(RowStatistics, OneInsertion)
{
    const StatCase& c = GetParam();
    AddHost("10.9.0.1");
    Make();
    // Make has already filled the list and reported bars for it. They are dropped so that only the
    // insertion below is counted.
    m_bars.clear();
    // The insertion takes the round trip time from the host record, so it is written there first.
    Host(0).m_strRTT = c.rtt;
    m_view->DeleteItem(0);
    m_view->InsertHostRow(0, c.status, 0);
    const CHostRecord& h = Host(0);
    // One from the fill in Make and one from this insertion. Every status counts here, even
    // schedule off.
    EXPECT_EQ(h.m_nResults, 2);
    EXPECT_EQ(h.m_strMinRTT, c.minRtt);
    EXPECT_EQ(h.m_strMaxRTT, c.maxRtt);
    EXPECT_EQ(h.m_nPasses, c.passes);
    EXPECT_EQ(h.m_nPeriodPasses, c.passes);
    EXPECT_EQ(h.m_nPeriodFails, c.periodFails);
    // Only passes enter the sums. A failure leaves them alone even if a time is on record.
    EXPECT_EQ(h.m_rttSums.n, c.passes);
    ASSERT_EQ(m_bars.size(), 1u);
    EXPECT_EQ(m_bars[0], std::make_pair(0, c.bar));
    EXPECT_EQ(m_stats.size(), c.statisticRow ? 1u : 0u);
    // With the schedule off the time on record is hidden, while a failure still shows the one it
    // has.
    EXPECT_EQ(Cell(0, 2), c.status == STATUS_SCHEDULE_OFF ? "" : c.rtt);
    EXPECT_EQ(m_view->GetItemImage(0), c.status);
}

// A pass's bar is its time as a percentage of the 500 ms time-out: 25 gives 5, 145 gives 29 and
// 470 gives 94. A failure gives 100 and schedule off gives 1. Text that is no number counts as a
// pass of 0 ms.
INSTANTIATE_TEST_SUITE_P(Cycle, RowStatistics,
                         ::testing::Values(StatCase {STATUS_PASS, "25", "25", "25", 1, 0, 5, true},
                                           StatCase {STATUS_PASS, "470", "470", "470", 1, 0, 94, true},
                                           StatCase {STATUS_PASS, "145", "145", "145", 1, 0, 29, true},
                                           StatCase {STATUS_FAIL, "", "10000", "-1", 0, 1, 100, false},
                                           StatCase {STATUS_FAIL, "600", "10000", "-1", 0, 1, 100, false},
                                           StatCase {STATUS_PASS, "abc", "0", "0", 1, 0, 0, true},
                                           StatCase {STATUS_SCHEDULE_OFF, "7", "10000", "-1", 0, 0, 1, false}));

TEST_F(PingListRows, MinimumAndMaximumKeepTheirDates)
{
    plat::FakeClock clock;
    clock.SetLocal(2026, 3, 4, 9, 5, 6);
    plat::SetClock(&clock);
    AddHost("10.9.0.1");
    Make();
    // 25 sets both extremes at 9:00, 40 raises the maximum at 10:00, 10 lowers the minimum at
    // 11:00, and the second 40 at 12:00 changes neither.
    const int rtts[] = {25, 40, 10, 40};
    const int hours[] = {9, 10, 11, 12};
    for (int i = 0; i < 4; ++i) {
        clock.SetLocal(2026, 3, 4, hours[i], 0, 0);
        Host(0).m_strRTT = std::to_string(rtts[i]);
        m_view->DeleteItem(0);
        m_view->InsertHostRow(0, STATUS_PASS, 0);
    }
    const CHostRecord& h = Host(0);
    EXPECT_EQ(h.m_strMinRTT, "10");
    EXPECT_EQ(h.m_strMinRTTDate, "03/04/2026 11:00:00 AM");
    EXPECT_EQ(h.m_strMaxRTT, "40");
    EXPECT_EQ(h.m_strMaxRTTDate, "03/04/2026 10:00:00 AM");  // an equal later value keeps the first date
    EXPECT_EQ(h.m_nPeriodMinRTT, 10);
    EXPECT_EQ(h.m_nPeriodMaxRTT, 40);
    EXPECT_EQ(h.m_nTotalRTT, 115);
    EXPECT_EQ(h.m_rttSums.n, 4);
    EXPECT_EQ(h.m_rttSums.sum, 115);
    // 625 + 1600 + 100 + 1600 = 3925, kept beside the count of 4 and the sum of 115.
    EXPECT_EQ(h.m_rttSums.sumSquares, 25 * 25 + 40 * 40 + 10 * 10 + 40 * 40);
}

TEST_F(PingListRows, AlertTableBarTakesTheTimeOutAsTheEchoDoes)
{
    AddHost("10.9.0.1");
    // Outside 100..3000 the echo waits 500 ms, and the bar measures against the same 500.
    for (const char* text : {"1", "50", "abc", "5000"}) {
        m_doc.m_settings.m_strTimeOut = text;
        // The view is built anew for each text, so that it takes the time-out from the changed
        // setting.
        Make();
        m_bars.clear();
        Host(0).m_strRTT = "40";
        m_view->DeleteItem(0);
        m_view->InsertHostRow(0, STATUS_PASS, 0);
        ASSERT_EQ(m_view->Settings().timeOut, 500) << text;
        ASSERT_EQ(m_bars.size(), 1u) << text;
        // 40 of 500 ms is 8 %. Measured against the raw 5000 it would be below 1 %.
        EXPECT_EQ(m_bars[0], std::make_pair(0, 8)) << text;
    }
}

TEST_F(PingListRows, DocumentUpdateFlushesTheRowsToTheDailyLogAndRebuildsThem)
{
    plat::FakeClock clock;
    clock.SetLocal(2026, 7, 9, 14, 30, 0);
    plat::SetClock(&clock);
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    Make();
    m_view->SelectRow(0, TRUE);
    m_view->PingSelected();
    // Waits for the shown time as well as for the end of monitoring, so the row is complete before
    // it is flushed.
    ASSERT_TRUE(PumpUntil([&] { return !m_view->IsMonitoring() && Cell(0, 2) == "5"; }, test::ScaledMs(5000)));
    EXPECT_EQ(Host(0).m_nPasses, 1);

    // One update does both jobs in a fixed order: the old rows are written to the log first, then
    // counters and rows start again. The other way round the results would be lost.
    m_doc.UpdateAllViews(nullptr, 0);
    const std::string log = ReadFile(m_dir.file("pinglist_0709.log"));
    // The address is padded to a column of 16: eight characters and eight spaces. The file name
    // carries the clock's month and day.
    EXPECT_EQ(log.substr(0, 16), "10.9.0.1        ");
    EXPECT_NE(log.find("\r\n"), std::string::npos);
    EXPECT_TRUE(m_notes.Notices().empty());  // the flush saves quietly
    ASSERT_EQ(m_view->GetItemCount(), 2);
    EXPECT_EQ(Host(0).m_nPasses, 0);   // counters restart with the settings
    EXPECT_EQ(Host(0).m_nResults, 1);  // ... and the fill counts once
    EXPECT_EQ(m_view->CurrentRow(), 0);
    EXPECT_EQ(m_view->CurrentHost(), 0);
}

TEST_F(PingListRows, NothingIsLoggedBeforeMonitoringHasRun)
{
    AddHost("10.9.0.1");
    Make();
    m_doc.UpdateAllViews(nullptr, 0);
    // Without a match the shell hands the pattern to ls as it stands, and ls ends with 2 because
    // no such file exists.
    EXPECT_EQ(test::Run("ls " + m_dir.path() + "/pinglist_*.log 2>/dev/null"), 2);
}

TEST_F(PingListRows, SettingsFallBackOutsideTheirRanges)
{
    m_doc.m_settings.m_strRetry = "0";
    m_doc.m_settings.m_strTimeOut = "5000";
    m_doc.m_settings.m_strCommPort = "3";
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "2 Minutes";
    m_doc.m_settings.m_strPagerDial = "5551234";
    Make();
    EXPECT_EQ(m_view->Settings().retry, 3);
    EXPECT_EQ(m_view->Settings().timeOut, 500);
    EXPECT_EQ(g_nCommPort, 3);
    // The number and its unit are turned into seconds: 2 * 60 = 120.
    EXPECT_EQ(m_view->IntervalSeconds(), 120);
    EXPECT_EQ(g_strPagerDial, "5551234");
}

} // namespace

namespace {

TEST_F(PingListRows, PrintsTheRowsUnderItsSubtitleInLandscape)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.3");
    Make();
    const std::string pdf = m_dir.file("list.pdf");
    // Stands in for the print dialog: it directs the output to a PDF file and returns true, as if
    // the user had accepted.
    m_view->m_printer.m_printDialog = [&](QPrinter& p, QWidget*) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    m_view->PrintList();
    std::string text, info;
    // The dash sends the extracted text to standard output, where Run collects it.
    ASSERT_EQ(test::Run("pdftotext -layout " + pdf + " -", &text), 0);
    test::Run("pdfinfo " + pdf, &info);
    EXPECT_NE(text.find("Ping List"), std::string::npos);
    EXPECT_NE(text.find("10.9.0.3"), std::string::npos);
    EXPECT_NE(text.find("Page : 1"), std::string::npos);
    // Landscape: the page is wider than high.
    auto at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos);
    // Both start at 0, so a page size that cannot be read fails the comparison instead of passing
    // by chance.
    double w = 0, h = 0;
    std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h);
    EXPECT_GT(w, h);
}

} // namespace
