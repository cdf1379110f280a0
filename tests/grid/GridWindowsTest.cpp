#include "GridPaintSupport.h"
#include "GridSpy.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RectSpy : CCellGrid {
    RECT cells, vbar, hbar;
    int layouts = 0;
    void AdjustChildRects(RECT* c, RECT*, RECT*, RECT*, RECT* v, RECT* h, RECT*) override
    {
        cells = *c;
        vbar = *v;
        hbar = *h;
        ++layouts;
    }
};

struct LayoutCase {
    const char* name;
    std::vector<int> widths;
    long rows;
    bool hbar;
    bool vbar;
};

class GridLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GridLayout, BarsShowWhenContentDoesNotFit)
{
    const LayoutCase& p = GetParam();
    RectSpy g;
    g.resize(400, 300);
    g.SetColumnCount(static_cast<int>(p.widths.size()));
    for (size_t i = 0; i < p.widths.size(); ++i)
        g.SetColumnWidth(static_cast<int>(i), p.widths[i]);
    g.SetRowCount(p.rows);
    g.LayoutChildren();
    const int H = g.GetSheet()->m_nHScrollHeight;
    const int V = g.GetSheet()->m_nVScrollWidth;
    EXPECT_EQ(g.cells.left, 40);
    EXPECT_EQ(g.cells.top, 20);
    EXPECT_EQ(g.cells.right, 400 - (p.vbar ? V : 0)) << p.name;
    EXPECT_EQ(g.cells.bottom, 300 - (p.hbar ? H : 0)) << p.name;
    EXPECT_EQ(g.hbar.bottom - g.hbar.top, p.hbar ? H : 0) << p.name;
    EXPECT_EQ(g.vbar.right - g.vbar.left, p.vbar ? V : 0) << p.name;
    EXPECT_EQ(g.GetHScrollBar().geometry().height(), p.hbar ? H : 0) << p.name;
    EXPECT_EQ(g.GetCellArea().geometry(), QRect(40, 20, g.cells.right - 40, g.cells.bottom - 20)) << p.name;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, GridLayout,
    ::testing::Values(LayoutCase{"four_90", {90, 90, 90, 90}, 3, true, false},
                      LayoutCase{"four_89", {89, 89, 89, 89}, 3, false, false},
                      LayoutCase{"four_91", {91, 91, 91, 91}, 3, true, false},
                      LayoutCase{"fit_only_without_vbar", {87, 87, 87, 87}, 3, false, false},
                      LayoutCase{"rows_exact", {50}, 14, false, true},
                      LayoutCase{"rows_pass", {50}, 15, false, true},
                      LayoutCase{"rows_fit", {50}, 13, false, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// A 5 x 30 sheet whose every cell draws through the probe, shown 400 x 300.
struct ProbeSheet {
    SpyGrid g;
    ProbeType probe;
    int type = 0;
    explicit ProbeSheet(bool join = true)
    {
        type = g.AddCellType(&probe);
        g.SetColumnCount(5);
        g.SetRowCount(30);
        for (long r = 0; r < 30; ++r)
            for (int c = 0; c < 5; ++c) {
                g.SetCellType(c, r, type);
                g.SetCellText(c, r, "x");
            }
        if (join)
            g.JoinCells(1, 1, 2, 2);
        ShowGrid(g, 400, 300);
    }
    int VisibleRows() const
    {
        const CGridSheet* s = const_cast<SpyGrid&>(g).GetSheet();
        return (s->m_nCellAreaHeight + 19) / 20;
    }
};

TEST(GridPaint, FullPaintDrawsEachVisibleCellOnce)
{
    ProbeSheet p;
    p.probe.Reset();
    p.g.RedrawAll();
    const int rows = p.VisibleRows();
    // Five columns of 75 pass the 360-pixel area: all five show; the joined block draws once, at its origin.
    EXPECT_EQ(p.probe.total, 5 * rows - 3);
    for (const auto& [cell, n] : p.probe.draws)
        EXPECT_EQ(n, 1) << cell.first << "," << cell.second;
    EXPECT_EQ(p.probe.draws.count({2, 2}), 0u);
    EXPECT_EQ(p.probe.draws.count({1, 1}), 1u);
    EXPECT_EQ(p.g.GetSheet()->m_nLastVisibleRow, rows - 1);
}

TEST(GridPaint, JoinedHeadingDrawsOnceOverItsColumns)
{
    ProbeSheet p;
    for (int c = 0; c < 5; ++c)
        p.g.SetCellType(c, -1, p.type);
    p.g.JoinCells(1, -1, 3, -1);
    p.g.SetCellText(1, -1, "Service Ports");
    p.probe.Reset();
    p.g.GetTopHeading().Refresh();
    EXPECT_EQ(p.probe.total, 3);
    EXPECT_EQ(p.probe.draws[std::make_pair(1, -1L)], 1);
    EXPECT_EQ(p.probe.draws.count({2, -1}), 0u);
    // Scrolled under two locked columns, the block is cut at the locked edge.
    p.g.SetLockedColumns(1);
    p.g.SetCellBackColor(1, -1, RGB(255, 0, 0));
    p.g.SetLeftColumn(2);
    p.g.GetTopHeading().Refresh();
    const QImage& img = p.g.GetTopHeading().GetBacking();
    EXPECT_NE(Ref(img.pixel(30, 10)), RGB(255, 0, 0));
    EXPECT_EQ(Ref(img.pixel(100, 10)), RGB(255, 0, 0));
}

TEST(GridPaint, CursorMoveDrawsTheTwoCells)
{
    ProbeSheet p;
    p.g.GotoCell(0, 5);
    p.probe.Reset();
    p.g.GotoCell(3, 6);
    EXPECT_EQ(p.probe.total, 2);
    EXPECT_EQ(p.probe.draws[std::make_pair(0, 5L)], 1);
    EXPECT_EQ(p.probe.draws[std::make_pair(3, 6L)], 1);
}

TEST(GridPaint, OneRowScrollDrawsTheStripAndTheCurrentCell)
{
    ProbeSheet p;
    p.g.GotoCell(0, 5);
    const long oldLast = p.g.GetSheet()->m_nLastVisibleRow;
    p.probe.Reset();
    p.g.SetTopRow(1);
    const long newLast = p.g.GetSheet()->m_nLastVisibleRow;
    EXPECT_EQ(newLast, oldLast + 1);
    EXPECT_EQ(p.probe.total, 5 * static_cast<int>(newLast - oldLast + 1) + 1);
    EXPECT_EQ(p.probe.draws[std::make_pair(0, 5L)], 1);
    // What scrolling left on the screen is what a full paint draws.
    const QImage scrolled = p.g.GetCellArea().GetBacking().copy();
    p.g.RedrawAll();
    EXPECT_EQ(scrolled, p.g.GetCellArea().GetBacking());
}

struct ScrollCase {
    const char* name;
    int lockedCols;
    long lockedRows;
    int left;
    long top;
};

class GridScrollPaint : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(GridScrollPaint, IncrementalEqualsFull)
{
    const ScrollCase& c = GetParam();
    SpyGrid g;
    g.SetColumnCount(12);
    g.SetRowCount(60);
    for (long r = 0; r < 60; ++r)
        for (int col = 0; col < 12; ++col) {
            g.SetCellText(col, r, plat::Format("%d:%ld", col, r).c_str());
            g.SetCellBackColor(col, r, RGB((col * 40) & 255, (r * 9) & 255, 200));
        }
    g.JoinCells(2, 3, 3, 4);
    g.SetCellBackColor(2, 3, RGB(255, 0, 0));
    g.SetLockedColumns(c.lockedCols);
    g.SetLockedRows(c.lockedRows);
    ShowGrid(g, 500, 360);
    g.GotoCell(5, 7);
    Pump();
    g.SetLeftColumn(c.left);
    Pump();
    g.SetTopRow(c.top);
    g.GotoCell(6, c.top + 1);
    const QImage inc = g.GetCellArea().GetBacking().copy();
    // The window shows what the grid drew: scrolled pixels and the cells sent after them.
    EXPECT_EQ(OnScreen(&g.GetCellArea()), inc) << c.name;
    g.RedrawAll();
    EXPECT_EQ(inc, g.GetCellArea().GetBacking()) << c.name;
    if (c.lockedCols > 0 && c.left > 3) {
        // The red block scrolled under the locked column never paints over it.
        RECT block;
        g.GetCellRect(2, 3, &block);
        const int y = (block.top + block.bottom) / 2;
        for (int x = 0; x < g.GetSheet()->m_nLockedWidth; ++x)
            EXPECT_NE(Ref(inc.pixel(x, y)), RGB(255, 0, 0)) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, GridScrollPaint,
                         ::testing::Values(ScrollCase{"plain_down", 0, 0, 0, 2}, ScrollCase{"plain_right", 0, 0, 2, 0},
                                           ScrollCase{"plain_both", 0, 0, 1, 3},
                                           ScrollCase{"locked_right", 1, 0, 4, 0},
                                           ScrollCase{"locked_down", 0, 2, 0, 3},
                                           ScrollCase{"locked_both_ways", 1, 2, 4, 5}),
                         [](const ::testing::TestParamInfo<ScrollCase>& i) { return std::string(i.param.name); });

TEST(GridGeometry, HitTestAndCellRectangles)
{
    SpyGrid g;
    g.SetColumnCount(4);
    g.SetRowCount(3);
    g.JoinCells(1, 1, 2, 2);
    ShowGrid(g, 600, 300);
    struct {
        POINT pt;
        int col;
        long row;
        int result;
    } cases[] = {
        {{10, 10}, 0, 0, 0},   {{80, 25}, 1, 1, 0},  {{160, 50}, 1, 1, 0}, // inside the block: its origin
        {{301, 10}, -1, 0, 1}, {{10, 61}, 0, -1, 1}, {{299, 59}, 3, 2, 0},
    };
    for (const auto& c : cases) {
        int col = 7;
        long row = 7;
        EXPECT_EQ(g.HitTest(c.pt, &col, &row), c.result) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(col, c.col) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(row, c.row) << c.pt.x << "," << c.pt.y;
    }
    RECT rc;
    ASSERT_EQ(g.GetCellRect(2, 2, &rc), 0);
    EXPECT_EQ(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top), QRect(75, 20, 150, 40));
    EXPECT_EQ(g.GetCellRect(4, 0, &rc), 1);
    EXPECT_EQ(g.GetCellRect(0, 3, &rc), 1);
    ASSERT_EQ(g.GetCellRect(1, -1, &rc), 0); // the heading cell, in the top heading
    EXPECT_EQ(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top), QRect(75, 0, 75, 20));
}

TEST(GridScrollBars, ScaledRangeAndThumbRelease)
{
    SpyGrid g;
    g.SetColumnCount(2);
    ShowGrid(g, 300, 300);
    const int H = g.GetSheet()->m_nCellAreaHeight;
    // Uniform 20-pixel rows: the largest top row is count - (H / 20 + 1) + 1.
    g.SetRowCount(2000 + H / 20);
    g.LayoutChildren();
    ASSERT_EQ(g.GetMaxTopRow(), 2000) << H;
    CGridVScrollBar& bar = g.GetVScrollBar();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 1000);
    EXPECT_GT(bar.width(), 0);
    bar.setSliderDown(true);
    bar.setSliderPosition(500);
    EXPECT_EQ(g.GetTopRow(), 0); // tracking mode 0: the view follows on release
    bar.setSliderDown(false);
    EXPECT_EQ(g.GetTopRow(), 1000);
    EXPECT_EQ(bar.value(), 500);
    g.SetRowCount(300);
    g.LayoutChildren();
    EXPECT_EQ(bar.maximum(), g.GetMaxTopRow());
    EXPECT_EQ(g.GetTopRow(), g.GetMaxTopRow()); // pulled back within the smaller sheet
    g.SetTopRow(0);
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g.GetTopRow(), 1);
    EXPECT_EQ(bar.value(), 1);
}

struct PageCase {
    const char* name;
    int how;
    long from;
    long top;
};

class GridPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(GridPages, RowsOf22In200)
{
    const PageCase& c = GetParam();
    SpyGrid g;
    g.SetColumnCount(2);
    g.SetDefaultRowHeight(22);
    g.SetRowCount(100);
    g.SetArea(300, 200);
    g.SetTopRow(c.from);
    EXPECT_EQ(g.ScrollRows(c.how), 0);
    EXPECT_EQ(g.GetTopRow(), c.top) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Pages, GridPages,
                         ::testing::Values(PageCase{"down_from_0", 3, 0, 9}, PageCase{"up_from_9", 2, 9, 0},
                                           PageCase{"line_down", 1, 4, 5}, PageCase{"line_up", 0, 4, 3},
                                           PageCase{"first", 4, 30, 0}, PageCase{"last", 5, 0, 91}),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

TEST(GridPages, ColumnsPageToTheFirstColumnNotShown)
{
    SpyGrid g;
    g.SetColumnCount(20);
    g.SetRowCount(5);
    g.SetArea(300, 100);
    EXPECT_EQ(g.ScrollColumns(3), 0);
    EXPECT_EQ(g.GetLeftColumn(), 4); // columns 0..3 filled the 300 pixels
    EXPECT_EQ(g.ScrollColumns(2), 0);
    EXPECT_EQ(g.GetLeftColumn(), 0);
    EXPECT_EQ(g.MoveRow(3), 0);
    EXPECT_EQ(g.GetCurrentRow(), 4);
    EXPECT_EQ(g.MoveColumn(5), 0);
    EXPECT_EQ(g.GetCurrentColumn(), 19);
}

TEST(GridMouse, WheelNotchesAccumulate)
{
    SpyGrid g;
    g.SetColumnCount(2);
    g.SetRowCount(100);
    g.SetArea(300, 200);
    g.SetTopRow(10);
    g.GetCellArea().OnWheel(-120);
    EXPECT_EQ(g.GetTopRow(), 13);
    g.GetCellArea().OnWheel(-60);
    EXPECT_EQ(g.GetTopRow(), 13);
    g.GetCellArea().OnWheel(-60);
    EXPECT_EQ(g.GetTopRow(), 16);
    g.GetCellArea().OnWheel(240);
    EXPECT_EQ(g.GetTopRow(), 10);
}

TEST(GridMouse, UniformRowsFollowTheDraggedEdge)
{
    struct Sized : SpyGrid {
        std::vector<int> resized;
        void RowResized(long, int* h) override { resized.push_back(*h); }
    };
    for (int target : {100, 1}) {
        Sized g;
        g.SetColumnCount(2);
        g.SetRowCount(70000);
        g.SetRowHeight(0, 39);
        ShowGrid(g, 300, 400);
        QWidget* side = &g.GetSideHeading();
        Send(side, QEvent::MouseButtonPress, QPoint(10, 78), Qt::LeftButton, Qt::LeftButton);
        Send(side, QEvent::MouseMove, QPoint(10, target), Qt::NoButton, Qt::LeftButton);
        Send(side, QEvent::MouseButtonRelease, QPoint(10, target), Qt::LeftButton, Qt::NoButton);
        if (target == 100)
            EXPECT_EQ(g.GetRowHeight(12345), 50);
        else
            EXPECT_GE(g.GetRowHeight(12345), 1);
        ASSERT_EQ(g.resized.size(), 1u);
    }
}

TEST(GridMouse, ColumnEdgeDragAndBestFit)
{
    SpyGrid g;
    g.SetColumnCount(3);
    g.SetRowCount(4);
    g.SetCellText(1, 2, "a rather long text for the column");
    ShowGrid(g, 500, 200);
    QWidget* top = &g.GetTopHeading();
    // The edge between columns 1 and 2 lies at 150.
    Send(top, QEvent::MouseButtonPress, QPoint(150, 10), Qt::LeftButton, Qt::LeftButton);
    const QImage before = g.GetCellArea().GetBacking().copy();
    Send(top, QEvent::MouseMove, QPoint(100, 10), Qt::NoButton, Qt::LeftButton);
    // While dragging, a dotted tracker over the cells marks the new edge; the cells wait for the release.
    const QImage tracking = g.GetCellArea().GetBacking().copy();
    int changed = 0, off = 0;
    for (int y = 0; y < tracking.height(); ++y)
        for (int x = 0; x < tracking.width(); ++x)
            if (tracking.pixel(x, y) != before.pixel(x, y))
                (x == 99 || x == 100 ? changed : off) += 1;
    EXPECT_GT(changed, tracking.height() / 2);
    EXPECT_EQ(off, 0);
    Send(top, QEvent::MouseButtonRelease, QPoint(100, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(g.GetColumnWidth(1), 25);
    const QImage after = g.GetCellArea().GetBacking().copy();
    g.RedrawAll();
    EXPECT_EQ(after, g.GetCellArea().GetBacking()); // no tracker left behind
    // Past the left edge the column closes; its edge then belongs to it and opens it again.
    Send(top, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    Send(top, QEvent::MouseMove, QPoint(20, 10), Qt::NoButton, Qt::LeftButton);
    Send(top, QEvent::MouseButtonRelease, QPoint(20, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(g.GetColumnWidth(1), 0);
    // A double-click on the edge fits the column, and the release that follows keeps it.
    Send(top, QEvent::MouseButtonPress, QPoint(75, 10), Qt::LeftButton, Qt::LeftButton);
    Send(top, QEvent::MouseButtonRelease, QPoint(75, 10), Qt::LeftButton, Qt::NoButton);
    Send(top, QEvent::MouseButtonDblClick, QPoint(75, 10), Qt::LeftButton, Qt::LeftButton);
    Send(top, QEvent::MouseButtonRelease, QPoint(75, 10), Qt::LeftButton, Qt::NoButton);
    CDC dc(g.font());
    const int fit = dc.GetTextExtent("a rather long text for the column").cx + 6 + 2;
    EXPECT_EQ(g.GetColumnWidth(1), fit);
}

TEST(GridKeys, CodesAndCharactersReachTheGrid)
{
    struct Keys : SpyGrid {
        std::vector<UINT> keys, chars;
        void KeyPressed(UINT* k, BOOL) override
        {
            keys.push_back(*k);
            *k = 0; // no navigation
        }
        void CharTyped(UINT* c, BOOL) override { chars.push_back(*c); }
    } g;
    g.SetColumnCount(3);
    g.SetRowCount(3);
    ShowGrid(g, 300, 200);
    struct {
        Qt::Key key;
        QString text;
        UINT code;
        std::vector<UINT> chars;
    } cases[] = {
        {Qt::Key_Return, "\r", 13, {13}},   {Qt::Key_Escape, "\x1b", 27, {27}},   {Qt::Key_Tab, "\t", 9, {9}},
        {Qt::Key_Space, " ", 32, {32}},     {Qt::Key_PageUp, "", 33, {}},         {Qt::Key_PageDown, "", 34, {}},
        {Qt::Key_End, "", 35, {}},          {Qt::Key_Home, "", 36, {}},           {Qt::Key_Left, "", 37, {}},
        {Qt::Key_Up, "", 38, {}},           {Qt::Key_Right, "", 39, {}},          {Qt::Key_Down, "", 40, {}},
        {Qt::Key_Delete, "\x7f", 46, {}},   {Qt::Key_A, "a", 'A', {'a'}},         {Qt::Key_Backspace, "\b", 8, {8}},
        {Qt::Key_A, QString(QChar(0x01)), 'A', {}}, // Ctrl+A: no character
        {Qt::Key_unknown, QString::fromUtf8("\xc3\xa9"), 0, {0xe9}},
    };
    for (const auto& c : cases) {
        g.keys.clear();
        g.chars.clear();
        QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QCoreApplication::sendEvent(&g.GetCellArea(), &e);
        EXPECT_EQ(g.keys, c.code ? std::vector<UINT>{c.code} : std::vector<UINT>{}) << c.code;
        EXPECT_EQ(g.chars, c.chars) << c.code;
    }
}

TEST(GridPaint, DoubleBufferBitmapFollowsTheArea)
{
    SpyGrid g;
    g.SetColumnCount(3);
    g.SetRowCount(3);
    g.SetArea(0, 100);
    EXPECT_EQ(g.SetDoubleBuffer(1), 0);
    ASSERT_NE(g.GetCellArea().GetOffscreen(), nullptr);
    EXPECT_EQ(g.GetCellArea().GetOffscreen()->GetSize().cx, 1);
    EXPECT_EQ(g.GetDoubleBuffer(), 1);
    // Painting through the bitmap gives what direct painting gives.
    CCellGrid a, b;
    for (CCellGrid* x : {&a, &b}) {
        x->SetColumnCount(4);
        x->SetRowCount(20);
        for (long r = 0; r < 20; ++r)
            x->SetCellText(r % 4, r, "text");
        ShowGrid(*x, 400, 300);
    }
    // Neither shows a focus frame, so the two images can be compared.
    a.GetCellArea().clearFocus();
    b.GetCellArea().clearFocus();
    b.SetDoubleBuffer(1);
    a.RedrawAll();
    b.RedrawAll();
    EXPECT_EQ(a.GetCellArea().GetBacking(), b.GetCellArea().GetBacking());
    b.SetTopRow(2);
    a.SetTopRow(2);
    EXPECT_EQ(a.GetCellArea().GetBacking(), b.GetCellArea().GetBacking());
}

TEST(GridPaint, HiddenGridNeverPaintsButKeepsItsView)
{
    ProbeType probe;
    SpyGrid g;
    const int t = g.AddCellType(&probe);
    g.SetColumnCount(3);
    g.SetRowCount(40);
    for (long r = 0; r < 40; ++r)
        g.SetCellType(0, r, t);
    g.SetArea(300, 100);
    g.GotoRow(20);
    g.RedrawAll();
    EXPECT_EQ(probe.total, 0);
    // The last visible row follows the scroll without a paint: rows 16..20 fill 100 pixels.
    EXPECT_EQ(g.GetTopRow(), 16);
    EXPECT_EQ(g.GetSheet()->m_nLastVisibleRow, 21);
    g.Clear();
    EXPECT_EQ(g.GotoRow(21), 0);
    EXPECT_EQ(g.Only({"allow scroll"}), (Log{"allow scroll 0,16>0,21"}));
}

} // namespace
