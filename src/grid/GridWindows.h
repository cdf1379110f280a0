#pragma once
// The grid's child windows: the cell area, the two headings, the corner, the
// sheet tab bar slot and the two scroll bars. The painted ones draw into a
// backing image when something changes (never while hidden) and only blit it
// in their paint event, so what they show is deterministic.
#include "grid/CellRedrawList.h"
#include "grid/GridAxis.h"
#include "grid/GridCell.h"
#include "platform/GdiDC.h"

#include <QImage>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <vector>

class CCellGrid;
class CCellType;
class CGridSheet;

class CGridChildWindow {
public:
    virtual ~CGridChildWindow() = default;
    virtual void SetGrid(CCellGrid* grid, CGridSheet* sheet)
    {
        m_pGrid = grid;
        m_pSheet = sheet;
    }
    CGridSheet* GetSheet() const { return m_pSheet; }
    // Invalidate and update at once.
    virtual void Refresh() { ++m_nRefreshes; }
    // Follow a cursor move or scroll.
    virtual void UpdateAfterMove() { ++m_nUpdates; }
    int GetRefreshCount() const { return m_nRefreshes; }
    int GetUpdateCount() const { return m_nUpdates; }

protected:
    CCellGrid* m_pGrid = nullptr;
    CGridSheet* m_pSheet = nullptr;
    int m_nRefreshes = 0;
    int m_nUpdates = 0;
};

// A child that paints into its backing image.
class CGridPaintedWindow : public QWidget, public CGridChildWindow {
public:
    explicit CGridPaintedWindow(QWidget* parent);
    const QImage& GetBacking() const { return m_backing; }
    // Draws everything now when shown, else on the next show.
    void Refresh() override;
    void Invalidate();
    // Paints what is pending, if anything.
    void UpdateWindow();
    BOOL IsPending() const { return m_bPending; }

protected:
    virtual void PaintAll(CDC& dc) = 0;
    void EnsureBacking();
    BOOL CanPaint() const;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

    QImage m_backing;
    BOOL m_bPending = TRUE;
};

// Sizing of heading edges, shared by both headings and the corner.
struct GridEdgeDrag {
    BOOL capturing = FALSE;
    BOOL onEdge = FALSE;
    int kind = 0;     // top heading: 0 column edge, 1 heading-row edge; side: 0 heading column, 1 row
    long index = 0;   // column, row, heading row or heading column
    int startSize = 0;
    int startPos = 0;
    int startHeading = 0;
    int divisor = 0;  // uniform row heights: the start position over the default height
    RECT tracker{-1, -1, -1, -1};
};

class CGridCellArea : public CGridPaintedWindow {
public:
    explicit CGridCellArea(QWidget* parent);
    void SetGrid(CCellGrid* grid, CGridSheet* sheet) override;
    void UpdateAfterMove() override;
    // Draws what the redraw list holds (the update path) and empties the list.
    void RedrawCells();
    CCellRedrawList& GetRedrawList() { return m_redraw; }
    int GetCellRedrawCount() const { return m_nCellRedraws; }
    void SetDoubleBuffer(int mode);
    int GetDoubleBuffer() const { return m_nDoubleBuffer; }
    const CBitmap* GetOffscreen() const { return m_offscreen.IsCreated() ? &m_offscreen : nullptr; }
    BOOL HasGridFocus() const { return m_bFocus; }
    BOOL TypeHasMouse() const { return m_bTypeHasMouse; }
    // XOR tracker line of heading sizing; drawing the same rectangle again erases it.
    void XorTracker(const RECT& rc);
    // One pass of the drag loop at the given pointer position.
    void DragStep(POINT pt);
    BOOL IsAutoScrolling() const { return m_autoScroll.isActive(); }
    void OnWheel(int delta);
    void OnKey(UINT key);
    void OnChar(UINT ch);

protected:
    void PaintAll(CDC& dc) override;
    void Draw(CDC& dc, CDC* off);
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void Paint(BOOL full);
    void ForgetDrawn();
    UINT KeyFlags(Qt::KeyboardModifiers m, Qt::MouseButtons b) const;
    // The current cell's type, null without a current cell.
    CCellType* CurrentType();

    CCellRedrawList m_redraw;
    CBitmap m_offscreen;
    int m_nDoubleBuffer = 0;
    CGridCell m_cell;
    int m_nKeyRepeat = 0;
    BOOL m_bFocus = FALSE;
    BOOL m_bTypeHasMouse = FALSE;
    int m_nCellRedraws = 0;
    int m_nWheel = 0;
    // What the backing image shows along the columns [0] and the rows [1], so an update knows
    // how far to scroll: the first scrolled one, the current one, the last one shown.
    struct Drawn {
        long first = -1;
        long current = -1;
        long last = 0;
    };
    Drawn m_drawn[2];
    QTimer m_autoScroll;
    POINT m_dragPoint;
    QRegion m_dirty; // what the last draw changed, sent to the screen
};

// A heading along one axis: the top heading runs along the columns and holds the heading rows,
// the side heading runs along the rows and holds the heading columns. Its edges size what they
// end; an edge's kind is the coordinate that moves it (0 x, 1 y), so a body edge is kind 0 on
// top and kind 1 at the side.
class CGridHeading : public CGridPaintedWindow {
public:
    CGridHeading(QWidget* parent, bool top);
    void UpdateAfterMove() override;
    const GridEdgeDrag& GetDrag() const { return m_drag; }

protected:
    void PaintAll(CDC& dc) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // The body's axis (columns on top) and the one whose heading cells this window holds.
    GridAxis Body() const;
    GridAxis Strip() const;
    std::vector<int>& StripSizes() const;
    int& Thickness() const;
    bool IsBodyEdge(int kind) const { return (kind == 0) == m_bTop; }
    RECT Place(long along0, long along1, long across0, long across1) const;
    void CellOf(long body, long strip, int* col, long* row) const;
    BOOL FindEdge(POINT pt, GridEdgeDrag* d);
    BOOL FindBodyEdge(long pos, GridEdgeDrag* d);
    BOOL FindStripEdge(long pos, GridEdgeDrag* d);
    // The heading cell under the pointer tells its type (press TRUE, FALSE or a double-click).
    BOOL TellType(POINT* pt, Qt::MouseButton button, int press, int* col, long* row, RECT* rc);
    void Click(Qt::MouseButton button, int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL handled);
    void SizeBody(long index, int size, bool done);
    void SizeHeading(int total, bool done);

    const bool m_bTop;
    CGridCell m_cell;
    CCellRedrawList m_redraw;
    GridEdgeDrag m_drag;
    long m_nDrawnFirst = -1;
    long m_nDrawnCurrent = -1;
    int m_nMoveColumn = -1;
    int m_nDropPos = -1;
};

class CGridTopHeading : public CGridHeading {
public:
    explicit CGridTopHeading(QWidget* parent) : CGridHeading(parent, true) {}
};

class CGridSideHeading : public CGridHeading {
public:
    explicit CGridSideHeading(QWidget* parent) : CGridHeading(parent, false) {}
};

class CGridCorner : public CGridPaintedWindow {
public:
    explicit CGridCorner(QWidget* parent);

protected:
    void PaintAll(CDC& dc) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    int EdgeAt(POINT pt) const; // 0 none, 1 side heading width, 2 top heading height
    void Click(QMouseEvent* e, BOOL down);
    BOOL m_bCapturing = FALSE;
    BOOL m_bOnEdge = FALSE;
    int m_nSizing = 0;
    CGridCell m_cell;
};

// Holds the place of the sheet tabs; no sheet shows tabs in this program.
class CSheetTabBar : public CGridPaintedWindow {
public:
    explicit CSheetTabBar(QWidget* parent) : CGridPaintedWindow(parent) {}

protected:
    void PaintAll(CDC& dc) override;
};

enum ScrollCode : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// A scroll bar along one axis. The vertical one counts from row 0 and scales a range of more
// than 1000 rows to 1000 steps; the horizontal one counts the scrolled columns after the locked
// ones. Tracking mode 0: the view follows on release; 1: while the thumb moves; 2: a three-step
// bar that only pages.
class CGridScrollBar : public QScrollBar, public CGridChildWindow {
public:
    CGridScrollBar(Qt::Orientation o, bool scaled, bool afterLocked, QWidget* parent);
    void SetGrid(CCellGrid* grid, CGridSheet* sheet) override;
    void Refresh() override;
    void UpdateAfterMove() override;
    // A scroll message as the bar sends it.
    void OnScroll(int code, int pos);
    double GetScale() const { return m_dScale; }
    double GetBackScale() const { return m_dBack; }
    int TrackingMode() const { return m_nTrackingMode; }
    void SetTrackingMode(int mode) { m_nTrackingMode = mode; }

private:
    GridAxis Axis() const { return GridAxis(m_pSheet, m_bRows); }
    long Base() const;
    int Position() const;
    void UpdateRange();
    void ShowPosition();
    void Action(int action);
    const bool m_bRows;
    const bool m_bScaled;
    const bool m_bAfterLocked;
    double m_dScale = 1.0;
    double m_dBack = 1.0;
    long m_nRangeMax = -2;
    int m_nRangeMode = -2;
    long m_nRangeLocked = -2;
    long m_nTrack = -1;
    int m_nTrackingMode = 0;
    BOOL m_bSetting = FALSE;
};

class CGridVScrollBar : public CGridScrollBar {
public:
    explicit CGridVScrollBar(QWidget* parent) : CGridScrollBar(Qt::Vertical, true, false, parent) {}
};

class CGridHScrollBar : public CGridScrollBar {
public:
    explicit CGridHScrollBar(QWidget* parent) : CGridScrollBar(Qt::Horizontal, false, true, parent) {}
};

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
    // The selection block number + 1 holding the cell, 0 for none.
    int GetCellSelection(int, long) const { return 0; }

private:
    CCellGrid* m_pGrid = nullptr;
    CGridSheet* m_pSheet = nullptr;
};

// Key flags of mouse messages.
enum MouseKeyFlags : UINT { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
