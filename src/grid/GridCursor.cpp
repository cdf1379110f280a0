// The current cell: bounded moves, the view that follows it, and the single place
// where a move becomes visible with its notifications.
#include "grid/CellGrid.h"
#include "grid/GridAxis.h"
#include "grid/GridThread.h"
#include "platform/Format.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cassert>

// Turns one cell's join data into the first and last column and row of its block. Returns false
// for an unreadable or unjoined cell; the outputs are then not written, so test the result before
// using them.
bool CCellGrid::BlockOf(int col, long row, int* oc, long* orow, int* lastCol, long* lastRow)
{
    CGridCell cell;
    if (GetCellData(col, row, &cell) != 0)
        return false;
    int origin = 0;
    long cv = 0, rv = 0;
    if (cell.GetJoin(&origin, &cv, &rv) != 0)
        return false;
    if (origin) {
        *oc = col;
        *orow = row;
        *lastCol = col + static_cast<int>(std::max(0L, cv));
        *lastRow = row + std::max(0L, rv);
        return true;
    }
    *oc = col + static_cast<int>(std::min(0L, cv));
    *orow = row + std::min(0L, rv);
    *lastCol = col;
    *lastRow = row;
    // A cell other than the origin knows the way back but not the far edge, so that is read from
    // the origin. If the origin cannot be read or is not marked as one, the block ends at the
    // asked cell; the maxima keep that cell inside even when the origin's reach is shorter.
    CGridCell o;
    long ocv = 0, orv = 0;
    if (GetCellData(*oc, *orow, &o) == 0 && o.GetJoin(&origin, &ocv, &orv) == 0 && origin) {
        *lastCol = std::max(col, *oc + static_cast<int>(std::max(0L, ocv)));
        *lastRow = std::max(row, *orow + std::max(0L, orv));
    }
    return true;
}

// Adjusts a target line on one axis so that a block is entered or left as a whole. Returns true
// with *at unchanged when no block is involved, and false when the block leaves no line to go to,
// which the clamp methods turn into a refused move.
bool CCellGrid::StepOverBlock(bool rows, long* at, bool join)
{
    CGridSheet* s = m_pSheet;
    const GridAxis ax(s, rows);
    const long other = GridAxis(s, !rows).MovingEnd();
    long v = *at;
    int oc, lc;
    long orow, lr;
    const int col = static_cast<int>(rows ? other : v);
    const long row = rows ? v : other;
    if (!join || !s->m_bJoinSupport || other < 0 || !BlockOf(col, row, &oc, &orow, &lc, &lr))
        return true;
    // A key lands on the block's origin when it enters from before, else steps past the block;
    // the mouse lands on the origin.
    const long me = ax.MovingEnd(), count = ax.Count();
    const long o = rows ? orow : oc, l = rows ? lr : lc;
    if (s->m_nInputMode != GIM_KEYBOARD) {
        v = o;
    } else if (v > me) {
        // With a block in rows 3 to 5, a move from row 2 to 3 lands on 3. A move from 3 to 4 stays
        // inside the block, so it goes on to 6, or is refused when the grid has just 6 rows.
        if (me < o)
            v = o;
        else if (l + 1 < count)
            v = l + 1;
        else
            return false;
    } else if (v < me) {
        if (me > l)
            v = o;
        else if (o >= 1)
            v = o - 1;
        else
            return false;
    }
    *at = v;
    return true;
}

// Brings a row into range, first giving the data source and the grid a chance to append rows.
// Returns 1 with *row untouched when there is no row to go to.
int CCellGrid::ClampRow(long* row, bool join)
{
    CGridSheet* s = m_pSheet;
    long r = *row;
    long count = s->m_nRowCount;
    if (r >= count) {
        void* result = nullptr;
        // Number of rows missing for this target: with 10 rows and target 12 it is 3.
        const long past = r - count + 1;
        s->m_pDataSource->OnPastLastRow(count, past, &result);
        PastLastRow(s->m_nRowCount, past, result);
        count = s->m_nRowCount;
        if (r >= count) {
            if (s->m_nMovingEndRow == count - 1)
                return 1;
            r = count - 1;
        }
    }
    // With no rows there is nothing to move to.
    if (count <= 0)
        return 1;
    if (r < 0)
        r = 0;
    if (!StepOverBlock(true, &r, join))
        return 1;
    *row = r;
    return 0;
}

// Works like ClampRow, but a column past the end is clamped without asking for more columns.
int CCellGrid::ClampColumn(int* col, bool join)
{
    CGridSheet* s = m_pSheet;
    int c = *col;
    const int count = s->m_nColumnCount;
    if (c >= count) {
        if (s->m_nMovingEndColumn == count - 1)
            return 1;
        c = count - 1;
    }
    if (count <= 0)
        return 1;
    if (c < 0)
        c = 0;
    long at = c;
    if (!StepOverBlock(false, &at, join))
        return 1;
    *col = static_cast<int>(at);
    return 0;
}

int CCellGrid::ClampMoveRow(long* row)
{
    GRID_UI();
    if (!row)
        return 1;
    return ClampRow(row, true);
}

int CCellGrid::ClampMoveColumn(int* col)
{
    GRID_UI();
    if (!col)
        return 1;
    if (*col == m_pSheet->m_nMovingEndColumn)
        return 0;
    return ClampColumn(col, true);
}

int CCellGrid::GotoRow(long row)
{
    GRID_UI();
    return GotoAlong(true, row);
}

int CCellGrid::GotoColumn(int col)
{
    GRID_UI();
    return GotoAlong(false, col);
}

// Moves the cursor along one axis while the other stays. Returns 0 when it moved or is already
// there, 1 when no line can be reached and 2 when a hook refuses. The hooks are asked before the
// moving end or the first line is changed, so a refusal needs no undoing.
int CCellGrid::GotoAlong(bool rows, long to)
{
    CGridSheet* s = m_pSheet;
    const GridAxis ax(s, rows);
    if (to == ax.MovingEnd())
        return 0;
    if (rows) {
        if (ClampMoveRow(&to) != 0)
            return 1;
    } else {
        int col = static_cast<int>(to);
        if (ClampMoveColumn(&col) != 0)
            return 1;
        to = col;
    }
    // Clamping can lead back to the start, for example when row -1 is asked for from row 0; the
    // hooks and notifications are then skipped.
    if (to == ax.MovingEnd())
        return 0;
    const int meCol = s->m_nMovingEndColumn;
    const long meRow = s->m_nMovingEndRow;
    const int col = rows ? meCol : static_cast<int>(to);
    const long row = rows ? to : meRow;
    // The data source must answer exactly 1, while the grid's own hook below permits with any
    // nonzero value.
    if (s->m_pDataSource->AllowCursorMove(meCol, meRow, col, row) != 1)
        return 2;
    if (!AllowCursorMove(meCol, meRow, col, row))
        return 2;
    const bool outside = to >= ax.Locked() && (to >= ax.LastShown() || to < ax.First());
    if (outside && !AllowViewScroll(s->m_nLeftColumn, s->m_nTopRow, rows ? s->m_nLeftColumn : col, rows ? row : s->m_nTopRow))
        return 2;
    // ScrollIntoView reads the moving end, and ApplyMove reports both changes, so the three calls
    // must stay in this order.
    ax.SetMovingEnd(to);
    ScrollIntoView(rows);
    ApplyMove();
    return 0;
}

// Moves on both axes at once, with the same return codes as GotoAlong. A column out of range is
// refused, whereas a row goes through ClampRow and may be clamped.
int CCellGrid::GotoCell(int col, long row)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (col == s->m_nMovingEndColumn && row == s->m_nMovingEndRow)
        return 0;
    if (col < 0 || col >= s->m_nColumnCount)
        return 1;
    // Joins are left out here because StepOverBlock would pair the new row with the old column and
    // look at the wrong cell; the block is resolved below from both new coordinates.
    if (ClampRow(&row, false) != 0)
        return 1;
    int oc, lc;
    long orow, lr;
    if (s->m_bJoinSupport && BlockOf(col, row, &oc, &orow, &lc, &lr)) {
        col = oc;
        row = orow;
    }
    if (col == s->m_nMovingEndColumn && row == s->m_nMovingEndRow)
        return 0;
    if (s->m_pDataSource->AllowCursorMove(s->m_nCurrentColumn, s->m_nCurrentRow, col, row) != 1)
        return 2;
    if (!AllowCursorMove(s->m_nMovingEndColumn, s->m_nMovingEndRow, col, row))
        return 2;
    const bool outside = (col >= s->m_nLockedColumns && (col < s->m_nLeftColumn || col >= s->m_nLastVisibleColumn))
        || (row >= s->m_nLockedRows && (row < s->m_nTopRow || row >= s->m_nLastVisibleRow));
    if (outside && !AllowViewScroll(s->m_nLeftColumn, s->m_nTopRow, col, row))
        return 2;
    s->m_nMovingEndColumn = col;
    s->m_nMovingEndRow = row;
    ScrollIntoView(false);
    ScrollIntoView(true);
    ApplyMove();
    return 0;
}

int CCellGrid::SetTopRow(long row)
{
    GRID_UI();
    return ScrollTo(true, row);
}

int CCellGrid::SetLeftColumn(int col)
{
    GRID_UI();
    return ScrollTo(false, col);
}

int CCellGrid::ScrollTo(bool rows, long first)
{
    CGridSheet* s = m_pSheet;
    const GridAxis ax(s, rows);
    if (first == ax.First())
        return 0;
    // The outer maximum lets the locked count win when MaxFirst is smaller. The result is compared
    // again because a request for 55 with First and MaxFirst both at 40 changes nothing.
    first = std::max(ax.Locked(), std::min(first, ax.MaxFirst()));
    if (first == ax.First())
        return 0;
    const int left = rows ? s->m_nLeftColumn : static_cast<int>(first);
    const long top = rows ? first : s->m_nTopRow;
    if (!AllowViewScroll(s->m_nLeftColumn, s->m_nTopRow, left, top))
        return 2;
    ax.SetFirst(first);
    ApplyMove();
    return 0;
}

void CCellGrid::ScrollIntoView(bool rows)
{
    const GridAxis ax(m_pSheet, rows);
    const long me = ax.MovingEnd(), first = ax.First();
    if (me < ax.Locked())
        return; // locked ones are always in view
    if (me < first) {
        ax.SetFirst(me);
        return;
    }
    const long avail = std::max(0, ax.Extent() - ax.LockedSize());
    if (ax.Uniform()) {
        const long h = std::max(1, ax.DefaultSize());
        ax.SetFirst(std::max(first, std::min(me, me - avail / h + 1)));
        return;
    }
    long left = avail;
    for (long i = me; i >= first; --i) {
        left -= ax.Size(i);
        if (left < 0) {
            ax.SetFirst(std::min(i + 1, me));
            return;
        }
    }
}

void CCellGrid::RecalcMaxFirst(bool rows)
{
    const GridAxis ax(m_pSheet, rows);
    const long count = ax.Count();
    const long locked = ax.Locked();
    const long avail = ax.Extent() - ax.LockedSize();
    long result = locked;
    if (ax.Uniform()) {
        // k rows pass the height once k * h > avail.
        const long h = std::max(1, ax.DefaultSize());
        // With 100 rows of 20 and avail 205, k is 11 and the result 90, so rows 90 to 99 fill the
        // view. A negative avail gives k = 1 and a result of count, which the clamp below lowers.
        const long k = avail >= 0 ? avail / h + 1 : 1;
        if (count - k >= locked)
            result = count - k + 1;
    } else {
        long sum = 0;
        for (long i = count - 1; i >= locked; --i) {
            sum += ax.Size(i);
            // Line i no longer fits, so the next one is the earliest from which the end is in
            // view. If the sum never passes avail, the result stays at the locked count.
            if (sum > avail) {
                result = i + 1;
                break;
            }
        }
    }
    result = std::max(locked, std::min(result, count - 1));
    const long old = ax.MaxFirst();
    ax.SetMaxFirst(result);
    ax.SetFirst(std::max(locked, std::min(ax.First(), result)));
    // The vertical bar appears or goes when scrolling becomes necessary or unnecessary.
    if (rows && (old > 0) != (result > 0))
        LayoutChildren();
}

// Makes the moving end the current cell and reports what differs from the previous call. For a
// column or row change the data source hears of it before the grid's own hook. With nothing moved,
// no notification is sent.
void CCellGrid::ApplyMove()
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    s->m_nCurrentColumn = s->m_nMovingEndColumn;
    s->m_nCurrentRow = s->m_nMovingEndRow;
    // Local copies are used because a notification may call this again and change the members; the
    // rest of this call still describes its own move.
    const int oc = s->m_nPrevCurrentColumn, nc = s->m_nCurrentColumn;
    const long orow = s->m_nPrevCurrentRow, nr = s->m_nCurrentRow;
    const int ol = s->m_nPrevLeftColumn, nl = s->m_nLeftColumn;
    const long ot = s->m_nPrevTopRow, nt = s->m_nTopRow;
    // The previous values are taken first, so a notification that moves again starts from here.
    s->m_nPrevCurrentColumn = nc;
    s->m_nPrevCurrentRow = nr;
    s->m_nPrevLeftColumn = nl;
    s->m_nPrevTopRow = nt;
    CGridDataSource* ds = s->m_pDataSource;
    if (oc != nc) {
        ds->OnCurrentColumnChanged(oc, nc);
        CurrentColumnChanged(oc, nc);
    }
    if (orow != nr) {
        ds->OnCurrentRowChanged(orow, nr);
        CurrentRowChanged(orow, nr);
    }
    if (oc != nc || orow != nr)
        CurrentCellChanged(oc, nc, orow, nr);
    if (ol != nl)
        LeftColumnChanged(ol, nl);
    if (ot != nt)
        TopRowChanged(ot, nt);
    if (oc != nc || orow != nr) {
        CGridCell cell;
        // A negative coordinate means there is no old cell to leave, and likewise below no new
        // cell to enter.
        if (oc >= 0 && orow >= 0) {
            GetCell(oc, orow, &cell);
            GetCellType(cell.GetCellType())->OnCursorLeft(oc, orow, &cell);
        }
        if (nc >= 0 && nr >= 0) {
            GetCell(nc, nr, &cell);
            GetCellType(cell.GetCellType())->OnCursorEntered(nc, nr, &cell);
        }
    }
    // Placed ahead of the redraw test, so it also runs while m_bRedraw is off.
    ComputeLastVisible();
    if (!m_bRedraw)
        return;
    m_pCellArea->UpdateAfterMove();
    m_pSideHeading->UpdateAfterMove();
    m_pTopHeading->UpdateAfterMove();
    m_pVScroll->UpdateAfterMove();
    m_pHScroll->UpdateAfterMove();
}

// ---------------------------------------------------------------- notification defaults

void CCellGrid::FocusGained(int) {}
void CCellGrid::SetupGrid() {}
void CCellGrid::SetupSheet(int) {}
// Permission hooks answer 1 by default; a 0 from this one or AllowViewScroll makes the cursor
// methods return 2 without moving.
int CCellGrid::AllowCursorMove(int, long, int, long) { return 1; }
int CCellGrid::AllowViewScroll(int, long, int, long) { return 1; }
void CCellGrid::PastLastRow(long, long, void*) {}
int CCellGrid::AllowColumnResize(int) { return 1; }
void CCellGrid::ColumnResizing(int, int*) {}
void CCellGrid::ColumnResized(int, int*) {}
int CCellGrid::AllowRowResize(long) { return 1; }
void CCellGrid::RowResizing(long, int*) {}
void CCellGrid::RowResized(long, int*) {}
int CCellGrid::AllowTopHeadingResize() { return 1; }
int CCellGrid::AllowSideHeadingResize() { return 1; }
void CCellGrid::TopHeadingResizing(int*) {}
void CCellGrid::SideHeadingResizing(int*) {}
void CCellGrid::TopHeadingResized(int*) {}
void CCellGrid::SideHeadingResized(int*) {}
void CCellGrid::CurrentColumnChanged(int, int) {}
void CCellGrid::CurrentRowChanged(long, long) {}
void CCellGrid::CurrentCellChanged(int, int, long, long) {}
void CCellGrid::LeftColumnChanged(int, int) {}
void CCellGrid::TopRowChanged(long, long) {}
void CCellGrid::CellLeftClick(int, long, BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::CellRightClick(int, long, BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::CellDoubleClick(int, long, RECT*, POINT*, BOOL) {}
void CCellGrid::CellMouseMove(int, long, POINT*, UINT, BOOL) {}
void CCellGrid::TopHeadingLeftClick(int, long, BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::TopHeadingRightClick(int, long, BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::TopHeadingDoubleClick(int, long, RECT*, POINT*, BOOL) {}
void CCellGrid::SideHeadingLeftClick(int, long, BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::SideHeadingRightClick(int, long, BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::SideHeadingDoubleClick(int, long, RECT*, POINT*, BOOL) {}
void CCellGrid::CornerLeftClick(BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::CornerRightClick(BOOL, RECT*, POINT*, BOOL) {}
void CCellGrid::CornerDoubleClick(RECT*, POINT*, BOOL) {}
void CCellGrid::KeyPressed(UINT*, BOOL) {}
void CCellGrid::CharTyped(UINT*, BOOL) {}
void CCellGrid::CellFetched(int, long, CGridCell*) {}
void CCellGrid::CellStoring(int, long, CGridCell*) {}
int CCellGrid::CellTypeEvent(int, int, long, int, LPARAM) { return 1; }
int CCellGrid::BeginCellEdit(int, long, QWidget**) { return 1; }
int CCellGrid::VerifyEditKey(int, long, QWidget*, UINT*) { return 1; }
int CCellGrid::EndCellEdit(int, long, QWidget*, const char*, BOOL) { return 1; }
int CCellGrid::ContinueEdit(int, long, int*, long*) { return 1; }
void CCellGrid::PopupMenuCommand(int, long, int, UINT) {}
int CCellGrid::PopupMenuOpening(int, long, int) { return 1; }
int CCellGrid::GetCellTooltip(int col, long row, int, std::string& text)
{
    text = plat::Format("Col:%d Row:%ld", col, row);
    return 1;
}
int CCellGrid::GetRowScrollTip(long, std::string&) { return 1; }
int CCellGrid::GetColumnScrollTip(int, std::string&) { return 1; }
// The drag hooks answer 0 by default, unlike the permission hooks above.
int CCellGrid::DragEntered(const QMimeData*) { return 0; }
int CCellGrid::DraggedOver(const QMimeData*, int, long) { return 0; }
int CCellGrid::Dropped(const QMimeData*, int, long) { return 0; }
void CCellGrid::PrepareDrawDC(CDC*, CDC*, int) {}
void CCellGrid::AdjustChildRects(RECT*, RECT*, RECT*, RECT*, RECT*, RECT*, RECT*) {}
void CCellGrid::SheetTabSelected(int) {}
COLORREF CCellGrid::GetDefaultBackColor(int section)
{
    return plat::GetSysColor(section == GS_CELLS ? COLOR_WINDOW : COLOR_BTNFACE);
}
// The frame ends one pixel short at the right and bottom: 0,0,80,20 is drawn as 0,0,79,19. A null
// argument draws nothing.
void CCellGrid::DrawFocusFrame(CDC* dc, RECT* rc)
{
    if (dc && rc)
        dc->DrawFocusRect(RECT{rc->left, rc->top, rc->right - 1, rc->bottom - 1});
}
void CCellGrid::FocusLost(int) {}
int CCellGrid::AllowColumnMoveStart(int) { return 1; }
int CCellGrid::AllowColumnMove(int, int) { return 1; }
void CCellGrid::TrackerMoved(RECT*, RECT*) {}
