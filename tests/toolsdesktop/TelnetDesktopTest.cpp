// The telnet view on a virtual X display: keys typed by xdotool while the server streams text
// all reach the server. A child of this program shows the view on the display (and keeps a
// picture of it); this test types into it.
#include "NetFixtures.h"
#include "../tools/TelnetPeer.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "tools/NetReports.h"
#include "tools/Telnet.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// readlink adds no terminating zero, so the string is built from the returned length. A failed
// call gives an empty string.
std::string SelfPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

const char* const kKeys = "abcdefghij";

// The child: the view in its window, connected in character mode to a server that streams.
class TelnetScreen : public test::LoopbackTest {};

// The DISABLED_ prefix keeps this out of an ordinary run. The test below starts it in a second
// process, which must set both environment variables.
TEST_F(TelnetScreen, DISABLED_Terminal)
{
    const char* ready = std::getenv("TELNET_READY");
    const char* png = std::getenv("TELNET_PNG");
    ASSERT_TRUE(ready && png);
    test::TelnetPeer peer(2323, "Welcome to the test server\r\n");
    ASSERT_TRUE(peer.ok());
    CTelnetView view;
    view.setWindowTitle("TelnetDesktopTest");
    view.resize(800, 500);
    view.move(0, 0);
    view.show();
    view.activateWindow();
    view.OnInitialUpdate();
    for (char c : std::string("127.0.0.1\r2323\rn\rn\r"))
        view.OnChar(c, 1);
    ASSERT_TRUE(test::PumpUntil([&] { return view.IsConnected(); }, 5000));
    // Written only once the view is connected, so that the parent's keys go to the server and not
    // into the connection prompts.
    test::WriteFile(ready, "ready");
    QElapsedTimer t;
    t.start();
    int line = 0;
    // Ends early when ten bytes have arrived. After 20 seconds it gives up, and the comparison
    // below shows what did arrive.
    while (t.elapsed() < 20000 && peer.Received().size() < std::strlen(kKeys)) {
        if (line < 400)
            peer.Send(plat::Format("line %d of the stream\r\n", ++line));
        test::PumpUntil([] { return false; }, 10);
    }
    EXPECT_EQ(peer.Received(), kKeys);
    // Gives the view time to draw the last lines before the picture is taken.
    test::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(view.grab().save(QString::fromLocal8Bit(png)));
}

TEST(TelnetDesktop, TenKeysTypedAmidAStreamAllArrive)
{
    test::VirtualDisplay x("1024x768x24");
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    test::TempDir dir;
    const std::string ready = dir.file("ready");
    // The picture goes to the build directory, not the temporary one, so it can be looked at after
    // the run.
    const std::string png = std::string(TOLVANE_BINARY_DIR) + "/telnet-view9.png";
    QProcess child;
    QProcessEnvironment env = test::DesktopEnvironment(x.Display());
    env.insert("TELNET_READY", QString::fromStdString(ready));
    env.insert("TELNET_PNG", QString::fromStdString(png));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(SelfPath()),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=TelnetScreen.DISABLED_Terminal"});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Waits up to 200 x 50 ms, ten seconds, for the ready file. waitForFinished serves as the
    // pause because it returns at once if the child dies.
    for (int i = 0; i < 200 && !plat::FileExists(ready) && child.state() == QProcess::Running; ++i)
        child.waitForFinished(50);
    ASSERT_TRUE(plat::FileExists(ready)) << child.readAll().toStdString();
    test::Xdo(x.Display(), {"search", "--name", "TelnetDesktopTest", "windowfocus", "--sync"});
    test::Xdo(x.Display(), {"type", "--delay", "60", kKeys});
    // Longer than the child's own 20 second limit, so a child that misses keys can still report
    // its failure itself.
    const bool ended = child.waitForFinished(30000);
    const std::string result = child.readAll().toStdString();
    if (!ended)
        test::StopProcess(child);
    EXPECT_TRUE(ended) << result;
    // The count matters: a filter that matched nothing would also end normally, but with 0 tests
    // passed.
    EXPECT_NE(result.find("[  PASSED  ] 1 test"), std::string::npos) << result;
}

// The statistics report as it looks (offscreen).
TEST(IPStatScreen, ViewPicture)
{
    CIPStatView view;
    view.resize(700, 800);
    view.show();
    view.OnInitialUpdate();
    EXPECT_NE(view.WindowText().find("TCP Statistics:"), std::string::npos);
    EXPECT_TRUE(view.grab().save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/ipstat-view15.png")));
}

} // namespace
