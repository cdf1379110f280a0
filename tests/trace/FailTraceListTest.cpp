// Failed-trace list: collection against a stand-in whois tool, the row limit and log lines,
// saves, sort clicks and prints; the hop list's log and saves.
#include "FittedWidth.h"
#include "platform/TextCells.h"
#include "tools/ToolTargets.h"
#include "tools/TraceRoute.h"
#include "views/FailTraceListView.h"

#include "monitor/MainDoc.h"
#include "monitor/PingListFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"

#include "ListDocFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPrinter>
#include <gtest/gtest.h>

#include <map>
#include <algorithm>

namespace {

// Answers each query from a table of replies by name, as the whois tool would.
struct StandInWhoIs : IWhoIsQuery, IWhoIsFlush {
    std::map<std::string, std::string> replies;
    std::vector<std::string> asked;
    std::string resultOnEntry;
    int flushes = 0;
    void QueryWhoIs() override
    {
        asked.push_back(g_strWhoIsName);
        resultOnEntry = g_strWhoIsResult;
        auto it = replies.find(g_strWhoIsName);
        // A name without an entry clears the result, so the reply to the query before it cannot be
        // taken for its own.
        g_strWhoIsResult = it == replies.end() ? "" : it->second;
    }
    void FlushWhoIsLog() override { ++flushes; }
};

// The list is expected to show "Example Org" and "Springfield, ST" from this: the handle in
// brackets and the postal code are cut off, and the street line is skipped.
const char* kReply = "Registrant:\r\nExample Org (EX-DOM)\r\n   1 Main Street\r\n   Springfield, ST 12345\r\n";

class FailTraceTest : public test::ListDocFixture {
protected:
    // The settings are filled in before the views are made and get their first update, because
    // that update is where they take them up: the first test reads the time-out back as 500. The
    // sort flag and the whois result are globals and would otherwise carry over from the test
    // before.
    void SetUp() override
    {
        test::ListDocFixture::SetUp();
        m_doc.m_settings.m_strLogEntry = "50";
        m_doc.m_settings.m_strWhoIs = "Y";
        m_doc.m_settings.m_strTimeOut = "500";
        g_bFailTraceSortAscending = false;
        g_strWhoIsResult = "left over";
        m_trace = std::make_unique<CTraceListView>(&m_doc);
        m_trace->OnInitialUpdate();
        m_fails = std::make_unique<CFailTraceListView>(&m_doc);
        m_fails->OnInitialUpdate();
    }
    // Both views were built on a pointer to m_doc, so they go before the base fixture takes its
    // own state down.
    void TearDown() override
    {
        m_fails.reset();
        m_trace.reset();
        test::ListDocFixture::TearDown();
    }
    // Image 2 marks a failed hop and 1 an answered one. The hop number follows the row count, so
    // it starts at 1 again after a flush has emptied the list.
    void Hop(const std::string& ip, const std::string& name, bool failed)
    {
        const int n = m_trace->GetRowCount();
        m_trace->AddRow(failed ? 2 : 1, std::to_string(n + 1), ip, name, "3", "");
    }
    // Joins address, registrant and location. The date in column 3 is left out and checked
    // separately.
    std::string Row(int r) const
    {
        return m_fails->GetItemText(r, 0) + "|" + m_fails->GetItemText(r, 1) + "|" + m_fails->GetItemText(r, 2);
    }

    std::unique_ptr<CTraceListView> m_trace;
    std::unique_ptr<CFailTraceListView> m_fails;
};

TEST_F(FailTraceTest, FirstUpdateSetsColumnsPrinterAndPointers)
{
    EXPECT_EQ(g_pFailTraceListView, m_fails.get());
    EXPECT_EQ(g_pTraceListView, m_trace.get());
    const char* titles[] = {"IP Address", "Registrant", "Location", "Date"};
    const int widths[] = {135, 155, 125, 155};
    // Sample texts for the columns that may have to grow with the font: the longest address and
    // both forms of the date. Columns with an empty list have no sample.
    const std::vector<std::string> texts[] = {{"000.000.000.000"}, {}, {}, {"00/00/0000 00:00:00 AM", "00/00/0000 00:00:00 PM"}};
    ASSERT_EQ(m_fails->GetColumnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(m_fails->GetColumnTitle(c), titles[c]);
        EXPECT_GE(m_fails->GetColumnWidth(c), widths[c]);  // wider where the font needs it
        // Fonts differ between machines, so the width is held between the nominal value and the
        // most that the sample texts justify, not to one number.
        EXPECT_LE(m_fails->GetColumnWidth(c), test::MostFitted(*m_fails, c, widths[c], texts[c]));
        EXPECT_EQ(m_fails->GetColumnFormat(c), LVCFMT_LEFT);
    }
    const char* hopTitles[] = {"Hop", "IP Address", "Node Name", "RTT(ms)", "Fail", "Comments"};
    const int hopWidths[] = {60, 135, 125, 75, 50, 125};
    ASSERT_EQ(m_trace->GetColumnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(m_trace->GetColumnTitle(c), hopTitles[c]);
        EXPECT_EQ(m_trace->GetColumnWidth(c), hopWidths[c]);
        // Hop, RTT and Fail are right-aligned, the three text columns left-aligned.
        EXPECT_EQ(m_trace->GetColumnFormat(c), c == 0 || c == 3 || c == 4 ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
    EXPECT_EQ(m_fails->m_printer.m_szSubtitle, "Traceroute Fails");
    EXPECT_EQ(m_trace->m_printer.m_szSubtitle, "Traceroute List");
    EXPECT_EQ(m_trace->GetTimeOut(), 500);
}

TEST_F(FailTraceTest, CollectionAsksOncePerDomainAndOnlyForNamedFailedHops)
{
    StandInWhoIs whois;
    whois.replies["example.test"] = kReply;
    // This reply differs in form from kReply: bare line feeds, one-space indents and a one-digit
    // code. Its name also begins with the whole of "example.test", so a cache that compared only
    // the beginnings of names would give row 4 the wrong registrant.
    whois.replies["example.testx"] = "Registrant:\nOther Org (OT)\n a\n Elsewhere, XX 9\n";
    auto token = WhoIsQueries().Add(&whois);
    Hop("10.0.0.1", "example.test", false);  // answered: nothing
    Hop("10.0.0.2", "example.test", true);
    Hop("NA", "NA", true);
    Hop("10.0.0.3", "example.test", true);
    // A hop whose name is just its address has nothing to look up. No query is made, and the
    // address itself stands in the registrant column.
    Hop("10.0.0.4", "10.0.0.4", true);
    Hop("10.0.0.5", "example.testx", true);
    Hop("10.0.0.6", "", true);
    Hop("10.0.0.7", "nothing.test", true);
    Hop("10.0.0.8", "nothing.test", true);
    m_fails->CollectTraceFailures();

    // One query per name that got a "Registrant" answer; an answer without it is not kept.
    EXPECT_EQ(whois.asked, (std::vector<std::string> {"example.test", "example.testx", "nothing.test", "nothing.test"}));
    EXPECT_EQ(whois.resultOnEntry, "");
    // Nine hops were added and the first one answered, which leaves eight rows in hop order.
    ASSERT_EQ(m_fails->GetRowCount(), 8);
    EXPECT_EQ(Row(0), "10.0.0.2|Example Org|Springfield, ST");
    EXPECT_EQ(Row(1), "NA||");
    EXPECT_EQ(Row(2), "10.0.0.3|Example Org|Springfield, ST");
    EXPECT_EQ(Row(3), "10.0.0.4|10.0.0.4|");
    EXPECT_EQ(Row(4), "10.0.0.5|Other Org|Elsewhere, XX");
    EXPECT_EQ(Row(5), "10.0.0.6||");
    EXPECT_EQ(Row(6), "10.0.0.7||");
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(m_fails->GetItemImage(r), 2);
        EXPECT_EQ(m_fails->GetItemText(r, 3), "03/07/2026 02:05:09 PM");
    }
    ASSERT_NE(m_fails->Key(1), nullptr);
    // The key holds the address zero-padded so that it can be compared as text. "NA" gets all
    // zeros and so sorts below real addresses, while the cell still shows "NA".
    EXPECT_EQ(m_fails->Key(1)->m_szAddress, "000.000.000.000");
    // The key's date is year first on a 24-hour clock, so comparing the strings orders them by
    // time: 02:05:09 PM on 03/07/2026 becomes 20260307140509.
    EXPECT_EQ(m_fails->Key(0)->m_szDate, "20260307140509");

    // The next collection asks again: the cache lives for one collection.
    m_trace->FlushToLog();
    Hop("10.0.0.9", "example.test", true);
    m_fails->CollectTraceFailures();
    // Four queries from the first collection and one more for example.test, although that name had
    // been answered before.
    EXPECT_EQ(whois.asked.size(), 5u);
}

TEST_F(FailTraceTest, WhoIsOffOrNoWhoIsToolAsksNothing)
{
    StandInWhoIs whois;
    whois.replies["example.test"] = kReply;
    {
        m_doc.m_settings.m_strWhoIs = "N";
        // The registration lasts as long as the token. It ends with this block, so the second half
        // of the test runs with no tool registered.
        auto token = WhoIsQueries().Add(&whois);
        Hop("10.0.0.2", "example.test", true);
        m_fails->CollectTraceFailures();
        EXPECT_TRUE(whois.asked.empty());
        EXPECT_EQ(Row(0), "10.0.0.2||");
    }
    // Whois is switched on again, so the missing tool is the only reason left for not asking.
    m_doc.m_settings.m_strWhoIs = "Y";
    m_trace->FlushToLog();
    Hop("10.0.0.3", "example.test", true);
    m_fails->CollectTraceFailures();  // no whois tool registered
    EXPECT_TRUE(whois.asked.empty());
    // Row 1, because the failed-trace list still holds the row from the first collection. Only the
    // hop list was flushed.
    EXPECT_EQ(Row(1), "10.0.0.3||");
}

TEST_F(FailTraceTest, CacheHoldsAHundredAnswers)
{
    StandInWhoIs whois;
    for (int i = 0; i < 101; ++i)
        whois.replies["d" + std::to_string(i) + ".test"] = kReply;
    auto token = WhoIsQueries().Add(&whois);
    // Two rounds of 101 hops make 202 rows. The fixture's limit of 50 would send rows to the log
    // on the way, so it is raised, and OnUpdate makes the list read the new setting.
    m_doc.m_settings.m_strLogEntry = "1000";
    m_fails->OnUpdate(nullptr, 0);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 101; ++i)
            Hop("10.0.1." + std::to_string(i), "d" + std::to_string(i) + ".test", true);
    m_fails->CollectTraceFailures();
    // 101 first queries; the second round finds 100 cached and asks for the 101st again.
    EXPECT_EQ(whois.asked.size(), 102u);
    // A full cache keeps what it has and does not take in the newcomer. If d100 had pushed out the
    // oldest answer, d0 would have been asked for again in the second round, and d100 would not be
    // the only repeat.
    EXPECT_EQ(whois.asked.back(), "d100.test");
}

// With a limit of 50 the list may hold 51 rows. The 52nd entry finds it over the limit, the 51
// rows go to the log, and the new entry is then the only row.
TEST_F(FailTraceTest, FiftySecondEntryWritesFiftyOneLinesToTheDaysLog)
{
    for (int i = 0; i < 52; ++i)
        m_fails->AddEntry("10.0.0." + std::to_string(i + 1), "Registrant " + std::to_string(i), "Town");
    EXPECT_EQ(m_fails->GetRowCount(), 1);
    const std::string log = test::ReadFile(m_logs.file("tracfail_0307.log"));
    // A line is 91 bytes: cells of 16, 25, 25 and 23 characters, then CR and LF.
    ASSERT_EQ(log.size(), 51u * 91u);
    for (size_t i = 0; i < 51; ++i) {
        const std::string line = log.substr(i * 91, 91);
        EXPECT_EQ(line.substr(89), "\r\n");
        // The first CR stands right after the four cells, so none has slipped into the text of a
        // cell.
        EXPECT_EQ(line.find('\r'), 89u);
    }
    EXPECT_EQ(log.substr(0, 91), plat::FixedCell("10.0.0.1", 16) + plat::FixedCell("Registrant 0", 25) + plat::FixedCell("Town", 25) +
                                     plat::FixedCell("03/07/2026 02:05:09 PM", 23) + "\r\n");
    EXPECT_EQ(Notices(), "");
    // A later flush appends.
    m_fails->FlushToLog();
    EXPECT_EQ(test::ReadFile(m_logs.file("tracfail_0307.log")).size(), 52u * 91u);
}

// A log that cannot be written does not lift the bound: beyond it the oldest hops go, and the
// message pane says how many.
TEST_F(FailTraceTest, UnwritableLogKeepsTheBoundAndCountsTheDroppedRows)
{
    test::MessagePaneTexts panes;
    m_doc.m_settings.m_strLogEntry = "2";
    m_fails->OnUpdate(nullptr, 0);
    ASSERT_EQ(m_fails->GetLogEntry(), 2);
    // A directory that does not exist, so opening the log fails.
    m_doc.m_settings.m_strLogFileDir = m_logs.file("missing");
    const std::string log = m_fails->LogPath();
    for (int i = 1; i <= 8; ++i)
        m_fails->AddEntry("10.0.0." + std::to_string(i), "R" + std::to_string(i), "L");
    ASSERT_EQ(m_fails->GetItemCount(), 3);
    EXPECT_EQ(m_fails->GetRowCount(), 3);
    EXPECT_EQ(Row(0), "10.0.0.6|R6|L");
    EXPECT_EQ(Row(2), "10.0.0.8|R8|L");
    EXPECT_EQ(m_fails->GetDroppedRows(), 5);
    EXPECT_EQ(panes.Last(), log + " cannot be written: 5 oldest rows dropped");
    // Each kept row still has its own key.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(m_fails->Key(r)->m_szRegistrant, m_fails->GetItemText(r, 1));

    m_doc.m_settings.m_strLogFileDir = m_logs.path();
    // The directory is valid again, so this entry's flush succeeds: the three kept rows are
    // written, R9 is left alone in the list and the dropped count returns to zero.
    m_fails->AddEntry("10.0.0.9", "R9", "L");
    EXPECT_EQ(m_fails->GetItemCount(), 1);
    EXPECT_EQ(m_fails->GetDroppedRows(), 0);
    EXPECT_EQ(test::ReadFile(m_logs.file("tracfail_0307.log")).size(), 3u * 91u);
}

TEST_F(FailTraceTest, SavesWaitForMonitoringAndReportOpenFailure)
{
    // With monitoring off neither the save nor the flush writes anything or shows a notice, yet
    // both lists end up empty.
    g_bMonitoringStarted = false;
    m_fails->AddEntry("10.0.0.1", "R", "L");
    m_fails->SaveToFile(m_logs.file("x.log"));
    m_fails->FlushToLog();
    m_trace->AddRow(1, "1", "10.0.0.1", "a.b", "1", "");
    m_trace->SaveToFile(m_logs.file("y.log"));
    m_trace->FlushToLog();
    EXPECT_FALSE(plat::FileExists(m_logs.file("x.log")));
    EXPECT_FALSE(plat::FileExists(m_logs.file("y.log")));
    // The first updates ran with monitoring on: nothing since then.
    EXPECT_EQ(test::ReadFile(m_logs.file("tracfail_0307.log")), "");
    EXPECT_EQ(m_fails->GetRowCount(), 0);
    EXPECT_EQ(m_trace->GetRowCount(), 0);
    EXPECT_EQ(Notices(), "");

    g_bMonitoringStarted = true;
    m_fails->AddEntry("10.0.0.1", "R", "L");
    m_fails->SaveToFile(m_logs.file("Out/No/Dir.LOG"));
    EXPECT_EQ(Notices(), "Open Failure - " + m_logs.file("Out/No/Dir.LOG") + ": No such file or directory|");
    m_notes.Clear();
    // Save As writes whole and names the path; the flush after it shows nothing.
    m_fails->SaveToFile(m_logs.file("Fails.LOG"));
    // The second save to the same path must replace the file: it stays at one line of 91 bytes
    // where appending would give 182.
    m_fails->SaveToFile(m_logs.file("Fails.LOG"));
    EXPECT_EQ(test::ReadFile(m_logs.file("Fails.LOG")).size(), 91u);
    EXPECT_EQ(Notices(), "Save Completed - " + m_logs.file("Fails.LOG") + "|Save Completed - " + m_logs.file("Fails.LOG") + "|");
    m_notes.Clear();
    m_trace->AddRow(1, "1", "10.0.0.1", "a.b", "1", "");
    m_trace->SaveToFile(m_logs.file("Hops.LOG"));
    EXPECT_EQ(Notices(), "Save Completed - " + m_logs.file("Hops.LOG") + "|");
    m_notes.Clear();
    // The log cannot take the rows: they stay, the message flag comes back for Save As.
    m_doc.m_settings.m_strLogFileDir = m_logs.file("missing");
    m_trace->FlushToLog();
    m_fails->FlushToLog();
    EXPECT_EQ(m_trace->GetRowCount(), 1);
    EXPECT_EQ(m_fails->GetRowCount(), 1);
    // One notice from each list for its failed flush. The rows are still there, so the saves that
    // follow have something to write.
    EXPECT_EQ(m_notes.Notices().size(), 2u);
    m_notes.Clear();
    m_trace->SaveToFile(m_logs.file("Hops2.log"));
    m_fails->SaveToFile(m_logs.file("Fails2.log"));
    EXPECT_EQ(m_notes.Notices().size(), 2u);
    EXPECT_NE(Notices().find("Save Completed"), std::string::npos);
}

TEST_F(FailTraceTest, HopLogLinesAreFixedCellsWithCrLf)
{
    m_trace->AddRow(1, "1", "10.201.1.1", "example.test", "3", "");
    m_trace->AddRow(2, "2", "NA", "NA", "0", "");
    m_trace->FlushToLog();
    EXPECT_EQ(m_trace->GetRowCount(), 0);
    const std::string log = test::ReadFile(m_logs.file("tracelst_0307.log"));
    // Unlike the failed-trace log this has six cells: 5, 16, 25, 5, 5 and 25 characters plus CR
    // LF, 83 bytes in all. The row added with image 2 gets an "X" in its Fail cell, the other a
    // blank one.
    EXPECT_EQ(log, plat::FixedCell("1", 5) + plat::FixedCell("10.201.1.1", 16) + plat::FixedCell("example.test", 25) + plat::FixedCell("3", 5) +
                       plat::FixedCell("", 5) + plat::FixedCell("", 25) + "\r\n" + plat::FixedCell("2", 5) + plat::FixedCell("NA", 16) +
                       plat::FixedCell("NA", 25) + plat::FixedCell("0", 5) + plat::FixedCell("X", 5) + plat::FixedCell("", 25) + "\r\n");
    EXPECT_EQ(log.size(), 2u * 83u);
    m_doc.m_settings.m_strOverwriteLog = "Y";
    m_trace->AddRow(1, "1", "10.0.0.1", "a.b", "1", "");
    // In overwrite mode the log has no date in its name. OnUpdate alone takes up the setting and
    // writes the waiting row; no separate flush is needed.
    m_trace->OnUpdate(nullptr, 0);
    EXPECT_EQ(test::ReadFile(m_logs.file("tracelst.log")).size(), 83u);
}

TEST_F(FailTraceTest, HeaderClicksSortDescendingThenAscending)
{
    m_fails->AddEntry("10.0.0.20", "Beta", "X");
    m_fails->AddEntry("NA", "", "");
    m_fails->AddEntry("9.0.0.1", "Alpha", "Y");
    m_fails->AddEntry("10.0.0.3", "Gamma", "Z");
    auto col0 = [&] {
        std::string s;
        for (int r = 0; r < m_fails->GetItemCount(); ++r)
            s += m_fails->GetItemText(r, 0) + " ";
        return s;
    };
    // Emits the header's signal directly, so the test needs neither mouse events nor a visible
    // window.
    auto click = [&](int c) { emit m_fails->header()->sectionClicked(c); };
    click(0);
    EXPECT_EQ(col0(), "10.0.0.20 10.0.0.3 9.0.0.1 NA ");
    EXPECT_FALSE(g_bFailTraceSortAscending);
    EXPECT_TRUE(m_fails->HasColumnImage(0));
    click(0);
    EXPECT_EQ(col0(), "NA 9.0.0.1 10.0.0.3 10.0.0.20 ");
    EXPECT_TRUE(g_bFailTraceSortAscending);
    click(1);
    // Registrants in descending order: Gamma, Beta, Alpha, then the empty one. The sort mark moves
    // to the clicked column.
    EXPECT_EQ(col0(), "10.0.0.3 10.0.0.20 9.0.0.1 NA ");
    EXPECT_FALSE(g_bFailTraceSortAscending);
    EXPECT_FALSE(m_fails->HasColumnImage(0));
    EXPECT_TRUE(m_fails->HasColumnImage(1));
    // A row added after a sort goes at the end.
    m_fails->AddEntry("1.1.1.1", "Zed", "");
    // "Zed" would lead the descending order. It stands last because adding a row does not sort the
    // list again.
    EXPECT_EQ(m_fails->GetItemText(4, 0), "1.1.1.1");
}

// Prints the PDF's text to standard output and captures it. The check is an EXPECT because gtest's
// ASSERT macros return without a value and cannot be used in a function that returns a string.
std::string PdfText(const std::string& pdf)
{
    std::string text;
    EXPECT_EQ(test::Run("pdftotext -layout '" + pdf + "' -", &text), 0);
    return text;
}

TEST_F(FailTraceTest, PrintsShowTheSubtitles)
{
    m_fails->AddEntry("10.0.0.1", "Example Org", "Springfield, ST");
    m_trace->AddRow(1, "1", "10.201.1.1", "example.test", "3", "");
    // Makes a replacement for the print dialog that sends the output to a PDF file and returns
    // true, as if the user had accepted. The path is captured by value because the inner function
    // is called after this one has returned.
    auto toPdf = [](const std::string& path) {
        return [path](QPrinter& p, QWidget*) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(path));
            return true;
        };
    };
    const std::string a = m_logs.file("fails.pdf"), b = m_logs.file("hops.pdf"), c = m_logs.file("fw.pdf");
    m_fails->m_printer.m_printDialog = toPdf(a);
    m_fails->PrintList();
    m_trace->m_printer.m_printDialog = toPdf(b);
    m_trace->PrintList();
    m_fails->m_printer.m_printDialog = toPdf(c);
    // The menu's print command goes through the same printer object, so it must carry the same
    // subtitle as PrintList.
    m_fails->OnFilePrint();
    const std::string ta = PdfText(a), tb = PdfText(b), tc = PdfText(c);
    EXPECT_NE(ta.find("Traceroute Fails"), std::string::npos) << ta;
    EXPECT_NE(ta.find("Example Org"), std::string::npos);
    EXPECT_NE(tb.find("Traceroute List"), std::string::npos) << tb;
    EXPECT_NE(tb.find("example.test"), std::string::npos);
    EXPECT_NE(tc.find("Traceroute Fails"), std::string::npos) << tc;
    std::string info;
    EXPECT_EQ(test::Run("pdfinfo '" + a + "'", &info), 0);
    EXPECT_NE(info.find("Pages:"), std::string::npos);
}

} // namespace

namespace {

// The bar's texts show whole in the form's font ("Domain Name :" with its indicator), left to
// right without overlapping, also when the font grows.
TEST_F(FailTraceTest, BarTextsShowWholeInTheFormsFont)
{
    CTraceFormView form {&m_doc};
    form.OnInitialUpdate();
    form.resize(900, 200);
    form.show();
    auto check = [&] {
        const QWidget* bar[] = {form.IpRadio(), form.IpEdit(), form.NameRadio(), form.NameEdit(), form.StartButton()};
        for (const QRadioButton* radio : {form.IpRadio(), form.NameRadio()}) {
            // A radio button's size hint covers its indicator as well as the text, so a narrower
            // button would cut the label off.
            EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->text().toStdString();
            EXPECT_GE(radio->height(), radio->fontMetrics().height());
        }
        EXPECT_EQ(form.NameRadio()->text(), "Domain Name :");
        EXPECT_GT(form.StartButton()->width(), form.StartButton()->fontMetrics().horizontalAdvance("Start"));
        // The array lists the widgets from left to right, and each neighbouring pair is compared,
        // so a widget that grew over the next one is caught.
        for (size_t i = 1; i < std::size(bar); ++i)
            EXPECT_LE(bar[i - 1]->geometry().right(), bar[i]->x()) << i;
        EXPECT_LE(form.StartButton()->geometry().bottom(), CToolFormView::kBarHeight);
    };
    check();
    QFont big = form.font();
    big.setPointSize(big.pointSize() + 4);
    // No other call follows before the second check: the font change itself has to lay the bar out
    // again.
    form.setFont(big);
    check();
}

TEST_F(FailTraceTest, FormFillsTheOtherFieldAndHandsTheTargetOn)
{
    CTraceFormView form {&m_doc};
    form.OnInitialUpdate();
    form.show();
    form.resize(700, 200);
    ASSERT_NE(form.TraceList(), nullptr);
    // The list takes everything below the bar: it begins at 41 and is 159 high, which fills the
    // form's 200.
    EXPECT_EQ(form.TraceList()->geometry(), QRect(0, 41, 700, 159));
    EXPECT_TRUE(form.IpRadio()->isChecked());
    form.m_lookups.nameOf = [](const std::string& ip, std::string& name) {
        name = "host.example.test";
        return ip == "10.0.0.1";
    };
    form.m_lookups.addressOf = [](const std::string&, std::string&) { return false; };

    form.IpEdit()->setText("10.0.0.1");
    form.StartButton()->click();
    EXPECT_EQ(form.NameEdit()->text(), "host.example.test");
    EXPECT_EQ(g_strTraceIP, "10.0.0.1");
    EXPECT_EQ(g_strTraceName, "host.example.test");
    // One click sets the whois target along with the trace target, so both tools work on the same
    // host.
    EXPECT_EQ(g_strWhoIsIP, "10.0.0.1");
    EXPECT_EQ(g_strWhoIsName, "host.example.test");
    EXPECT_EQ(Notices(), "");

    form.IpEdit()->setText("10.0.0");
    form.StartButton()->click();
    EXPECT_EQ(form.NameEdit()->text(), "");
    EXPECT_EQ(Notices(), "Error - Invalid IP address|");
    // The address is handed on as typed even though it was refused. The name found for the earlier
    // address must not stay beside it, so that field is emptied.
    EXPECT_EQ(g_strTraceIP, "10.0.0");

    // Name mode: both fields emptied; a name that does not resolve shows "Unknown".
    emit form.NameRadio()->clicked();
    EXPECT_TRUE(form.NameRadio()->isChecked());
    EXPECT_FALSE(form.IpRadio()->isChecked());
    EXPECT_EQ(form.IpEdit()->text(), "");
    // The field that is not in use has a different background from the one to type in.
    EXPECT_NE(form.IpEdit()->palette().color(QPalette::Base), form.NameEdit()->palette().color(QPalette::Base));
    form.NameEdit()->setText("nowhere.example.test");
    form.StartButton()->click();
    EXPECT_EQ(form.IpEdit()->text(), "Unknown");
    EXPECT_EQ(g_strTraceIP, "Unknown");
    // The requests stay unsent: this test has no network to trace in.
    QCoreApplication::removePostedEvents(form.TraceList());
}

} // namespace
