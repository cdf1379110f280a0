// The ping list's page, snapshot, graph log, monitoring pages, client ring and peer queries.
#include "TestSupport.h"
#include "WebSupport.h"

#include "monitor/MainDoc.h"
#include "monitor/PingListFiles.h"
#include "platform/TextCells.h"
#include "net/ServerStatus.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

// One row for each state: 1 passed, 2 failed, 0 not yet known. The five texts are address, name,
// round trip, fails and comment; the second name is longer than its cell of 25.
std::vector<PingListRow> SampleRows()
{
    return {
        {1, {"10.0.0.1", "gateway", "3", "0", "Pass"}},
        {2, {"10.0.0.12", "a-very-long-host-name-over-25-chars.example", "", "4", "Request Timed Out"}},
        {0, {"192.168.100.200", "", "", "", ""}},
    };
}

// Gives each test a fixed time, a recording notifier and a temporary directory that serves for
// both pages and logs, so file names and stamps can be compared exactly.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time zone is fixed and re-read before the clock is set, because the stamps and the
        // day in the log names are local time.
        setenv("TZ", "UTC", 1);
        tzset();
        m_clock.SetLocal(2026, 12, 15, 14, 30, 5);
        plat::SetClock(&m_clock);
        plat::SetNotifier(&m_notes);
        plat::SetProgramDirectory(m_dir.path());
        g_bMonitoringStarted = true;
        m_doc.m_settings.m_strLogFileDir = m_dir.path();
        m_doc.m_settings.m_strOverwriteLog = "N";
    }
    void TearDown() override
    {
        // The globals are put back while the fixture's clock and notifier still exist; they are
        // destroyed after TearDown.
        g_bMonitoringStarted = false;
        plat::SetProgramDirectory("");
        plat::SetNotifier(nullptr);
        plat::SetClock(nullptr);
    }
    std::vector<std::string> Notes() const
    {
        std::vector<std::string> out;
        for (const auto& n : m_notes.Notices())
            out.push_back(n.text);
        return out;
    }
    // Fills slot i directly and leaves the host count alone. Round trips are added to what the
    // slot already holds, while the fails are replaced. After a sample has reset the slot, a
    // second call starts a fresh period.
    void AddHost(int i, const std::string& ip, const std::string& name, std::vector<int> rtts, int fails,
                 const std::string& excluded = "N")
    {
        CHostRecord& h = m_doc.m_hosts[static_cast<size_t>(i)];
        h.m_strIPAddress = ip;
        h.m_strName = name;
        h.m_strExcluded = excluded;
        for (int r : rtts) {
            ++h.m_nPeriodPasses;
            h.m_nPeriodTotalRTT += r;
            // An unused period holds 10000 as its minimum and -1 as its maximum, so the first
            // round trip replaces both.
            h.m_nPeriodMinRTT = std::min(h.m_nPeriodMinRTT, r);
            h.m_nPeriodMaxRTT = std::max(h.m_nPeriodMaxRTT, r);
        }
        h.m_nPeriodFails = fails;
    }

    test::TempDir m_dir;
    plat::FakeClock m_clock;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
};

// ---------------------------------------------------------------- page and snapshot

TEST(PingListCells, PaddedAndCutByCharacters)
{
    // The width counts characters, not bytes. A cut by bytes could split a letter and leave
    // invalid UTF-8 in the page.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"abc", 5, "abc  "},
        {"", 3, "   "},
        {"abcdef", 4, "abcd"},
        {"h\xC3\xA9llo", 3, "h\xC3\xA9l"},     // a two-byte letter is one character
        {"\xE2\x82\xAC", 2, "\xE2\x82\xAC "},  // and a three-byte one
    };
    for (const auto& [in, width, out] : cases)
        EXPECT_EQ(plat::FixedCell(in, width), out) << in;
}

// A host's name or comment is the user's text: in the page it is never markup, and it is
// cut before it is escaped, so the cell keeps its width and no entity is cut in half.
TEST_F(FilesTest, PageCellsAreEscapedAfterTheirCut)
{
    const std::vector<PingListRow> rows = {
        {2, {"10.0.0.9", "<b>&co", "", "1", "a \"quoted\" <script>x</script> tail cut here"}},
        {1, {"10.0.0.8", "caf\xC3\xA9", "2", "0", "Pass"}},
    };
    // Without a document there are no settings to read, so just the list's own page is written.
    ASSERT_TRUE(WritePingListPage(rows, nullptr));
    const std::string page = test::ReadFile(m_dir.file("pinglist.htm"));
    // The padding goes by the text before escaping: 6 characters and 19 spaces make 25, though the
    // escaped text is longer.
    EXPECT_NE(page.find("<td>&lt;b&gt;&amp;co" + std::string(19, ' ') + "<td>"), std::string::npos) << page;
    // The 25th character of the comment is the r of the closing tag. Escaping before the cut would
    // have ended the text much earlier, perhaps inside an entity.
    EXPECT_NE(page.find("<td>a &quot;quoted&quot; &lt;script&gt;x&lt;/scr<tr>"), std::string::npos) << page;
    // Four characters in five bytes still get 21 spaces.
    EXPECT_NE(page.find("<td>caf\xC3\xA9" + std::string(21, ' ') + "<td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<td><b>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // The snapshot is text, not a page: as it is, cut by characters.
    EXPECT_EQ(BuildPingListSnapshot({rows[1]}),
              "10.0.0.8        caf\xC3\xA9" + std::string(21, ' ') + "2    0     Pass" + std::string(21, ' ') + "\r\n");
}

TEST_F(FilesTest, PageHasTheTableLinesRowByRow)
{
    // Cells are padded to 16, 25, 5, 6 and 25 characters. A row of unknown state has four spaces
    // in place of an image.
    const std::string want =
        "<center>\n"
        "<font size=2 face=\"Courier New\"  color=#000000>\n"
        "<p><b>Last Update:</b>&nbsp12/15/2026 02:30:05 PM<br>\n"
        "</p>\n"
        "<table border=7 cellpadding=5 cellspacing=5 style=\"font-size:8pt; color:#000000; font-family:Courier New;\">\n"
        "<tr align=center>\n"
        "<th>Status<th>IP Address<th>Name<th>RTT(ms)<th>Fails<th>Comments<tr>\n"
        "<td><img src=\"grnpass.gif\" alt=\"Pass\"><td>10.0.0.1        <td>gateway                  <td>3    <td>0     "
        "<td>Pass                     <tr>\n"
        "<td><img src=\"redfail.gif\" alt=\"Fail\"><td>10.0.0.12       <td>a-very-long-host-name-ove<td>     <td>4     "
        "<td>Request Timed Out        <tr>\n"
        "<td>    <td>192.168.100.200 <td>                         <td>     <td>      <td>                         <tr>\n"
        "</table>\n"
        "</font>\n"
        "</center>\n";
    ASSERT_TRUE(WritePingListPage(SampleRows(), nullptr));
    EXPECT_EQ(test::ReadFile(m_dir.file("pinglist.htm")), want);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(FilesTest, PageBuildsTheDefaultPageOnlyWithTheWebServer)
{
    // A small template with the two things the builder changes: a link to a .htm page and an
    // include line.
    test::WriteFile(m_dir.file("default.htm"),
                    "<html><body>\n<a href=\"fails.htm\">Fails</a>\n<!--# include virtual=\"pinglist.htm\" -->\n"
                    "</body></html>\n");
    m_doc.m_settings.m_strWebServer = "N";
    ASSERT_TRUE(WritePingListPage(SampleRows(), &m_doc));
    // The list's page is written either way; the setting decides only about the default page.
    EXPECT_FALSE(plat::FileExists(m_dir.file("default.shtml")));

    m_doc.m_settings.m_strWebServer = "Y";
    ASSERT_TRUE(WritePingListPage(SampleRows(), &m_doc));
    const std::string page = test::ReadFile(m_dir.file("default.shtml"));
    // Links are turned to the .shtml names, and the include line is replaced by the whole text of
    // the list's page.
    EXPECT_NE(page.find("<a href=\"fails.shtml\">"), std::string::npos) << page;
    EXPECT_NE(page.find(test::ReadFile(m_dir.file("pinglist.htm"))), std::string::npos) << page;
}

TEST_F(FilesTest, AnUnwritablePageIsReportedAndNothingIsBuilt)
{
    // The directory is missing, so the first open fails. The call returns false, and one error
    // notice tells the reason.
    plat::SetProgramDirectory(m_dir.file("missing"));
    m_doc.m_settings.m_strWebServer = "Y";
    EXPECT_FALSE(WritePingListPage(SampleRows(), &m_doc));
    EXPECT_EQ(Notes(), std::vector<std::string> {"Unable to open " + m_dir.file("missing") + "/pinglist.htm: No such file or directory"});
    ASSERT_EQ(m_notes.Notices().size(), 1u);
    // Masked, because the notice may carry other flags beside the error icon.
    EXPECT_EQ(m_notes.Notices()[0].flags & plat::MB_ICONERROR, plat::MB_ICONERROR);
}

TEST_F(FilesTest, SnapshotLinesAndMessages)
{
    const std::string path = m_dir.file("Saved.LOG");
    // The last argument asks for the message that the save is done; the flush passes false.
    ASSERT_TRUE(SavePingListSnapshot(SampleRows(), path, true));
    // A line has 16 + 25 + 5 + 6 + 25 = 77 characters before its line end, so the address of 15
    // characters is followed by 62 spaces.
    EXPECT_EQ(test::ReadFile(path),
              "10.0.0.1        gateway                  3    0     Pass                     \r\n"
              "10.0.0.12       a-very-long-host-name-ove     4     Request Timed Out        \r\n"
              "192.168.100.200" + std::string(62, ' ') + "\r\n");
    EXPECT_EQ(Notes(), std::vector<std::string> {"Save Completed - " + path});

    m_notes.Clear();
    ASSERT_TRUE(SavePingListSnapshot({SampleRows()[0]}, path, false));
    EXPECT_EQ(test::ReadFile(path), "10.0.0.1        gateway                  3    0     Pass                     \r\n")
        << "an earlier file is replaced";
    EXPECT_TRUE(Notes().empty()) << "the quiet save of the flush";

    // A save that fails reports the reason and leaves the file of the earlier save as it was.
    EXPECT_FALSE(SavePingListSnapshot(SampleRows(), m_dir.file("no/such/dir.log"), true));
    EXPECT_EQ(Notes(), std::vector<std::string> {"Open Failure - " + m_dir.file("no/such/dir.log") + ": No such file or directory"});
    EXPECT_EQ(test::ReadFile(path), "10.0.0.1        gateway                  3    0     Pass                     \r\n");

    // Before monitoring has started the save returns false, creates nothing and says nothing,
    // although a message was asked for.
    g_bMonitoringStarted = false;
    m_notes.Clear();
    EXPECT_FALSE(SavePingListSnapshot(SampleRows(), m_dir.file("before.log"), true));
    EXPECT_FALSE(plat::FileExists(m_dir.file("before.log")));
    EXPECT_TRUE(Notes().empty());
}

// ---------------------------------------------------------------- graph.log

TEST_F(FilesTest, GraphSampleWritesEveryConfiguredHostOnceWithHeaderOnce)
{
    // A line is stamped with the start of its period: sampled at 14:30, less 15 minutes, is 14:15.
    // Tests that leave this field alone get the time of the clock.
    m_doc.m_nPeriodMinutes = 15;
    // The figures of the line are minimum, maximum, passes, fails, total and mean: 10 + 20 + 31 =
    // 61, and 61 / 3 is cut to 20.
    AddHost(0, "10.0.0.1", "gateway", {10, 20, 31}, 1);
    // Slot 1 stays empty and gets no line. An excluded host does get one, with the figures of an
    // unused period.
    AddHost(2, "10.0.0.3", "excluded", {}, 0, "Y");
    CGraphLog log;
    log.Sample(m_doc);
    const std::string path = m_dir.file("graph_1215.log");
    EXPECT_EQ(test::ReadFile(path), std::string(CGraphLog::kHeader) +
                                        "12/15/2026,14:15,10.0.0.1,gateway,10,31,3,1,61,20\n"
                                        "12/15/2026,14:15,10.0.0.3,excluded,10000,-1,0,0,0,-1\n");
    // Sampling ends the period, so the counters return to their starting values and the next line
    // counts afresh.
    EXPECT_EQ(m_doc.m_hosts[0].m_nPeriodPasses, 0);
    EXPECT_EQ(m_doc.m_hosts[0].m_nPeriodFails, 0);
    EXPECT_EQ(m_doc.m_hosts[0].m_nPeriodTotalRTT, 0);
    EXPECT_EQ(m_doc.m_hosts[0].m_nPeriodMinRTT, 10000);
    EXPECT_EQ(m_doc.m_hosts[0].m_nPeriodMaxRTT, -1);
    // Nothing waits in the buffer once the lines are in the file.
    EXPECT_EQ(log.GetSampleCount(), 0);

    m_clock.SetLocal(2026, 12, 15, 14, 45, 5);
    AddHost(0, "10.0.0.1", "gateway", {7}, 0);
    // The file already exists, so the new lines are appended without a second header.
    log.Sample(m_doc);
    const std::string text = test::ReadFile(path);
    EXPECT_EQ(text, std::string(CGraphLog::kHeader) +
                        "12/15/2026,14:15,10.0.0.1,gateway,10,31,3,1,61,20\n"
                        "12/15/2026,14:15,10.0.0.3,excluded,10000,-1,0,0,0,-1\n"
                        "12/15/2026,14:30,10.0.0.1,gateway,7,7,1,0,7,7\n"
                        "12/15/2026,14:30,10.0.0.3,excluded,10000,-1,0,0,0,-1\n");
    // The graph log ends its lines with a line feed alone, unlike the snapshot.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(FilesTest, GraphLogOfANewDayStartsWithItsHeader)
{
    AddHost(0, "10.0.0.1", "gw", {5}, 0);
    CGraphLog log;
    log.Sample(m_doc);
    // Half a minute past midnight: the day in the file name changes, and the new file needs a
    // header of its own.
    m_clock.SetLocal(2026, 12, 16, 0, 0, 30);
    // No pass came in since the first sample, so the new day's line shows the reset figures and
    // not those of the day before.
    log.Sample(m_doc);
    EXPECT_EQ(test::ReadFile(m_dir.file("graph_1215.log")),
              std::string(CGraphLog::kHeader) + "12/15/2026,14:30,10.0.0.1,gw,5,5,1,0,5,5\n");
    EXPECT_EQ(test::ReadFile(m_dir.file("graph_1216.log")),
              std::string(CGraphLog::kHeader) + "12/16/2026,00:00,10.0.0.1,gw,10000,-1,0,0,0,-1\n");
}

TEST_F(FilesTest, OverwriteModeStartsAgainAfterADay)
{
    m_doc.m_settings.m_strOverwriteLog = "Y";
    const std::string path = m_dir.file("graph.log");
    // The stamp of the first line in an existing log, and whether the next sample must begin the
    // file again.
    struct Case {
        const char* firstStamp;
        bool restarted;
    };
    // The clock reads 12/15/2026 14:30.
    const Case cases[] = {
        {"12/14/2026,08:30", true},   // 30 hours back
        {"12/14/2026,14:30", true},   // exactly a day
        {"12/14/2026,15:30", false},  // 23 hours
    };
    for (const Case& c : cases) {
        const std::string old = std::string(CGraphLog::kHeader) + c.firstStamp + ",10.0.0.1,gw,1,1,1,0,1,1\n";
        test::WriteFile(path, old);
        // The previous sample has reset this slot, so each case logs the same single round trip of
        // 5.
        AddHost(0, "10.0.0.1", "gw", {5}, 0);
        // A new object for each case remembers nothing, so the log's age has to come from the
        // first stamp in the file.
        CGraphLog log;
        log.Sample(m_doc);
        const std::string added = "12/15/2026,14:30,10.0.0.1,gw,5,5,1,0,5,5\n";
        EXPECT_EQ(test::ReadFile(path), c.restarted ? std::string(CGraphLog::kHeader) + added : old + added)
            << c.firstStamp;
    }
}

TEST_F(FilesTest, GraphLinesWaitWhileTheLogCannotBeWritten)
{
    m_doc.m_settings.m_strLogFileDir = m_dir.file("logs");  // not there yet
    AddHost(0, "10.0.0.1", "a", {4}, 0);
    AddHost(1, "10.0.0.2", "b", {}, 2);
    CGraphLog log;
    // The write fails, so the sample stays in the buffer for a later try, and the user hears of it
    // once.
    log.Sample(m_doc);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0], "Error: No such file or directory\r\n");
    // The count is of samples, not of lines: two hosts in one sample still make 1.
    EXPECT_EQ(log.GetSampleCount(), 1);

    ASSERT_EQ(::mkdir(m_dir.file("logs").c_str(), 0755), 0);
    m_clock.SetLocal(2026, 12, 15, 14, 45, 5);
    // Host b gets no new figures, so its second line shows the reset values, while the 2 fails
    // stay in its first line.
    AddHost(0, "10.0.0.1", "a", {6}, 0);
    log.Sample(m_doc);
    EXPECT_EQ(log.GetSampleCount(), 0);
    // Both samples go out in one write under one header. The lines keep their own stamps, but
    // those of one host stand together.
    EXPECT_EQ(test::ReadFile(m_dir.file("logs/graph_1215.log")),
              std::string(CGraphLog::kHeader) +
                  "12/15/2026,14:30,10.0.0.1,a,4,4,1,0,4,4\n"
                  "12/15/2026,14:45,10.0.0.1,a,6,6,1,0,6,6\n"
                  "12/15/2026,14:30,10.0.0.2,b,10000,-1,0,2,0,-1\n"
                  "12/15/2026,14:45,10.0.0.2,b,10000,-1,0,0,0,-1\n")
        << "grouped by host, oldest first";
}

TEST_F(FilesTest, GraphBufferKeepsTheNewestSamplesWhenFull)
{
    // The missing directory keeps the writes failing, so the samples pile up until the buffer is
    // full.
    m_doc.m_settings.m_strLogFileDir = m_dir.file("logs");
    AddHost(0, "10.0.0.1", "a", {}, 0);
    CGraphLog log;
    for (int i = 0; i < CGraphLog::kMaxSamples + 5; ++i) {
        // The clock moves before each sample, so the first one is stamped 14:31. With five too
        // many, 14:31 to 14:35 are dropped and 14:36 is the oldest left.
        m_clock.SetEpoch(m_clock.Epoch() + 60);
        log.Sample(m_doc);
    }
    EXPECT_EQ(log.GetSampleCount(), CGraphLog::kMaxSamples);
    ASSERT_EQ(::mkdir(m_dir.file("logs").c_str(), 0755), 0);
    // Writes what is waiting without taking another sample.
    ASSERT_TRUE(log.Write(m_doc));
    const std::string text = test::ReadFile(m_dir.file("logs/graph_1215.log"));
    // With a single host each sample is one line, and the header adds one more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), CGraphLog::kMaxSamples + 1);
    // Sixteen characters hold the date, the comma and the time.
    EXPECT_EQ(text.substr(std::strlen(CGraphLog::kHeader), 16), "12/15/2026,14:36") << "the five oldest went";
}

TEST_F(FilesTest, NoGraphLogBeforeMonitoringHasRun)
{
    g_bMonitoringStarted = false;
    AddHost(0, "10.0.0.1", "a", {4}, 0);
    CGraphLog log;
    // Unlike a failed write, a sample taken before monitoring is not kept for later.
    log.Sample(m_doc);
    EXPECT_FALSE(plat::FileExists(m_dir.file("graph_1215.log")));
    EXPECT_EQ(log.GetSampleCount(), 0);
    EXPECT_EQ(m_doc.m_hosts[0].m_nPeriodPasses, 0) << "the period restarts all the same";
    EXPECT_TRUE(Notes().empty());
}

// ---------------------------------------------------------------- monitoring pages

// ---------------------------------------------------------------- client ring

TEST(RecentClients, ThreeSlotsInTurn)
{
    // The times are plain numbers handed in by the caller; the ring reads no clock of its own.
    CRecentClients ring;
    ring.Seen("10.0.0.1", 100);
    ring.Seen("10.0.0.12", 110);
    ring.Seen("10.0.0.1", 120);  // refreshed, no new slot
    EXPECT_EQ(ring.Slots()[0].address, "10.0.0.1");
    EXPECT_EQ(ring.Slots()[0].seen, 120);
    EXPECT_EQ(ring.Slots()[1].address, "10.0.0.12");
    EXPECT_EQ(ring.Slots()[2].address, "");
    ring.Seen("10.0.0.3", 130);
    ring.Seen("10.0.0.4", 140);  // the fourth replaces the first
    EXPECT_EQ(ring.Slots()[0].address, "10.0.0.4");
    // The slot to be replaced next moves on just when a new address is stored, so after the wrap
    // it is 1.
    EXPECT_EQ(ring.NextSlot(), 1);
    // A trailing space, a part above 255 and a fifth part are refused along with a name and an
    // empty text. A wrongly accepted one would have overwritten slot 1.
    for (const char* bad : {"", "host.example", "10.0.0.1 ", "10.0.0.256", "1.2.3.4.5"})
        ring.Seen(bad, 150);
    EXPECT_EQ(ring.Slots()[1].address, "10.0.0.12") << "only dotted addresses are taken";
}

TEST(RecentClients, RecentForFiveWholeMinutes)
{
    CRecentClients ring;
    ring.Seen("10.0.0.1", 1000);
    // The age is cut to whole minutes before the compare: 359 seconds count as 5 and are recent,
    // 360 count as 6 and are not.
    const std::pair<int, bool> cases[] = {{0, true}, {300, true}, {330, true}, {359, true}, {360, false}, {3600, false}};
    for (const auto& [later, recent] : cases)
        EXPECT_EQ(ring.Recent(1000 + later).size(), recent ? 1u : 0u) << later;
}

TEST(RecentClients, OnlyServerMadeRecordsBringClients)
{
    CServerStatusQueue q;
    CRecentClients ring;
    q.Push("x IP=127.0.0.13 y");
    q.Push("1 Time=08:05  IP=10.9.9.9        Duration=0000001 GET=/r/a.htm");  // a text, not a record
    // The second argument is the address the server itself saw. The ring takes this one and does
    // not search the texts, which anyone can fill with an address.
    q.Push("1 Time=08:05  IP=127.0.0.12      Duration=0000001 GET=/r/a.htm", "127.0.0.12");
    std::vector<ServerStatusEntry> taken;
    // Texts without a client are still taken and counted; they just bring nothing to the ring.
    EXPECT_EQ(TakeServerStatus(q, ring, 50, &taken), 3u);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].text, "x IP=127.0.0.13 y");
    EXPECT_EQ(taken[2].clientAddress, "127.0.0.12");
    // The list of taken texts may be left out. The queue is empty now, so the ring stays as it is.
    EXPECT_EQ(TakeServerStatus(q, ring, 50), 0u);
    EXPECT_EQ(ring.Slots()[0].address, "127.0.0.12");
    EXPECT_EQ(ring.Slots()[1].address, "");
}

// A flood while the UI thread is busy: however many texts wait, one message is pending for
// the receiver, and that one message hands over every text in order.
TEST(StatusQueue, OnePendingPostPerReceiverHowEverManyTexts)
{
    CServerStatusQueue q;
    webtest::StatusCounter counter;
    // The receiver is attached first, so each push would have a chance to post its own message.
    q.SetReceiver(&counter);
    for (int i = 0; i < 5000; ++i)
        q.Push("POST line " + std::to_string(i));
    // No event has run on this thread yet, so the one announcement is still waiting.
    EXPECT_TRUE(q.PostPending());
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.posts, 1);
    // Taking the texts is what allows the next announcement. A receiver that did not take them
    // would not be told again.
    std::deque<ServerStatusEntry> all = q.TakeAll();
    ASSERT_EQ(all.size(), CServerStatusQueue::kMaxEntries);
    // More texts came than the queue holds, so the oldest were dropped and the first one left is
    // 5000 less the limit.
    EXPECT_EQ(all.front().text, "POST line " + std::to_string(5000 - CServerStatusQueue::kMaxEntries));
    EXPECT_EQ(all.back().text, "POST line 4999");
    EXPECT_FALSE(q.PostPending());

    // Taken: the next text is announced again, once.
    q.Push("after");
    q.Push("after 2");
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.posts, 2);
    EXPECT_EQ(q.TakeAll().size(), 2u);
    // The counter is destroyed before the queue, being declared later, so the queue must forget it
    // first.
    q.SetReceiver(nullptr);
}

// Texts waiting when a receiver comes are announced to it.
TEST(StatusQueue, ANewReceiverHearsOfWaitingTexts)
{
    CServerStatusQueue q;
    q.Push("early");
    webtest::StatusCounter counter;
    // Attaching has to post by itself, since no further push may come to announce the early text.
    q.SetReceiver(&counter);
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.posts, 1);
    q.SetReceiver(nullptr);
}

TEST(StatusQueue, CappedOldestDropped)
{
    CServerStatusQueue q;
    for (size_t i = 0; i < CServerStatusQueue::kMaxEntries + 3; ++i)
        q.Push(std::to_string(i));
    // Three texts beyond the limit push out 0, 1 and 2. The drop counter reports them, and the
    // first text left is 3.
    EXPECT_EQ(q.Size(), CServerStatusQueue::kMaxEntries);
    EXPECT_EQ(q.Dropped(), 3u);
    ServerStatusEntry e;
    ASSERT_TRUE(q.Pop(e));
    EXPECT_EQ(e.text, "3");
}

// ---------------------------------------------------------------- remote peers

// A python web server on a loopback address of ours, port 8330; counts the peer queries it was sent.
class PythonPeer {
public:
    // Starts the server in the background and waits until its port listens. The result is kept for
    // ready(), because a constructor cannot use a fatal test check.
    PythonPeer(const std::string& address, const std::string& dir) : m_log(dir + "/peer-" + address + ".log")
    {
        std::string out;
        // Python's output is unbuffered, so a request stands in the log soon after it is served.
        // The shell prints the number of the background process for the destructor.
        test::Run("cd '" + dir + "' && PYTHONUNBUFFERED=1 /usr/bin/python3 -m http.server 8330 --bind " + address +
                      " > '" + m_log + "' 2>&1 & echo $!",
                  &out);
        m_pid = std::atoi(out.c_str());
        m_ready = webtest::WaitUntil([&] { return Listening(address); }, test::ScaledMs(10000));
    }
    ~PythonPeer()
    {
        // A number of 0 means that no start was seen. It must not reach kill, which would then
        // signal the test's own process group.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    bool ready() const { return m_ready; }
    int Queries() const
    {
        std::string text = test::ReadFile(m_log);
        int n = 0;
        // Counts the full request line of a peer query, so other requests to this server do not
        // count. The step past each match keeps the search from finding it again.
        for (size_t p = 0; (p = text.find("\"GET /remotetl.shtml HTTP/1.0\"", p)) != std::string::npos; ++p)
            ++n;
        return n;
    }
private:
    static bool Listening(const std::string& address)
    {
        return test::Run("ss -Hltn 'src " + address + ":8330' | grep -q 8330") == 0;
    }
    std::string m_log;
    int m_pid = 0;
    bool m_ready = false;
};

// What the ping list view does with its two messages, on the UI thread; the peers are
// queried on the notifier's worker.
class PeerView : public QObject, public IMessageTarget {
public:
    // Called on the UI thread, which alone uses the ring and the notified counter.
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        // Empties the global queue into the ring, stamped with the time of the test's clock.
        if (msg == WM_SERVER_STATUS)
            TakeServerStatus(g_strServerStatus, ring, plat::Clock().Epoch());
        if (msg == WM_NOTIFY_PEERS) {
            peers.Notify(settings, ring, plat::Clock().Epoch());
            // Raised after the notifier has its order, so a test that sees the new value can go on
            // to wait for the worker.
            ++notified;
        }
        return 0;
    }
    std::vector<std::string> Queried() const
    {
        // The worker adds to this list while the test reads it, so a copy is made under the lock.
        std::lock_guard lock(m_lock);
        return m_queried;
    }
    CRecentClients ring;
    CConfigSettings settings;
    int notified = 0;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_queried;

public:
    // Declared last, so it is built after the lock and the list that its lambda uses and is
    // destroyed before them.
    CPeerNotifier peers {[this](const std::string& a, plat::WakeFd& wake) {
                             {
                                 // The lock covers just the note of the address. Held during the
                                 // query, it would block Queried for as long as a slow peer takes.
                                 std::lock_guard lock(m_lock);
                                 m_queried.push_back(a);
                             }
                             QueryPeer(a, kPeerPort, &wake);
                         },
                         100};
};

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests need curl to send from a chosen address, ss to see a listening port and Python
        // for the peer; a missing one ends the test here.
        ASSERT_TRUE(webtest::HaveTool("curl"));
        ASSERT_TRUE(webtest::HaveTool("ss"));
        ASSERT_TRUE(plat::FileExists("/usr/bin/python3"));
        m_clock.SetEpoch(1797494709);
        plat::SetClock(&m_clock);
        m_view.settings.m_strWebServer = "Y";
        m_view.settings.m_strRemote = "Y";
        g_strServerStatus.Clear();
        // The view listens before the server starts, so it hears of the first request as well.
        g_strServerStatus.SetReceiver(&m_view);
        test::WriteFile(m_root.file("page.htm"), "page\n");
        test::WriteFile(m_root.file("remotetl.shtml"), "remote\n");
        m_server = std::make_unique<webtest::ServerFixture>(m_root.path());
        ASSERT_GT(m_server->port(), 0);
    }
    void TearDown() override
    {
        // The server goes first, because it still sends status texts to the view while it runs.
        m_server.reset();
        g_strServerStatus.SetReceiver(nullptr);
        plat::SetClock(nullptr);
    }
    // A browser at address fetches a page from our server; the view hears of it.
    void BrowseFrom(const std::string& address)
    {
        // The interface option sets the source address, so the server sees the request come from
        // that loopback address.
        test::Run("curl -s --http1.0 --interface " + address + " " + m_server->url("/page.htm") + " > /dev/null");
        ASSERT_TRUE(webtest::WaitUntil([&] { return Seen(address); }, test::ScaledMs(5000)));
    }
    bool Seen(const std::string& address) const
    {
        // Compared with the current test time, so an older visit from the same address does not
        // pass for the new one. The clock stands still between changes, which makes equality
        // dependable.
        for (const auto& s : m_view.ring.Slots())
            if (s.address == address && s.seen == m_clock.Epoch())
                return true;
        return false;
    }
    size_t CountSeen(const std::string& address) const
    {
        size_t n = 0;
        for (const auto& s : m_view.ring.Slots())
            n += s.address == address;
        return n;
    }
    // Sends the alert and waits twice: first until the view has handled the message, then until
    // the worker is idle. After that a missing query means that none was made.
    void Alert()
    {
        int before = m_view.notified;
        plat::PostMessage(&m_view, WM_NOTIFY_PEERS, 0, 0);
        ASSERT_TRUE(webtest::WaitUntil([&] { return m_view.notified > before; }, test::ScaledMs(30000)));
        ASSERT_TRUE(webtest::WaitUntil([&] { return !m_view.peers.Busy(); }, test::ScaledMs(30000)));
    }

    test::TempDir m_root, m_peerDir;
    plat::FakeClock m_clock;
    PeerView m_view;
    std::unique_ptr<webtest::ServerFixture> m_server;
};

TEST_F(PeerTest, ARecentClientIsQueriedOnceAfterAnAlert)
{
    const std::string client = webtest::OwnLoopback(62);
    // Its address must be the client's own, since the query goes back to where the browser came
    // from.
    PythonPeer peer(client, m_peerDir.path());
    ASSERT_TRUE(peer.ready());
    BrowseFrom(client);

    // 330 seconds are 5 whole minutes, still recent.
    m_clock.SetEpoch(m_clock.Epoch() + 5 * 60 + 30);
    Alert();
    EXPECT_EQ(m_view.Queried(), std::vector<std::string> {client});
    // The peer's log may lag behind the query, so the test waits for one entry before it checks
    // that there is exactly one.
    ASSERT_TRUE(webtest::WaitUntil([&] { return peer.Queries() >= 1; }, test::ScaledMs(3000)));
    EXPECT_EQ(peer.Queries(), 1);

    m_clock.SetEpoch(m_clock.Epoch() + 30);  // six minutes since its request
    // 360 seconds make the client too old, and the list of queries must stay at one.
    Alert();
    EXPECT_EQ(m_view.Queried().size(), 1u);

    // A new visit makes the client recent again, so that only the settings can hold back the next
    // two alerts. Each of them alone must be enough.
    BrowseFrom(client);
    m_view.settings.m_strRemote = "N";
    Alert();
    m_view.settings.m_strRemote = "Y";
    m_view.settings.m_strWebServer = "N";
    Alert();
    EXPECT_EQ(m_view.Queried().size(), 1u);
    EXPECT_EQ(peer.Queries(), 1);
}

TEST_F(PeerTest, AnAddressInAPostedTextIsNeverQueried)
{
    // One address is merely written in the request's text; the other is where the connection
    // really comes from.
    const std::string named = webtest::OwnLoopback(13), poster = webtest::OwnLoopback(64);
    PythonPeer namedPeer(named, m_peerDir.path());
    ASSERT_TRUE(namedPeer.ready());
    std::string out;
    test::WriteFile(m_peerDir.file("post.txt"), "POST /x HTTP/1.0\r\n\r\nx IP=" + named + " y\r\n");
    // Binding the socket gives the request the poster's address. The wait of two seconds leaves
    // the server time to answer after the text has been sent.
    test::Run("timeout 10 socat -t 2 - TCP:127.0.0.1:" + std::to_string(m_server->port()) + ",bind=" + poster +
                  " < " + m_peerDir.file("post.txt"),
              &out);
    // The poster must be in the ring before the alert, or the test would pass with no query made
    // at all.
    ASSERT_TRUE(webtest::WaitUntil([&] { return CountSeen(poster) == 1; }, test::ScaledMs(5000)));
    Alert();
    EXPECT_EQ(m_view.Queried(), std::vector<std::string> {poster}) << "only the poster itself, by its socket";
    EXPECT_EQ(namedPeer.Queries(), 0);
    // Looks for a GET of any kind, not just the peer query.
    EXPECT_EQ(test::ReadFile(m_peerDir.file("peer-" + named + ".log")).find("GET"), std::string::npos);
}

TEST_F(PeerTest, APeerThatDoesNotAnswerCostsBoundedTime)
{
    // A listener that never accepts: the connect completes in the backlog, the reply never comes.
    CWebServer silent;
    ASSERT_EQ(silent.Listen(0, 1, AF_INET, (127u << 24) | 65u), 0);
    using namespace std::chrono;
    auto t0 = steady_clock::now();
    int rc = QueryPeer("127.0.0.65", silent.GetListenPort());
    auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_NE(rc, 0);
    // The lower bound shows that the call really waited for a reply and was not refused at once.
    EXPECT_GE(took, 4500);
    EXPECT_LT(took, 5000 + test::ScaledMs(3000));  // the reply time-out, and a busy machine
    // A text that is no address gives its own result, 100.
    EXPECT_EQ(QueryPeer("not an address"), 100);
}

} // namespace
