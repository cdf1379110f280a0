// Where columns, rows and cells lie in the child windows, what lies under a
// point, and the page steps of scrolling and cursor moves.
#include "grid/CellGrid.h"
#include "grid/GridThread.h"

#include <algorithm>

namespace {
constexpr int kColumnPageLimit = 32001;
}

long CCellGrid::GetColumnLeft(int col)
{
    CGridSheet* s = m_pSheet;
    auto w = [s](int c) -> long { return c >= 0 && c < s->m_nColumnCount ? s->m_columns[static_cast<size_t>(c)].width : 0; };
    long x = 0;
    if (col < s->m_nLockedColumns) {
        for (int c = 0; c < col; ++c)
            x += w(c);
        return x;
    }
    x = s->m_nLockedWidth;
    if (col >= s->m_nLeftColumn) {
        for (int c = s->m_nLeftColumn; c < col; ++c)
            x += w(c);
    } else {
        for (int c = col; c < s->m_nLeftColumn; ++c)
            x -= w(c);
    }
    return x;
}

long CCellGrid::GetRowTop(long row)
{
    CGridSheet* s = m_pSheet;
    if (s->m_bUniformRowHeight) {
        const long h = s->m_nDefaultRowHeight;
        if (row < s->m_nLockedRows)
            return row * h;
        return s->m_nLockedHeight + (row - s->m_nTopRow) * h;
    }
    long y = 0;
    if (row < s->m_nLockedRows) {
        for (long r = 0; r < row; ++r)
            y += RowHeightForSums(r);
        return y;
    }
    y = s->m_nLockedHeight;
    if (row >= s->m_nTopRow) {
        for (long r = s->m_nTopRow; r < row; ++r)
            y += RowHeightForSums(r);
    } else {
        for (long r = row; r < s->m_nTopRow; ++r)
            y -= RowHeightForSums(r);
    }
    return y;
}

long CCellGrid::GetHeadingRowTop(long row)
{
    const std::vector<int>& v = m_pSheet->m_headingRowHeights;
    long y = 0;
    for (long i = -row; i < static_cast<long>(v.size()); ++i)
        y += v[static_cast<size_t>(i)];
    return y;
}

long CCellGrid::GetHeadingColumnLeft(int col)
{
    const std::vector<int>& v = m_pSheet->m_headingColumnWidths;
    long x = 0;
    for (long i = -col; i < static_cast<long>(v.size()); ++i)
        x += v[static_cast<size_t>(i)];
    return x;
}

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
        lc = std::min(lc, col < 0 ? -1 : s->m_nColumnCount - 1);
        lr = std::min(lr, row < 0 ? -1L : s->m_nRowCount - 1);
    }
    if (col >= 0) {
        rc->left = static_cast<int>(GetColumnLeft(oc));
        rc->right = static_cast<int>(GetColumnLeft(lc) + s->m_columns[static_cast<size_t>(lc)].width);
    } else {
        rc->left = static_cast<int>(GetHeadingColumnLeft(oc));
        rc->right = static_cast<int>(GetHeadingColumnLeft(lc) + s->m_headingColumnWidths[static_cast<size_t>(-lc - 1)]);
    }
    if (row >= 0) {
        rc->top = static_cast<int>(GetRowTop(orow));
        rc->bottom = static_cast<int>(GetRowTop(lr) + RowHeightForSums(lr));
    } else {
        rc->top = static_cast<int>(GetHeadingRowTop(orow));
        rc->bottom = static_cast<int>(GetHeadingRowTop(lr) + s->m_headingRowHeights[static_cast<size_t>(-lr - 1)]);
    }
    return 0;
}

namespace {
// The column under x in the visual order (locked columns, then from the left column).
int ColumnAt(const CGridSheet* s, int x)
{
    if (x < 0)
        return -1;
    long left = 0;
    for (int c = 0; c < s->m_nColumnCount; ++c) {
        if (c == s->m_nLockedColumns && c < s->m_nLeftColumn)
            c = s->m_nLeftColumn;
        if (c >= s->m_nColumnCount)
            break;
        const int w = s->m_columns[static_cast<size_t>(c)].width;
        if (w > 0 && x < left + w)
            return c;
        left += w;
    }
    return -1;
}
} // namespace

int CCellGrid::HitTest(POINT pt, int* col, long* row)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    int c = ColumnAt(s, pt.x);
    long r = -1;
    if (pt.y >= 0) {
        long top = 0;
        for (long k = 0; k < s->m_nRowCount; ++k) {
            if (k == s->m_nLockedRows && k < s->m_nTopRow)
                k = s->m_nTopRow;
            if (k >= s->m_nRowCount)
                break;
            if (s->m_bUniformRowHeight && k >= s->m_nLockedRows) {
                const long h = std::max(1, s->m_nDefaultRowHeight);
                const long idx = k + (pt.y - top) / h;
                r = idx < s->m_nRowCount ? idx : -1;
                break;
            }
            const int h = RowHeightForSums(k);
            if (h > 0 && pt.y < top + h) {
                r = k;
                break;
            }
            top += h;
        }
    }
    if (c >= 0 && r >= 0 && s->m_bJoinSupport) {
        int oc, lc;
        long orow, lr;
        if (BlockOf(c, r, &oc, &orow, &lc, &lr) && oc >= 0 && orow >= 0) {
            c = oc;
            r = orow;
        }
    }
    if (col)
        *col = c;
    if (row)
        *row = r;
    return c >= 0 && r >= 0 ? 0 : 1;
}

int CCellGrid::HitTestTopHeading(POINT pt, int* col, long* row)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    int c = ColumnAt(s, pt.x);
    long r = -1;
    const long n = static_cast<long>(s->m_headingRowHeights.size());
    long top = 0;
    for (long k = -n; k <= -1 && pt.y >= 0; ++k) {
        const int h = s->m_headingRowHeights[static_cast<size_t>(-k - 1)];
        if (h > 0 && pt.y < top + h) {
            r = k;
            break;
        }
        top += h;
    }
    if (c >= 0 && r < 0 && s->m_bJoinSupport) {
        int oc, lc;
        long orow, lr;
        if (BlockOf(c, r, &oc, &orow, &lc, &lr) && oc >= 0 && orow < 0) {
            c = oc;
            r = orow;
        }
    }
    if (col)
        *col = c;
    if (row)
        *row = r;
    return c >= 0 && r < 0 ? 0 : 1;
}

int CCellGrid::HitTestSideHeading(POINT pt, int* col, long* row)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    int c = 0;
    const int n = static_cast<int>(s->m_headingColumnWidths.size());
    long left = 0;
    for (int k = -n; k <= -1 && pt.x >= 0; ++k) {
        const int w = s->m_headingColumnWidths[static_cast<size_t>(-k - 1)];
        if (w > 0 && pt.x < left + w) {
            c = k;
            break;
        }
        left += w;
    }
    long r = -1;
    int dummy;
    HitTest(POINT{0, pt.y}, &dummy, &r);
    if (c < 0 && r >= 0 && s->m_bJoinSupport) {
        int oc, lc;
        long orow, lr;
        if (BlockOf(c, r, &oc, &orow, &lc, &lr) && oc < 0 && orow >= 0) {
            c = oc;
            r = orow;
        }
    }
    if (col)
        *col = c;
    if (row)
        *row = r;
    return c < 0 && r >= 0 ? 0 : 1;
}

void CCellGrid::ComputeLastVisible()
{
    CGridSheet* s = m_pSheet;
    const int W = s->m_nCellAreaWidth;
    const int H = s->m_nCellAreaHeight;
    int lastCol = s->m_nColumnCount;
    long x = 0;
    for (int c = 0; c < s->m_nColumnCount; ++c) {
        if (c == s->m_nLockedColumns && c < s->m_nLeftColumn)
            c = s->m_nLeftColumn;
        if (c >= s->m_nColumnCount)
            break;
        const int w = s->m_columns[static_cast<size_t>(c)].width;
        if (w == 0)
            continue;
        if (x + w > W) {
            lastCol = c;
            break;
        }
        x += w;
    }
    long lastRow = s->m_nRowCount;
    long y = 0;
    for (long r = 0; r < s->m_nRowCount; ++r) {
        if (r == s->m_nLockedRows && r < s->m_nTopRow)
            r = s->m_nTopRow;
        if (r >= s->m_nRowCount)
            break;
        if (s->m_bUniformRowHeight && r >= s->m_nLockedRows) {
            const long h = std::max(1, s->m_nDefaultRowHeight);
            const long k = y > H ? 0 : (H - y) / h;
            lastRow = r + k < s->m_nRowCount ? r + k : s->m_nRowCount;
            break;
        }
        const int h = RowHeightForSums(r);
        if (h == 0)
            continue;
        if (y + h > H) {
            lastRow = r;
            break;
        }
        y += h;
    }
    s->m_nLastVisibleColumn = lastCol;
    s->m_nLastVisibleRow = lastRow;
}

// ---------------------------------------------------------------- pages

int CCellGrid::PageRows(long from, bool down, bool pastCountDefault)
{
    CGridSheet* s = m_pSheet;
    auto height = [&](long r) -> long {
        if (r < 0 || (pastCountDefault && r >= s->m_nRowCount) || (!pastCountDefault && down && r >= s->m_nMaxTopRow))
            return s->m_nDefaultRowHeight;
        return RowHeightForSums(r);
    };
    long rem = std::max(0, s->m_nCellAreaHeight - s->m_nLockedHeight);
    long r = from;
    // Bounded by the rows a page can hold at one pixel each.
    const long limit = rem + 1;
    for (long steps = 0; steps <= limit; ++steps) {
        rem -= height(r);
        r += down ? 1 : -1;
        if (rem < 0 || rem < height(r))
            break;
    }
    return static_cast<int>(std::max(-1L, std::min<long>(r, 1L << 30)));
}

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
    CGridSheet* s = m_pSheet;
    switch (how) {
    case 0: return SetTopRow(s->m_nTopRow - 1);
    case 1: return SetTopRow(s->m_nTopRow + 1);
    case 2: return SetTopRow(PageRows(s->m_nTopRow, false, false));
    case 3: return SetTopRow(PageRows(s->m_nTopRow, true, false));
    case 4: return SetTopRow(0);
    case 5: return SetTopRow(s->m_nRowCount - 1);
    default: return 1;
    }
}

int CCellGrid::ScrollColumns(int how)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    switch (how) {
    case 0: return SetLeftColumn(s->m_nLeftColumn - 1);
    case 1: return SetLeftColumn(s->m_nLeftColumn + 1);
    case 2: return SetLeftColumn(PageColumns(s->m_nLeftColumn, false));
    case 3: return SetLeftColumn(PageColumns(s->m_nLeftColumn, true));
    case 4: return SetLeftColumn(0);
    case 5: return SetLeftColumn(s->m_nColumnCount - 1);
    default: return 1;
    }
}

int CCellGrid::MoveRow(int how)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    const long me = s->m_nMovingEndRow;
    switch (how) {
    case 0: return GotoRow(me - 1);
    case 1: return GotoRow(me + 1);
    case 2: return GotoRow(std::max(0, PageRows(me, false, true)));
    case 3: return GotoRow(std::min<long>(PageRows(me, true, true), std::max(0L, s->m_nRowCount - 1)));
    case 4: return GotoRow(0);
    case 5: return GotoRow(s->m_nRowCount - 1);
    default: return 1;
    }
}

int CCellGrid::MoveColumn(int how)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    const int me = s->m_nMovingEndColumn;
    switch (how) {
    case 0: return GotoColumn(me - 1);
    case 1: return GotoColumn(me + 1);
    case 2: return GotoColumn(std::max(0, PageColumns(me, false)));
    case 3: return GotoColumn(std::min(PageColumns(me, true), std::max(0, s->m_nColumnCount - 1)));
    case 4: return GotoColumn(0);
    case 5: return GotoColumn(s->m_nColumnCount - 1);
    default: return 1;
    }
}
