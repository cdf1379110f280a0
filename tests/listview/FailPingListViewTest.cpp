// Pass/fail event list: row limit, log lines, page bytes, sort keys.
#include "FittedWidth.h"
#include "monitor/FailPingListView.h"
#include "monitor/ListReports.h"
#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/TextCells.h"

#include "ListDocFixture.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QFontMetrics>
#include <QPrinter>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives the pass/fail list through its document and checks what comes out: list cells, log file
// bytes, web pages, notices and a printed PDF. A test adjusts the settings in m_doc, makes a view
// with MakeView, feeds it through AddEntry and compares files in the temporary folders byte for
// byte. The expected names and times rest on a clock standing at 03/07/2026 02:05:09 PM. The sort
// direction and the monitoring flag are globals shared with the view, so tests that depend on them
// set them first.
class FailListTest : public test::ListDocFixture {
protected:
    void SetUp() override
    {
        // Goes first, so that the settings below are laid over whatever the base fixture sets up.
        test::ListDocFixture::SetUp();
        m_doc.m_settings.m_strLogEntry = "50";
        // With the web server off, writing the page produces pingfail.htm alone; tests of the
        // served pages switch it on themselves.
        m_doc.m_settings.m_strWebServer = "N";
        m_doc.m_settings.m_strHostName = "station-7";
        // A global that header clicks change, so without this a sort in one test would reach into
        // the next.
        g_bFailListSortAscending = false;
    }
    std::unique_ptr<CFailPingListView> MakeView()
    {
        // The tests that vary the row limit set it before this call. The log folder can change
        // later, because LogPath reads the settings when it is asked.
        auto v = std::make_unique<CFailPingListView>(&m_doc);
        v->OnInitialUpdate();
        return v;
    }
    std::string TodayLog() const { return m_logs.file("pingfail_0307.log"); }
};

std::string Ip(int i) { return "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

// Reads the cells in the order shown, so a comparison checks the sort order as well as the
// contents.
std::vector<std::string> Column(const CFailPingListView& v, int col)
{
    std::vector<std::string> out;
    for (int r = 0; r < v.GetItemCount(); ++r)
        out.push_back(v.GetItemText(r, col));
    return out;
}

TEST_F(FailListTest, FirstUpdateSetsColumnsPointerAndPrinter)
{
    auto v = MakeView();
    EXPECT_EQ(g_pFailPingListView, v.get());
    ASSERT_EQ(v->GetColumnCount(), 6);
    const char* titles[] = {"IP Address", "Name", "Date", "Priority", "Fail", "Comments"};
    const int widths[] = {135, 125, 160, 75, 60, 85};
    // Sample texts per column, from which MostFitted works out the upper bound for a width; the
    // widths above are the lower bound. An empty set means the column has no sample text to fit.
    const std::vector<std::string> texts[] = {{"000.000.000.000"}, {}, {"00/00/0000 00:00:00 AM", "00/00/0000 00:00:00 PM"},
                                              {"High", "Normal", "Low", "Zero"}, {"X"}, {}};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(v->GetColumnTitle(c), titles[c]);
        EXPECT_GE(v->GetColumnWidth(c), widths[c]);  // wider where the font needs it
        EXPECT_LE(v->GetColumnWidth(c), test::MostFitted(*v, c, widths[c], texts[c]));
        EXPECT_EQ(v->GetColumnFormat(c), c == 4 ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
    EXPECT_EQ(v->m_printer.m_szSubtitle, "Request Pass/Fail");
    EXPECT_EQ(v->m_printer.m_szBodyFont, "Courier New");
    EXPECT_EQ(v->m_printer.m_nBodyFontSize, 18);
    // Destroying the view has to clear the global pointer, or later users would follow it into
    // freed memory.
    v.reset();
    EXPECT_EQ(g_pFailPingListView, nullptr);
}

TEST_F(FailListTest, FiftySecondAlertFlushesFiftyOneRowsAndLaterFlushesAppend)
{
    auto v = MakeView();
    // A limit of 50 lets 51 rows stand. The 52nd entry finds the list full, sends the 51 to the
    // log and then becomes the first row of the emptied list.
    for (int i = 0; i < 51; ++i)
        v->AddEntry(STATUS_FAIL, CMainDoc::GetDateTimeString(true), Ip(i), "host", "c", "1");
    EXPECT_EQ(v->GetItemCount(), 51);
    EXPECT_EQ(test::ReadFile(TodayLog()), "");  // only the first update's empty flush so far
    v->AddEntry(STATUS_PASS, CMainDoc::GetDateTimeString(true), "10.9.9.9", "after", "", "2");
    EXPECT_EQ(v->GetItemCount(), 1);
    EXPECT_EQ(v->GetItemText(0, 0), "10.9.9.9");
    std::string log = test::ReadFile(TodayLog());
    // A row takes 102 bytes: cells of 16, 25, 23, 6, 5 and 25 characters make 100, and the line
    // end adds 2.
    EXPECT_EQ(log.size(), 51u * 102u);
    EXPECT_EQ(log.substr(0, 16), "10.0.0.1        ");
    for (size_t at = 0; at < log.size(); at += 102)
        EXPECT_EQ(log.substr(at + 100, 2), "\r\n");
    EXPECT_EQ(Notices(), "");  // a flush never shows the completion message

    // Earlier events of the day stay in the log.
    for (int i = 0; i < 51; ++i)
        v->AddEntry(STATUS_FAIL, CMainDoc::GetDateTimeString(true), Ip(i), "host", "c", "1");
    log = test::ReadFile(TodayLog());
    EXPECT_EQ(log.size(), 102u * 102u);
    EXPECT_EQ(log.substr(51 * 102, 16), "10.9.9.9        ");
}

// The setting as the user's text and the row limit the view should read from it.
struct LogEntryCase {
    const char* setting;
    int limit;
};
class LogEntryLimit : public FailListTest, public ::testing::WithParamInterface<LogEntryCase> {};

// The list holds LogEntry + 1 rows; a text that is no number, or a negative one, counts as 0.
TEST_P(LogEntryLimit, HoldsLimitPlusOne)
{
    // Has to come before MakeView, so the view starts with the limit under test.
    m_doc.m_settings.m_strLogEntry = GetParam().setting;
    auto v = MakeView();
    EXPECT_EQ(v->GetLogEntry(), GetParam().limit);
    for (int i = 0; i < GetParam().limit + 1; ++i)
        v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", Ip(i), "h", "", "1");
    EXPECT_EQ(v->GetItemCount(), GetParam().limit + 1);
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.1.1.1", "h", "", "1");
    EXPECT_EQ(v->GetItemCount(), 1);
    // Only the rows held before the last entry are in the log. For "2x" the limit is 2, so three
    // rows, 306 bytes, are written and the fourth stays in the list; for a limit of 0 it is one
    // row.
    EXPECT_EQ(test::ReadFile(TodayLog()).size(), static_cast<size_t>(GetParam().limit + 1) * 102u);
}
INSTANTIATE_TEST_SUITE_P(Settings, LogEntryLimit,
                         ::testing::Values(LogEntryCase {"3", 3}, LogEntryCase {"abc", 0}, LogEntryCase {"-5", 0},
                                           LogEntryCase {"", 0}, LogEntryCase {"2x", 2}));

TEST_F(FailListTest, SaveAsWritesFixedWidthLinesAndShowsThePath)
{
    auto v = MakeView();
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "192.168.100.200", "A very long host name that is cut",
                " Mail Failed Pager Failed Sound Failed", "10");
    v->AddEntry(STATUS_PASS, "03/07/2026 02:06:00 PM", "10.0.0.1", "gw", "", "1");
    ::mkdir(m_logs.file("Saved").c_str(), 0755);
    const std::string path = m_logs.file("Saved/Events.TXT");
    // Old content is put there because Save As replaces a file, whereas a flush to the day's log
    // appends.
    test::WriteFile(path, "old content that is replaced whole\r\n");
    v->SaveToFile(path);
    // The name is cut at 25 characters, while the comment in the last cell runs past its 25. The
    // passed row has five blanks where the failed one has its X.
    const std::string expected =
        "192.168.100.200 A very long host name tha03/07/2026 02:05:09 PM 10    X     Mail Failed Pager Failed Sound Failed\r\n"
        "10.0.0.1        gw                       03/07/2026 02:06:00 PM 1                                   \r\n";
    EXPECT_EQ(test::ReadFile(path), expected);
    EXPECT_EQ(Notices(), "Save Completed - " + path + "|");
    EXPECT_EQ(v->GetItemCount(), 2);  // Save As keeps the list
}

// Cells are counted in characters like every other page and log: a name with accents keeps
// its column as wide as a plain one.
TEST_F(FailListTest, CellsCountCharactersNotBytes)
{
    auto v = MakeView();
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "r\xC3\xA9seau-\xC3\xA9t\xC3\xA9", "", "1");
    const std::string path = m_logs.file("accents.txt");
    v->SaveToFile(path);
    // The name has 10 characters in 13 bytes, as each accented letter takes two in UTF-8. Padding
    // to 25 characters therefore adds 15 spaces; counting bytes would add 12 and shift the cells
    // after it.
    EXPECT_EQ(test::ReadFile(path), "10.0.0.1        r\xC3\xA9seau-\xC3\xA9t\xC3\xA9" + std::string(15, ' ') +
                                         "03/07/2026 02:05:09 PM 1     X    " + std::string(25, ' ') + "\r\n");
    v->WriteWebPage();
    EXPECT_NE(test::ReadFile(m_home.file("pingfail.htm")).find("<td>r\xC3\xA9seau-\xC3\xA9t\xC3\xA9" + std::string(15, ' ') + "<td>"),
              std::string::npos);
}

TEST_F(FailListTest, SavesWaitForMonitoringAndReportOpenFailure)
{
    auto v = MakeView();
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "gw", "", "1");
    // Before monitoring has started, neither way of saving writes a file or shows a notice.
    g_bMonitoringStarted = false;
    v->SaveToFile(m_logs.file("early.txt"));
    v->FlushToLog();
    EXPECT_FALSE(plat::FileExists(m_logs.file("early.txt")));
    EXPECT_EQ(test::ReadFile(TodayLog()), "");
    EXPECT_EQ(v->GetItemCount(), 0);  // a flush still empties the list
    EXPECT_EQ(Notices(), "");

    g_bMonitoringStarted = true;
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "gw", "", "1");
    // The folder does not exist, so opening the log fails and the notice carries the system's own
    // reason.
    m_doc.m_settings.m_strLogFileDir = m_logs.file("missing/dir");
    v->FlushToLog();
    EXPECT_EQ(Notices(), "Open Failure - " + v->LogPath() + ": No such file or directory|");
    EXPECT_EQ(v->GetItemCount(), 1) << "a failed flush keeps its rows";
    // The next flush that can write takes them.
    m_doc.m_settings.m_strLogFileDir = m_logs.path();
    v->FlushToLog();
    EXPECT_EQ(v->GetItemCount(), 0);
    // One row of 102 bytes: the failed attempt left nothing behind, and the retry wrote the row
    // once.
    EXPECT_EQ(test::ReadFile(TodayLog()).size(), 102u);

    // Save As right after a flush still says so.
    m_notes.Clear();
    // The notices were cleared just above, since the earlier open failure would otherwise still
    // stand in front of the text expected here.
    v->SaveToFile(m_logs.file("Empty.TXT"));
    EXPECT_EQ(test::ReadFile(m_logs.file("Empty.TXT")), "");
    EXPECT_EQ(Notices(), "Save Completed - " + m_logs.file("Empty.TXT") + "|");
}

// The alert notes only grow: the last column reaches the day's log and the page whole, and
// the five before it keep their widths.
TEST_F(FailListTest, CommentsReachTheLogAndThePageWhole)
{
    auto v = MakeView();
    // At 38 characters this is longer than the 25 of its cell, which the log and the page must not
    // cut.
    const std::string notes = " Sound Failed Mail Failed Pager Failed";
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "gw", notes, "1");
    v->AddEntry(STATUS_PASS, "03/07/2026 02:06:00 PM", "10.0.0.2", "db", " Run Failed", "2");
    v->WriteWebPage();
    const std::string page = test::ReadFile(m_home.file("pingfail.htm"));
    EXPECT_NE(page.find("<td>03/07/2026 02:05:09 PM <td>1     <td>X    <td>" + notes + "<tr>\n"), std::string::npos)
        << page;
    // A shorter note is still padded: " Run Failed" has 11 characters, so 14 spaces follow. The
    // row passed, so its fail cell is blank although it has a note.
    EXPECT_NE(page.find("<td>     <td> Run Failed" + std::string(14, ' ') + "<tr>\n"), std::string::npos) << page;
    v->FlushToLog();
    EXPECT_EQ(test::ReadFile(TodayLog()),
              "10.0.0.1        gw                       03/07/2026 02:05:09 PM 1     X    " + notes + "\r\n"
              "10.0.0.2        db                       03/07/2026 02:06:00 PM 2          " + " Run Failed" +
                  std::string(14, ' ') + "\r\n");
}

// A log that cannot be written keeps the rows for a later flush, but never more than the
// bound: the oldest go first, the message pane counts them, and a flush that works starts
// the count again.
TEST_F(FailListTest, UnwritableLogKeepsTheBoundAndCountsTheDroppedRows)
{
    test::MessagePaneTexts panes;
    // A limit of 3 lets four rows stand, which is the bound the rest of the test counts with.
    m_doc.m_settings.m_strLogEntry = "3";
    auto v = MakeView();
    // Set after MakeView, so the view's first flush still finds a folder that exists.
    m_doc.m_settings.m_strLogFileDir = m_logs.file("missing/dir");
    const std::string log = v->LogPath();
    // The first four entries fit. h4 and h5 each set off a flush that fails, and each pushes out
    // the oldest row, so h2 to h5 remain and two have been dropped.
    for (int i = 0; i < 6; ++i)
        v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", Ip(i), "h" + std::to_string(i), "", "1");
    // Sorted the other way round: the oldest still go first, and the keys follow their rows.
    emit v->header()->sectionClicked(1);
    // The click has left the rows as h5, h4, h3, h2, so the oldest is now at the bottom. Four more
    // entries must still push out h2 to h5 by age, not by position.
    for (int i = 6; i < 10; ++i)
        v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", Ip(i), "h" + std::to_string(i), "", "1");
    EXPECT_EQ(v->GetItemCount(), 4);
    // The view's own rows and the items on screen are counted separately and have to stay in step,
    // or a sort would use the wrong keys.
    EXPECT_EQ(v->GetRowCount(), 4);
    // Ten entries less the four that are held.
    EXPECT_EQ(v->GetDroppedRows(), 6);
    EXPECT_EQ(panes.Last(), log + " cannot be written: 6 oldest rows dropped");
    emit v->header()->sectionClicked(1);
    // The second click on the same column turns the order to ascending, and the third turns it
    // back. Names and addresses are both checked, to show that whole rows move.
    EXPECT_EQ(Column(*v, 1), (std::vector<std::string> {"h6", "h7", "h8", "h9"}));
    emit v->header()->sectionClicked(1);
    EXPECT_EQ(Column(*v, 1), (std::vector<std::string> {"h9", "h8", "h7", "h6"}));
    EXPECT_EQ(Column(*v, 0), (std::vector<std::string> {Ip(9), Ip(8), Ip(7), Ip(6)}));
    // The log may exist from the first, empty flush; what matters is that none of the held rows
    // has reached it.
    EXPECT_FALSE(plat::FileExists(TodayLog()) && test::ReadFile(TodayLog()).find(Ip(9)) != std::string::npos);

    // The log is back: the rows the list holds go there as shown, and the count starts again.
    m_doc.m_settings.m_strLogFileDir = m_logs.path();
    // The list is full again, so this entry sets off a flush that now works: the four held rows
    // are written and h10 is left alone in the list.
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", Ip(10), "h10", "", "1");
    EXPECT_EQ(v->GetItemCount(), 1);
    EXPECT_EQ(v->GetDroppedRows(), 0);
    EXPECT_EQ(test::ReadFile(TodayLog()).size(), 4u * 102u);
    // The rows were last sorted descending, so the log starts with the address of h9 and not with
    // the oldest row.
    EXPECT_EQ(test::ReadFile(TodayLog()).substr(0, 16), plat::FixedCell(Ip(9), 16));
}

// The gate is the caller's: the lists pass whether monitoring has run, a report that is
// always made anew passes true.
TEST_F(FailListTest, ListRowsWriteByTheirCallersGate)
{
    g_bMonitoringStarted = false;
    const std::string path = m_logs.file("report.log");
    // A false gate writes nothing, returns false and does not even create the file.
    EXPECT_FALSE(WriteListRows(false, path, "row\r\n", true, false));
    EXPECT_FALSE(plat::FileExists(path));
    // The global flag is still off here, so a write that succeeds shows that the function goes by
    // its argument alone. The second call adds to the file instead of replacing it.
    EXPECT_TRUE(WriteListRows(true, path, "row\r\n", true, false));
    EXPECT_TRUE(WriteListRows(true, path, "row\r\n", true, false));
    EXPECT_EQ(test::ReadFile(path), "row\r\nrow\r\n");
    EXPECT_EQ(Notices(), "");
}

TEST_F(FailListTest, DocumentUpdateFlushesToLog)
{
    auto v = MakeView();
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "gw", "", "1");
    // The update reaches the view through the document, and the view answers with a flush: the
    // list empties and its one row is in the log.
    m_doc.UpdateAllViews(nullptr, 0);
    EXPECT_EQ(v->GetItemCount(), 0);
    EXPECT_EQ(test::ReadFile(TodayLog()).size(), 102u);
    v.reset();
    m_doc.UpdateAllViews(nullptr, 0);  // a destroyed view has left the document
}

// A message box lets events in; one added while the flush reports its failure is kept.
class AddingNotifier : public plat::INotifier {
public:
    int Show(const plat::Notice& n) override
    {
        // Recorded before the entry is added, so the size test below is true for the first message
        // only. A further message caused by that entry would then be recorded without adding
        // another.
        texts.push_back(n.text);
        if (view && texts.size() == 1)
            view->AddEntry(STATUS_FAIL, "03/07/2026 02:06:00 PM", "10.0.0.99", "late", "", "1");
        return plat::IDOK;
    }
    // Not owned. While it is null the notifier only records.
    CFailPingListView* view = nullptr;
    std::vector<std::string> texts;
};

TEST_F(FailListTest, EventAddedDuringFlushMessageIsKept)
{
    auto v = MakeView();
    AddingNotifier adding;
    // Takes the place of the fixture's notifier, which is put back at the end because this one is
    // a local that goes away with the test.
    plat::SetNotifier(&adding);
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "gw", "", "1");
    m_doc.m_settings.m_strLogFileDir = m_logs.file("missing");
    // Set once the first row is in place, so the late entry can come only from the message that
    // FlushToLog shows.
    adding.view = v.get();
    v->FlushToLog();
    // Just one message: adding an entry while the box is open does not start another flush that
    // fails.
    EXPECT_EQ(adding.texts, (std::vector<std::string> {"Open Failure - " + v->LogPath() + ": No such file or directory"}));
    // The rows that failed to go stay, and so does the one added while the box was open.
    ASSERT_EQ(v->GetItemCount(), 2);
    EXPECT_EQ(v->GetItemText(0, 0), "10.0.0.1");
    EXPECT_EQ(v->GetItemText(1, 0), "10.0.0.99");
    // The late entry has to be in the view's own rows as well as on screen.
    EXPECT_EQ(v->GetRowCount(), 2);
    plat::SetNotifier(&m_notes);
}

TEST_F(FailListTest, OverwriteLogUsesOneName)
{
    m_doc.m_settings.m_strOverwriteLog = "Y";
    auto v = MakeView();
    // With overwriting on, the name carries no date, so the same file serves for every day.
    EXPECT_EQ(v->LogPath(), m_logs.file("pingfail.log"));
    m_doc.m_settings.m_strLogFileDir = "";
    m_doc.m_settings.m_strOverwriteLog = "N";
    // The same view follows both changes. An empty log folder falls back to the home folder, and
    // the dated name returns.
    EXPECT_EQ(v->LogPath(), m_home.file("pingfail_0307.log"));
}

// Compared byte for byte, line ends and unclosed tags included. The table has two columns more
// than the list, # and Status, and the time is that of the fixture's clock.
const char* const kPageHead =
    "<center>\n"
    "<font size=2 face=\"Courier New\"  color=#000000>\n"
    "<p><b>Last Update:</b>&nbsp03/07/2026 02:05:09 PM<br>\n"
    "</p>\n"
    "<table border=7 cellpadding=5 cellspacing=5 style=\"font-size:8pt; color:#000000; font-family:Courier New;\">\n"
    "<tr align=center>\n"
    "<th>#<th>Status<th>IP Address<th>Name<th>Date<th>Priority<th>Fail<th>Comments<tr>\n";
const char* const kPageTail = "</table>\n</font>\n</center>\n";

TEST_F(FailListTest, PageBytesNewestFirst)
{
    auto v = MakeView();
    v->WriteWebPage();
    // An empty list still gives a complete page, the head directly followed by the tail.
    EXPECT_EQ(test::ReadFile(m_home.file("pingfail.htm")), std::string(kPageHead) + kPageTail);

    v->AddEntry(STATUS_PASS, "03/07/2026 02:00:00 PM", "10.0.0.1", "gw", "", "1");
    // The name holds the characters that HTML needs escaped. It is padded by its 6 original
    // characters, so 19 spaces follow, and the longer entities do not count towards the 25.
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:01:00 PM", "10.0.0.2", "<b>&co", " Mail Failed", "2");
    v->AddEntry(STATUS_SCHEDULE_OFF, "03/07/2026 02:02:00 PM", "10.0.0.3", "off", "", "3");
    v->WriteWebPage();
    // The last entry comes first and keeps its number, right-aligned to three places. Passed and
    // failed rows get a picture, while a row with the schedule off has four spaces in the status
    // cell.
    const std::string rows =
        "<td>  3<td>    <td>10.0.0.3        <td>off                      <td>03/07/2026 02:02:00 PM <td>3     "
        "<td>     <td>                         <tr>\n"
        "<td>  2<td><img src=\"redfail.gif\" alt=\"Fail\"><td>10.0.0.2        <td>&lt;b&gt;&amp;co                   "
        "<td>03/07/2026 02:01:00 PM <td>2     <td>X    <td> Mail Failed             <tr>\n"
        "<td>  1<td><img src=\"grnpass.gif\" alt=\"Pass\"><td>10.0.0.1        <td>gw                       "
        "<td>03/07/2026 02:00:00 PM <td>1     <td>     <td>                         <tr>\n";
    EXPECT_EQ(test::ReadFile(m_home.file("pingfail.htm")), std::string(kPageHead) + rows + kPageTail);
    EXPECT_FALSE(plat::FileExists(m_home.file("fails.shtml")));  // web server off: no pages built
    EXPECT_EQ(Notices(), "");
}

TEST_F(FailListTest, PageBuildsFailsAndRemotePagesWhenServing)
{
    m_doc.m_settings.m_strWebServer = "Y";
    // A template as the user would keep it: a link to another page and a directive that asks for
    // the table.
    test::WriteFile(m_home.file("fails.htm"), "<a href=\"default.htm\">back</a>\n<!--# include virtual=\"pingfail.htm\" -->\n");
    test::WriteFile(m_home.file("remotetl.htm"), "<!--# include virtual=\"pingfail.htm\" -->\n");
    auto v = MakeView();
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:01:00 PM", "10.0.0.2", "db", "", "2");
    v->WriteWebPage();
    const std::string table = test::ReadFile(m_home.file("pingfail.htm"));
    // The directive is replaced by the bytes of pingfail.htm and the link now points to the .shtml
    // page. This needs the table to be written before the pages are built from it.
    EXPECT_EQ(test::ReadFile(m_home.file("fails.shtml")), "<a href=\"default.shtml\">back</a>\n" + table + "\n");
    EXPECT_EQ(test::ReadFile(m_home.file("remotetl.shtml")), table + "\n");
}

TEST_F(FailListTest, UnwritablePageReportsAndBuildsNothing)
{
    m_doc.m_settings.m_strWebServer = "Y";
    // With serving on and this template present, the failed table is the one thing that can keep
    // fails.shtml from being built.
    test::WriteFile(m_home.file("fails.htm"), "x\n");
    ::mkdir(m_home.file("pingfail.htm").c_str(), 0755);
    auto v = MakeView();
    v->WriteWebPage();
    // A directory stands where the page should go, which makes the open fail whatever rights the
    // test runs with.
    EXPECT_EQ(Notices(), "Unable to open " + m_home.file("pingfail.htm") + ": Is a directory|");
    EXPECT_FALSE(plat::FileExists(m_home.file("fails.shtml")));
}

// An address, the status appended to its key, and the key expected.
struct KeyCase {
    const char* ip;
    int status;
    const char* key;
};
class AddressKeys : public ::testing::TestWithParam<KeyCase> {};
TEST_P(AddressKeys, Table)
{
    EXPECT_EQ(CFailPingListView::AddressKey(GetParam().ip, GetParam().status), GetParam().key);
}
INSTANTIATE_TEST_SUITE_P(Table, AddressKeys,
                         ::testing::Values(KeyCase {"10.0.0.1", 2, "0100000000012"},
                                           KeyCase {"9.0.0.1", 1, "0090000000011"},
                                           KeyCase {"192.168.1.20", 1, "1921680010201"},
                                           KeyCase {"1.2", 2, "00100200002"},
                                           KeyCase {"1234.5.6.7", 1, "2340050060071"},
                                           KeyCase {"", 0, "000000000"}));

struct DateCase {
    const char* text;
    const char* key;
};
// The key is year, month, day, hour, minute and second on a 24-hour clock, so comparing text
// compares time.
class DateKeys : public ::testing::TestWithParam<DateCase> {};
TEST_P(DateKeys, Table) { EXPECT_EQ(CFailPingListView::DateKey(GetParam().text), GetParam().key); }
// The hour 12 is the special case: 12 AM becomes 00 and 12 PM stays 12, while 01 PM becomes 13.
// Text that is no date gives fourteen zeros and so sorts before any real date.
INSTANTIATE_TEST_SUITE_P(Table, DateKeys,
                         ::testing::Values(DateCase {"03/07/2026 12:05:00 AM", "20260307000500"},
                                           DateCase {"03/07/2026 01:00:00 AM", "20260307010000"},
                                           DateCase {"03/07/2026 12:30:00 PM", "20260307123000"},
                                           DateCase {"03/07/2026 01:00:00 PM", "20260307130000"},
                                           DateCase {"12/31/1999 11:59:59 PM", "19991231235959"},
                                           DateCase {"garbage", "00000000000000"}));

TEST_F(FailListTest, HeaderClicksSortByKeys)
{
    auto v = MakeView();
    // The names record the rows: b and c share an address and differ in status, and the times fall
    // on both sides of noon and midnight.
    v->AddEntry(STATUS_PASS, "03/07/2026 01:00:00 AM", "10.0.0.1", "b", "", "1");
    v->AddEntry(STATUS_FAIL, "03/07/2026 12:05:00 AM", "9.0.0.1", "a", "", "1");
    v->AddEntry(STATUS_FAIL, "03/07/2026 01:00:00 PM", "10.0.0.1", "c", "", "1");
    v->AddEntry(STATUS_PASS, "03/07/2026 12:30:00 PM", "10.0.0.12", "d", "", "1");

    emit v->header()->sectionClicked(0);  // first click: descending
    EXPECT_FALSE(g_bFailListSortAscending);
    // d comes first because 012 is above 001 in the last part. At equal addresses the failed row c
    // outranks the passed row b.
    EXPECT_EQ(Column(*v, 1), (std::vector<std::string> {"d", "c", "b", "a"}));
    EXPECT_TRUE(v->HasColumnImage(0));
    emit v->header()->sectionClicked(0);  // again: ascending, 9.0.0.1 before 10.0.0.1, status breaks the tie
    EXPECT_TRUE(g_bFailListSortAscending);
    EXPECT_EQ(Column(*v, 1), (std::vector<std::string> {"a", "b", "c", "d"}));

    emit v->header()->sectionClicked(2);  // another column: descending again
    EXPECT_FALSE(g_bFailListSortAscending);
    // The sort mark moves to the clicked column and must leave the old one.
    EXPECT_FALSE(v->HasColumnImage(0));
    EXPECT_TRUE(v->HasColumnImage(2));
    emit v->header()->sectionClicked(2);
    // Sorting the shown text would put both 01:00:00 times before the 12 o'clock ones; the key
    // puts five past midnight first and half past noon before one o'clock.
    EXPECT_EQ(Column(*v, 2), (std::vector<std::string> {"03/07/2026 12:05:00 AM", "03/07/2026 01:00:00 AM",
                                                        "03/07/2026 12:30:00 PM", "03/07/2026 01:00:00 PM"}));

    // A row added after a sort goes last, and the keys still follow their rows.
    v->AddEntry(STATUS_FAIL, "03/07/2026 12:00:00 AM", "1.1.1.1", "e", "", "1");
    // By date, the order in force, midnight would come first; the row still goes to the end until
    // the next click.
    EXPECT_EQ(v->GetItemText(4, 1), "e");
    emit v->header()->sectionClicked(1);
    EXPECT_EQ(Column(*v, 1), (std::vector<std::string> {"e", "d", "c", "b", "a"}));
    emit v->header()->sectionClicked(4);  // fail mark: "X" rows first when descending
    // Three of the five rows failed, so the ends of the column are enough to show that marked and
    // blank rows were parted.
    EXPECT_EQ(Column(*v, 4)[0], "X");
    EXPECT_EQ(Column(*v, 4)[4], "");
}

TEST_F(FailListTest, PrintsWithSubtitleThroughKeptPrinter)
{
    auto v = MakeView();
    v->AddEntry(STATUS_FAIL, "03/07/2026 02:01:00 PM", "10.0.0.2", "db", "", "2");
    const std::string pdf = m_logs.file("fail.pdf");
    int dialogs = 0;
    // Stands in for the print dialog: it points the printer at a PDF file and returns true, as an
    // accepted dialog would.
    v->m_printer.m_printDialog = [&](QPrinter& p, QWidget*) {
        ++dialogs;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    v->PrintList();
    v->PrintList();
    // The second print reuses the printer set up by the first, so no dialog comes up again.
    EXPECT_EQ(dialogs, 1);
    std::string text;
    // Reads the text back out of the PDF with the pdftotext program, which has to be installed
    // where the tests run.
    ASSERT_EQ(test::Run("pdftotext -layout '" + pdf + "' -", &text), 0);
    EXPECT_NE(text.find("Request Pass/Fail"), std::string::npos) << text;
    EXPECT_NE(text.find("10.0.0.2"), std::string::npos);
    EXPECT_NE(text.find("Page : 1"), std::string::npos);
}

} // namespace
