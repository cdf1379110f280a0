#pragma once
// One direction of a sheet: the columns across or the rows down. What the grid does the same
// way along both (walks in the drawn order, edges, hit tests, the last one shown, scroll steps)
// is written once against this view of the sheet; negative indices are the heading cells
// (heading columns across, heading rows down).
#include <cstddef>
#include <vector>

class CGridSheet;

class GridAxis {
public:
    GridAxis(CGridSheet* s, bool rows) : m_s(s), m_rows(rows) {}
    static GridAxis Columns(CGridSheet* s) { return GridAxis(s, false); }
    static GridAxis Rows(CGridSheet* s) { return GridAxis(s, true); }

    bool IsRows() const { return m_rows; }
    long Count() const;
    long Locked() const;
    // The first scrolled one shown: the left column, the top row.
    long First() const;
    long MaxFirst() const;
    long Current() const;
    long MovingEnd() const;
    // The last one the cell area showed at its last draw.
    long LastShown() const;
    int LockedSize() const;
    // The cell area's extent along the axis.
    int Extent() const;
    int DefaultSize() const;
    // Every row at the default height.
    bool Uniform() const;
    // A body one's size, 0 outside the sheet.
    int Size(long i) const;
    // The heading cells' sizes: index 0 is the one next to the body (index -1).
    const std::vector<int>& Headings() const;
    int HeadingSize(long i) const { return Headings()[static_cast<std::size_t>(-i - 1)]; }

    // The drawn order: the locked ones, then from First.
    long Begin() const { return Skip(0); }
    long Next(long i) const { return Skip(i + 1); }

    // Where a body one starts as drawn now (negative when scrolled out).
    long Offset(long i) const;
    // Where a heading one starts in its heading window.
    long HeadingOffset(long i) const;
    // The body one under pos in the drawn order, -1 for none.
    long At(long pos) const;
    // The heading one under pos, none when there is none.
    long HeadingAt(long pos, long none) const;
    // The first one not wholly shown, Count() when all fit.
    long LastVisible() const;
    // The pixels between the first positions a and b (a <= b), counted only up to past limit.
    long Span(long a, long b, long limit) const;
    // The sizes of the ones from a to before b.
    long Sum(long a, long b) const;

    void SetCount(long v) const;
    void SetLocked(long v) const;
    void SetFirst(long v) const;
    void SetPrevFirst(long v) const;
    void SetMaxFirst(long v) const;
    void SetCurrent(long v) const;
    void SetPrevCurrent(long v) const;
    void SetMovingEnd(long v) const;
    void SetLockedSize(long v) const;

private:
    long Skip(long i) const { return i == Locked() && i < First() ? First() : i; }
    CGridSheet* m_s;
    bool m_rows;
};

// The target of a scroll or cursor step: 0 one back, 1 one on, 2 a page back, 3 a page on,
// 4 the first, 5 the last; page(on) gives a page's end. false for another step.
template <class Page>
bool StepTarget(int how, long from, long count, Page page, long* to)
{
    switch (how) {
    case 0: *to = from - 1; return true;
    case 1: *to = from + 1; return true;
    case 2: *to = page(false); return true;
    case 3: *to = page(true); return true;
    case 4: *to = 0; return true;
    case 5: *to = count - 1; return true;
    default: return false;
    }
}
