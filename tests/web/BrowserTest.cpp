// A real browser (headless Chromium) renders the default page from the built-in server.
#include "TestSupport.h"
#include "WebSupport.h"

#include "monitor/MainDoc.h"
#include "monitor/PingListFiles.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>

namespace {

// A w x h GIF of one solid colour, written without compression: a clear code before every
// second pixel keeps the code width at three bits.
std::string SolidGif(int w, int h, QRgb rgb)
{
    // The bytes follow the GIF order: signature, screen size, colour table, one image block, the
    // coded pixels and the trailer.
    std::string g = "GIF89a";
    // GIF stores its 16-bit numbers with the low byte first.
    auto u16 = [&](int v) {
        g.push_back(static_cast<char>(v & 0xFF));
        g.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    u16(w);
    u16(h);
    // The top bit announces the table, and the low three bits hold 1, for 2^(1+1) = 4 entries.
    g.push_back(static_cast<char>(0x81));  // global table of 4 colours
    g.push_back(0);
    g.push_back(0);
    // The wanted colour is entry 0, so each pixel below is simply the code 0.
    const QRgb table[4] = {rgb, qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 0, 0)};
    for (QRgb c : table) {
        g.push_back(static_cast<char>(qRed(c)));
        g.push_back(static_cast<char>(qGreen(c)));
        g.push_back(static_cast<char>(qBlue(c)));
    }
    g += ',';
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    g.push_back(0);
    // With two bits for colours, codes 0 to 3 are the colours, 4 clears and 5 ends, and codes
    // start three bits wide.
    g.push_back(2);  // minimum code size
    std::string data;
    unsigned acc = 0;
    int bits = 0;
    // Packs three-bit codes from the low end of each byte. The first codes 4, 0, 0 make 9 bits:
    // the byte 0x04 goes out and one bit waits for the next code.
    auto code = [&](unsigned c) {
        acc |= c << bits;
        bits += 3;
        while (bits >= 8) {
            data.push_back(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    // New dictionary entries start at 6. A clear after two pixels stops the decoder before it
    // reaches 8 entries and widens its codes to four bits.
    for (int i = 0; i < w * h; ++i) {
        if (i % 2 == 0)
            code(4);  // clear
        code(0);
    }
    code(5);  // end
    // The last few bits go out in a byte of their own, filled up with zeros.
    if (bits > 0)
        data.push_back(static_cast<char>(acc & 0xFF));
    // Pixel data travels in blocks of at most 255 bytes, each after its length byte; the zero byte
    // after the loop ends them.
    for (size_t p = 0; p < data.size(); p += 255) {
        size_t n = std::min<size_t>(255, data.size() - p);
        g.push_back(static_cast<char>(n));
        g += data.substr(p, n);
    }
    g.push_back(0);
    g += ';';
    return g;
}

bool HasColour(const QImage& img, QRgb want)
{
    // Each channel may be off by up to 7, so (5, 165, 3) still counts as the green (0, 170, 0). An
    // empty image gives false.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(want)) < 8 && std::abs(qGreen(p) - qGreen(want)) < 8 &&
                std::abs(qBlue(p) - qBlue(want)) < 8)
                return true;
        }
    return false;
}

TEST(Browser, ChromiumRendersTheDefaultPage)
{
    ASSERT_TRUE(webtest::HaveTool("chromium")) << "install Debian's chromium (scripts/install-deps.sh)";
    test::TempDir root, profile;
    plat::RecordingNotifier notes;
    plat::SetNotifier(&notes);
    // The page writer puts its files into the program directory, so this has to be set before the
    // page is written.
    plat::SetProgramDirectory(root.path());

    const QRgb green = qRgb(0, 170, 0), red = qRgb(220, 0, 0);
    // The page refers to these two names for passing and failing rows. Two distinct colours show
    // which of them the browser really drew.
    test::WriteFile(root.file("grnpass.gif"), SolidGif(16, 16, green));
    test::WriteFile(root.file("redfail.gif"), SolidGif(16, 16, red));
    test::WriteFile(root.file("default.htm"),
                    "<html><head><title>Tolvane</title></head>\n<body>\n<h2>Ping List</h2>\n"
                    "<a href=\"fails.htm\">Failed Requests</a>\n"
                    "<!--# include virtual=\"pinglist.htm\" -->\n</body></html>\n");
    CMainDoc doc;
    doc.m_settings.m_strWebServer = "Y";
    // The leading number chooses the picture: 1 the pass image, 2 the fail image, 0 none.
    const std::vector<PingListRow> rows = {
        {1, {"127.0.0.1", "loopback", "1", "0", "Pass"}},
        {2, {"192.0.2.7", "silent-host", "", "3", "Request Timed Out"}},
        {0, {"198.51.100.20", "outside-window", "", "", ""}},
    };
    // Writes the list's page and, with the web server on, puts it into default.htm to make the
    // default.shtml that the browser gets.
    ASSERT_TRUE(WritePingListPage(rows, &doc));
    ASSERT_TRUE(plat::FileExists(root.file("default.shtml")));
    EXPECT_TRUE(notes.Notices().empty());

    // The status queue is global. Old texts are dropped before the counter is attached, so it
    // hears only of this server.
    g_strServerStatus.Clear();
    webtest::StatusCounter status;
    g_strServerStatus.SetReceiver(&status);
    webtest::ServerFixture server(root.path());
    ASSERT_GT(server.port(), 0);
    const std::string shot = profile.file("default.png");
    // The home and data directories lie in the temporary profile, so no existing browser profile
    // is used. The time limit keeps a hung browser from blocking the run, and its output is kept
    // for the failure message.
    const std::string cmd = "HOME='" + profile.path() + "' timeout 90 chromium --headless --no-sandbox --disable-gpu "
                            "--disable-quic --no-first-run --disable-background-networking "
                            "--disable-component-update --disable-sync --user-data-dir='" +
                            profile.file("data") + "' --window-size=900,420 --screenshot='" + shot + "' " +
                            server.url("/") + " > '" + profile.file("chromium.log") + "' 2>&1";
    ASSERT_EQ(test::Run(cmd), 0) << test::ReadFile(profile.file("chromium.log"));

    QImage img(QString::fromStdString(shot));
    ASSERT_FALSE(img.isNull());
    // The screenshot has the window's size exactly, which shows that the browser took the options.
    EXPECT_EQ(img.width(), 900);
    EXPECT_EQ(img.height(), 420);
    EXPECT_TRUE(HasColour(img, green)) << "the pass image was fetched and drawn";
    EXPECT_TRUE(HasColour(img, red)) << "the fail image was fetched and drawn";
    EXPECT_TRUE(HasColour(img, qRgb(0, 0, 0))) << "text";

    // An entry counts when it names the full path of the file and starts with 1. The path is
    // searched first, so an empty text never reaches the look at its first character.
    auto logged = [&](const std::vector<ServerStatusEntry>& log, const std::string& file) {
        for (const auto& e : log)
            if (e.text.find("GET=" + root.file(file)) != std::string::npos && e.text[0] == '1')
                return true;
        return false;
    };
    EXPECT_TRUE(status.AwaitWhere([&](const auto& log) {
        return logged(log, "default.shtml") && logged(log, "grnpass.gif") && logged(log, "redfail.gif");
    })) << "the page and both images were served and logged";
    // The counter is a local object, so the global queue must let go of it before the test ends.
    g_strServerStatus.SetReceiver(nullptr);

    // Kept for the documentation when asked for.
    if (const char* out = std::getenv("TOLVANE_SCREENSHOT_OUT"))
        plat::CopyFile(shot, out);
    plat::SetProgramDirectory("");
    plat::SetNotifier(nullptr);
}

} // namespace
