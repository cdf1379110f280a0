// Keys, paste and cut, in-cell editors, masks, printing and the hint window.
#include "GridPaintSupport.h"
#include "GridSpy.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads the text back from the sheet's stored cell data, not from an open editor, so text that is
// typed but not yet committed does not count. A cell with no text gives an empty string.
std::string Text(CCellGrid& g, int col, long row)
{
    CGridCell cell;
    g.GetCellData(col, row, &cell);
    std::string t;
    cell.GetText(t);
    return t;
}

// A grid shown in an active window, so the keys and the focus behave as on a desktop.
struct EditGrid : SpyGrid {
    // While this is nonzero, EndCellEdit returns 0 and the grid has to keep the editor open with
    // its text unstored.
    int refuseEnd = 0;
    // One entry per EndCellEdit call, in call order, as "col,row text". A cancelled edit adds "
    // cancelled", so an empty cancelled text at 2,0 reads "2,0  cancelled" with two spaces.
    std::vector<std::string> ends;
    // Returns 1 to allow the edit and 0 to refuse it. The editor pointer is left unwritten, which
    // leaves the grid with its own editor; a derived sheet may store another widget there.
    int BeginCellEdit(int col, long row, QWidget**) override
    {
        log.push_back(plat::Format("begin %d,%ld", col, row));
        return row >= 0 ? 1 : 0; // heading cells are not edited
    }
    // The return value decides the end of the edit: 1 lets it finish, 0 refuses it. The call is
    // logged before the answer, so refused ends are in the list too.
    int EndCellEdit(int col, long row, QWidget*, const char* text, BOOL cancelled) override
    {
        ends.push_back(plat::Format("%d,%ld %s%s", col, row, text, cancelled ? " cancelled" : ""));
        return refuseEnd ? 0 : 1;
    }
};

// The cell area takes the focus only once the window is active, since a widget in an inactive
// window does not hold the keyboard focus. A failed ASSERT returns from this helper alone; the
// calling test runs on with the failure recorded.
void Show(CCellGrid& g, int w = 400, int h = 300)
{
    g.resize(w, h);
    g.show();
    QApplication::setActiveWindow(&g);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    g.GetCellArea().setFocus();
    g.LayoutChildren();
}

// ---------------------------------------------------------------- keys

struct KeyCase {
    const char* name;
    int startCol;
    long startRow;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int col;
    long row;
    // The expected top row; a negative value means the case does not check scrolling.
    long top;
};

class GridKeyMoves : public ::testing::TestWithParam<KeyCase> {};

// Each case starts from a fresh 6 by 50 sheet, places the cursor, sends one key to the cell area
// and compares the cursor and, where given, the top row.
TEST_P(GridKeyMoves, MoveTheCurrentCell)
{
    const KeyCase& p = GetParam();
    SpyGrid g;
    g.SetColumnCount(6);
    g.SetRowCount(50);
    // The page cases depend on this height: an area 200 pixels high holds nine whole rows of 22,
    // which take 198 pixels.
    for (long r = 0; r < 50; ++r)
        g.SetRowHeight(r, 22);
    Show(g);
    // Set after Show, which lays the grid out for a window of 400 by 300; the page arithmetic
    // needs the smaller area.
    g.SetArea(300, 200);
    g.GotoCell(p.startCol, p.startRow);
    g.Clear();
    QTest::keyClick(&g.GetCellArea(), p.key, p.mods);
    EXPECT_EQ(g.GetCurrentColumn(), p.col) << p.name;
    EXPECT_EQ(g.GetCurrentRow(), p.row) << p.name;
    if (p.top >= 0) {
        EXPECT_EQ(g.GetTopRow(), p.top) << p.name;
    }
}

// Page Down from row 0 lands on row 9 with row 1 on top, because rows 1 to 9 are the nine that
// fit. Ctrl+Home and Ctrl+End keep the column, plain Home and End keep the row. At the sheet's
// edges the arrow keys stay put, unlike Tab and Enter in an editor, which wrap.
INSTANTIATE_TEST_SUITE_P(
    Sheet50, GridKeyMoves,
    ::testing::Values(KeyCase{"page down", 0, 0, Qt::Key_PageDown, Qt::NoModifier, 0, 9, 1},
                      KeyCase{"page up", 0, 9, Qt::Key_PageUp, Qt::NoModifier, 0, 0, 0},
                      KeyCase{"ctrl end", 0, 0, Qt::Key_End, Qt::ControlModifier, 0, 49, -1},
                      KeyCase{"ctrl home", 2, 30, Qt::Key_Home, Qt::ControlModifier, 2, 0, 0},
                      KeyCase{"right at last column", 5, 3, Qt::Key_Right, Qt::NoModifier, 5, 3, -1},
                      KeyCase{"left at column 0", 0, 3, Qt::Key_Left, Qt::NoModifier, 0, 3, -1},
                      KeyCase{"home", 3, 3, Qt::Key_Home, Qt::NoModifier, 0, 3, -1},
                      KeyCase{"end", 1, 3, Qt::Key_End, Qt::NoModifier, 5, 3, -1},
                      KeyCase{"down at last row", 2, 49, Qt::Key_Down, Qt::NoModifier, 2, 49, -1},
                      KeyCase{"down from 48", 2, 48, Qt::Key_Down, Qt::NoModifier, 2, 49, -1}));

TEST(GridKeys, AKeyZeroedByTheSheetGoesNoFurther)
{
    struct Eater : SpyGrid {
        void KeyPressed(UINT* key, BOOL) override
        {
            // The Down key arrives here as 40. Writing 0 through the pointer swallows it, so the
            // cursor stays at row 1; Up passes unchanged and moves to row 0, which proves the grid
            // still takes keys.
            if (*key == 40)
                *key = 0;
        }
    } g;
    g.SetColumnCount(3);
    g.SetRowCount(5);
    Show(g);
    g.GotoCell(1, 1);
    QTest::keyClick(&g.GetCellArea(), Qt::Key_Down);
    EXPECT_EQ(g.GetCurrentRow(), 1);
    QTest::keyClick(&g.GetCellArea(), Qt::Key_Up);
    EXPECT_EQ(g.GetCurrentRow(), 0);
}

// ---------------------------------------------------------------- paste and cut

struct PasteCase {
    const char* name;
    int col;
    long row;
    const char* text;
    // The cells to check, as column, row and text. Cells that are not listed are not looked at.
    std::vector<std::tuple<int, long, const char*>> cells;
    // The far corner that the sheet must remember after the paste: the last column and row
    // reached, held within the sheet.
    int meCol;
    long meRow;
};

class GridPaste : public ::testing::TestWithParam<PasteCase> {};

// PasteText takes the text directly, so these cases need neither the clipboard nor a visible
// window. It returns 0 when the paste is done.
TEST_P(GridPaste, WritesFromTheCurrentCell)
{
    const PasteCase& p = GetParam();
    SpyGrid g;
    g.SetColumnCount(4);
    g.SetRowCount(6);
    // The "empty middle" case writes text into this very cell, so the colour check at the end
    // shows that a paste replaces the text alone.
    g.SetCellTextColor(2, 0, RGB(1, 2, 3));
    g.GotoCell(p.col, p.row);
    EXPECT_EQ(g.PasteText(p.text), 0);
    for (const auto& [c, r, t] : p.cells)
        EXPECT_EQ(Text(g, c, r), t) << p.name << " at " << c << "," << r;
    EXPECT_EQ(g.GetSheet()->m_nMovingEndColumn, p.meCol) << p.name;
    EXPECT_EQ(g.GetSheet()->m_nMovingEndRow, p.meRow) << p.name;
    // The text only: the other properties stay.
    CGridCell cell;
    g.GetCellData(2, 0, &cell);
    EXPECT_EQ(cell.GetTextColor(), RGB(1, 2, 3));
}

// On this sheet of 4 columns and 6 rows, a tab moves one column on, and CR LF, a lone LF and a
// lone CR each end a row. So "e\rf\r\rg" fills rows 0 to 3 with row 2 empty. Fields and lines
// beyond the edge are dropped ("q", "s") and the far corner stays on the last cell written. A
// break at the very end opens no further row.
INSTANTIATE_TEST_SUITE_P(
    Texts, GridPaste,
    ::testing::Values(
        PasteCase{"block", 1, 3, "a\tb\r\nc\td", {{1, 3, "a"}, {2, 3, "b"}, {1, 4, "c"}, {2, 4, "d"}}, 2, 4},
        PasteCase{"empty middle", 0, 0, "x\t\ty", {{0, 0, "x"}, {1, 0, ""}, {2, 0, "y"}}, 2, 0},
        PasteCase{"past the last column", 3, 1, "p\tq", {{3, 1, "p"}}, 3, 1},
        PasteCase{"past the last row", 0, 5, "r\ns", {{0, 5, "r"}}, 0, 5},
        PasteCase{"final break adds nothing", 0, 1, "k\n", {{0, 1, "k"}, {0, 2, ""}}, 0, 1},
        PasteCase{"lone carriage returns", 0, 0, "e\rf\r\rg", {{0, 0, "e"}, {0, 1, "f"}, {0, 2, ""}, {0, 3, "g"}}, 0, 3}));

// A 2 by 2 block pasted at 1,3 reaches to 2,4. Down must go on from that corner to 2,5, not from
// the starting cell to 1,4.
TEST(GridPaste, DownAfterAPasteMovesFromTheFarCorner)
{
    SpyGrid g;
    g.SetColumnCount(4);
    g.SetRowCount(8);
    Show(g);
    g.GotoCell(1, 3);
    QGuiApplication::clipboard()->setText("a\tb\r\nc\td");
    EXPECT_EQ(g.Paste(), 0);
    QTest::keyClick(&g.GetCellArea(), Qt::Key_Down);
    EXPECT_EQ(g.GetCurrentColumn(), 2);
    EXPECT_EQ(g.GetCurrentRow(), 5);
}

TEST(GridPaste, NoTextOnTheClipboard)
{
    SpyGrid g;
    g.SetColumnCount(2);
    g.SetRowCount(2);
    g.GotoCell(0, 0);
    g.SetCellText(0, 0, "keep");
    // The clipboard takes ownership of this object in setMimeData, so the test must not delete it.
    auto* md = new QMimeData;
    md->setData("application/x-other", "zz");
    QGuiApplication::clipboard()->setMimeData(md);
    // Paste returns 1 when the clipboard offers no text, and the current cell keeps what it had.
    EXPECT_EQ(g.Paste(), 1);
    EXPECT_EQ(Text(g, 0, 0), "keep");
}

// Cell 0,0 is given no type, and Cut must refuse it with 1, touching neither the clipboard nor the
// text. Cell 1,0 is given type 0; Copy leaves it whole, while Cut empties it.
TEST(GridClipboard, CopyAndCut)
{
    SpyGrid g;
    g.SetColumnCount(3);
    g.SetRowCount(2);
    g.SetCellText(0, 0, "check");
    g.SetCellText(1, 0, "10.0.0.1");
    g.SetCellType(1, 0, 0);
    g.SetCellLabel(1, 0, "lbl");
    g.SetCellBackColor(1, 0, RGB(9, 9, 9));
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText("before");
    g.GotoCell(0, 0);
    EXPECT_EQ(g.Cut(), 1);
    EXPECT_EQ(cb->text(), "before");
    EXPECT_EQ(Text(g, 0, 0), "check");
    g.GotoCell(1, 0);
    EXPECT_EQ(g.Copy(), 0);
    EXPECT_EQ(cb->mimeData()->text().toUtf8(), QByteArray("10.0.0.1"));
    EXPECT_EQ(Text(g, 1, 0), "10.0.0.1");
    // Put back so that the check after Cut cannot pass on the text Copy left behind.
    cb->setText("before");
    EXPECT_EQ(g.Cut(), 0);
    EXPECT_EQ(cb->text(), "10.0.0.1");
    CGridCell cell;
    g.GetCellData(1, 0, &cell);
    // A mask of 0 means no property is set any more: Cut removed the label, the colour and the
    // type along with the text.
    EXPECT_EQ(cell.GetPropertyMask(), 0u);
}

// ---------------------------------------------------------------- editing

struct EditFixture : ::testing::Test {
    EditGrid g;
    // Narrow columns of 60 pixels make a typed text outgrow its cell quickly. The sheet ends at
    // column 3 and row 4, which the wrapping tests count on.
    void SetUp() override
    {
        g.SetColumnCount(4);
        g.SetRowCount(5);
        for (int c = 0; c < 4; ++c)
            g.SetColumnWidth(c, 60);
        g.SetCellText(0, -1, "head");
        Show(g);
    }
    // The grid's own editor, whether or not it is in use; a sheet that swaps in another one shows
    // it through GetCurrentEditor.
    CCellEdit* Editor() { return g.GetCellEdit(); }
    // The next edit after Tab or Enter need not be open when the key call returns, so this runs
    // the event loop until the edit is at exactly this cell, or gives up and returns false.
    bool Editing(int col, long row)
    {
        return QTest::qWaitFor([&] { return g.IsEditing() && g.GetEditColumn() == col && g.GetEditRow() == row; }, test::ScaledMs(2000));
    }
};

TEST_F(EditFixture, TabAndEnterContinueAndWrap)
{
    // The third argument is the key that opened the edit: a character starts the text with it,
    // while 0 opens the editor on the stored text.
    ASSERT_EQ(g.StartEdit(3, 1, 'x'), 0);
    ASSERT_TRUE(Editor()->isVisible());
    EXPECT_TRUE(Editor()->hasFocus());
    EXPECT_EQ(Editor()->GetEditText(), "x");
    QTest::keyClick(Editor(), Qt::Key_Tab);
    EXPECT_EQ(Text(g, 3, 1), "x");
    ASSERT_TRUE(Editing(0, 1)) << "Tab at the last column continues at column 0";
    EXPECT_EQ(g.GetCurrentColumn(), 0);
    QTest::keyClick(Editor(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(Editing(3, 1)) << "Shift+Tab at column 0 wraps to the last column";
    // The edit at 3,1 is still open here, so StartEdit has to finish that one before it opens the
    // new cell.
    ASSERT_EQ(g.StartEdit(2, 4, 'y'), 0);
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(Text(g, 2, 4), "y");
    ASSERT_TRUE(Editing(2, 0)) << "Enter on the last row continues at row 0";
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_FALSE(g.IsEditing());
    EXPECT_EQ(g.ends.back(), "2,0  cancelled");
}

TEST_F(EditFixture, EscapeStoresNothing)
{
    g.SetCellText(1, 1, "old");
    ASSERT_EQ(g.StartEdit(1, 1, 0), 0);
    EXPECT_EQ(Editor()->GetEditText(), "old");
    QTest::keyClicks(Editor(), "new");
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_FALSE(g.IsEditing());
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_EQ(Text(g, 1, 1), "old");
    // Gives a continuation that was queued by mistake the time to open before the check.
    QTest::qWait(20);
    EXPECT_FALSE(g.IsEditing()) << "Escape does not continue";
}

// On one line, Down stores the text and goes on in the row below. Once the text has wrapped, Up
// and Down belong to the caret, so the edit must still be open in row 2 after both.
TEST_F(EditFixture, DownEndsOneLineButMovesTheCaretOnceWrapped)
{
    ASSERT_EQ(g.StartEdit(1, 1, 'a'), 0);
    QTest::keyClick(Editor(), Qt::Key_Down);
    EXPECT_EQ(Text(g, 1, 1), "a");
    ASSERT_TRUE(Editing(1, 2));
    QTest::keyClicks(Editor(), "one two three four five six seven eight nine ten eleven twelve");
    ASSERT_TRUE(Editor()->HasGrown());
    // QRect::right() is left + width - 1, so adding 1 gives the edge just past the editor, which
    // must stop one pixel short of the area's width.
    EXPECT_EQ(Editor()->geometry().right() + 1, g.GetCellArea().width() - 1) << "a wrapped text takes the full width";
    QTest::keyClick(Editor(), Qt::Key_Up);
    QTest::keyClick(Editor(), Qt::Key_Down);
    EXPECT_TRUE(g.IsEditing());
    EXPECT_EQ(g.GetEditRow(), 2);
}

// A word without a break cannot wrap, so the editor widens to the right instead of growing down.
TEST_F(EditFixture, ALongWordWidensToACellEdge)
{
    ASSERT_EQ(g.StartEdit(0, 1, 0), 0);
    const int before = Editor()->geometry().width();
    QTest::keyClicks(Editor(), "wwwwwwwwwwwwww");
    const QRect r = Editor()->geometry();
    EXPECT_GT(r.width(), before);
    RECT cell;
    bool onEdge = false;
    // Which column the editor reaches depends on the font, so the right edge of every later column
    // is accepted. The editor ends one pixel before the cell's own right edge.
    for (int c = 1; c < 4; ++c) {
        g.GetCellRect(c, 1, &cell);
        onEdge = onEdge || r.left() + r.width() == cell.right - 1;
    }
    EXPECT_TRUE(onEdge) << "right edge " << r.left() + r.width();
    EXPECT_FALSE(Editor()->HasGrown()) << "one line, no taller";
    QTest::keyClick(Editor(), Qt::Key_Escape);
}

// When the owner refuses the end, Tab must store nothing, must not move the cursor and must give
// the focus back to the editor. Once the owner agrees, the same text can still be committed.
TEST_F(EditFixture, ARefusedEndKeepsTheEditorWithTheFocus)
{
    ASSERT_EQ(g.StartEdit(1, 1, 'z'), 0);
    g.refuseEnd = 1;
    QTest::keyClick(Editor(), Qt::Key_Tab);
    EXPECT_TRUE(g.IsEditing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor()->hasFocus(); }, test::ScaledMs(2000)));
    EXPECT_TRUE(Editor()->isVisible());
    EXPECT_EQ(g.GetCurrentColumn(), 1);
    EXPECT_EQ(Text(g, 1, 1), "");
    g.refuseEnd = 0;
    EXPECT_EQ(g.CommitEdit(), 1);
    EXPECT_EQ(Text(g, 1, 1), "z");
}

// Where the focus goes decides the edit's fate: another window of the program cancels it, a popup
// menu leaves it open, and the grid's own cell area commits it.
TEST_F(EditFixture, FocusElsewhereInTheProgram)
{
    QWidget other;
    other.resize(100, 50);
    other.move(500, 0);
    other.show();
    ASSERT_EQ(g.StartEdit(1, 1, 'q'), 0);
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.IsEditing(); }, test::ScaledMs(2000)));
    EXPECT_EQ(Text(g, 1, 1), "") << "another window of the program cancels";
    QApplication::setActiveWindow(&g);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    ASSERT_EQ(g.StartEdit(1, 2, 'k'), 0);
    QMenu menu;
    menu.addAction("one");
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, test::ScaledMs(2000)));
    menu.close();
    EXPECT_TRUE(g.IsEditing()) << "a popup menu keeps the edit";
    g.GetCellArea().setFocus(Qt::MouseFocusReason); // what a click on another cell does first
    EXPECT_FALSE(g.IsEditing());
    EXPECT_EQ(Text(g, 1, 2), "k");
}

// StartEdit returns 1 for a cell it will not edit: types 2 and 3, a read-only cell, the corner
// heading and a column heading.
TEST_F(EditFixture, CellsThatAreNotEdited)
{
    g.SetCellType(2, 2, 2);
    EXPECT_EQ(g.StartEdit(2, 2, 0), 1);
    g.SetCellType(2, 3, 3);
    EXPECT_EQ(g.StartEdit(2, 3, 0), 1);
    CGridCell cell;
    cell.SetText("ro");
    cell.SetReadOnly(1);
    g.SetCell(1, 3, &cell);
    EXPECT_EQ(g.StartEdit(1, 3, 0), 1);
    EXPECT_EQ(g.StartEdit(-1, -1, 0), 1);
    // Puts the cursor away from column 0 first, so that a move caused by the refused heading edit
    // would show.
    g.GotoCell(3, 3);
    EXPECT_EQ(g.StartEdit(0, -1, 0), 1);
    EXPECT_EQ(g.GetCurrentColumn(), 3) << "a heading edit request does not move the cursor";
    EXPECT_FALSE(g.IsEditing());
    EXPECT_FALSE(Editor()->isVisible());
}

TEST_F(EditFixture, EditKeysAreChecked)
{
    struct NoDigits : EditGrid {
        // Returning 0 refuses the key, so digits are dropped and everything else passes. The '1'
        // given to StartEdit goes through the same check, which is why the text ends as "ab" and
        // not "1ab".
        int VerifyEditKey(int, long, QWidget*, UINT* key) override { return *key < '0' || *key > '9'; }
    } d;
    d.SetColumnCount(2);
    d.SetRowCount(2);
    Show(d);
    ASSERT_EQ(d.StartEdit(0, 0, '1'), 0);
    QTest::keyClicks(d.GetCellEdit(), "a1b2");
    EXPECT_EQ(d.GetCellEdit()->GetEditText(), "ab");
    EXPECT_EQ(d.CommitEdit(), 1);
    EXPECT_EQ(Text(d, 0, 0), "ab");
}


// An edit's text may run on into empty cells to its right; ending the edit must leave
// on screen what a full paint of the sheet would show.
struct OverflowEditCase {
    const char* name;
    const char* left; // the text of column 0 when the edit is in another column
    int col;
    const char* before;
    const char* after;
    int inkCol;    // a cell right of the edit whose ink the case is about
    bool inked;
};

class GridOverflowEdit : public ::testing::TestWithParam<OverflowEditCase> {};

// The sheet has 5 columns of 40 pixels, so the long text runs well past its own cell. The edit is
// committed, the screen is captured, and the capture is compared with a full repaint.
TEST_P(GridOverflowEdit, EndingAnEditRepaintsTheCellsItsTextsCover)
{
    const OverflowEditCase& p = GetParam();
    EditGrid g;
    PlainSheet(g, 5, 3, 40);
    if (p.col > 0)
        g.SetCellText(0, 1, p.left);
    g.SetCellText(p.col, 1, p.before);
    Show(g);
    g.RedrawAll();
    ASSERT_EQ(g.StartEdit(p.col, 1, 0), 0) << p.name;
    g.GetCellEdit()->SetEditText(p.after);
    ASSERT_EQ(g.CommitEdit(), 1) << p.name;
    Pump();
    // Copied before the RedrawAll below, so it holds only what the end of the edit painted.
    const QImage shown = g.GetCellArea().GetBacking().copy();
    // The inside of the cell without its grid lines: for column 2, x from 81 to 119. The y range
    // lies within row 1, the row being edited.
    const RECT inkRc{p.inkCol * 40 + 1, 22, p.inkCol * 40 + 39, 38};
    // The comparison with a full paint alone would pass if both pictures were wrong in the same
    // way; this pins down what the cell must show.
    EXPECT_EQ(CountDark(shown, inkRc) > 0, p.inked) << p.name;
    g.RedrawAll();
    EXPECT_TRUE(shown == g.GetCellArea().GetBacking()) << p.name << ": the screen differs from a full paint";
}

// Column 2 stays empty in all the cases, so ink there can only come from a text running on from
// the left. In the last two cases column 0 holds the long text and the edit in column 1 either
// opens the way for it or blocks it.
INSTANTIATE_TEST_SUITE_P(
    Overflow, GridOverflowEdit,
    ::testing::Values(OverflowEditCase{"a longer text shows in the empty cells it runs into", "", 0, "ab",
                                       "a long host name text", 2, true},
                      OverflowEditCase{"a shorter text leaves no old tail", "", 0, "a long host name text", "ab", 2,
                                       false},
                      OverflowEditCase{"an emptied cell lets the text on its left run on", "a long host name text", 1,
                                       "x", "", 2, true},
                      OverflowEditCase{"a text in a cell the left text ran through cuts it off",
                                       "a long host name text", 1, "", "x", 2, false}));

struct JoinEditCase {
    const char* name;
    int col;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int nextCol;
    long nextRow;
};

class GridJoinedEdit : public ::testing::TestWithParam<JoinEditCase> {};

// Cells covered by a joined block are not edited themselves; the edit goes to the block's origin
// at 1,1 or past the block.
TEST_P(GridJoinedEdit, ContinuingSkipsTheBlock)
{
    const JoinEditCase& p = GetParam();
    EditGrid g;
    g.SetColumnCount(5);
    g.SetRowCount(4);
    g.JoinCells(1, 1, 2, 2); // columns 1-2 of rows 1-2
    Show(g);
    ASSERT_EQ(g.StartEdit(p.col, 1, 'v'), 0) << p.name;
    QTest::keyClick(g.GetCellEdit(), p.key, p.mods);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.IsEditing(); }, test::ScaledMs(2000))) << p.name;
    EXPECT_EQ(g.GetEditColumn(), p.nextCol) << p.name;
    EXPECT_EQ(g.GetEditRow(), p.nextRow) << p.name;
    g.CommitEdit();
}

// Tab from column 1 skips the covered column 2 and lands on 3. Shift+Tab from 3 would land on 2
// and goes to the origin in column 1 instead. Enter from row 1 skips row 2 and lands on row 3.
INSTANTIATE_TEST_SUITE_P(
    Blocks, GridJoinedEdit,
    ::testing::Values(JoinEditCase{"tab from the origin passes the block", 1, Qt::Key_Tab, Qt::NoModifier, 3, 1},
                      JoinEditCase{"tab into the block stops at its origin", 0, Qt::Key_Tab, Qt::NoModifier, 1, 1},
                      JoinEditCase{"shift tab into the block goes to its origin", 3, Qt::Key_Tab, Qt::ShiftModifier, 1, 1},
                      JoinEditCase{"enter from the origin passes the block", 1, Qt::Key_Return, Qt::NoModifier, 1, 3}));

TEST_F(EditFixture, TheMaskedEditorSwappedInBySheet)
{
    struct Masked : EditGrid {
        CMaskCellEdit mask{this};
        // Column 0 gets the masked editor even where the cell has no mask, so the test can see
        // whether a mask left from an earlier cell is cleared. Other cells without a mask leave
        // the pointer alone and get the grid's editor.
        int BeginCellEdit(int col, long row, QWidget** editor) override
        {
            CGridCell cell;
            GetCell(col, row, &cell);
            if (col == 0 || cell.IsPropertySet(GCP_INPUTMASK))
                *editor = &mask;
            return 1;
        }
    } m;
    m.SetColumnCount(3);
    m.SetRowCount(3);
    CGridCell cell;
    cell.SetInputMask("(999) 999-9999");
    m.SetCell(1, 0, &cell);
    Show(m);
    ASSERT_EQ(m.StartEdit(1, 0, '5'), 0);
    EXPECT_EQ(m.GetCurrentEditor(), &m.mask);
    EXPECT_TRUE(m.mask.HasMask());
    // The opening key runs through the mask as well: the fixed "(" is put in front of the 5.
    EXPECT_EQ(m.mask.text(), "(5");
    QTest::keyClicks(&m.mask, "x55");
    EXPECT_EQ(m.mask.text(), "(555");
    QTest::keyClick(&m.mask, Qt::Key_Down);
    // A mask that is only partly filled does not hold up the end of the edit; the text is stored
    // as far as it was typed.
    EXPECT_EQ(Text(m, 1, 0), "(555");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.IsEditing() && m.GetEditRow() == 1; }, test::ScaledMs(2000)));
    EXPECT_EQ(m.GetCurrentEditor(), m.GetCellEdit()) << "a cell without a mask gets the grid's editor";
    m.CommitEdit();
    // This text has 32 characters and the mask used before has 14 places, so a length limit left
    // in the shared editor would cut it.
    m.SetCellText(0, 2, "a text longer than the last mask");
    ASSERT_EQ(m.StartEdit(0, 2, 0), 0);
    EXPECT_FALSE(m.mask.HasMask());
    EXPECT_EQ(m.mask.text(), "a text longer than the last mask") << "the last mask's limit cut the text";
    m.mask.setText("a");
    QTest::keyClick(&m.mask, Qt::Key_Up);
    EXPECT_EQ(Text(m, 0, 2), "a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.IsEditing() && m.GetEditRow() == 1; }, test::ScaledMs(2000)));
    m.CommitEdit();
}

TEST_F(EditFixture, ABoxOverTheGridKeepsTheEditAndCopyCommitsIt)
{
    ASSERT_EQ(g.StartEdit(1, 1, 'b'), 0);
    QMessageBox box(QMessageBox::Warning, "Tolvane", "refused", QMessageBox::Ok, &g);
    // open() returns at once, unlike exec(), so the test can go on while the box is up.
    box.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &box; }, test::ScaledMs(2000)));
    QApplication::setActiveWindow(&box);
    QTest::qWait(10);
    EXPECT_TRUE(g.IsEditing()) << "a box the owner raises does not end the edit";
    box.close();
    QApplication::setActiveWindow(&g);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    EXPECT_TRUE(g.IsEditing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.GetCellEdit()->hasFocus(); }, test::ScaledMs(2000)));
    QTest::keyClicks(g.GetCellEdit(), "c");
    // Had the returning focus selected the text, the typed "c" would have replaced the "b" and
    // left only "c".
    EXPECT_EQ(g.GetCellEdit()->GetEditText(), "bc") << "the text is not selected again when the focus returns";
    // Copy has to end the open edit first; otherwise it would take the cell's old, empty text.
    EXPECT_EQ(g.Copy(), 0);
    EXPECT_FALSE(g.IsEditing());
    EXPECT_EQ(Text(g, 1, 1), "bc");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bc");
}

// In a QDialog, Return presses the default button and Escape rejects, so the editor must consume
// both keys. Return then stores the text and goes on in row 1, and Escape cancels only that second
// edit.
TEST(GridEditInDialog, EnterAndEscapeStayInTheEditor)
{
    QDialog dlg;
    auto* lay = new QVBoxLayout(&dlg);
    // Adding the grid to the dialog's layout makes it a child of the dialog, which deletes it.
    auto* g = new EditGrid;
    g->SetColumnCount(3);
    g->SetRowCount(3);
    g->setMinimumSize(300, 150);
    lay->addWidget(g);
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    lay->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    g->LayoutChildren();
    ASSERT_EQ(g->StartEdit(0, 0, 'e'), 0);
    QTest::keyClick(g->GetCellEdit(), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    // The result is 0 both before the dialog ends and after a rejection, so this check catches an
    // accept; the visibility checks catch either way of closing.
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->IsEditing() && g->GetEditRow() == 1; }, test::ScaledMs(2000)));
    QTest::keyClick(g->GetCellEdit(), Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << "Escape reached the dialog";
    EXPECT_FALSE(g->IsEditing());
    EXPECT_EQ(Text(*g, 0, 0), "e");
}

// ---------------------------------------------------------------- masks

struct MaskCase {
    const char* mask;
    const char* typed;
    const char* shown;
};

class MaskTyping : public ::testing::TestWithParam<MaskCase> {};

// The characters go in one at a time, so a refused one is simply skipped and the next is tried at
// the same place.
TEST_P(MaskTyping, FixedCharactersAndRefusals)
{
    const MaskCase& p = GetParam();
    CMaskCellEdit e;
    e.show();
    e.SetMask(p.mask);
    // One key event per character, as the keyboard delivers them (QTest knows only ASCII keys).
    for (const uint cp : QString::fromUtf8(p.typed).toUcs4()) {
        // toUcs4 yields uint while fromUcs4 reads char32_t, so the value is copied rather than the
        // pointer cast.
        const char32_t c = cp;
        QKeyEvent k(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c, 1));
        QCoreApplication::sendEvent(&e, &k);
    }
    EXPECT_EQ(e.text().toStdString(), p.shown) << p.mask << " typed " << p.typed;
}

// A backslash makes the next mask character fixed: in "\\99" the first 9 is literal and the second
// takes a digit, so 5 gives "95" and another 5 finds no place. A 9 also accepts a space, a 0 does
// not. Fixed characters appear only when a later character needs them: "5555" gives "(555) 5". In
// the last case each two-byte UTF-8 character fills one place.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTyping,
    ::testing::Values(MaskCase{"(999) 999-9999", "5", "(5"}, MaskCase{"(999) 999-9999", "5x", "(5"},
                      MaskCase{"(999) 999-9999", "5 ", "(5 "}, MaskCase{"(999) 999-9999", "5555", "(555) 5"},
                      MaskCase{"\\99", "5", "95"}, MaskCase{"\\99", "55", "95"}, MaskCase{"99/99", "123456", "12/34"},
                      MaskCase{"LL", "a1b", "ab"}, MaskCase{"##", "+-", "+-"}, MaskCase{"0", " ", ""},
                      MaskCase{"AA", "\xc3\xa9\xd9\xa3", "\xc3\xa9\xd9\xa3"}));

// ApplyMask rewrites its argument in place and returns 0, or returns 1 when no mask is set.
// Characters that do not fit are dropped, a "/" already present is not doubled, and "12" stays
// without a trailing "/" because no digit follows.
TEST(MaskApply, Texts)
{
    CMaskCellEdit e;
    std::string t = "1234";
    EXPECT_EQ(e.ApplyMask(t), 1) << "no mask";
    e.SetMask("99/99");
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"1234", "12/34"}, {"12/34", "12/34"}, {"12", "12"}, {"1a2b34", "12/34"}, {"123456", "12/34"}}) {
        std::string s = in;
        EXPECT_EQ(e.ApplyMask(s), 0);
        EXPECT_EQ(s, out) << in;
    }
    e.show();
    e.setFocus();
    e.PasteMasked("1x234");
    EXPECT_EQ(e.text(), "12/34") << "a paste runs through the mask";
    e.SetMask(nullptr);
    e.setText(QString(40, 'a'));
    EXPECT_EQ(e.text().size(), 40) << "a cell without a mask is not held to the last mask's length";
}

// ---------------------------------------------------------------- printing

struct HostShape : CCellGrid {
    void Build()
    {
        // Columns 0 to 9 add up to 920 pixels and column 10 would make 1015, so on a page 933 wide
        // the first break falls after column 9. Changing a width here can move the page breaks the
        // test expects.
        static const int widths[12] = {20, 105, 120, 85, 85, 85, 105, 105, 100, 110, 95, 95};
        SetColumnCount(27);
        SetRowCount(50);
        SetSideHeadingWidth(0);
        SetTopHeadingHeight(16);
        SetTopHeadingRowHeight(-1, 16);
        for (int c = 0; c < 27; ++c)
            SetColumnWidth(c, c < 12 ? widths[c] : (c <= 20 ? 85 : 115));
        for (long r = 0; r < 50; ++r) {
            SetRowHeight(r, 22);
            SetCellText(1, r, plat::Format("10.0.0.%ld", r + 1).c_str());
        }
        for (int c = 0; c < 12; ++c)
            SetCellText(c, -1, plat::Format("H%d", c).c_str());
        // This joined heading covers columns 12 to 26, so the page break after column 19 runs
        // through it.
        JoinCells(12, -1, 26, -1);
        SetCellText(12, -1, "Service Ports");
        SetPrintOption(GPO_TOP_HEADING, 1);
    }
};

// A page of A4 landscape at 96 dots per inch as an image.
QImage A4Landscape()
{
    // At 3780 dots per metre, 1123 by 794 pixels come to 297 by 210 mm. The pixels of a new QImage
    // are uninitialised, hence the fill.
    QImage img(1123, 794, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
}

TEST(GridPrint, HostSheetShapeOnA4Landscape)
{
    HostShape g;
    g.Build();
    QImage img = A4Landscape();
    ASSERT_EQ(img.widthMM(), 297);
    ASSERT_EQ(img.heightMM(), 210);
    CDC dc(&img);
    // Three column groups times two row groups make six pages. Of the 606 pixels of height the
    // heading takes 16, leaving room for 26 rows of 22, so rows 0 to 25 fill one page and 26 to 49
    // the next. Pages go across all columns first, then down.
    ASSERT_EQ(g.PrintInit(&dc, 0, 0, 26, 49), 6);
    EXPECT_EQ(g.GetPrinter().GetPrintableWidth(), 933);
    EXPECT_EQ(g.GetPrinter().GetPrintableHeight(), 606);
    const int expect[6][4] = {{0, 9, 0, 25}, {10, 19, 0, 25}, {20, 26, 0, 25},
                              {0, 9, 26, 49}, {10, 19, 26, 49}, {20, 26, 26, 49}};
    for (int p = 1; p <= 6; ++p) {
        int c1, c2;
        long r1, r2;
        ASSERT_EQ(g.GetPrinter().GetPage(p, &c1, &c2, &r1, &r2), 1) << p;
        EXPECT_EQ(c1, expect[p - 1][0]) << p;
        EXPECT_EQ(c2, expect[p - 1][1]) << p;
        EXPECT_EQ(r1, expect[p - 1][2]) << p;
        EXPECT_EQ(r2, expect[p - 1][3]) << p;
    }
    EXPECT_EQ(g.GetPrinter().GetPage(7, nullptr, nullptr, nullptr, nullptr), 0);
    // Starts at 5 so that the check can tell that an unknown option writes 0 as well as returning
    // 1.
    long v = 5;
    EXPECT_EQ(g.GetPrintOption(7, &v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(g.GetPrintOption(GPO_TOP_HEADING, &v), 0);
    EXPECT_EQ(v, 1);
    // A smaller job afterwards leaves no stale pages behind.
    EXPECT_EQ(g.PrintInit(&dc, 0, 0, 3, 3), 1);
    EXPECT_EQ(g.GetPrinter().GetPage(2, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(g.PrintPage(&dc, 2), 0);
}

struct PaginateCase {
    const char* name;
    std::vector<int> widths;
    int margins; // each side, millimetres
    int pages;
    // The first and last column of each page, in page order.
    std::vector<std::pair<int, int>> columnPages;
};

class GridPaginate : public ::testing::TestWithParam<PaginateCase> {};

TEST_P(GridPaginate, ColumnPages)
{
    const PaginateCase& p = GetParam();
    CCellGrid g;
    g.SetColumnCount(static_cast<int>(p.widths.size()));
    g.SetRowCount(1);
    for (size_t i = 0; i < p.widths.size(); ++i)
        g.SetColumnWidth(static_cast<int>(i), p.widths[i]);
    // Sets all the page margins in one loop, which relies on the margin options being numbered in
    // a row.
    for (int o = GPO_LEFT_MARGIN; o <= GPO_BOTTOM_MARGIN; ++o)
        g.SetPrintOption(o, p.margins);
    QImage img = A4Landscape();
    CDC dc(&img);
    ASSERT_EQ(g.PrintInit(&dc, 0, 0, static_cast<int>(p.widths.size()) - 1, 0), p.pages) << p.name;
    for (size_t i = 0; i < p.columnPages.size(); ++i) {
        // Starting at -1 makes a page that GetPage does not fill in fail the checks.
        int c1 = -1, c2 = -1;
        g.GetPrinter().GetPage(static_cast<int>(i + 1), &c1, &c2, nullptr, nullptr);
        EXPECT_EQ(c1, p.columnPages[i].first) << p.name << " page " << i + 1;
        EXPECT_EQ(c2, p.columnPages[i].second) << p.name << " page " << i + 1;
    }
}

// Ten columns of 90 take 900 of the 933 pixels and an eleventh would need 990. A column wider than
// the page gets a page to itself, and one of exactly 933 still fits. Margins of 105 mm on each
// side use up the 210 mm of height, so there are no pages; 104 leaves 2 mm and still gives one.
INSTANTIATE_TEST_SUITE_P(
    Widths, GridPaginate,
    ::testing::Values(PaginateCase{"ten of 90 fit", std::vector<int>(11, 90), 25, 2, {{0, 9}, {10, 10}}},
                      PaginateCase{"a page-wide column alone", {90, 1000, 90}, 25, 3, {{0, 0}, {1, 1}, {2, 2}}},
                      PaginateCase{"exactly a page", {933, 10}, 25, 2, {{0, 0}, {1, 1}}},
                      PaginateCase{"margins use the paper up", {90}, 105, 0, {}},
                      PaginateCase{"margins leave one millimetre", {90}, 104, 1, {{0, 0}}}));

TEST(GridPrint, NoPaperGivesNoPages)
{
    CCellGrid g;
    g.SetColumnCount(2);
    g.SetRowCount(2);
    // A device that knows no paper size.
    struct NoPaper : QImage {
        NoPaper() : QImage(100, 100, QImage::Format_RGB32) { fill(Qt::white); }
        // QPaintDevice's widthMM and heightMM ask this function, so the image reports no physical
        // size while its pixel metrics stay real. PrintInit must then give 0 pages.
        int metric(PaintDeviceMetric m) const override
        {
            return m == PdmWidthMM || m == PdmHeightMM ? 0 : QImage::metric(m);
        }
    } img;
    CDC dc(&img);
    EXPECT_EQ(g.PrintInit(&dc, 0, 0, 1, 1), 0);
    EXPECT_EQ(g.PrintPage(&dc, 1), 0);
    // A CDC with no device behind it must be turned down in the same way, with 0 pages.
    CDC none;
    EXPECT_EQ(g.PrintInit(&none, 0, 0, 1, 1), 0);
}

TEST(GridPrint, OneRowPageHasBothFrameLines)
{
    CCellGrid g;
    g.SetColumnCount(2);
    g.SetRowCount(1);
    g.SetRowHeight(0, 40);
    QImage img = A4Landscape();
    CDC dc(&img);
    ASSERT_EQ(g.PrintInit(&dc, 0, 0, 1, 0), 1);
    g.PrintPage(&dc, 1);
    // Ends the drawing on the image before its pixels are read.
    dc.Detach();
    const POINT o = g.GetPrinter().GetOrigin();
    const int h = static_cast<int>(40 * g.GetPrinter().GetYScale());
    // The scaled width is cut to whole pixels per column before it is doubled; doubling first
    // could come out one pixel wider. The 75 is the width of a column that was never given one.
    const int w = static_cast<int>(75 * g.GetPrinter().GetXScale()) * 2;
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(img.pixel(o.x + w / 2, o.y), black) << "top line";
    EXPECT_EQ(img.pixel(o.x + w / 2, o.y + h - 1), black) << "bottom line";
    EXPECT_EQ(img.pixel(o.x, o.y + h / 2), black) << "left line";
    EXPECT_EQ(img.pixel(o.x + w - 1, o.y + h / 2), black) << "right line";
    // A quarter of the width is the middle of the first column, away from the vertical lines.
    EXPECT_NE(img.pixel(o.x + w / 4, o.y + h + 3), black) << "nothing below the page's cells";
}

// ---------------------------------------------------------------- hint and drops

TEST(GridHint, StaysInsideTheOwner)
{
    QWidget owner;
    owner.resize(300, 200);
    // Moves the owner off the screen's origin, so that mixing up owner and screen coordinates
    // would show.
    owner.move(50, 60);
    owner.show();
    CGridHintWnd hint;
    hint.Create(&owner);
    hint.SetText("row 1234", FALSE);
    hint.SetAlignment(HA_RIGHT);
    // With right alignment the given x is the hint's right edge, so 300 puts it flush with the
    // owner's side.
    const RECT r = hint.PlaceAt(300, 0, 40);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.top, 0);
    EXPECT_GE(r.left, 0);
    hint.SetAlignment(HA_LEFT);
    // From 290,195 the hint would run past the 300 by 200 owner, so PlaceAt must push it back left
    // and up.
    const RECT far = hint.PlaceAt(290, 195, 40);
    EXPECT_LE(far.right, 300);
    EXPECT_LE(far.bottom, 200);
    hint.SetText("", FALSE);
    const RECT narrow = hint.PlaceAt(10, 10, 40);
    EXPECT_EQ(narrow.right - narrow.left, 40) << "the minimum width";
    hint.SetText("row 1234", FALSE);
    hint.SetAlignment(HA_RIGHT);
    hint.ShowAt(300, 0, 40);
    EXPECT_TRUE(hint.isVisible());
    // PlaceAt answers in the owner's coordinates, but the shown hint is a window of its own with
    // its geometry in screen coordinates, so the owner's rectangle is mapped before the two are
    // compared.
    const QRect inner(owner.mapToGlobal(QPoint(0, 0)), owner.size());
    EXPECT_TRUE(inner.contains(hint.geometry())) << "hint outside its owner";
    EXPECT_TRUE(hint.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(hint.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_NE(QApplication::activeWindow(), &hint);
    hint.Hide();
    EXPECT_FALSE(hint.isVisible());
}

TEST(GridDrop, OnlyTextIsPasted)
{
    struct Accepting : SpyGrid {
        // Returning 1 accepts the drop, and OnDrop passes that answer on even for an image, from
        // which nothing is pasted.
        int Dropped(const QMimeData*, int, long) override { return 1; }
    } g;
    g.SetColumnCount(3);
    g.SetRowCount(3);
    g.SetArea(225, 60);
    RECT rc;
    g.GetCellRect(1, 1, &rc);
    // A point 3 pixels inside cell 1,1, so the dropped text must start there and "q" must go into
    // the next column.
    const POINT pt{rc.left + 3, rc.top + 3};
    QMimeData image;
    image.setData("image/png", "x");
    EXPECT_EQ(g.GetDropTarget().OnDrop(&image, pt), 1);
    EXPECT_EQ(Text(g, 1, 1), "");
    QMimeData text;
    text.setText("p\tq");
    EXPECT_EQ(g.GetDropTarget().OnDrop(&text, pt), 1);
    EXPECT_EQ(Text(g, 1, 1), "p");
    EXPECT_EQ(Text(g, 2, 1), "q");
    // A plain grid that does not override Dropped turns the drop down: OnDrop returns 0 and the
    // cell stays empty, although the data is text.
    CCellGrid refusing;
    refusing.SetColumnCount(2);
    refusing.SetRowCount(2);
    EXPECT_EQ(refusing.GetDropTarget().OnDrop(&text, POINT{1, 1}), 0);
    EXPECT_EQ(Text(refusing, 0, 0), "");
}

} // namespace
