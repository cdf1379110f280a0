/*
 * Checks the in-memory cell store through its public calls, then the pointer list and the redraw
 * list. The store tests share a fixture with a fake grid and a store bound to it; they write
 * cells, change rows or columns, and read text back through one helper. Searching, sorting and
 * column changes also need the grid, so those tests set its size or column mapping before the
 * call. Across the store's calls 0 means done and 1 means refused or not found.
 */
#include "FakeGridServices.h"

#include "grid/CellRedrawList.h"
#include "grid/GridDataSource.h"
#include "grid/IndexedPtrList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CGridCell TextCell(const char* t)
{
    CGridCell c;
    c.SetText(t);
    return c;
}

std::string TextAt(CGridDataSource& ds, int col, long row)
{
    CGridCell c;
    if (ds.GetCell(col, row, &c) != 0)
        return "<none>";
    return c.GetTextPtr() ? c.GetTextPtr() : "<notext>";
}

class MemoryStore : public ::testing::Test {
protected:
    // Each text names its original position as column:row, so "0:3" read at row 2 shows that the
    // row moved up. A failed ASSERT leaves only this helper, not the calling test.
    void Fill(int cols, long rows)
    {
        for (long r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                CGridCell cell = TextCell((std::to_string(c) + ":" + std::to_string(r)).c_str());
                ASSERT_EQ(ds.SetCell(c, r, &cell), 0);
            }
    }
    // Must be declared before ds, which is constructed with its address and destroyed first.
    FakeGridServices grid;
    CMemoryDataSource ds{&grid};
};

TEST_F(MemoryStore, EmptyStoreLeavesTheArgumentAlone)
{
    CGridCell c;
    c.SetLabel("mine");
    EXPECT_EQ(ds.GetCell(0, 0, &c), 1);
    EXPECT_EQ(c.GetPropertyMask(), DWORD(GCP_LABEL));
}

TEST_F(MemoryStore, WritingMakesEveryNodeUpToTheCell)
{
    CGridCell c = TextCell("x");
    ASSERT_EQ(ds.SetCell(3, 5, &c), 0);
    EXPECT_EQ(TextAt(ds, 2, 5), "<none>");
    EXPECT_EQ(TextAt(ds, 3, 5), "x");
    // Rows 0..4 exist as nodes: inserting before row 2 works, before row 7 does nothing.
    EXPECT_EQ(ds.InsertRow(2), 0);
    EXPECT_EQ(TextAt(ds, 3, 6), "x");
    // After the insert the rows run from 0 to 6, so row 8 does not exist and the call must change
    // nothing.
    EXPECT_EQ(ds.InsertRow(8), 1);
    EXPECT_EQ(TextAt(ds, 3, 6), "x");
}

TEST_F(MemoryStore, HeadingAndBodyCellsInEitherOrder)
{
    for (int order = 0; order < 2; ++order) {
        CMemoryDataSource s(&grid);
        CGridCell h = TextCell("head"), b = TextCell("body");
        if (order == 0) {
            s.SetCell(-1, -1, &h);
            s.SetCell(0, 0, &b);
        } else {
            s.SetCell(0, 0, &b);
            s.SetCell(-1, -1, &h);
        }
        EXPECT_EQ(TextAt(s, -1, -1), "head");
        EXPECT_EQ(TextAt(s, 0, 0), "body");
        // Row -1 has to span columns -1 to 0, yet the node at column 0 was never written and must
        // read as absent.
        EXPECT_EQ(TextAt(s, 0, -1), "<none>");
    }
}

TEST_F(MemoryStore, SetReplacesTheWholeStoredCell)
{
    CGridCell rich;
    rich.SetText("a");
    rich.SetLabel("b");
    rich.SetBackColor(RGB(1, 1, 1));
    ds.SetCell(1, 1, &rich);
    CGridCell plain = TextCell("only");
    ds.SetCell(1, 1, &plain);
    CGridCell out;
    ASSERT_EQ(ds.GetCell(1, 1, &out), 0);
    // SetText accounts for both bits. The label and back colour of the earlier cell must be gone,
    // since a write replaces and does not merge.
    EXPECT_EQ(out.GetPropertyMask(), DWORD(GCP_TEXT | GCP_DATATYPE));
    EXPECT_STREQ(out.GetTextPtr(), "only");
}

// Reading is the opposite of writing: properties the stored cell lacks survive in the caller's
// cell.
TEST_F(MemoryStore, GetMergesIntoTheArgument)
{
    CGridCell stored = TextCell("s");
    ds.SetCell(0, 0, &stored);
    CGridCell out;
    out.SetLabel("kept");
    ASSERT_EQ(ds.GetCell(0, 0, &out), 0);
    EXPECT_STREQ(out.GetTextPtr(), "s");
    EXPECT_STREQ(out.GetLabelPtr(), "kept");
}

TEST_F(MemoryStore, DeleteCellOnlyWhenStored)
{
    EXPECT_EQ(ds.DeleteCell(0, 0), 1);
    CGridCell c = TextCell("x");
    ds.SetCell(2, 2, &c);
    EXPECT_EQ(ds.DeleteCell(1, 2), 1); // empty node
    EXPECT_EQ(ds.DeleteCell(2, 2), 0);
    EXPECT_EQ(ds.DeleteCell(2, 2), 1);
    EXPECT_EQ(TextAt(ds, 2, 2), "<none>");
}

TEST_F(MemoryStore, DeleteRowRenumbersTheRest)
{
    Fill(2, 5);
    EXPECT_EQ(ds.DeleteRow(2), 0);
    // Old rows 3 and 4 become 2 and 3. Four rows remain, so row 7 can be neither an insertion
    // point nor a deletion target.
    EXPECT_EQ(TextAt(ds, 0, 2), "0:3");
    EXPECT_EQ(TextAt(ds, 1, 3), "1:4");
    EXPECT_EQ(TextAt(ds, 0, 4), "<none>");
    EXPECT_EQ(ds.InsertRow(7), 1);
    EXPECT_EQ(ds.DeleteRow(7), 1);
}

TEST_F(MemoryStore, DeletingTheLastRowKeepsTheNumbering)
{
    Fill(2, 3);
    // The cursor falls back to the previous row, which must keep its number.
    EXPECT_EQ(ds.DeleteRow(2), 0);
    EXPECT_EQ(TextAt(ds, 0, 1), "0:1");
    EXPECT_EQ(TextAt(ds, 0, 0), "0:0");
    CGridCell c = TextCell("new");
    // Row 2 has to be created again directly after row 1. A wrong number on the remaining last row
    // would put the new text in the wrong place.
    ds.SetCell(0, 2, &c);
    EXPECT_EQ(TextAt(ds, 0, 2), "new");
    EXPECT_EQ(TextAt(ds, 0, 1), "0:1");
}

TEST_F(MemoryStore, DeleteRowFreesHeadingColumnCells)
{
    CGridCell h = TextCell("side"), b = TextCell("body");
    ds.SetCell(-2, 0, &h);
    ds.SetCell(1, 0, &b);
    EXPECT_EQ(ds.DeleteRow(0), 0);
    EXPECT_EQ(TextAt(ds, -2, 0), "<none>");
    EXPECT_EQ(TextAt(ds, 1, 0), "<none>");
    // Leak checking of the heading-column nodes is left to the sanitizer run.
    ds.SetCell(-2, 0, &h);
    EXPECT_EQ(TextAt(ds, -2, 0), "side");
}

TEST_F(MemoryStore, DeleteColumnKeepsTheLastNode)
{
    Fill(4, 1);
    EXPECT_EQ(ds.DeleteColumn(3), 0);
    EXPECT_EQ(TextAt(ds, 3, 0), "<none>");
    CGridCell c = TextCell("z");
    // The node stayed: a text to the left of column 5 still starts from the row's last node only when it holds a cell.
    int col = 5;
    // Columns 0 to 2 still hold text, but the search starts at the emptied node 3 and stops there.
    EXPECT_EQ(ds.FindTextToLeft(&col, 0), 1);
    EXPECT_EQ(ds.DeleteColumn(1), 0);
    EXPECT_EQ(TextAt(ds, 0, 0), "0:0");
    // Column 1 is not the last node, so it is really removed: "2:0" moves from 2 to 1 and the
    // empty node moves from 3 to 2.
    EXPECT_EQ(TextAt(ds, 1, 0), "2:0");
    EXPECT_EQ(TextAt(ds, 2, 0), "<none>");
    EXPECT_EQ(TextAt(ds, 3, 0), "<none>");
    ds.SetCell(3, 0, &c);
    EXPECT_EQ(TextAt(ds, 3, 0), "z");
}

TEST_F(MemoryStore, ColumnOperationsFollowTheGridColumns)
{
    Fill(3, 2);
    grid.sourceColumns = {0, 1, 2};
    EXPECT_EQ(ds.InsertColumn(1), 0);
    EXPECT_EQ(TextAt(ds, 1, 0), "<none>");
    EXPECT_EQ(TextAt(ds, 2, 1), "1:1");
    // The grid's mapping must shift together with the stored cells. Inserting at 1 raises the
    // entries 1 and 2 to 2 and 3, and the deletion below lowers them again.
    EXPECT_EQ((std::vector<int>{0, 2, 3}), grid.sourceColumns);
    EXPECT_EQ(ds.DeleteColumn(1), 0);
    EXPECT_EQ(TextAt(ds, 1, 1), "1:1");
    EXPECT_EQ((std::vector<int>{0, 1, 2}), grid.sourceColumns);
}

// Plain reads and writes work without a grid, while searching, sorting and column changes return 1
// and leave the data as it was. The last check is a different refusal: the grid is there, but the
// store has no rows.
TEST_F(MemoryStore, OperationsNeedingTheGridRefuseWithoutIt)
{
    CMemoryDataSource alone;
    CGridCell c = TextCell("ab");
    alone.SetCell(0, 0, &c);
    std::string text = "ab";
    int col = 0;
    long row = 0;
    EXPECT_EQ(alone.FindFirst(&text, &col, &row, 1), 1);
    EXPECT_EQ(alone.InsertColumn(0), 1);
    EXPECT_EQ(alone.DeleteColumn(0), 1);
    int key = 0;
    EXPECT_EQ(alone.Sort(&key, 1, 0), 1);
    EXPECT_EQ(TextAt(alone, 0, 0), "ab");
    CMemoryDataSource empty(&grid);
    EXPECT_EQ(empty.InsertColumn(0), 1);
}

// One search and its expected outcome. A foundRow of -1 means no match, in which case foundCol is
// ignored. textAfter is needed because the search string is changed in place when case is ignored.
struct FindCase {
    const char* search;
    int flags;
    int startCol;
    int foundCol;
    long foundRow;
    const char* textAfter;
};

class MemoryStoreFind : public MemoryStore, public ::testing::WithParamInterface<FindCase> {};

TEST_P(MemoryStoreFind, FindsAndWraps)
{
    grid.cols = 3;
    grid.rows = 6;
    const char* texts[6][3] = {{"q", "zab", "x"}, {"ab", "q", "q"}, {"xABy", "q", "ab"},
                               {"q", "q", "q"},   {"AB", "q", "q"}, {"q", "ab", "q"}};
    for (long r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c) {
            CGridCell cell = TextCell(texts[r][c]);
            ds.SetCell(c, r, &cell);
        }
    const FindCase& p = GetParam();
    std::string text = p.search;
    int col = p.startCol;
    // Lies outside the six rows on purpose: FindFirst must start from the edge of the sheet
    // whatever row it is handed.
    long row = 99;
    ASSERT_EQ(ds.FindFirst(&text, &col, &row, p.flags), p.foundRow < 0 ? 1 : 0);
    if (p.foundRow >= 0) {
        EXPECT_EQ(col, p.foundCol);
        EXPECT_EQ(row, p.foundRow);
    }
    EXPECT_EQ(text, p.textAfter);
}

// The table mixes "ab", "AB" and longer texts so that each flag changes the hit. Backwards in
// column 0, the exact search passes "AB" in row 4 and stops at row 1, while ignoring case stops at
// row 4. Along rows, a partial search already hits "zab" at column 1 of row 0, but an exact one
// goes on to row 1.
INSTANTIATE_TEST_SUITE_P(
    Flags, MemoryStoreFind,
    ::testing::Values(FindCase{"ab", GFF_PARTIAL, 0, 0, 1, "ab"},
                      FindCase{"ab", GFF_PARTIAL | GFF_NOCASE, 0, 0, 1, "AB"},
                      FindCase{"ab", 0, 0, 0, 1, "ab"},
                      FindCase{"ab", GFF_NOCASE, 0, 0, 1, "AB"},
                      FindCase{"ab", GFF_BACKWARDS, 0, 0, 1, "ab"},
                      FindCase{"ab", GFF_BACKWARDS | GFF_NOCASE, 0, 0, 4, "AB"},
                      FindCase{"ab", GFF_PARTIAL | GFF_ALONG_ROWS, 0, 1, 0, "ab"},
                      FindCase{"ab", GFF_ALONG_ROWS, 0, 0, 1, "ab"},
                      FindCase{"ab", GFF_ALONG_ROWS | GFF_BACKWARDS, 0, 1, 5, "ab"},
                      FindCase{"x", GFF_ALONG_ROWS | GFF_BACKWARDS, 0, 2, 0, "x"},
                      FindCase{"nothing", GFF_PARTIAL | GFF_ALONG_ROWS, 0, 0, -1, "nothing"},
                      FindCase{"nothing", GFF_PARTIAL, 2, 0, -1, "nothing"}));

TEST_F(MemoryStore, IgnoringCaseFindsInsideAndUpperCasesTheSearch)
{
    grid.cols = 1;
    grid.rows = 3;
    CGridCell other = TextCell("zz"), hit = TextCell("xABy");
    ds.SetCell(0, 0, &other);
    ds.SetCell(0, 2, &hit);
    std::string text = "ab";
    int col = 0;
    long row = 0;
    // The case-sensitive search must fail first, which shows that the later hit comes from
    // GFF_NOCASE alone. Row 1 has no cells, and the scan has to pass over it.
    EXPECT_EQ(ds.FindFirst(&text, &col, &row, GFF_PARTIAL), 1);
    ASSERT_EQ(ds.FindFirst(&text, &col, &row, GFF_PARTIAL | GFF_NOCASE), 0);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(text, "AB");
}

TEST_F(MemoryStore, FindNextGoesOnAndWrapsToTheStart)
{
    grid.cols = 1;
    grid.rows = 4;
    for (long r : {1L, 3L}) {
        CGridCell c = TextCell("hit");
        ds.SetCell(0, r, &c);
    }
    std::string t = "hit";
    int col = 0;
    long row = 1;
    // The position goes in and comes out through the same variables, so each call continues from
    // the last hit. From row 1 the next is row 3, and from there the search wraps past row 0 back
    // to row 1.
    ASSERT_EQ(ds.FindNext(&t, &col, &row, 0), 0);
    EXPECT_EQ(row, 3);
    ASSERT_EQ(ds.FindNext(&t, &col, &row, 0), 0);
    EXPECT_EQ(row, 1);
}

TEST_F(MemoryStore, FindEndsWithNoRowsOrColumnsAndFromWildStarts)
{
    CGridCell c = TextCell("a");
    ds.SetCell(0, 0, &c);
    std::string t = "a";
    int col = 0;
    long row = 0;
    // The stored cell still matches, but the grid's size limits the scan, so zero rows or zero
    // columns must end it with 1.
    grid.rows = 0;
    EXPECT_EQ(ds.FindFirst(&t, &col, &row, 0), 1);
    grid.rows = 3;
    grid.cols = 0;
    EXPECT_EQ(ds.FindFirst(&t, &col, &row, GFF_ALONG_ROWS), 1);
    grid.cols = 2;
    // Stepping on from the largest int or long would overflow, so the store has to bring the start
    // into range first. The long literals need a 64-bit long.
    col = 2147483647;
    row = 9223372036854775807L;
    EXPECT_EQ(ds.FindNext(&t, &col, &row, GFF_ALONG_ROWS), 0);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    // The smallest values are written as a subtraction because their magnitude does not fit the
    // positive type.
    col = -2147483647 - 1;
    row = -9223372036854775807L - 1;
    EXPECT_EQ(ds.FindNext(&t, &col, &row, GFF_ALONG_ROWS | GFF_BACKWARDS), 0);
    EXPECT_EQ(row, 0);
}

TEST_F(MemoryStore, SortMovesWholeRowsButNotHeadings)
{
    const char* keys[] = {"c", "a", "b", "a"};
    for (long r = 0; r < 4; ++r) {
        CGridCell k = TextCell(keys[r]);
        CGridCell v = TextCell(std::to_string(r).c_str());
        ds.SetCell(0, r, &k);
        ds.SetCell(1, r, &v);
    }
    // "zz" is greater than every key, so row -1 would change places if headings took part in the
    // sort.
    CGridCell head = TextCell("zz");
    ds.SetCell(0, -1, &head);
    EXPECT_EQ(ds.SortByColumn(0, 0), 0);
    // The second column holds the original row number. Both "a" rows keep their order, 1 before 3,
    // so the sort must be stable.
    const char* want[][2] = {{"a", "1"}, {"a", "3"}, {"b", "2"}, {"c", "0"}};
    for (long r = 0; r < 4; ++r) {
        EXPECT_EQ(TextAt(ds, 0, r), want[r][0]);
        EXPECT_EQ(TextAt(ds, 1, r), want[r][1]);
    }
    EXPECT_EQ(TextAt(ds, 0, -1), "zz");
    EXPECT_EQ(ds.SortByColumn(0, 2), 0);
    EXPECT_EQ(TextAt(ds, 0, 0), "c");
    EXPECT_EQ(TextAt(ds, 0, 3), "a");
}

// CompareCells claims that each cell is greater than the other, which breaks the ordering rules
// std::sort relies on. Sort must still finish and return 0. A null key list or a key count of zero
// is refused.
TEST_F(MemoryStore, SortEndsAgainstAnInconsistentComparison)
{
    struct Flip : FakeGridServices {
        int CompareCells(CGridCell*, CGridCell*, int) override { return 1; }
    } flip;
    CMemoryDataSource s(&flip);
    for (long r = 0; r < 5; ++r) {
        CGridCell c = TextCell("x");
        s.SetCell(0, r, &c);
    }
    int key = 0;
    EXPECT_EQ(s.Sort(&key, 1, 0), 0);
    EXPECT_EQ(s.Sort(nullptr, 1, 0), 1);
    EXPECT_EQ(s.Sort(&key, 0, 0), 1);
}

TEST_F(MemoryStore, FindTextToLeft)
{
    CGridCell t = TextCell("long text");
    ds.SetCell(1, 0, &t);
    CGridCell empty;
    // Gives the cell a property but no text, so column 3 counts as stored when the walk starts
    // there, yet is not itself a hit.
    empty.SetBackColor(1);
    ds.SetCell(3, 0, &empty);
    // Past the row's end the walk starts at its last node, which holds a cell here.
    int col = 4;
    EXPECT_EQ(ds.FindTextToLeft(&col, 0), 0);
    EXPECT_EQ(col, 1);
    // An empty last node stops it.
    ds.DeleteCell(3, 0);
    col = 4;
    EXPECT_EQ(ds.FindTextToLeft(&col, 0), 1);
    EXPECT_EQ(col, 4);
    // Inside the row's extent an empty starting node does not matter, so the same row that failed
    // from column 4 now yields column 1.
    col = 3;
    EXPECT_EQ(ds.FindTextToLeft(&col, 0), 0);
    EXPECT_EQ(col, 1);
    col = 1;
    EXPECT_EQ(ds.FindTextToLeft(&col, 0), 1);
    col = 2;
    EXPECT_EQ(ds.FindTextToLeft(&col, 7), 1);
}

// Add returns the new index, and capacity rises in steps of ten: the eleventh item takes it from
// 10 to 20. The ints are never read, only their addresses are compared.
TEST(IndexedPtrList, GrowsByTen)
{
    CIndexedPtrList list;
    int items[12];
    EXPECT_EQ(list.Add(&items[0], 5), 0);
    EXPECT_EQ(list.GetCapacity(), 10);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(list.Add(&items[i]), i);
    EXPECT_EQ(list.GetCapacity(), 10);
    RECT rc{1, 2, 3, 4};
    EXPECT_EQ(list.Add(&items[10], 0, &rc), 10);
    EXPECT_EQ(list.GetCapacity(), 20);
    EXPECT_EQ(list.GetUsedCount(), 11);
    EXPECT_EQ(list.GetAt(0), &items[0]);
    EXPECT_EQ(list.GetValueAt(0), 5);
    EXPECT_EQ(list.GetAt(10), &items[10]);
    RECT out;
    EXPECT_TRUE(list.GetRectAt(10, &out));
    EXPECT_EQ(out.bottom, 4);
    // Index 11 is within capacity but unused, 20 is past the capacity and -1 is before the start.
    // All three must give null.
    EXPECT_EQ(list.GetAt(11), nullptr);
    EXPECT_EQ(list.GetAt(20), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_EQ(list.GetUsedCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
}

// Block corners are inclusive, so a block from 0 to 3 contains (3, 3) but not (4, 3). Membership
// depends on the individual blocks and not on the rectangle around all of them, and drawn marks
// are kept apart from both.
TEST(CellRedrawList, BlocksBoundsAndDrawnCells)
{
    CCellRedrawList list;
    EXPECT_FALSE(list.Contains(0, 0));
    list.AddBlock(0, 0, 3, 3);
    EXPECT_TRUE(list.Contains(2, 2));
    EXPECT_TRUE(list.Contains(3, 3));
    EXPECT_FALSE(list.Contains(4, 3));
    list.AddCell(10, 10);
    EXPECT_TRUE(list.Contains(10, 10));
    EXPECT_FALSE(list.Contains(5, 5)); // inside the bounds, in no block
    list.ExtendFirstBlock(0, 0, 5, 5);
    EXPECT_TRUE(list.Contains(5, 5));
    list.AddBlock(8, 8, 7, 7); // reversed corners still make a block
    EXPECT_TRUE(list.Contains(7, 8));
    EXPECT_FALSE(list.IsDrawn(1, 1));
    list.MarkDrawn(1, 1);
    EXPECT_TRUE(list.IsDrawn(1, 1));
    list.Clear();
    EXPECT_FALSE(list.Contains(2, 2));
    EXPECT_FALSE(list.IsDrawn(1, 1));
    // With no first block left to extend, the call must create one from its own corners. (0, 0)
    // staying outside shows that nothing from before Clear, nor a zero rectangle, was merged in.
    list.ExtendFirstBlock(-2, -2, -1, -1);
    EXPECT_TRUE(list.Contains(-1, -2));
    EXPECT_FALSE(list.Contains(0, 0));
}

} // namespace
