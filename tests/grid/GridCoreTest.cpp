/*
 * Exercises the grid through its public calls and its sheet's raw fields, and compares
 * notifications as exact text. SpyGrid records each callback in a log, which a test clears after
 * its setup so that the expected list holds just the step under test. Range and refusal checks
 * take a Snapshot before and after an action and compare the two, since a refusal must leave the
 * sheet untouched. Expected positions come from the default cell size of 75 by 20 pixels and the
 * area a test sets. The grid is a Qt widget, so a QApplication has to exist before the first one
 * is built.
 */
#include "GridSpy.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <tuple>

namespace {

// Everything a refused operation must leave as it was.
struct SheetState {
    std::vector<int> widths;
    std::vector<int> heights;
    std::vector<int> headRows, headCols;
    long rows, cur_row, me_row, top, locked_rows, max_top;
    int cols, cur_col, me_col, left, locked_cols, def_w, def_h, top_h, side_w, sheets, sheet;
    BOOL uniform;
    // Returns references, so comparing copies no vectors, but the result must not outlive the
    // object. A field left out of this list would be held in the state and never compared, so a
    // new field has to be added here as well as in Snapshot.
    auto Tie() const
    {
        return std::tie(widths, heights, headRows, headCols, rows, cur_row, me_row, top, locked_rows, max_top, cols,
                        cur_col, me_col, left, locked_cols, def_w, def_h, top_h, side_w, sheets, sheet, uniform);
    }
    bool operator==(const SheetState& o) const { return Tie() == o.Tie(); }
};

// Reads the fields of the current sheet directly instead of going through getters that might
// adjust a value. Each scalar of SheetState starts uninitialised, so every one must be assigned
// here or the comparison reads garbage. Cell contents and joins are not captured, so a change to
// those alone does not show up.
SheetState Snapshot(CCellGrid& g)
{
    CGridSheet* s = g.GetSheet();
    SheetState st;
    for (const auto& c : s->m_columns)
        st.widths.push_back(c.width);
    st.heights = s->m_rowHeights;
    st.headRows = s->m_headingRowHeights;
    st.headCols = s->m_headingColumnWidths;
    st.rows = s->m_nRowCount;
    st.cur_row = s->m_nCurrentRow;
    st.me_row = s->m_nMovingEndRow;
    st.top = s->m_nTopRow;
    st.locked_rows = s->m_nLockedRows;
    st.max_top = s->m_nMaxTopRow;
    st.cols = s->m_nColumnCount;
    st.cur_col = s->m_nCurrentColumn;
    st.me_col = s->m_nMovingEndColumn;
    st.left = s->m_nLeftColumn;
    st.locked_cols = s->m_nLockedColumns;
    st.def_w = s->m_nDefaultColumnWidth;
    st.def_h = s->m_nDefaultRowHeight;
    st.top_h = s->m_nTopHeadingHeight;
    st.side_w = s->m_nSideHeadingWidth;
    st.sheets = g.GetSheetCount();
    st.sheet = g.GetCurrentSheetIndex();
    st.uniform = s->m_bUniformRowHeight;
    return st;
}

// Pins the state other tests start from: one sheet, no rows or columns, the cursor at -1,-1, and
// one heading row and one heading column. The pixel sums in later tests depend on the 75 by 20
// default cell.
TEST(CellGrid, NewGridState)
{
    CCellGrid g;
    EXPECT_EQ(g.GetSheetCount(), 1);
    EXPECT_EQ(g.GetRowCount(), 0);
    EXPECT_EQ(g.GetColumnCount(), 0);
    EXPECT_EQ(g.GetCurrentColumn(), -1);
    EXPECT_EQ(g.GetCurrentRow(), -1);
    EXPECT_EQ(g.GetDefaultColumnWidth(), 75);
    EXPECT_EQ(g.GetDefaultRowHeight(), 20);
    EXPECT_EQ(g.GetTopHeadingHeight(), 20);
    EXPECT_EQ(g.GetTopHeadingRowCount(), 1);
    EXPECT_EQ(g.GetSideHeadingWidth(), 40);
    EXPECT_EQ(g.GetSideHeadingColumnCount(), 1);
    EXPECT_STREQ(g.GetCellType(0)->GetName(), "Text Cell");
    EXPECT_STREQ(g.GetCellType(1)->GetName(), "Drop List Cell");
    EXPECT_STREQ(g.GetCellType(2)->GetName(), "Check Box Cell");
    EXPECT_EQ(g.GetCellType(3)->GetTypeIndex(), 3);
    EXPECT_EQ(g.GetCellType(3)->IsEditable(), FALSE);
    EXPECT_EQ(g.GetCellType(2)->IsEditable(), FALSE);
    EXPECT_EQ(g.GetCellType(2)->AllowsOverflow(), FALSE);
    EXPECT_EQ(g.GetCellType(4), g.GetCellType(0)); // an empty slot reads as the normal type
    EXPECT_EQ(g.GetCellType(-5), g.GetCellType(0));
    CCellType mine;
    // The built-in types fill slots 0 to 3, so the first added type gets 4. Adding it also tells
    // the type its index and its grid, and replaces the fallback to type 0 that slot 4 gave just
    // before.
    EXPECT_EQ(g.AddCellType(&mine), 4);
    EXPECT_EQ(mine.GetTypeIndex(), 4);
    EXPECT_EQ(mine.GetGrid(), &g);
    EXPECT_EQ(g.GetCellType(4), &mine);
    EXPECT_EQ(g.AddCellType(nullptr), -1);
}

// One row of the range table: an optional preparation, the call under test, and the code it must
// return, where 0 means accepted and other values tell the reasons for refusal apart.
struct RangeCase {
    const char* name;
    std::function<void(CCellGrid&)> setup;
    // Must return the grid's own result code, because the test decides from it whether the sheet
    // should have changed.
    std::function<int(CCellGrid&)> action;
    int result;
};

// Gives the index checks a small sheet whose last valid column and row are both 4, so 5 is the
// first value past the end.
void Sheet5x5(CCellGrid& g)
{
    g.SetColumnCount(5);
    g.SetRowCount(5);
}

class GridRange : public ::testing::TestWithParam<RangeCase> {};

// Checks both directions: a non-zero result must leave the snapshot equal, and a zero result must
// make it differ. The second half catches a setter that reports success without doing anything.
TEST_P(GridRange, RefusalsChangeNothing)
{
    SpyGrid g;
    const RangeCase& p = GetParam();
    // A nullptr in the table becomes an empty std::function, and calling that would throw, so it
    // is tested first. The snapshot is taken after the setup so that only the action's own effect
    // is compared.
    if (p.setup)
        p.setup(g);
    const SheetState before = Snapshot(g);
    const int res = p.action(g);
    EXPECT_EQ(res, p.result) << p.name;
    // A case that is accepted yet rightly changes nothing needs the word "same" in its name, which
    // switches off the check for a difference. Moving left from column 0 is such a case: it
    // returns 0 and the cursor stays.
    if (res != 0)
        EXPECT_TRUE(Snapshot(g) == before) << p.name << ": a refusal changed the sheet";
    else
        EXPECT_FALSE(Snapshot(g) == before && std::string(p.name).find("same") == std::string::npos)
            << p.name << ": an accepted change changed nothing";
}

using G = CCellGrid&;
// The cases sit in pairs around each limit, such as 1024 accepted and 1025 refused. Heading rows
// and columns are numbered -1, -2 and so on, so index 0 is refused, as is -2 when there is just
// one. Where a call can fail in several ways the codes differ: a bad heading row index gives 1, a
// bad height gives 2. An accepted case must alter something Snapshot captures, which a successful
// join would not.
INSTANTIATE_TEST_SUITE_P(
    Rules, GridRange,
    ::testing::Values(
        RangeCase{"columns 32000", nullptr, [](G g) { return g.SetColumnCount(32000); }, 0},
        RangeCase{"columns 32001", nullptr, [](G g) { return g.SetColumnCount(32001); }, 1},
        RangeCase{"columns -1", Sheet5x5, [](G g) { return g.SetColumnCount(-1); }, 1},
        RangeCase{"rows -1", Sheet5x5, [](G g) { return g.SetRowCount(-1); }, 1},
        RangeCase{"rows 0", Sheet5x5, [](G g) { return g.SetRowCount(0); }, 0},
        RangeCase{"default row height 0", nullptr, [](G g) { return g.SetDefaultRowHeight(0); }, 1},
        RangeCase{"default row height 1", nullptr, [](G g) { return g.SetDefaultRowHeight(1); }, 0},
        RangeCase{"default row height 1024", nullptr, [](G g) { return g.SetDefaultRowHeight(1024); }, 0},
        RangeCase{"default row height 1025", nullptr, [](G g) { return g.SetDefaultRowHeight(1025); }, 1},
        RangeCase{"default column width -1", nullptr, [](G g) { return g.SetDefaultColumnWidth(-1); }, 1},
        RangeCase{"default column width 0", nullptr, [](G g) { return g.SetDefaultColumnWidth(0); }, 0},
        RangeCase{"top heading -1", nullptr, [](G g) { return g.SetTopHeadingHeight(-1); }, 1},
        RangeCase{"top heading 0", nullptr, [](G g) { return g.SetTopHeadingHeight(0); }, 0},
        RangeCase{"top heading 1024", nullptr, [](G g) { return g.SetTopHeadingHeight(1024); }, 0},
        RangeCase{"top heading 1025", nullptr, [](G g) { return g.SetTopHeadingHeight(1025); }, 1},
        RangeCase{"side heading -1", nullptr, [](G g) { return g.SetSideHeadingWidth(-1); }, 1},
        RangeCase{"side heading 1024", nullptr, [](G g) { return g.SetSideHeadingWidth(1024); }, 0},
        RangeCase{"side heading 1025", nullptr, [](G g) { return g.SetSideHeadingWidth(1025); }, 1},
        RangeCase{"heading row 0", nullptr, [](G g) { return g.SetTopHeadingRowHeight(0, 10); }, 1},
        RangeCase{"heading row -2 of 1", nullptr, [](G g) { return g.SetTopHeadingRowHeight(-2, 10); }, 1},
        RangeCase{"heading row height -1", nullptr, [](G g) { return g.SetTopHeadingRowHeight(-1, -1); }, 2},
        RangeCase{"heading row height 1025", nullptr, [](G g) { return g.SetTopHeadingRowHeight(-1, 1025); }, 2},
        RangeCase{"heading row height 1024", nullptr, [](G g) { return g.SetTopHeadingRowHeight(-1, 1024); }, 0},
        RangeCase{"heading column 0", nullptr, [](G g) { return g.SetSideHeadingColumnWidth(0, 10); }, 1},
        RangeCase{"heading column -2 of 1", nullptr, [](G g) { return g.SetSideHeadingColumnWidth(-2, 10); }, 1},
        RangeCase{"heading column width 1025", nullptr, [](G g) { return g.SetSideHeadingColumnWidth(-1, 1025); }, 2},
        RangeCase{"heading column width 0", nullptr, [](G g) { return g.SetSideHeadingColumnWidth(-1, 0); }, 0},
        RangeCase{"heading rows 0", nullptr, [](G g) { return g.SetTopHeadingRowCount(0); }, 1},
        RangeCase{"heading rows 2", nullptr, [](G g) { return g.SetTopHeadingRowCount(2); }, 0},
        RangeCase{"locked columns -1", Sheet5x5, [](G g) { return g.SetLockedColumns(-1); }, 1},
        RangeCase{"locked columns 5", Sheet5x5, [](G g) { return g.SetLockedColumns(5); }, 0},
        RangeCase{"locked columns 6", Sheet5x5, [](G g) { return g.SetLockedColumns(6); }, 1},
        RangeCase{"locked rows -1", Sheet5x5, [](G g) { return g.SetLockedRows(-1); }, 1},
        RangeCase{"locked rows 5", Sheet5x5, [](G g) { return g.SetLockedRows(5); }, 0},
        RangeCase{"locked rows 6", Sheet5x5, [](G g) { return g.SetLockedRows(6); }, 1},
        RangeCase{"column width last", Sheet5x5, [](G g) { return g.SetColumnWidth(4, 10); }, 0},
        RangeCase{"column width past", Sheet5x5, [](G g) { return g.SetColumnWidth(5, 10); }, 1},
        RangeCase{"column width negative", Sheet5x5, [](G g) { return g.SetColumnWidth(0, -1); }, 1},
        RangeCase{"row height last", Sheet5x5, [](G g) { return g.SetRowHeight(4, 10); }, 0},
        RangeCase{"row height past", Sheet5x5, [](G g) { return g.SetRowHeight(5, 10); }, 1},
        RangeCase{"row height negative", Sheet5x5, [](G g) { return g.SetRowHeight(0, -1); }, 1},
        RangeCase{"uniform height 0",
                  [](G g) {
                      Sheet5x5(g);
                      // In uniform mode setting one row's height sets the default height, so the
                      // default's range of 1 to 1024 applies and 0 is refused.
                      g.SetUniformRowHeight(TRUE);
                  },
                  [](G g) { return g.SetRowHeight(0, 0); }, 1},
        RangeCase{"uniform height 1025",
                  [](G g) {
                      Sheet5x5(g);
                      g.SetUniformRowHeight(TRUE);
                  },
                  [](G g) { return g.SetRowHeight(0, 1025); }, 1},
        RangeCase{"uniform off above 64000", [](G g) { g.SetRowCount(64001); },
                  [](G g) { return g.SetUniformRowHeight(FALSE); }, 1},
        RangeCase{"sheets 0", nullptr, [](G g) { return g.SetSheetCount(0); }, 1},
        RangeCase{"sheets 1024", nullptr, [](G g) { return g.SetSheetCount(1024); }, 0},
        RangeCase{"sheets 1025", nullptr, [](G g) { return g.SetSheetCount(1025); }, 1},
        RangeCase{"select sheet 1 of 1", nullptr, [](G g) { return g.SelectSheet(1, TRUE); }, 1},
        RangeCase{"select sheet -1", nullptr, [](G g) { return g.SelectSheet(-1, TRUE); }, 1},
        RangeCase{"fit c1 negative", Sheet5x5, [](G g) { return g.FitColumnsToWindow(-1, 2); }, 1},
        RangeCase{"fit reversed", Sheet5x5, [](G g) { return g.FitColumnsToWindow(2, 1); }, 1},
        RangeCase{"fit past", Sheet5x5, [](G g) { return g.FitColumnsToWindow(0, 5); }, 1},
        RangeCase{"best fit past headings", Sheet5x5, [](G g) { return g.BestFit(-2, 0, 5, 0); }, 1},
        RangeCase{"best fit past end", Sheet5x5, [](G g) { return g.BestFit(0, 5, 5, 0); }, 2},
        RangeCase{"best fit reversed", Sheet5x5, [](G g) { return g.BestFit(3, 2, 5, 0); }, 3},
        RangeCase{"join reversed", Sheet5x5, [](G g) { return g.JoinCells(2, 0, 1, 0); }, 1},
        RangeCase{"join past columns", Sheet5x5, [](G g) { return g.JoinCells(3, 0, 5, 0); }, 1},
        RangeCase{"join past rows", Sheet5x5, [](G g) { return g.JoinCells(0, 3, 1, 5); }, 1},
        RangeCase{"join above headings", Sheet5x5, [](G g) { return g.JoinCells(0, -2, 1, 0); }, 1},
        RangeCase{"goto column past", Sheet5x5, [](G g) { return g.GotoCell(5, 1); }, 1},
        RangeCase{"goto column negative", Sheet5x5, [](G g) { return g.GotoCell(-1, 1); }, 1},
        RangeCase{"goto last cell", Sheet5x5, [](G g) { return g.GotoCell(4, 4); }, 0},
        RangeCase{"goto row without rows", [](G g) { g.SetColumnCount(3); }, [](G g) { return g.GotoRow(-3); }, 1},
        RangeCase{"goto column without columns", [](G g) { g.SetRowCount(3); },
                  [](G g) { return g.GotoColumn(2); }, 1},
        RangeCase{"down from the last row",
                  [](G g) {
                      Sheet5x5(g);
                      // Starts on the last row, where asking for the next one is refused. From any
                      // row higher up, the same out-of-range target would be pulled back to the
                      // last row and accepted.
                      g.GotoRow(4);
                  },
                  [](G g) { return g.GotoRow(5); }, 1},
        RangeCase{"right from the last column",
                  [](G g) {
                      Sheet5x5(g);
                      g.GotoColumn(4);
                  },
                  [](G g) { return g.GotoColumn(5); }, 1},
        RangeCase{"left at column 0 same", Sheet5x5, [](G g) { return g.GotoColumn(-1); }, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names and requires them
        // to be unique, so two cases must differ in more than punctuation. "rows -1" becomes
        // "rows__1". The cast to unsigned char is needed because isalnum is undefined for negative
        // values.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// Follows the height list across the limit: at 64000 rows each row still has its own height, at
// 64001 the grid goes uniform by itself and the list is emptied. Setting row 7 to 33 therefore
// shows on row 64000 too, while row 64001 is past the end and reads 0.
TEST(CellGrid, UniformHeightsAboveTheLimit)
{
    CCellGrid g;
    g.SetRowCount(64000);
    EXPECT_FALSE(g.GetUniformRowHeight());
    g.SetRowCount(64001);
    EXPECT_TRUE(g.GetUniformRowHeight());
    EXPECT_EQ(g.GetSheet()->m_rowHeights.size(), 0u);
    // In uniform mode a row's height is the default, for every row.
    EXPECT_EQ(g.SetRowHeight(7, 33), 0);
    EXPECT_EQ(g.GetRowHeight(64000), 33);
    EXPECT_EQ(g.GetRowHeight(64001), 0);
    g.SetRowCount(10);
    EXPECT_EQ(g.SetUniformRowHeight(FALSE), 0);
    // Leaving uniform mode rebuilds the list with the current default, here ten entries of 33,
    // after which row 3 can differ from row 4 again.
    EXPECT_EQ(g.GetSheet()->m_rowHeights, std::vector<int>(10, 33));
    EXPECT_EQ(g.SetRowHeight(3, 5), 0);
    EXPECT_EQ(g.GetRowHeight(3), 5);
    EXPECT_EQ(g.GetRowHeight(4), 33);
    int h = -1;
    // The index is checked against the count of 10, so row 10 is refused with 1. The query returns
    // a status and hands the height back through the pointer, unlike GetRowHeight, where a bad row
    // just reads as 0.
    EXPECT_EQ(g.QueryRowHeight(10, &h), 1);
    EXPECT_EQ(g.QueryRowHeight(3, &h), 0);
    EXPECT_EQ(h, 5);
}

// Follows the cursor as counts grow from nothing and shrink back. An entry such as "cell -1>0
// -1>-1" gives old and new column, then old and new row, so the first columns move the cursor to
// column 0 while the row stays at -1 until rows exist.
TEST(CellGrid, CountChangesMoveTheCursorWithNotifications)
{
    SpyGrid g;
    g.SetColumnCount(3);
    EXPECT_EQ(g.Only({"col", "row", "cell"}), (Log{"col -1>0", "cell -1>0 -1>-1"}));
    g.Clear();
    g.SetRowCount(50);
    EXPECT_EQ(g.GetCurrentRow(), 0);
    EXPECT_EQ(g.Only({"col", "row", "cell"}), (Log{"row -1>0", "cell 0>0 -1>0"}));
    g.GotoRow(30);
    g.Clear();
    // Shrinking below the current row puts it on the new last row without a move notification.
    g.SetRowCount(20);
    EXPECT_EQ(g.GetCurrentRow(), 19);
    EXPECT_EQ(g.Only({"col", "row", "cell"}), Log{});
    // With no rows left the current row goes back to -1, so the next growth counts as a fresh
    // start and notifies "row -1>0" again, unlike the silent clamp above.
    g.SetRowCount(0);
    EXPECT_EQ(g.GetCurrentRow(), -1);
    g.Clear();
    g.SetRowCount(5);
    EXPECT_EQ(g.Only({"row", "cell"}), (Log{"row -1>0", "cell 0>0 -1>0"}));
    g.SetColumnCount(1);
    EXPECT_EQ(g.GetCurrentColumn(), 0);
    g.GotoColumn(0);
    g.SetColumnCount(0);
    EXPECT_EQ(g.GetCurrentColumn(), -1);
}

// Shrinking pulls the locked counts to one below the new count: 5 locked columns become 2 of 3,
// and 4 locked rows become 1 of 2. This is stricter than setting them directly, where locking all
// 5 of 5 is accepted.
TEST(CellGrid, LockedCountsFollowShrinkingCounts)
{
    CCellGrid g;
    Sheet5x5(g);
    g.SetLockedColumns(5);
    g.SetLockedRows(4);
    g.SetColumnCount(3);
    g.SetRowCount(2);
    EXPECT_EQ(g.GetLockedColumns(), 2);
    EXPECT_EQ(g.GetLockedRows(), 1);
}

// Fixes the complete order of callbacks for one move that changes row, column and scroll position,
// then checks that a veto from any side leaves no trace. The data source and the cell type write
// into the grid's own log, so the order between all three can be compared.
TEST(CellGrid, MoveNotificationsInOrder)
{
    struct Source : CMemoryDataSource {
        std::vector<std::string>* log = nullptr;
        // Answers the grid's question whether the cursor may move. Its value is changed during the
        // test to show which answers count as consent.
        int allow = 1;
        int AllowCursorMove(int, long, int, long) override { return allow; }
        void OnCurrentRowChanged(long o, long n) override { log->push_back(plat::Format("ds row %ld>%ld", o, n)); }
        void OnCurrentColumnChanged(int o, int n) override { log->push_back(plat::Format("ds col %d>%d", o, n)); }
    };
    struct Spy : CCellType {
        std::vector<std::string>* log = nullptr;
        void OnCursorEntered(int c, long r, CGridCell*) override { log->push_back(plat::Format("enter %d,%ld", c, r)); }
        void OnCursorLeft(int c, long r, CGridCell*) override { log->push_back(plat::Format("leave %d,%ld", c, r)); }
    };
    SpyGrid g;
    Source ds;
    // The log pointer is set before the source is attached, because its callbacks write through it
    // without a check and changing the counts can already move the cursor.
    ds.log = &g.log;
    Spy type;
    type.log = &g.log;
    g.GetSheet()->m_pDataSource = &ds;
    g.SetArea(200, 100);
    g.SetColumnCount(5);
    g.SetRowCount(50);
    const int t = g.AddCellType(&type);
    // Puts the spying type on both the cell being left and the cell being entered, so that the
    // move produces one "leave" and one "enter".
    g.SetCellType(2, 10, t);
    g.SetCellType(0, 0, t);
    g.Clear();
    EXPECT_EQ(g.GotoCell(2, 10), 0);
    // Both permissions are asked before anything changes, and leave and enter come after the
    // scroll. Column 2 ends at 3 * 75 = 225, beyond the 200-pixel area, so the left column becomes
    // 1. Five rows of 20 fit into 100, so row 10 is the last visible one when the top row is 6.
    EXPECT_EQ(g.Only({"ds", "col", "row", "cell", "top", "left", "enter", "leave", "allow"}),
              (Log{"allow move 0,0>2,10", "allow scroll 0,0>2,10", "ds col 0>2", "col 0>2", "ds row 0>10",
                   "row 0>10", "cell 0>2 0>10", "left 0>1", "top 0>6", "leave 0,0", "enter 2,10"}));
    EXPECT_EQ(g.GetTopRow(), 6);

    // A refusal by either the grid or the data source leaves everything as it was.
    const SheetState before = Snapshot(g);
    g.Clear();
    g.allowMove = 0;
    EXPECT_EQ(g.GotoRow(20), 2);
    EXPECT_EQ(g.GotoColumn(3), 2);
    EXPECT_EQ(g.GotoCell(4, 4), 2);
    g.allowMove = 1;
    // The move itself is allowed here, but row 40 lies outside the visible rows 6 to 10, so
    // refusing the scroll has to refuse the whole move with 2 and leave the cursor where it is.
    g.allowScroll = 0;
    EXPECT_EQ(g.GotoRow(40), 2);
    EXPECT_EQ(g.SetTopRow(20), 2);
    g.allowScroll = 1;
    ds.allow = 0;
    EXPECT_EQ(g.GotoColumn(3), 2);
    EXPECT_EQ(g.GotoCell(4, 4), 2);
    EXPECT_EQ(g.GotoRow(12), 2);
    ds.allow = 7; // only exactly 1 lets the move go on
    EXPECT_EQ(g.GotoColumn(3), 2);
    EXPECT_TRUE(Snapshot(g) == before);
    // The filter leaves out "allow", since asking for permission is expected even when the answer
    // is no. Only the callbacks that report a completed change must be absent.
    EXPECT_EQ(g.Only({"ds", "col", "row", "cell", "top", "left", "enter", "leave"}), Log{});
}

// From the last row, a step beyond it is reported as "past 50 1", the row count and the number of
// rows beyond the last, and then refused with 1. The top row of 45 comes from the 50 rows less the
// 5 that fit into the area.
TEST(CellGrid, PastTheLastRow)
{
    SpyGrid g;
    g.SetArea(200, 100);
    g.SetColumnCount(2);
    g.SetRowCount(50);
    g.GotoRow(48);
    g.Clear();
    EXPECT_EQ(g.GotoRow(49), 0);
    EXPECT_EQ(g.GetCurrentRow(), 49);
    EXPECT_EQ(g.GetTopRow(), 45);
    g.Clear();
    EXPECT_EQ(g.GotoRow(50), 1);
    EXPECT_EQ(g.Only({"past", "row"}), (Log{"past 50 1"}));
    EXPECT_EQ(g.GetCurrentRow(), 49);
    // From elsewhere a row past the end lands on the last row.
    g.GotoRow(10);
    EXPECT_EQ(g.GotoRow(1000), 0);
    EXPECT_EQ(g.GetCurrentRow(), 49);
}

// Four 75-pixel columns and five 20-pixel rows fit, so the last cell is in view from column 6 and
// row 45. After the shrink everything fits again, so the view has to return to 0,0, with a single
// notification for each direction.
TEST(CellGrid, ShrinkingCountsPullTheViewBack)
{
    SpyGrid g;
    g.SetArea(300, 100);
    g.SetColumnCount(10);
    g.SetRowCount(50);
    g.GotoCell(9, 49);
    ASSERT_EQ(g.GetTopRow(), 45);
    ASSERT_EQ(g.GetLeftColumn(), 6);
    g.Clear();
    g.SetRowCount(3);
    g.SetColumnCount(2);
    EXPECT_EQ(g.GetTopRow(), 0);
    EXPECT_EQ(g.GetLeftColumn(), 0);
    EXPECT_EQ(g.Only({"top", "left"}), (Log{"top 45>0", "left 6>0"}));
}

// The count is read again after the past-the-end notification, so a handler that appends rows
// turns the refusal into a normal move. Here 3 + 1 rows make row 3 valid while GotoRow(3) is still
// running.
TEST(CellGrid, PastLastRowMayAddRows)
{
    struct Growing : SpyGrid {
        void PastLastRow(long count, long past, void*) override { SetRowCount(count + past, FALSE); }
    } g;
    g.SetColumnCount(1);
    g.SetRowCount(3);
    g.GotoRow(2);
    EXPECT_EQ(g.GotoRow(3), 0);
    EXPECT_EQ(g.GetRowCount(), 4);
    EXPECT_EQ(g.GetCurrentRow(), 3);
}

// One scroll expectation, run for both ways of storing heights, which must give the same top row.
struct ScrollCase {
    BOOL uniform;
    long target;
    // The expected top row after moving from row 0 to the target. With five visible rows it is the
    // target less 4, but not below 0: row 4 gives 0, row 5 gives 1 and row 49 gives 45.
    long top;
};

class GridScroll : public ::testing::TestWithParam<ScrollCase> {};

// Scrolling moves only as far as needed. Going down puts the target at the bottom edge, and going
// up puts it at the top.
TEST_P(GridScroll, RowsComeIntoView)
{
    SpyGrid g;
    g.SetArea(200, 100);
    g.SetColumnCount(2);
    g.SetRowCount(50);
    g.SetUniformRowHeight(GetParam().uniform);
    EXPECT_EQ(g.GetMaxTopRow(), 45);
    EXPECT_EQ(g.GotoRow(GetParam().target), 0);
    EXPECT_EQ(g.GetTopRow(), GetParam().top);
    // Back up above the view: that row becomes the top row.
    const long back = std::max(0L, GetParam().top - 1);
    EXPECT_EQ(g.GotoRow(back), 0);
    EXPECT_EQ(g.GetTopRow(), back);
}

INSTANTIATE_TEST_SUITE_P(Heights, GridScroll,
                         ::testing::Values(ScrollCase{FALSE, 49, 45}, ScrollCase{TRUE, 49, 45},
                                           ScrollCase{FALSE, 4, 0}, ScrollCase{TRUE, 4, 0},
                                           ScrollCase{FALSE, 5, 1}, ScrollCase{TRUE, 5, 1}));

// Without locks four columns fit, so the furthest left column is 6. A move to a column already
// left of the view makes it the left column, as column 2 shows.
TEST(CellGrid, ColumnsComeIntoViewAndLockedOnesStay)
{
    SpyGrid g;
    g.SetArea(300, 100);
    g.SetColumnCount(10);
    g.SetRowCount(3);
    EXPECT_EQ(g.GetMaxLeftColumn(), 6);
    EXPECT_EQ(g.GotoColumn(9), 0);
    EXPECT_EQ(g.GetLeftColumn(), 6);
    EXPECT_EQ(g.GotoColumn(2), 0);
    EXPECT_EQ(g.GetLeftColumn(), 2);
    g.SetLockedColumns(2);
    EXPECT_EQ(g.GetLeftColumn(), 2);
    EXPECT_EQ(g.GotoColumn(9), 0);
    EXPECT_EQ(g.GetLeftColumn(), 8); // 150 px left beside the locked 150
    // A locked column is in view whatever the scroll position, so moving there leaves the left
    // column at 8.
    EXPECT_EQ(g.GotoColumn(0), 0);
    EXPECT_EQ(g.GetLeftColumn(), 8);
    // The request is accepted but limited to the first column after the locked ones, which is 2.
    EXPECT_EQ(g.SetLeftColumn(0), 0);
    EXPECT_EQ(g.GetLeftColumn(), 2);
}

// Shows how a join is stored: the origin holds the distance to the far end, 26 - 12 = 14, and each
// other cell holds the distance back to the origin, 12 - 20 = -8 for column 20. A cell outside the
// block makes GetJoin return 1. The 27 columns are needed because column 26 is the last one
// joined.
TEST(CellGrid, JoinedHeadingOverColumns)
{
    CCellGrid g;
    g.SetColumnCount(27);
    g.SetRowCount(50);
    ASSERT_EQ(g.JoinCells(12, -1, 26, -1), 0);
    CGridCell c;
    g.GetCell(12, -1, &c);
    int origin = 0;
    long cv = 0, rv = 0;
    ASSERT_EQ(c.GetJoin(&origin, &cv, &rv), 0);
    EXPECT_EQ(origin, 1);
    EXPECT_EQ(cv, 14);
    EXPECT_EQ(rv, 0);
    g.GetCell(20, -1, &c);
    ASSERT_EQ(c.GetJoin(&origin, &cv, &rv), 0);
    EXPECT_EQ(origin, 0);
    EXPECT_EQ(cv, -8);
    EXPECT_EQ(rv, 0);
    g.GetCell(11, -1, &c);
    EXPECT_EQ(c.GetJoin(&origin, &cv, &rv), 1);
}

// Columns 0 to 2 are joined in every row, so a keyboard step has to jump over the covered cells:
// right goes from 0 to 3, and left goes back from 3 to 0. Without the jump the cursor would be
// thrown back to the origin at each step right and never leave the block.
TEST(CellGrid, CursorSkipsJoinedColumns)
{
    SpyGrid g;
    g.SetColumnCount(5);
    g.SetRowCount(3);
    for (long r = 0; r < 3; ++r)
        g.JoinCells(0, r, 2, r);
    g.SetInputMode(GIM_KEYBOARD);
    EXPECT_EQ(g.GotoColumn(1), 0); // Right from column 0
    EXPECT_EQ(g.GetCurrentColumn(), 3);
    EXPECT_EQ(g.GotoColumn(2), 0); // Left from column 3
    EXPECT_EQ(g.GetCurrentColumn(), 0);
    EXPECT_EQ(g.GotoColumn(-1), 0);
    EXPECT_EQ(g.GetCurrentColumn(), 0);
    g.SetInputMode(GIM_LEFT_BUTTON);
    EXPECT_EQ(g.GotoCell(4, 1), 0);
    EXPECT_EQ(g.GotoCell(2, 2), 0); // a click inside the block lands on its origin
    EXPECT_EQ(g.GetCurrentColumn(), 0);
    EXPECT_EQ(g.GetCurrentRow(), 2);
}

// The same rule downwards, with two blocks in column 1 that touch: rows 2 to 4 and rows 5 to 6.
// The input mode is set after the cursor has been placed, so only the single steps that follow are
// treated as keyboard moves.
TEST(CellGrid, CursorSkipsJoinedRows)
{
    SpyGrid g;
    g.SetColumnCount(3);
    g.SetRowCount(7);
    g.JoinCells(1, 2, 1, 4);
    g.JoinCells(1, 5, 1, 6);
    g.GotoCell(1, 0);
    g.SetInputMode(GIM_KEYBOARD);
    EXPECT_EQ(g.GotoRow(1), 0);
    EXPECT_EQ(g.GotoRow(2), 0);
    EXPECT_EQ(g.GetCurrentRow(), 2); // onto the origin from above
    EXPECT_EQ(g.GotoRow(3), 0);
    EXPECT_EQ(g.GetCurrentRow(), 5); // out past the block, onto the next block's origin
    EXPECT_EQ(g.GotoRow(6), 1);      // nothing after the last block
    EXPECT_EQ(g.GetCurrentRow(), 5);
    EXPECT_EQ(g.GotoRow(4), 0);
    EXPECT_EQ(g.GetCurrentRow(), 2); // up from below lands on the origin
    EXPECT_EQ(g.GotoRow(1), 0);
    EXPECT_EQ(g.GetCurrentRow(), 1);
}

// The columns are scaled to share the area's width less one pixel, each width is cut down to a
// whole number, and the last column takes what remains. For 301 the four columns share 300 and get
// 75 each. Columns that are all 0 wide have no ratio to scale by and share equally, so 100 becomes
// 33, 33 and 34.
TEST(CellGrid, FitColumnsToWindow)
{
    struct Fit {
        std::vector<int> widths;
        int area;
        std::vector<int> want;
    };
    const Fit cases[] = {
        {{100, 100, 100, 100}, 301, {75, 75, 75, 75}},
        {{10, 10}, 15, {6, 8}},   // the ratio 14/20 held in single precision
        {{0, 0, 0}, 101, {33, 33, 34}},
        {{50, 50}, 0, {0, 0}},
        {{0, 0}, 0, {0, 0}},
        {{7}, 50, {49}},
    };
    for (const Fit& f : cases) {
        SpyGrid g;
        g.SetColumnCount(static_cast<int>(f.widths.size()));
        for (size_t i = 0; i < f.widths.size(); ++i)
            g.SetColumnWidth(static_cast<int>(i), f.widths[i]);
        g.SetArea(f.area, 100);
        ASSERT_EQ(g.FitColumnsToWindow(0, static_cast<int>(f.widths.size()) - 1), 0);
        std::vector<int> got;
        for (size_t i = 0; i < f.widths.size(); ++i)
            got.push_back(g.GetColumnWidth(static_cast<int>(i)));
        EXPECT_EQ(got, f.want) << "area " << f.area;
    }
}

// Expected widths are computed with the grid's own font, so the test does not depend on which
// fonts a machine has. A text column is the text's width plus 8, and a column with nothing to
// measure becomes 11.
TEST(CellGrid, BestFit)
{
    SpyGrid g;
    g.SetColumnCount(4);
    g.SetRowCount(3);
    const QFontMetrics fm(g.font());
    const std::string text = "Service Ports";
    g.SetCellText(1, 1, text.c_str());
    ASSERT_EQ(g.BestFit(0, 1, 20, 1), 0);
    EXPECT_EQ(g.GetColumnWidth(0), 11);
    EXPECT_EQ(g.GetColumnWidth(1), fm.horizontalAdvance(QString::fromStdString(text)) + 8);
    // Joined cells do not count.
    g.SetCellText(2, -1, "a very long heading that spans");
    g.JoinCells(2, -1, 3, -1);
    ASSERT_EQ(g.BestFit(2, 3, 20, 1), 0);
    EXPECT_EQ(g.GetColumnWidth(2), 11);
    // The cell area's width less the scroll bar bounds it, and never below 1.
    const int v = g.GetSheet()->m_nVScrollWidth;
    // Leaves exactly 20 pixels after the scroll bar, less than the text needs, so the limit shows.
    // The next area is 5 pixels narrower than the scroll bar, which would give -5 and is raised to
    // 1.
    g.SetArea(v + 20, 100);
    ASSERT_EQ(g.BestFit(1, 1, 20, 0), 0);
    EXPECT_EQ(g.GetColumnWidth(1), 20);
    g.SetArea(v - 5, 100);
    ASSERT_EQ(g.BestFit(1, 1, 20, 0), 0);
    EXPECT_EQ(g.GetColumnWidth(1), 1);
    // A heading column is fitted through the side heading.
    g.SetCellText(-1, 0, "row heading text");
    g.SetArea(-1, -1);
    g.resize(0, 0);
    g.LayoutChildren();
    ASSERT_EQ(g.BestFit(-1, -1, 5, 0), 0);
    EXPECT_EQ(g.GetSideHeadingColumnWidth(-1), fm.horizontalAdvance("row heading text") + 8);
}

// A heading's total size and the sizes of its rows or columns have to stay in step. Changing the
// total scales the parts, and a part set on its own leaves the difference to the outermost one,
// which has the most negative index.
TEST(CellGrid, HeadingRescale)
{
    SpyGrid g;
    ASSERT_EQ(g.SetTopHeadingHeight(16), 0);
    EXPECT_EQ(g.GetTopHeadingRowHeight(-1), 16);
    g.SetTopHeadingRowCount(2);
    EXPECT_EQ(g.GetTopHeadingRowHeight(-2), 0); // the outermost row takes what is left
    g.SetTopHeadingHeight(30);
    g.SetTopHeadingRowHeight(-1, 10);
    // The outermost row picks up the remainder, 30 - 10 = 20, and the scaling checks below start
    // from these two heights.
    g.RefreshChildren();
    EXPECT_EQ(g.GetTopHeadingRowHeight(-2), 20);
    // 10 * 31 / 30 is 10.33 and becomes 10, and 20 * 31 / 30 is 20.67 and becomes 21, so the parts
    // still add up to 31.
    g.SetTopHeadingHeight(31); // 31/30 of 10 and 20, rounded
    EXPECT_EQ(g.GetTopHeadingRowHeight(-1), 10);
    EXPECT_EQ(g.GetTopHeadingRowHeight(-2), 21);
    g.SetTopHeadingHeight(0);
    EXPECT_EQ(g.GetTopHeadingRowHeight(-1), 0);
    EXPECT_EQ(g.GetTopHeadingRowHeight(-2), 0);
    g.SetTopHeadingHeight(24); // from a sum of 0 the outermost row takes it all
    EXPECT_EQ(g.GetTopHeadingRowHeight(-1), 0);
    EXPECT_EQ(g.GetTopHeadingRowHeight(-2), 24);

    g.SetSideHeadingColumnCount(2);
    g.SetSideHeadingWidth(0);
    g.SetSideHeadingWidth(18);
    EXPECT_EQ(g.GetSideHeadingColumnWidth(-1), 0);
    EXPECT_EQ(g.GetSideHeadingColumnWidth(-2), 18);
    // With one heading column its width is the heading's width.
    g.SetSideHeadingColumnCount(1);
    g.SetSideHeadingColumnWidth(-1, 33);
    EXPECT_EQ(g.GetSideHeadingWidth(), 33);
}

// Separates what is stored from what is shown. GetCellData reports 1 and an empty cell when
// nothing is stored, while GetCell still succeeds and fills in the column defaults, here the
// template's text colour. It then checks heading defaults, cells past the end, and the style cell
// and format object.
TEST(CellGrid, GetCellPipeline)
{
    struct Fmt : CGridCellFormat {
        void FormatCell(CGridCell* c) override { c->SetLabel("formatted"); }
    } fmt;
    SpyGrid g;
    g.GetSheet()->m_columnTemplate.SetTextColor(RGB(1, 2, 3));
    g.SetColumnCount(3);
    g.SetRowCount(4);
    CGridCell c;
    EXPECT_EQ(g.GetCellData(1, 1, &c), 1);
    EXPECT_EQ(c.GetPropertyMask(), 0u);
    g.Clear();
    EXPECT_EQ(g.GetCell(1, 1, &c), 0);
    EXPECT_EQ(c.GetTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(g.log, (Log{"fetched 1,1"}));
    // Headings and columns past the count start from the heading cell.
    for (auto [col, row] : {std::pair{-1, -1}, std::pair{0, -1}, std::pair{-1, 2}, std::pair{3, 0}}) {
        g.GetCell(col, row, &c);
        EXPECT_EQ(c.GetBackColor(), plat::GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(c.GetBorderStyle(), 0x2000);
        EXPECT_EQ(c.GetAlignment(), 0x24);
    }
    // A colour stored in the corner cell wins over the heading default, so the stored cell is
    // applied on top of it.
    g.SetCellBackColor(-1, -1, RGB(9, 9, 9));
    g.GetCell(-1, -1, &c);
    EXPECT_EQ(c.GetBackColor(), RGB(9, 9, 9));
    // Past the row count only the defaults are read.
    g.Clear();
    g.GetCell(0, 4, &c);
    EXPECT_EQ(g.log, Log{});
    // The format object and the style cell act after the fetch.
    CGridCell style;
    style.SetAlignment(GA_RIGHT);
    CGridCell stored;
    stored.SetText("x");
    stored.SetStyleCell(&style);
    stored.SetFormatObject(&fmt);
    // The stored cell has neither an alignment nor a label of its own. What GetCell returns below
    // must therefore come from the style cell and the format object.
    g.SetCell(2, 2, &stored);
    g.GetCell(2, 2, &c);
    EXPECT_EQ(c.GetAlignment(), GA_RIGHT);
    EXPECT_STREQ(c.GetLabelPtr(), "formatted");
    EXPECT_EQ(g.GetCell(0, 0, nullptr), 1);
}

// A grid column can read and write another column of its data source. The grid reports "storing"
// with its own column 1 but "fetched" with source column 5, so handlers of the two see different
// numbers. Source column 5 is valid even though the grid has three columns.
TEST(CellGrid, SourceColumnsTranslate)
{
    SpyGrid g;
    g.SetColumnCount(3);
    g.SetRowCount(2);
    g.GetSheet()->m_columns[1].sourceColumn = 5;
    g.Clear();
    EXPECT_EQ(g.SetCellText(1, 0, "moved"), 0);
    CGridCell c;
    EXPECT_EQ(g.GetSheet()->m_pDataSource->GetCell(5, 0, &c), 0);
    EXPECT_STREQ(c.GetTextPtr(), "moved");
    g.GetCell(1, 0, &c);
    EXPECT_EQ(g.log, (Log{"storing 1,0", "fetched 5,0"}));
}

// Each setter changes one property and keeps the others, so label, type and text set in turn on
// cell 1,1 all survive. The template's text colour must not end up in the stored cell, or later
// changes to the defaults would no longer reach it.
TEST(CellGrid, QuickSettersTouchOnlyTheStoredCell)
{
    SpyGrid g;
    g.GetSheet()->m_columnTemplate.SetTextColor(RGB(1, 2, 3));
    g.SetColumnCount(3);
    g.SetRowCount(3);
    EXPECT_EQ(g.SetCellLabel(1, 1, "lbl"), 0);
    EXPECT_EQ(g.SetCellType(1, 1, 2), 0);
    EXPECT_EQ(g.SetCellText(1, 1, "txt"), 0);
    EXPECT_EQ(g.SetCellNumber(2, 1, 1.5), 0);
    EXPECT_EQ(g.SetCellAlignment(0, 0, GA_CENTER), 0);
    EXPECT_EQ(g.SetCellTypeStyle(0, 0, 0x100), 0);
    CGridCell c;
    g.GetCellData(1, 1, &c);
    EXPECT_STREQ(c.GetLabelPtr(), "lbl");
    EXPECT_EQ(c.GetCellType(), 2);
    EXPECT_STREQ(c.GetTextPtr(), "txt");
    EXPECT_FALSE(c.IsPropertySet(GCP_TEXTCOLOR));
    g.GetCellData(2, 1, &c);
    // A number is also readable as text with six decimals, so 1.5 gives "1.500000", and the data
    // type is set along with it.
    EXPECT_STREQ(c.GetTextPtr(), "1.500000");
    EXPECT_EQ(c.GetDataType(), GDT_NUMBER);
    g.GetCellData(0, 0, &c);
    EXPECT_EQ(c.GetCellTypeStyle(), 0x100);
    // Their result is the result of the store: outside the sheet nothing is stored.
    g.Clear();
    EXPECT_EQ(g.SetCellText(3, 0, "x"), 1);
    EXPECT_EQ(g.SetCellText(0, 3, "x"), 1);
    EXPECT_EQ(g.SetCellText(0, -2, "x"), 1);
    EXPECT_EQ(g.SetCellText(-2, 0, "x"), 1);
    EXPECT_EQ(g.SetCellText(0, 1000000000L, "x"), 1);
    EXPECT_EQ(g.log, Log{});
    struct Refusing : CGridDataSource {
    } refusing;
    // A source set on a column takes the place of the sheet's own for that column. The base class
    // does not accept the store, and its refusal comes back as 2, distinct from the 1 for a
    // position outside the sheet.
    g.GetSheet()->m_columns[0].dataSource = &refusing;
    EXPECT_EQ(g.SetCellText(0, 0, "x"), 2);
}

// Heading cells can be deleted like any others. The second call returns 1 because the cell is
// already gone, the same code as for column 2, which lies past the end.
TEST(CellGrid, DeleteCellPassesHeadingColumns)
{
    CCellGrid g;
    g.SetColumnCount(2);
    g.SetRowCount(2);
    g.SetCellText(-1, 1, "side");
    CGridCell c;
    EXPECT_EQ(g.GetSheet()->m_pDataSource->GetCell(-1, 1, &c), 0);
    EXPECT_EQ(g.DeleteCell(-1, 1), 0);
    EXPECT_EQ(g.DeleteCell(-1, 1), 1);
    EXPECT_EQ(g.DeleteCell(2, 1), 1);
}

// Table of the sort order. A null cell comes before a filled one, an unset cell equals one with
// empty text, and flag 2 reverses the result. When the first cell is a number the values are
// compared, so 10 comes after 9, while as texts "10" comes before "9".
TEST(CellGrid, CompareCells)
{
    CCellGrid g;
    CGridCell none, empty, a, b, n9, n10, t9;
    empty.SetText("");
    a.SetText("a");
    b.SetText("b");
    n9.SetNumber(9);
    n10.SetNumber(10);
    t9.SetText("9");
    CGridCell t10;
    t10.SetText("10");
    struct Case {
        CGridCell* x;
        CGridCell* y;
        int flags;
        int want;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, 0}, {nullptr, &a, 0, -1}, {&a, nullptr, 0, 1}, {&none, &a, 0, -1},
        {&none, &none, 0, 0},     {&none, &empty, 0, 0}, {&empty, &none, 0, 0}, {&a, &none, 0, 1},
        {&a, &b, 0, -1},          {&b, &a, 0, 1},       {&a, &a, 0, 0},       {&a, &b, 2, 1},
        {&n10, &n9, 0, 1},        {&t10, &t9, 0, -1},   {&n10, &t9, 0, 1},    {nullptr, &a, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.CompareCells(c.x, c.y, c.flags), c.want);
}

// Ids start at 1 and follow the order of adding, so 0 and 18 find nothing. Adding the same source
// again returns its existing id, 4 for index 3, and makes no second entry.
TEST(CellGrid, DataSourceRegistry)
{
    CCellGrid g;
    CMemoryDataSource sources[17];
    EXPECT_EQ(g.AddDataSource(nullptr), -1);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(g.AddDataSource(&sources[i]), i + 1);
        EXPECT_EQ(sources[i].GetId(), i + 1);
        // The source holds its grid as the interface type, so the address is converted to the same
        // base before the two are compared.
        EXPECT_EQ(sources[i].GetGrid(), static_cast<IGridServices*>(&g));
    }
    EXPECT_EQ(g.AddDataSource(&sources[3]), 4);
    EXPECT_EQ(g.GetDataSource(17), &sources[16]);
    EXPECT_EQ(g.GetDataSource(0), nullptr);
    EXPECT_EQ(g.GetDataSource(18), nullptr);
}

// Creation runs the grid's setup first and then that of sheet 0. Each sheet added later is current
// while its own setup runs, so a setup handler can use the ordinary calls, and the earlier
// selection is back in place afterwards.
TEST(CellGrid, SheetsAndTheirSetup)
{
    SpyGrid g;
    RECT rc{0, 0, 300, 200};
    ASSERT_TRUE(g.CreateGrid(0, rc, nullptr, 123));
    EXPECT_EQ(g.Only({"setup"}), (Log{"setup grid", "setup sheet 0 current 0"}));
    CGridSheet* first = g.GetSheet();
    g.Clear();
    g.setups.clear();
    ASSERT_EQ(g.SetSheetCount(3), 0);
    EXPECT_EQ(g.Only({"setup"}), (Log{"setup sheet 1 current 1", "setup sheet 2 current 2"}));
    ASSERT_EQ(g.setups.size(), 2u);
    EXPECT_NE(g.setups[0].second, first);
    EXPECT_NE(g.setups[0].second, g.setups[1].second);
    EXPECT_EQ(g.GetSheet(), first);
    EXPECT_EQ(g.GetCurrentSheetIndex(), 0);
    // Each sheet has its own cells and counts.
    g.SetColumnCount(2);
    g.SetRowCount(2);
    g.SetCellText(0, 0, "first");
    // The new sheet has no columns and no cell at 0,0, which shows that the counts and texts set
    // above belong to the first sheet alone.
    ASSERT_EQ(g.SelectSheet(2, TRUE), 0);
    EXPECT_EQ(g.GetColumnCount(), 0);
    CGridCell c;
    EXPECT_EQ(g.GetCellData(0, 0, &c), 1);
    // Dropping the current sheet selects the new last one.
    ASSERT_EQ(g.SetSheetCount(2), 0);
    EXPECT_EQ(g.GetCurrentSheetIndex(), 1);
    // Goes back to the first sheet to check that its text survived both the switching and the
    // removal of another sheet.
    ASSERT_EQ(g.SelectSheet(0, FALSE), 0);
    g.GetCellData(0, 0, &c);
    EXPECT_STREQ(c.GetTextPtr(), "first");
}

// Heading cells take their colour from the system button colour, so a palette change has to
// refresh the stored heading defaults. The event is also sent straight to the grid, so the test
// does not rely on Qt passing it on to a widget that was never shown.
TEST(CellGrid, PaletteChangeRecoloursHeadings)
{
    CCellGrid g;
    const QPalette old = QApplication::palette();
    QPalette pal = old;
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    QApplication::setPalette(pal);
    QCoreApplication::sendPostedEvents();
    QEvent change(QEvent::PaletteChange);
    QCoreApplication::sendEvent(&g, &change);
    CGridCell c;
    g.GetCell(-1, -1, &c);
    EXPECT_EQ(c.GetBackColor(), RGB(10, 20, 30));
    // The palette belongs to the whole application and would leak into later tests if it stayed.
    // The check above is an EXPECT, not an ASSERT, so this line is reached even when it fails.
    QApplication::setPalette(old);
    QCoreApplication::sendPostedEvents();
}

// Covers the grid's built-in answers when no handler is overridden. The tooltip is made from the
// position alone, so it works on a grid without cells.
TEST(CellGrid, DefaultNotifications)
{
    CCellGrid g;
    std::string tip;
    EXPECT_EQ(g.GetCellTooltip(3, 12, 1, tip), 1);
    EXPECT_EQ(tip, "Col:3 Row:12");
    EXPECT_EQ(g.GetDefaultBackColor(GS_CELLS), plat::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(g.GetDefaultBackColor(GS_TOP_HEADING), plat::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(g.SetDefaultFont(nullptr), 1);
    CFont f;
    EXPECT_EQ(g.SetDefaultFont(&f), 0);
    // The same address comes back, so the grid refers to the caller's font and does not copy it.
    EXPECT_EQ(g.GetDefaultFont(), &f);
}

// A refresh asked for while redraw is off is dropped, not saved up: after switching redraw on and
// asking once more, the total has grown by one.
TEST(CellGrid, RedrawOffHoldsTheRefresh)
{
    CCellGrid g;
    const int before = g.GetCellArea().GetRefreshCount();
    g.SetRedraw(FALSE);
    g.RedrawAll();
    EXPECT_EQ(g.GetCellArea().GetRefreshCount(), before);
    g.SetRedraw(TRUE);
    g.RedrawAll();
    EXPECT_EQ(g.GetCellArea().GetRefreshCount(), before + 1);
    const int cells = g.GetCellArea().GetCellRedrawCount();
    g.RedrawCell(1, 1);
    g.RedrawRange(0, 0, 2, 2);
    // A range counts as one request however many cells it covers, so the single cell and the
    // nine-cell range add 2 together. Nothing may be left waiting in the redraw list afterwards.
    EXPECT_EQ(g.GetCellArea().GetCellRedrawCount(), cells + 2);
    EXPECT_TRUE(g.GetCellArea().GetRedrawList().IsEmpty());
}

#ifndef NDEBUG
// Built only when assertions are active, since with NDEBUG there is nothing to stop the call. The
// ending DeathTest in the suite name makes GoogleTest run it ahead of the ordinary suites.
TEST(CellGridDeathTest, OperationsOffTheUiThreadAssert)
{
    // This style starts the test program afresh for the child process instead of only forking,
    // which is needed because the statement below starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCellGrid g;
    // Passes only if the child process dies and its error output contains the given text. The join
    // matters: destroying a running thread would end the process too, and for the wrong reason.
    EXPECT_DEATH(
        {
            std::thread t([&] { g.SetRowCount(3); });
            t.join();
        },
        "GridOnUiThread");
}
#endif

} // namespace
