// The interval timer, the file export dialog's filters and names, the bar properties and the splash.
#include "AppTestSupport.h"
#include "app/AppIcons.h"
#include "controls/FileExportDialog.h"
#include "controls/IntervalTimerDlg.h"
#include "controls/ShortcutBar.h"
#include "controls/ShortcutBarPropertiesDlg.h"
#include "controls/Splash.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QLabel>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs the dialogs and the splash by calling their own methods, so no button is clicked and no
// real wait is sat out. The interval timer tests put a fake clock in the platform's place, move it
// on and call OnTimer by hand. The export tests check the type and name rules on CExportFilters
// first, then through the dialog. In the properties tests values pass from the dialog to the bar
// or its previews, and the splash tests follow a window from Start to HideSplash.
class IntervalTimer : public ::testing::Test {
protected:
    void SetUp() override { plat::SetClock(&clock); }
    // The platform was given the address of a member, so it has to be withdrawn before the fixture
    // is destroyed.
    void TearDown() override { plat::SetClock(nullptr); }
    plat::FakeClock clock;
};

TEST_F(IntervalTimer, CountsDownToTheMinuteAndRestartsMonitoringAtZero)
{
    // The wait ends on a whole minute: 10:41:30 plus 4 gives 10:45:00, which is 209 seconds after
    // the first tick, hence 03:29. Until that tick the text shows the minutes as set.
    clock.SetLocal(2026, 3, 9, 10, 41, 30);
    CIntervalTimerDlg dlg;
    int resumes = 0;
    dlg.onResume = [&] { ++resumes; };
    dlg.m_nWaitMinutes = 4;
    dlg.m_dPeriodSeconds = 15 * 60;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.RemainingText().toStdString(), "04:00");
    EXPECT_EQ(dlg.ProgressPosition(), 1);
    clock.AdvanceMs(1000);
    dlg.OnTimer();
    EXPECT_EQ(dlg.RemainingText().toStdString(), "03:29");
    EXPECT_EQ(dlg.ProgressPosition(), 16);  // 20 - trunc(209 / 900 * 20)
    // One tick more than the 209 seconds left, so a tick after zero must not resume a second time.
    for (int i = 0; i < 210; ++i) {
        clock.AdvanceMs(1000);
        dlg.OnTimer();
    }
    EXPECT_FALSE(dlg.TimerRunning());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.RemainingText().toStdString(), "00:00");
    EXPECT_EQ(dlg.ProgressPosition(), 20);
}

TEST_F(IntervalTimer, CancelDoesNotRestartAndAZeroPeriodKeepsTheProgressAtOne)
{
    clock.SetLocal(2026, 3, 9, 10, 0, 0);
    CIntervalTimerDlg dlg;
    int resumes = 0;
    dlg.onResume = [&] { ++resumes; };
    dlg.m_nWaitMinutes = 2;
    dlg.m_dPeriodSeconds = 0;
    dlg.OnInitDialog();
    // Sixty of the 120 seconds pass. With a period of 0 there is nothing to divide the rest by, so
    // the bar has to stay at its first step.
    for (int i = 0; i < 60; ++i) {
        clock.AdvanceMs(1000);
        dlg.OnTimer();
        ASSERT_EQ(dlg.ProgressPosition(), 1);
    }
    // The clock set back an hour does not stretch the wait.
    clock.SetLocal(2026, 3, 9, 9, 0, 0);
    dlg.OnTimer();
    EXPECT_EQ(dlg.RemainingText().toStdString(), "01:00");
    dlg.reject();
    EXPECT_EQ(resumes, 0);
}

TEST(ExportFilters, TypesExtensionsAndTheNameFollowingTheType)
{
    CExportFilters one("Log File (*.log)", "untitled.log");
    EXPECT_EQ(one.Descriptions().size(), 1u);
    EXPECT_EQ(one.ChosenType(), 1);
    EXPECT_EQ(one.Extensions()[0], ".log");
    // The text holds a NUL after each part, so the length is given: 16 + 1 + 5 + 1 = 23. Without
    // it the string would end at the first NUL.
    EXPECT_EQ(one.FilterText(), std::string("Log File (*.log)\0*.log\0", 23));

    CExportFilters two("Log File (*.log)|Graphic File (*.bmp)", "untitled.bmp");
    EXPECT_EQ(two.ChosenType(), 2);
    // The name is cut at its first dot, so a.b.log loses both endings; a name without a dot gains
    // the extension and an empty one becomes the wildcard.
    struct {
        const char* name;
        const char* expected;
    } names[] = {{"untitled.log", "untitled.bmp"}, {"", "*.bmp"}, {"report", "report.bmp"}, {"a.b.log", "a.bmp"}};
    for (const auto& n : names)
        EXPECT_EQ(two.OnTypeChange(n.name, "Graphic File (*.bmp)", 1), n.expected) << n.name;
    EXPECT_EQ(two.ChosenType(), 2);

    CExportFilters empty("Log File (*.log)", "");
    EXPECT_EQ(empty.FileName(), "*.log");
}

TEST(ExportFilters, SplittingSkipsRunsAndKeepsQuotedParts)
{
    EXPECT_EQ(SplitText("a||b|", '|', 20), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(SplitText("\"x|y\"|z", '|', 20), (std::vector<std::string> {"x|y", "z"}));
    // The last argument caps the number of parts; with 2 the s is dropped, not joined to r.
    EXPECT_EQ(SplitText("'q'|r|s", '|', 2), (std::vector<std::string> {"q", "r"}));
    // A quote that is never closed runs to the end of the text.
    EXPECT_EQ(SplitText("\"open", '|', 5), (std::vector<std::string> {"open"}));
}

TEST(ExportDialog, TypeChangeRewritesTheNameField)
{
    CFileExportDialog dlg("Save As", "Log File (*.log)|Graphic File (*.bmp)", "untitled.log");
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Save As");
    EXPECT_EQ(dlg.ChosenType(), 1);
    dlg.OnTypeChange("Graphic File (*.bmp)");
    EXPECT_EQ(dlg.ChosenType(), 2);
    EXPECT_EQ(dlg.CurrentName(), "untitled.bmp");
}

TEST(ShortcutBarProperties, AppliesToTheExpandedGroupOrToEveryGroup)
{
    for (bool expandedOnly : {true, false}) {
        CShortcutBar bar;
        for (const char* g : {"Main", "Tool", "Analysis"})
            bar.AddGroup(g);
        bar.ExpandGroup(0);
        CShortcutBarPropertiesDlg dlg(&bar);
        EXPECT_EQ(dlg.TextPreview()->text().toStdString().find(" pt, ") != std::string::npos, true);
        dlg.ApplyExpandedCheck()->setChecked(expandedOnly);
        // Takes the check box's state into the dialog. The members are set afterwards, so the
        // values read from the controls cannot replace them before Apply.
        dlg.ReadControls();
        dlg.m_clrBackground = QColor(10, 20, 30);
        dlg.m_nHeaderHeight = 31;
        dlg.m_nGroupMargin = 5;
        dlg.m_nLeftMargin = 3;
        dlg.Apply();
        EXPECT_EQ(bar.GroupMargin(), 5);
        EXPECT_EQ(bar.ChildMargins().left(), 3);
        for (int g = 0; g < 3; ++g) {
            // The margins above belong to the bar and change in both rounds; the look is kept per
            // group, so with the box checked groups 1 and 2 must keep theirs.
            const bool changed = !expandedOnly || g == 0;
            EXPECT_EQ(bar.GroupLook(g).background == QColor(10, 20, 30), changed) << g << expandedOnly;
            EXPECT_EQ(bar.GroupLook(g).headerHeight == 31, changed) << g << expandedOnly;
        }
    }
}

// The contrast ratio of two colours (1 for equal ones, 21 for black on white).
double Contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Max over min makes the order of the colours irrelevant, and 0.05 keeps black from dividing
    // by zero: 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each font preview draws its text readably: the ink farthest from the preview's background
// stands out from it (the bar's white text once sat on the dialog's light face), also after
// another background is picked.
TEST(ShortcutBarProperties, FontPreviewsAreReadable)
{
    CShortcutBar bar;
    bar.AddGroup("Main");
    bar.ExpandGroup(0);
    CShortcutBarPropertiesDlg dlg(&bar);
    dlg.show();
    QCoreApplication::processEvents();
    const auto inkContrast = [](QLabel* preview) {
        const QImage img = preview->grab().toImage();
        const QColor back = img.pixelColor(1, 1);
        // Starts at the ratio of equal colours, so a preview without ink gives 1 and fails the
        // limit of 3.
        double best = 1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                best = std::max(best, Contrast(img.pixelColor(x, y), back));
        return best;
    };
    EXPECT_GE(inkContrast(dlg.TextPreview()), 3.0);
    EXPECT_GE(inkContrast(dlg.HeaderPreview()), 3.0);
    dlg.m_clrBackground = QColor(0, 0, 128);
    dlg.WriteControls();
    EXPECT_GE(inkContrast(dlg.TextPreview()), 3.0);
    // Shows that the new colour did reach the preview; the contrast alone would also pass on the
    // old background.
    EXPECT_EQ(dlg.TextPreview()->grab().toImage().pixelColor(1, 1), QColor(0, 0, 128));
}

TEST(Splash, RefusesToCloseUntilAllowedAndShowsTheVersion)
{
    CSplashThread splash;
    splash.SetBitmap(appicons::SplashPicture);
    splash.Start();
    CSplashWnd* w = splash.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(300, 189));
    EXPECT_FALSE(w->close());  // Alt+F4 before start-up has finished
    EXPECT_TRUE(w->isVisible());
    // The version text is drawn in black around x = 229 from y = 41.
    const QImage img = w->Render();
    // Counts near-black pixels in a box of 49 by 23, which shows that something is drawn there but
    // not what it says.
    int dark = 0;
    for (int y = 41; y < 64; ++y)
        for (int x = 205; x < 254; ++x)
            dark += qGray(img.pixel(x, y)) < 40;
    EXPECT_GT(dark, 20);
    // Ends the window that refused close(); w must not be used from here on.
    splash.HideSplash();
    EXPECT_EQ(splash.Window(), nullptr);
    CSplashThread never;
    never.HideSplash();  // never shown: closing does not hang or crash
}

TEST(Splash, APictureThatCannotBeLoadedGivesAWindowOfNoSize)
{
    CSplashThread splash;
    splash.SetBitmap([] { return QImage(); });
    splash.Start();
    ASSERT_NE(splash.Window(), nullptr);
    EXPECT_EQ(splash.Window()->size(), QSize(0, 0));
    splash.HideSplash();
}

} // namespace
