// The traffic graph button, the network traffic view and bandwdth.log, on a counter table of
// our own and a fake clock.
#include "TestSupport.h"
#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "views/NetTrafficView.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Drives the traffic view, a single graph button and the bandwidth log with no real link or real
// time. A fake net/dev file supplies growing byte counts and a fake clock supplies the seconds;
// tests add traffic, then fire the sample timer by hand. The samples feed the labels, the graph
// history and the outgoing and incoming sums in the document, which the log later writes out and
// sets to zero.
struct FakeLink {
    test::TempDir dir;
    unsigned long long rx = 0, tx = 0;
    FakeLink()
    {
        test::Run("mkdir -p " + dir.path() + "/net");
        Write();
    }
    // The figures only grow, as real interface counters do, so the amount added between two
    // samples is the delta the next sample sees.
    void Add(unsigned long long r, unsigned long long t)
    {
        rx += r;
        tx += t;
        Write();
    }
    void Write()
    {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
                      "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                      "  eth0: %llu 1 0 0 0 0 0 0 %llu 1 0 0 0 0 0 0\n",
                      rx, tx);
        test::WriteFile(dir.file("net/dev"), buf);
    }
    std::string root() const { return dir.path(); }
};

class ClockScope {
public:
    // The clock member is already built when this body runs, and the destructor body resets the
    // pointer before that member goes.
    ClockScope() { plat::SetClock(&clock); }
    ~ClockScope() { plat::SetClock(nullptr); }
    plat::FakeClock clock;
};

class TrafficView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<CNetTrafficView>(&doc, nullptr, link.root());
        view->OnInitialUpdate();
    }
    // Each round moves the clock first, so all three graphs sample at the same new second. The
    // order of the graphs is the same in every round.
    void Sample(int seconds = 1)
    {
        for (int i = 0; i < seconds; ++i) {
            clocks.clock.AdvanceMs(1000);
            for (CTrafficGraphButton* b : {&view->TotalGraph(), &view->OutgoingGraph(), &view->IncomingGraph()})
                b->OnTimer(CTrafficGraphButton::kSampleTimer);
        }
    }
    // Declared first, so the fake clock is in place before the document and the view are made and
    // stays until they are destroyed.
    ClockScope clocks;
    FakeLink link;
    CMainDoc doc;
    std::unique_ptr<CNetTrafficView> view;
};

TEST_F(TrafficView, IdleScalesFloorAtOneAndHalfKilobyte)
{
    clocks.clock.SetLocal(2026, 3, 7, 10, 0, 30);
    Sample();
    // With no traffic the scale does not fall to zero: the total graph keeps 1.0 and each single
    // direction 0.5. The three labels below it show the top, the middle and the bottom of that
    // scale.
    EXPECT_EQ(view->TotalGraph().ScaleText(), "1.0 KB/Sec");
    EXPECT_EQ(view->OutgoingGraph().ScaleText(), "0.5 KB/Sec");
    EXPECT_EQ(view->IncomingGraph().ScaleText(), "0.5 KB/Sec");
    EXPECT_EQ(view->GetDlgItemText(1048), "1.0");
    EXPECT_EQ(view->GetDlgItemText(1050), "0.5");
    EXPECT_EQ(view->GetDlgItemText(1052), "0.0");
}

TEST_F(TrafficView, SupportedCountersHideTheNotice)
{
    EXPECT_FALSE(view->IsNoticeShown());
    // This directory has no net/dev in it, which is what brings the notice up.
    test::TempDir empty;
    CNetTrafficView other(nullptr, nullptr, empty.path());
    other.OnInitialUpdate();
    EXPECT_TRUE(other.IsNoticeShown());
    EXPECT_EQ(other.GetDlgItemText(CNetTrafficView::IDC_NOT_SUPPORTED), "NOT Supported with this Operating System");
}

TEST_F(TrafficView, FirstTimeLabelComesAtTheSecondMinuteBoundary)
{
    clocks.clock.SetLocal(2026, 3, 7, 10, 0, 30);
    Sample(29);  // to 10:00:59
    Sample();    // 10:01:00: the first minute, no label
    EXPECT_EQ(view->GetDlgItemText(1041), "");
    Sample(59);
    EXPECT_EQ(view->GetDlgItemText(1041), "");
    Sample();  // 10:02:00
    EXPECT_EQ(view->GetDlgItemText(1041), "10:02 AM ");
    EXPECT_EQ(view->GetDlgItemText(1042), "");
    // A late timer that skips second 0 still writes the labels in the new minute.
    clocks.clock.AdvanceMs(60000);
    Sample();  // 10:03:01
    EXPECT_EQ(view->GetDlgItemText(1041), "10:03 AM ");
    EXPECT_EQ(view->GetDlgItemText(1042), "10:02 AM ");
    EXPECT_EQ(view->GetDlgItemText(1043), "");
}

// At the default window's width every text of the view stands clear of the others and of the
// graphs: the time labels under the total graph stay above the "Outgoing Traffic" title.
TEST_F(TrafficView, TextsStandClearOfEachOtherAndOfTheGraphsAtTheDefaultWidth)
{
    clocks.clock.SetLocal(2026, 3, 7, 10, 0, 30);
    view->resize(866, view->minimumHeight());
    view->show();
    // From 10:00:30, 480 seconds pass eight minute boundaries. The first writes no label, which
    // leaves seven, enough to fill all six places.
    Sample(8 * 60);
    ASSERT_NE(view->GetDlgItemText(1046), "") << "all six time labels written";
    ASSERT_FALSE(view->IsNoticeShown());
    std::vector<std::pair<std::string, QRect>> places;
    for (QLabel* l : view->findChildren<QLabel*>()) {
        // Hidden or empty labels, such as the notice here, show no text and may share a place with
        // others.
        if (l->isHidden() || l->text().isEmpty())
            continue;
        const std::string text = l->text().toStdString();
        // Its text lies inside its rectangle, so clear rectangles mean clear texts.
        const QFontMetrics fm(l->font());
        EXPECT_LE(fm.height(), l->height()) << text;
        EXPECT_LE(fm.horizontalAdvance(l->text()), l->width()) << text;
        places.emplace_back(text, l->geometry());
    }
    places.emplace_back("total graph", view->TotalGraph().geometry());
    places.emplace_back("outgoing graph", view->OutgoingGraph().geometry());
    places.emplace_back("incoming graph", view->IncomingGraph().geometry());
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_TRUE(QRect(QPoint(0, 0), view->size()).contains(places[i].second)) << places[i].first;
        // Starting after i compares each pair once and never a rectangle with itself.
        for (size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(places[i].second.intersects(places[j].second))
                << "\"" << places[i].first << "\" and \"" << places[j].first << "\"";
    }
}

TEST_F(TrafficView, TrafficFeedsTotalsMaximaAndAccumulators)
{
    clocks.clock.SetLocal(2026, 3, 7, 14, 5, 10);
    // The amounts are in bytes and the document sums in KB, so 1500 * 1024 sent must arrive as
    // 1500. The sample covers one second, so the same figure is also the highest rate.
    link.Add(10 * 1024, 1500 * 1024);
    Sample();
    EXPECT_DOUBLE_EQ(doc.m_dOutgoingKB, 1500);
    EXPECT_DOUBLE_EQ(doc.m_dIncomingKB, 10);
    EXPECT_EQ(view->GetDlgItemText(1054), "1.5 MB");
    EXPECT_EQ(view->GetDlgItemText(1055), "10.0 KB");
    EXPECT_EQ(view->GetDlgItemText(1058), "1500.0 KB/Sec");
    EXPECT_EQ(view->GetDlgItemText(1056), "03/07/26 02:05 PM");
    EXPECT_EQ(view->GetDlgItemText(1059), "10.0 KB/Sec");

    // The bandwidth sample empties the accumulators into bandwdth.log.
    test::TempDir logs;
    doc.m_settings.m_strLogFileDir = logs.path();
    doc.m_settings.m_strOverwriteLog = "Y";
    // A log line carries the start of its period: the clock stands at 14:05:11, and 15 minutes
    // earlier gives the 13:50 expected below.
    doc.m_nPeriodMinutes = 15;
    view->OnGraphSample();
    EXPECT_EQ(doc.m_dOutgoingKB, 0);
    EXPECT_EQ(doc.m_dIncomingKB, 0);
    EXPECT_EQ(test::ReadFile(logs.file("bandwdth.log")),
              "Date,Time,Outgoing,Incoming\n03/07/2026,13:50,1500.0,10.0\n");
}

TEST_F(TrafficView, PickingAnotherInterfaceEmptiesTheHistoryAndNamesIt)
{
    clocks.clock.SetLocal(2026, 3, 7, 10, 0, 30);
    link.Add(4096, 4096);
    // A sample comes into view one tick late, so the second tick, with no new traffic, is what
    // puts the first one's bytes at the end of the visible history.
    Sample(2);
    CTrafficGraphButton& b = view->TotalGraph();
    EXPECT_GT(b.History()[static_cast<size_t>(b.HistoryLength()) - 1], 0);
    const auto items = b.MenuItems();
    // Interface entries have ids from 2000 up by index, so 2000 is eth0 and 2001 is lo; the toggle
    // is 3000.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[2].first, 2000);
    EXPECT_EQ(items[2].second, "eth0 : 0.0 MB");
    EXPECT_EQ(items[3].second, "lo : 0.0 MB");
    EXPECT_EQ(items[5].second, "Toggle scaling to local maximum");
    b.OnMenuCommand(2001);
    EXPECT_EQ(b.CurrentInterface(), 1);
    for (double v : b.History())
        EXPECT_EQ(v, 0);
    EXPECT_EQ(view->windowTitle().toStdString(), "NetTrafficButton using Interface: 1");
    EXPECT_EQ(g_nTrafficInterface, 1);
    b.OnMenuCommand(3000);
    EXPECT_EQ(b.ScalingMode(), 1);
    // The menu names the mode a click would switch to, not the current one, so the text changes
    // after the toggle.
    EXPECT_EQ(b.MenuItems().back().second, "Toggle scaling to global maximum");
}

TEST(TrafficButton, WidthSetsTheHistoryAndALoneSecondDrawsAFullGradientBar)
{
    FakeLink link;
    CTrafficGraphButton b(nullptr, link.root());
    b.resize(600, 100);
    // Each entry is two pixels wide, so 600 pixels hold 300 entries.
    EXPECT_EQ(b.HistoryLength(), 300);
    b.SetCounterType(0);
    b.SetRole(CTrafficGraphButton::kRoleIncoming);
    b.SelectInterface(0);
    link.Add(2048, 0);
    b.OnTimer(CTrafficGraphButton::kSampleTimer);
    b.OnTimer(CTrafficGraphButton::kSampleTimer);  // moves it into view
    EXPECT_EQ(b.ScaleText(), "2.0 KB/Sec");
    const QImage img = b.RenderImage();
    const int x = 2 * 299;  // the last drawn entry
    EXPECT_EQ(img.pixelColor(x, 0), QColor(0, 255, 255));  // highlight at the top
    const QColor mid = img.pixelColor(x, 50), low = img.pixelColor(x, 97);
    // Red grows with the row, 50 * 255 / 100 = 127, green is the rest of 255, and blue stays 64.
    // Row 97 gives 247 and 8 in the same way. Row 0 is the highlight and lies outside this rule.
    EXPECT_EQ(mid, QColor(127, 128, 64));
    EXPECT_EQ(low, QColor(247, 8, 64));
    // Next to it: the background (or the grid), no bar.
    const QColor beside = img.pixelColor(x - 2, 50);
    EXPECT_TRUE(beside == QColor(0, 0, 75) || beside == QColor(32, 64, 32)) << beside.name().toStdString();
}

// ---------------------------------------------------------------- bandwdth.log

class BandwidthLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClock(&clock);
        plat::SetNotifier(&notes);
        doc.m_settings.m_strLogFileDir = dir.path();
        doc.m_nPeriodMinutes = 15;
    }
    void TearDown() override
    {
        // The clock and the notifier are members of the fixture, so the global pointers are
        // cleared before those members are destroyed.
        plat::SetClock(nullptr);
        plat::SetNotifier(nullptr);
    }
    plat::RecordingNotifier notes;
    plat::FakeClock clock;
    test::TempDir dir;
    CMainDoc doc;
    CBandwidthLog log;
};

TEST_F(BandwidthLog, FirstLineHasTheHeaderTheNextAppend)
{
    // With "N" the file name carries month and day, bandwdth_0307.log; with "Y", as in the tests
    // after this one, it is plain bandwdth.log.
    doc.m_settings.m_strOverwriteLog = "N";
    clock.SetLocal(2026, 3, 7, 14, 0, 0);
    doc.m_dOutgoingKB = 2048.0;
    doc.m_dIncomingKB = 10.5;
    log.Sample(doc);
    const std::string path = dir.file("bandwdth_0307.log");
    EXPECT_EQ(test::ReadFile(path), "Date,Time,Outgoing,Incoming\n03/07/2026,13:45,2048.0,10.5\n");
    EXPECT_EQ(doc.m_dOutgoingKB, 0);
    clock.SetLocal(2026, 3, 7, 14, 15, 0);
    log.Sample(doc);
    // The second line reads 0.0 because the first sample set both sums to zero and no traffic was
    // added since. The header is not written again.
    EXPECT_EQ(test::ReadFile(path),
              "Date,Time,Outgoing,Incoming\n03/07/2026,13:45,2048.0,10.5\n03/07/2026,14:00,0.0,0.0\n");
    EXPECT_TRUE(log.Pending().empty());
}

TEST_F(BandwidthLog, OverwriteRestartsADayOldLog)
{
    doc.m_settings.m_strOverwriteLog = "Y";
    const std::string path = dir.file("bandwdth.log");
    test::WriteFile(path, "Date,Time,Outgoing,Incoming\n03/06/2026,13:00,1.0,1.0\n");
    clock.SetLocal(2026, 3, 7, 14, 0, 0);  // first line 25 h old
    log.Sample(doc);
    EXPECT_EQ(test::ReadFile(path), "Date,Time,Outgoing,Incoming\n03/07/2026,13:45,0.0,0.0\n");
    clock.SetLocal(2026, 3, 7, 14, 15, 0);
    log.Sample(doc);  // a young log appends
    EXPECT_EQ(test::ReadFile(path),
              "Date,Time,Outgoing,Incoming\n03/07/2026,13:45,0.0,0.0\n03/07/2026,14:00,0.0,0.0\n");
}

TEST_F(BandwidthLog, UnwritableLogKeepsTheNewest110Lines)
{
    doc.m_settings.m_strOverwriteLog = "Y";
    // Neither directory exists, so every write fails until the test creates them.
    doc.m_settings.m_strLogFileDir = dir.file("missing/deeper");
    clock.SetLocal(2026, 3, 7, 0, 0, 0);
    for (int i = 0; i < 115; ++i) {
        // The loop number serves as the traffic figure, which makes each line known by its value:
        // after 115 samples the five oldest, 0 to 4, are gone and 5.0 is at the front.
        doc.m_dOutgoingKB = i;
        log.Sample(doc);
        clock.AdvanceMs(15 * 60 * 1000);
    }
    ASSERT_EQ(log.Pending().size(), 110u);
    EXPECT_FALSE(notes.Notices().empty());  // the failure was told
    EXPECT_NE(log.Pending().front().find(",5.0,0.0"), std::string::npos);
    test::Run("mkdir -p " + doc.m_settings.m_strLogFileDir);
    // This sample joins the kept lines and pushes out one more old one, so 110 lines and the
    // header reach the file, 111 line ends in all.
    log.Sample(doc);
    EXPECT_TRUE(log.Pending().empty());
    const std::string text = test::ReadFile(doc.m_settings.m_strLogFileDir + "/bandwdth.log");
    EXPECT_EQ(text.rfind("Date,Time,Outgoing,Incoming\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 111);
}

} // namespace

namespace {

// The view with a few minutes of made-up traffic, grabbed for docs/.
TEST_F(TrafficView, ScreenshotWithTraffic)
{
    clocks.clock.SetLocal(2026, 3, 7, 10, 0, 30);
    view->resize(700, 505);
    for (int i = 0; i < 400; ++i) {
        // Received bytes run through multiples of 100 up to 3900 and repeat after 40 seconds; sent
        // bytes use multiples of 150 up to 4350 and repeat after 30. The picture is thus the same
        // on every run.
        link.Add(static_cast<unsigned long long>((i * 53) % 40 * 100), static_cast<unsigned long long>((i * 29) % 30 * 150));
        Sample();
    }
    // Sample fires only the sample timer, so the repaint timer is fired by hand before the view is
    // grabbed.
    for (CTrafficGraphButton* b : {&view->TotalGraph(), &view->OutgoingGraph(), &view->IncomingGraph()})
        b->OnTimer(CTrafficGraphButton::kRepaintTimer);
    const QImage img = view->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(view->GetDlgItemText(1041), "10:07 AM ");  // 400 s after 10:00:30
    EXPECT_NE(view->GetDlgItemText(1054), "");
    img.save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/traffic-view4.png"));
}

} // namespace
