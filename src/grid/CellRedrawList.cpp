/*
 * Stores rectangles of cells with one bounding box around them, and a separate list of single
 * cells marked as drawn. AddBlock and ExtendFirstBlock put the corners in order and hand the
 * result to Widen, so the box covers every stored block. Contains tries the box first and walks
 * the blocks only for a cell inside it.
 */
#include "grid/CellRedrawList.h"

#include <algorithm>

void CCellRedrawList::Widen(const Block& b)
{
    // A lone block replaces the box instead of being merged into it, because Clear leaves the old
    // limits behind and merging would keep that stale range.
    if (m_blocks.size() == 1) {
        m_nMinCol = b.c1;
        m_nMaxCol = b.c2;
        m_nMinRow = b.r1;
        m_nMaxRow = b.r2;
        return;
    }
    m_nMinCol = std::min(m_nMinCol, b.c1);
    m_nMaxCol = std::max(m_nMaxCol, b.c2);
    m_nMinRow = std::min(m_nMinRow, b.r1);
    m_nMaxRow = std::max(m_nMaxRow, b.r2);
}

void CCellRedrawList::AddBlock(int c1, long r1, int c2, long r2)
{
    if (c2 < c1)
        std::swap(c1, c2);
    if (r2 < r1)
        std::swap(r1, r2);
    m_blocks.push_back(Block{c1, r1, c2, r2});
    Widen(m_blocks.back());
}

void CCellRedrawList::ExtendFirstBlock(int c1, long r1, int c2, long r2)
{
    if (c2 < c1)
        std::swap(c1, c2);
    if (r2 < r1)
        std::swap(r1, r2);
    if (m_blocks.empty()) {
        AddBlock(c1, r1, c2, r2);
        return;
    }
    Block& f = m_blocks.front();
    f.c1 = std::min(f.c1, c1);
    f.r1 = std::min(f.r1, r1);
    f.c2 = std::max(f.c2, c2);
    f.r2 = std::max(f.r2, r2);
    Widen(f);
}

BOOL CCellRedrawList::Contains(int col, long row) const
{
    if (m_blocks.empty() || col < m_nMinCol || col > m_nMaxCol || row < m_nMinRow || row > m_nMaxRow)
        return FALSE;
    for (const Block& b : m_blocks)
        if (col >= b.c1 && col <= b.c2 && row >= b.r1 && row <= b.r2)
            return TRUE;
    return FALSE;
}

BOOL CCellRedrawList::IsDrawn(int col, long row) const
{
    for (const Cell& c : m_drawn)
        if (c.col == col && c.row == row)
            return TRUE;
    return FALSE;
}

void CCellRedrawList::MarkDrawn(int col, long row)
{
    m_drawn.push_back(Cell{col, row});
}

void CCellRedrawList::Clear()
{
    m_blocks.clear();
    m_drawn.clear();
}
