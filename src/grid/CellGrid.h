#pragma once
// A spreadsheet-like grid window. The grid keeps sheets (counts, sizes, headings,
// locks, current cell, scroll position) and a registry of cell types; cells live
// in data sources and travel as CGridCell bags. Derived sheets customise it by
// overriding the notification virtuals.
#include "grid/CellEdit.h"
#include "grid/CellType.h"
#include "grid/GridCell.h"
#include "grid/GridAux.h"
#include "grid/GridDataSource.h"
#include "grid/GridPrinter.h"
#include "grid/GridWindows.h"
#include "grid/IndexedPtrList.h"
#include "platform/GdiDC.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class CCellGrid;

// One column of a sheet.
struct GridColumn {
    int width = 75;
    CGridDataSource* dataSource = nullptr;
    CGridCell* defaultCell = nullptr; // owned
    int sourceColumn = 0;
};

enum GridInputMode : int {
    GIM_KEYBOARD = 0,
    GIM_LEFT_BUTTON = 1,
    GIM_RIGHT_BUTTON = 2,
    GIM_MOUSE_MOVE = 3,
    GIM_SCROLL_BAR = 4,
};

enum GridSection : int {
    GS_CELLS = 1,
    GS_TOP_HEADING = 2,
    GS_SIDE_HEADING = 3,
    GS_CORNER = 4,
    GS_HSCROLL = 5,
    GS_VSCROLL = 6,
};

class CGridSheet {
public:
    explicit CGridSheet(CCellGrid* grid);
    ~CGridSheet();
    CGridSheet(const CGridSheet&) = delete;
    CGridSheet& operator=(const CGridSheet&) = delete;

    // columns
    int m_nColumnCount = 0;
    int m_nCurrentColumn = -1;
    int m_nPrevCurrentColumn = -1;
    int m_nLeftColumn = 0;
    int m_nPrevLeftColumn = 0;
    int m_nMaxLeftColumn = 0;
    int m_nDefaultColumnWidth = 75;
    int m_nLastVisibleColumn = 0;
    int m_nMovingEndColumn = -1;
    std::vector<GridColumn> m_columns;

    // rows
    long m_nRowCount = 0;
    long m_nCurrentRow = -1;
    long m_nPrevCurrentRow = -1;
    long m_nTopRow = 0;
    long m_nPrevTopRow = 0;
    long m_nMaxTopRow = 0;
    std::vector<int> m_rowHeights;
    int m_nDefaultRowHeight = 20;
    BOOL m_bUniformRowHeight = FALSE;
    long m_nLastVisibleRow = 0;
    long m_nMovingEndRow = -1;

    // headings: index 0 is the row (column) next to the body
    std::vector<int> m_headingRowHeights{20};
    std::vector<int> m_headingColumnWidths{25};
    CGridCell m_columnTemplate;
    CGridCell m_headingCell;
    int m_nTopHeadingHeight = 20;
    int m_nSideHeadingWidth = 40;
    int m_nVScrollWidth = 16;
    int m_nHScrollHeight = 16;
    int m_nTabBarWidth = 0;

    // layout results
    int m_nCellAreaWidth = 0;
    int m_nCellAreaHeight = 0;
    RECT m_rcCellArea, m_rcTopHeading, m_rcSideHeading, m_rcCorner, m_rcTabBar, m_rcVScroll, m_rcHScroll;

    // options fixed in this program
    BOOL m_bRowSelection = FALSE;
    BOOL m_bBlockSelection = FALSE;
    int m_nCurrentCellDrawFlags = 1;
    int m_nFrameThickness = 1;
    BOOL m_bPopupMenu = FALSE;
    BOOL m_bCellTooltips = FALSE;
    int m_nHeadingSizingMode = 1;
    BOOL m_bBestFitOnDoubleClick = TRUE;
    BOOL m_bJoinSupport = TRUE;
    BOOL m_bColumnMoving = FALSE;
    BOOL m_bTextOverflow = TRUE;
    BOOL m_bGridLines = TRUE;

    int m_nDoubleBuffer = 0;
    int m_nLockedColumns = 0;
    long m_nLockedRows = 0;
    int m_nLockedWidth = 0;
    int m_nLockedHeight = 0;
    CFont* m_pDefaultFont = nullptr;

    CGridDataSource* m_pDataSource = nullptr;
    std::unique_ptr<CMemoryDataSource> m_pMemoryStore;
    int m_nDataSourceIndex = 0;

    int m_nInputMode = GIM_KEYBOARD;
    UINT m_nKeyFlags = 0;
    std::unique_ptr<CGridSelection> m_pSelection;
    QWidget* m_pEditor = nullptr;
    int m_nCellMargin = 4;
    CPen m_gridPen;
    BOOL m_bCancelOnLeave = TRUE;
};

class CCellGrid : public QWidget, public IGridServices {
    Q_OBJECT
public:
    explicit CCellGrid(QWidget* parent = nullptr);
    ~CCellGrid() override;

    BOOL CreateGrid(DWORD style, const RECT& rect, QWidget* parent, UINT id);

    // cell types
    int AddCellType(CCellType* type);
    CCellType* GetCellType(int index);

    // cells
    int GetCellData(int col, long row, CGridCell* cell);
    int GetCell(int col, long row, CGridCell* cell);
    int SetCell(int col, long row, CGridCell* cell);
    int DeleteCell(int col, long row);
    int JoinCells(int c1, long r1, int c2, long r2);
    int SetCellText(int col, long row, const char* text);
    int SetCellNumber(int col, long row, double value);
    int SetCellLabel(int col, long row, const char* label);
    int SetCellTextColor(int col, long row, COLORREF c);
    int SetCellHighlightTextColor(int col, long row, COLORREF c);
    int SetCellBackColor(int col, long row, COLORREF c);
    int SetCellFont(int col, long row, CFont* font);
    int SetCellAlignment(int col, long row, short bits);
    int SetCellType(int col, long row, int typeIndex);
    int SetCellTypeStyle(int col, long row, long style);

    // counts and sizes
    int SetRowCount(long rows, BOOL redraw = TRUE);
    long GetRowCount() override;
    int SetColumnCount(int cols, BOOL redraw = TRUE);
    int GetColumnCount() override;
    int SetColumnWidth(int col, int width);
    int GetColumnWidth(int col, int* result = nullptr);
    int SetDefaultColumnWidth(int width);
    int GetDefaultColumnWidth();
    int FitColumnsToWindow(int c1, int c2);
    int BestFit(int c1, int c2, long rows, int flags);
    int SetDefaultRowHeight(int height);
    int GetDefaultRowHeight();
    int SetUniformRowHeight(BOOL on);
    BOOL GetUniformRowHeight();
    int SetRowHeight(long row, int height);
    int GetRowHeight(long row);
    int QueryRowHeight(long row, int* height);
    int SetTopHeadingHeight(int height);
    int GetTopHeadingHeight();
    int SetSideHeadingWidth(int width);
    int GetSideHeadingWidth();
    int SetTopHeadingRowCount(int count);
    int GetTopHeadingRowCount();
    int SetSideHeadingColumnCount(int count);
    int GetSideHeadingColumnCount();
    int SetTopHeadingRowHeight(long row, int height);
    int GetTopHeadingRowHeight(long row);
    int SetSideHeadingColumnWidth(int col, int width);
    int GetSideHeadingColumnWidth(int col);
    int SetLockedColumns(int count);
    int GetLockedColumns();
    int SetLockedRows(long count);
    long GetLockedRows();
    int GetCurrentColumn();
    long GetCurrentRow();
    int GetLeftColumn();
    long GetTopRow();
    int GetMaxLeftColumn();
    long GetMaxTopRow();
    int SetDefaultFont(CFont* font);
    CFont* GetDefaultFont();
    int SetDoubleBuffer(int mode);
    int GetDoubleBuffer();
    int RedrawAll();
    int RedrawCell(int col, long row);
    int RedrawRange(int c1, long r1, int c2, long r2);
    void RefreshChildren();
    void LayoutChildren();
    void SetRedraw(BOOL on);

    // sheets and sources
    int SetSheetCount(int count);
    int GetSheetCount();
    int SelectSheet(int index, BOOL redraw);
    int GetCurrentSheetIndex();
    CGridSheet* GetSheet() { return m_pSheet; }
    int AddDataSource(CGridDataSource* ds);
    CGridDataSource* GetDataSource(int index);

    // cursor
    int GotoCell(int col, long row);
    int GotoRow(long row);
    int GotoColumn(int col);
    int SetTopRow(long row);
    int SetLeftColumn(int col);
    int ClampMoveRow(long* row);
    int ClampMoveColumn(int* col);
    void ApplyMove();
    void SetInputMode(int mode, UINT keyFlags = 0);
    int MoveRow(int how);
    int MoveColumn(int how);
    int ScrollRows(int how);
    int ScrollColumns(int how);

    // selection: always the current cell in this program
    int ClearSelection();
    int SelectRange(int c1, long r1, int c2, long r2);

    // in-cell editing
    int StartEdit(int col, long row, UINT firstChar);
    int StartEditCurrent();
    int StartEditCurrentWithChar(UINT ch);
    // The editors' hand-back: 0 keeps the edit open, 1 ended.
    int EndEdit(const char* text, BOOL cancel, BOOL moveOn, int newCol, long newRow);
    // Ends an open edit, keeping its text (before a save, print or copy): 1 when no
    // edit is left open, 0 when the end was refused and the edit goes on.
    int CommitEdit();
    // After a refused end: the cursor back on the edit cell and the editor focused,
    // once the focus change in progress is over.
    void RefocusEditLater();
    int GetEditColumn() const { return m_nEditCol; }
    long GetEditRow() const { return m_nEditRow; }
    QWidget* GetCurrentEditor() const { return m_pCurrentEditor; }
    QWidget* GetEditHolder() const { return m_pEditHolder; }
    CGridCell& GetEditCell() { return m_editCell; }
    CCellEdit* GetCellEdit() const { return m_pCellEdit; }
    BOOL IsEndingEdit() const { return m_bEndingEdit; }

    // clipboard
    int Copy();
    int Cut();
    int Paste();
    int CopySelected(BOOL cut);
    int BuildSelectionText(std::string& text);
    int PasteText(const std::string& text);
    // Splits pasted text from (cc, cr): a tab steps a column, a line break (CR LF as one) a row.
    // Calls cell for every field; a trailing empty field is not passed.
    static void SplitPasteText(const std::string& text, int cc, long cr,
                               const std::function<void(int c, long r, const std::string& field)>& cell);

    // printing
    int PrintInit(CDC* dc, int c1, long r1, int c2, long r2);
    int PrintPage(CDC* dc, int page);
    int SetPrintOption(int option, long value);
    int GetPrintOption(int option, long* value);
    CGridPrinter& GetPrinter() { return m_printer; }

    // auxiliary windows
    CGridHintWnd& GetHintWnd() { return *m_pHint; }
    CGridDropTarget& GetDropTarget() { return m_dropTarget; }

    // The joined block holding a cell (its origin and last cell); false when the cell is not joined.
    bool GetJoinedBlock(int col, long row, int* oc, long* orow, int* lastCol, long* lastRow)
    {
        return BlockOf(col, row, oc, orow, lastCol, lastRow);
    }

    // Where things are. A body cell's rectangle is in cell-area coordinates, a top
    // heading cell's (negative row) in the top heading's, a side heading cell's
    // (negative column) in the side heading's; a joined cell gives its block's.
    // 1 for a cell outside the sheet.
    int GetCellRect(int col, long row, RECT* rc);
    // The body cell under a cell-area point: 0 on a cell (a joined cell gives its
    // block's origin); the column is -1 right of the last column, the row -1 below
    // the last row, and then the result is 1.
    int HitTest(POINT pt, int* col, long* row);
    // Heading cells under a point of the top (side) heading, as HitTest.
    int HitTestTopHeading(POINT pt, int* col, long* row);
    int HitTestSideHeading(POINT pt, int* col, long* row);
    // Left edge of a column and top edge of a row as drawn now (negative when scrolled out).
    long GetColumnLeft(int col);
    long GetRowTop(long row);
    long GetHeadingRowTop(long row);
    long GetHeadingColumnLeft(int col);
    BOOL IsEditing() const { return m_bEditing; }
    BOOL IsRedrawOn() const { return m_bRedraw; }
    // The visual order of columns (locked, then from the left column) up to the cell
    // area width; the last one listed is partly shown unless everything fits.
    void ComputeLastVisible();

    CPen* GetShadowPen() { return &m_penShadow; }
    CPen* GetHighlightPen() { return &m_penHighlight; }
    CGridDataSource* GetSourceOf(int col) const { return SourceOf(col); }
    int GetSourceColumn(int col) const { return SourceColumn(col); }

    void OnSysColorChange();

    // services for the data sources
    int FindColumnBySourceIndex(CGridDataSource* ds, int srcCol) override;
    void ShiftSourceColumns(CGridDataSource* ds, int fromSrcCol, int delta) override;

    // the child windows
    CGridCellArea& GetCellArea() { return *m_pCellArea; }
    CGridTopHeading& GetTopHeading() { return *m_pTopHeading; }
    CGridSideHeading& GetSideHeading() { return *m_pSideHeading; }
    CGridCorner& GetCorner() { return *m_pCorner; }
    CGridVScrollBar& GetVScrollBar() { return *m_pVScroll; }
    CGridHScrollBar& GetHScrollBar() { return *m_pHScroll; }
    QWidget& GetTabBar() { return *m_pTabBar; }

    // ---- notifications ----
    virtual void FocusGained(int section);
    virtual void SetupGrid();
    virtual void SetupSheet(int sheet);
    virtual int AllowCursorMove(int oldCol, long oldRow, int newCol, long newRow);
    virtual int AllowViewScroll(int oldLeft, long oldTop, int newLeft, long newTop);
    virtual void PastLastRow(long rowCount, long rowsPast, void* dsResult);
    virtual int AllowColumnResize(int col);
    virtual void ColumnResizing(int col, int* width);
    virtual void ColumnResized(int col, int* width);
    virtual int AllowRowResize(long row);
    virtual void RowResizing(long row, int* height);
    virtual void RowResized(long row, int* height);
    virtual int AllowTopHeadingResize();
    virtual int AllowSideHeadingResize();
    virtual void TopHeadingResizing(int* height);
    virtual void SideHeadingResizing(int* width);
    virtual void TopHeadingResized(int* height);
    virtual void SideHeadingResized(int* width);
    virtual void CurrentColumnChanged(int oldCol, int newCol);
    virtual void CurrentRowChanged(long oldRow, long newRow);
    virtual void CurrentCellChanged(int oldCol, int newCol, long oldRow, long newRow);
    virtual void LeftColumnChanged(int oldCol, int newCol);
    virtual void TopRowChanged(long oldRow, long newRow);
    virtual void CellLeftClick(int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void CellRightClick(int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void CellDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed);
    virtual void CellMouseMove(int col, long row, POINT* pt, UINT keyFlags, BOOL processed);
    virtual void TopHeadingLeftClick(int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void TopHeadingRightClick(int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void TopHeadingDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed);
    virtual void SideHeadingLeftClick(int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void SideHeadingRightClick(int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void SideHeadingDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed);
    virtual void CornerLeftClick(BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void CornerRightClick(BOOL down, RECT* rc, POINT* pt, BOOL processed);
    virtual void CornerDoubleClick(RECT* rc, POINT* pt, BOOL processed);
    virtual void KeyPressed(UINT* key, BOOL processed);
    virtual void CharTyped(UINT* key, BOOL processed);
    virtual void CellFetched(int col, long row, CGridCell* cell);
    virtual void CellStoring(int col, long row, CGridCell* cell);
    virtual int CellTypeEvent(int typeIndex, int col, long row, int code, LPARAM param);
    virtual int BeginCellEdit(int col, long row, QWidget** editor);
    virtual int VerifyEditKey(int col, long row, QWidget* editor, UINT* key);
    virtual int EndCellEdit(int col, long row, QWidget* editor, const char* text, BOOL cancelled);
    virtual int ContinueEdit(int oldCol, long oldRow, int* newCol, long* newRow);
    virtual void PopupMenuCommand(int col, long row, int section, UINT id);
    virtual int PopupMenuOpening(int col, long row, int section);
    virtual int GetCellTooltip(int col, long row, int section, std::string& text);
    virtual int GetRowScrollTip(long row, std::string& text);
    virtual int GetColumnScrollTip(int col, std::string& text);
    virtual int DragEntered(const QMimeData* data);
    virtual int DraggedOver(const QMimeData* data, int col, long row);
    virtual int Dropped(const QMimeData* data, int col, long row);
    int CompareCells(CGridCell* a, CGridCell* b, int flags) override;
    virtual void PrepareDrawDC(CDC* dc, CDC* offscreen, int section);
    virtual void AdjustChildRects(RECT* cells, RECT* top, RECT* side, RECT* corner, RECT* vbar, RECT* hbar, RECT* tabs);
    virtual void SheetTabSelected(int tab);
    virtual COLORREF GetDefaultBackColor(int section);
    virtual void DrawFocusFrame(CDC* dc, RECT* rc);
    virtual void FocusLost(int section);
    virtual int AllowColumnMoveStart(int col);
    virtual int AllowColumnMove(int fromCol, int toCol);
    virtual void TrackerMoved(RECT* oldRc, RECT* newRc);

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CGridDataSource* SourceOf(int col) const;
    int SourceColumn(int col) const;
    int HeadingCellsFirstColumn() const;
    bool BlockOf(int col, long row, int* oc, long* orow, int* lastCol, long* lastRow);
    int ClampRow(long* row, bool join);
    int ClampColumn(int* col, bool join);
    // A move into a joined block along an axis lands on its origin or steps past it; false when
    // there is no place past it.
    bool StepOverBlock(bool rows, long* at, bool join);
    int GotoAlong(bool rows, long to);
    int ScrollTo(bool rows, long first);
    // After a new row or column count: the cursor, the locked sum and the view within it.
    int CountChanged(bool rows, long count, BOOL redraw);
    int SetLocked(bool rows, long count);
    // The top (true) or side heading: its size, its line count, one line's size.
    int SetHeadingSize(bool top, int size);
    int SetHeadingLineCount(bool top, int count);
    int SetHeadingLine(bool top, long line, int size);
    int GetHeadingLine(bool top, long line);
    void ScrollIntoView(bool rows);
    void RecalcMaxFirst(bool rows);
    void SumLocked(bool rows);
    void NormaliseHeadings();
    void PointChildrenAt(CGridSheet* sheet);
    void MakePens();
    int RowHeightForSums(long row) const;
    int PageRows(long from, bool down, bool pastCountDefault);
    int PageColumns(int from, bool right);
    // A hit test's answer: c, r in the expected part (heading column, heading row or body).
    int HitResult(int c, long r, bool headingColumn, bool headingRow, int* col, long* row);
    std::vector<CGridChildWindow*> Children();

    std::vector<CGridDataSource*> m_dataSources;
    CIndexedPtrList m_cellTypes;
    CCellType m_normalType;
    CDropListCellType m_dropListType;
    CCheckBoxCellType m_checkBoxType;
    CArrowCellType m_arrowType;
    CGridCell m_scratch;
    std::vector<std::unique_ptr<CGridSheet>> m_sheets;
    int m_nCurrentSheet = 0;
    BOOL m_bRedraw = TRUE;
    CGridSheet* m_pSheet = nullptr;
    // Child widgets belong to the grid widget, which deletes them.
    CGridCellArea* m_pCellArea = nullptr;
    CGridTopHeading* m_pTopHeading = nullptr;
    CGridSideHeading* m_pSideHeading = nullptr;
    CGridCorner* m_pCorner = nullptr;
    CGridVScrollBar* m_pVScroll = nullptr;
    CGridHScrollBar* m_pHScroll = nullptr;
    CSheetTabBar* m_pTabBar = nullptr;
    CGridHintWnd* m_pHint = nullptr; // a top-level window of its own, deleted by the grid
    CGridDropTarget m_dropTarget;
    CGridPrinter m_printer;
    BOOL m_bEditing = FALSE;
    BOOL m_bEndingEdit = FALSE;
    long m_nEditRow = -1;
    int m_nEditCol = -1;
    CCellEdit* m_pCellEdit = nullptr;
    QWidget* m_pCurrentEditor = nullptr;
    QWidget* m_pEditHolder = nullptr;
    CGridCell m_editCell;
    CPen m_penHighlight;
    CPen m_penShadow;
    bool m_bInLayout = false;
};
