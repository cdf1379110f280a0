// The bandwidth chart: units, scale, the live point's hand-over to the traffic view.
#include "TestSupport.h"
#include "monitor/MainDoc.h"
#include "monitor/PingCycle.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "views/NetTrafficView.h"
#include "views/PEView.h"

#include <gtest/gtest.h>

namespace {

// Runs the bandwidth chart on a fake clock with made-up traffic totals and checks what it plots,
// logs and draws. PointWith is the common path: it starts the chart at 10:40, puts the totals into
// the document and ticks at 10:45, a quarter-hour boundary, so one live point is added and its
// values returned. Clock, notifier and g_bBandwidthSampled are shared by the whole process, so
// TearDown puts them back before the fixture's members are destroyed.
class BandwidthView : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClock(&clock);
        plat::SetNotifier(&notes);
        doc.m_settings.m_strTimeSpan = "6 Hours";
        doc.m_settings.m_strMaxSize = "4096";
        doc.m_settings.m_strLogFileDir = logs.path();
        doc.m_settings.m_strOverwriteLog = "Y";
        doc.m_nPeriodMinutes = 15;
        g_bBandwidthSampled = false;
    }
    void TearDown() override
    {
        plat::SetClock(nullptr);
        plat::SetNotifier(nullptr);
        g_bBandwidthSampled = false;
    }
    // Started at 10:40, then one live point at 10:45 with these accumulators.
    std::vector<double> PointWith(const char* units, double outKB, double inKB)
    {
        doc.m_settings.m_strUnits = units;
        clock.SetLocal(2026, 3, 7, 10, 40, 0);
        view.OnInitialUpdate();
        doc.m_dOutgoingKB = outKB;
        doc.m_dIncomingKB = inKB;
        clock.SetLocal(2026, 3, 7, 10, 45, 0);
        view.OnTimer();
        return view.Chart().Values().back();
    }
    plat::FakeClock clock;
    plat::RecordingNotifier notes;
    test::TempDir logs;
    CMainDoc doc;
    CBandwidthView view {&doc};
};

TEST_F(BandwidthView, UnitsDivideTheKilobytesAndNothingPlotsOne)
{
    EXPECT_EQ(PointWith("KB", 2048, 0), (std::vector<double> {2048, 1}));
    // 2048 KB / 1024 = 2 MB. A total of 0 plots as 1, which is also the bottom of the scale.
    EXPECT_EQ(PointWith("MB", 2048, 0), (std::vector<double> {2, 1}));
    EXPECT_EQ(PointWith("KB", 0, 0), (std::vector<double> {1, 1}));
    // PointWith ran three times, yet the count is that of one run, 26 points at the start and the
    // live one: OnInitialUpdate starts the chart over.
    EXPECT_EQ(view.Chart().Appended(), 27);
    EXPECT_EQ(view.Chart().Title(), "Bandwidth Monitor");
}

TEST_F(BandwidthView, GigabytesWithMaxSizeFive)
{
    doc.m_settings.m_strMaxSize = "5";
    PointWith("GB", 0, 0);
    EXPECT_EQ(view.Chart().Min(), 1);
    EXPECT_EQ(view.Chart().Max(), 5);
    const QImage img = view.Chart().Image(800, 600);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(CBandwidthView::UnitTitle("GB"), std::string("Gigabytes"));
    EXPECT_EQ(view.Chart().XTitle(), " ");  // the counters can be read here
}

TEST_F(BandwidthView, ALivePointRaisesTheFlagAndLogsThroughTheTrafficViewOnce)
{
    CNetTrafficView traffic {&doc};
    PointWith("KB", 2048, 10.5);
    // The flag is up when the tick returns, but the log row and the cleared total need the pump,
    // which delivers the posted sample. The row is stamped 10:30, the start of the 15-minute
    // period that ends at 10:45.
    EXPECT_TRUE(g_bBandwidthSampled.load());
    plat::WaitPumpingMessages(0);
    EXPECT_EQ(doc.m_dOutgoingKB, 0);
    EXPECT_EQ(test::ReadFile(logs.file("bandwdth.log")),
              "Date,Time,Outgoing,Incoming\n03/07/2026,10:30,2048.0,10.5\n");
    // Back-filled points after an update posted nothing more.
    view.OnUpdate(nullptr, 0);
    plat::WaitPumpingMessages(0);
    EXPECT_EQ(test::ReadFile(logs.file("bandwdth.log")),
              "Date,Time,Outgoing,Incoming\n03/07/2026,10:30,2048.0,10.5\n");
}

// The pixel of a series' line midway between the last two points, both at value v.
QColor LineColourAt(const CChart& c, double v)
{
    const QImage img = c.Image(800, 600);
    const QRect plot = c.PlotRect(QRect(0, 0, 800, 600));
    const int x = (c.XOf(CChart::kPoints - 2, plot) + c.XOf(CChart::kPoints - 1, plot)) / 2;
    const int y = c.YOf(v, plot);
    // Rounding can put the line a pixel off, so the rows above and below are tried too; white and
    // light grey pixels are passed over, and white is returned when no line is found.
    for (int dy = -1; dy <= 1; ++dy) {
        const QColor px = img.pixelColor(x, y + dy);
        if (px != Qt::white && px != QColor(192, 192, 192))
            return px;
    }
    return Qt::white;
}

TEST_F(BandwidthView, OutgoingIsRedAndIncomingGreen)
{
    PointWith("KB", 3000, 1000);
    for (int minute : {50, 60}) {  // a second point with the same totals: flat lines at the end
        // 60 becomes 11:00 (10 + 60 / 60, 60 % 60). The 10:50 tick is off the quarter hour and
        // adds nothing; 11:00 adds the second point, with totals no traffic view has cleared.
        clock.SetLocal(2026, 3, 7, 10 + minute / 60, minute % 60, 0);
        view.OnTimer();
    }
    const CChart& c = view.Chart();
    ASSERT_EQ(c.Values()[CChart::kPoints - 2], (std::vector<double> {3000, 1000}));
    ASSERT_EQ(c.Values().back(), (std::vector<double> {3000, 1000}));
    const QColor out = LineColourAt(c, 3000), in = LineColourAt(c, 1000);
    EXPECT_EQ(out, QColor(255, 0, 0)) << out.name().toStdString();
    EXPECT_TRUE(in.green() >= 128 && in.red() < 64 && in.blue() < 64) << in.name().toStdString();
    // A rebuild keeps them.
    view.RestartChart();
    EXPECT_EQ(view.Chart().ColorOf(0), QColor(255, 0, 0));
    EXPECT_EQ(view.Chart().ColorOf(1), in);
}

} // namespace
