// Headless Chromium shows the response chart's page with its image, from the built-in server.
#include "TestSupport.h"
#include "WebSupport.h"

#include "monitor/MainDoc.h"
#include "monitor/PingCycle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "views/PEView.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// The smallest list the chart can work with: one row that stands for host 0, and nothing selected.
// Other row numbers answer -1, and the calls that would change a list do nothing.
class TwoRows : public ICycleList {
public:
    int RowCount() const override { return 1; }
    int SelectedRow() const override { return -1; }
    int RowHost(int row) const override { return row == 0 ? 0 : -1; }
    void ShowRow(int) override {}
    void SelectRow(int, BOOL) override {}
    void ReplaceRow(int, int, int) override {}
};

TEST(Browser, ChromiumShowsTheChartPageWithItsImage)
{
    ASSERT_TRUE(webtest::HaveTool("chromium"));
    test::TempDir root, profile;
    plat::RecordingNotifier notes;
    plat::SetNotifier(&notes);
    plat::SetProgramDirectory(root.path());
    // The page's source file is put into the temporary directory; the view later makes graph.shtml
    // from it there.
    plat::CopyFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/graph.htm", root.file("graph.htm"));

    plat::FakeClock clock;
    clock.SetLocal(2026, 3, 7, 10, 20, 0);
    plat::SetClock(&clock);
    CMainDoc doc;
    doc.m_settings.m_strWebServer = "Y";
    doc.m_settings.m_strTimeOut = "500";
    doc.m_settings.m_strTimeSpan = "12 Hours";
    doc.m_hosts[0].m_strIPAddress = "127.0.0.1";
    doc.m_hosts[0].m_strName = "loopback";
    // Declared before the view, which is given a pointer to it, so the list is destroyed after the
    // view.
    TwoRows rows;
    CPEView view {&doc};
    view.SetRows(&rows);
    view.resize(800, 600);
    // One pass and a total of 250 ms give a mean of 250, half of the 500 ms time-out, so the point
    // lies well inside the chart.
    doc.m_hosts[0].m_nPeriodPasses = 1;
    doc.m_hosts[0].m_nPeriodTotalRTT = 250;
    view.RestartChart();  // one live point at 250 ms
    // Ten minutes pass on the fake clock between the restart and the timer call, without any
    // waiting.
    clock.SetLocal(2026, 3, 7, 10, 30, 0);
    view.OnTimer();
    // Writes both the image and the page around it. They must exist before the server is asked for
    // them.
    view.WriteWebPage();
    ASSERT_TRUE(plat::FileExists(root.file("pinggrph.jpg")));
    ASSERT_TRUE(plat::FileExists(root.file("graph.shtml")));
    EXPECT_TRUE(notes.Notices().empty());

    webtest::ServerFixture server(root.path());
    ASSERT_GT(server.port(), 0);
    const std::string shot = profile.file("graph.png");
    // The browser is sent straight to the chart's page, and the window is taller than the default
    // page's to leave room for the image.
    const std::string cmd = "HOME='" + profile.path() + "' timeout 90 chromium --headless --no-sandbox --disable-gpu "
                            "--disable-quic --no-first-run --disable-background-networking "
                            "--disable-component-update --disable-sync --user-data-dir='" +
                            profile.file("data") + "' --window-size=800,700 --screenshot='" + shot + "' " +
                            server.url("/graph.shtml") + " > '" + profile.file("chromium.log") + "' 2>&1";
    ASSERT_EQ(test::Run(cmd), 0) << test::ReadFile(profile.file("chromium.log"));
    QImage img(QString::fromStdString(shot));
    ASSERT_FALSE(img.isNull());
    // The series' blue line of the chart image (JPEG: near, not exact).
    bool blue = false;
    // Both loops stop at the first match. The limits accept strong blue with little red and green,
    // since JPEG shifts the exact values.
    for (int y = 0; y < img.height() && !blue; ++y)
        for (int x = 0; x < img.width() && !blue; ++x) {
            const QRgb p = img.pixel(x, y);
            blue = qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80;
        }
    EXPECT_TRUE(blue) << "the chart image was fetched and drawn";
    // The clock and the notifier are locals of this test, so the globals are reset before they go
    // out of scope.
    plat::SetClock(nullptr);
    plat::SetProgramDirectory("");
    plat::SetNotifier(nullptr);
}

} // namespace
