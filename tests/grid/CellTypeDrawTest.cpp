/*
 * Draws cell types into small images or a shown grid and checks the pixels, the stored text and
 * the events they send. Many drawing tests go through DrawCell, which calls a type's Draw directly
 * on a white image. The mouse and keyboard tests show a whole grid, send it input, and read back
 * the cell and the strings that EventSpy builds in CellTypeEvent. That list only grows, so tests
 * with several steps clear it or look at its last entry. DropSheet sets up the drop list cell that
 * the list tests work on.
 */
#include "GridPaintSupport.h"
#include "GridSpy.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Draws one cell of a given type into a fresh white image.
QImage DrawCell(CCellGrid& g, CCellType* type, CGridCell& cell, int w, int h, int col = 0, long row = 0,
                int selected = 0, BOOL current = FALSE)
{
    // The rectangle starts at 0,0 and has the image's size, so pixel (w - 1, y) lies on the cell's
    // right edge.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    CDC dc(&img, g.font());
    RECT rc{0, 0, w, h};
    type->Draw(&dc, &rc, col, row, &cell, selected, current);
    return img;
}

// One border style and the lines it must leave. In the values used below, the bits 0x1 to 0x8 mean
// left, top, right and bottom at one pixel, and the same order shifted by four or eight bits gives
// two or three pixels: 0x40 is right at two, 0x800 is bottom at three.
struct BorderCase {
    const char* name;
    int style;
    std::vector<int> blackColumns; // x of fully black columns counted from the left (negative from the right)
    std::vector<int> blackRows;
};

class BorderDraw : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderDraw, EdgesInThePen)
{
    const BorderCase& p = GetParam();
    CCellGrid g;
    // Grid lines would put their own pixels on the right and bottom edges, where the border is
    // looked for.
    g.GetSheet()->m_bGridLines = FALSE;
    CPen black(PS_SOLID, 1, 0);
    CGridCell cell;
    cell.SetBorderStyle(static_cast<short>(p.style));
    cell.SetBorderPen(&black);
    const int W = 40, H = 20;
    const QImage img = DrawCell(g, g.GetCellType(0), cell, W, H);
    auto column = [&](int x) {
        for (int y = 0; y < H; ++y)
            if (Ref(img.pixel(x, y)) != 0)
                return false;
        return true;
    };
    auto rowBlack = [&](int y) {
        for (int x = 0; x < W; ++x)
            if (Ref(img.pixel(x, y)) != 0)
                return false;
        return true;
    };
    std::vector<int> cols, rows;
    // Edges in the right or lower half are stored as negative offsets: with W 40, x 39 becomes -1
    // and x 38 becomes -2. The scan runs upwards in x, so a right border of two gives {-2, -1},
    // and the expected lists must keep that order.
    for (int x = 0; x < W; ++x)
        if (column(x))
            cols.push_back(x < W / 2 ? x : x - W);
    for (int y = 0; y < H; ++y)
        if (rowBlack(y))
            rows.push_back(y < H / 2 ? y : y - H);
    EXPECT_EQ(cols, p.blackColumns) << p.name;
    EXPECT_EQ(rows, p.blackRows) << p.name;
    RECT rc{0, 0, W, H}, inner;
    // No device context is passed, as only the inner rectangle is of interest here. Its left side
    // must move in by as many pixels as there are black columns at the left: 3 for left3, 0 for
    // right2.
    g.GetCellType(0)->DrawBorder(nullptr, &rc, &inner, &cell);
    EXPECT_EQ(inner.left, static_cast<int>(std::count_if(cols.begin(), cols.end(), [](int x) { return x >= 0; })));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, BorderDraw,
    ::testing::Values(BorderCase{"left1", 0x1, {0}, {}}, BorderCase{"top1", 0x2, {}, {0}},
                      BorderCase{"right1", 0x4, {-1}, {}}, BorderCase{"bottom1", 0x8, {}, {-1}},
                      BorderCase{"left2", 0x10, {0, 1}, {}}, BorderCase{"right2", 0x40, {-2, -1}, {}},
                      BorderCase{"left3", 0x100, {0, 1, 2}, {}}, BorderCase{"bottom3", 0x800, {}, {-3, -2, -1}},
                      BorderCase{"box", 0xf, {0, -1}, {0, -1}}),
    [](const ::testing::TestParamInfo<BorderCase>& i) { return std::string(i.param.name); });

TEST(CellDraw, FramesAndGridLines)
{
    CCellGrid g;
    CGridCell cell;
    QImage img = DrawCell(g, g.GetCellType(0), cell, 30, 20);
    // Grid lines: right and bottom edges in the grid pen, nothing at the left.
    EXPECT_EQ(Ref(img.pixel(29, 5)), RGB(220, 220, 220));
    EXPECT_EQ(Ref(img.pixel(5, 19)), RGB(220, 220, 220));
    EXPECT_EQ(Ref(img.pixel(0, 5)), plat::GetSysColor(COLOR_WINDOW));
    cell.SetBorderStyle(0x1000);
    img = DrawCell(g, g.GetCellType(0), cell, 30, 20);
    EXPECT_EQ(Ref(img.pixel(0, 5)), plat::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(Ref(img.pixel(29, 5)), plat::GetSysColor(COLOR_BTNHIGHLIGHT));
    cell.SetBorderStyle(0x2000);
    img = DrawCell(g, g.GetCellType(0), cell, 30, 20);
    EXPECT_EQ(Ref(img.pixel(0, 5)), plat::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(Ref(img.pixel(5, 19)), plat::GetSysColor(COLOR_BTNSHADOW));
}

// Dark columns of the text in a drawn cell: first and last x, -1 for none.
std::pair<int, int> InkSpan(const QImage& img, int top = 0, int bottom = -1)
{
    // A negative bottom means the whole height. One dark pixel is enough to count a column, hence
    // the break below.
    if (bottom < 0)
        bottom = img.height();
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (Dark(img.pixel(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(CellDraw, Alignments)
{
    CCellGrid g;
    g.GetSheet()->m_bGridLines = FALSE;
    CGridCell cell;
    cell.SetText("MMM");
    CDC m(g.font());
    const int tw = m.GetTextExtent("MMM").cx;
    // The text keeps 4 pixels from the side it is aligned to, and alignment 0 behaves as left. If
    // the text were 40 wide, right alignment would start it at 120 - 4 - 40 = 76 and centring at
    // 40.
    struct {
        short align;
        int expectLeft; // x where the text's box starts
    } cases[] = {{0, 4}, {GA_LEFT, 4}, {GA_RIGHT, 120 - 4 - tw}, {GA_CENTER, (120 - tw) / 2}};
    for (const auto& c : cases) {
        cell.SetAlignment(c.align);
        const auto [first, last] = InkSpan(DrawCell(g, g.GetCellType(0), cell, 120, 24));
        EXPECT_NEAR(first, c.expectLeft, 2) << c.align;
        EXPECT_NEAR(last, c.expectLeft + tw - 1, 3) << c.align;
    }
}

TEST(CellDraw, EllipsisWrapAndLabel)
{
    CCellGrid g;
    g.GetSheet()->m_bGridLines = FALSE;
    CGridCell cell;
    cell.SetText("a text much too wide for this little cell");
    const QImage plain = DrawCell(g, g.GetCellType(0), cell, 80, 20);
    cell.SetCellTypeStyle(4);
    const QImage dotted = DrawCell(g, g.GetCellType(0), cell, 80, 20);
    CDC m(g.font());
    const int dots = m.GetTextExtent("...").cx;
    // The ellipsis stands at the right, after a gap where the text was cut.
    const int edge = 80 - 3 - dots;
    // With dots 12 pixels wide, edge would be 65: column 65 must be blank and ink must follow from
    // column 66 on.
    EXPECT_GT(CountDark(dotted, RECT{edge + 1, 0, 80, 20}), 0);
    EXPECT_NE(plain, dotted);
    EXPECT_EQ(CountDark(dotted, RECT{edge, 0, edge + 1, 20}), 0);
    // A text that fits draws as without the style.
    cell.SetText("ok");
    const QImage fits = DrawCell(g, g.GetCellType(0), cell, 80, 20);
    cell.SetCellTypeStyle(0);
    EXPECT_EQ(fits, DrawCell(g, g.GetCellType(0), cell, 80, 20));

    cell.SetText("wrapping words");
    cell.SetCellTypeStyle(2);
    const QImage wrapped = DrawCell(g, g.GetCellType(0), cell, 60, 60);
    const int lh = m.GetTextExtent("w").cy;
    EXPECT_GT(CountDark(wrapped, RECT{0, 0, 60, lh}), 0);
    EXPECT_GT(CountDark(wrapped, RECT{0, lh, 60, 2 * lh}), 0);

    cell.SetText("");
    cell.SetLabel("LABEL");
    cell.SetCellTypeStyle(0);
    EXPECT_EQ(CountDark(DrawCell(g, g.GetCellType(0), cell, 80, 20), RECT{0, 0, 80, 20}), 0);
    cell.SetCellTypeStyle(8);
    EXPECT_GT(CountDark(DrawCell(g, g.GetCellType(0), cell, 80, 20), RECT{0, 0, 80, 20}), 0);
}

TEST(CellDraw, BitmapAtTheLeft)
{
    CCellGrid g;
    g.GetSheet()->m_bGridLines = FALSE;
    QImage red(10, 8, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    CBitmap small(red);
    QImage tallImg(10, 40, QImage::Format_RGB32);
    tallImg.fill(QColor(255, 0, 0));
    CBitmap tall(tallImg);
    // A bitmap lower than the cell keeps its size and is centred in height: (20 - 8) / 2 gives y
    // 6. A taller one is shrunk in proportion to the height less 2 pixels above and below: 40
    // becomes 16, so the width 10 becomes 4.
    struct {
        CBitmap* bmp;
        QRect expect; // where the red lands
    } cases[] = {{&small, QRect(2, 6, 10, 8)}, {&tall, QRect(2, 2, 4, 16)}};
    for (const auto& c : cases) {
        CGridCell cell;
        cell.SetBitmap(c.bmp);
        const QImage img = DrawCell(g, g.GetCellType(0), cell, 60, 20);
        QRect found;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x)
                if (Ref(img.pixel(x, y)) == RGB(255, 0, 0))
                    found |= QRect(x, y, 1, 1);
        EXPECT_EQ(found, c.expect);
    }
}

TEST(Arrow, ShapesByStyle)
{
    CCellGrid g;
    CCellType* arrow = g.GetCellType(3);
    struct {
        int style;
        int minInk;   // dark pixels at least
        int leftHeavy; // 1: more ink in the left half, -1: right half, 0: no ink at all
    } cases[] = {{0, 6, 1}, {0x10, 6, 1}, {0x20, 6, -1}, {0x40, 12, 1}, {0x80, 12, -1}, {0x100, 0, 0}};
    for (const auto& c : cases) {
        CGridCell cell;
        cell.SetCellTypeStyle(c.style);
        const QImage img = DrawCell(g, arrow, cell, 40, 20);
        const int left = CountDark(img, RECT{0, 0, 20, 20}), right = CountDark(img, RECT{20, 0, 40, 20});
        EXPECT_GE(left + right, c.minInk) << c.style;
        if (c.leftHeavy == 0)
            EXPECT_EQ(left + right, 0) << c.style;
        else if (c.style == 0x10 || c.style == 0 || c.style == 0x20) {
            // A right-pointing triangle has its broad side at the left of its box, and so on.
            const QImage one = img;
            // firstH is the ink in the first inked column, and lastH is overwritten until it holds
            // that of the last one. The base of a triangle is a taller column than its tip, so
            // firstH > lastH means that it points right.
            int firstCol = -1, firstH = 0, lastH = 0;
            for (int x = 0; x < 40; ++x) {
                const int n = CountDark(one, RECT{x, 0, x + 1, 20});
                if (n > 0) {
                    if (firstCol < 0) {
                        firstCol = x;
                        firstH = n;
                    }
                    lastH = n;
                }
            }
            EXPECT_EQ(firstH > lastH, c.leftHeavy > 0) << c.style;
        }
    }
    // Current cells fill with the highlight background.
    CGridCell cell;
    const QImage cur = DrawCell(g, arrow, cell, 40, 20, 0, 0, 0, TRUE);
    EXPECT_EQ(Ref(cur.pixel(2, 2)), plat::GetSysColor(COLOR_HIGHLIGHT));
}

TEST(CellDraw, OverflowRunsIntoEmptyCellsAndStopsAtText)
{
    SpyGrid g;
    PlainSheet(g, 6, 3, 40);
    g.SetCellText(0, 0, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"); // far wider than everything
    g.SetCellText(2, 0, "i");
    g.SetCellText(0, 1, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    g.SetCellAlignment(0, 1, GA_RIGHT);
    ShowGrid(g, 400, 200);
    g.GotoCell(5, 2);
    g.RedrawAll();
    const QImage& img = g.GetCellArea().GetBacking();
    // Columns are taken as 40 and rows as 20 pixels. Leaving out the edges keeps lines between the
    // cells out of the count: for column 2, row 0 it looks at x 81 to 118 and y 2 to 17.
    auto ink = [&](int col, long row) {
        return CountDark(img, RECT{col * 40 + 1, static_cast<int>(row) * 20 + 2, col * 40 + 39,
                                   static_cast<int>(row) * 20 + 18});
    };
    EXPECT_GT(ink(1, 0), 20); // continued text
    EXPECT_GT(ink(2, 0), 0);  // its own short text
    EXPECT_EQ(ink(3, 0), 0);  // the run stopped at the cell with text
    EXPECT_EQ(ink(1, 1), 0);  // right-aligned text never runs on
}

TEST(CellDraw, PrintingLeavesTheScreenScale)
{
    SpyGrid g;
    g.SetColumnCount(3);
    g.SetRowCount(3);
    CFont f;
    f.CreateFont(12, 400, "DejaVu Sans");
    g.SetDefaultFont(&f);
    g.SetCellText(0, 0, "MMMMMMMMMMMMMMMMMMMM");
    g.SetCellText(0, 1, "MMMMMMMMMMMMMMMMMMMM");
    ShowGrid(g, 400, 200);
    g.RedrawAll();
    const QImage before = g.GetCellArea().GetBacking().copy();
    QImage page(600, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        CDC dc(&page, g.font());
        CGridCell cell;
        // Cell (1, 0) has no text of its own; what it prints is the run-on of the long text in
        // column 0.
        g.GetCell(1, 0, &cell);
        RECT rc{0, 0, 150, 40}; // twice the screen height
        g.GetCellType(0)->PrintDraw(&dc, &rc, 1, 0, &cell);
        EXPECT_EQ(cell.GetFont(), nullptr);
    }
    // The same type object also draws the screen, so a scale left over from printing would change
    // the next redraw, which must match the earlier picture pixel for pixel.
    EXPECT_EQ(g.GetCellType(0)->GetPrintScale(), 1.0);
    g.RedrawAll();
    EXPECT_EQ(before, g.GetCellArea().GetBacking());
    // The printed continuation was scaled: it reaches twice as far into the page's cell.
    EXPECT_GT(CountDark(page, RECT{0, 0, 150, 40}), 0);
}

// Records each cell type event as a string of type, column, row, code and parameter, so that a
// test compares plain text. The parameter's meaning depends on the code: a string for a chosen
// item, a vector of items when a list opens, a number otherwise. The pointers are read during the
// call and not kept.
struct EventSpy : SpyGrid {
    std::vector<std::string> events;
    int answer101 = 1;
    int CellTypeEvent(int t, int c, long r, int code, LPARAM p) override
    {
        if (code == CTE_LIST_CHOSEN) {
            events.push_back(plat::Format("(%d, %d, %ld, %d, %s)", t, c, r, code, reinterpret_cast<std::string*>(p)->c_str()));
            return answer101;
        }
        // The type is tested too, because a push button sends the same code 100 with parameter 0,
        // which must not be read as a pointer to a vector.
        if (code == CTE_LIST_OPENING && t == 1) {
            events.push_back(plat::Format("(%d, %d, %ld, %d, %zu)", t, c, r, code,
                                          reinterpret_cast<std::vector<std::string>*>(p)->size()));
            return 1;
        }
        events.push_back(plat::Format("(%d, %d, %ld, %d, %ld)", t, c, r, code, static_cast<long>(p)));
        return 1;
    }
};

TEST(CheckBox, BoxSizesFollowTheRowHeight)
{
    CCellGrid g;
    g.GetSheet()->m_bGridLines = TRUE;
    // The bottom grid line takes one pixel, so a row of 20 leaves 19 for the box, which BoxSide
    // turns into 12, and 14 leaves 13, which gives 7. At 12 no outline is drawn, though
    // BoxSide(11) still returns 5.
    struct {
        int height;
        int side; // 0: no box
    } cases[] = {{20, 12}, {14, 7}, {12, 0}};
    for (const auto& c : cases) {
        CGridCell cell;
        cell.SetText("1");
        cell.SetLabel("1. FTP");
        const QImage img = DrawCell(g, g.GetCellType(2), cell, 80, c.height);
        // The box's outline is black; its top edge is the first black row inside the strip.
        int side = 0;
        for (int y = 0; y < c.height && side == 0; ++y) {
            int run = 0;
            for (int x = 0; x < 3 + 13; ++x)
                run += Ref(img.pixel(x, y)) == 0 ? 1 : 0;
            side = run;
        }
        EXPECT_EQ(side, c.side) << c.height;
        // The caption shows in every size.
        EXPECT_GT(CountDark(img, RECT{std::max(c.side, 5) + 6, 0, 80, c.height}), 0) << c.height;
    }
    EXPECT_EQ(CCheckBoxCellType::BoxSide(19), 12);
    EXPECT_EQ(CCheckBoxCellType::BoxSide(13), 7);
    EXPECT_EQ(CCheckBoxCellType::BoxSide(11), 5);
}

TEST(CheckBox, ClickInsideTogglesAndSpaceReadsTheText)
{
    EventSpy g;
    g.SetColumnCount(3);
    g.SetRowCount(3);
    g.SetCellType(1, 1, 2);
    g.SetCellText(1, 1, "0");
    ShowGrid(g, 400, 200);
    RECT rc;
    g.GetCellRect(1, 1, &rc);
    QWidget* area = &g.GetCellArea();
    const QPoint inside(rc.left + 3 + 6, rc.top + 9);
    const QPoint outside(rc.left + 40, rc.top + 9);
    Send(area, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    CGridCell cell;
    g.GetCellData(1, 1, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "0"); // a press alone changes nothing
    Send(area, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    g.GetCellData(1, 1, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "1.000000");
    EXPECT_EQ(g.events, std::vector<std::string>{"(2, 1, 1, 53, 1)"});
    g.events.clear();
    Click(area, outside);
    g.GetCellData(1, 1, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "1.000000");
    EXPECT_TRUE(g.events.empty());

    g.SetCellText(1, 1, "T");
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(area, &space);
    g.GetCellData(1, 1, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "0.000000");
    EXPECT_EQ(g.events, std::vector<std::string>{"(2, 1, 1, 53, 0)"});
    // Read-only cells ignore both.
    g.events.clear();
    g.GetCellData(1, 1, &cell);
    cell.SetReadOnly(1);
    g.SetCell(1, 1, &cell);
    QCoreApplication::sendEvent(area, &space);
    Click(area, inside);
    g.GetCellData(1, 1, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "0.000000");
    EXPECT_TRUE(g.events.empty());
}

TEST(PercentBar, BandsAndValue)
{
    CCellGrid g;
    CPercentBarCellType bar;
    g.AddCellType(&bar);
    CGridCell cell;
    cell.SetText("70");
    const int W = 200, H = 24;
    const QImage img = DrawCell(g, &bar, cell, W, H);
    // Inner: right and bottom grid lines; bar from y 4 to inner bottom - 4.
    const int iw = W - 1, y = 5;
    // iw is 199, so the points are x 51, 121 and 171, while a value of 70 ends the bar at about
    // 139: the first lies in the green band, the second in the yellow, the third beyond the bar.
    EXPECT_EQ(Ref(img.pixel(iw * 25 / 100 + 2, y)), RGB(0, 128, 0));
    EXPECT_EQ(Ref(img.pixel(iw * 60 / 100 + 2, y)), RGB(255, 255, 0));
    EXPECT_EQ(Ref(img.pixel(iw * 85 / 100 + 2, y)), plat::GetSysColor(COLOR_WINDOW));
    CGridCell full, hundred;
    full.SetText("150");
    hundred.SetText("100");
    const QImage over = DrawCell(g, &bar, full, W, H);
    EXPECT_EQ(over, DrawCell(g, &bar, hundred, W, H)); // "% 100", full
    EXPECT_EQ(Ref(over.pixel(iw * 95 / 100, y)), RGB(255, 0, 0));
    // Bands that stop short of 100 leave the gap in the background.
    ASSERT_EQ(bar.SetBandCount(2), 0);
    // After the change to two bands the last one ends at 50, not at 100.
    EXPECT_EQ(bar.GetBandLimit(1), 50);
    EXPECT_EQ(bar.GetBandColor(1), RGB(155, 0, 0));
    // With the last band ending at 80, even a value of 100 leaves x 179 unpainted.
    EXPECT_EQ(bar.SetBandLimit(1, 80), 0);
    const QImage gap = DrawCell(g, &bar, hundred, W, H);
    EXPECT_EQ(Ref(gap.pixel(iw * 90 / 100, y)), plat::GetSysColor(COLOR_WINDOW));
    ASSERT_EQ(bar.SetBandLimit(0, 40), 0);
    // Band 0 ends at 40 and band 1 at 80 here. 101 and -1 are outside 0 to 100, band 2 does not
    // exist, and 40 and 30 are refused for band 1 because it must end above band 0. The result is
    // 1 for a refusal and 0 for success.
    struct {
        int band, pct, result;
    } limits[] = {{0, 101, 1}, {0, -1, 1}, {2, 50, 1}, {1, 40, 1}, {1, 30, 1}, {1, 100, 0}};
    for (const auto& l : limits)
        EXPECT_EQ(bar.SetBandLimit(l.band, l.pct), l.result) << l.band << " " << l.pct;
    EXPECT_EQ(bar.SetBandCount(0), 1);
    EXPECT_EQ(bar.SetBandCount(101), 1);
    EXPECT_EQ(bar.GetBandCount(), 2);
    EXPECT_EQ(bar.SetBandColor(2, 0), 1);
}

// A grid with one drop list at column 1, row 2, made current. The label holds the choices, one to
// a line, and the text holds the current value. The font of height 14 fixes the item height that
// the geometry checks use.
struct DropSheet {
    EventSpy g;
    CFont font;
    DropSheet()
    {
        font.CreateFont(14, 400, "DejaVu Sans");
        g.SetDefaultFont(&font);
        g.SetColumnCount(3);
        g.SetRowCount(10);
        g.SetCellType(1, 2, 1);
        g.SetCellLabel(1, 2, "High\nNormal\nLow\nZero\n");
        g.SetCellText(1, 2, "Normal");
        ShowGrid(g, 400, 400);
        g.GotoCell(1, 2);
    }
    CDropListCellType* Type() { return static_cast<CDropListCellType*>(g.GetCellType(1)); }
};

TEST(DropList, OpensUnderTheCell)
{
    DropSheet d;
    ASSERT_EQ(d.Type()->OpenList(), 0);
    CDropListBox* list = d.Type()->GetListBox();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 4);
    RECT rc;
    d.g.GetCellRect(1, 2, &rc);
    // The list is as wide as the cell, set 10 pixels to the right, and has one item's height more
    // than its four items need: 5 * 14 + 2 = 72.
    EXPECT_EQ(list->geometry(), QRect(rc.left + 10, rc.bottom, rc.right - rc.left, 5 * 14 + 2));
    EXPECT_EQ(list->visualItemRect(list->item(1)).height(), 14);
    EXPECT_EQ(d.g.events, std::vector<std::string>{"(1, 1, 2, 100, 4)"});
    EXPECT_EQ(d.Type()->OpenList(), 1); // already open
    list->Close();
    EXPECT_FALSE(list->isVisible());

    // Twenty lettered lines end in a line feed; the last piece has none and is left out, so the
    // count is 20. The height stops at 16 * 14 + 2 = 226, less than the twenty items need.
    d.g.SetCellLabel(1, 2, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nq\nr\ns\nt\nlast without a line feed");
    ASSERT_EQ(d.Type()->OpenList(), 0);
    EXPECT_EQ(list->count(), 20);
    EXPECT_EQ(list->height(), 16 * 14 + 2);
    list->Close();
}

TEST(DropList, ChoiceStoredOnlyWhenTheGridAgrees)
{
    for (int answer : {0, 1}) {
        DropSheet d;
        // Set before the choice, as ChooseSelection asks the grid through CellTypeEvent. Whatever
        // the answer, the event is sent, the list closes and its column goes back to -1; only the
        // text depends on it.
        d.g.answer101 = answer;
        ASSERT_EQ(d.Type()->OpenList(), 0);
        CDropListBox* list = d.Type()->GetListBox();
        list->setCurrentRow(2);
        list->ChooseSelection();
        CGridCell cell;
        d.g.GetCellData(1, 2, &cell);
        EXPECT_STREQ(cell.GetTextPtr(), answer ? "Low" : "Normal");
        EXPECT_EQ(d.g.events.back(), "(1, 1, 2, 101, Low)");
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(d.Type()->GetListColumn(), -1);
    }
}

// Real clicks through the window, as the mouse gives them: one opens the list, one on an item
// chooses it, and the cell the list was opened for stays current.
TEST(DropList, AClickOnAnItemChoosesIt)
{
    DropSheet d;
    QApplication::setActiveWindow(&d.g);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.g));
    QWidget* area = &d.g.GetCellArea();
    RECT rc;
    d.g.GetCellRect(1, 2, &rc);
    // Clicks go to the native window, not to a widget, so Qt itself finds the widget under the
    // point as it does for a real mouse.
    QWindow* win = d.g.windowHandle();
    auto inWindow = [&](QWidget* w, QPoint p) { return w->mapTo(&d.g, p); };
    QTest::mouseClick(win, Qt::LeftButton, {}, inWindow(area, QPoint(rc.right - 4, rc.top + 5)));
    CDropListBox* list = d.Type()->GetListBox();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible()) << "the list closed on the click that opened it";
    const QRect low = list->visualItemRect(list->item(2));
    QTest::mouseClick(win, Qt::LeftButton, {}, inWindow(list->viewport(), low.center()));
    EXPECT_FALSE(list->isVisible());
    CGridCell cell;
    d.g.GetCellData(1, 2, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "Low");
    EXPECT_EQ(d.g.events.back(), "(1, 1, 2, 101, Low)");
    EXPECT_EQ(d.g.GetCurrentColumn(), 1);
    EXPECT_EQ(d.g.GetCurrentRow(), 2);
    EXPECT_EQ(d.Type()->GetListColumn(), -1);
    // The keys still choose: Enter opens, Down selects the first item, Enter takes it.
    QTest::keyClick(area, Qt::Key_Return);
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    d.g.GetCellData(1, 2, &cell);
    EXPECT_STREQ(cell.GetTextPtr(), "High");
}

TEST(PushButton, ReleaseOnTheButtonSendsOnce)
{
    EventSpy g;
    CButtonCellType button;
    const int t = g.AddCellType(&button);
    g.SetColumnCount(3);
    g.SetRowCount(3);
    g.SetColumnWidth(1, 120);
    g.SetCellType(1, 1, t);
    ShowGrid(g, 400, 200);
    RECT rc;
    g.GetCellRect(1, 1, &rc);
    QWidget* area = &g.GetCellArea();
    const QPoint on(rc.right - 4, rc.top + 8);
    Click(area, on);
    EXPECT_EQ(g.events, std::vector<std::string>{plat::Format("(%d, 1, 1, 100, 0)", t)});
    EXPECT_FALSE(button.IsPressed());
    // Dragged off before the release: nothing.
    g.events.clear();
    Send(area, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(button.IsPressed());
    // In a Qt move event no button is the cause, but the left one is listed as held. Leaving the
    // button raises it, and the release there sends nothing.
    Send(area, QEvent::MouseMove, QPoint(rc.left + 5, rc.top + 8), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(button.IsPressed());
    Send(area, QEvent::MouseButtonRelease, QPoint(rc.left + 5, rc.top + 8), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(g.events.empty());
}

// Notes whether the button still counts as pressed at the moment its event arrives, then records
// the event as EventSpy does. button must be set before the first event, as it is used without a
// null check.
struct CodeState : EventSpy {
    bool pressedSeen = false;
    CButtonCellType* button = nullptr;
    int CellTypeEvent(int t, int c, long r, int code, LPARAM p) override
    {
        pressedSeen = button->IsPressed();
        return EventSpy::CellTypeEvent(t, c, r, code, p);
    }
};

TEST(PushButton, RaisedAgainBeforeItsOwnerActs)
{
    CodeState g;
    CButtonCellType button;
    g.button = &button;
    const int t = g.AddCellType(&button);
    g.SetColumnCount(2);
    g.SetRowCount(2);
    g.SetCellType(0, 0, t);
    ShowGrid(g, 300, 100);
    Click(&g.GetCellArea(), QPoint(70, 8));
    // pressedSeen starts as false, so the count must first prove that the event came.
    ASSERT_EQ(g.events.size(), 1u);
    EXPECT_FALSE(g.pressedSeen);
}

TEST(Spin, EachPressSendsOnceAndTheInnerRectangleCounts)
{
    EventSpy g;
    CSpinCellType spin;
    const int t = g.AddCellType(&spin);
    g.SetColumnCount(2);
    g.SetRowCount(2);
    g.SetCellType(0, 1, t);
    ShowGrid(g, 300, 100);
    RECT rc;
    g.GetCellRect(0, 1, &rc);
    QWidget* area = &g.GetCellArea();
    const QPoint upper(rc.right - 3, rc.top + 2), lower(rc.right - 3, rc.bottom - 3);
    // Five mouse events give two strings: a press sends at once, the move and the releases add
    // nothing, and a double click counts as a second press. Code 16 is the upper half and 17 the
    // lower.
    Send(area, QEvent::MouseButtonPress, upper, Qt::LeftButton, Qt::LeftButton);
    Send(area, QEvent::MouseMove, upper, Qt::NoButton, Qt::LeftButton);
    Send(area, QEvent::MouseButtonRelease, upper, Qt::LeftButton, Qt::NoButton);
    Send(area, QEvent::MouseButtonDblClick, lower, Qt::LeftButton, Qt::LeftButton);
    Send(area, QEvent::MouseButtonRelease, lower, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(g.events, (std::vector<std::string>{plat::Format("(%d, 0, 1, 16, 0)", t), plat::Format("(%d, 0, 1, 17, 0)", t)}));
    // The 20-pixel row is 19 high inside its grid line: the halves meet at 9, and the line itself is no button.
    struct {
        // Offsets from the cell's right and top edges. 19 / 2 is 9, so dy 8 is still the upper
        // half. dx -1 and dy 19 hit the grid lines, the last case lies left of the buttons, and an
        // empty code means that no event may come.
        int dx, dy;
        const char* code;
    } cases[] = {{-3, 8, "16"}, {-3, 9, "17"}, {-3, 18, "17"}, {-1, 5, ""}, {-3, 19, ""}, {-spin.GetButtonWidth() - 2, 5, ""}};
    for (const auto& c : cases) {
        g.events.clear();
        Click(area, QPoint(rc.right + c.dx, rc.top + c.dy));
        const std::string want = *c.code ? plat::Format("(%d, 0, 1, %s, 0)", t, c.code) : "";
        EXPECT_EQ(g.events.empty() ? std::string() : g.events.front(), want) << c.dx << "," << c.dy;
    }
    RECT e = rc;
    EXPECT_EQ(spin.AdjustEditRect(&e), 1);
    EXPECT_EQ(e.right, rc.right - spin.GetButtonWidth() - 1);
}

TEST(DropList, AfterEscapeTheNextButtonPressOnlyResets)
{
    DropSheet d;
    RECT rc;
    d.g.GetCellRect(1, 2, &rc);
    POINT onButton{rc.right - 3, rc.top + 5};
    ASSERT_TRUE(d.Type()->OnLeftButton(1, 2, TRUE, &rc, &onButton));
    CDropListBox* list = d.Type()->GetListBox();
    ASSERT_TRUE(list->isVisible());
    ASSERT_TRUE(list->hasFocus());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &esc);
    EXPECT_FALSE(list->isVisible());
    // -2 marks a list closed by Escape, -1 one that is closed and ready. The next press only turns
    // -2 into -1 and returns false, and the press after that opens the list again.
    EXPECT_EQ(d.Type()->GetListColumn(), -2);
    EXPECT_FALSE(d.Type()->OnLeftButton(1, 2, TRUE, &rc, &onButton));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(d.Type()->GetListColumn(), -1);
    EXPECT_TRUE(d.Type()->OnLeftButton(1, 2, TRUE, &rc, &onButton));
    EXPECT_TRUE(list->isVisible());
    list->Close();
}

} // namespace
