/*
 * Answers the calls a data source makes to its grid from plain fields that a test can set and
 * read, and counts the comparisons asked for.
 */
#pragma once
// Stands in for the grid when a data source is tested alone.
#include "grid/GridCell.h"
#include "grid/GridDataSource.h"

#include <cstring>
#include <vector>

struct FakeGridServices : IGridServices {
    int cols = 10;
    long rows = 10;
    std::vector<int> sourceColumns; // grid column i shows source column sourceColumns[i]
    int compares = 0;

    int GetColumnCount() override { return cols; }
    long GetRowCount() override { return rows; }
    int CompareCells(CGridCell* a, CGridCell* b, int flags) override
    {
        ++compares;
        // Swapping before the null checks reverses their order too: with flag 2, a null a and a
        // real b give 1 instead of -1.
        if (flags & 2)
            std::swap(a, b);
        if (!a)
            return b ? -1 : 0;
        if (!b)
            return 1;
        const char* ta = a->GetTextPtr() ? a->GetTextPtr() : "";
        const char* tb = b->GetTextPtr() ? b->GetTextPtr() : "";
        const int c = std::strcmp(ta, tb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    int FindColumnBySourceIndex(CGridDataSource*, int srcCol) override
    {
        for (size_t i = 0; i < sourceColumns.size(); ++i)
            if (sourceColumns[i] == srcCol)
                return static_cast<int>(i);
        return -1;
    }
    void ShiftSourceColumns(CGridDataSource*, int from, int delta) override
    {
        // A from of 2 and a delta of 1 turn {0, 2, 3} into {0, 3, 4}.
        for (int& s : sourceColumns)
            if (s >= from)
                s += delta;
    }
};
