/*
 * Drives CMainDoc through opens and saves of files in a temporary directory and checks the host
 * table, the settings, the notices and the saved bytes. Many tests write a text, open it, save it
 * to the same path and read the file back. A save ends by loading the saved file again, so what is
 * asserted on the document after a successful save comes from that reload. The DocTest fixture
 * shares one document, a recording notifier and a stub monitor; tests that install a notifier of
 * their own put the fixture's back at their end. Further tests cover round-trip sums, clock texts,
 * log paths and odd encodings.
 */
#include "monitor/AppLinks.h"
#include "monitor/MainDoc.h"
#include "monitor/UnattendedFailure.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/IniFile.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "TestMounts.h"
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

namespace {

// Lies in the source tree, so a golden file rewritten by SaveMatchesGoldenFile lands where the
// next run reads it.
const std::string kDataDir = TOLVANE_SOURCE_DIR "/tests/monitor/data";

// A stand-in for the monitoring cycle: counts the stops the document asks for.
struct StubMonitor : IMonitorControl {
    bool StopAndWait() override
    {
        // The count shows that an open asks for a stop even when its file turns out to be missing:
        // OpenOfMissingFileLeavesDocument expects 2 after one good open and one failed one.
        ++stops;
        return true;
    }
    bool IsMonitoring() const override { return false; }
    QObject* MessageTarget() override { return nullptr; }
    void PingSelected() override {}
    int stops = 0;
};

// A stand-in for the host editor: counts the commits before a save.
struct StubGrid : IHostGridCommit {
    bool CommitHostGrid(CMainDoc&) override { ++commits; return true; }
    int commits = 0;
};

// Installs a recording notifier and the stand-ins for one test; they go with the fixture.
class DocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetNotifier(&notes);
        // An empty or absent LogFileDir loads as the program directory, so tests can compare that
        // setting with dir.path().
        plat::SetProgramDirectory(dir.path());
    }
    void TearDown() override
    {
        // The notifier is a member of this fixture, so the global pointer to it has to be cleared
        // before the members are destroyed.
        plat::SetNotifier(nullptr);
        plat::SetProgramDirectory("");
    }
    StubMonitor monitor;
    // Declared after monitor because members are destroyed in reverse order: the registration goes
    // before the object it points to.
    plat::Registry<IMonitorControl>::Registration monitorReg = MonitorControls().Add(&monitor);
    std::string Write(const std::string& name, const std::string& text)
    {
        std::string p = dir.file(name);
        test::WriteFile(p, text);
        return p;
    }
    // Python's own ini reader must accept every file we write.
    void ExpectPythonReads(const std::string& path, const std::string& expectIp0)
    {
        std::string out;
        // configparser is strict by default: a section or a key that comes twice raises an error,
        // the exit code is then not 0, and 2>&1 puts the traceback into out for the failure
        // message. interpolation=None takes a percent sign as it stands, and optionxform=str keeps
        // the case of the keys.
        int rc = test::Run("python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                           "c.optionxform=str; c.read(sys.argv[1]); print(c['IPAddress'].get('IP000',''))\" '" +
                               path + "' 2>&1",
                           &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out, expectIp0 + "\n");
    }
    test::TempDir dir;
    plat::RecordingNotifier notes;
    // Declared last, so the document is built after the monitor is registered and destroyed before
    // the notifier, the directory and the stub it may use.
    CMainDoc doc;
};

// The odd lines are there on purpose: "^" stands for an empty name, IP002 ends after its start
// time, the sound keys leave a gap at 001, and the password has blanks around it. Several tests
// compare a file with this text byte for byte, and data/saved.tln holds what a save makes of it,
// so an edit here needs a new golden file too.
const char* const kSample =
    "; site configuration\r\n"
    "[Configuration]\r\n"
    "Retry=5\r\n"
    "Custom=keep me\r\n"
    "TimeSpan=24 Hours\r\n"
    "LogFileDir=/Var/Log/Tolvane/\r\n"
    "PagerPassword=  secret  \r\n"
    "SchedUse02=\r\n"
    "SchedLoadTime03=7.00\r\n"
    "Service03=Custom\r\n"
    "Service12=Backup\r\n"
    "[IPAddress]\r\n"
    "IP000=10.0.0.1~Router~N~8~17~High\r\n"
    "IP001=10.0.0.2~^~Y~8.00~17~\r\n"
    "IP002=10.0.0.3~Four~N~9\r\n"
    "[SoundPass]\r\n"
    "SP000=pass.wav\r\n"
    "SP002=three.wav\r\n"
    "[SoundFail]\r\n"
    "SF002=fail3.wav\r\n"
    "[PortScan]\r\n"
    "PS000=N~N~N~N~N~N~N~N~N~N~N~N~N~N~N~\r\n"
    "PS001=Y~N~N~N~N~N~N~N~N~N~N~N~N~N~N~\r\n";

} // namespace

TEST_F(DocTest, LoadsHostLinesAndNormalisesSettings)
{
    ASSERT_TRUE(doc.OnOpenDocument(Write("a.tln", kSample)));
    EXPECT_EQ(monitor.stops, 1);
    EXPECT_EQ(g_pMainDoc, &doc);
    EXPECT_EQ(plat::ConfigPath(), dir.file("a.tln"));
    ASSERT_EQ(doc.m_nHostCount, 3);
    const CHostRecord& r0 = doc.m_hosts[0];
    EXPECT_EQ(r0.m_strIPAddress, "10.0.0.1");
    EXPECT_EQ(r0.m_strName, "Router");
    EXPECT_EQ(r0.m_strPriority, "High");
    const CHostRecord& r1 = doc.m_hosts[1];
    EXPECT_EQ(r1.m_strName, "");
    EXPECT_EQ(r1.m_strExcluded, "Y");
    EXPECT_EQ(r1.m_strStartTime, "8.00");
    EXPECT_EQ(r1.m_strPriority, "");
    const CHostRecord& r2 = doc.m_hosts[2];
    // IP002 has four fields. Those the line does not reach load as empty and do not take over the
    // values of the host before it, whose end time is 17.
    EXPECT_EQ(r2.m_strStartTime, "9");
    EXPECT_EQ(r2.m_strEndTime, "");
    EXPECT_EQ(r2.m_strPriority, "");
    // The number in the key picks the host, not the place of the line: SP002 is the second line of
    // its section and still belongs to m_hosts[2].
    EXPECT_EQ(r2.m_strSoundPass, "three.wav");
    EXPECT_EQ(r2.m_strSoundFail, "fail3.wav");

    const CConfigSettings& s = doc.m_settings;
    EXPECT_EQ(s.m_strRetry, "5");
    EXPECT_EQ(doc.m_nPeriodMinutes, 60);
    EXPECT_EQ(s.m_strLogFileDir, "/Var/Log/Tolvane");
    EXPECT_EQ(s.m_strPagerPassword, "secret");
    // A key that is present but empty counts as unset here: SchedUse02= loads as "N", the same
    // value EverySettingDefault expects when the key is absent.
    EXPECT_EQ(s.m_strSchedUse[2], "N");
    EXPECT_EQ(s.m_strSchedCurrent, "Y");
    // Slot 3 has a fixed name, so Service03=Custom in the file does not stick, while slot 12 takes
    // the name the file gives it.
    EXPECT_EQ(s.m_strService[3], "WhoIs");
    EXPECT_EQ(s.m_strService[12], "Backup");
}

TEST_F(DocTest, EverySettingDefault)
{
    // An empty file is accepted and gives the defaults. A file that holds only a foreign section
    // is refused, as AFileThatIsNotAConfigurationIsRefusedAndChangesNothing shows.
    ASSERT_TRUE(doc.OnOpenDocument(Write("empty.tln", "")));
    EXPECT_EQ(doc.m_nHostCount, 0);
    // Walks the program's own key table, so a setting added there is checked without a change
    // here. k.member is a pointer to member, which picks the field that belongs to the key. Two
    // keys do not take their expected value from the table: SchedCurrent loads as "Y" and
    // LogFileDir as the program directory.
    for (const SettingKey& k : ScalarSettingKeys()) {
        std::string expect = k.def;
        if (std::string(k.key) == "SchedCurrent")
            expect = "Y";
        if (std::string(k.key) == "LogFileDir")
            expect = dir.path();
        EXPECT_EQ(doc.m_settings.*k.member, expect) << k.key;
    }
    for (int d = 0; d < kScheduleDays; ++d) {
        EXPECT_EQ(doc.m_settings.m_strSchedUse[d], "N");
        EXPECT_EQ(doc.m_settings.m_strSchedFilename[d], "");
    }
    EXPECT_EQ(doc.m_settings.m_strService[9], "SNPP");
    EXPECT_EQ(doc.m_settings.m_strService[10], "");
    EXPECT_EQ(doc.m_settings.m_strPort[0], "");
    EXPECT_EQ(doc.m_nPeriodMinutes, 15);
}

TEST_F(DocTest, SaveMatchesGoldenFile)
{
    std::string path = Write("a.tln", kSample);
    // 0640 is not what a newly created file gets under the usual umask of 022, which would give
    // 0644, so a save that replaces the file without carrying the mode over is caught below.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.m_settings.m_strRetry = "4";
    doc.m_settings.m_strHostName = "station";
    // Lowering the count is enough to delete the last host. Its record stays in slot 2 until the
    // reload clears it, which the check of m_hosts[2] below relies on.
    doc.m_nHostCount = 2;  // the third host goes away
    StubGrid grid;
    auto gridReg = HostGridCommits().Add(&grid);
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(grid.commits, 1);
    std::string saved = test::ReadFile(path);
    std::string golden = test::ReadFile(kDataDir + "/saved.tln");
    EXPECT_EQ(saved, golden);
    // Comes after the comparison, so the run that writes a new golden file still fails against the
    // old one, and the run after it passes. The variable only has to be set; its value is not
    // looked at. Read the difference in saved.tln before keeping it, since from then on the test
    // accepts whatever was written.
    if (std::getenv("TOLVANE_WRITE_GOLDEN"))
        test::WriteFile(kDataDir + "/saved.tln", saved);
    // The host's line and the keys of the same number in the sections after it must go together. A
    // leftover SF002 would attach itself to whichever host takes row 2 next.
    EXPECT_EQ(saved.find("IP002"), std::string::npos);
    EXPECT_EQ(saved.find("SF002"), std::string::npos);
    EXPECT_NE(saved.find("; site configuration\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Custom=keep me\r\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
    ExpectPythonReads(path, "10.0.0.1~Router~N~8~17~High");

    // The save reloads: the table is what the file holds, run-time fields start again.
    EXPECT_EQ(doc.m_nHostCount, 2);
    // The load keeps "8.00" as written, so the shorter form comes from the save: it writes 8 for
    // 8.00 here and 7 for the 7.00 of SchedLoadTime03, and the reload reads those back.
    EXPECT_EQ(doc.m_hosts[1].m_strStartTime, "8");
    EXPECT_EQ(doc.m_hosts[1].m_strServiceFlags, "Y~N~N~N~N~N~N~N~N~N~N~N~N~N~N~");
    // A port row of nothing but N comes back as an empty string, while the row of host 1, with its
    // one Y, comes back whole.
    EXPECT_EQ(doc.m_hosts[0].m_strServiceFlags, "");
    EXPECT_EQ(doc.m_hosts[2].m_strIPAddress, "");
    EXPECT_EQ(doc.m_settings.m_strRetry, "4");
    EXPECT_EQ(doc.m_settings.m_strSchedLoadTime[3], "7");
    // Saving the saved file again changes nothing.
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(test::ReadFile(path), saved);
}

TEST_F(DocTest, ResetValuesAfterReload)
{
    std::string path = Write("a.tln", kSample);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // The reference is used again after the second open, so the test counts on the open resetting
    // the records in place and not moving the table.
    CHostRecord& h = doc.m_hosts[0];
    h.m_strRTT = "12";
    h.m_strMinRTT = "3";
    h.m_strMaxRTT = "99";
    h.m_nPasses = 7;
    // Five thousand million is beyond 32 bits, as a sum over a long run of echoes can be.
    h.m_nTotalRTT = 5000000000LL;
    h.m_nPeriodMinRTT = 2;
    h.m_nPeriodMaxRTT = 80;
    h.m_rttSums.Add(1);
    h.m_rttSums.Add(2);
    // Row 40 is far past the three hosts of the sample: an open has to clear the whole table, not
    // just the rows it fills, or old text would show up when a host is added there.
    doc.m_hosts[40].m_strComment = "stale";
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(h.m_strRTT, "");
    // The minimum starts high and the maximum low, so that the first round trip replaces both: 12,
    // for example, is under 10000 and over -1. Starting at 0 would leave the minimum at 0 for
    // good.
    EXPECT_EQ(h.m_strMinRTT, "10000");
    EXPECT_EQ(h.m_strMaxRTT, "-1");
    EXPECT_EQ(h.m_nPasses, 0);
    EXPECT_EQ(h.m_nTotalRTT, 0);
    EXPECT_EQ(h.m_nPeriodMinRTT, 10000);
    EXPECT_EQ(h.m_nPeriodMaxRTT, -1);
    EXPECT_EQ(h.m_rttSums.n, 0);
    EXPECT_EQ(h.m_rttSums.sumSquares, 0);
    EXPECT_EQ(doc.m_hosts[40].m_strComment, "");
}

TEST_F(DocTest, FiftyOneHostKeysLoadFifty)
{
    std::string text = "[IPAddress]\n";
    // "%.3d" pads the number to three digits, as in IP007. i % 250 + 1 keeps the last byte of the
    // address between 1 and 250, and i / 250 moves the third byte on after that; the last host
    // here, i = 50, gets 10.0.0.51.
    for (int i = 0; i < 51; ++i)
        text += plat::Format("IP%.3d=10.0.%d.%d~h%d~N~0~0~Low\n", i, i / 250, i % 250 + 1, i);
    ASSERT_TRUE(doc.OnOpenDocument(Write("big.tln", text)));
    // The slots are 0 to 49, so IP050 is the first line without a place and h49 the last name
    // loaded.
    EXPECT_EQ(doc.m_nHostCount, 50);
    EXPECT_EQ(doc.m_hosts[49].m_strName, "h49");
}

// Host lines past the fifty slots are not monitored, and cannot be kept: the open and the save
// name them, each in a box nobody waits for (the daily reset saves too) and in the message pane.
TEST_F(DocTest, HostsPastTheSlotsAreToldAtOpenAndSaveWithoutWaiting)
{
    test::UnwaitedNotifier boxes;
    // Replaces the fixture's recorder, because this test has to know whether a box was waited for
    // as well as what it said.
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    // The last byte of an address is one more than the number in its key, which is why IP050 goes
    // with 10.0.0.51.
    const std::string ten = "IP050 (10.0.0.51), IP051 (10.0.0.52), IP052 (10.0.0.53), IP053 (10.0.0.54), "
                            "IP054 (10.0.0.55), IP055 (10.0.0.56), IP056 (10.0.0.57), IP057 (10.0.0.58), "
                            "IP058 (10.0.0.59), IP059 (10.0.0.60)";
    // Sixty hosts and fifty-one, because the wording changes with the number: "10 hosts ... are"
    // against "1 host ... is".
    struct Case {
        int hosts;
        std::string opened, saved;
    } cases[] = {
        {60, "10 hosts past the first 50 are not monitored: " + ten + "; the host list holds at most 50 hosts.",
         "10 hosts past the first 50 are not saved: " + ten + "; the host list holds at most 50 hosts."},
        {51, "1 host past the first 50 is not monitored: IP050 (10.0.0.51); the host list holds at most 50 hosts.",
         "1 host past the first 50 is not saved: IP050 (10.0.0.51); the host list holds at most 50 hosts."},
    };
    for (const Case& c : cases) {
        boxes.Reset();
        std::string text = "[IPAddress]\n";
        for (int i = 0; i < c.hosts; ++i)
            text += plat::Format("IP%.3d=10.0.%d.%d~h%d~N~0~0~Low\n", i, i / 250, i % 250 + 1, i);
        const std::string path = Write("big.tln", text);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(boxes.ToldUnwaited(c.opened), "");
        EXPECT_EQ(pane.Last(), c.opened);
        // Drops the notice of the open, so that what is checked after the save can only come from
        // the save or its reload.
        boxes.Reset();
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const plat::IniText saved(test::ReadFile(path));
        EXPECT_EQ(saved.Get("IPAddress", "IP049", "<none>"), "10.0.0.50~h49~N~0~0~Low") << c.hosts;
        EXPECT_FALSE(saved.Has("IPAddress", "IP050")) << c.hosts;
        EXPECT_EQ(boxes.ToldUnwaited(c.saved), "");
        EXPECT_EQ(pane.Last(), c.saved);
        // The saved file holds fifty: the next save has nothing to tell.
        boxes.CloseUnwaited();
        ASSERT_TRUE(doc.OnSaveDocument(path));
        // The one entry is the box of the save before, so a second entry would be a notice from
        // this save.
        EXPECT_EQ(boxes.Unwaited().size(), 1u) << c.hosts;
    }
    // The notifier in use is a local of this test, so the global pointer must leave it before it
    // is destroyed. If an ASSERT returns early, TearDown clears the pointer.
    plat::SetNotifier(&notes);
}

// The reader keeps 254 bytes of a host line: a name that would push the line past them is
// shortened at save (never inside a character), so the fields after it come back.
TEST_F(DocTest, AnOverlongNameIsShortenedSoTheFieldsAfterItSurvive)
{
    const std::string path = Write("names.tln", "[IPAddress]\nIP000=10.0.0.1~a~N~8~17~Normal\n"
                                               "IP001=10.0.0.2~b~Y~0~0~Low\nIP002=10.0.0.3~c~N~9~23~High\n");
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // Two bytes for each letter, so 4,000 bytes in all. A cut at an odd byte would leave half a
    // letter, which a text of single-byte characters could not show.
    std::string e2000;
    for (int i = 0; i < 2000; ++i)
        e2000 += "\xC3\xA9";
    std::string e117;
    for (int i = 0; i < 117; ++i)
        e117 += "\xC3\xA9";
    // The room for a name is 254 bytes less the address, one "~" and the fields after the name.
    // For the first host that is 254 - 8 - 1 - 14 = 231, for the second 254 - 8 - 1 - 10 = 235,
    // and for the third 254 - 8 - 1 - 12 = 233. The second fits 117 letters of two bytes, 234
    // bytes, and leaves one byte unused.
    struct Case {
        std::string name, line;
    } cases[] = {
        {std::string(5000, 'n'), "10.0.0.1~" + std::string(231, 'n') + "~N~8~17~Normal"},
        {e2000, "10.0.0.2~" + e117 + "~Y~0~0~Low"},  // 235 bytes of room: 117 whole characters
        {std::string(233, 'x'), "10.0.0.3~" + std::string(233, 'x') + "~N~9~23~High"},  // fits exactly
    };
    for (int i = 0; i < 3; ++i)
        doc.m_hosts[static_cast<size_t>(i)].m_strName = cases[i].name;
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const plat::IniText saved(test::ReadFile(path));
    for (int i = 0; i < 3; ++i) {
        // The npos at the end asks for the value without the usual limit. With the limit in place
        // a line that was too long would come back cut, and the size check below could not fail.
        const std::string line = saved.Get("IPAddress", plat::Format("IP%.3d", i), "", std::string::npos);
        EXPECT_EQ(line, cases[i].line) << i;
        EXPECT_LE(line.size(), plat::kProfileValueMax) << i;
    }
    // From here the checks read what the reload put into the table: with a line over the bound,
    // the priority at its end would be the first thing to suffer.
    ASSERT_EQ(doc.m_nHostCount, 3);
    EXPECT_EQ(doc.m_hosts[0].m_strPriority, "Normal");
    EXPECT_EQ(doc.m_hosts[0].m_strEndTime, "17");
    EXPECT_EQ(doc.m_hosts[1].m_strExcluded, "Y");
    EXPECT_EQ(doc.m_hosts[1].m_strPriority, "Low");
    EXPECT_EQ(doc.m_hosts[2].m_strName, std::string(233, 'x'));
    EXPECT_EQ(doc.m_hosts[2].m_strPriority, "High");
}

// A host line longer than the reader takes (a 5,000-character name): the load cuts the name,
// not the fields after it; the save writes the cut line and says, in one box nobody waits for
// and in the pane, which hosts were cut and which section after the hosts it drops.
TEST_F(DocTest, ALineLongerThanTheReaderTakesCutsTheNameAndTheSaveTellsWhatItCutAndDropped)
{
    test::UnwaitedNotifier boxes;
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    std::string e2000;
    for (int i = 0; i < 2000; ++i)
        e2000 += "\xC3\xA9";
    std::string e117;
    for (int i = 0; i < 117; ++i)
        e117 += "\xC3\xA9";
    const std::string head = "[Configuration]\r\nRetry=4\r\n[IPAddress]\r\n";
    const std::string path = Write("long.tln", head + "IP000=10.0.0.1~" + std::string(5000, 'n') +
                                                   "~N~8~17~High\r\nIP001=10.0.0.2~" + e2000 +
                                                   "~Y~0~0~Low\r\nIP002=10.0.0.3~short~N~9~23~Normal\r\n"
                                                   "[SoundPass]\r\nSP000=a.wav\r\n[Notes]\r\nkept=no\r\n");
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_EQ(doc.m_nHostCount, 3);
    // 254 bytes less the address, two "~" and the fields after the name.
    EXPECT_EQ(doc.m_hosts[0].m_strName, std::string(233, 'n'));
    // These four come after a name of 5,000 bytes. Reading the first 254 bytes of the line and
    // splitting those would leave all of them empty.
    EXPECT_EQ(doc.m_hosts[0].m_strExcluded, "N");
    EXPECT_EQ(doc.m_hosts[0].m_strStartTime, "8");
    EXPECT_EQ(doc.m_hosts[0].m_strEndTime, "17");
    EXPECT_EQ(doc.m_hosts[0].m_strPriority, "High");
    EXPECT_EQ(doc.m_hosts[0].m_strSoundPass, "a.wav");
    EXPECT_EQ(doc.m_hosts[1].m_strName, e117);  // 235 bytes of room: 117 whole characters
    EXPECT_EQ(doc.m_hosts[1].m_strExcluded, "Y");
    EXPECT_EQ(doc.m_hosts[1].m_strPriority, "Low");
    EXPECT_EQ(doc.m_hosts[2].m_strName, "short");
    // The names are cut already, but nothing in the file has changed yet. The save makes the cut
    // permanent, and so the save is what tells it.
    EXPECT_TRUE(boxes.Unwaited().empty()) << "the open itself tells nothing";

    ASSERT_TRUE(doc.OnSaveDocument(path));
    // Hosts are counted from 1 in the notice and from 0 in the keys: host 1 is IP000.
    const std::string notice = "The [Notes] section at line 9 after the host list is not saved, as a save writes "
                               "only the host sections after it: kept=no. The names of hosts 1 (10.0.0.1), 2 "
                               "(10.0.0.2) are cut: a host line holds at most 254 bytes.";
    EXPECT_EQ(boxes.ToldUnwaited(notice), "");
    EXPECT_EQ(pane.Last(), notice);
    const std::string saved = test::ReadFile(path);
    // The file as before but for the cut names and the dropped section, line for line.
    const std::string line0 = "IP000=10.0.0.1~" + std::string(233, 'n') + "~N~8~17~High\r\n";
    const std::string line1 = "IP001=10.0.0.2~" + e117 + "~Y~0~0~Low\r\n";
    // With a start position of 0, rfind can match at the very beginning only, so this asks whether
    // the file starts with these lines.
    EXPECT_EQ(saved.rfind("[Configuration]\r\nRetry=4\r\n", 0), 0u);
    EXPECT_NE(saved.find("[IPAddress]\r\n" + line0 + line1 + "IP002=10.0.0.3~short~N~9~23~Normal\r\n"),
              std::string::npos)
        << saved.substr(0, 400);
    EXPECT_EQ(saved.find("[Notes]"), std::string::npos);
    EXPECT_EQ(saved.find("kept=no"), std::string::npos);
    EXPECT_NE(saved.find("SP000=a.wav\r\n"), std::string::npos);
    ExpectPythonReads(path, "10.0.0.1~" + std::string(233, 'n') + "~N~8~17~High");
    // The saved file holds what it loads: the next save has nothing to tell.
    ASSERT_EQ(doc.m_nHostCount, 3);
    EXPECT_EQ(doc.m_hosts[0].m_strPriority, "High");
    boxes.CloseUnwaited();
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(boxes.Unwaited().size(), 1u);
    // Same bytes after a second save: the 233-byte name now fits its line exactly and is not
    // shortened any further.
    EXPECT_EQ(test::ReadFile(path), saved);
    plat::SetNotifier(&notes);
}

// An empty name in a line at the reader's bound: "^" is written where the line has room for it;
// where it has none the empty field stands for the empty name, so the priority after it stays
// whole through the save and the reload.
TEST_F(DocTest, AnEmptyNameAtTheLineBoundKeepsThePriorityWhole)
{
    const std::string tail = "~N~8~17~High";
    // The tail has 12 bytes and one "~" stands before the name, so 254 - 1 - 12 = 241 bytes are
    // left for the address and the name together. An address of 241 fills the line and leaves no
    // byte for "^"; an address of 240 leaves exactly one.
    const size_t room = HostLineRoom(tail);
    struct Case {
        size_t addressBytes;
        const char* savedName;
    } cases[] = {
        {room, ""},
        {room - 1, "^"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addressBytes);
        const std::string address(c.addressBytes, 'a');
        const std::string path = Write("bound.tln", "[IPAddress]\nIP000=" + address + "~~N~8~17~High\n");
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.m_nHostCount, 1);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const std::string line = plat::IniText(test::ReadFile(path)).Get("IPAddress", "IP000", "", std::string::npos);
        EXPECT_EQ(line, address + "~" + c.savedName + tail);
        EXPECT_LE(line.size(), plat::kProfileValueMax);
        EXPECT_EQ(doc.m_hosts[0].m_strIPAddress, address);
        // Both spellings, nothing between the two "~" and the "^", have to load as the same empty
        // name, since which one is written depends only on the room.
        EXPECT_EQ(doc.m_hosts[0].m_strName, "");
        EXPECT_EQ(doc.m_hosts[0].m_strPriority, "High");
        // No name was lost, as there was none, so neither case may report a cut.
        EXPECT_TRUE(notes.Notices().empty()) << notes.Notices()[0].text;
    }
}

// Host lines whose fields after the name take the reader's whole bound: a long address leaves
// the name no room, so it goes, but the line the save writes reads back whole; a line whose
// fields are too long themselves is cut at the bound, and the fields it no longer reaches are
// empty. Either way a save, a load and another save give the same file.
TEST_F(DocTest, HostLinesAtTheBoundReadBackAsTheSaveWroteThem)
{
    // Four labels of 60 and three dots make 243 bytes. With one "~" and the 12 bytes from "~N" on,
    // the saved line has 256 bytes, and the test still wants "High" back from it: the name gives
    // way, not the fields after it.
    const std::string labels = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                               std::string(60, 'd');  // 243 characters, a legal name
    const std::string a250(250, 'e');
    using Fields = std::array<std::string, 6>;  // address, name, excluded, start, end, priority
    struct Case {
        const char* name;
        std::string line;
        Fields loaded, kept;  // after the open, and after every save's reload
        std::string saved;
        std::string notice;  // of the first save; the second has none
    } cases[] = {
        {"long address with a name", labels + "~Router~N~8~17~High", {labels, "", "N", "8", "17", "High"},
         {labels, "", "N", "8", "17", "High"}, labels + "~~N~8~17~High",
         "The name of host 1 (" + labels + ") is cut: a host line holds at most 254 bytes."},
        {"long address with an empty name", a250 + "~^~Y~0~23~Low", {a250, "", "Y", "0", "23", "Low"},
         {a250, "", "Y", "0", "23", "Low"}, a250 + "~~Y~0~23~Low", ""},
        {"fields longer than the bound", "10.0.0.1~b~" + std::string(300, 'x') + "~8~17~High",
         {"10.0.0.1", "b", std::string(243, 'x'), "", "", ""}, {"10.0.0.1", "", std::string(243, 'x'), "", "", ""},
         "10.0.0.1~~" + std::string(243, 'x') + "~~~",
         "The name of host 1 (10.0.0.1) is cut: a host line holds at most 254 bytes."},
    };
    auto fieldsOf = [](const CHostRecord& h) {
        return Fields {h.m_strIPAddress, h.m_strName, h.m_strExcluded, h.m_strStartTime, h.m_strEndTime, h.m_strPriority};
    };
    // Empties the recorder after reading it, so each call returns the notices since the one
    // before. The loop below needs that to keep the two saves apart.
    auto told = [this] {
        std::vector<std::string> texts;
        for (const plat::Notice& n : notes.Notices())
            texts.push_back(n.text);
        notes.Clear();
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A host before it: its fields must not leak into the cut line's.
        const std::string path = Write("bound.tln", "[IPAddress]\nIP000=" + c.line + "\nIP001=10.0.0.2~gw~N~1~2~Zero\n");
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.m_nHostCount, 2);
        EXPECT_EQ(fieldsOf(doc.m_hosts[0]), c.loaded);
        notes.Clear();
        std::string first;
        for (int save = 0; save < 2; ++save) {
            ASSERT_TRUE(doc.OnSaveDocument(path));
            const std::string text = test::ReadFile(path);
            EXPECT_EQ(plat::IniText(text).Get("IPAddress", "IP000", "", std::string::npos), c.saved) << save;
            EXPECT_EQ(fieldsOf(doc.m_hosts[0]), c.kept) << save;
            // The neighbour is checked after both saves, because a cut line with empty fields must
            // neither take values from it nor disturb it.
            EXPECT_EQ(fieldsOf(doc.m_hosts[1]), (Fields {"10.0.0.2", "gw", "N", "1", "2", "Zero"})) << save;
            // A notice is expected from the first save only. After it the file has no name left to
            // cut, so a second notice would mean that the reload still finds the line too long.
            const std::vector<std::string> expect =
                save == 0 && !c.notice.empty() ? std::vector<std::string> {c.notice} : std::vector<std::string> {};
            EXPECT_EQ(told(), expect) << save;
            if (save == 0)
                first = text;
            else
                EXPECT_EQ(text, first) << "a second save changes nothing";
        }
    }
}

// A line deleted by hand leaves a gap in the numbering: the load stops there, and the save,
// which drops the lines after it, names them in its notice.
TEST_F(DocTest, HostLinesAfterAGapInTheNumberingAreNamedAtSave)
{
    // Takes from and leaves out to: lines(0, 2) gives IP000 and IP001, and adding lines(3, 4)
    // leaves the gap at IP002.
    auto lines = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i)
            text += plat::Format("IP%.3d=10.0.%d.%d~h%d~N~0~0~Low\n", i, i / 250, i % 250 + 1, i);
        return text;
    };
    // The load stops at the first missing number. In the first case that is IP002, so two hosts
    // load and IP003 and IP005 are lost. IP004= has no address, so it counts as an unread line and
    // not as a host. In the last case both limits apply: IP050 exists but has no slot, IP051 is
    // missing, and IP052 comes after the gap.
    struct Case {
        const char* name;
        std::string hosts;
        int loaded;
        std::string notice;
    } cases[] = {
        {"two after the gap, an empty line not counted", lines(0, 2) + lines(3, 4) + "IP004=\n" + lines(5, 6), 2,
         "2 hosts after the gap at IP002 are not saved: IP003 (10.0.0.4), IP005 (10.0.0.6); the host list ends at "
         "the first missing line. 1 line after the [IPAddress] header is not saved, as the load does not read it: "
         "[IPAddress] IP004=."},
        {"one after the gap", lines(0, 1) + lines(2, 3), 1,
         "1 host after the gap at IP001 is not saved: IP002 (10.0.0.3); the host list ends at the first missing "
         "line."},
        {"past the slots and after a gap", lines(0, 51) + lines(52, 53), 50,
         "1 host past the first 50 is not saved: IP050 (10.0.0.51); the host list holds at most 50 hosts. 1 host "
         "after the gap at IP051 is not saved: IP052 (10.0.0.53); the host list ends at the first missing line."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("gap.tln", "[IPAddress]\n" + c.hosts);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.m_nHostCount, c.loaded);
        // Drops what the open told about the same hosts, as the check after the save expects
        // exactly one notice.
        notes.Clear();
        ASSERT_TRUE(doc.OnSaveDocument(path));
        ASSERT_EQ(notes.Notices().size(), 1u);
        EXPECT_EQ(notes.Notices()[0].text, c.notice);
        const plat::IniText saved(test::ReadFile(path));
        // With two hosts loaded this looks for IP001, the last one kept, and then for IP003, the
        // first one after the gap, which must be gone.
        EXPECT_TRUE(saved.Has("IPAddress", plat::Format("IP%.3d", c.loaded - 1)));
        EXPECT_FALSE(saved.Has("IPAddress", plat::Format("IP%.3d", c.loaded + 1)));
        // The saved file has no gap: the next save has nothing to tell.
        notes.Clear();
        ASSERT_TRUE(doc.OnSaveDocument(path));
        EXPECT_TRUE(notes.Notices().empty()) << notes.Notices()[0].text;
    }
}

namespace {

// Blanks, CRs and no-break spaces: a line of nothing else holds nothing to name.
bool HoldsNothing(std::string line)
{
    // Works on its own copy. Each no-break space is erased as a whole sequence, two bytes for the
    // first and three for the second, since a search byte by byte could hit part of another
    // character. An empty line holds nothing too, and the caller below relies on that before it
    // looks at line[0].
    for (const std::string space : {"\xC2\xA0", "\xE3\x80\x80"})
        for (size_t p = line.find(space); p != std::string::npos; p = line.find(space))
            line.erase(p, space.size());
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Every line of a hand-edited file is kept by the save or named by a box: its key line's
// value (a host line's address; its key and "=" when empty), or the text of a line without
// a key.
void ExpectEveryLineKeptOrNamed(const std::string& file, const std::string& saved, const std::string& told)
{
    std::vector<std::string> savedLines;
    // Splits at LF and takes off one CR, so files with either line end compare alike. A last line
    // without a line end runs to the end of the text, and p then becomes the size, which ends the
    // loop.
    for (size_t p = 0; p < saved.size();) {
        const size_t nl = saved.find('\n', p);
        std::string line = saved.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        savedLines.push_back(line);
        p = nl == std::string::npos ? saved.size() : nl + 1;
    }
    // number is raised in the loop header, so lines that are skipped with continue are counted too
    // and the number stays that of the line in the file.
    for (size_t p = 0, number = 1; p < file.size(); ++number) {
        const size_t nl = file.find('\n', p);
        std::string line = file.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        p = nl == std::string::npos ? file.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line counts as kept when the same text stands anywhere in the saved file, because the
        // save may move a section to another place.
        if (HoldsNothing(line) || std::find(savedLines.begin(), savedLines.end(), line) != savedLines.end())
            continue;
        const size_t eq = line.find('=');
        std::string handle = line[0] == '[' || line[0] == ';' || eq == std::string::npos ? line : line.substr(eq + 1);
        if (line.rfind("IP", 0) == 0)
            handle = handle.substr(0, handle.find('~'));
        // For a line such as "Foo=" nothing is left after the "=", and searching for an empty
        // string would succeed in any text. The key with its "=" is used in its place.
        if (handle.empty())
            handle = line.substr(0, eq + 1);
        // The notices shorten long values, as the case with the million z's shows, where 40 are
        // left. Thirty bytes stay inside what is still quoted.
        handle = handle.substr(0, 30);
        // A header is recognised by its line number and not by its name, because the same section
        // can come more than once and each one has to be named.
        if (line[0] == '[')
            handle = plat::Format(" section at line %d ", static_cast<int>(number));
        EXPECT_NE(told.find(handle), std::string::npos) << "line " << number << " \"" << line << "\" is neither kept nor named";
    }
}

// Empties the recorder as well, so a call returns the notices since the last call. The tests use
// this to tell the open's notices from those of the save.
std::vector<std::string> NoticeTexts(plat::RecordingNotifier& notes)
{
    std::vector<std::string> texts;
    for (const plat::Notice& n : notes.Notices())
        texts.push_back(n.text);
    notes.Clear();
    return texts;
}

// Lets a table write "no notice" as an empty string and still compare the whole list, so an extra
// notice fails as surely as a missing one.
std::vector<std::string> OneNoticeOrNone(const std::string& text)
{
    return text.empty() ? std::vector<std::string> {} : std::vector<std::string> {text};
}

} // namespace

// What the load does not use of a hand-edited file is named at the open, in one box nobody
// waits for (the schedule opens files unattended) and in the message pane: a section that
// comes again (its settings were never in force), host lines no number reads, hosts after a
// gap, and settings again below the line the load reads. The settings in force are the first.
TEST_F(DocTest, WhatTheLoadLeavesUnusedIsNamedOnceAtTheOpen)
{
    test::UnwaitedNotifier boxes;
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    const std::string host = "IP000=10.0.0.1~a~N~0~0~Low\n";
    // Beside which lines are named, the texts fix how: PagerPassword appears without its value,
    // which must not reach a box or the pane; a long value is cut to 40 characters and dots; and a
    // key in the wrong section is named with the section it belongs to. Comments are not reported
    // at the open, since they could not have set anything.
    struct Case {
        const char* name;
        std::string text;
        std::string notice;  // empty: none
        int hosts;
    } cases[] = {
        {"hosts pasted from another file",
         "[IPAddress]\n" + host + "[SoundPass]\nSP000=a.wav\n[IPAddress]\nIP000=10.0.0.9~p~N~0~0~Low\nIP001=10.0.0.10~q~N~0~0~Low\n",
         "The [IPAddress] section at line 5 repeats one above and is not read: IP000 (10.0.0.9), IP001 (10.0.0.10).", 1},
        {"host keys of another spelling, a key again, a line without a key",
         "[IPAddress]\n" + host + "IP0001=10.0.0.2~b~N~0~0~Low\nIP01=10.0.0.3~c~N~0~0~Low\nIP1=10.0.0.4~d~N~0~0~Low\n"
         "ip000=10.0.0.5~e~N~0~0~Low\n10.0.0.6~f~N~0~0~Low\n; kept for later\n",
         "5 host lines are not read: IP0001 (10.0.0.2), IP01 (10.0.0.3), IP1 (10.0.0.4), ip000 (10.0.0.5), line 7 "
         "(10.0.0.6~f~N~0~0~Low); the host list reads the first line of each key IP000, IP001 and on.",
         1},
        {"settings and e-mail typed again after the hosts",
         "[Configuration]\nRetry=4\n[IPAddress]\n" + host + "[E-Mail]\nEM000=first@example.com\n[Configuration]\n"
         "MailServer=mx.example.com\nPagerPassword=hunter2\n; typed late\n[E-Mail]\nEM000=second@example.com\n",
         "The [Configuration] section at line 7 repeats one above and is not read: MailServer=mx.example.com, "
         "PagerPassword. The [E-Mail] section at line 11 repeats one above and is not read: EM000=second@example.com.",
         1},
        {"hosts after a gap", "[IPAddress]\n" + host + "IP001=10.0.0.2~b~N~0~0~Low\nIP003=10.0.0.4~d~N~0~0~Low\nIP005=10.0.0.6~f~N~0~0~Low\n",
         "2 hosts after the gap at IP002 are not monitored: IP003 (10.0.0.4), IP005 (10.0.0.6); the host list ends at "
         "the first missing line.",
         2},
        {"a setting and a host key again",
         "[Configuration]\nMailServer=a.example\nmailserver=b.example\n[IPAddress]\n" + host +
             "[E-Mail]\nEM000=x@example.com\nEM000=y@example.com\n",
         "2 lines repeat a key above them and are not read: [Configuration] mailserver=b.example, [E-Mail] "
         "EM000=y@example.com.",
         1},
        {"a long value", "[Configuration]\nRetry=4\n[IPAddress]\n" + host + "[Configuration]\nHostName=" + std::string(1 << 20, 'z') + "\n",
         "The [Configuration] section at line 5 repeats one above and is not read: HostName=" + std::string(40, 'z') + "....",
         1},
        {"keys the load does not know, comments, keys of no host", kSample + std::string("[RunCmd]\n; none yet\nRC007=x\n"), "", 3},
        {"keys typed into a section that does not hold them",
         "[Configuration]\nRetry=4\nEM000=x@example.com\n[IPAddress]\n" + host + "TimeOut=900\n[E-Mail]\n"
         "EM000=a@example.com\nMailServer=mx.example.com\nSP000=a.wav\nPagerPassword=hunter2\n",
         "5 lines are in the wrong section and are not read: [Configuration] EM000=x@example.com (a key of [E-Mail]), "
         "[IPAddress] TimeOut=900 (a key of [Configuration]), [E-Mail] MailServer=mx.example.com (a key of "
         "[Configuration]), [E-Mail] SP000=a.wav (a key of [SoundPass]), [E-Mail] PagerPassword (a key of "
         "[Configuration]).",
         1},
        {"host lines that hold nothing", "[IPAddress]\n" + host + " \r \n\xC2\xA0\n\r\r\n\t\xC2\xA0\n", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Reset();
        // The same document and file name serve all cases, so each open also has to get rid of
        // what the one before it loaded.
        ASSERT_TRUE(doc.OnOpenDocument(Write("hand.tln", c.text)));
        EXPECT_EQ(doc.m_nHostCount, c.hosts);
        if (c.notice.empty()) {
            // Only the boxes are asked here. They were reset for this case, whereas the pane was
            // made once for the whole table.
            EXPECT_TRUE(boxes.Unwaited().empty()) << boxes.Unwaited()[0].text;
            continue;
        }
        EXPECT_EQ(boxes.ToldUnwaited(c.notice), "");
        EXPECT_EQ(pane.Last(), c.notice);
    }
    // In force: what the first section of each name holds.
    ASSERT_TRUE(doc.OnOpenDocument(Write("hand.tln", cases[2].text)));
    EXPECT_EQ(doc.m_settings.m_strMailServer, "");
    EXPECT_EQ(doc.m_settings.m_strPagerPassword, "");
    EXPECT_EQ(doc.m_hosts[0].m_strEMailAddress, "first@example.com");
    ASSERT_TRUE(doc.OnOpenDocument(Write("hand.tln", cases[7].text)));
    EXPECT_EQ(doc.m_settings.m_strMailServer, "");
    // 500 is the default. The 900 stands under [IPAddress], and a key in the wrong section is
    // reported but not used.
    EXPECT_EQ(doc.m_settings.m_strTimeOut, "500");
    EXPECT_EQ(doc.m_hosts[0].m_strEMailAddress, "a@example.com");
    // The SP000 of this case stands under [E-Mail], so the host has no sound.
    EXPECT_EQ(doc.m_hosts[0].m_strSoundPass, "");
    boxes.Reset();
    plat::SetNotifier(&notes);
}

// A save drops what follows the host header and writes back what the load reads: it names
// every other line it drops, in one notice, and the reload does not tell again what the open
// told. The file it writes holds nothing unread after the header: a second save tells nothing
// and writes the same bytes.
TEST_F(DocTest, ASaveNamesEveryLineItDropsThatItDoesNotWriteBack)
{
    const std::string host = "IP000=10.0.0.1~a~N~0~0~Low\n";
    // The two notices differ on purpose. The open names what looks like a setting or a host but is
    // not in force; the save names whatever disappears from the file, comments and unknown keys
    // included. In the first case "; pasted" is therefore in the second text only. Lines above the
    // host header normally stay, so an unknown section there is not mentioned at all.
    struct Case {
        const char* name;
        std::string text;
        std::string opened, saved;  // the notices; empty: none
    } cases[] = {
        {"hosts pasted from another file",
         "[IPAddress]\n" + host + "[SoundPass]\nSP000=a.wav\n[IPAddress]\nIP000=10.0.0.9~p~N~0~0~Low\n; pasted\n",
         "The [IPAddress] section at line 5 repeats one above and is not read: IP000 (10.0.0.9).",
         "The [IPAddress] section at line 5 repeats one above and is not saved: IP000 (10.0.0.9), line 7 (; pasted)."},
        {"host lines no number reads",
         "[IPAddress]\n" + host + "IP04=10.0.0.5~e~N~0~0~Low\nIP000=10.0.0.7~g~N~0~0~Low\n; old router\n",
         "2 host lines are not read: IP04 (10.0.0.5), IP000 (10.0.0.7); the host list reads the first line of each key "
         "IP000, IP001 and on.",
         "3 lines after the [IPAddress] header are not saved, as the load does not read them: IP04 (10.0.0.5), IP000 "
         "(10.0.0.7), [IPAddress] line 5 (; old router)."},
        {"settings and e-mail typed again after the hosts",
         "[Configuration]\nRetry=4\n[IPAddress]\n" + host + "[E-Mail]\nEM000=first@example.com\n[Configuration]\n"
         "MailServer=mx.example.com\n; typed late\n[E-Mail]\nEM000=second@example.com\n",
         "The [Configuration] section at line 7 repeats one above and is not read: MailServer=mx.example.com. The "
         "[E-Mail] section at line 10 repeats one above and is not read: EM000=second@example.com.",
         "The [Configuration] section at line 7 repeats one above and is not saved: MailServer=mx.example.com, line 9 "
         "(; typed late). The [E-Mail] section at line 10 repeats one above and is not saved: EM000=second@example.com."},
        {"settings after the hosts with a key the load does not know",
         "[IPAddress]\n" + host + "[Configuration]\nRetry=7\nRetry=8\nCustom=keep me\n; note\n",
         "1 line repeats a key above it and is not read: [Configuration] Retry=8.",
         "3 lines after the [IPAddress] header are not saved, as the load does not read them: [Configuration] Retry=8, "
         "[Configuration] Custom=keep me, [Configuration] line 7 (; note)."},
        {"host keys of no host, of another spelling, of a host after the gap",
         "[IPAddress]\n" + host + "IP002=10.0.0.3~c~N~0~0~Low\n[SoundPass]\nSP000=a.wav\nSP007=stale.wav\nSP01=odd.wav\n"
         "SP002=gap.wav\n",
         "1 host after the gap at IP001 is not monitored: IP002 (10.0.0.3); the host list ends at the first missing line.",
         "1 host after the gap at IP001 is not saved: IP002 (10.0.0.3); the host list ends at the first missing line. 3 "
         "lines after the [IPAddress] header are not saved, as the load does not read them: [SoundPass] SP007=stale.wav, "
         "[SoundPass] SP01=odd.wav, [SoundPass] SP002=gap.wav."},
        {"lines before the host header are kept", "[Configuration]\nRetry=4\n; mine\nCustom=x\n[Notes]\na=1\n[IPAddress]\n" + host, "", ""},
        {"sections of a name the load does not know after the hosts",
         "[IPAddress]\n" + host + "[Custom]\nColour=ultramarine\n; mine\n[SoundPass]\nSP000=a.wav\n[Custom]\nShade=teal\n", "",
         "The [Custom] section at line 3 after the host list is not saved, as a save writes only the host sections "
         "after it: Colour=ultramarine, line 5 (; mine). The [Custom] section at line 8 after the host list is not "
         "saved, as a save writes only the host sections after it: Shade=teal."},
        {"keys in a section that does not hold them, above and after the host header",
         "[Configuration]\nRetry=4\nEM000=x@example.com\n[IPAddress]\n" + host + "[E-Mail]\nEM000=a@example.com\n"
         "MailServer=mx.example.com\n",
         "2 lines are in the wrong section and are not read: [Configuration] EM000=x@example.com (a key of [E-Mail]), "
         "[E-Mail] MailServer=mx.example.com (a key of [Configuration]).",
         "1 line above the [IPAddress] header is not saved, as the load does not read it: [Configuration] "
         "EM000=x@example.com (a key of [E-Mail]). 1 line after the [IPAddress] header is not saved, as the load does "
         "not read it: [E-Mail] MailServer=mx.example.com (a key of [Configuration])."},
        {"keys with empty values after the hosts",
         "[IPAddress]\n" + host + "Foo=\nIP001=\n[E-Mail]\nEM000=\nBar=\n", "",
         "3 lines after the [IPAddress] header are not saved, as the load does not read them: [IPAddress] Foo=, "
         "[IPAddress] IP001=, [E-Mail] Bar=."},
        {"a host section that holds nothing, and no host to save",
         "[Configuration]\nRetry=4\n[IPAddress]\nIP001=10.0.0.2~b~N~0~0~Low\n[E-Mail]\n\n[SoundPass]\n",
         "1 host after the gap at IP000 is not monitored: IP001 (10.0.0.2); the host list ends at the first missing line.",
         "1 host after the gap at IP000 is not saved: IP001 (10.0.0.2); the host list ends at the first missing line. "
         "The [E-Mail] section at line 5 holds no line and is not saved. The [SoundPass] section at line 7 holds no "
         "line and is not saved."},
        {"a key again and a section again above the host header",
         "[Configuration]\nRetry=3\nRetry=4\n; keep\nCustom=x\n[Notes]\na=1\n[Configuration]\nTimeOut=900\n; late\n"
         "[IPAddress]\n" + host,
         "1 line repeats a key above it and is not read: [Configuration] Retry=4. The [Configuration] section at line 8 "
         "repeats one above and is not read: TimeOut=900.",
         "The [Configuration] section at line 8 repeats one above and is not saved: TimeOut=900, line 10 (; late). 1 "
         "line above the [IPAddress] header is not saved, as the load does not read it: [Configuration] Retry=4."},
        {"a key again in a file without a host header", "[Configuration]\nRetry=3\nretry=4\n",
         "1 line repeats a key above it and is not read: [Configuration] retry=4.",
         "1 line is not saved, as the load does not read it: [Configuration] retry=4."},
        {"host lines that hold nothing", "[IPAddress]\n" + host + " \r \n\xC2\xA0\n\r\r\n[SoundPass]\n\t\xC2\xA0\nSP000=a.wav\n",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("hand.tln", c.text);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        // Has to be taken before the save, as the call also empties the recorder. Otherwise the
        // texts of the open would be counted as the save's.
        const std::vector<std::string> opened = NoticeTexts(notes);
        EXPECT_EQ(opened, OneNoticeOrNone(c.opened));
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const std::vector<std::string> told = NoticeTexts(notes);
        // Compared as a whole list: the reload inside the save reads the file again, and a second
        // notice from it would fail here.
        EXPECT_EQ(told, OneNoticeOrNone(c.saved));
        const std::string saved = test::ReadFile(path);
        std::string all;
        for (const auto* texts : {&opened, &told})
            for (const std::string& t : *texts)
                all += t + " ";
        // This goes beyond the exact texts above: should a case be added with a line that its
        // expected notices forget, this check finds the line. A line may be named by either of the
        // two notices.
        ExpectEveryLineKeptOrNamed(c.text, saved, all);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        EXPECT_EQ(NoticeTexts(notes), std::vector<std::string> {});
        EXPECT_EQ(test::ReadFile(path), saved) << "a second save changes nothing";
        // A separate open, as the reload inside a save might stay silent where an ordinary open
        // would speak.
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(NoticeTexts(notes), std::vector<std::string> {}) << "a file the program saved opens without a notice";
    }
}

namespace {

// What the document holds in force: every setting and every saved field of the hosts.
std::string InForce(const CMainDoc& d)
{
    // The count comes first, so two documents that differ only in the number of hosts give
    // different texts even if the extra hosts are blank.
    std::string text = plat::Format("%d hosts\n", d.m_nHostCount);
    for (const SettingKey& k : ScalarSettingKeys())
        text += std::string(k.key) + "=" + d.m_settings.*k.member + "\n";
    // The bar after each value keeps neighbours apart: "a" and then an empty value gives "a||",
    // the other way round "|a|". Without it both would read "a".
    for (const auto* list : {&d.m_settings.m_strSchedUse, &d.m_settings.m_strSchedFilename, &d.m_settings.m_strSchedLoadTime})
        for (const std::string& v : *list)
            text += v + "|";
    for (const auto* list : {&d.m_settings.m_strPort, &d.m_settings.m_strService})
        for (const std::string& v : *list)
            text += v + "|";
    for (int i = 0; i < d.m_nHostCount; ++i) {
        const CHostRecord& h = d.m_hosts[static_cast<size_t>(i)];
        // Fields that only exist while the program runs, such as the round-trip times, are left
        // out, because a reload starts them again and the comparison would then fail for no
        // reason. A new field that is saved belongs in this list.
        for (const std::string* f : {&h.m_strIPAddress, &h.m_strName, &h.m_strExcluded, &h.m_strStartTime, &h.m_strEndTime,
                                     &h.m_strPriority, &h.m_strSoundPass, &h.m_strSoundFail, &h.m_strEMailAddress,
                                     &h.m_strRunCmd, &h.m_strPagerID, &h.m_strCellPhoneID, &h.m_strServiceFlags})
            text += *f + "|";
        text += "\n";
    }
    return text;
}

} // namespace

// A hand-edited file with every shape at once: each line is kept or named, the save changes
// nothing that is in force, and the file it writes opens without a notice and saves again to
// the same bytes.
TEST_F(DocTest, AHandEditedFileSavesToOneThatOpensWithoutANoticeAndReadsTheSame)
{
    // The first case puts the troubles on both sides of the host header: Retry twice, an e-mail
    // key under [Configuration], a repeated section, blank lines of several kinds, a gap at IP002
    // and a badly spelled key. The second has no host that loads, since IP000 is empty, which
    // leaves the save with host sections that hold nothing.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"with hosts",
         "; hand-edited\r\n[Configuration]\r\nRetry=3\r\nRetry=4\r\nEM000=x@example.com\r\nCustom=keep me\r\n"
         "[E-Mail]\r\nEM001=early@example.com\r\nEM001=again@example.com\r\nMailServer=mx0.example.com\r\n[Notes]\r\n"
         "a=1\r\n[Configuration]\r\nTimeOut=900\r\n; late\r\n[IPAddress]\r\nIP000=10.0.0.1~a~N~0~0~Low\r\n"
         "IP001=10.0.0.2~b~N~8~17~High\r\n \r \r\n\xC2\xA0\r\nFoo=\r\nIP002=\r\nIP003=10.0.0.4~d~N~0~0~Low\r\n"
         "MailServer=mx.example.com\r\nIP04=10.0.0.5~e~N~0~0~Low\r\n[E-Mail]\r\nEM000=ops@example.com\r\n"
         "MailServer=mx2.example.com\r\nBar=\r\n[Custom]\r\nColour=ultramarine\r\n[E-Mail]\r\nEM001=late@example.com\r\n"
         "[Configuration]\r\nRetry=9\r\n[PortScan]\r\n\t\r\n"},
        {"without hosts",
         "[Configuration]\nRetry=3\nRetry=4\n[IPAddress]\nIP001=10.0.0.2~b~N~0~0~Low\nIP000=\n[E-Mail]\n\n[Custom]\n"
         "Colour=ultramarine\n[RunCmd]\n\xC2\xA0\n[Configuration]\nMailServer=mx.example.com\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("hand.tln", c.text);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        const std::vector<std::string> opened = NoticeTexts(notes);
        EXPECT_EQ(opened.size(), 1u);
        // Taken straight after the open and used twice below: against the state after the save's
        // own reload, and against that after a fresh open.
        const std::string before = InForce(doc);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const std::vector<std::string> told = NoticeTexts(notes);
        ASSERT_EQ(told.size(), 1u);
        const std::string saved = test::ReadFile(path);
        ExpectEveryLineKeptOrNamed(c.text, saved, opened[0] + " " + told[0]);
        // A setting that moved from a repeated or wrong section into force would show here, even
        // though each line had been properly named.
        EXPECT_EQ(InForce(doc), before) << "the save's reload reads what the open read";
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(NoticeTexts(notes), std::vector<std::string> {}) << "a file the program saved opens without a notice";
        EXPECT_EQ(InForce(doc), before);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        EXPECT_EQ(NoticeTexts(notes), std::vector<std::string> {});
        EXPECT_EQ(test::ReadFile(path), saved) << "a second save changes nothing";
    }
}

// A lone CR inside the host header's line, that line the file's first: the save keeps the
// file's line ends, and a second save writes the same bytes.
TEST_F(DocTest, ALoneCrInTheFirstLinesHostHeaderKeepsTheFilesLineEnds)
{
    struct Case {
        const char* name;
        std::string eol;
    } cases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The CR and the three characters after it belong to the header's line, which must still
        // be read as the host header: two hosts are expected. The line is the first of the file,
        // so a save that judged the line ends by its first CR would pick the wrong ones.
        const std::string head = "[IPAddress]\r0PI" + c.eol + "IP000=10.0.0.1~a~N~0~0~Low" + c.eol;
        const std::string path = Write("cr.tln", head + "IP001=10.0.0.2~b~N~0~0~Low" + c.eol);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.m_nHostCount, 2);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const std::string saved = test::ReadFile(path);
        // The file has no [Configuration], so the save adds one. It goes after the hosts, and the
        // start of the file, odd header included, stays as it was.
        EXPECT_EQ(saved.rfind(head + "IP001=10.0.0.2~b~N~0~0~Low" + c.eol + "[Configuration]" + c.eol, 0), 0u)
            << ::testing::PrintToString(saved.substr(0, 80));
        // Past the header's own CR, every line ends as the file's do.
        const std::string rest = saved.substr(std::string("[IPAddress]\r").size());
        size_t lines = 0;
        // A CR must stand before each LF in the CR LF file and before none in the LF file; p > 0
        // guards the look at the byte before.
        for (size_t p = rest.find('\n'); p != std::string::npos; p = rest.find('\n', p + 1), ++lines)
            EXPECT_EQ(p > 0 && rest[p - 1] == '\r', c.eol == "\r\n") << p;
        // Counting finds what the loop cannot: a CR that stands somewhere other than before an LF
        // would make the two numbers differ.
        EXPECT_EQ(std::count(rest.begin(), rest.end(), '\r'), c.eol == "\r\n" ? static_cast<long>(lines) : 0);
        // Makes sure that the loop above had something to look at. The save writes the settings
        // out in full, so a short result would mean that most of the file is missing.
        EXPECT_GT(lines, 100u);
        EXPECT_EQ(doc.m_nHostCount, 2);
        EXPECT_EQ(doc.m_hosts[1].m_strIPAddress, "10.0.0.2");
        ASSERT_TRUE(doc.OnSaveDocument(path));
        EXPECT_EQ(test::ReadFile(path), saved) << "a second save changes nothing";
        EXPECT_EQ(doc.m_nHostCount, 2);
        EXPECT_TRUE(notes.Notices().empty()) << notes.Notices()[0].text;
    }
}

// The hosts a save names as cut are those of the table it writes: a host the load cut that is
// renamed or deleted since is not named, one that moved is named at its new row, and a failed
// save leaves nothing behind for the next.
TEST_F(DocTest, TheNamesCutAreThoseOfTheTableBeingSaved)
{
    const std::string file = "[IPAddress]\nIP000=10.0.0.1~" + std::string(5000, 'n') +
                             "~N~8~17~High\nIP001=10.0.0.2~b~N~0~0~Low\nIP002=10.0.0.3~c~N~9~23~Normal\n";
    auto cutNotice = [](const std::string& host) {
        return "The name of host " + host + " is cut: a host line holds at most 254 bytes.";
    };
    // Each edit happens between the open, which cuts the name, and the save, which reports it. A
    // list of row numbers kept from the open would get the last three cases wrong: after the swap
    // the cut host is in row 1, so it is named as host 2, and after the deletion row 0 holds
    // another host.
    struct Case {
        const char* name;
        std::function<void(CMainDoc&)> edit;
        std::string notice;  // empty: none
    } cases[] = {
        {"unchanged", [](CMainDoc&) {}, cutNotice("1 (10.0.0.1)")},
        {"renamed", [](CMainDoc& d) { d.m_hosts[0].m_strName = "router"; }, ""},
        {"moved", [](CMainDoc& d) { std::swap(d.m_hosts[0], d.m_hosts[1]); }, cutNotice("2 (10.0.0.1)")},
        {"deleted",
         [](CMainDoc& d) {
             d.m_hosts[0] = d.m_hosts[1];
             d.m_hosts[1] = d.m_hosts[2];
             d.m_nHostCount = 2;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("cut.tln", file);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        c.edit(doc);
        notes.Clear();
        ASSERT_TRUE(doc.OnSaveDocument(path));
        std::vector<std::string> told;
        for (const plat::Notice& n : notes.Notices())
            told.push_back(n.text);
        EXPECT_EQ(told, c.notice.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.notice});
    }

    // A save that cuts a name and then fails; the name is put right before the next.
    struct ReloadFailsOnce : CMainDoc {
        int opens = 0;
        // The calls are counted over both saves: 1 is the test's own open, 2 the reload of the
        // first save, which fails, and 3 the reload of the second save, which goes through.
        BOOL OnOpenDocument(const std::string& p) override { return ++opens == 2 ? FALSE : CMainDoc::OnOpenDocument(p); }
    } failing;
    const std::string path = Write("cut.tln", "[IPAddress]\nIP000=10.0.0.1~a~N~8~17~High\n");
    ASSERT_TRUE(failing.OnOpenDocument(path));
    failing.m_hosts[0].m_strName = std::string(5000, 'n');
    notes.Clear();
    EXPECT_FALSE(failing.OnSaveDocument(path));
    // The failed save did not reload, so the document still has its table, and the name can be put
    // right in place.
    failing.m_hosts[0].m_strName = "router";
    notes.Clear();
    ASSERT_TRUE(failing.OnSaveDocument(path));
    // If the first save had left its list of cut names behind, host 1 would be reported here
    // although its name now fits.
    EXPECT_TRUE(notes.Notices().empty()) << notes.Notices()[0].text;
    EXPECT_EQ(failing.m_hosts[0].m_strName, "router");
}

// The daily reset's save runs quiet (its logs' failures go to the pane only); what the save
// leaves out is still told with a box nobody waits for.
TEST_F(DocTest, HostsLeftOutAreToldWithABoxAlsoInQuietWork)
{
    test::UnwaitedNotifier boxes;
    plat::SetNotifier(&boxes);
    std::string text = "[IPAddress]\n";
    for (int i = 0; i < 51; ++i)
        text += plat::Format("IP%.3d=10.0.0.%d~h%d~N~0~0~Low\n", i, i + 1, i);
    const std::string path = Write("big.tln", text);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    boxes.Reset();  // the open's own notice
    {
        // Quiet lasts as long as this object, so the braces limit it to the one save.
        PaneOnlyFailures quiet;
        ASSERT_TRUE(doc.OnSaveDocument(path));
    }
    EXPECT_EQ(boxes.ToldUnwaited("1 host past the first 50 is not saved: IP050 (10.0.0.51); the host list holds at "
                                 "most 50 hosts."),
              "");
    boxes.CloseUnwaited();
    plat::SetNotifier(&notes);
}

TEST_F(DocTest, SaveAsNewNameCopiesFirst)
{
    std::string path = Write("a.tln", kSample);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    std::string target = dir.file("copy.tln");
    ASSERT_TRUE(doc.OnSaveDocument(target));
    // After a save under a new name the document belongs to the new file, and the next plain save
    // goes there.
    EXPECT_EQ(plat::ConfigPath(), target);
    std::string saved = test::ReadFile(target);
    // Lines of the copied file keep their places ahead of the keys the save adds.
    EXPECT_EQ(saved.rfind("; site configuration\r\n[Configuration]\r\nRetry=5\r\nCustom=keep me\r\n", 0), 0u);
    // The old file must stay exactly as it was, as the save works on the copy.
    EXPECT_EQ(test::ReadFile(path), kSample);
    ExpectPythonReads(target, "10.0.0.1~Router~N~8~17~High");
}

TEST_F(DocTest, ConfigurationAfterHostsAndNoHostHeader)
{
    std::string path = Write("late.tln",
                             "[IPAddress]\nIP000=127.0.0.1~Local~N~0~0~Normal\n[Configuration]\nRetry=7\n");
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // [Configuration] stands after the hosts here, in the part of the file the save replaces. The
    // 7 survives because the save writes the settings back from the document, and the check after
    // the save confirms it.
    EXPECT_EQ(doc.m_settings.m_strRetry, "7");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(doc.m_settings.m_strRetry, "7");
    EXPECT_EQ(doc.m_nHostCount, 1);
    EXPECT_EQ(test::ReadFile(path).find("\r"), std::string::npos) << "line ends stay LF";
    ExpectPythonReads(path, "127.0.0.1~Local~N~0~0~Normal");

    // A file without any host header keeps all of its text and gains the host sections.
    std::string bare = Write("bare.tln", "[Other]\nx=1\n[Configuration]\nRetry=2\n");
    ASSERT_TRUE(doc.OnOpenDocument(bare));
    // Adds a host as an editor would, by filling the next free row and raising the count. The save
    // then has to create the host sections.
    doc.m_nHostCount = 1;
    doc.m_hosts[0].m_strIPAddress = "127.0.0.9";
    ASSERT_TRUE(doc.OnSaveDocument(bare));
    std::string t = test::ReadFile(bare);
    EXPECT_EQ(t.rfind("[Other]\nx=1\n[Configuration]\nRetry=2\n", 0), 0u);
    EXPECT_EQ(doc.m_hosts[0].m_strName, "");
    // Six fields need five "~". The empty name is written as "^" and the other four fields, which
    // have no such mark, as nothing; the check above shows that "^" loads as an empty name again.
    EXPECT_NE(t.find("IP000=127.0.0.9~^~~~~\n"), std::string::npos);
    ExpectPythonReads(bare, "127.0.0.9~^~~~~");
}

TEST_F(DocTest, HostHeaderIsTheSectionLineNotAnyBracketIP)
{
    // A value holding "[IP" must not cut the file there.
    std::string path = Write("v.tln", "[Configuration]\nHostName=[IPv4 station]\n[ipaddress]\nIP000=1.2.3.4~a~N~0~0~Low\n");
    // Two things are tested at once: the header is in lower case and must still be found, while
    // the HostName value contains "[IP" in the middle of a line. Cutting the file at the first
    // "[IP" would lose the rest of that value.
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(doc.m_settings.m_strHostName, "[IPv4 station]");
    EXPECT_EQ(doc.m_nHostCount, 1);
    EXPECT_EQ(doc.m_settings.m_strSchedFilename[0], "");
}

TEST_F(DocTest, FailedSaveKeepsOldFileAndTellsTheUser)
{
    std::string path = Write("a.tln", kSample);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // An ordinary file used as if it were a directory: nothing can be created under plain/. The
    // second target fails in another way, as a directory already has that name.
    Write("plain", "not a directory");
    struct Case {
        std::string target;
    };
    ASSERT_EQ(mkdir(dir.file("adir.tln").c_str(), 0755), 0);
    for (const std::string& target : {dir.file("plain/under.tln"), dir.file("adir.tln")}) {
        notes.Clear();
        doc.m_settings.m_strRetry = "9";
        EXPECT_FALSE(doc.OnSaveDocument(target)) << target;
        // One notice for each failure, so the copy step and the save step must not both report it.
        ASSERT_EQ(notes.Notices().size(), 1u) << target;
        EXPECT_NE(notes.Notices()[0].text.find("Save Failed"), std::string::npos);
        EXPECT_EQ(test::ReadFile(path), kSample);
        // The document still belongs to the old file. Had the path moved on before the save
        // succeeded, the next save would go to a target that does not work.
        EXPECT_EQ(plat::ConfigPath(), path);
        EXPECT_EQ(doc.m_settings.m_strRetry, "9") << "no reload after a failed save";
    }
}

TEST_F(DocTest, OpenOfMissingFileLeavesDocument)
{
    ASSERT_TRUE(doc.OnOpenDocument(Write("a.tln", kSample)));
    EXPECT_FALSE(doc.OnOpenDocument(dir.file("missing.tln")));
    EXPECT_EQ(doc.m_nHostCount, 3);
    EXPECT_EQ(notes.Notices().size(), 1u);
    // One stop for each open: the monitor is asked to stop for the failing one too.
    EXPECT_EQ(monitor.stops, 2);
}

// Files that are no configuration at all are refused with a box; the open document, its
// path and its views stay as they were.
TEST_F(DocTest, AFileThatIsNotAConfigurationIsRefusedAndChangesNothing)
{
    struct View : IDocumentView {
        int initial = 0, updates = 0;
        void OnUpdate(IDocumentView*, LPARAM) override { ++updates; }
        void OnInitialUpdate() override { ++initial; }
    } view;
    const std::string good = Write("a.tln", kSample);
    ASSERT_TRUE(doc.OnOpenDocument(good));
    // Added after the good open, so both counters are 0 when the refused opens begin.
    doc.AddView(&view);
    std::string noMark;  // the sample as UTF-16 without its byte-order mark
    // Each character is followed by a zero byte, which is UTF-16 with the low byte first. With the
    // mark FF FE in front the same bytes load, as a later test shows; without it no section is
    // recognised.
    for (char c : std::string(kSample)) {
        noMark += c;
        noMark += '\0';
    }
    std::string noise;
    // A generator with a fixed start gives the same 4,096 bytes in every run, so a failure can be
    // repeated. The arithmetic is unsigned, where wrapping is defined, and the top byte is used
    // because the low bits of such a generator repeat after a few steps.
    for (unsigned i = 0, x = 12345; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"noise.tln", noise},
        {"utf16.tln", noMark},
        {"other.ini", "[Desktop Entry]\nName=x\nExec=y\n"},
    };
    for (const Case& c : cases) {
        notes.Clear();
        const std::string path = Write(c.name, c.bytes);
        // With the flag set, an open that goes ahead calls OnUpdate on the views first. An update
        // count of 0 therefore shows that the refusal comes before that point.
        g_bMonitoringStarted = true;
        EXPECT_FALSE(doc.OnOpenDocument(path)) << c.name;
        ASSERT_EQ(notes.Notices().size(), 1u) << c.name;
        EXPECT_EQ(notes.Notices()[0].text, "Cannot open the file " + path +
                                               ".\nIt is not a Tolvane configuration: it has no [Configuration] section.");
        EXPECT_EQ(doc.m_nHostCount, 3) << c.name;
        EXPECT_EQ(doc.m_hosts[0].m_strName, "Router");
        EXPECT_EQ(doc.m_settings.m_strRetry, "5");
        EXPECT_EQ(plat::ConfigPath(), good);
        EXPECT_EQ(view.initial, 0);
        EXPECT_EQ(view.updates, 0) << "no view flushed for an open that does not happen";
        EXPECT_EQ(test::ReadFile(path), c.bytes) << "the file is left as it is";
    }
    // The flag is global and would carry over into the tests that run after this one.
    g_bMonitoringStarted = false;
    // The view is a local and is destroyed before the document, which must not keep a pointer to
    // it.
    doc.RemoveView(&view);
}

TEST_F(DocTest, ALoneCrInAValueSetsNoOtherKeyAndHidesNoHostHeaderFromTheSave)
{
    const std::string path = Write("cr.tln", "[Configuration]\nHostName=evil\rWebPortNum=28199\nRetry=4\n"
                                             "Custom=x\r[IPAddress]\r\n[IPAddress]\nIP000=10.0.0.7~h~N~0~0~Low\n");
    // The lines of this file end in LF, so the CRs inside them end nothing: "evil", the CR and
    // "WebPortNum=28199" are one value, and "[IPAddress]" after "Custom=x" is part of a value as
    // well. The real host header is the line after it.
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.m_settings.m_strWebPortNum, "");
    // The load drops the CR and joins what stood on both sides of it.
    EXPECT_EQ(doc.m_settings.m_strHostName, "evilWebPortNum=28199");
    EXPECT_EQ(doc.m_settings.m_strRetry, "4");
    EXPECT_EQ(doc.m_nHostCount, 1);
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string saved = test::ReadFile(path);
    // A save that took the CR for a line end would see a host header here and cut the file too
    // early. Custom is a key the load does not know, and its line above the real header stays as
    // it is, CR included.
    EXPECT_NE(saved.find("Custom=x\r[IPAddress]\r\n"), std::string::npos) << "kept: it is a value" << saved;
    EXPECT_EQ(doc.m_settings.m_strWebPortNum, "");
    EXPECT_EQ(doc.m_nHostCount, 1);
    EXPECT_EQ(doc.m_hosts[0].m_strIPAddress, "10.0.0.7");
}

// A lone CR inside a value is not part of it, for the load as for the save, which writes
// none: a load, a save, a load and a save read the same values and write the same file.
TEST_F(DocTest, ALoneCrInAValueReadsAsTheSaveWritesIt)
{
    // Each case puts the CR at another place. "LogFileDir=" followed by one CR too many is an
    // empty value, so the program directory applies. In "= \r st \r" the blanks must go as well,
    // which only works if they are trimmed with the CR out of the way. The last case ends in a CR
    // with no LF after it.
    struct Case {
        const char* name;
        std::string text;
        std::function<std::string(const CMainDoc&)> value;
        std::string expect;  // empty: the program directory
    } cases[] = {
        {"empty log directory, CR LF file", "[Configuration]\r\nRetry=4\r\nLogFileDir=\r\r\n",
         [](const CMainDoc& d) { return d.m_settings.m_strLogFileDir; }, ""},
        {"inside a value, LF file", "[Configuration]\nHostName=st\rat\nRetry=4\n",
         [](const CMainDoc& d) { return d.m_settings.m_strHostName; }, "stat"},
        {"between blanks, LF file", "[Configuration]\nHostName= \r st \r\n",
         [](const CMainDoc& d) { return d.m_settings.m_strHostName; }, "st"},
        {"in a host name, CR LF file", "[IPAddress]\r\nIP000=10.0.0.1~Rou\rter~N~8~17~High\r\n",
         [](const CMainDoc& d) { return d.m_hosts[0].m_strName + "/" + d.m_hosts[0].m_strPriority; }, "Router/High"},
        {"last line, LF file", "[Configuration]\nRetry=4\n[IPAddress]\nIP000=10.0.0.1~r~N~8~17~Low\r",
         [](const CMainDoc& d) { return d.m_hosts[0].m_strPriority; }, "Low"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expect = c.expect.empty() ? dir.path() : c.expect;
        const std::string path = Write("cr.tln", c.text);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(c.value(doc), expect);
        std::string first;
        // The first save may rewrite the line without its CR; the second must find nothing left to
        // change. The value is checked each time, as it has been read from the new file.
        for (int save = 0; save < 2; ++save) {
            ASSERT_TRUE(doc.OnSaveDocument(path));
            EXPECT_EQ(c.value(doc), expect) << save;
            const std::string text = test::ReadFile(path);
            if (save == 0)
                first = text;
            else
                EXPECT_EQ(text, first) << "a second save changes nothing";
        }
        EXPECT_TRUE(notes.Notices().empty()) << notes.Notices()[0].text;
    }
}

TEST_F(DocTest, MonitoringFlagMakesViewsFlushBeforeReset)
{
    struct View : IDocumentView {
        CMainDoc* doc;
        int hostsSeen = -1;
        void OnUpdate(IDocumentView*, LPARAM) override { hostsSeen = doc->m_nHostCount; }
    } view;
    view.doc = &doc;
    std::string path = Write("a.tln", kSample);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.AddView(&view);
    g_bMonitoringStarted = true;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // The view notes the host count at the moment it is called. It starts at -1, so 3 shows that
    // the call came, and a 0 would mean that the table had already been emptied.
    EXPECT_EQ(view.hostsSeen, 3);
    // The open itself clears the flag; the test does not.
    EXPECT_FALSE(g_bMonitoringStarted.load());
    doc.RemoveView(&view);
}

TEST_F(DocTest, EveryOpenGivesEveryViewItsInitialUpdateWhetherOrNotMonitoringRan)
{
    struct View : IDocumentView {
        CMainDoc* doc;
        std::vector<int> initial;
        int updates = 0;
        void OnUpdate(IDocumentView*, LPARAM) override { ++updates; }
        void OnInitialUpdate() override { initial.push_back(doc->m_nHostCount); }
    } a, b;
    a.doc = b.doc = &doc;
    const std::string three = Write("three.tln", kSample);
    const std::string one = Write("one.tln", "[IPAddress]\r\nIP000=10.1.1.1~one~N~0~0~1\r\n");
    // Happens before the views are added, so it is missing from their lists: only the two opens
    // after it count.
    ASSERT_TRUE(doc.OnOpenDocument(three));
    doc.AddView(&a);
    doc.AddView(&b);
    g_bMonitoringStarted = false;
    ASSERT_TRUE(doc.OnOpenDocument(one));
    ASSERT_TRUE(doc.OnOpenDocument(three));
    // The counts are those of the new files, first 1 and then 3, so OnInitialUpdate comes after
    // the table is filled. A view that draws in it may rely on that.
    EXPECT_EQ(a.initial, (std::vector<int> {1, 3}));
    EXPECT_EQ(b.initial, (std::vector<int> {1, 3}));
    // No monitoring was running, so there was nothing to flush, and OnUpdate must not be called as
    // a second refresh.
    EXPECT_EQ(a.updates, 0);
    // An open that fails leaves the views alone.
    EXPECT_FALSE(doc.OnOpenDocument(dir.file("missing.tln")));
    EXPECT_EQ(a.initial.size(), 2u);
    doc.RemoveView(&a);
    doc.RemoveView(&b);
}

TEST(RttSums, StandardDeviationFromRunningSumsMatchesTheWholeHistory)
{
    struct Case {
        std::vector<std::int32_t> rtts;
        const char* stdDev;
    };
    // The divisor is n - 1 and the root is cut, not rounded. For 10 and 20 the mean is 15, the
    // squares sum to 50, and the root of 50 / 1 is 7.07, so "7". For the five values the mean is
    // 22, the squares sum to 7610, and the root of 7610 / 4 is 43.6, so "43". Fewer than two
    // values have no deviation, and the text is empty.
    const Case cases[] = {
        {{}, ""}, {{42}, ""}, {{10, 20}, "7"}, {{5, 5, 5, 5}, "0"}, {{1, 2, 3, 4, 100}, "43"}, {{2999, 0, 1500}, "1499"},
    };
    for (const Case& c : cases) {
        RttSums sums;
        std::int64_t total = 0;
        for (std::int32_t x : c.rtts) {
            sums.Add(x);
            total += x;
        }
        // Whole-number division, as for 4499 / 3 = 1499, so the mean is often a little low. The
        // running sums have to allow for that: a formula that assumes the exact mean would not
        // agree with the direct sum below.
        const std::int64_t mean = c.rtts.empty() ? 0 : total / static_cast<std::int64_t>(c.rtts.size());
        double direct = 0;
        for (std::int32_t x : c.rtts)
            direct += static_cast<double>((x - mean) * (x - mean));
        EXPECT_EQ(sums.StdDevText(mean), c.stdDev) << c.rtts.size();
        EXPECT_DOUBLE_EQ(sums.SquaredDeviation(mean), direct);
    }
    // A day of echoes every second keeps three numbers, and stays exact.
    RttSums day;
    // One echo each second for 24 hours is 86,400 calls, all with the same value, so any deviation
    // other than 0 would be an error of the sums.
    for (int i = 0; i < 86400; ++i)
        day.Add(2999);
    EXPECT_EQ(day.n, 86400);
    // The product is 777,081,686,400, far beyond 32 bits; the LL makes the whole multiplication a
    // 64-bit one.
    EXPECT_EQ(day.sumSquares, 86400LL * 2999 * 2999);
    EXPECT_EQ(day.StdDevText(2999), "0");
}

// One time of day with both texts expected for it, since the seconds are an option of FormatTime.
struct TimeCase {
    int hour, minute, second;
    const char* withSeconds;
    const char* without;
};

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, TwelveHourClock)
{
    const auto& c = GetParam();
    plat::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = c.hour;
    t.minute = c.minute;
    t.second = c.second;
    EXPECT_EQ(CMainDoc::FormatTime(t, true), c.withSeconds);
    EXPECT_EQ(CMainDoc::FormatTime(t, false), c.without);
    // The month comes first: 7 March gives 03/07. A day above 12 would hide nothing, but with 3
    // and 7 a swapped order still looks like a date, so the exact text is what counts.
    EXPECT_EQ(CMainDoc::FormatDate(t), "03/07/2026");
}

// The hours lie around the two changes of half-day. Midnight and noon are both written as 12,
// where hour % 12 alone would give 0, and 13 is the first hour that has to be reduced.
INSTANTIATE_TEST_SUITE_P(Hours, TimeText, ::testing::Values(
    TimeCase {0, 5, 9, "12:05:09 AM", "12:05 AM"},
    TimeCase {1, 0, 0, "01:00:00 AM", "01:00 AM"},
    TimeCase {11, 59, 59, "11:59:59 AM", "11:59 AM"},
    TimeCase {12, 0, 1, "12:00:01 PM", "12:00 PM"},
    TimeCase {13, 30, 0, "01:30:00 PM", "01:30 PM"},
    TimeCase {23, 7, 3, "11:07:03 PM", "11:07 PM"}));

TEST_F(DocTest, DailyLogPathAndClock)
{
    plat::FakeClock clock;
    clock.SetLocal(2026, 3, 7, 13, 4, 5);
    plat::SetClock(&clock);
    EXPECT_EQ(CMainDoc::GetDateTimeString(true), "03/07/2026 01:04:05 PM");
    EXPECT_EQ(CMainDoc::GetDateTimeString(false), "03/07/2026 01:04 PM");
    doc.m_settings.m_strLogFileDir = "/logs";
    doc.m_settings.m_strOverwriteLog = "N";
    // The suffix is month and day without the year, so the same date a year later gives the same
    // file name.
    EXPECT_EQ(doc.DailyLogPath("pinglist"), "/logs/pinglist_0307.log");
    doc.m_settings.m_strOverwriteLog = "Y";
    EXPECT_EQ(doc.DailyLogPath("pinglist"), "/logs/pinglist.log");
    doc.m_settings.m_strOverwriteLog = "y";  // only "Y" is on
    EXPECT_EQ(doc.DailyLogPath("graph"), "/logs/graph_0307.log");
    // The clock is a local, and the global pointer must not outlive it. The checks above are all
    // EXPECT, which do not return early, so this line is reached.
    plat::SetClock(nullptr);
}

TEST_F(DocTest, TimeSpanPeriods)
{
    // Each known span is divided into 24 periods: 6 hours are 360 minutes, or 24 times 15; 12
    // hours give 30 and 24 hours give 60. An empty or unknown text falls back to 15.
    struct {
        const char* span;
        int minutes;
    } cases[] = {{"6 Hours", 15}, {"12 Hours", 30}, {"24 Hours", 60}, {"", 15}, {"2 Hours", 15}};
    for (const auto& c : cases) {
        ASSERT_TRUE(doc.OnOpenDocument(Write("t.tln", std::string("[Configuration]\nTimeSpan=") + c.span + "\n")));
        EXPECT_EQ(doc.m_nPeriodMinutes, c.minutes) << c.span;
    }
}

TEST(Spaces, ClampsBothEnds)
{
    // The lower bound matters to callers that compute a padding as width minus length: a text that
    // is too long gives a negative number and must get no blanks.
    EXPECT_EQ(CMainDoc::Spaces(-3), "");
    EXPECT_EQ(CMainDoc::Spaces(0), "");
    EXPECT_EQ(CMainDoc::Spaces(4), "    ");
    EXPECT_EQ(CMainDoc::Spaces(255).size(), 255u);
    EXPECT_EQ(CMainDoc::Spaces(400).size(), 255u);
}

// ---------------------------------------------------------------- saves whose target fails

namespace {

std::vector<std::string> TempFilesIn(const std::string& dir)
{
    std::vector<std::string> out;
    std::string listing;
    // -A lists names that begin with a dot too, which a plain ls leaves out and a temporary file
    // may well have.
    test::Run("ls -A '" + dir + "'", &listing);
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t nl = listing.find('\n', pos);
        // For a last name without a newline nl is npos, and npos - pos is still larger than what
        // is left, so substr takes the rest.
        std::string name = listing.substr(pos, nl - pos);
        if (plat::IsTempFileName(name))
            out.push_back(name);
        pos = nl == std::string::npos ? listing.size() : nl + 1;
    }
    return out;
}

} // namespace

// The real target fails: a tmpfs that is full, a read-only bind mount. The user is told,
// the old file keeps every byte, and nothing half-written is left beside it.
TEST_F(DocTest, SaveOntoAFullDiskOrAReadOnlyMountFailsAndKeepsTheFile)
{
    const std::string full = dir.file("full"), ro = dir.file("ro");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    test::PrivateMounts mounts;
    ASSERT_TRUE(mounts.Tmpfs(full, 64)) << mounts.error();
    // The order counts: both files have to be there before one file system is filled up and the
    // other is made read-only, as afterwards neither can take a write.
    test::WriteFile(full + "/site.tln", kSample);
    test::WriteFile(ro + "/site.tln", kSample);
    ASSERT_TRUE(mounts.ReadOnly(ro)) << mounts.error();
    ASSERT_FALSE(test::FillUp(full).empty());

    struct Case {
        std::string path, why;
    };
    for (const Case& c : {Case {full + "/site.tln", "No space left on device"},
                          Case {ro + "/site.tln", "Read-only file system"}}) {
        notes.Clear();
        ASSERT_TRUE(doc.OnOpenDocument(c.path));
        doc.m_settings.m_strRetry = "9";
        // Makes the text to be saved longer than the one on the disk.
        doc.m_settings.m_strHostName = std::string(200, 'h');
        EXPECT_FALSE(doc.OnSaveDocument(c.path));
        ASSERT_EQ(notes.Notices().size(), 1u) << c.path;
        EXPECT_EQ(notes.Notices()[0].text, "Save Failed - " + c.path + ": " + c.why);
        EXPECT_EQ(test::ReadFile(c.path), kSample) << "every byte of the old file stays";
        // Looks in the target's own directory, where a save that failed halfway could leave its
        // temporary file behind.
        EXPECT_TRUE(TempFilesIn(plat::DirName(c.path)).empty());
        EXPECT_EQ(doc.m_settings.m_strRetry, "9") << "no reload after a failed save";
    }
    // Save As from the full disk into the read-only directory: the copy fails and says so.
    notes.Clear();
    // Opening from the full file system works, as reading needs no space; only the write to the
    // other one can fail here.
    ASSERT_TRUE(doc.OnOpenDocument(full + "/site.tln"));
    EXPECT_FALSE(doc.OnSaveDocument(ro + "/new.tln"));
    ASSERT_EQ(notes.Notices().size(), 1u);
    EXPECT_EQ(notes.Notices()[0].text.rfind("Save Failed - " + ro + "/new.tln: ", 0), 0u) << notes.Notices()[0].text;
    EXPECT_EQ(plat::ConfigPath(), full + "/site.tln");
}

// The copy that starts a save under a new name must succeed: without it the new file would
// lose the current file's own lines.
TEST_F(DocTest, SaveAsWhoseCopyFailsIsASaveFailure)
{
    std::string path = Write("a.tln", kSample);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // The current file has become something that cannot be read as one.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A directory in the file's place cannot be read as a file even by root, whereas a file
    // without read permission could still be read when the tests run as root.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    const std::string target = dir.file("copy.tln");
    EXPECT_FALSE(doc.OnSaveDocument(target));
    ASSERT_EQ(notes.Notices().size(), 1u);
    EXPECT_EQ(notes.Notices()[0].text.rfind("Save Failed - ", 0), 0u);
    // A failed copy must not leave a file under the new name, which would look like a finished
    // save.
    EXPECT_FALSE(plat::FileExists(target));
}

// A save whose reload fails is reported, not taken for done.
TEST_F(DocTest, SaveWhoseReloadFailsIsASaveFailure)
{
    struct ReloadFails : CMainDoc {
        int opens = 0;
        // The first call is the test's own open and goes through to the real one. The next call is
        // the reload at the end of the save, which this override turns into a failure.
        BOOL OnOpenDocument(const std::string& p) override { return ++opens == 1 ? CMainDoc::OnOpenDocument(p) : FALSE; }
    } failing;
    std::string path = Write("a.tln", kSample);
    ASSERT_TRUE(failing.OnOpenDocument(path));
    failing.m_settings.m_strRetry = "8";
    EXPECT_FALSE(failing.OnSaveDocument(path));
    // One open by the test and one by the save: the save goes through the virtual function, and it
    // does not try again after a failure.
    EXPECT_EQ(failing.opens, 2);
    ASSERT_EQ(notes.Notices().size(), 1u);
    EXPECT_EQ(notes.Notices()[0].text, "Save Failed - " + path + ": the saved file could not be loaded again");
}

// A saved file keeps its mode; a link to it stays a link.
TEST_F(DocTest, SaveThroughALinkKeepsTheLinkAndTheMode)
{
    std::string real = Write("real.tln", kSample);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const std::string link = dir.file("link.tln");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(doc.OnOpenDocument(link));
    doc.m_settings.m_strRetry = "7";
    ASSERT_TRUE(doc.OnSaveDocument(link));
    struct stat st;
    // lstat looks at the link itself and stat, below, at the file behind it. A save that renamed
    // its new file over the link would turn the link into an ordinary file and leave real.tln with
    // the old text.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(test::ReadFile(real).find("Retry=7\r\n"), std::string::npos);
}

// ---------------------------------------------------------------- reading unusual files

TEST_F(DocTest, Utf16AndCrOnlyFilesLoadAndSaveAsUtf8)
{
    std::string utf16 = "\xFF\xFE";
    // Puts a zero byte after each character, which is enough for UTF-16 because the sample is
    // plain ASCII. The mark FF FE in front says that the low byte comes first.
    for (char c : std::string(kSample)) {
        utf16 += c;
        utf16 += '\0';
    }
    std::string crOnly = kSample;
    // Removes the LF of each pair, so that only CRs are left. In a file without any LF they end
    // the lines, unlike a lone CR in an LF file, which belongs to the line it stands in.
    for (size_t p; (p = crOnly.find("\r\n")) != std::string::npos;)
        crOnly.erase(p + 1, 1);
    for (const std::string& bytes : {utf16, "\xEF\xBB\xBF" + std::string(kSample), crOnly}) {
        std::string path = Write("odd.tln", bytes);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.m_nHostCount, 3);
        EXPECT_EQ(doc.m_settings.m_strRetry, "5");
        EXPECT_EQ(doc.m_hosts[0].m_strName, "Router");
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const std::string saved = test::ReadFile(path);
        // A zero byte would show that UTF-16 text had been copied into the new file as it was.
        EXPECT_EQ(saved.find('\0'), std::string::npos);
        EXPECT_EQ(saved.find("\xEF\xBB\xBF"), std::string::npos);
        EXPECT_NE(saved.find("Custom=keep me"), std::string::npos);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.m_nHostCount, 3);
        EXPECT_EQ(doc.m_hosts[1].m_strIPAddress, "10.0.0.2");
    }
}

// A file that starts with a UTF-8 mark and then a UTF-16 one: the save reads its marks as the
// load does, once, and writes a file that loads as it did, whatever number of saves follow.
TEST_F(DocTest, TheSaveReadsTheMarksOnceAsTheLoadDoes)
{
    for (const char* second : {"\xFF\xFE", "\xFE\xFF"}) {
        SCOPED_TRACE(second[0] == '\xFF' ? "little-endian mark" : "big-endian mark");
        // What follows the two marks is still one byte for each character. Taking the second mark
        // at its word would join the bytes in pairs and lose the hosts.
        const std::string path = Write("marks.tln", "\xEF\xBB\xBF" + std::string(second) + kSample);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_EQ(doc.m_nHostCount, 3);
        std::string first;
        for (int save = 0; save < 2; ++save) {
            ASSERT_TRUE(doc.OnSaveDocument(path)) << (notes.Notices().empty() ? "" : notes.Notices()[0].text);
            EXPECT_EQ(doc.m_nHostCount, 3);
            EXPECT_EQ(doc.m_hosts[2].m_strIPAddress, "10.0.0.3");
            EXPECT_EQ(doc.m_settings.m_strRetry, "5");
            const std::string saved = test::ReadFile(path);
            EXPECT_NE(saved.find("Custom=keep me"), std::string::npos);
            if (save == 0) {
                first = saved;
            } else {
                EXPECT_EQ(saved, first) << "a second save changes nothing";
            }
        }
    }
}

// One 10 MB line (a comment and a value) among the settings: everything around it loads.
TEST_F(DocTest, ATenMegabyteLineLoads)
{
    std::string text = kSample;
    const std::string big(10 << 20, 'z');
    // Both long lines go in front of Retry=5, so that setting and the sections after it show
    // whether the reader found its way past them.
    text.insert(text.find("Retry=5"), "; " + big + "\r\nHostName=" + big + "\r\n");
    std::string path = Write("big.tln", text);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // A setting is cut at 254 bytes, the same bound as for a host line, and what is cut off must
    // not run over into the next key.
    EXPECT_EQ(doc.m_settings.m_strHostName, std::string(254, 'z'));
    EXPECT_EQ(doc.m_settings.m_strRetry, "5");
    EXPECT_EQ(doc.m_settings.m_strSchedLoadTime[3], "7.00");
    EXPECT_EQ(doc.m_nHostCount, 3);
    EXPECT_EQ(doc.m_hosts[0].m_strSoundPass, "pass.wav");
    EXPECT_EQ(doc.m_hosts[1].m_strServiceFlags, "Y~N~N~N~N~N~N~N~N~N~N~N~N~N~N~");
}
