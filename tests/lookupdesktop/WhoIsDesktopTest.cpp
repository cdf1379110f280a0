// The built program on a virtual X display, driven by xdotool: view 11 is picked in the
// navigation pane, an address typed into the whois bar and Start pressed; the scripted whois
// server in the program's loopback namespace gets the query. The screen is kept as a picture.
#include "../lookup/LookupPeers.h"
#include "NetFixtures.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "tools/WhoIs.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <iostream>
#include <thread>

using namespace test;

namespace {

// The window's part of the screen to a PNG, grabbed by a child of this program on the X display.
bool Grab(const QString& display, const std::string& png)
{
    // On a real display the X keyboard library trips the sanitizer's strict string checks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string env = "DISPLAY=" + display.toStdString() + " QT_QPA_PLATFORM=xcb GRAB_PNG=" + png +
                            (asan ? " ASAN_OPTIONS='" + std::string(asan) + ":strict_string_checks=0'" : "");
    std::string out;
    Run(env + " " + DisabledTestCommand("Screen.DISABLED_Grab") + " 2>&1", &out);
    return out.find("[  PASSED  ] 1 test") != std::string::npos;
}

TEST(Screen, DISABLED_Grab)
{
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    // The program's window, moved to the top left and sized 1000 x 700.
    ASSERT_TRUE(s->grabWindow(0, 0, 0, 1000, 700).save(QString::fromLocal8Bit(std::getenv("GRAB_PNG"))));
}

// Where a control of the whois bar stands in the form: the bar lays itself out by the font's
// text widths, so a form made here in the same fonts tells.
QPoint BarSpot(const char* id)
{
    CWhoIsFormView form;
    form.resize(876, 650);
    const QWidget* w = form.findChild<QWidget*>(id);
    return w ? w->geometry().center() : QPoint();
}

TEST(WhoIsDesktop, View11AsksTheWhoisServer)
{
    const QPoint edit = BarSpot("1061"), start = BarSpot("1001");
    ASSERT_FALSE(edit.isNull() || start.isNull());
    VirtualDisplay x("1024x768x24");
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    TempDir home;
    const std::string prog = home.file("prog");
    ASSERT_EQ(test::Run("cp -a " TOLVANE_BINARY_DIR "/home " + prog), 0);
    ::mkdir(home.file("run").c_str(), 0700);
    ::mkdir(home.file("cfg").c_str(), 0700);
    WriteFile(prog + "/demo.tln", DemoConfig({{"WhoIsServer", "127.0.0.1"}, {"AutoStart", "N"}, {"WebServer", "N"}}));

    LoopbackNet lo;
    ASSERT_TRUE(lo.ok());
    NetnsScope scope(lo.name());
    ASSERT_TRUE(scope.ok());
    WhoIsPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.Output();
    std::string reply = "Domain Name: LOCALHOST\r\nRegistrant:\r\n   Loopback Org (LO-1)\r\n   1 Local Way\r\n"
                        "   Springfield, ST 12345\r\n\r\nAdministrative Contact, Technical Contact:\r\n"
                        "   Host Master  hostmaster@localhost\r\n\r\nDomain servers in listed order:\r\n"
                        "   NS1.LOCALHOST   127.0.0.1\r\n   NULL\r\n";
    peer.Reply("localhost", reply);

    ::setenv("DISPLAY", x.Display().toLocal8Bit().constData(), 1);
    const pid_t pid = SpawnProgram(home, prog, "xcb");
    ASSERT_GT(pid, 0);
    const XdoResult found = test::FindWindow(x.Display(), " - Tolvane$", ScaledMs(10000));
    const std::string win = found.out.split('\n').first().toStdString();
    ASSERT_FALSE(win.empty()) << found.error << "\n" << ReadFile(home.file("program.log")) << "\n" << x.State();
    const QString w = QString::fromStdString(win);
    Xdo(x.Display(), {"windowmove", "--sync", w, "0", "0"});
    Xdo(x.Display(), {"windowsize", "--sync", w, "1000", "700"});
    std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(1000)));
    // The window at the top left without a window manager: the navigation pane's Tool group,
    // its third item (WhoIs), then the bar of the form in the right pane (from 124, 50).
    auto click = [&](int px, int py) {
        Xdo(x.Display(), {"mousemove", QString::number(px), QString::number(py), "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(500)));
    };
    click(60, 644);
    click(48, 262);
    click(124 + edit.x(), 50 + edit.y());  // edit 1061, "IP Address :" chosen
    Xdo(x.Display(), {"type", "--delay", "20", "127.0.0.1"});
    click(124 + start.x(), 50 + start.y());
    // The address's name (the hosts file's "localhost") is the query.
    for (int i = 0; i < ScaledMs(100) && peer.Queries().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(peer.Queries(), "localhost\r\n");
    // The reply typed in, character by character.
    std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(3000)));
    const std::string png = std::string(TOLVANE_BINARY_DIR) + "/whois-view11.png";
    EXPECT_TRUE(Grab(x.Display(), png));
    const ProgramEnd end = StopProgram(pid, 10000);
    EXPECT_TRUE(end.ended) << ReadFile(home.file("program.log"));
}

} // namespace
