// The two views behind a real monitoring run in the test network: the loopback host answers,
// the silent host never does. The page, the day's log after a save and the alert table.
#include "views/GraphAlertView.h"
#include "views/StatisticListView.h"

#include "monitor/AppLinks.h"
#include "monitor/CycleIcmpPinger.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include "TestNet.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

using namespace test;

namespace {

// Runs real monitoring inside a test network namespace and follows an answering host and a silent
// one through each output. The fixture enters the namespace and installs a recording notifier; the
// test then writes a configuration, opens it, builds the views and posts the start message. From
// there it pumps events until the statistics page and the alert table show the expected results,
// with time limits scaled by ScaledMs. A save finally stops the monitoring, after which the log
// and the reset views are checked.
bool PumpUntil(const std::function<bool()>& pred, int ms) { return test::PumpUntil(pred, test::ScaledMs(ms), 10); }

// Drops the alpha part of a pixel so that it compares equal to an RGB value.
COLORREF Ref(QRgb v) { return RGB(qRed(v), qGreen(v), qBlue(v)); }

// The page's row that starts with the name, split into its eight cells ("" when none).
std::vector<std::string> PageRow(const std::string& page, const std::string& name)
{
    // Matches the start of a cell, since names may be padded. The first hit wins, so no test
    // host's name should be the beginning of another's.
    const size_t at = page.find("<td>" + name);
    if (at == std::string::npos)
        return {};
    // In the last row there is no further "<tr>"; the length then becomes huge and substr simply
    // stops at the end of the page.
    const size_t end = page.find("<tr>\n", at);
    std::vector<std::string> cells;
    std::string rest = page.substr(at, end - at);
    size_t p = 0;
    while ((p = rest.find("<td>", p)) != std::string::npos) {
        const size_t next = rest.find("<td>", p + 4);
        // Cells have no closing tag, so each runs to the next "<td>" or the end of the row,
        // padding included: "<td>loop <td>0 " gives "loop " and "0 ".
        cells.push_back(rest.substr(p + 4, next == std::string::npos ? std::string::npos : next - p - 4));
        p += 4;
    }
    return cells;
}

// The trailing space belongs to the field: 10 characters of date, a space, 8 of time, a space, AM
// or PM and the space make 23, the width cut from the log below.
const std::regex kDate(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M )");

class StatsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs, so it must cope with
        // views and a scope that were never created.
        ASSERT_TRUE(IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_net.ok()) << m_net.error();
        // The whole test lives in the client's namespace: its loopback and its route to the silent host.
        m_scope = std::make_unique<NetnsScope>(m_net.client());
        ASSERT_TRUE(m_scope->ok());
        setenv("TOLVANE_HOME", m_dir.path().c_str(), 1);
        plat::SetNotifier(&m_notes);
        g_bMonitoringStarted = false;
    }
    void TearDown() override
    {
        // The views go first, while the document and its global pointer are still there; the
        // namespace is left last, after everything that ran inside it.
        m_list.reset();
        m_alert.reset();
        m_stats.reset();
        g_pMainDoc = nullptr;
        g_bMonitoringStarted = false;
        plat::SetNotifier(nullptr);
        unsetenv("TOLVANE_HOME");
        m_scope.reset();
    }
    // The log directory is the temporary one, which is where the test looks for the page. Entry
    // order fixes the indexes used throughout: host 0 is the loopback, host 1 the silent address.
    std::string Config() const
    {
        std::ostringstream t;
        t << "[Configuration]\nHostName=e2e\nTimeInterval=0 Seconds\nRetry=1\nTimeOut=300\nLogEntry=50\n"
          << "PlotIP=50\nSound=N\nEMail=N\nSMSText=N\nRunProgram=N\nPager=N\nRemote=N\nWebServer=N\n"
          << "WebPageOnly=Y\nContinuousLoop=Y\nOverwriteLog=N\nCheckService=N\nCheckBandwidth=N\n"
          << "LogFileDir=" << m_dir.path() << "\n"
          << "[IPAddress]\nIP000=127.0.0.1~loop~N~0~0~Normal\n"
          << "IP001=" << TestNet::kSilentAddr << "~silent~N~0~0~Normal\n";
        return t.str();
    }
    std::string Status(long row)
    {
        CGridCell cell;
        m_alert->Grid().GetCellData(3, row, &cell);
        std::string t;
        cell.GetText(t);
        return t;
    }
    // Returns the most frequent colour among 81 pixels at the centre of the status cell. It does
    // not repaint, so the caller redraws the grid first.
    COLORREF Drawn(long row)
    {
        CGraphAlertGrid& g = m_alert->Grid();
        RECT rc;
        g.GetCellRect(3, row, &rc);
        const QImage& img = g.GetCellArea().GetBacking();
        std::map<COLORREF, int> counts;
        const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x)
                ++counts[Ref(img.pixel(x, y))];
        // The loops above have counted at least one pixel, so the map is not empty and the result
        // can be dereferenced.
        auto best = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        return best->first;
    }

    TestNet m_net;
    std::unique_ptr<NetnsScope> m_scope;
    TempDir m_dir;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    std::unique_ptr<CPingListView> m_list;
    std::unique_ptr<CStatisticListView> m_stats;
    std::unique_ptr<CGraphAlertFormView> m_alert;
};

TEST_F(StatsEndToEnd, LoopAndSilentHostThroughPageLogAndAlertTable)
{
    const std::string tln = m_dir.file("e2e.tln");
    WriteFile(tln, Config());
    ASSERT_TRUE(m_doc.OnOpenDocument(tln));
    // As at start-up: the ping list first, then the other views.
    m_list = std::make_unique<CPingListView>(&m_doc, nullptr, std::make_unique<CCycleIcmpPinger>());
    // The returned handle is held in a local, so it is gone before TearDown destroys the list.
    auto monitor = MonitorControls().Add(m_list.get());  // the document's save stops it, as in the program
    m_list->SetTickInterval(20);
    m_list->resize(800, 200);
    m_list->OnInitialUpdate();
    m_stats = std::make_unique<CStatisticListView>(&m_doc);
    m_stats->OnInitialUpdate();
    m_alert = std::make_unique<CGraphAlertFormView>(&m_doc);
    m_alert->resize(600, 200);
    m_alert->OnInitialUpdate();
    m_alert->show();
    ASSERT_EQ(m_stats->GetItemCount(), 2);
    ASSERT_EQ(m_alert->Grid().MonitoredRows(), 2);

    plat::PostMessage(m_list.get(), WM_PING_START);
    const std::string pagePath = m_dir.file("pingstat.htm");
    std::string page;
    const bool ran = PumpUntil(
        [&] {
            // Monitoring changes the host table while this predicate polls it, so the counters are
            // read under the table's lock.
            std::lock_guard lock(HostTableLock());
            if (m_doc.m_hosts[0].m_nPasses < 3 || m_doc.m_hosts[1].m_nResults < 3)
                return false;
            page = ReadFile(pagePath);
            const auto loop = PageRow(page, "loop"), silent = PageRow(page, "silent");
            // The counters can be ahead of the page, so a page with a missing or incomplete row
            // just means another try. The rfind call with position 0 is a starts-with test.
            return loop.size() == 8 && silent.size() == 8 && loop[6].rfind("0 ", 0) == 0;
        },
        30000);
    ASSERT_TRUE(ran) << page;

    // Parses the page that the last, successful poll left behind; it is not read again, so later
    // rounds cannot change what is checked.
    const auto loop = PageRow(page, "loop"), silent = PageRow(page, "silent");
    EXPECT_TRUE(std::regex_match(loop[1], kDate)) << loop[1];
    EXPECT_TRUE(std::regex_match(loop[3], kDate)) << loop[3];
    EXPECT_EQ(loop[2], "0    ");  // loopback answers within the millisecond
    EXPECT_EQ(loop[5], "0    ");
    EXPECT_EQ(loop[7], "0.0  ");
    // With no reply there is nothing to show, but cells 1 to 6 must still be filled with blanks to
    // their full column width.
    for (int c = 1; c < 7; ++c)
        EXPECT_EQ(silent[static_cast<size_t>(c)], std::string(static_cast<size_t>(CStatisticListView::kFieldWidths[c]), ' '))
            << c;
    EXPECT_EQ(silent[7], "100.0");

    // While monitoring runs: the answering host passes on green, the silent one fails on red.
    ASSERT_TRUE(PumpUntil([&] { return Status(0) == "Pass" && Status(1) == "Fail"; }, 5000));
    m_alert->Grid().RedrawAll();
    QApplication::processEvents();
    EXPECT_EQ(Drawn(0), RGB(0, 128, 0));
    EXPECT_EQ(Drawn(1), RGB(255, 0, 0));
    EXPECT_TRUE(m_alert->grab().toImage().save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) +
                                                                      "/alert-table-monitoring.png")));

    // A save stops monitoring and reloads: the rows reach the day's log, the table resets.
    const std::string log = m_doc.DailyLogPath("pingstat");
    ASSERT_TRUE(m_doc.OnSaveDocument(tln));
    // With the worker ended, no further round can alter the log or the tables while they are
    // checked.
    EXPECT_FALSE(m_list->WorkerAlive());
    const std::string text = ReadFile(log);
    // A record is 98 bytes: 25 for the name, 66 for the six middle fields, 5 for the last field
    // and 2 for the line end. The second record therefore starts at offset 98.
    ASSERT_EQ(text.size(), 2u * 98u) << log << "\n" << text;
    EXPECT_EQ(text.substr(0, 4), "loop");
    EXPECT_TRUE(std::regex_match(text.substr(25, 23), kDate));
    EXPECT_EQ(text.substr(91, 7), "0.0  \r\n");
    EXPECT_EQ(text.substr(98, 6), "silent");
    EXPECT_EQ(text.substr(98 + 25, 66), std::string(66, ' '));
    EXPECT_EQ(text.substr(98 + 91, 7), "100.0\r\n");
    // The loopback host read "Pass" before the save, so "Fail" in both rows shows that the table
    // was refilled.
    for (long r = 0; r < 2; ++r)
        EXPECT_EQ(Status(r), "Fail") << r;
    EXPECT_EQ(m_stats->GetItemText(0, 1), "");
    EXPECT_EQ(m_stats->GetItemText(0, 7), "100.0");
    // Any message shown during the run fails the test; ADD_FAILURE does not stop the loop, so
    // every text is reported.
    for (const auto& n : m_notes.Notices())
        ADD_FAILURE() << "message: " << n.text;
}

} // namespace
