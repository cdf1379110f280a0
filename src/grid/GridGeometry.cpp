// Where columns, rows and cells lie in the child windows, what lies under a
// point, and the page steps of scrolling and cursor moves.
#include "grid/CellGrid.h"
#include "grid/GridAxis.h"
#include "grid/GridThread.h"

#include <algorithm>

namespace {
// Caps the steps PageColumns takes for one page, whatever widths the columns have.
constexpr int kColumnPageLimit = 32001;
}

long CCellGrid::GetColumnLeft(int col)
{
    return GridAxis::Columns(m_pSheet).Offset(col);
}

long CCellGrid::GetRowTop(long row)
{
    return GridAxis::Rows(m_pSheet).Offset(row);
}

long CCellGrid::GetHeadingRowTop(long row)
{
    return GridAxis::Rows(m_pSheet).HeadingOffset(row);
}

long CCellGrid::GetHeadingColumnLeft(int col)
{
    return GridAxis::Columns(m_pSheet).HeadingOffset(col);
}

namespace {
// Where the cells o to l lie along an axis: body cells as drawn now, heading cells in their
// heading window.
void Stretch(const GridAxis& ax, long o, long l, int* from, int* to)
{
    // The last cell decides for the whole stretch, so o and l must lie in the same part, as
    // GetCellRect makes sure. The end is exclusive: a cell at 100 with size 80 gives 100 to 180.
    if (l >= 0) {
        *from = static_cast<int>(ax.Offset(o));
        *to = static_cast<int>(ax.Offset(l) + ax.Size(l));
    } else {
        *from = static_cast<int>(ax.HeadingOffset(o));
        *to = static_cast<int>(ax.HeadingOffset(l) + ax.HeadingSize(l));
    }
}
} // namespace

// Gives the rectangle of a cell, or of the whole joined block it belongs to. Indices outside the
// grid and its headings, or a null rc, return 1 and leave rc as it was.
int CCellGrid::GetCellRect(int col, long row, RECT* rc)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    const int hc = static_cast<int>(s->m_headingColumnWidths.size());
    const long hr = static_cast<long>(s->m_headingRowHeights.size());
    if (!rc || col < -hc || col >= s->m_nColumnCount || row < -hr || row >= s->m_nRowCount)
        return 1;
    int oc = col, lc = col;
    long orow = row, lr = row;
    if (s->m_bJoinSupport && BlockOf(col, row, &oc, &orow, &lc, &lr)) {
        // A block never crosses from headings into the body.
        if ((oc < 0) != (col < 0))
            oc = lc = col;
        if ((orow < 0) != (row < 0))
            orow = lr = row;
        // A block may be recorded as reaching past the grid's end: one over columns 3 to 8 in a
        // grid of 6 columns is cut off at column 5. A heading block ends at -1 at the latest.
        lc = std::min(lc, col < 0 ? -1 : s->m_nColumnCount - 1);
        lr = std::min(lr, row < 0 ? -1L : s->m_nRowCount - 1);
    }
    Stretch(GridAxis::Columns(s), oc, lc, &rc->left, &rc->right);
    Stretch(GridAxis::Rows(s), orow, lr, &rc->top, &rc->bottom);
    return 0;
}

// Turns raw axis answers into the result of a hit test. The two flags name the part the cell must
// lie in, and a sign that does not match makes it a miss with result 1. The indices are written on
// a miss too, and either pointer may be null.
int CCellGrid::HitResult(int c, long r, bool headingColumn, bool headingRow, int* col, long* row)
{
    const bool hit = (c < 0) == headingColumn && (r < 0) == headingRow;
    if (hit && m_pSheet->m_bJoinSupport) {
        // A joined cell answers with its block's origin when that lies in the same part.
        int oc, lc;
        long orow, lr;
        if (BlockOf(c, r, &oc, &orow, &lc, &lr) && (oc < 0) == headingColumn && (orow < 0) == headingRow) {
            c = oc;
            r = orow;
        }
    }
    if (col)
        *col = c;
    if (row)
        *row = r;
    return hit ? 0 : 1;
}

int CCellGrid::HitTest(POINT pt, int* col, long* row)
{
    GRID_UI();
    const int c = static_cast<int>(GridAxis::Columns(m_pSheet).At(pt.x));
    const long r = GridAxis::Rows(m_pSheet).At(pt.y);
    return HitResult(c, r, false, false, col, row);
}

int CCellGrid::HitTestTopHeading(POINT pt, int* col, long* row)
{
    GRID_UI();
    const int c = static_cast<int>(GridAxis::Columns(m_pSheet).At(pt.x));
    const long r = GridAxis::Rows(m_pSheet).HeadingAt(pt.y, -1);
    return HitResult(c, r, false, true, col, row);
}

int CCellGrid::HitTestSideHeading(POINT pt, int* col, long* row)
{
    GRID_UI();
    const int c = static_cast<int>(GridAxis::Columns(m_pSheet).HeadingAt(pt.x, 0));
    // The row as the body finds it at the left edge, a joined block's origin included.
    long r = -1;
    int dummy;
    // The return value is not needed: r is written on a miss as well, and a negative row then
    // fails the check in HitResult.
    HitTest(POINT{0, pt.y}, &dummy, &r);
    return HitResult(c, r, true, false, col, row);
}

// Stores the last visible column and row on the sheet. EndEdit relies on the column to decide how
// far a row is redrawn, so these must be brought up to date when scrolling or sizes change.
void CCellGrid::ComputeLastVisible()
{
    CGridSheet* s = m_pSheet;
    s->m_nLastVisibleColumn = static_cast<int>(GridAxis::Columns(s).LastVisible());
    s->m_nLastVisibleRow = GridAxis::Rows(s).LastVisible();
}

// ---------------------------------------------------------------- pages

int CCellGrid::PageRows(long from, bool down, bool pastCountDefault)
{
    CGridSheet* s = m_pSheet;
    // Rows before the first count with the default height. So do those from the row count on when
    // moving the cursor, and those from m_nMaxTopRow on when scrolling down.
    auto height = [&](long r) -> long {
        if (r < 0 || (pastCountDefault && r >= s->m_nRowCount) || (!pastCountDefault && down && r >= s->m_nMaxTopRow))
            return s->m_nDefaultRowHeight;
        return RowHeightForSums(r);
    };
    // Locked rows do not scroll, so a page is what remains of the cell area below them.
    long rem = std::max(0, s->m_nCellAreaHeight - s->m_nLockedHeight);
    long r = from;
    // Bounded by the rows a page can hold at one pixel each.
    const long limit = rem + 1;
    // Takes off a row's height, steps, and stops when the next row no longer fits. With 100 pixels
    // of room and rows of 30, going down from row 10 leaves 70, 40 and 10 and ends at 13; going up
    // ends at 7. The step precedes the test, so even a row taller than the page moves on by one.
    for (long steps = 0; steps <= limit; ++steps) {
        rem -= height(r);
        r += down ? 1 : -1;
        if (rem < 0 || rem < height(r))
            break;
    }
    return static_cast<int>(std::max(-1L, std::min<long>(r, 1L << 30)));
}

// Finds where a page of columns starting at from ends. With 200 pixels of room and columns of 80,
// paging right from 4 fits columns 4 and 5 and returns 6. Paging left fits 4 and 3, stops at 2 and
// returns 1.
int CCellGrid::PageColumns(int from, bool right)
{
    CGridSheet* s = m_pSheet;
    auto width = [&](int c) -> long {
        if (c < 0 || c >= s->m_nColumnCount)
            return s->m_nDefaultColumnWidth;
        return s->m_columns[static_cast<size_t>(c)].width;
    };
    long rem = std::max(0, s->m_nCellAreaWidth - s->m_nLockedWidth);
    int c = from;
    for (int steps = 0; steps <= kColumnPageLimit; ++steps) {
        rem -= width(c);
        if (rem < 0)
            break;
        c += right ? 1 : -1;
        if (c < -1 || c > s->m_nColumnCount)
            break;
    }
    // Paging right starts at the first column not wholly shown; paging left ends below the one that did not fit.
    return right ? c : c - 1;
}

int CCellGrid::ScrollRows(int how)
{
    GRID_UI();
    const long top = m_pSheet->m_nTopRow;
    long to = 0;
    // The page target is passed on as PageRows gives it, without the limits that MoveRow applies.
    auto page = [&](bool down) -> long { return PageRows(top, down, false); };
    return StepTarget(how, top, m_pSheet->m_nRowCount, page, &to) ? SetTopRow(to) : 1;
}

int CCellGrid::ScrollColumns(int how)
{
    GRID_UI();
    const int left = m_pSheet->m_nLeftColumn;
    long to = 0;
    auto page = [&](bool right) -> long { return PageColumns(left, right); };
    return StepTarget(how, left, m_pSheet->m_nColumnCount, page, &to) ? SetLeftColumn(static_cast<int>(to)) : 1;
}

// Moves the cursor by a step or a page, counted from the moving end that SelectRange and
// ClearSelection set. Returns 1 if how yields no target.
int CCellGrid::MoveRow(int how)
{
    GRID_UI();
    const long me = m_pSheet->m_nMovingEndRow;
    const long last = std::max(0L, m_pSheet->m_nRowCount - 1);
    long to = 0;
    auto page = [&](bool down) -> long {
        // PageRows can run past either end of the grid, so the target is held within it: in a grid
        // of 40 rows, 45 becomes 39 and -1 becomes 0.
        return down ? std::min<long>(PageRows(me, true, true), last) : std::max(0, PageRows(me, false, true));
    };
    return StepTarget(how, me, m_pSheet->m_nRowCount, page, &to) ? GotoRow(to) : 1;
}

int CCellGrid::MoveColumn(int how)
{
    GRID_UI();
    const int me = m_pSheet->m_nMovingEndColumn;
    const int last = std::max(0, m_pSheet->m_nColumnCount - 1);
    long to = 0;
    auto page = [&](bool right) -> long {
        return right ? std::min(PageColumns(me, true), last) : std::max(0, PageColumns(me, false));
    };
    return StepTarget(how, me, m_pSheet->m_nColumnCount, page, &to) ? GotoColumn(static_cast<int>(to)) : 1;
}
