// The host editor in the real program on a virtual X display, driven by xdotool: the spin of an
// hour wraps round the clock by clicks and saves, a bad address is refused with a box and never
// reaches the file. Where to click comes from the same window laid out offscreen at the same
// size; that layout is also the picture in docs/.
#include "AppTestSupport.h"
#include "VirtualDisplay.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "controls/ShortcutBar.h"
#include "views/IPAddressEditView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <gtest/gtest.h>

#include <regex>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 900;

struct Spot {
    int x = 0, y = 0;
};

// Where the clicks go, in window coordinates.
struct Layout {
    Spot navItem, startUp, startDown, address1;
};

std::string Value(const std::string& text, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex("(^|\n)" + key + "=([^\r\n]*)")))
        return m[2];
    return "<none>";
}


std::string DemoConfig()
{
    std::string demo = test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/demo.tln");
    const size_t at = demo.find("WebServer=Y");
    if (at != std::string::npos)
        demo.replace(at, 11, "WebServer=N");
    return demo;
}

Spot InFrame(QWidget* w, QWidget* frame, int x, int y)
{
    const QPoint p = w->mapTo(frame, QPoint(x, y));
    return Spot {p.x(), p.y()};
}

// The window offscreen at the test's size, on view 8: the spots to click and the picture.
bool MeasureAndPicture(Layout& out, std::string& why)
{
    apptest::Environment env;
    CTolvaneApp app;
    CMainFrame* f = apptest::StartSized(app, env, DemoConfig(), kWidth, kHeight);
    if (!f) {
        why = "the program did not start offscreen";
        return false;
    }
    QPoint nav;
    auto* bar = f->findChild<CShortcutBar*>();
    if (!bar || !apptest::NavItemSpot(f, 0, VIEW_EDIT_PING_INFO, nav)) {
        why = "no navigation item for view 8";
        return false;
    }
    out.navItem = Spot {nav.x(), nav.y()};
    bar->ClickItem(0, VIEW_EDIT_PING_INFO);
    apptest::Pump(300);
    auto* view = f->findChild<CIPAddressEditFormView*>();
    if (!view || !view->isVisible()) {
        why = "view 8 is not on show";
        return false;
    }
    CHostListGrid& g = view->Grid();
    RECT rc;
    g.GetCellRect(CHostListGrid::COL_START, 0, &rc);
    auto* spin = dynamic_cast<CSpinCellType*>(g.GetCellType(g.SpinType()));
    const int bw = spin ? spin->GetButtonWidth() : 16;
    const int bx = rc.right - 2 - bw / 2;
    const int h = rc.bottom - rc.top;
    out.startUp = InFrame(&g.GetCellArea(), f, bx, rc.top + h / 4 + 1);
    out.startDown = InFrame(&g.GetCellArea(), f, bx, rc.bottom - h / 4 - 2);
    g.GetCellRect(CHostListGrid::COL_ADDRESS, 1, &rc);
    out.address1 = InFrame(&g.GetCellArea(), f, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    const QImage img = f->grab().toImage();
    if (img.isNull() || !img.save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/host-editor-view8.png"))) {
        why = "the picture was not saved";
        return false;
    }
    return true;
}

TEST(HostEditorDesktop, SpinWrapsByClicksAndABadAddressIsRefused)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    Layout at;
    std::string why;
    ASSERT_TRUE(MeasureAndPicture(at, why)) << why;

    test::VirtualDisplay x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    test::TempDir dir;
    const std::string config = dir.file("home") + "/demo.tln";
    QProcess program;
    ASSERT_TRUE(apptest::StartOnDisplay(program, x.Display(), dir, DemoConfig(), kWidth, kHeight, why)) << why;

    auto xdo = [&](const QStringList& args, QString* out = nullptr) {
        const test::XdoResult r = test::Xdo(x.Display(), args);
        if (out)
            *out = r.out;
        return r.ok;
    };
    auto click = [&](Spot s) {
        return xdo({"mousemove", QString::number(s.x), QString::number(s.y), "sleep", "0.2", "click", "1", "sleep", "0.7"});
    };
    // Saves with the frame's Save key and waits for the file to change (bounded).
    auto saveAndRead = [&](const std::string& before) {
        xdo({"key", "ctrl+s"});
        QElapsedTimer t;
        t.start();
        std::string now = test::ReadFile(config);
        while (now == before && t.elapsed() < test::ScaledMs(5000)) {
            program.waitForFinished(100);
            now = test::ReadFile(config);
        }
        return now;
    };

    QString wid;
    xdo({"search", "--onlyvisible", "--name", "demo.tln - Tolvane"}, &wid);
    wid = wid.split('\n').first();
    QString geometry;
    xdo({"getwindowgeometry", wid}, &geometry);
    const std::string where = geometry.toStdString() + "\nnav " + std::to_string(at.navItem.x) + "," +
                              std::to_string(at.navItem.y) + " spin down " + std::to_string(at.startDown.x) + "," +
                              std::to_string(at.startDown.y);
    ASSERT_TRUE(click(at.navItem));

    // 12:00AM down to 11:00PM, saved; then up to 12:00AM again.
    const std::string start = test::ReadFile(config);
    ASSERT_EQ(Value(start, "IP000"), "127.0.0.1~Local Host~N~0~0~Normal");
    ASSERT_TRUE(click(at.startDown));
    const std::string down = saveAndRead(start);
    EXPECT_EQ(Value(down, "IP000"), "127.0.0.1~Local Host~N~23~0~Normal") << where << "\n" << program.readAll().toStdString();
    ASSERT_TRUE(click(at.startUp));
    const std::string up = saveAndRead(down);
    EXPECT_EQ(Value(up, "IP000"), "127.0.0.1~Local Host~N~0~0~Normal");

    // A bad address typed into row 1: the box, the edit still open; cancelled, nothing changes.
    ASSERT_TRUE(click(at.address1));
    ASSERT_TRUE(xdo({"click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.5", "key", "ctrl+a", "type", "bad address!"}));
    ASSERT_TRUE(xdo({"key", "Return", "sleep", "1"}));
    QString box;
    EXPECT_TRUE(xdo({"search", "--onlyvisible", "--name", "^Tolvane$"}, &box)) << "no refusal box";
    ASSERT_TRUE(xdo({"key", "Return", "sleep", "0.7", "key", "Escape", "sleep", "0.5"}));
    QString after;
    EXPECT_FALSE(xdo({"search", "--onlyvisible", "--name", "^Tolvane$"}, &after)) << "the box is still open";
    const std::string refused = saveAndRead(up);
    EXPECT_EQ(Value(refused, "IP001"), "127.0.0.2~Loopback Two~N~0~0~Normal");
    EXPECT_EQ(refused.find("bad address"), std::string::npos);
    test::StopProcess(program);
}

} // namespace
