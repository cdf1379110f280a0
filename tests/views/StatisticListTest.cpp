// Statistics list: the row texts from a host record, the fill by PlotIP, the page and log
// bytes, Save As, the header click and both print paths into PDF files.
#include "FittedWidth.h"
#include "views/StatisticListView.h"

#include "monitor/CommandIds.h"
#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/DefaultPrinter.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"

#include "ListDocFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPrinter>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace {

// A posted command's deadline, scaled for a busy machine.
bool PumpUntil(const std::function<bool()>& pred, int ms) { return test::PumpUntil(pred, test::ScaledMs(ms)); }

// A passed echo as the ping list counts it.
void Pass(CHostRecord& h, int rtt, const std::string& date = "03/07/2026 02:05:09 PM")
{
    // AddHost starts a host at one result, so the failures are the results less that first one and
    // less the passes. Two calls here give 3 results and 2 passes, and 3 - 1 - 2 = 0 failures.
    // Raising just one of the two counters would shift the % Fail column.
    ++h.m_nResults;
    ++h.m_nPasses;
    // The plain total feeds the mean and the running sums feed the deviation. Both must take the
    // same value, or the two columns would describe different histories.
    h.m_nTotalRTT += rtt;
    h.m_rttSums.Add(rtt);
    // The extremes are kept as texts, so they are parsed before the compare. A strict compare
    // keeps the date of the earliest pass when a later one ties with it.
    if (rtt < plat::ParseLong(h.m_strMinRTT)) {
        h.m_strMinRTT = std::to_string(rtt);
        h.m_strMinRTTDate = date;
    }
    // A separate test, not an else: the first pass has to set both ends, as the row of the single
    // 42 ms entry shows.
    if (rtt > plat::ParseLong(h.m_strMaxRTT)) {
        h.m_strMaxRTT = std::to_string(rtt);
        h.m_strMaxRTTDate = date;
    }
}

// Adds host records and a view on top of the shared document fixture. A test fills the hosts and
// settings first and then calls MakeView, because the rows are made from what the document holds
// at that moment.
class StatisticListTest : public test::ListDocFixture {
protected:
    void SetUp() override
    {
        test::ListDocFixture::SetUp();
        m_doc.m_settings.m_strWebServer = "N";
        // High enough that the few hosts of an ordinary test are all covered. The tests of the
        // limit put their own value here before they make the view.
        m_doc.m_settings.m_strPlotIP = "50";
        // The printed title block must show this name; ExpectPrinted looks for it.
        m_doc.m_settings.m_strHostName = "station-7";
    }
    void TearDown() override
    {
        // The print tests install a lambda that holds references to their local variables. It has
        // to go before the next test, or a later print would call into a finished stack frame.
        plat::SetDefaultPrinterSource(nullptr);
        test::ListDocFixture::TearDown();
    }
    // Takes the next free slot and returns a reference to the record, so the caller can add passes
    // to it before the view is made. The document must still have a free slot.
    CHostRecord& AddHost(const std::string& name, const std::string& excluded = "N")
    {
        // The count is raised here, so the address on the next line is one ahead of the slot: slot
        // 0 gets 10.0.0.1.
        CHostRecord& h = m_doc.m_hosts[static_cast<size_t>(m_doc.m_nHostCount++)];
        h.m_strIPAddress = "10.0.0." + std::to_string(m_doc.m_nHostCount);
        h.m_strName = name;
        h.m_strExcluded = excluded;
        h.m_nResults = 1;  // the ping list's fill
        return h;
    }
    // The view gets a size before its first update, and that update already fills the rows. A host
    // added afterwards needs another fill to show.
    std::unique_ptr<CStatisticListView> MakeView()
    {
        auto v = std::make_unique<CStatisticListView>(&m_doc);
        v->resize(900, 300);
        v->OnInitialUpdate();
        return v;
    }
    std::vector<std::string> Row(const CStatisticListView& v, int r)
    {
        std::vector<std::string> out;
        for (int c = 0; c < CStatisticListView::kColumns; ++c)
            out.push_back(v.GetItemText(r, c));
        return out;
    }
};

// The columns' widths as inserted, and the widest texts they may hold besides the names.
const int kWidths[] = {150, 155, 50, 155, 60, 50, 60, 50};
// One list per column, in column order. MostFitted turns them into the upper bound for a column's
// width; the name column has no sample, since its texts come from the hosts.
const std::vector<std::string> kSamples[] = {{},        {"00/00/0000 00:00:00 AM", "00/00/0000 00:00:00 PM"},
                                             {"00000"}, {"00/00/0000 00:00:00 AM", "00/00/0000 00:00:00 PM"},
                                             {"00000"}, {"00000"},
                                             {"00000"}, {"100.0"}};

TEST_F(StatisticListTest, FirstUpdateSetsColumnsPrinterAndPointer)
{
    auto v = MakeView();
    // The view registers itself in a global pointer, which other code can use to reach it while it
    // lives.
    EXPECT_EQ(g_pStatisticListView, v.get());
    ASSERT_EQ(v->GetColumnCount(), 8);
    const char* titles[] = {"Name", "Date", "Min", "Date", "Max", "Mean", "Std Dev", "% Fail"};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(v->GetColumnTitle(c), titles[c]);
        EXPECT_GE(v->GetColumnWidth(c), kWidths[c]);  // wider where the font needs it
        // The line above is the lower bound and this is the upper one: a column may grow for its
        // font, but not beyond what its widest text needs.
        EXPECT_LE(v->GetColumnWidth(c), test::MostFitted(*v, c, kWidths[c], kSamples[c]));
        // Columns 1 and 3 are the dates of the minimum and the maximum. They stand left like the
        // name, while the five number columns stand right.
        EXPECT_EQ(v->GetColumnFormat(c), c == 0 || c == 1 || c == 3 ? LVCFMT_LEFT : LVCFMT_RIGHT);
    }
    EXPECT_EQ(v->m_printer.m_szSubtitle, "Ping Statistics");
    EXPECT_EQ(v->m_printer.m_szTitle, "");
    EXPECT_EQ(v->m_printer.m_szBodyFont, "Courier New");
    EXPECT_EQ(v->m_printer.m_nTitleFontSize, 18);
    // The view is destroyed by hand so that the pointer can be checked afterwards; it must not
    // keep naming a dead view.
    v.reset();
    EXPECT_EQ(g_pStatisticListView, nullptr);
}

// Every cell shows whole in the list's font (a date keeps its seconds and suffix), also after
// the font grows; the page and the log keep their character widths.
TEST_F(StatisticListTest, ColumnsFitTheirTextsInTheListsFont)
{
    CHostRecord& h = AddHost("a-rather-long-host-name.example.test");
    // Five digits fill a number column as far as its sample does. As the first pass it sets both
    // extremes; the next one, 3, lowers the minimum alone, so the maximum keeps this date.
    Pass(h, 12345, "12/16/2026 03:08:45 PM");
    Pass(h, 3, "12/28/2026 10:58:58 AM");
    // The count is now 1 + 2 + 1 = 4 with 2 passes, so 4 - 1 - 2 = 1 failure out of 3.
    ++h.m_nResults;  // one failure: "33.3"
    auto v = MakeView();
    ASSERT_EQ(v->GetItemCount(), 1);
    // Reads the font and the widths anew at each call, so the same checks serve before and after
    // the font change.
    auto allShowWhole = [&] {
        const QFontMetrics fm(v->font());
        for (int c = 0; c < CStatisticListView::kColumns; ++c) {
            const std::string text = v->GetItemText(0, c);
            // The cell keeps 12 pixels beside its text, the first one 4 after its image.
            const int room = v->GetColumnWidth(c) - (c == 0 ? 20 : 0);
            // ShortenText gives back its input unchanged when the text fits, so equality means
            // that nothing was cut.
            EXPECT_EQ(CListViewEx::ShortenText(fm, text, room, c == 0 ? 4 : 12), text)
                << "column " << c << " of " << v->GetColumnWidth(c) << " px";
            std::vector<std::string> texts = kSamples[c];
            // The host's own text may be wider than the samples, as this long name is, so it also
            // counts towards the permitted width.
            texts.push_back(text);
            EXPECT_LE(v->GetColumnWidth(c), test::MostFitted(*v, c, kWidths[c], texts)) << "column " << c;
        }
    };
    EXPECT_EQ(v->GetItemText(0, 3), "12/16/2026 03:08:45 PM");
    allShowWhole();
    QFont big = v->font();
    big.setPointSize(big.pointSize() * 2);
    // No call asks for new widths here: the view has to refit its columns on the font change by
    // itself.
    v->setFont(big);
    allShowWhole();
    // The character widths are 25 for the name, 23 for each date and 5 for each of the five
    // numbers: 25 + 46 + 25 = 96, whatever the font.
    EXPECT_EQ(v->FixedWidthRow(0).size(), 96u);
}

// One record to build and the row it must give. The passes go through Pass, the other results are
// added to the count, and the finished texts are compared column by column.
struct RowCase {
    const char* name;
    std::vector<int> passes;
    int otherResults;      // classified results that did not pass
    long long totalRtt;    // when set, replaces the passes' sum (a mean that is not whole)
    std::vector<std::string> want;  // columns 1..7; "keep" leaves the earlier text
};

class StatisticRow : public StatisticListTest, public ::testing::WithParamInterface<RowCase> {};

// Puts a marker text into the cells before the update, so a cell that the update leaves alone can
// be told from one it writes as empty.
TEST_P(StatisticRow, WritesTheRowFromTheHostRecord)
{
    const RowCase& c = GetParam();
    CHostRecord& h = AddHost("gw");
    for (int x : c.passes)
        Pass(h, x);
    h.m_nResults += c.otherResults;
    // The cases use -1 for no replacement; a total of 0 would count as set. Changing the total
    // after the passes leaves the running sums as they were.
    if (c.totalRtt >= 0)
        h.m_nTotalRTT = c.totalRtt;
    auto v = MakeView();
    ASSERT_EQ(v->GetItemCount(), 1);
    // Starts at 1 because the name cell is compared with the host's name instead of the marker.
    for (int col = 1; col < 8; ++col)
        v->SetItemText(0, col, "keep");
    v->UpdateRow(0, 0);
    auto row = Row(*v, 0);
    EXPECT_EQ(row[0], "gw");
    for (int col = 1; col < 8; ++col)
        EXPECT_EQ(row[static_cast<size_t>(col)], c.want[static_cast<size_t>(col - 1)]) << c.name << " column " << col;
}

// The date that Pass uses by default, so a case without dates of its own expects it for both
// extremes.
const char* kD = "03/07/2026 02:05:09 PM";
// Deviations are taken around the cut mean and divided by n - 1. For 10 and 20 the mean is 15, the
// squares make 25 + 25 = 50, 50 / 1 has the root 7.07, and 7 is shown. Ten times 13 with a total
// of 129 has the mean 12, squares of 10, 10 / 9 = 1.11 and a root of 1.05, shown as 1. The last
// case has 1 + 3 + 1 = 5 results, so one failure in 4 is 25.0.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, StatisticRow,
    ::testing::Values(
        RowCase {"no pass: the share only", {}, 4, -1, {"keep", "keep", "keep", "keep", "keep", "keep", "100.0"}},
        RowCase {"one entry: no deviation", {42}, 0, -1, {kD, "42", kD, "42", "42", "", "0.0"}},
        RowCase {"10 and 20 give 7", {10, 20}, 0, -1, {kD, "10", kD, "20", "15", "7", "0.0"}},
        RowCase {"a mean of 12.9 shows 12", std::vector<int>(10, 13), 0, 129, {kD, "13", kD, "13", "12", "1", "0.0"}},
        RowCase {"5 results, 3 passes", {5, 6, 7}, 1, -1, {kD, "5", kD, "7", "6", "1", "25.0"}}));

TEST_F(StatisticListTest, OneResultSinceTheRestartGivesNoFailures)
{
    CHostRecord h;
    // With one result there is nothing to divide by once the first is left out. The date set below
    // marks a host that has passed before, so the share is 0.0; a silent host with the same count
    // but no date shows 100.0 in the other tests.
    h.m_nResults = 1;
    h.m_strMaxRTTDate = kD;  // a pass before the counters restarted
    EXPECT_EQ(ComputeStatisticRow(h).failPercent, "0.0");
    // 5 - 1 = 4 counted results and 3 passes leave one failure, 25.0.
    h.m_nResults = 5;
    h.m_nPasses = 3;
    EXPECT_EQ(ComputeStatisticRow(h).failPercent, "25.0");
}

// The running sums against the walk over the whole history: each entry read as unsigned,
// (x - m)^2 summed in double, the root cut toward zero.
TEST_F(StatisticListTest, RunningSumsMatchTheWalkOverLongHistories)
{
    // A fixed seed repeats the same histories in each run, so a failing round can be studied
    // again.
    std::mt19937 gen(20261216);
    for (int round = 0; round < 6; ++round) {
        // Even rounds draw from the wide range and odd ones from the narrow range, to try both
        // large and small sums.
        const int hi = round % 2 ? 3000 : 60000;
        std::uniform_int_distribution<int> rtt(0, hi);
        CHostRecord h;
        h.m_nResults = 1;
        std::vector<std::uint32_t> history;
        for (int i = 0; i < 100000; ++i) {
            // In round 5 every second entry is the top value, which gives a lopsided history
            // instead of an even spread.
            const int x = round == 5 && i % 2 ? hi : rtt(gen);
            history.push_back(static_cast<std::uint32_t>(x));
            Pass(h, x);
        }
        const StatisticRowTexts t = ComputeStatisticRow(h);
        // The mean is read back from its text, already cut to a whole number, because the
        // deviation is measured from that value and not from the exact mean.
        const long m = plat::ParseLong(t.mean);
        double sum = 0;
        for (std::uint32_t x : history) {
            // The difference is taken in signed 64 bits; in unsigned arithmetic an entry below the
            // mean would wrap to a huge value. The sum stays exact in a double: at most 60000
            // squared times 100000, or 3.6e14, well under 2^53.
            const double d = static_cast<double>(static_cast<long long>(x) - m);
            sum += d * d;
        }
        const int walk = static_cast<int>(std::sqrt(sum / static_cast<double>(history.size() - 1)));
        EXPECT_EQ(t.stdDev, std::to_string(walk)) << "round " << round;
        EXPECT_EQ(t.mean, std::to_string(static_cast<int>(static_cast<double>(h.m_nTotalRTT) / 100000.0)));
    }
}

// A PlotIP of 3 covers slots 0 to 2, and the excluded slot 1 takes no row, which leaves two rows.
// Slot 3 is outside although it is not excluded.
TEST_F(StatisticListTest, FillFollowsThePingListRowsOfTheFirstPlotIPSlots)
{
    AddHost("slot0");
    AddHost("slot1", "Y");
    AddHost("slot2");
    CHostRecord& s3 = AddHost("slot3");
    m_doc.m_settings.m_strPlotIP = "3";
    auto v = MakeView();
    ASSERT_EQ(v->GetItemCount(), 2);
    EXPECT_EQ(v->GetItemText(0, 0), "slot0");
    EXPECT_EQ(v->GetItemText(1, 0), "slot2");
    EXPECT_EQ(v->GetItemText(1, 7), "100.0");
    // The ping list's row of slot 3 is row 2: past the statistics rows.
    Pass(s3, 9);
    // Both rows are copied before the call, so an update that landed in a wrong row would show as
    // a difference.
    const auto before0 = Row(*v, 0), before1 = Row(*v, 1);
    v->UpdateStatisticRow(2, 3);
    EXPECT_EQ(v->GetItemCount(), 2);
    EXPECT_EQ(Row(*v, 0), before0);
    EXPECT_EQ(Row(*v, 1), before1);
}

// A PlotIP text and the number of rows it must give when no slot is empty or excluded.
struct PlotCase {
    const char* plotIP;
    int rows;
};
class StatisticPlotIP : public StatisticListTest, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(StatisticPlotIP, CoversAtMostFiftySlots)
{
    // Fills the host table to its end, so the setting and the cap of fifty alone decide the number
    // of rows.
    for (int i = 0; i < kMaxHosts; ++i)
        AddHost("h" + std::to_string(i));
    m_doc.m_settings.m_strPlotIP = GetParam().plotIP;
    auto v = MakeView();
    EXPECT_EQ(v->GetItemCount(), GetParam().rows) << GetParam().plotIP;
}
// A text that is no number and a negative one both give no rows, and 99 is cut to 50.
INSTANTIATE_TEST_SUITE_P(Settings, StatisticPlotIP,
                         ::testing::Values(PlotCase {"0", 0}, PlotCase {"abc", 0}, PlotCase {"-4", 0},
                                           PlotCase {"99", 50}, PlotCase {"7", 7}));

TEST_F(StatisticListTest, PageBytesUnderAFixedClock)
{
    // Thirty characters, five more than the name cell holds: the page and the log must end it at
    // "thirty cha".
    CHostRecord& a = AddHost("a host name of thirty chars!!!");
    ASSERT_EQ(a.m_strName.size(), 30u);
    Pass(a, 10);
    // A different minute for the second pass, so that swapping the dates of the minimum and the
    // maximum would be noticed.
    Pass(a, 20, "03/07/2026 02:06:00 PM");
    // Markup in a name, on a host without passes. It is escaped in the page, but its padding
    // counts the 9 characters typed: 9 + 16 = 25.
    AddHost("silent<b>");
    auto v = MakeView();
    v->WriteWebPage();
    const std::string page = test::ReadFile(m_home.file("pingstat.htm"));
    const std::string head =
        "<center>\n<font size=2 face=\"Courier New\"  color=#000000>\n"
        "<p><b>Last Update:</b>&nbsp03/07/2026 02:05:09 PM<br>\n</p>\n"
        "<table border=7 cellpadding=5 cellspacing=5 style=\"font-size:8pt; color:#000000; font-family:Courier New;\">\n"
        "<tr align=center>\n"
        "<th>Name<th>Date<th>Min<th>Date<th>Max<th>Mean<th>Std Dev<th>% Fail<tr>\n";
    const std::string row0 =
        "<td>a host name of thirty cha<td>03/07/2026 02:05:09 PM <td>10   <td>03/07/2026 02:06:00 PM <td>20   "
        "<td>15   <td>7    <td>0.0  <tr>\n";
    // Cells that were never given a text are still written at full width, as 5 or 23 spaces.
    const std::string sp5(5, ' '), sp23(23, ' ');
    const std::string row1 = "<td>silent&lt;b&gt;" + std::string(16, ' ') + "<td>" + sp23 + "<td>" + sp5 + "<td>" + sp23 +
                             "<td>" + sp5 + "<td>" + sp5 + "<td>" + sp5 + "<td>100.0<tr>\n";
    // The 96 characters of the row, eight cell tags of 4 and the closing 5 make 133.
    EXPECT_EQ(row0.size(), 133u);
    EXPECT_EQ(page, head + row0 + row1 + "</table>\n</font>\n</center>\n");
    EXPECT_EQ(Notices(), "");
}

TEST_F(StatisticListTest, LogLinesAndSaveAs)
{
    CHostRecord& a = AddHost("a host name of thirty chars!!!");
    Pass(a, 10);
    Pass(a, 20);
    AddHost("silent");
    auto v = MakeView();
    const std::string path = m_logs.file("Stats.TXT");
    v->SaveToFile(path);
    const std::string text = test::ReadFile(path);
    // Two lines of 96 characters, each with a carriage return and a line feed.
    ASSERT_EQ(text.size(), 2u * 98u);
    EXPECT_EQ(text.substr(0, 98),
              "a host name of thirty cha03/07/2026 02:05:09 PM 10   03/07/2026 02:05:09 PM 20   15   7    0.0  \r\n");
    // The blank cells run up to the last column: 6 + 85 = 91, and the share takes the remaining 5.
    EXPECT_EQ(text.substr(98, 91), "silent" + std::string(85, ' '));
    EXPECT_EQ(text.substr(98 + 91, 7), "100.0\r\n");
    EXPECT_EQ(Notices(), "Save Completed - " + path + "|");
    // Saving by name leaves the rows in place, while the flush clears and refills them.
    EXPECT_EQ(v->GetItemCount(), 2);

    // The flush is quiet, names the day's log and rebuilds the rows.
    m_notes.Clear();
    // An update of the document's views is what starts the flush. Its log must hold the same bytes
    // as the named save above.
    m_doc.UpdateAllViews(nullptr, 0);
    EXPECT_EQ(test::ReadFile(m_logs.file("pingstat_0307.log")), text);
    EXPECT_EQ(v->GetItemCount(), 2);
    EXPECT_EQ(v->GetItemText(0, 6), "7");
    EXPECT_EQ(Notices(), "");
    // In overwrite mode the log has one fixed name without the day.
    m_doc.m_settings.m_strOverwriteLog = "Y";
    EXPECT_EQ(v->LogPath(), m_logs.file("pingstat.log"));
}

TEST_F(StatisticListTest, NothingBeforeMonitoringAndOpenFailureStillRebuilds)
{
    Pass(AddHost("gw"), 4);
    auto v = MakeView();
    // With the flag off neither the named save nor the flush may create a file, and neither
    // reports anything.
    g_bMonitoringStarted = false;
    v->SaveToFile(m_logs.file("early.txt"));
    v->FlushToLog();
    EXPECT_FALSE(plat::FileExists(m_logs.file("early.txt")));
    EXPECT_FALSE(plat::FileExists(m_logs.file("pingstat_0307.log")));
    EXPECT_EQ(Notices(), "");

    ASSERT_EQ(v->GetItemCount(), 0) << "a flush clears the rows all the same";
    v->FillList();
    g_bMonitoringStarted = true;
    // A directory that does not exist makes the open fail. The path is still formed, so the notice
    // can name it.
    m_doc.m_settings.m_strLogFileDir = m_logs.file("missing/dir");
    v->OnUpdate(nullptr, 0);
    EXPECT_EQ(Notices(), "Open Failure - " + v->LogPath() + ": No such file or directory|");
    ASSERT_EQ(v->GetItemCount(), 1) << "the fill rebuilds the rows";
    EXPECT_EQ(v->GetItemText(0, 2), "4");
}

TEST_F(StatisticListTest, HeaderClickNeitherSortsNorMarks)
{
    // The order b, a, c is neither rising nor falling, so a sort in either direction would move b
    // from the first row.
    AddHost("b");
    AddHost("a");
    AddHost("c");
    auto v = MakeView();
    // A changed title gives the click something visible to do: the header handler writes the
    // column's own title back.
    v->SetColumnTitle(3, "changed");
    emit v->header()->sectionClicked(0);
    // Clicked twice, since a sorting list would turn its order round on the second click.
    emit v->header()->sectionClicked(0);
    EXPECT_EQ(v->GetItemText(0, 0), "b");
    EXPECT_EQ(v->GetItemText(2, 0), "c");
    EXPECT_EQ(v->GetColumnTitle(3), "Date");
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(v->HasColumnImage(c));
}

// --- printing

std::string PdfText(const std::string& pdf)
{
    // A failed tool run leaves this text empty, and the searches in ExpectPrinted then fail and
    // show it.
    std::string out;
    test::Run("pdftotext -layout '" + pdf + "' -", &out);
    return out;
}

bool PdfLandscape(const std::string& pdf)
{
    std::string info;
    // The sed call reduces the size line to two numbers, width and height in points. If the line
    // is absent, sscanf reads fewer than two and the answer is false.
    test::Run("pdfinfo '" + pdf + "' | sed -n 's/^Page size: *\\([0-9.]*\\) x \\([0-9.]*\\).*/\\1 \\2/p'", &info);
    double w = 0, h = 0;
    return std::sscanf(info.c_str(), "%lf %lf", &w, &h) == 2 && w > h;
}

void ExpectPrinted(const std::string& pdf)
{
    // A fatal failure here leaves this helper alone; the test that called it goes on with its next
    // line.
    ASSERT_TRUE(plat::FileExists(pdf));
    EXPECT_TRUE(PdfLandscape(pdf));
    const std::string text = PdfText(pdf);
    // The title block names the station and the day, as every list's printout does.
    for (const char* want : {"Ping Statistics", "Host Name: station-7", "Date: 03/07/2026 02:05 PM", "Name", "Min",
                             "Max", "Mean", "Std Dev", "% Fail", "gateway", "100.0", "Page : 1"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST_F(StatisticListTest, BothPrintPathsGiveLandscapePdfs)
{
    // Checked first, so that missing PDF tools are reported as such and not as a faulty printout.
    ASSERT_EQ(test::Run("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null"), 0);
    m_doc.m_strPrintFontName = "DejaVu Sans Mono";
    m_doc.m_nPrintFontSize = 10;
    // One host with a pass and one without, so the printout has a normal row and a 100.0.
    Pass(AddHost("gateway"), 3);
    AddHost("silent");
    auto v = MakeView();

    const std::string own = m_logs.file("own.pdf");
    int dialogs = 0;
    // Stands in for the print dialog: it sends the printer's output to a PDF file and answers
    // true, so the printing goes ahead with no one at the screen.
    v->m_printer.m_printDialog = [&](QPrinter& p, QWidget*) {
        ++dialogs;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(own));
        return true;
    };
    v->PrintList();
    EXPECT_EQ(dialogs, 1);
    ExpectPrinted(own);

    // The daily reset's way: a posted print command, the default printer, no dialog.
    const std::string framework = m_logs.file("framework.pdf");
    int asked = 0;
    // Stands in for the system's default printer. Its counter shows that the posted command asked
    // for it, and the dialog counter must stay at 1.
    plat::SetDefaultPrinterSource([&](QPrinter& p) {
        ++asked;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(framework));
        return true;
    });
    // Posting only queues the command; the print runs when the wait below pumps the messages.
    ASSERT_TRUE(plat::PostMessage(v.get(), WM_COMMAND_MSG, ID_FILE_PRINT, 1));
    ASSERT_TRUE(PumpUntil([&] { return asked == 1 && plat::FileExists(framework); }, 5000));
    EXPECT_EQ(dialogs, 1);
    ExpectPrinted(framework);
    EXPECT_EQ(Notices(), "");
}

TEST_F(StatisticListTest, PostedPrintWithoutDefaultPrinterDoesNothing)
{
    AddHost("gateway");
    auto v = MakeView();
    int asked = 0;
    // Answers that there is no default printer. The command must then give up quietly and not fall
    // back on the dialog.
    plat::SetDefaultPrinterSource([&](QPrinter&) {
        ++asked;
        return false;
    });
    int dialogs = 0;
    v->m_printer.m_printDialog = [&](QPrinter&, QWidget*) { return ++dialogs, false; };
    ASSERT_TRUE(plat::PostMessage(v.get(), WM_COMMAND_MSG, ID_FILE_PRINT, 1));
    ASSERT_TRUE(PumpUntil([&] { return asked == 1; }, 5000));
    // Pumps a little longer after the printer was asked for, so that a dialog opened late would
    // still be counted.
    WaitPumpingMessages(20);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(Notices(), "");
}

} // namespace
