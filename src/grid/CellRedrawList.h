#pragma once
// The cells a drawing window repaints in its next paint pass, and the joined
// blocks already painted in the current one.
#include "platform/Types.h"

#include <vector>

class CCellRedrawList {
public:
    void AddCell(int col, long row) { AddBlock(col, row, col, row); }
    void AddBlock(int c1, long r1, int c2, long r2);
    void ExtendFirstBlock(int c1, long r1, int c2, long r2);
    BOOL Contains(int col, long row) const;
    BOOL IsDrawn(int col, long row) const;
    void MarkDrawn(int col, long row);
    void Clear();
    bool IsEmpty() const { return m_blocks.empty(); }

private:
    struct Block {
        int c1;
        long r1;
        int c2;
        long r2;
    };
    struct Cell {
        int col;
        long row;
    };
    void Widen(const Block& b);

    std::vector<Block> m_blocks;
    std::vector<Cell> m_drawn;
    int m_nMinCol = 0;
    int m_nMaxCol = 0;
    long m_nMinRow = 0;
    long m_nMaxRow = 0;
};
