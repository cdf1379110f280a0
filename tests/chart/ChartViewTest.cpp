// The response chart's cadence, values, daily reset, render and exports, with a fake clock
// driving its timer and a ping list of our own.
#include "TestSupport.h"
#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/DefaultPrinter.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "views/PEView.h"

#include <QLocale>
#include <QPixmap>
#include <QPrinter>
#include "platform/Format.h"
#include <gtest/gtest.h>

namespace {

// Drives the response chart through its timer entry point with a fake clock, and checks when
// points are added, what they carry, when the daily reset fires and what is printed, drawn and
// exported. Start sets the clock and rebuilds the chart, which back-fills it; TickTo then moves
// the clock on in 15-second steps, calling OnTimer at each. Plotted values come from the period
// totals of the hosts named by the fake list's rows. Samples are posted to a sink, so both helpers
// pump events before they return. Clock, notifier and g_bMonitoringStarted are process-wide and
// are put back in TearDown.
class FakeRows : public ICycleList {
public:
    std::vector<int> hosts;
    int RowCount() const override { return static_cast<int>(hosts.size()); }
    int SelectedRow() const override { return -1; }
    int RowHost(int row) const override
    {
        return row >= 0 && row < RowCount() ? hosts[static_cast<size_t>(row)] : -1;
    }
    void ShowRow(int) override {}
    void SelectRow(int, BOOL) override {}
    void ReplaceRow(int, int, int) override {}
};

// Counts the samples the chart posts. A posted sample is counted only when events are pumped, and
// the count runs on across restarts within a test.
class SampleSink : public QObject, public IMessageTarget {
public:
    int samples = 0;
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_GRAPH_SAMPLE)
            ++samples;
        return 0;
    }
};

class ChartView : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClock(&clock);
        plat::SetNotifier(&notes);
        doc.m_settings.m_strTimeOut = "500";
        doc.m_settings.m_strHostName = "probe";
        doc.m_settings.m_strPlotIP = "2";
        doc.m_hosts[3].m_strIPAddress = "10.0.0.3";
        doc.m_hosts[3].m_strName = "alpha";
        doc.m_hosts[7].m_strIPAddress = "10.0.0.7";
        doc.m_hosts[7].m_strName = "bravo";
        // Row 0 shows host 3 and row 1 host 7, so code that took a row number for a host index
        // would read the wrong record.
        rows.hosts = {3, 7};
        view.SetRows(&rows);
        view.SetSampleTarget(&sink);
        view.resize(800, 600);
    }
    void TearDown() override
    {
        plat::SetClock(nullptr);
        plat::SetNotifier(nullptr);
        g_bMonitoringStarted = false;
    }
    void Start(const char* span, int h, int m)
    {
        doc.m_settings.m_strTimeSpan = span;
        clock.SetLocal(2026, 3, 7, h, m, 0);
        view.RestartChart();
        plat::WaitPumpingMessages(0);
    }
    // Ticks every 15 s up to (h, m) of the same day; the labels of the points added.
    std::vector<std::string> TickTo(int h, int m)
    {
        std::vector<std::string> added;
        const plat::LocalTime now = clock.Now();
        // Four ticks a minute: 10:20 to 11:00 is 40 minutes, so 160 steps. The target must be
        // later the same day; an earlier one gives a negative count and no tick at all. Seconds
        // are not counted.
        const int steps = ((h * 60 + m) - (now.hour * 60 + now.minute)) * 4;
        for (int i = 0; i < steps; ++i) {
            clock.AdvanceMs(15000);
            const int before = view.Chart().Appended();
            view.OnTimer();
            if (view.Chart().Appended() != before) {
                const plat::LocalTime t = clock.Now();
                added.push_back(plat::Format("%02d:%02d %s", t.hour, t.minute, view.Chart().Labels().back().c_str()));
            }
        }
        plat::WaitPumpingMessages(0);
        return added;
    }
    plat::FakeClock clock;
    plat::RecordingNotifier notes;
    CMainDoc doc;
    FakeRows rows;
    SampleSink sink;
    // Declared last so that it is destroyed first, while the document, rows and sink it was given
    // still exist.
    CPEView view {&doc};
};

TEST_F(ChartView, DaySpanBackFillsLabelledHoursThenALivePointOnTheHour)
{
    Start("24 Hours", 10, 20);
    const auto& labels = view.Chart().Labels();
    ASSERT_EQ(view.Chart().Appended(), 24);
    EXPECT_EQ(labels[0], "10AM ");
    EXPECT_EQ(labels[1], "");
    EXPECT_EQ(labels[2], "12PM ");
    EXPECT_EQ(labels[3], "");
    EXPECT_EQ(labels[4], "2PM ");
    EXPECT_EQ(sink.samples, 0);  // back-filled points post nothing
    // The 24 back-filled hours run from 10AM to 9AM, so the next point is labelled 10AM: on this
    // span a point takes the name of the hour that has just ended.
    EXPECT_EQ(TickTo(11, 0), (std::vector<std::string> {"11:00 10AM "}));
    EXPECT_EQ(sink.samples, 1);
}

TEST_F(ChartView, HalfAndQuarterHourSpansFollowTheirBoundaries)
{
    Start("12 Hours", 10, 20);
    EXPECT_EQ(view.Chart().Appended(), 25);  // 24 and one at once
    EXPECT_EQ(sink.samples, 1);
    EXPECT_EQ(TickTo(11, 5), (std::vector<std::string> {"10:30 ", "11:00 11AM "}));

    Start("6 Hours", 10, 40);
    EXPECT_EQ(view.Chart().Appended(), 26);
    const auto added = TickTo(11, 20);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].substr(0, 5), "10:45");
    EXPECT_EQ(added[1].substr(0, 5), "11:00");
    EXPECT_EQ(added[2].substr(0, 5), "11:15");
}

TEST_F(ChartView, ValuesAreThePeriodMeansOfThePlottedRows)
{
    struct Case {
        std::vector<int> passes;
        double plotted;
    } cases[] = {{{10, 11, 12}, 11}, {{0}, 1}, {{}, 0}};
    // A mean of 11 is 33 / 3. One pass of 0 ms plots as 1, which keeps it apart from no pass at
    // all, plotted as 0.
    for (const Case& c : cases) {
        Start("12 Hours", 10, 20);
        CHostRecord& h = doc.m_hosts[3];
        // Set after Start, which already adds one point of its own on this span; the tick to 10:30
        // adds the one checked below.
        h.m_nPeriodPasses = static_cast<int>(c.passes.size());
        h.m_nPeriodTotalRTT = 0;
        for (int p : c.passes)
            h.m_nPeriodTotalRTT += p;
        TickTo(10, 30);
        EXPECT_EQ(view.Chart().Values().back()[0], c.plotted);
        EXPECT_EQ(view.Chart().Values().back()[1], 0);  // bravo had no pass
    }
    // A series past the list's rows has no host: 0, and nothing breaks.
    doc.m_settings.m_strPlotIP = "5";
    Start("12 Hours", 10, 20);
    EXPECT_EQ(view.PlottedCount(), 5);
    EXPECT_EQ(view.Chart().Values().back()[4], 0);
}

TEST_F(ChartView, ScaleTopIsTheTimeOutTheEchoWaits)
{
    // 100 and 3000 are the ends of the accepted range; a value outside it, empty or not a number
    // gives 500.
    const struct {
        const char* text;
        double top;
    } cases[] = {{"100", 100}, {"3000", 3000}, {"99", 500}, {"3001", 500}, {"", 500}, {"abc", 500}};
    for (const auto& c : cases) {
        doc.m_settings.m_strTimeOut = c.text;
        Start("12 Hours", 10, 20);
        EXPECT_EQ(view.Chart().Max(), c.top) << c.text;
    }
}

TEST_F(ChartView, EmptyPingListAddsNothing)
{
    rows.hosts.clear();
    Start("12 Hours", 10, 20);
    TickTo(11, 0);
    EXPECT_EQ(view.Chart().Appended(), 0);
    EXPECT_EQ(sink.samples, 0);
}

// Takes the program's part in the daily reset and records what it is told. SaveConfiguration calls
// back into the chart's OnUpdate, so the reset has to survive a rebuild of the chart in its
// middle. The steps string tells a show while monitoring runs from one while it is stopped.
class ResetRecorder : public IDailyResetActions {
public:
    explicit ResetRecorder(CPEView& v, plat::FakeClock& c) : view(v), clock(c) {}
    void StopMonitoring() override
    {
        monitoring = false;
        const plat::LocalTime t = clock.Now();
        fired.push_back(plat::Format("%d %02d:%02d", t.day, t.hour, t.minute));
    }
    void PrintStatistics() override { ++prints; }
    void PauseMonitorTimer() override {}
    void SaveConfiguration() override { view.OnUpdate(nullptr, 0); }  // the reload rebuilds the chart
    void StartMonitoring() override
    {
        ++starts;
        monitoring = true;
        steps += "start ";
    }
    void LogReports() override { steps += "log "; }
    void ShowLoggedReports() override { steps += monitoring ? "show " : "show-stopped "; }
    bool IsMonitoring() const override { return monitoring; }
    CPEView& view;
    plat::FakeClock& clock;
    std::vector<std::string> fired;
    int prints = 0, starts = 0;
    bool monitoring = true;
    std::string steps;
};

TEST_F(ChartView, DailyResetTypesTheLoggedReportsOnlyOnceMonitoringRunsAgain)
{
    ResetRecorder rec(view, clock);
    view.SetResetActions(&rec);
    view.SetResetWaits(0, 0);
    view.OnDailyReset();
    // With both waits 0 the whole reset is over when OnDailyReset returns. The reports are logged
    // before monitoring starts again and shown after.
    EXPECT_EQ(rec.steps, "log start show ");
}

TEST_F(ChartView, DailyResetFiresOnceADayOnEnteringItsHour)
{
    ResetRecorder rec(view, clock);
    view.SetResetActions(&rec);
    view.SetResetWaits(0, 0);
    doc.m_settings.m_strResetTime = "1AM";
    doc.m_settings.m_strAutoPrint = "N";
    Start("24 Hours", 1, 30);  // in the reset hour: not now
    // 240 ticks make an hour, so this runs 48 hours, from 01:30 on the 7th to 01:30 on the 9th,
    // and passes 01:00 twice.
    for (int i = 0; i < 48 * 240; ++i) {
        clock.AdvanceMs(15000);
        view.OnTimer();
        // Pumped at each tick, so that whatever the tick posted runs before the clock moves and
        // the recorded time is the tick's own.
        plat::WaitPumpingMessages(0);
    }
    EXPECT_EQ(rec.fired, (std::vector<std::string> {"8 01:00", "9 01:00"}));
    EXPECT_EQ(rec.prints, 0);
    EXPECT_TRUE(rec.monitoring);
    EXPECT_EQ(doc.m_nCurrentView, 0);

    // An empty ResetTime never fires.
    rec.fired.clear();
    doc.m_settings.m_strResetTime = "";
    view.RestartChart();
    for (int i = 0; i < 25 * 240; ++i) {
        clock.AdvanceMs(15000);
        view.OnTimer();
        plat::WaitPumpingMessages(0);
    }
    EXPECT_TRUE(rec.fired.empty());
}

TEST_F(ChartView, ResetWithAutoPrintPrintsTheChartLandscapeToTheDefaultPrinter)
{
    test::TempDir out;
    int jobs = 0;
    // This printer source sends each job to a PDF of its own and counts it. It holds references to
    // out and jobs, so it is cleared before they go.
    plat::SetDefaultPrinterSource([&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(out.file(plat::Format("chart%d.pdf", jobs++))));
        return true;
    });
    ResetRecorder rec(view, clock);
    view.SetResetActions(&rec);
    view.SetResetWaits(200, 0);
    doc.m_settings.m_strResetTime = "1AM";
    doc.m_settings.m_strAutoPrint = "Y";
    Start("12 Hours", 0, 59);
    clock.AdvanceMs(60000);
    view.OnTimer();
    plat::WaitPumpingMessages(300);
    plat::SetDefaultPrinterSource(nullptr);
    EXPECT_EQ(rec.prints, 1);
    ASSERT_EQ(jobs, 1);
    std::string info, text;
    test::Run("pdfinfo " + out.file("chart0.pdf"), &info);
    test::Run("pdftotext " + out.file("chart0.pdf") + " -", &text);
    int w = 0, h = 0;
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    std::sscanf(info.c_str() + at, "Page size: %d x %d", &w, &h);
    EXPECT_GT(w, h) << info;  // landscape
    EXPECT_NE(text.find("Tolvane"), std::string::npos);
    EXPECT_NE(text.find("alpha"), std::string::npos);
    EXPECT_NE(text.find("bravo"), std::string::npos);
    EXPECT_FALSE(view.PrintDirect());
    // Without a printer nothing is printed and nothing is asked.
    plat::SetDefaultPrinterSource([](QPrinter&) { return false; });
    rec.fired.clear();
    view.OnDailyReset();
    plat::WaitPumpingMessages(300);
    plat::SetDefaultPrinterSource(nullptr);
    EXPECT_EQ(jobs, 1);
    EXPECT_TRUE(notes.Notices().empty());
}

TEST_F(ChartView, RenderPutsTheLastPointAtItsValue)
{
    Start("12 Hours", 10, 20);
    doc.m_hosts[3].m_nPeriodPasses = 1;
    doc.m_hosts[3].m_nPeriodTotalRTT = 250;  // TimeOut / 2
    // Adds the points of 10:30 and 11:00, both at 250 as nothing clears the totals, so the line is
    // flat where it is sampled.
    TickTo(11, 5);
    const CChart& c = view.Chart();
    const QImage img = c.Image(800, 600);
    const QRect plot = c.PlotRect(QRect(0, 0, 800, 600));
    // One pixel left of the last point, on the segment that leads to it; the rows above and below
    // are tried as well, as rounding can shift the line.
    const int x = c.XOf(CChart::kPoints - 1, plot) - 1;
    const int y = c.YOf(250, plot);
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy)
        found = found || img.pixelColor(x, y + dy) == CChart::SeriesColor(0);
    EXPECT_TRUE(found);
    // Values beyond the scale stay in the plot; a max not above the min becomes min + 1.
    EXPECT_EQ(c.YOf(10000, plot), plot.top());
    CChart d;
    d.SetScale(5, 5);
    EXPECT_EQ(d.Max(), 6);
    // The customised style lasts until the next rebuild.
    view.Chart().SetStyle(CChart::Style::Bar);
    view.Chart().SetGrid(false);
    view.RestartChart();
    EXPECT_EQ(view.Chart().GetStyle(), CChart::Style::Line);
    EXPECT_TRUE(view.Chart().Grid());
}

// The subtitle's weekday is the full day name of the user's locale; run in a child under
// a German locale, where 03/07/2026 is a "Samstag".
TEST(ChartLocale, SubtitleWeekdayIsTheUsersLocalesFullName)
{
    std::string out;
    const int rc = test::Run("LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 " +
                                 test::DisabledTestCommand("ChartView.DISABLED_GermanSubtitles") + " 2>&1",
                             &out);
    EXPECT_EQ(rc, 0) << out;
    // A filter that matches no test also exits with 0, so the output must say that one ran and
    // passed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(ChartView, DISABLED_GermanSubtitles)
{
    ASSERT_EQ(QLocale::system().language(), QLocale::German);
    // A single plotted host is named in the subtitle after the HostName setting; with two, only
    // the setting is shown.
    doc.m_settings.m_strPlotIP = "1";
    Start("12 Hours", 10, 20);
    EXPECT_EQ(view.Subtitle(), " Host Name: probe - alpha     Samstag, 03/07/2026");
    EXPECT_EQ(view.Chart().Subtitle(), view.Subtitle());
    doc.m_settings.m_strPlotIP = "2";
    clock.SetLocal(2026, 3, 11, 10, 20, 0);
    view.RestartChart();
    EXPECT_EQ(view.Chart().Subtitle(), " Host Name: probe     Mittwoch, 03/11/2026");

    CBandwidthView band {&doc};
    band.OnInitialUpdate();
    EXPECT_EQ(band.Chart().Subtitle(), " Host Name: probe     Mittwoch, 03/11/2026");
}

TEST_F(ChartView, ExportsAre640By480AndSaveWaitsForMonitoring)
{
    Start("12 Hours", 10, 20);
    test::TempDir out;
    view.SaveChartImage(out.file("before.bmp"), true);
    EXPECT_FALSE(plat::FileExists(out.file("before.bmp")));
    EXPECT_TRUE(notes.Notices().empty());
    g_bMonitoringStarted = true;
    view.SaveChartImage(out.file("Chart.bmp"), true);
    ASSERT_TRUE(view.Chart().Export(out.file("chart.jpg"), "JPEG"));
    // A path past 255 characters is written whole.
    std::string deep = out.path();
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        test::Run("mkdir -p " + deep);
    }
    view.SaveChartImage(deep + "/long.bmp", false);
    EXPECT_TRUE(plat::FileExists(deep + "/long.bmp"));
    for (const char* f : {"Chart.bmp", "chart.jpg"}) {
        std::string desc;
        test::Run("file " + out.file(f), &desc);
        // The file tool writes the size with spaces for a BMP and without for a JPEG. The view
        // itself is 800 x 600, so the export size does not follow it.
        const bool size = desc.find("640 x 480") != std::string::npos || desc.find("640x480") != std::string::npos;
        EXPECT_TRUE(size) << desc;
    }
    // One notice for three writes: the false argument keeps the long-path save quiet, and Export
    // tells nothing itself.
    ASSERT_EQ(notes.Notices().size(), 1u);
    EXPECT_EQ(notes.Notices()[0].text, "Save Completed - " + out.file("Chart.bmp"));
}

} // namespace

namespace {

// A few hours of made-up means, grabbed for docs/.
TEST_F(ChartView, ScreenshotOfAFewHours)
{
    Start("6 Hours", 10, 40);
    for (int i = 0; i < 20; ++i) {
        doc.m_hosts[3].m_nPeriodPasses = 1;
        // 60 to 179 here and 200 to 349 below, so the two live lines never cross and stay under
        // the scale's top of 500.
        doc.m_hosts[3].m_nPeriodTotalRTT = 60 + (i * 37) % 120;
        doc.m_hosts[7].m_nPeriodPasses = 1;
        doc.m_hosts[7].m_nPeriodTotalRTT = 200 + (i * 53) % 150;
        const plat::LocalTime t = clock.Now();
        // The next quarter hour, past the current one even when on it: 10:40 is 640, and 640 / 15
        // * 15 + 15 = 645, 10:45; from 10:45 it gives 660, 11:00. Twenty rounds end at 15:30,
        // within the same day as TickTo needs.
        const int next = (t.hour * 60 + t.minute) / 15 * 15 + 15;
        TickTo(next / 60, next % 60);
    }
    EXPECT_GE(view.Chart().Appended(), 26 + 20);
    view.show();
    const QImage img = view.grab().toImage();
    ASSERT_FALSE(img.isNull());
    img.save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/chart-view3.png"));
}

} // namespace
