// The navigation pane's groups and items, the view splitter and the tray icon's click rule.
#include "AppTestSupport.h"
#include "monitor/CommandIds.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/TrayIcon.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "controls/ShortcutBar.h"
#include "monitor/FailPingListView.h"
#include "monitor/MainDoc.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Drives a real main frame through clicks, key events and menu commands, then checks which widget
// shows, what the document records and how the tray reacts. The fixture opens a document first,
// builds the frame on it, and hands the tests the splitter and shortcut bar it finds inside. A
// click on a bar item travels by group and index to a view id, which the splitter shows and the
// document keeps as its current view. The item mapping and the tray's click timing are tested
// without any frame, the latter with a timer fired by hand.
class Navigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counts are not held by the frame, so those left by an earlier test in the same
        // process would spoil the comparison with 1.
        ResetViewCreationCounts();
        ASSERT_TRUE(doc.OnOpenDocument(env.WriteConfig("nav.tln", {"WebServer=N"})));
        frame = std::make_unique<CMainFrame>(&doc);
        ASSERT_TRUE(frame->Create());
        splitter = frame->Splitter();
        bar = frame->MainView()->ShortcutBar();
    }
    void TearDown() override
    {
        // The frame was built on the address of doc, so it goes first, while doc still lives; doc
        // itself is destroyed with the fixture, after TearDown.
        frame.reset();
        g_pMainDoc = nullptr;
    }
    apptest::Environment env;
    // Only the ping list is replaced by a fake. Null for the other ids leaves them to the
    // program's own views and placeholders, whose names the tests compare.
    apptest::StandInViews views {[](int id, QWidget* parent) -> QWidget* {
        return id == VIEW_PING_LIST ? new apptest::FakePingList(parent) : nullptr;
    }};
    CMainDoc doc;
    std::unique_ptr<CMainFrame> frame;
    // Both pointers are borrowed from the frame and dangle once TearDown has reset it.
    CViewSplitter* splitter = nullptr;
    CShortcutBar* bar = nullptr;
};

TEST_F(Navigation, GroupsAndItemsInTheirOrderWithMainExpanded)
{
    ASSERT_EQ(bar->GroupCount(), 3);
    EXPECT_EQ(bar->GroupTitle(0), "Main");
    EXPECT_EQ(bar->GroupTitle(1), "Tool");
    EXPECT_EQ(bar->GroupTitle(2), "Analysis");
    EXPECT_EQ(bar->ExpandedGroup(), 0);
    const std::vector<std::string> main = {"Ping List", "Failed Request", "Statistics", "Real-Time Graph",
                                           "Network Traffic", "Bandwidth", "Alert", "Failed Trace route",
                                           "Edit Ping Info", "Telnet", "Trace route", "Who Is", "Finger",
                                           "IP Config", "Network Connections", "IP Statistics"};
    const std::vector<std::string> tool = {"Telnet", "Trace route", "WhoIs", "Finger", "IP Config",
                                           "Network Connections", "IP Statistics"};
    const std::vector<std::string> analysis = {"Ping List", "Failed Request", "Statistics", "Real-Time Graph",
                                               "Network Traffic", "Bandwidth", "Alert Chart", "Failed Trace route",
                                               "Edit Ping Info"};
    const std::vector<std::string>* expected[3] = {&main, &tool, &analysis};
    for (int g = 0; g < 3; ++g) {
        // Stops the test on a wrong count, since the loop below indexes the expected list by the
        // bar's own count.
        ASSERT_EQ(bar->ItemCount(g), static_cast<int>(expected[g]->size())) << g;
        for (int i = 0; i < bar->ItemCount(g); ++i)
            EXPECT_EQ(bar->ItemText(g, i), (*expected[g])[i]);
    }
}

TEST_F(Navigation, EveryItemOfEveryGroupShowsItsViewAndCreatesItOnce)
{
    // Here first is the view id of the group's item 0. The tools begin at 9, so item 2 of group 1
    // is view 11; the other two groups begin at 0.
    struct Group {
        int g;
        int first;
    } groups[] = {{0, 0}, {2, 0}, {1, 9}};
    // The main group alone reaches all 16 views, so the later groups and the whole second round
    // must reuse them. Each view is clicked four times in all, twice per round, yet may be created
    // once.
    for (int round = 0; round < 2; ++round) {
        for (const Group& grp : groups) {
            for (int i = 0; i < bar->ItemCount(grp.g); ++i) {
                bar->ClickItem(grp.g, i);
                const int view = grp.first + i;
                EXPECT_EQ(doc.m_nCurrentView, view) << bar->GroupTitle(grp.g) << " " << i;
                EXPECT_EQ(splitter->CurrentViewId(), view);
                // Without this the next comparison would also hold for two null pointers, and the
                // name lookup would then dereference null.
                ASSERT_NE(splitter->View(view), nullptr);
                EXPECT_EQ(splitter->PaneView(), splitter->View(view));
                // A built view by its class, a placeholder by its name.
                QWidget* w = splitter->PaneView();
                const std::string name =
                    w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
                // The ping list is the fixture's fake, so its class name is not the one in the
                // view table.
                if (view != VIEW_PING_LIST) {
                    EXPECT_EQ(name, ViewClassName(view));
                }
            }
        }
    }
    for (int id = 0; id < 16; ++id)
        EXPECT_EQ(ViewCreationCount(id), 1) << id;
    // "WhoIs" of the tools and "Who Is" of the main group are the same view.
    bar->ClickItem(1, 2);
    QWidget* whois = splitter->PaneView();
    bar->ClickItem(0, 11);
    EXPECT_EQ(splitter->PaneView(), whois);
}

TEST_F(Navigation, ClickingTheViewOnShowChangesNothing)
{
    // In groups 0 and 2 the item index equals the view id, so the view constant serves as the
    // index here and in the click on group 2 below.
    bar->ClickItem(0, VIEW_STATISTICS);
    QWidget* shown = splitter->PaneView();
    // A second copy of the view would leave the pane looking right but raise this count.
    const int stackSize = splitter->Stack()->count();
    EXPECT_FALSE(splitter->ShowView(0, 1, VIEW_STATISTICS, 100, 100));
    bar->ClickItem(2, VIEW_STATISTICS);
    EXPECT_EQ(splitter->PaneView(), shown);
    EXPECT_EQ(splitter->Stack()->count(), stackSize);
    EXPECT_EQ(doc.m_nCurrentView, VIEW_STATISTICS);
}

TEST_F(Navigation, ClearOnTheEventListEmptiesIt)
{
    // Shows the view first, so that it exists and the global pointer to it is set before a row is
    // added.
    bar->ClickItem(0, VIEW_FAILED_REQUESTS);
    ASSERT_NE(g_pFailPingListView, nullptr);
    g_pFailPingListView->AddEntry(STATUS_FAIL, "03/09/2026 10:00 AM", "10.0.0.1", "Router", "Timed Out ", "High");
    ASSERT_EQ(g_pFailPingListView->GetRowCount(), 1);
    EXPECT_TRUE(frame->OnCommand(ID_MONITOR_CLEAR));
    EXPECT_EQ(g_pFailPingListView->GetRowCount(), 0);
}

TEST_F(Navigation, TolvaneBarCommandMovesTheSplitterByKeyboard)
{
    frame->show();
    splitter->setSizes({120, 700});
    // Read back rather than taken as 120, because the splitter may adjust the sizes it is asked
    // for.
    const int before = splitter->sizes()[0];
    frame->OnCommand(ID_WINDOW_SPLIT);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &right);
    QApplication::sendEvent(frame.get(), &right);
    // Two presses of the right arrow move the bar 8 pixels each, 16 together.
    EXPECT_EQ(splitter->sizes()[0], before + 16);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    QApplication::sendEvent(frame.get(), &right);  // the bar stays put after Enter
    EXPECT_EQ(splitter->sizes()[0], before + 16);
}

TEST_F(Navigation, ToolbarAndStatusBarToggleAlsoWhileTheWindowIsHidden)
{
    QToolBar* tb = frame->findChild<QToolBar*>("toolbar");
    ASSERT_NE(tb, nullptr);
    ASSERT_FALSE(frame->isVisible());
    frame->OnCommand(ID_VIEW_TOOLBAR);
    frame->OnCommand(ID_VIEW_STATUS_BAR);
    // Asks isHidden() because isVisible() is false for every child of a window not yet shown,
    // which would prove nothing about the command.
    EXPECT_TRUE(tb->isHidden());
    EXPECT_TRUE(frame->statusBar()->isHidden());
    EXPECT_FALSE(frame->Action(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_FALSE(frame->Action(ID_VIEW_STATUS_BAR)->isChecked());
    frame->OnCommand(ID_VIEW_TOOLBAR);
    frame->show();
    // The toolbar was toggled twice and the status bar once, so showing the frame must bring back
    // only the toolbar.
    EXPECT_TRUE(tb->isVisible());
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_TRUE(frame->Action(ID_VIEW_TOOLBAR)->isChecked());
}

TEST(ItemToView, ToolGroupIsOffsetAndLargeIndexesAreIgnored)
{
    EXPECT_EQ(CMainView::ViewOfItem("Tool", 0), 9);
    EXPECT_EQ(CMainView::ViewOfItem("Tool", 6), 15);
    // Index 7 would give 9 + 7 = 16, one past the last view id, 15, so the answer is -1.
    EXPECT_EQ(CMainView::ViewOfItem("Tool", 7), -1);
    EXPECT_EQ(CMainView::ViewOfItem("Main", 15), 15);
    EXPECT_EQ(CMainView::ViewOfItem("Main", 16), -1);
    EXPECT_EQ(CMainView::ViewOfItem("Analysis", 8), 8);
}

// A timer the test fires by hand.
class FakeTimer : public ITrayTimer {
public:
    void Start(int ms, std::function<void()> fn) override
    {
        period = ms;
        onTimeout = std::move(fn);
        active = true;
        ++starts;
    }
    void Stop() override { active = false; }
    bool IsActive() const override { return active; }
    // Leaves active set after the callback. When the test then finds the timer stopped, the click
    // logic itself has called Stop().
    void Fire()
    {
        if (active && onTimeout)
            onTimeout();
    }
    int period = 0;
    int starts = 0;
    bool active = false;
    std::function<void()> onTimeout;
};

TEST(TrayClicks, SingleClickOpensTheMenuAfterHalfASecondDoubleClickOpensTheWindow)
{
    // Declared before the logic, which holds a pointer to it, and so destroyed after it.
    FakeTimer timer;
    CTrayClickLogic logic(&timer);
    int menus = 0, opens = 0;
    logic.onShowMenu = [&] { ++menus; };
    logic.onOpen = [&] { ++opens; };

    logic.OnLeftButtonDown();
    EXPECT_EQ(timer.period, 500);
    EXPECT_EQ(menus, 0);
    timer.Fire();
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(timer.IsActive());

    // Press, double click before the timer runs out: the window, and no menu.
    logic.OnLeftButtonDown();
    logic.OnLeftDoubleClick();
    EXPECT_EQ(opens, 1);
    // The half second running out must add no menu after a double click, and the double-click mark
    // must be clear by then, or the next single click could be swallowed.
    timer.Fire();
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(logic.DoubleClicked());

    // The next single click shows its menu again.
    logic.OnLeftButtonDown();
    timer.Fire();
    EXPECT_EQ(menus, 2);

    logic.OnRightButtonDown();
    // The right button needs no Fire(): its menu comes at once, without the wait that tells single
    // from double clicks.
    EXPECT_EQ(menus, 3);
}

TEST_F(Navigation, HideKeepsTheTrayStateAndOpenRestoresTheWindow)
{
    frame->show();
    CTrayIcon* tray = frame->MainView()->TrayIcon();
    EXPECT_FALSE(tray->IsShown());
    frame->OnCommand(ID_TRAY_HIDE);
    EXPECT_TRUE(tray->IsShown());
    // No system tray here: the window is minimised rather than lost.
    if (!CTrayIcon::TrayAvailable())
        EXPECT_TRUE(frame->isMinimized());
    else
        EXPECT_FALSE(frame->isVisible());
    frame->OnCommand(ID_TRAY_OPEN);
    EXPECT_FALSE(tray->IsShown());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());

    QStringList texts;
    for (QAction* a : tray->Menu()->actions())
        texts << a->text();
    // The empty string is the separator, an action without text.
    EXPECT_EQ(texts, (QStringList {"&Open", "&About Tolvane...", "", "E&xit"}));
}

TEST_F(Navigation, CloseBoxHidesInTheTrayAndExitCloses)
{
    frame->show();
    frame->close();  // what the close box does
    EXPECT_TRUE(frame->MainView()->TrayIcon()->IsShown());
    // With unsaved changes marked, the exit must still close the window and leave the flag clear.
    doc.SetModifiedFlag(TRUE);
    frame->OnCommand(ID_APP_EXIT);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(doc.IsModified());
}

} // namespace
