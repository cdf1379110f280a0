// The Setup sheet in the program offscreen: typed values reach the saved file normalised,
// pages never shown keep their settings, Cancel writes nothing, the new ports and schedule act,
// a schedule check while the sheet is open waits for its OK, and a Start runs at once.
#include "AppTestSupport.h"
#include "SetupSupport.h"
#include "monitor/CommandIds.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "controls/UpDownEdit.h"
#include "monitor/AppLinks.h"
#include "monitor/MainDoc.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileDialogs.h"
#include "setup/ScheduleGrid.h"
#include "setup/SetupPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using setuptest::Field;
using setuptest::Value;
using setuptest::With;

namespace {

// Counts the renames onto one file name in a directory (each save is one).
class SaveCounter {
public:
    // Watching begins here, so a test makes the counter after Start and the writing of its config
    // file is left out. A file written in place and closed under the name counts as well as one
    // renamed onto it.
    SaveCounter(const std::string& dir, std::string name) : m_name(std::move(name))
    {
        // IN_NONBLOCK makes a read of an empty queue fail at once, which is how Count finds the
        // end; a blocking descriptor would hang the test there.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SaveCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Drains the queued events and adds them to a running total. A second call therefore returns
    // the saves since construction, not since the last call: the tests expect 1, then 1 again,
    // then 2.
    int Count()
    {
        // The buffer is read through inotify_event pointers, so it needs that type's alignment,
        // which a plain char array does not promise.
        alignas(inotify_event) char buf[4096];
        for (int i = 0; i < 1000; ++i) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            // Events vary in length: a fixed header, then len bytes of name with its zero padding.
            // For "demo.tln" that is 16 + 16 = 32 bytes, so the step must use len and not the
            // length of the name.
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                // An event with len 0 carries no name to read. Comparing the whole name keeps
                // other files in the directory, such as a save's temporary one, out of the total.
                if (ev->len && m_name == ev->name)
                    ++m_count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return m_count;
    }

private:
    int m_fd = -1;
    int m_count = 0;
    std::string m_name;
};

// Stands in for the file dialogs: OpenFile hands back the answer set by the test and keeps the
// request for later checks. An empty answer returns false, as a cancelled dialog would.
class FakeDialogs : public plat::IFileDialogs {
public:
    bool OpenFile(const plat::OpenFileRequest& r, std::string& path) override
    {
        requests.push_back(r);
        path = answer;
        return !answer.empty();
    }
    bool PickDirectory(const plat::PickDirectoryRequest&, std::string&) override { return false; }
    std::string answer;
    std::vector<plat::OpenFileRequest> requests;
};

// Goes through key events rather than setText, so the field's own filtering and its reactions to
// typing take part in the test.
void SelectAllAndType(QLineEdit* e, const QString& text)
{
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty string sends no key at all and would leave the selected text standing, so
    // clearing a field takes a Backspace.
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        QTest::keyClicks(e, text);
}

// A click on a box's or a radio's own mark.
void ClickBox(QAbstractButton* b)
{
    // A failed ASSERT returns from this helper alone. The test is marked as failed, but its caller
    // goes on with the next line.
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(7, b->height() / 2));
}

// Ctrl+Tab from the field with the focus: the next page, wrapping.
void NextPage(CSetupSheet& sheet)
{
    QWidget* w = sheet.focusWidget();  // the window's own, whether or not it is active yet
    // The key goes to the field and climbs to the tab widget, which turns the page. With no focus
    // inside the sheet it is sent to the tab widget directly.
    QTest::keyClick(w && sheet.isAncestorOf(w) ? w : sheet.Tabs(), Qt::Key_Tab, Qt::ControlModifier);
}

// The daily reset saves in its own hour; the sheets here type reset hours ("7AM") and start
// from others ("9PM", "12AM"), so the program's wall clock reads 3 AM, running on from there.
class ClearOfResetHours : public plat::IClock {
public:
    // Shifts by whole hours, so minutes and seconds stay real: at 14:20 the shift is (3 - 14) *
    // 3600 = -39600 seconds and the clock reads 3:20. m_sys is used here, so it has to stay
    // declared before m_shift.
    ClearOfResetHours() : m_shift((3 - m_sys.Now().hour) * 3600L) {}
    // Derived from the shifted Epoch, so the local time and the epoch cannot disagree.
    plat::LocalTime Now() const override { return plat::ToLocal(Epoch()); }
    std::time_t Epoch() const override { return m_sys.Epoch() + m_shift; }
    // Ticks stay unshifted; they measure spans of time, for which the hour of the day does not
    // matter.
    std::uint64_t TickMs() const override { return m_sys.TickMs(); }

private:
    plat::SystemClock m_sys;
    long m_shift;
};

class SetupProgram : public ::testing::Test {
protected:
    // The clock is set before a test can call Start, so the program never sees the real hour. If
    // an ASSERT fails here the test body is skipped, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "the program's own network namespace and its pings need root";
        ASSERT_TRUE(apptest::EnterOwnNetwork());
        plat::SetClock(&m_clock);
    }
    // Order matters: monitoring stops first, then the program goes, and only then are the dialogs
    // and the clock it may be using taken away. The default locale is shared by the whole process,
    // so it is put back for the next test.
    void TearDown() override
    {
        // app is null when SetUp failed or the test ended before Start made the program.
        if (app)
            if (IMonitorControl* m = Monitor())
                m->StopAndWait();
        app.reset();
        plat::SetFileDialogs(nullptr);
        plat::SetClock(nullptr);
        QLocale::setDefault(QLocale::system());
    }
    // Writes demo.tln with the web server and the automatic start off, ahead of the test's own
    // overrides, and brings the program up on it. False means that InitInstance failed or that
    // there is no main frame.
    bool Start(std::vector<std::string> overrides)
    {
        overrides.insert(overrides.begin(), {"WebServer=N", "AutoStart=N"});
        path = env.WriteConfig("demo.tln", overrides);
        // Read before the program runs. A comparison with With(original, ...) therefore has to
        // name each key the program changed, including those it fills in by itself.
        original = test::ReadFile(path);
        app = std::make_unique<CTolvaneApp>();
        if (!app->InitInstance(env.QuietStart()))
            return false;
        frame = app->MainFrame();
        return frame != nullptr;
    }
    // Runs the frame's Setup command with drive on the open sheet, then lets the posted Save run.
    bool RunSetup(const std::function<void(CSetupSheet&)>& drive)
    {
        // The driver must exist before the command: the sheet is modal, so OnCommand does not
        // return until it closes, and the driver's timer is what works the sheet meanwhile.
        setuptest::SheetDriver driver(drive);
        frame->OnCommand(ID_MONITOR_SETUP);
        apptest::Pump(300);
        // False means the sheet never opened and none of drive's checks ran, which is why callers
        // assert it. A failed ASSERT inside drive leaves only drive, and ran is still true.
        return driver.ran;
    }
    // Pumps in steps of 20 ms and counts the steps, not the clock; the limit is stretched by
    // ScaledMs. done is asked once more at the end, so a condition met during the last step still
    // counts.
    bool PumpUntil(const std::function<bool()>& done, int ms)
    {
        for (int waited = 0; !done() && waited < test::ScaledMs(ms); waited += 20)
            apptest::Pump(20);
        return done();
    }
    ClearOfResetHours m_clock;
    // A test's own wall clock: it outlives the program, whose monitoring TearDown stops first.
    plat::FakeClock fakeClock;
    apptest::Environment env;
    std::unique_ptr<CTolvaneApp> app;
    // Borrowed from app, so it is not to be used once TearDown has reset app.
    CMainFrame* frame = nullptr;
    std::string path, original;
};

// The parameter is the locale's name; the saved file must come out the same in each.
class TypedValues : public SetupProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypedValues, ReachTheSavedFileNormalised)
{
    // Set before Start, so the sheet's fields are built under this locale.
    QLocale::setDefault(QLocale(QString::fromLatin1(GetParam())));
    // What the size field should show for 1000: "1,000" in en_US and "1.000" in de_DE. The file
    // has plain 1000 in both.
    const QString thousand = QLocale().toString(1000);
    ASSERT_TRUE(Start({"ResetTime=9PM", "NoParity=N", "CommPort=3", "ContinuousLoop=N", "FreqTimeInterval=15",
                       "SchedUse00=Y", "SchedLoadTime06=0"}));
    SaveCounter saves(env.home(), "demo.tln");
    const bool ran = RunSetup([&](CSetupSheet& sheet) {
        QWidget* general = sheet.General();
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
        EXPECT_EQ(sheet.focusWidget(), Field<QLineEdit>(general, "1061"));
        // The stored "9PM" is split over two fields, the hour here and the half of the day in the
        // combo box.
        EXPECT_EQ(Field<QLineEdit>(general, "1066")->text(), "9");
        EXPECT_EQ(Field<QComboBox>(general, "1093")->currentText(), "PM");
        // Three kinds of input: an empty host is saved as "Local", "7ab" is saved as typed, and
        // "1,000" loses its comma even in de_DE, where the comma is the decimal sign.
        SelectAllAndType(Field<QLineEdit>(general, "1061"), "");
        SelectAllAndType(Field<QLineEdit>(general, "1062"), "7ab");
        SelectAllAndType(Field<QLineEdit>(general, "1063"), "1,000");
        auto* size = Field<CUpDownEdit>(general, "1068");
        SelectAllAndType(size, "999");
        // One step up from 999 crosses into four digits, so the field has to put in the group
        // separator itself.
        QTest::keyClick(size, Qt::Key_Up);
        EXPECT_EQ(size->text(), thousand);
        // Together these two fields give "7AM": the leading zero is dropped when hour and half are
        // joined.
        SelectAllAndType(Field<QLineEdit>(general, "1066"), "07");
        SelectAllAndType(Field<QComboBox>(general, "1093")->lineEdit(), "AM");

        NextPage(sheet);
        ASSERT_EQ(sheet.Tabs()->currentIndex(), 1);
        QWidget* option = sheet.Option();
        EXPECT_EQ(sheet.focusWidget(), Field<QCheckBox>(option, "1011"));
        auto* freq = Field<QComboBox>(option, "1091");
        EXPECT_EQ(freq->currentText(), "15");
        // This radio empties and disables the interval. Going back to the other one fills in 10,
        // not the 15 loaded from the file, so the old value is not remembered. The last click
        // leaves it empty, saved as "FreqTimeInterval=" with ContinuousLoop=Y.
        ClickBox(Field<QRadioButton>(option, "1031"));
        EXPECT_EQ(freq->currentText(), "");
        EXPECT_FALSE(freq->isEnabled());
        ClickBox(Field<QRadioButton>(option, "1032"));
        EXPECT_EQ(freq->currentText(), "10");
        EXPECT_TRUE(freq->isEnabled());
        ClickBox(Field<QRadioButton>(option, "1031"));

        NextPage(sheet);
        ASSERT_EQ(sheet.Tabs()->currentIndex(), 2);
        QWidget* server = sheet.Server();
        EXPECT_TRUE(Field<QRadioButton>(server, "1032")->isChecked());
        // The file starts with CommPort=3 and ends with CommPort=2; the 7 typed here is not stored
        // as it stands.
        SelectAllAndType(Field<QComboBox>(server, "1091")->lineEdit(), "7");

        NextPage(sheet);
        ASSERT_EQ(sheet.Tabs()->currentIndex(), 3);
        QWidget* port = sheet.Port();
        // Zero, 65000 and an empty field all end as port 1 in the file.
        SelectAllAndType(Field<QLineEdit>(port, "1061"), "0");
        SelectAllAndType(Field<QLineEdit>(port, "1062"), "65000");
        SelectAllAndType(Field<QLineEdit>(port, "1063"), "");
        auto* whois = Field<QLineEdit>(port, "1064");
        whois->setFocus();
        QTest::keyClicks(whois, "x-");  // digits only
        EXPECT_EQ(whois->text(), "43");

        NextPage(sheet);
        ASSERT_EQ(sheet.Tabs()->currentIndex(), 4);
        CScheduleGrid* grid = sheet.Schedule()->Grid();
        ASSERT_NE(grid, nullptr);
        // Row 0 is Monday, named in the system's locale and not in the default one set above. Row
        // 1 is then Tuesday and row 6 Sunday.
        EXPECT_EQ(grid->StoredText(CScheduleGrid::COL_DAY, 0), QLocale::system().dayName(1).toStdString());
        // One step down from hour 0 wraps to 23, shown as "11:00PM" and saved as
        // SchedLoadTime06=23.
        grid->CellTypeEvent(grid->SpinType(), CScheduleGrid::COL_TIME, 6, CTE_SPIN_DOWN, 0);
        CGridCell sunday;
        grid->GetCellData(CScheduleGrid::COL_TIME, 6, &sunday);
        EXPECT_STREQ(sunday.GetLabelPtr(), "11:00PM");
        // Space on the Use cell flips Monday's stored Y, giving SchedUse00=N.
        grid->GotoCell(CScheduleGrid::COL_USE, 0);
        grid->GetCellArea().setFocus();
        QTest::keyClick(&grid->GetCellArea(), Qt::Key_Space);

        NextPage(sheet);  // wraps round to General
        ASSERT_EQ(sheet.Tabs()->currentIndex(), 0);
        auto* interval = Field<QComboBox>(general, "1091");
        // "zz" is no interval, so "15 Seconds" is saved. Return has to close the sheet; an
        // editable combo box would by default also add the typed text to its list, hence the count
        // below.
        SelectAllAndType(interval->lineEdit(), "zz");
        QTest::keyClick(interval->lineEdit(), Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(interval->count(), 9);  // Enter added no item
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(saves.Count(), 1);
    const std::string saved = test::ReadFile(path);
    // The whole file is compared. LogFileDir and the hours of rows 0 to 5 were not typed: the OK
    // fills them in, the hours because the schedule page was opened.
    EXPECT_EQ(saved, With(original, {"HostName=Local", "TimeInterval=15 Seconds", "Retry=7ab", "TimeOut=1000",
                                     "ResetTime=7AM", "MaxSize=1000", "ContinuousLoop=Y", "FreqTimeInterval=",
                                     "CommPort=2", "SchedUse00=N", "SchedLoadTime06=23", "Port00=1", "Port01=1",
                                     "Port02=1", "LogFileDir=" + env.home(), "SchedLoadTime00=0",
                                     "SchedLoadTime01=0", "SchedLoadTime02=0", "SchedLoadTime03=0",
                                     "SchedLoadTime04=0", "SchedLoadTime05=0"}));
    // The port field keeps what was typed; the setting has the fall-back.
    EXPECT_EQ(Value(saved, "Port00"), "1");
    EXPECT_TRUE(env.notifier.Notices().empty());
}

INSTANTIATE_TEST_SUITE_P(Locales, TypedValues, ::testing::Values("en_US", "de_DE"));

// Port00=0 is the telling value: an opened Port page would turn it into 1, so finding it unchanged
// shows that OK leaves unmade pages alone.
TEST_F(SetupProgram, OkWithoutShowingPagesKeepsTheirSettingsAndSavesOnce)
{
    ASSERT_TRUE(Start({"CommPort=7", "Port00=0", "SchedUse03=Y", "SchedFilename03=other.tln", "SchedLoadTime03=5",
                       "ResetTime="}));
    SaveCounter saves(env.home(), "demo.tln");
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        EXPECT_FALSE(sheet.Server()->IsMade());
        EXPECT_FALSE(sheet.Port()->IsMade());
        EXPECT_FALSE(sheet.Schedule()->IsMade());
        // No reset time: the afternoon's 12, stored as it opens.
        EXPECT_EQ(Field<QLineEdit>(sheet.General(), "1066")->text(), "12");
        EXPECT_EQ(Field<QComboBox>(sheet.General(), "1093")->currentText(), "PM");
        // The default is in the document's settings while the sheet is still open, before any OK.
        EXPECT_EQ(app->Document()->m_settings.m_strResetTime, "12PM");
        QTest::mouseClick(sheet.Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }));
    EXPECT_EQ(saves.Count(), 1);
    EXPECT_EQ(test::ReadFile(path), With(original, {"ResetTime=12PM", "LogFileDir=" + env.home()}));
    // The Save was used up: another one the program posts is dropped.
    EXPECT_FALSE(frame->SaveEnabledOnce());
    frame->PostCommand(ID_FILE_SAVE);
    apptest::Pump(200);
    EXPECT_EQ(saves.Count(), 1);

    // A second OK allows one more Save, so the running count goes to 2.
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        QTest::keyClick(Field<QLineEdit>(sheet.General(), "1061"), Qt::Key_Return);
    }));
    EXPECT_EQ(saves.Count(), 2);
}

TEST_F(SetupProgram, CancelWritesNothing)
{
    ASSERT_TRUE(Start({"Port00=0", "Retry=15"}));
    SaveCounter saves(env.home(), "demo.tln");
    CMainDoc* doc = app->Document();
    // The start page holds for one opening: the sheet opens on Port and, as checked below, has
    // already set the value back to 0.
    doc->m_nSetupStartPage = CSetupSheet::PAGE_PORT;
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        EXPECT_EQ(sheet.Tabs()->currentIndex(), CSetupSheet::PAGE_PORT);
        // General is made although the sheet opened on another page; Option, neither first nor
        // shown, is not.
        EXPECT_TRUE(sheet.General()->IsMade());
        EXPECT_TRUE(sheet.Port()->IsMade());
        EXPECT_FALSE(sheet.Option()->IsMade());
        EXPECT_EQ(doc->m_nSetupStartPage, 0);
        SelectAllAndType(Field<QLineEdit>(sheet.Port(), "1062"), "8080");
        QTest::keyClick(Field<QLineEdit>(sheet.Port(), "1062"), Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }));
    EXPECT_EQ(saves.Count(), 0);
    EXPECT_EQ(test::ReadFile(path), original);
    EXPECT_FALSE(frame->SaveEnabledOnce());
    // What the pages stored as they opened stays; what was typed after does not.
    EXPECT_EQ(doc->m_settings.m_strRetry, "3");
    // The stored 0 became 1 in memory when the Port page opened, while the file still has 0. The
    // typed 8080 is gone and Port01 remains 23.
    EXPECT_EQ(doc->m_settings.m_strPort[0], "1");
    EXPECT_EQ(doc->m_settings.m_strPort[1], "23");
}

TEST_F(SetupProgram, NewServicePortIsCheckedAtTheNextStart)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port, so the test cannot collide with another listener;
    // serverPort tells which one it got.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(Start({"CheckService=N", "ContinuousLoop=Y", "PS000=N~N~N~N~N~N~N~N~N~N~Y~N~N~N~N~"}));
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        sheet.Tabs()->setCurrentIndex(CSetupSheet::PAGE_OPTION);
        QTest::mouseClick(Field<QCheckBox>(sheet.Option(), "1022"), Qt::LeftButton);
        sheet.Tabs()->setCurrentIndex(CSetupSheet::PAGE_PORT);
        SelectAllAndType(Field<QLineEdit>(sheet.Port(), "1072"), QString::number(listener.serverPort()));
        sheet.OnOK();
    }));
    const std::string saved = test::ReadFile(path);
    ASSERT_EQ(Value(saved, "CheckService"), "Y");
    ASSERT_EQ(Value(saved, "Port10"), std::to_string(listener.serverPort()));
    // Saving the new port connects to nothing; only the Start below does.
    EXPECT_FALSE(listener.hasPendingConnections());
    ASSERT_TRUE(frame->OnCommand(ID_MONITOR_START, CommandSource::Program));
    EXPECT_TRUE(PumpUntil([&] { return listener.hasPendingConnections(); }, 15000))
        << "the service check never connected";
}

// 2026-12-15 is a Tuesday.
constexpr int kYear = 2026, kMonth = 12, kTuesday = 15;

TEST_F(SetupProgram, ScheduleSetOnThePageOpensThatFileAtItsDayAndHour)
{
    plat::FakeClock& clock = fakeClock;
    clock.SetLocal(kYear, kMonth, kTuesday, 9, 30, 0);
    // Replaces the fixture's clock before Start, so the program comes up at 9:30, half an hour
    // ahead of the slot set below.
    plat::SetClock(&clock);
    const std::string tuesday = env.WriteConfig("tuesday.tln", {"HostName=tuesday", "WebServer=N", "AutoStart=N"});
    ASSERT_TRUE(Start({"SchedCurrent=Y"}));
    FakeDialogs dialogs;
    dialogs.answer = tuesday;
    plat::SetFileDialogs(&dialogs);
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        sheet.Tabs()->setCurrentIndex(CSetupSheet::PAGE_SCHEDULE);
        CSchedulePge* page = sheet.Schedule();
        EXPECT_EQ(Field<QLabel>(page, "1048")->text().toStdString(), plat::ConfigPath());
        CScheduleGrid* grid = page->Grid();
        // Pressing the button in Tuesday's file cell asks for a file, and FakeDialogs answers with
        // tuesday.tln.
        grid->CellTypeEvent(grid->ButtonType(), CScheduleGrid::COL_FILE, 1, CTE_BUTTON_PRESSED, 0);
        // Ten steps up from hour 0 give 10, saved as SchedLoadTime01=10.
        for (int i = 0; i < 10; ++i)
            grid->CellTypeEvent(grid->SpinType(), CScheduleGrid::COL_TIME, 1, CTE_SPIN_UP, 0);
        grid->GotoCell(CScheduleGrid::COL_USE, 1);
        QTest::keyClick(&grid->GetCellArea(), Qt::Key_Space);
        ClickBox(Field<QCheckBox>(page, "1011"));
        sheet.OnOK();
    }));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].filter, "Tolvane Files (*.tln)");
    EXPECT_EQ(dialogs.requests[0].defaultSuffix, "tln");
    const std::string saved = test::ReadFile(path);
    EXPECT_EQ(saved, With(original, {"SchedCurrent=N", "SchedUse01=Y", "SchedFilename01=" + tuesday, "SchedLoadTime01=10",
                                     "LogFileDir=" + env.home(), "SchedLoadTime00=0", "SchedLoadTime02=0",
                                     "SchedLoadTime03=0", "SchedLoadTime04=0", "SchedLoadTime05=0",
                                     "SchedLoadTime06=0"}));

    // At 9:30 the check must change nothing; at 10:00:05, within the scheduled hour, the same call
    // opens tuesday.tln.
    frame->OnCheckSchedule();
    EXPECT_EQ(plat::ConfigPath(), path) << "before its hour";
    clock.SetLocal(kYear, kMonth, kTuesday, 10, 0, 5);
    frame->OnCheckSchedule();
    EXPECT_EQ(plat::ConfigPath(), tuesday);
    EXPECT_EQ(app->Document()->m_settings.m_strHostName, "tuesday");
}

TEST_F(SetupProgram, AScheduleCheckWhileTheSheetIsOpenRunsAfterOkAndAStartAtOnce)
{
    plat::FakeClock& clock = fakeClock;
    clock.SetLocal(kYear, kMonth, kTuesday, 9, 30, 0);
    plat::SetClock(&clock);
    const std::string tuesday = env.WriteConfig("tuesday.tln", {"HostName=tuesday", "WebServer=N", "AutoStart=N"});
    const std::string tuesdayText = test::ReadFile(tuesday);
    ASSERT_TRUE(Start({"SchedCurrent=N", "SchedUse01=Y", "SchedFilename01=" + tuesday, "SchedLoadTime01=10",
                       "ContinuousLoop=Y"}));
    apptest::Pump(200);
    ASSERT_EQ(plat::ConfigPath(), path);
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        clock.SetLocal(kYear, kMonth, kTuesday, 10, 0, 5);
        // Both are posted while the sheet is open, with Tuesday's hour already reached. After the
        // pump the file is still the old one, yet monitoring runs: the check waits and the Start
        // does not.
        plat::PostMessage(frame, WM_CHECK_SCHEDULE, 0, 0);
        frame->PostCommand(ID_MONITOR_START);  // what the tray countdown's end posts
        apptest::Pump(300);
        EXPECT_EQ(plat::ConfigPath(), path);
        EXPECT_TRUE(Monitor()->IsMonitoring());
        EXPECT_TRUE(sheet.isVisible());
        SelectAllAndType(Field<QLineEdit>(sheet.General(), "1061"), "sheet-host");
        sheet.OnOK();
    }));
    EXPECT_TRUE(PumpUntil([&] { return plat::ConfigPath() == tuesday; }, 5000));
    // The sheet's Save must reach the file it was opened on before the schedule changes files.
    // Otherwise "sheet-host" would land in tuesday.tln, whose text is compared next.
    EXPECT_EQ(Value(test::ReadFile(path), "HostName"), "sheet-host");
    EXPECT_EQ(test::ReadFile(tuesday), tuesdayText);
    EXPECT_EQ(app->Document()->m_settings.m_strHostName, "tuesday");
    // Monitoring has to be running again on the new file; Monitor() is tested for null at each
    // try.
    EXPECT_TRUE(PumpUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, 5000));
}

// Saves a picture of each page to the build directory for looking at. It checks that drawing and
// saving work and compares with no reference; names must stay in the order of the page numbers.
TEST_F(SetupProgram, PicturesOfTheFivePages)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(RunSetup([&](CSetupSheet& sheet) {
        const char* names[] = {"general", "option", "server", "port", "schedule"};
        for (int i = 0; i < CSetupSheet::PAGE_COUNT; ++i) {
            sheet.Tabs()->setCurrentIndex(i);
            apptest::Pump(100);
            const QImage img = sheet.grab().toImage();
            EXPECT_FALSE(img.isNull());
            EXPECT_TRUE(img.save(QString("%1/setup-%2.png").arg(TOLVANE_BINARY_DIR, names[i])));
        }
        sheet.reject();
    }));
}

} // namespace
