#pragma once
// How a cell looks and answers the mouse and keys. The grid keeps a registry of
// types; a cell names its type by index. One type object serves every cell of
// its kind, so pressed and tracking state belongs to the type.
#include "grid/GridCell.h"
#include "platform/GdiDC.h"
#include "platform/GdiTypes.h"

#include <QListWidget>
#include <QPointer>

#include <string>
#include <vector>

class CCellGrid;
class CDC;

// Codes a type reports through the grid's CellTypeEvent.
enum CellTypeEventCode : int {
    CTE_SPIN_UP = 16,
    CTE_SPIN_DOWN = 17,
    CTE_CHECK_CHANGED = 53,
    CTE_BUTTON_PRESSED = 100,
    CTE_LIST_OPENING = 100,
    CTE_LIST_CHOSEN = 101,
};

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
    virtual void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current);
    virtual void PrintDraw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell);
    virtual void OnCursorEntered(int, long, CGridCell*) {}
    virtual void OnCursorLeft(int, long, CGridCell*) {}
    // The size the cell needs to show what it draws whole: the extent of the text it shows
    // (3 x 3 without one) plus 6 across and 2 down, and the room the type keeps beside it.
    virtual void GetBestSize(CDC* dc, SIZE* size, CGridCell* cell);

    // Draws the edges and grid lines; inner gets what is left inside them.
    void DrawBorder(CDC* dc, RECT* rc, RECT* inner, CGridCell* cell);
    void DrawCellText(CDC* dc, RECT* rc, int xOffset, int col, long row, CGridCell* cell, int selected, BOOL current);
    int DrawBitmap(CDC* dc, CBitmap* bmp, RECT* rc, COLORREF back);
    BOOL CanOverflow(CGridCell* cell);
    int FindOverflowSource(CDC* dc, int col, long row, int* srcCol, CGridCell* src);

    int SetEditable(BOOL on)
    {
        m_bEditable = on ? 1 : 0;
        return 0;
    }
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
    // The room a type draws beside the text (a button, a box), and whether it shows the label.
    virtual int RoomBesideText() const { return 0; }
    virtual BOOL ShowsLabel(const CGridCell* cell) const { return cell->GetCellTypeStyle() == 8; }
    // Colours of a cell as drawn: highlight pair when selected, else its own.
    void CellColours(CGridCell* cell, int selected, BOOL current, COLORREF* text, COLORREF* back) const;
    // The normal drawing, used by the button types when their button is hidden.
    void DrawNormal(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current);
    // A raised or sunken button face with a face-pen line left of it.
    void DrawButtonFace(CDC* dc, const RECT& button, BOOL sunken, CGridCell* cell);
    int Event(int col, long row, int code, LPARAM param);

    BOOL m_bEditable = TRUE;
    BOOL m_bLabel = FALSE;
    BOOL m_bOverflow = TRUE;
    double m_dPrintScale = 1.0;
    CCellGrid* m_pGrid = nullptr;
    int m_nTypeIndex = -1;
};

class CDropListCellType;

// The list a drop-list cell opens: a child of the cell area that closes by hiding.
class CDropListBox : public QListWidget {
public:
    CDropListBox(QWidget* parent, CCellGrid* grid, int typeIndex);
    void SetListCell(int* col, long* row)
    {
        m_pCol = col;
        m_pRow = row;
    }
    void ChooseSelection();
    BOOL IsOpen() const { return m_bOpen; }
    void Close();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    CCellGrid* m_pGrid;
    BOOL m_bOpen = FALSE;
    int* m_pCol = nullptr;
    long* m_pRow = nullptr;
    BOOL m_bChosen = FALSE;
    int m_nTypeIndex;
};

class CDropListCellType : public CCellType {
public:
    CDropListCellType();
    ~CDropListCellType() override;
    const char* GetName() const override { return "Drop List Cell"; }
    const char* GetTypeId() const override { return "{9b2e5d71-3c48-4e0f-8a16-52d7c4e9a3b2}"; }
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override;
    BOOL OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt) override;
    BOOL OnLeftDoubleClick(int col, long row, RECT* rc, POINT* pt) override;
    BOOL OnMouseMove(int col, long row, POINT* pt, UINT flags) override;
    BOOL OnKeyDown(int col, long row, UINT* key) override;
    BOOL OnCharTyped(int col, long row, UINT* ch) override;
    void OnCursorLeft(int col, long row, CGridCell* cell) override;
    int AdjustEditRect(RECT* rc) override;
    int OpenList();
    CDropListBox* GetListBox() const { return m_pList.data(); }
    int GetListColumn() const { return m_nListCol; }
    long GetListRow() const { return m_nListRow; }
    int GetButtonWidth() const { return m_nButtonWidth; }

protected:
    int RoomBesideText() const override { return m_nButtonWidth + 1; }
    // The list shows the chosen text, never the label.
    BOOL ShowsLabel(const CGridCell*) const override { return FALSE; }

private:
    int m_nButtonWidth;
    BOOL m_bPressed = FALSE;
    RECT m_rcButton;
    int m_nListCol = -1;
    long m_nListRow = -1;
    QPointer<CDropListBox> m_pList;
};

class CCheckBoxCellType : public CCellType {
public:
    CCheckBoxCellType();
    const char* GetName() const override { return "Check Box Cell"; }
    const char* GetTypeId() const override { return "{c3d07a94-1f6b-4a28-b5e3-8e90f1d24c67}"; }
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override;
    BOOL OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt) override;
    BOOL OnCharTyped(int col, long row, UINT* ch) override;
    int OnSysColorChange() override;
    // The box side f for an inner height h: the smaller of h - 6 and 12.
    static int BoxSide(int innerHeight);

protected:
    // The largest box and its spacing; the caption is the label.
    int RoomBesideText() const override { return 12 + 6; }
    BOOL ShowsLabel(const CGridCell*) const override { return TRUE; }

private:
    void MakePens();
    CPen m_shadowPen;
    CPen m_lightPen;
    CPen m_facePen;
    CGridCell m_scratch;
};

class CButtonCellType : public CCellType {
public:
    CButtonCellType();
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override;
    BOOL OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt) override;
    BOOL OnLeftDoubleClick(int col, long row, RECT* rc, POINT* pt) override;
    BOOL OnMouseMove(int col, long row, POINT* pt, UINT flags) override;
    int GetButtonWidth() const { return m_nButtonWidth; }
    BOOL IsPressed() const { return m_bPressed; }

protected:
    int RoomBesideText() const override { return m_nButtonWidth + 1; }

private:
    int m_nButtonWidth;
    BOOL m_bPressed = FALSE;
    long m_nPressedRow = -1;
    int m_nPressedCol = -1;
    RECT m_rcButton;
};

class CSpinCellType : public CCellType {
public:
    CSpinCellType();
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override;
    BOOL OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt) override;
    BOOL OnLeftDoubleClick(int col, long row, RECT* rc, POINT* pt) override;
    BOOL OnMouseMove(int col, long row, POINT* pt, UINT flags) override;
    int AdjustEditRect(RECT* rc) override;
    int GetButtonWidth() const { return m_nButtonWidth; }

protected:
    int RoomBesideText() const override { return m_nButtonWidth + 1; }

private:
    BOOL m_bLowerPressed = FALSE;
    BOOL m_bUpperPressed = FALSE;
    int m_nPressedHalf = 0;
    int m_nButtonWidth;
    RECT m_rcHalf;
    int m_nPressedCol = -1;
    long m_nPressedRow = -1;
};

class CPercentBarCellType : public CCellType {
public:
    CPercentBarCellType();
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override;
    BOOL OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt) override;
    BOOL OnMouseMove(int col, long row, POINT* pt, UINT flags) override;
    int SetBandCount(int count);
    int SetBandLimit(int band, int percent);
    int SetBandColor(int band, COLORREF color);
    int GetBandCount() const { return static_cast<int>(m_limits.size()); }
    int GetBandLimit(int band) const { return m_limits.at(static_cast<size_t>(band)); }
    COLORREF GetBandColor(int band) const { return m_colors.at(static_cast<size_t>(band)); }
    void SetAdjustable(BOOL on) { m_bAdjustable = on; }

private:
    void SetFromPoint(POINT* pt);
    BOOL m_bTracking = FALSE;
    BOOL m_bAdjustable = FALSE;
    long m_nTrackRow = -1;
    int m_nTrackCol = -1;
    RECT m_rcTrack;
    std::vector<int> m_limits;
    std::vector<COLORREF> m_colors;
    int m_nTickStep = 5;
    int m_nDirection = 2;
    int m_nMargin = 4;
};

class CArrowCellType : public CCellType {
public:
    CArrowCellType() { m_bEditable = FALSE; }
    const char* GetTypeId() const override { return "{e71b4c38-9a05-4d6e-93f2-6b8d0a5c17e4}"; }
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override;
};
