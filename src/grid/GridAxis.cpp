/*
 * Answers layout questions for one direction of a sheet by picking the row or the column field of
 * each pair and walking the sizes in drawn order: locked ones first, then from First. The view
 * keeps only a pointer, so it sees the sheet's present state and the sheet must outlive it. Where
 * all rows share one height, the walks give way to a multiplication or division, which keeps long
 * sheets quick. The setters are const because they change the sheet and not the view.
 */
#include "grid/GridAxis.h"

#include "grid/CellGrid.h"

#include <algorithm>

long GridAxis::Count() const { return m_rows ? m_s->m_nRowCount : m_s->m_nColumnCount; }
long GridAxis::Locked() const { return m_rows ? m_s->m_nLockedRows : m_s->m_nLockedColumns; }
long GridAxis::First() const { return m_rows ? m_s->m_nTopRow : m_s->m_nLeftColumn; }
long GridAxis::MaxFirst() const { return m_rows ? m_s->m_nMaxTopRow : m_s->m_nMaxLeftColumn; }
long GridAxis::Current() const { return m_rows ? m_s->m_nCurrentRow : m_s->m_nCurrentColumn; }
long GridAxis::MovingEnd() const { return m_rows ? m_s->m_nMovingEndRow : m_s->m_nMovingEndColumn; }
long GridAxis::LastShown() const { return m_rows ? m_s->m_nLastVisibleRow : m_s->m_nLastVisibleColumn; }
int GridAxis::LockedSize() const { return m_rows ? m_s->m_nLockedHeight : m_s->m_nLockedWidth; }
int GridAxis::Extent() const { return m_rows ? m_s->m_nCellAreaHeight : m_s->m_nCellAreaWidth; }
int GridAxis::DefaultSize() const { return m_rows ? m_s->m_nDefaultRowHeight : m_s->m_nDefaultColumnWidth; }
// Columns are never uniform, so they are always summed one by one.
bool GridAxis::Uniform() const { return m_rows && m_s->m_bUniformRowHeight; }

const std::vector<int>& GridAxis::Headings() const
{
    return m_rows ? m_s->m_headingRowHeights : m_s->m_headingColumnWidths;
}

int GridAxis::Size(long i) const
{
    if (i < 0 || i >= Count())
        return 0;
    if (!m_rows)
        return m_s->m_columns[static_cast<size_t>(i)].width;
    return m_s->m_bUniformRowHeight ? m_s->m_nDefaultRowHeight : m_s->m_rowHeights[static_cast<size_t>(i)];
}

// Positions follow the current scroll. With 2 locked rows of 20 and First at 10, row 12 starts at
// 40 + 2 * 20 = 80, and row 7 at 40 - 3 * 20 = -20, which is scrolled out.
long GridAxis::Offset(long i) const
{
    const long locked = Locked(), first = First();
    if (Uniform()) {
        const long h = DefaultSize();
        return i < locked ? i * h : LockedSize() + (i - first) * h;
    }
    long at = 0;
    if (i < locked) {
        for (long k = 0; k < i; ++k)
            at += Size(k);
        return at;
    }
    at = LockedSize();
    if (i >= first) {
        for (long k = first; k < i; ++k)
            at += Size(k);
    } else {
        // Walks back from First, taking off each size, to reach one scrolled out before it.
        for (long k = i; k < first; ++k)
            at -= Size(k);
    }
    return at;
}

long GridAxis::HeadingOffset(long i) const
{
    const std::vector<int>& v = Headings();
    long at = 0;
    // Index -1 lies next to the body, so it starts after all the others. With sizes {30, 20, 10},
    // -1 starts at 20 + 10 = 30 and -3 at 0.
    for (long k = -i; k < static_cast<long>(v.size()); ++k)
        at += v[static_cast<size_t>(k)];
    return at;
}

long GridAxis::At(long pos) const
{
    if (pos < 0)
        return -1;
    const long count = Count();
    long start = 0;
    for (long i = Begin(); i < count; i = Next(i)) {
        // Past the locked rows a division replaces the walk. With 2 locked rows of 20 and First at
        // 10, pos 95 gives 10 + (95 - 40) / 20 = row 12. The max guards against dividing by a zero
        // height.
        if (Uniform() && i >= Locked()) {
            const long idx = i + (pos - start) / std::max(1, DefaultSize());
            return idx < count ? idx : -1;
        }
        const int size = Size(i);
        // One of size 0 takes no room and can't be hit.
        if (size > 0 && pos < start + size)
            return i;
        start += size;
    }
    return -1;
}

long GridAxis::HeadingAt(long pos, long none) const
{
    const long n = static_cast<long>(Headings().size());
    long start = 0;
    // Runs from the outermost heading towards the body; a negative pos skips the loop and yields
    // none.
    for (long i = -n; i <= -1 && pos >= 0; ++i) {
        const int size = HeadingSize(i);
        if (size > 0 && pos < start + size)
            return i;
        start += size;
    }
    return none;
}

long GridAxis::LastVisible() const
{
    const long count = Count();
    const int extent = Extent();
    long at = 0;
    for (long i = Begin(); i < count; i = Next(i)) {
        if (Uniform() && i >= Locked()) {
            // Extent 100 with 40 used and rows of 20 gives k = 3, so from row 10 the answer is 13:
            // rows 10 to 12 fit exactly.
            const long k = at > extent ? 0 : (extent - at) / std::max(1, DefaultSize());
            return i + k < count ? i + k : count;
        }
        const int size = Size(i);
        if (size == 0)
            continue;
        if (at + size > extent)
            return i;
        at += size;
    }
    return count;
}

long GridAxis::Span(long a, long b, long limit) const
{
    // Callers can rely only on the result being above limit once it passes it. Capping the count
    // at limit + 1 rows keeps the product small, and with a height of at least 1 it still exceeds
    // limit.
    if (Uniform())
        return std::min<long>(b - a, limit + 1L) * DefaultSize();
    long sum = 0;
    for (long i = a; i < b && i < Count() && sum <= limit; ++i)
        sum += Size(i);
    return sum;
}

long GridAxis::Sum(long a, long b) const
{
    long sum = 0;
    // Heading indices are left out and the end is clipped to the sheet, so an empty or outside
    // range gives 0.
    for (long i = std::max(0L, a); i < b && i < Count(); ++i)
        sum += Size(i);
    return sum;
}

namespace {
// Writes the row field or the column field of a pair.
template <class R, class C>
void Put(bool rows, R& row, C& col, long v)
{
    if (rows)
        row = static_cast<R>(v);
    else
        col = static_cast<C>(v);
}
} // namespace

// These setters write one field and recompute nothing, so a caller that changes the locked count
// must also set the locked size.
void GridAxis::SetCount(long v) const { Put(m_rows, m_s->m_nRowCount, m_s->m_nColumnCount, v); }
void GridAxis::SetLocked(long v) const { Put(m_rows, m_s->m_nLockedRows, m_s->m_nLockedColumns, v); }
void GridAxis::SetFirst(long v) const { Put(m_rows, m_s->m_nTopRow, m_s->m_nLeftColumn, v); }
void GridAxis::SetPrevFirst(long v) const { Put(m_rows, m_s->m_nPrevTopRow, m_s->m_nPrevLeftColumn, v); }
void GridAxis::SetMaxFirst(long v) const { Put(m_rows, m_s->m_nMaxTopRow, m_s->m_nMaxLeftColumn, v); }
void GridAxis::SetCurrent(long v) const { Put(m_rows, m_s->m_nCurrentRow, m_s->m_nCurrentColumn, v); }
void GridAxis::SetPrevCurrent(long v) const { Put(m_rows, m_s->m_nPrevCurrentRow, m_s->m_nPrevCurrentColumn, v); }
void GridAxis::SetMovingEnd(long v) const { Put(m_rows, m_s->m_nMovingEndRow, m_s->m_nMovingEndColumn, v); }

// The cap of 2^30 lets the sum fit an int, with headroom for adding offsets to it.
void GridAxis::SetLockedSize(long v) const
{
    (m_rows ? m_s->m_nLockedHeight : m_s->m_nLockedWidth) = static_cast<int>(std::min<long>(v, 1L << 30));
}
