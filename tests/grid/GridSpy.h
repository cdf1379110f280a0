#pragma once
// A grid that records its notifications, can refuse moves, and can fix the
// size of its cell area, so the core is tested without painting.
#include "grid/CellGrid.h"

#include "platform/Format.h"

#include <string>
#include <vector>

class SpyGrid : public CCellGrid {
public:
    std::vector<std::string> log;
    int allowMove = 1;
    int allowScroll = 1;
    int areaWidth = -1;  // forced cell area size when not negative
    int areaHeight = -1;
    std::vector<std::pair<int, CGridSheet*>> setups;

    // Gives the cell area the forced size and lays the grid out again.
    void SetArea(int w, int h)
    {
        areaWidth = w;
        areaHeight = h;
        LayoutChildren();
    }
    void Clear() { log.clear(); }

    void SetupGrid() override { log.push_back("setup grid"); }
    void SetupSheet(int sheet) override
    {
        setups.emplace_back(sheet, GetSheet());
        log.push_back(plat::Format("setup sheet %d current %d", sheet, GetCurrentSheetIndex()));
    }
    int AllowCursorMove(int oc, long orow, int nc, long nr) override
    {
        log.push_back(plat::Format("allow move %d,%ld>%d,%ld", oc, orow, nc, nr));
        return allowMove;
    }
    int AllowViewScroll(int ol, long ot, int nl, long nt) override
    {
        log.push_back(plat::Format("allow scroll %d,%ld>%d,%ld", ol, ot, nl, nt));
        return allowScroll;
    }
    void PastLastRow(long count, long past, void*) override { log.push_back(plat::Format("past %ld %ld", count, past)); }
    void CurrentColumnChanged(int o, int n) override { log.push_back(plat::Format("col %d>%d", o, n)); }
    void CurrentRowChanged(long o, long n) override { log.push_back(plat::Format("row %ld>%ld", o, n)); }
    void CurrentCellChanged(int oc, int nc, long orow, long nr) override
    {
        log.push_back(plat::Format("cell %d>%d %ld>%ld", oc, nc, orow, nr));
    }
    void LeftColumnChanged(int o, int n) override { log.push_back(plat::Format("left %d>%d", o, n)); }
    void TopRowChanged(long o, long n) override { log.push_back(plat::Format("top %ld>%ld", o, n)); }
    void CellFetched(int col, long row, CGridCell*) override { log.push_back(plat::Format("fetched %d,%ld", col, row)); }
    void CellStoring(int col, long row, CGridCell*) override { log.push_back(plat::Format("storing %d,%ld", col, row)); }
    void AdjustChildRects(RECT* cells, RECT*, RECT*, RECT*, RECT*, RECT*, RECT*) override
    {
        if (areaWidth >= 0)
            *cells = RECT{0, 0, areaWidth, cells->bottom - cells->top};
        if (areaHeight >= 0)
            cells->bottom = cells->top + areaHeight;
    }

    // Only the entries that start with one of the given words.
    std::vector<std::string> Only(std::initializer_list<const char*> words) const
    {
        std::vector<std::string> out;
        for (const auto& e : log)
            for (const char* w : words)
                if (e.rfind(w, 0) == 0) {
                    out.push_back(e);
                    break;
                }
        return out;
    }
};

using Log = std::vector<std::string>;
