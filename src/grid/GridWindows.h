#pragma once
// The grid's child windows as the core sees them: each is pointed at the grid and
// the current sheet, and refreshed or updated when the core changes something.
// They stand in for the drawing windows until those exist; the counters let the
// core's callers see that a refresh was asked for.
#include "grid/CellRedrawList.h"

class CCellGrid;
class CGridSheet;

class CGridChildWindow {
public:
    virtual ~CGridChildWindow() = default;
    void SetGrid(CCellGrid* grid, CGridSheet* sheet)
    {
        m_pGrid = grid;
        m_pSheet = sheet;
    }
    CGridSheet* GetSheet() const { return m_pSheet; }
    virtual void Refresh() { ++m_nRefreshes; }
    virtual void UpdateAfterMove() { ++m_nUpdates; }
    int GetRefreshCount() const { return m_nRefreshes; }
    int GetUpdateCount() const { return m_nUpdates; }

protected:
    CCellGrid* m_pGrid = nullptr;
    CGridSheet* m_pSheet = nullptr;
    int m_nRefreshes = 0;
    int m_nUpdates = 0;
};

class CGridCellArea : public CGridChildWindow {
public:
    // Repaints what the redraw list holds; the painter empties the list when it ends.
    void RedrawCells() { m_redraw.Clear(); ++m_nCellRedraws; }
    CCellRedrawList& GetRedrawList() { return m_redraw; }
    int GetCellRedrawCount() const { return m_nCellRedraws; }
    void SetDoubleBuffer(int mode) { m_nDoubleBuffer = mode; }

private:
    CCellRedrawList m_redraw;
    int m_nCellRedraws = 0;
    int m_nDoubleBuffer = 0;
};

class CGridTopHeading : public CGridChildWindow {};
class CGridSideHeading : public CGridChildWindow {};
class CGridCorner : public CGridChildWindow {};
class CGridVScrollBar : public CGridChildWindow {};
class CGridHScrollBar : public CGridChildWindow {};
class CGridHintWnd : public CGridChildWindow {};
class CSheetTabBar : public CGridChildWindow {};

// The selection of a sheet. Block selection is never switched on in this program,
// so the selection is always the current cell.
class CGridSelection {
public:
    void SetGrid(CCellGrid* grid, CGridSheet* sheet)
    {
        m_pGrid = grid;
        m_pSheet = sheet;
    }
    void Clear() {}
    BOOL IsBlockStarted() const { return FALSE; }

private:
    CCellGrid* m_pGrid = nullptr;
    CGridSheet* m_pSheet = nullptr;
};
