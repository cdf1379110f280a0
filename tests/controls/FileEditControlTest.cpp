// The path field: its two parts, the browse through the dialog seam, and the button's face.
#include "controls/FileEditControl.h"

#include "platform/FileDialogs.h"
#include "platform/GdiTypes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Stands in for the directory picker and plays both outcomes through one field: a filled answer is
// a choice, an empty one a cancel. Requests are stored before the answer is looked at, so a
// cancelled browse is counted too.
class FakeDialogs : public plat::IFileDialogs {
public:
    bool OpenFile(const plat::OpenFileRequest&, std::string&) override { return false; }
    bool PickDirectory(const plat::PickDirectoryRequest& r, std::string& dir) override
    {
        requests.push_back(r);
        // A cancel returns false and leaves dir as the caller passed it.
        if (answer.empty())
            return false;
        dir = answer;
        return true;
    }
    std::string answer;
    std::vector<plat::PickDirectoryRequest> requests;
};

// A key pressed and released on the widget with the focus.
void Key(Qt::Key key)
{
    // The widget is looked up once, before the press. A Tab press moves the focus, and the release
    // still goes to the widget that got the press.
    QWidget* w = QApplication::focusWidget();
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(w, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

COLORREF At(const QImage& img, int x, int y)
{
    const QRgb v = img.pixel(x, y);
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

TEST(FileEditControl, ASquareButtonAtTheRightEndAndBothPartsFollowTheControl)
{
    QWidget dlg;
    CFileEditControl c(&dlg);
    // Integer division gives 213 by 19 pixels. The button is then expected as a 19 pixel square at
    // x = 194, and the edit box as the 194 pixels before it.
    c.setGeometry(10, 10, 142 * 6 / 4, 12 * 13 / 8);  // 142 x 12 dialog units
    dlg.show();
    QApplication::processEvents();
    const int w = c.width(), h = c.height();
    EXPECT_EQ(c.Button()->geometry(), QRect(w - h, 0, h, h));
    EXPECT_EQ(c.Edit()->geometry(), QRect(0, 0, w - h, h));
    c.setEnabled(false);
    EXPECT_FALSE(c.Edit()->isEnabled());
    EXPECT_FALSE(c.Button()->isEnabled());
    c.setEnabled(true);
    EXPECT_TRUE(c.Button()->isEnabled());
    c.SetPathText("/var/log/tolvane");
    EXPECT_EQ(c.GetPathText(), "/var/log/tolvane");
}

TEST(FileEditControl, ASecondBrowseStartsAtTheFirstChoice)
{
    FakeDialogs dialogs;
    plat::SetFileDialogs(&dialogs);
    CFileEditControl c;
    c.resize(200, 20);
    dialogs.answer = "/srv/first choice";
    c.Button()->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Browse");
    EXPECT_EQ(dialogs.requests[0].start, "");
    EXPECT_EQ(dialogs.requests[0].parent, nullptr);
    EXPECT_EQ(c.GetPathText(), "/srv/first choice");
    // The typed text differs from the earlier choice, so the next request shows which of the two
    // the control starts from: the last directory chosen, not the field's text.
    c.Edit()->setText("/typed/meanwhile");
    dialogs.answer.clear();  // cancelled: the path stays
    c.OnBrowse();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].start, "/srv/first choice");
    EXPECT_EQ(c.GetPathText(), "/typed/meanwhile");
    // The fake lives on this test's stack, so the registered pointer is taken back before it is
    // destroyed.
    plat::SetFileDialogs(nullptr);
}

// The button is the tab stop after the edit box; Space or Enter on it browses.
TEST(FileEditControl, TheButtonIsATabStopAndItsKeysBrowse)
{
    FakeDialogs dialogs;
    plat::SetFileDialogs(&dialogs);
    QWidget dlg;
    auto* before = new QLineEdit(&dlg);
    auto* c = new CFileEditControl(&dlg);
    auto* after = new QLineEdit(&dlg);
    before->setGeometry(0, 0, 100, 22);
    c->setGeometry(0, 30, 200, 22);
    after->setGeometry(0, 60, 100, 22);
    dlg.show();
    // Qt gives keyboard focus only within the active window. Without this call and the event turn
    // after it, setFocus below would not show in focusWidget().
    QApplication::setActiveWindow(&dlg);
    QApplication::processEvents();
    before->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), before);
    Key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c->Edit());
    Key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), c->Button());
    dialogs.answer = "/srv/by keys";
    Key(Qt::Key_Space);
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(c->GetPathText(), "/srv/by keys");
    // With a cancel as the answer, only the number of requests tells that Return opened the dialog
    // again.
    dialogs.answer.clear();
    Key(Qt::Key_Return);
    EXPECT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), c->Button());
    Key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    plat::SetFileDialogs(nullptr);
}

TEST(FileEditControl, TheButtonFaceAndItsThreeDots)
{
    CBrowseButton b;
    b.resize(19, 19);
    const int w = 19, h = 19;
    // With a side of 19 the middle is 9, so the dots are looked for at x = 6, 9 and 12 in row 8.
    // Row 5 is clear of dots and corners and is used for the edges.
    QImage img = b.Render();
    const COLORREF text = plat::GetSysColor(COLOR_BTNTEXT);
    for (int dx : {-3, 0, 3})
        EXPECT_EQ(At(img, w / 2 + dx, h / 2 - 1), text) << dx;
    // One pixel right of the middle dot is plain face, which proves three separate dots and not a
    // bar.
    EXPECT_EQ(At(img, w / 2 + 1, h / 2 - 1), plat::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(At(img, 0, 5), plat::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(img, w - 1, 5), RGB(0, 0, 0));
    EXPECT_EQ(At(img, w - 2, 5), plat::GetSysColor(COLOR_BTNSHADOW));
    b.setDown(true);
    img = b.Render();
    // Held down, the dots move one pixel right and down, to x = 7, 10 and 13 in row 9, and the
    // left edge turns from highlight to shadow.
    for (int dx : {-3, 0, 3})
        EXPECT_EQ(At(img, w / 2 + dx + 1, h / 2), text) << dx;
    EXPECT_EQ(At(img, 0, 5), plat::GetSysColor(COLOR_BTNSHADOW));
    b.setDown(false);
    b.setEnabled(false);
    img = b.Render();
    // The disabled dot is drawn twice: grey at (9, 8) and highlight one pixel right and down at
    // (10, 9), which gives the engraved look.
    EXPECT_EQ(At(img, w / 2, h / 2 - 1), plat::GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(At(img, w / 2 + 1, h / 2), plat::GetSysColor(COLOR_BTNHIGHLIGHT));
}

} // namespace
