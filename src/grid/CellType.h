#pragma once
// How a cell looks and answers the mouse and keys. The grid keeps a registry of
// types; a cell names its type by index. Drawing and input of the built-in types
// arrive with the grid windows; measuring is here because column fitting needs it.
#include "platform/GdiTypes.h"

class CCellGrid;
class CDC;
class CGridCell;

class CCellType {
public:
    CCellType() = default;
    virtual ~CCellType() = default;
    CCellType(const CCellType&) = delete;
    CCellType& operator=(const CCellType&) = delete;

    virtual const char* GetName() const { return "Text Cell"; }
    virtual const char* GetTypeId() const { return "{4f6a1c02-7d3e-4b91-9a55-0c1e8b2f6d10}"; }
    virtual int AdjustEditRect(RECT*) { return 0; }
    virtual int OnSysColorChange() { return 0; }
    virtual BOOL OnLeftButton(int, long, BOOL, RECT*, POINT*) { return FALSE; }
    virtual BOOL OnRightButton(int, long, BOOL, RECT*, POINT*) { return FALSE; }
    virtual BOOL OnLeftDoubleClick(int, long, RECT*, POINT*) { return FALSE; }
    virtual BOOL OnKeyDown(int, long, UINT*) { return FALSE; }
    virtual BOOL OnCharTyped(int, long, UINT*) { return FALSE; }
    virtual BOOL OnMouseMove(int, long, POINT*, UINT) { return FALSE; }
    virtual void Draw(CDC*, RECT*, int, long, CGridCell*, int, BOOL) {}
    virtual void PrintDraw(CDC*, RECT*, int, long, CGridCell*) {}
    virtual void OnCursorEntered(int, long, CGridCell*) {}
    virtual void OnCursorLeft(int, long, CGridCell*) {}
    // The size the cell needs: its text's extent (3 x 3 without text) plus 6 across and 2 down.
    virtual void GetBestSize(CDC* dc, SIZE* size, CGridCell* cell);

    void SetEditable(BOOL on) { m_bEditable = on; }
    BOOL IsEditable() const { return m_bEditable; }
    BOOL UsesLabel() const { return m_bLabel; }
    BOOL AllowsOverflow() const { return m_bOverflow; }
    double GetPrintScale() const { return m_dPrintScale; }
    void SetTypeIndex(CCellGrid* grid, int index)
    {
        m_pGrid = grid;
        m_nTypeIndex = index;
    }
    int GetTypeIndex() const { return m_nTypeIndex; }
    CCellGrid* GetGrid() const { return m_pGrid; }

protected:
    BOOL m_bEditable = TRUE;
    BOOL m_bLabel = FALSE;
    BOOL m_bOverflow = TRUE;
    double m_dPrintScale = 1.0;
    CCellGrid* m_pGrid = nullptr;
    int m_nTypeIndex = -1;
};

class CDropListCellType : public CCellType {
public:
    CDropListCellType() { m_bOverflow = FALSE; }
    const char* GetName() const override { return "Drop List Cell"; }
    const char* GetTypeId() const override { return "{9b2e5d71-3c48-4e0f-8a16-52d7c4e9a3b2}"; }
};

class CCheckBoxCellType : public CCellType {
public:
    CCheckBoxCellType()
    {
        m_bEditable = FALSE;
        m_bOverflow = FALSE;
    }
    const char* GetName() const override { return "Check Box Cell"; }
    const char* GetTypeId() const override { return "{c3d07a94-1f6b-4a28-b5e3-8e90f1d24c67}"; }
};

class CArrowCellType : public CCellType {
public:
    CArrowCellType() { m_bEditable = FALSE; }
    const char* GetTypeId() const override { return "{e71b4c38-9a05-4d6e-93f2-6b8d0a5c17e4}"; }
};
