// The lock-key panes at the right of the status bar: blank where the display cannot tell (here,
// offscreen); on a virtual X display a child of this program shows the frame, this test presses
// the keys the child asks for with xdotool, and the frame's own timer turns "CAP" and "NUM" on
// and off. The child starts no process itself: a fork of a program with the display's threads
// is what the thread sanitizer cannot follow.
#include "AppTestSupport.h"
#include "VirtualDisplay.h"
#include "app/LockIndicators.h"
#include "app/MainFrame.h"
#include "app/ViewTable.h"
#include "monitor/MainDoc.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string SelfPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

class LockPanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = std::make_unique<CMainFrame>(&doc);
        ASSERT_TRUE(frame->Create());
        frame->show();
        locks = frame->LockIndicators();
        ASSERT_NE(locks, nullptr);
    }
    void TearDown() override
    {
        frame.reset();
        g_pMainDoc = nullptr;
    }
    // "" when pane shows text whole at the window's size, else what is wrong.
    std::string Fits(int pane) const
    {
        QLabel* l = locks->Pane(pane);
        const int need = l->fontMetrics().horizontalAdvance(l->text());
        QStatusBar* bar = frame->statusBar();
        const QRect at(l->mapTo(bar, QPoint(0, 0)), l->size());
        if (!l->isVisible() || !bar->rect().contains(at))
            return l->text().toStdString() + " lies outside the status bar";
        if (l->contentsRect().width() < need)
            return l->text().toStdString() + " needs " + std::to_string(need) + " px, has " +
                   std::to_string(l->contentsRect().width());
        return "";
    }
    apptest::Environment env;
    apptest::FakePingList* fake = nullptr;
    apptest::StandInViews views {[this](int id, QWidget* parent) -> QWidget* {
        return id == VIEW_PING_LIST ? (fake = new apptest::FakePingList(parent)) : nullptr;
    }};
    CMainDoc doc;
    std::unique_ptr<CMainFrame> frame;
    CLockIndicators* locks = nullptr;
};

TEST_F(LockPanes, BlankWhereTheDisplayCannotTell)
{
    EXPECT_FALSE(ReadLockKeys().known);
    frame->OnTimerTick();
    for (int i = 0; i < CLockIndicators::COUNT; ++i) {
        EXPECT_EQ(locks->Text(i), "") << i;
        EXPECT_TRUE(locks->Pane(i)->isVisible()) << i;
    }
}

// The child, on the display: each key it asks for turns its pane on and off again within the
// frame's ticks.
TEST_F(LockPanes, DISABLED_FollowTheKeysOnTheDisplay)
{
    ASSERT_TRUE(std::getenv("DISPLAY"));
    ASSERT_TRUE(ReadLockKeys().known);
    frame->StartWebServer();  // the one-second timer (the web server is off)
    ASSERT_TRUE(frame->IsTimerRunning());
    const struct {
        const char* key;
        int pane;
        const char* text;
    } keys[] = {{"Caps_Lock", CLockIndicators::CAPS, "CAP"}, {"Num_Lock", CLockIndicators::NUM, "NUM"}};
    for (const auto& k : keys) {
        ASSERT_TRUE(apptest::MainLoopUntil([&] { return locks->Text(k.pane).empty(); }, test::ScaledMs(3000)))
            << k.key << " is on at the start";
        for (const std::string& want : {std::string(k.text), std::string()}) {
            std::printf("press %s\n", k.key);
            std::fflush(stdout);
            EXPECT_TRUE(apptest::MainLoopUntil([&] { return locks->Text(k.pane) == want; }, test::ScaledMs(5000)))
                << k.key << ": \"" << locks->Text(k.pane) << "\", not \"" << want << "\"";
            if (!want.empty()) {
                EXPECT_EQ(Fits(k.pane), "");
            }
            for (int other = 0; other < CLockIndicators::COUNT; ++other) {
                if (other != k.pane) {
                    EXPECT_EQ(locks->Text(other), "") << k.key << " lit pane " << other;
                }
            }
        }
    }
}

TEST(LockPanesDesktop, CapsAndNumLockTurnTheirPanesOnAndOff)
{
    test::VirtualDisplay x("1024x768x24");
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    QProcess child;
    child.setProcessEnvironment(test::DesktopEnvironment(x.Display()));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(SelfPath()),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=LockPanes.DISABLED_FollowTheKeysOnTheDisplay"});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Presses each key the child asks for, until it ends (at most the four presses it asks for).
    std::string out;
    int presses = 0;
    QElapsedTimer since;
    since.start();
    const int bound = test::ScaledMs(60000);
    while (child.state() != QProcess::NotRunning && since.elapsed() < bound) {
        if (!child.canReadLine() && !child.waitForReadyRead(200))
            continue;
        while (child.canReadLine()) {
            const std::string line = child.readLine().toStdString();
            out += line;
            if (line.rfind("press ", 0) == 0 && ++presses <= 4) {
                const QString key = QString::fromStdString(line.substr(6)).trimmed();
                const test::XdoResult r = test::Xdo(x.Display(), {"key", key});
                EXPECT_TRUE(r) << r.error;
            }
        }
    }
    const bool ended = child.state() == QProcess::NotRunning || child.waitForFinished(test::ScaledMs(5000));
    out += child.readAll().toStdString();
    if (!ended)
        test::StopProcess(child);
    EXPECT_TRUE(ended) << out;
    EXPECT_EQ(presses, 4) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
