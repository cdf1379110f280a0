// The main window as it comes up on the demo configuration, grabbed offscreen; the picture in
// docs/ is made from this.
#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "monitor/MainDoc.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(Screenshot, MainWindowOnTheDemoConfiguration)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    env.WriteDemoWithoutWebServer();
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    CMainFrame* f = app.MainFrame();
    f->resize(866, 487);
    apptest::Pump(300);
    const QImage img = f->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 600);
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);  // drawn, not blank
    EXPECT_TRUE(img.save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/mainwindow.png")));
}

} // namespace
