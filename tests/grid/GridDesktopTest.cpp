// The grid demo on a virtual X display of its own, driven by xdotool: real
// pointer events with the window system's double-click and timing.
#include "VirtualDisplay.h"
#include "TestNet.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class Demo {
public:
    explicit Demo(const QString& display, const QStringList& args = {}) : m_display(display)
    {
        m_p.setProcessEnvironment(test::DesktopEnvironment(display));
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.start(QString(TOLVANE_BINARY_DIR) + "/grid_demo", args);
    }
    ~Demo() { test::StopProcess(m_p); }
    // Reads lines until one matches (from the given line on), within ms.
    int WaitFor(const QString& pattern, int from = 0, int ms = 10000)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (int i = from; i < static_cast<int>(m_lines.size()); ++i)
                if (re.match(m_lines[static_cast<size_t>(i)]).hasMatch())
                    return i;
            if (t.elapsed() > test::ScaledMs(ms) || m_p.state() == QProcess::NotRunning)
                return -1;
            m_p.waitForReadyRead(50);
            while (m_p.canReadLine())
                m_lines.push_back(QString::fromUtf8(m_p.readLine()).trimmed());
        }
    }
    int Count(const QString& pattern, int from, int to) const
    {
        const QRegularExpression re(pattern);
        int n = 0;
        for (int i = from; i < to && i < static_cast<int>(m_lines.size()); ++i)
            n += re.match(m_lines[static_cast<size_t>(i)]).hasMatch() ? 1 : 0;
        return n;
    }
    const std::vector<QString>& Lines() const { return m_lines; }
    std::map<QString, Rect> Rects() const
    {
        std::map<QString, Rect> out;
        const QRegularExpression re("^\\d+ rect (\\S+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$");
        for (const QString& l : m_lines) {
            const auto m = re.match(l);
            if (m.hasMatch())
                out[m.captured(1)] = Rect{m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                                          m.captured(5).toInt()};
        }
        return out;
    }
    bool Xdo(const QStringList& args) { return test::Xdo(m_display, args).ok; }
    // A shell line on this display; its standard output, or nothing on failure.
    QByteArray Shell(const QString& line, bool* ok = nullptr)
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        x.setProcessEnvironment(env);
        x.start("sh", {"-c", line});
        const bool done = x.waitForFinished(15000) && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
        if (ok)
            *ok = done;
        return done ? x.readAllStandardOutput() : QByteArray();
    }
    // Clicks a point and waits for the grid's window to hold the focus.
    int ClickAndFocus(int x, int y, int from)
    {
        if (!Xdo({"mousemove", QString::number(x), QString::number(y), "click", "1"}))
            return -1;
        return WaitFor("^\\d+ click ", from);
    }
    // A click whose logged release proves every earlier event has been handled.
    int Barrier(const Rect& text, int from)
    {
        const int cx = text.x + 5, cy = text.y + text.h / 2;
        if (!Xdo({"mousemove", QString::number(cx), QString::number(cy), "click", "1"}))
            return -1;
        return WaitFor("^\\d+ click 1 \\d+ 0 ", from);
    }

private:
    QString m_display;
    QProcess m_p;
    std::vector<QString> m_lines;
};

QString N(int v)
{
    return QString::number(v);
}

// Desktop tests run side by side, many in network namespaces of their own: each server keeps a
// number of its own, and a client in another namespace (which reaches a server through its socket
// file) still reaches the server it was given.
TEST(VirtualDisplays, ServersInNamespacesOfTheirOwnKeepTheirOwnNumbers)
{
    ASSERT_TRUE(test::IsRoot()) << "network namespaces need root";
    test::LoopbackNet first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    std::unique_ptr<test::VirtualDisplay> there;
    {
        test::NetnsScope scope(first.name());
        ASSERT_TRUE(scope.ok());
        there = std::make_unique<test::VirtualDisplay>("800x600x24");
    }
    ASSERT_FALSE(there->Display().isEmpty()) << "Xvfb did not start";
    test::NetnsScope scope(second.name());
    ASSERT_TRUE(scope.ok());
    test::VirtualDisplay here("1024x768x24");
    ASSERT_FALSE(here.Display().isEmpty()) << "Xvfb did not start";
    EXPECT_NE(here.Display().toStdString(), there->Display().toStdString());
    EXPECT_EQ(test::Xdo(here.Display(), {"getdisplaygeometry"}).out.toStdString(), "1024 768");
    EXPECT_EQ(test::Xdo(there->Display(), {"getdisplaygeometry"}).out.toStdString(), "800 600");
}

// A client comes in by the server's socket file whatever its namespace, as the readiness check
// did: with no abstract socket, which is per namespace, a display the check passed cannot be one
// that a program in another namespace misses.
TEST(VirtualDisplays, EveryClientComesInByTheSocketFile)
{
    test::VirtualDisplay x("800x600x24");
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    const std::string path = "/tmp/.X11-unix/X" + x.Display().mid(1).toStdString();
    auto reaches = [](const std::string& name, bool abstract) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    EXPECT_TRUE(reaches(path, false));
    EXPECT_FALSE(reaches(path, true)) << "the server listens on an abstract socket too";
    EXPECT_EQ(test::Xdo(x.Display(), {"getdisplaygeometry"}).out.toStdString(), "800 600");
}

TEST(GridDesktop, DoubleClicksOnSpinButtonAndColumnEdge)
{
    test::VirtualDisplay x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    Demo demo(x.Display());
    ASSERT_GE(demo.WaitFor("^\\d+ ready$"), 0);
    auto rects = demo.Rects();
    const Rect spin = rects["spin"], button = rects["button"], text = rects["text"], edge = rects["note-heading"];
    ASSERT_GT(spin.w, 0);

    // The spin's upper half, double-clicked: the press and the double-click each step once.
    int from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"mousemove", N(spin.x + spin.w - 4), N(spin.y + 3), "click", "--repeat", "2", "--delay",
                          "60", "1"}));
    int end = demo.Barrier(text, from);
    ASSERT_GE(end, 0);
    EXPECT_EQ(demo.Count("^\\d+ event 5 4 2 16 0$", from, end), 2);
    EXPECT_EQ(demo.Count("^\\d+ event 5 4 2 17 ", from, end), 0);

    // The push button, double-clicked: the first release presses it, the double-click does nothing more.
    from = end + 1;
    ASSERT_TRUE(demo.Xdo({"mousemove", N(button.x + button.w - 4), N(button.y + button.h / 2), "click", "--repeat",
                          "2", "--delay", "60", "1"}));
    end = demo.Barrier(text, from);
    ASSERT_GE(end, 0);
    EXPECT_EQ(demo.Count("^\\d+ event 4 6 4 100 0$", from, end), 1);

    // A double-click on the right edge of the narrow note column fits it, and the release keeps the fit.
    from = end + 1;
    ASSERT_TRUE(demo.Xdo({"mousemove", N(edge.x + edge.w), N(edge.y + edge.h / 2), "click", "--repeat", "2",
                          "--delay", "60", "1"}));
    end = demo.Barrier(text, from);
    ASSERT_GE(end, 0);
    const QRegularExpression width("w8=(\\d+)$");
    const int fitted = width.match(demo.Lines()[static_cast<size_t>(end)]).captured(1).toInt();
    EXPECT_GT(fitted, 120);
}

TEST(GridDesktop, HoldingBelowTheAreaScrollsAtThePace)
{
    test::VirtualDisplay x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    Demo demo(x.Display());
    ASSERT_GE(demo.WaitFor("^\\d+ ready$"), 0);
    auto rects = demo.Rects();
    const Rect text = rects["text"], area = rects["area"];
    const int from = static_cast<int>(demo.Lines().size());
    // Hold the button below the cell area for a while: the holding is what is measured.
    // The press is near the bottom, so the steps soon scroll the view.
    ASSERT_TRUE(demo.Xdo({"mousemove", N(text.x + 5), N(area.y + area.h - 30), "mousedown", "1", "mousemove",
                          N(text.x + 5), N(area.y + area.h + 30), "sleep", "1.3", "mouseup", "1"}));
    const int end = demo.Barrier(text, from);
    ASSERT_GE(end, 0);
    // Each step moves the current cell one row down (scrolling once it reaches the bottom).
    EXPECT_GE(demo.Count("^\\d+ top ", from, end), 3);
    const QRegularExpression step("^(\\d+) cell 1,(\\d+) 1,(\\d+)$");
    std::vector<long long> times;
    for (int i = from; i < end; ++i) {
        const auto m = step.match(demo.Lines()[static_cast<size_t>(i)]);
        if (m.hasMatch() && m.captured(3).toLong() == m.captured(2).toLong() + 1)
            times.push_back(m.captured(1).toLongLong());
    }
    // About one row per 200 ms over 1.3 s, never a spin of many rows.
    EXPECT_GE(times.size(), 4u);
    EXPECT_LE(times.size(), 9u);
    for (size_t i = 2; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 120) << i;
}

// The demo's log, shown when a test fails.
struct DumpOnFailure {
    Demo& demo;
    ~DumpOnFailure()
    {
        if (::testing::Test::HasFailure())
            for (const QString& l : demo.Lines())
                std::fprintf(stderr, "%s\n", l.toStdString().c_str());
    }
};

Rect Centre(const Rect& r)
{
    return Rect{r.x + r.w / 2, r.y + r.h / 2, 0, 0};
}

TEST(GridDesktop, ClipboardBytesThroughXclip)
{
    test::VirtualDisplay x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    Demo demo(x.Display());
    ASSERT_GE(demo.WaitFor("^\\d+ ready$"), 0);
    auto rects = demo.Rects();
    const Rect addr = Centre(rects["addr0"]), name = Centre(rects["name0"]);
    int from = static_cast<int>(demo.Lines().size());
    ASSERT_GE(demo.ClickAndFocus(addr.x, addr.y, from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ focuswindow Grid demo$", from), 0);
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"key", "ctrl+c"}));
    ASSERT_GE(demo.WaitFor("^\\d+ copy 0$", from), 0);
    bool ok = false;
    const QByteArray bytes = demo.Shell("xclip -selection clipboard -o", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bytes, QByteArray("10.0.0.1"));
    const QByteArray od = demo.Shell("xclip -selection clipboard -o | od -c");
    EXPECT_TRUE(od.contains("1   0   .   0   .   0   .   1")) << od.toStdString();
    EXPECT_TRUE(od.trimmed().endsWith("0000010")) << "exactly 8 bytes: " << od.toStdString();

    demo.Shell("printf 'a\\tb' | xclip -selection clipboard >/dev/null 2>&1", &ok);
    ASSERT_TRUE(ok);
    from = static_cast<int>(demo.Lines().size());
    ASSERT_GE(demo.ClickAndFocus(name.x, name.y, from), 0);
    ASSERT_TRUE(demo.Xdo({"key", "ctrl+v"}));
    EXPECT_GE(demo.WaitFor("^\\d+ paste 0 a\\|b$", from), 0) << demo.Lines().back().toStdString();
}

TEST(GridDesktop, EditingWithRealFocusChanges)
{
    test::VirtualDisplay x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    Demo demo(x.Display());
    DumpOnFailure dump{demo};
    ASSERT_GE(demo.WaitFor("^\\d+ ready$"), 0);
    auto rects = demo.Rects();
    const Rect name = Centre(rects["name0"]), text = Centre(rects["text"]), other = Centre(rects["other"]);
    const Rect addr6 = Centre(rects["addr6"]);
    int from = static_cast<int>(demo.Lines().size());
    ASSERT_GE(demo.ClickAndFocus(name.x, name.y, from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ focuswindow Grid demo$", from), 0);

    // Tab at the last column goes on at column 0 of the same row.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"key", "Down", "Down", "End"}));
    ASSERT_GE(demo.WaitFor("^\\d+ cell 0,2 13,2$", from), 0);
    ASSERT_TRUE(demo.Xdo({"type", "--delay", "30", "hello"}));
    ASSERT_TRUE(demo.Xdo({"key", "Tab"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 13 2 0 1 hello$", from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 0 2 1$", from), 0);
    // Escape stores nothing.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"type", "gone"}));
    ASSERT_TRUE(demo.Xdo({"key", "Escape"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 0 2 1 1 gone$", from), 0);

    // Enter on the last row goes on at row 0; Down on one line goes on a row down.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"key", "ctrl+End"}));
    ASSERT_GE(demo.WaitFor("^\\d+ cell 0,2 0,59$", from), 0);
    ASSERT_TRUE(demo.Xdo({"type", "z"}));
    ASSERT_TRUE(demo.Xdo({"key", "Return"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 0 59 0 1 z$", from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 0 0 1$", from), 0);
    ASSERT_TRUE(demo.Xdo({"type", "d"}));
    ASSERT_TRUE(demo.Xdo({"key", "Down"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 0 0 0 1 d$", from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 0 1 1$", from), 0);
    // Once the text wraps, Down moves the caret and the edit stays.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"type", "--delay", "10", QString("aa bb cc dd ee ff gg hh ii jj ").repeated(6)}));
    ASSERT_TRUE(demo.Xdo({"key", "Up", "Down"}));
    ASSERT_TRUE(demo.Xdo({"key", "Escape"}));
    const int esc = demo.WaitFor("^\\d+ endedit 0 1 1 1 aa bb", from);
    ASSERT_GE(esc, 0);
    EXPECT_EQ(demo.Count("^\\d+ endedit ", from, esc), 0) << "Down ended a wrapped edit";

    // A click on another cell keeps the text.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"type", "k"}));
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 0 1 1$", from), 0);
    ASSERT_TRUE(demo.Xdo({"mousemove", QString::number(text.x), QString::number(text.y), "click", "1"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 0 1 0 1 k$", from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ cell 0,1 1,5$", from), 0);
    // A click on another window of the program drops it.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"type", "q"}));
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 1 5 1$", from), 0);
    ASSERT_TRUE(demo.Xdo({"mousemove", QString::number(other.x), QString::number(other.y), "click", "1"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 1 5 1 1 q$", from), 0);

    // The editor's context menu keeps the edit.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_GE(demo.ClickAndFocus(text.x, text.y, from), 0);
    ASSERT_GE(demo.WaitFor("^\\d+ focuswindow Grid demo$", from), 0);
    ASSERT_TRUE(demo.Xdo({"type", "m"}));
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 1 5 1$", from), 0);
    ASSERT_TRUE(demo.Xdo({"mousemove", QString::number(text.x), QString::number(text.y), "click", "3"}));
    ASSERT_GE(demo.WaitFor("^\\d+ focuswindow$", from), 0) << "the menu did not open";
    ASSERT_TRUE(demo.Xdo({"key", "Escape"}));
    ASSERT_GE(demo.WaitFor("^\\d+ focuswindow Grid demo$", demo.WaitFor("^\\d+ focuswindow$", from) + 1), 0);
    ASSERT_TRUE(demo.Xdo({"type", "n"}));
    ASSERT_TRUE(demo.Xdo({"key", "Return"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 1 5 0 1 mn$", from), 0);
    EXPECT_EQ(demo.Count("^\\d+ endedit ", from, static_cast<int>(demo.Lines().size())), 1);

    // Another X client taking the focus keeps the edit; it goes on when the focus comes back.
    from = static_cast<int>(demo.Lines().size());
    ASSERT_GE(demo.WaitFor("^\\d+ beginedit 1 6 1$", from - 3), 0);
    ASSERT_TRUE(demo.Xdo({"type", "p"}));
    {
        Demo thief(x.Display(), {"--thief"});
        ASSERT_GE(thief.WaitFor("^\\d+ thief ready$"), 0);
        ASSERT_GE(demo.WaitFor("^\\d+ focuswindow none$", from), 0);
    }
    const int back = static_cast<int>(demo.Lines().size());
    ASSERT_TRUE(demo.Xdo({"search", "--name", "^Grid demo$", "windowfocus"}));
    ASSERT_GE(demo.WaitFor("^\\d+ focuswindow Grid demo$", back), 0);
    ASSERT_TRUE(demo.Xdo({"type", "q"}));
    ASSERT_TRUE(demo.Xdo({"key", "Return"}));
    ASSERT_GE(demo.WaitFor("^\\d+ endedit 1 6 0 1 pq$", from), 0);
    EXPECT_EQ(demo.Count("^\\d+ endedit ", from, static_cast<int>(demo.Lines().size())), 1);
    (void)addr6;
}

} // namespace
