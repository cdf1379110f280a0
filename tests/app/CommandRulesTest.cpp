// Every command against every view, idle and running, and what the frame does with commands the
// program issues itself.
#include "AppTestSupport.h"
#include "monitor/CommandIds.h"
#include "app/CommandRules.h"
#include "app/MainFrame.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "controls/FileExportDialog.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/StatusPanes.h"
#include "monitor/MainDoc.h"

#include <gtest/gtest.h>

namespace {

// One character per view 0..17: 'x' enabled, '.' disabled.
struct RuleRow {
    UINT id;
    const char* name;
    // The same command can have two rows, because one issued by the program may pass where the
    // user's is refused.
    CommandSource src;
    // Read by view number, so both strings must have VIEW_COUNT characters; a shorter one would be
    // read past its end.
    const char* idle;
    const char* running;
};

// As an example, Clear's idle string ".x.x...x.xxxx.xx.." enables views 1, 3, 7, 9 to 12, 14 and
// 15. While monitoring runs, Stop passes on every view and Save on view 8, and the other rows are
// all dots. The names become test names, so they must be unique and hold only letters, digits or
// underscores.
const RuleRow kRules[] = {
    {ID_MONITOR_START, "Start", CommandSource::User, "x.................", ".................."},
    {ID_MONITOR_START, "StartByProgram", CommandSource::Program, "xxxxxxxxxxxxxxxxxx", ".................."},
    {ID_MONITOR_STOP, "Stop", CommandSource::User, "..................", "xxxxxxxxxxxxxxxxxx"},
    {ID_MONITOR_STOP, "StopByProgram", CommandSource::Program, "..................", "xxxxxxxxxxxxxxxxxx"},
    {ID_MONITOR_PING, "Ping", CommandSource::User, "x.................", ".................."},
    {ID_MONITOR_CLEAR, "Clear", CommandSource::User, ".x.x...x.xxxx.xx..", ".................."},
    {ID_MONITOR_DNS_LOOKUP, "DnsLookup", CommandSource::User, "xxxxxxxxxxxxxxxxxx", ".................."},
    {ID_MONITOR_TIME, "Time", CommandSource::User, "xxxxxxxxxxxxxxxxxx", ".................."},
    {ID_MONITOR_CUSTOMIZE_GRAPH, "CustomizeGraph", CommandSource::User, "...x.x............", ".................."},
    {ID_MONITOR_SETUP, "Setup", CommandSource::User, "xxxxxxxxxxxxxxxxxx", ".................."},
    {ID_FILE_SAVE_VIEW_AS, "SaveViewAs", CommandSource::User, "xxxxxx.xxxxxxxxxxx", ".................."},
    {ID_FILE_PRINT, "Print", CommandSource::User, "xxxx.x.xxxxxxxxx..", ".................."},
    {ID_EDIT_COPY, "Copy", CommandSource::User, "........x.........", ".................."},
    {ID_EDIT_CUT, "Cut", CommandSource::User, "........x.........", ".................."},
    {ID_EDIT_PASTE, "Paste", CommandSource::User, "........x.........", ".................."},
    {ID_FILE_SAVE, "Save", CommandSource::User, "........x.........", "........x........."},
    {ID_FILE_SAVE, "SaveByProgram", CommandSource::Program, "........x.........", "........x........."},
};

class EnableRule : public ::testing::TestWithParam<RuleRow> {};

// Each row is checked in 2 x VIEW_COUNT states. Fields of the state that are not set here keep
// their defaults, so the one-time Save is not part of this table.
TEST_P(EnableRule, MatchesEveryViewIdleAndRunning)
{
    const RuleRow& r = GetParam();
    for (int running = 0; running < 2; ++running) {
        const char* expected = running ? r.running : r.idle;
        for (int view = 0; view < VIEW_COUNT; ++view) {
            CommandState s;
            s.view = view;
            s.running = running;
            EXPECT_EQ(CCommandRules::IsEnabled(r.id, s, r.src), expected[view] == 'x')
                << r.name << " view " << view << (running ? " running" : " idle");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCommands, EnableRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveOnce, LetsOneSaveThroughOnAnyViewAndQueriesNeverConsumeIt)
{
    for (int view = 0; view < VIEW_COUNT; ++view) {
        // On the host editor Save is enabled without the flag, so the second admission below would
        // be let through there.
        if (view == VIEW_EDIT_PING_INFO)
            continue;
        CommandState s;
        s.view = view;
        s.saveEnabledOnce = true;
        // Asking repeatedly must leave the flag set, because menus and toolbars ask whenever they
        // refresh.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(CCommandRules::IsEnabled(ID_FILE_SAVE, s));
        // Admission is the step that spends the flag: the first call passes and clears it, so an
        // identical second call is refused.
        EXPECT_TRUE(CCommandRules::AdmitForExecution(ID_FILE_SAVE, s, CommandSource::Program)) << view;
        EXPECT_FALSE(s.saveEnabledOnce);
        EXPECT_FALSE(CCommandRules::AdmitForExecution(ID_FILE_SAVE, s, CommandSource::Program)) << view;
    }
}

// Counts the saves through the host editor's commit.
struct SaveCounter : IHostGridCommit {
    // Counts and reports success without writing anything, so the configuration file stays as
    // SetUp made it.
    bool CommitHostGrid(CMainDoc&) override { ++saves; return true; }
    int saves = 0;
};

// The frame with a stand-in ping list and recording views, so the command gate and where each
// command goes are seen from the outside.
class FrameCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = env.WriteConfig("frame.tln", {"WebServer=N", "ContinuousLoop=Y"});
        ASSERT_TRUE(doc.OnOpenDocument(path));
        frame = std::make_unique<CMainFrame>(&doc);
        ASSERT_TRUE(frame->Create());
        ASSERT_NE(fake, nullptr);
    }
    void TearDown() override
    {
        // The frame goes while the document it was given still exists; then the global pointer is
        // cleared, as the document dies with the fixture.
        frame.reset();
        g_pMainDoc = nullptr;
    }
    // Changes just the document's view number, which the command rules go by. It does not put the
    // view into the splitter or refresh the menu actions.
    void ShowView(int id) { doc.m_nCurrentView = id; }

    apptest::Environment env;
    std::vector<std::string> calls;
    apptest::FakePingList* fake = nullptr;
    // Must be declared before the frame, so that it is registered while the frame creates its
    // views and outlives it. Ids that get null here fall back to the program's own views.
    apptest::StandInViews views {[this](int id, QWidget* parent) -> QWidget* {
        if (id == VIEW_PING_LIST)
            return fake = new apptest::FakePingList(parent);
        if (id == VIEW_FAILED_REQUESTS || id == VIEW_REALTIME_GRAPH || id == VIEW_EDIT_PING_INFO)
            return new apptest::RecordingView(id, &calls, parent);
        return nullptr;
    }};
    SaveCounter counter;
    // Declared after the counter, so the registration ends before the object it points to is
    // destroyed.
    plat::Registry<IHostGridCommit>::Registration counterReg = HostGridCommits().Add(&counter);
    int& saves = counter.saves;
    CMainDoc doc;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameCommands, ProgramStopWhileIdleIsDropped)
{
    frame->PostCommand(ID_MONITOR_STOP);
    apptest::Pump(50);
    EXPECT_EQ(fake->Count(WM_PING_STOP), 0);
    // Sets the flag directly instead of sending a start. The frame sees it through the registered
    // monitor control, and no start message gets into the record.
    fake->running = true;
    frame->PostCommand(ID_MONITOR_STOP);
    apptest::Pump(50);
    EXPECT_EQ(fake->Count(WM_PING_STOP), 1);
}

TEST_F(FrameCommands, ProgramStartPassesOnAnyViewButUserStartOnlyOnThePingList)
{
    ShowView(VIEW_REALTIME_GRAPH);
    // The direct call answers at once whether the command was admitted, while a posted command
    // shows its effect only after events are pumped.
    EXPECT_FALSE(frame->OnCommand(ID_MONITOR_START, CommandSource::User));
    apptest::Pump(30);
    EXPECT_EQ(fake->Count(WM_PING_START), 0);
    frame->PostCommand(ID_MONITOR_START);
    apptest::Pump(50);
    EXPECT_EQ(fake->Count(WM_PING_START), 1);
    EXPECT_FALSE(frame->PaneText(PANE_START_TIME).empty());
    // Running now: a further start of either kind is dropped.
    frame->PostCommand(ID_MONITOR_START);
    // On the ping list a user's Start is allowed when idle, so the refusal that follows can come
    // only from monitoring already running.
    ShowView(VIEW_PING_LIST);
    EXPECT_FALSE(frame->OnCommand(ID_MONITOR_START, CommandSource::User));
    apptest::Pump(50);
    EXPECT_EQ(fake->Count(WM_PING_START), 1);
}

TEST_F(FrameCommands, SetupOkSavesExactlyOnceAndCancelLeavesNoSave)
{
    // Save is normally disabled on this view, so a save counted here can have passed only through
    // the one-time permission from Setup.
    ShowView(VIEW_STATISTICS);
    bool answer = true;
    // Takes the place of the Setup sheet: the frame calls this function to run it, and the result
    // stands for OK when true and Cancel when false.
    apptest::StubTool setup(FrameTool::Setup, [&] {
        // The menus and toolbar ask while the sheet is open; asking never spends the Save.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
        frame->UpdateCommandUI();
        return answer;
    });
    EXPECT_TRUE(frame->OnCommand(ID_MONITOR_SETUP));
    apptest::Pump(50);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(frame->SaveEnabledOnce());
    // The permission is spent by now, so this further Save is dropped and the count stays at 1.
    frame->PostCommand(ID_FILE_SAVE);
    apptest::Pump(50);
    EXPECT_EQ(saves, 1);

    // The stub holds answer by reference, so the same tool now acts as Cancel. The command itself
    // still returns true, because Setup did run.
    answer = false;
    EXPECT_TRUE(frame->OnCommand(ID_MONITOR_SETUP));
    EXPECT_FALSE(frame->SaveEnabledOnce());
    frame->PostCommand(ID_FILE_SAVE);
    apptest::Pump(50);
    EXPECT_EQ(saves, 1);
}

// The program's own Start (the countdown's end, the daily reset's restart) does not wait for
// someone to close the sheet; OK's Save stops it, and it starts again after that Save.
TEST_F(FrameCommands, AProgramStartWhileSetupIsOpenRunsAtOnceAndOksSaveStartsItAgain)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        fake->running = false;
        // Each round counts its own start messages, so those of the round before are removed, and
        // the running flag is reset above for the same reason.
        fake->messages.clear();
        const int savesBefore = saves;
        bool runningInside = false;
        apptest::StubTool setup(FrameTool::Setup, [&] {
            frame->PostCommand(ID_MONITOR_START);
            apptest::Pump(50);
            // Taken while the sheet is still open; afterwards the flag could no longer tell a
            // start made at once from one put off until closing.
            runningInside = fake->running;
            return ok;
        });
        EXPECT_TRUE(frame->OnCommand(ID_MONITOR_SETUP));
        apptest::Pump(100);
        EXPECT_TRUE(runningInside);
        EXPECT_EQ(saves, savesBefore + (ok ? 1 : 0));
        // With OK there is one start from inside the sheet and one after the Save has stopped
        // monitoring, which makes 2. With Cancel nothing stops the first, so it stays at 1.
        EXPECT_EQ(fake->Count(WM_PING_START), ok ? 2 : 1);
        EXPECT_TRUE(fake->running);
    }
}

TEST_F(FrameCommands, MenuActionsFollowTheRulesOfTheViewOnShow)
{
    ShowView(VIEW_EDIT_PING_INFO);
    // The actions keep their enabled state until this call, so it has to follow each change of
    // view or running flag.
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_FILE_SAVE)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_EDIT_PASTE)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_MONITOR_START)->isEnabled());
    ShowView(VIEW_PING_LIST);
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(ID_FILE_SAVE)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_MONITOR_START)->isEnabled());
    fake->running = true;
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(ID_MONITOR_START)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_MONITOR_STOP)->isEnabled());
}

TEST_F(FrameCommands, ClearPrintAndSaveAsGoToTheViewOnShow)
{
    // Puts the views up once beforehand, so that there is a view to receive each command when the
    // document's number names it.
    for (int v : {VIEW_FAILED_REQUESTS, VIEW_REALTIME_GRAPH, VIEW_ALERT, VIEW_NETWORK_TRAFFIC, VIEW_FAILED_TRACE,
                  VIEW_EDIT_PING_INFO})
        frame->Splitter()->ShowView(0, 1, v, 100, 100);
    std::vector<std::string> offered;
    // Replaces the modal dialog, which would wait for a user. It records the title, filters,
    // proposed name and directory joined by '|', and answers with a fixed path that the recording
    // views only note down.
    frame->runExportDialog = [&](CFileExportDialog& dlg) {
        offered.push_back(dlg.windowTitle().toStdString() + "|" + dlg.nameFilters().join(";").toStdString() + "|" +
                          dlg.CurrentName() + "|" + dlg.directory().absolutePath().toStdString());
        return std::string("/chosen/out");
    };
    ShowView(VIEW_FAILED_REQUESTS);
    frame->OnCommand(ID_MONITOR_CLEAR);
    frame->OnCommand(ID_FILE_PRINT);
    frame->OnCommand(ID_FILE_SAVE_VIEW_AS);
    ShowView(VIEW_REALTIME_GRAPH);
    frame->OnCommand(ID_FILE_SAVE_VIEW_AS);
    // Views without the command, or with nothing behind it yet, do nothing.
    ShowView(VIEW_ALERT);
    EXPECT_FALSE(frame->OnCommand(ID_FILE_SAVE_VIEW_AS));
    ShowView(VIEW_NETWORK_TRAFFIC);
    EXPECT_FALSE(frame->OnCommand(ID_FILE_PRINT));
    ShowView(VIEW_FAILED_TRACE);  // a placeholder: Clear is let through and does nothing
    EXPECT_TRUE(frame->OnCommand(ID_MONITOR_CLEAR));
    // The clipboard goes to the host editor.
    ShowView(VIEW_EDIT_PING_INFO);
    frame->OnCommand(ID_EDIT_COPY);
    frame->OnCommand(ID_EDIT_CUT);
    frame->OnCommand(ID_EDIT_PASTE);
    // The numbers are view ids, so the list proves both the target and the order. The two refused
    // commands and the Clear on the placeholder leave no entry.
    EXPECT_EQ(calls, (std::vector<std::string> {"clear 1", "print 1", "save 1 /chosen/out", "save 3 /chosen/out",
                                                "copy 8", "cut 8", "paste 8"}));
    const std::string dir = plat::DirName(plat::ConfigPath());
    // Two Save As commands reached the dialog; the refused one on the alert view must not have
    // opened it.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], "Save As|Log File (*.log)|untitled.log|" + dir);
    EXPECT_EQ(offered[1], "Save As|Graphic File (*.bmp)|untitled.bmp|" + dir);
}

TEST_F(FrameCommands, MenusCarryTheirLabels)
{
    struct {
        UINT id;
        const char* text;
    } labels[] = {
        {ID_FILE_SAVE_VIEW_AS, "Save &As..."}, {ID_MONITOR_START, "&Start"}, {ID_MONITOR_STOP, "S&top"},
        {ID_MONITOR_PING, "&Ping"}, {ID_MONITOR_CLEAR, "&Clear"}, {ID_MONITOR_DNS_LOOKUP, "&DNS Lookup..."},
        {ID_MONITOR_TIME, "&Time..."}, {ID_MONITOR_CUSTOMIZE_GRAPH, "Customize &Graph..."},
        {ID_MONITOR_SETUP, "S&etup..."}, {ID_HELP_FINDER, "&Help Topics"}, {ID_APP_ABOUT, "&About tolvane..."},
        {ID_WINDOW_SPLIT, "&Tolvane Bar"},
    };
    // The text is compared with its '&' included, so a change of the keyboard mnemonic fails as
    // well as a change of wording.
    for (const auto& l : labels)
        EXPECT_EQ(frame->Action(l.id)->text().toStdString(), l.text);
    EXPECT_EQ(frame->Action(ID_FILE_SAVE)->shortcut().toString().toStdString(), "Ctrl+S");
    EXPECT_EQ(frame->Action(ID_EDIT_COPY)->shortcuts().size(), 2);
    // Nothing in the fixture resizes the frame, so this is the size it gives itself on creation.
    EXPECT_EQ(frame->size(), QSize(866, 487));
}

} // namespace
