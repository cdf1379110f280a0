/*
 * Runs a sheet grid widget: it owns the child windows (cells, headings, corner, tabs, scroll
 * bars), the sheets and the built-in cell types, and the calls here act on the current sheet,
 * m_pSheet. A cell is read and written by mapping its grid column to a data source and that
 * source's own column number; GetCell then layers defaults, stored data, format and style. Row and
 * column code shares helpers that work on a GridAxis, and count changes pass through CountChanged.
 * LayoutChildren places the children and then refreshes them, while m_bRedraw holds painting back.
 * Setters that don't redraw leave that to the caller.
 */
#include "grid/CellGrid.h"
#include "grid/GridAxis.h"
#include "grid/GridThread.h"

#include "platform/Format.h"
#include "platform/QtText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

constexpr DWORD kVisibleStyle = 0x10000000; // the window is shown once created
constexpr long kUniformAbove = 64000;       // above this many rows no per-row heights are kept
constexpr int kMaxColumns = 32000;
constexpr int kMaxSize = 1024;
constexpr int kMaxSheets = 1024;
constexpr int kMaxHeadingLines = 64;


// The style can be asked only when a QApplication runs; with no application object, or a
// non-widget one, the cast gives null and 16 pixels is used.
int ScrollBarExtent()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return 16;
}

} // namespace


// ---------------------------------------------------------------- sheet

CGridSheet::CGridSheet(CCellGrid* grid)
{
    // GetCell starts from this cell for any negative column or row, so what is set here is the
    // base look of both headings.
    m_headingCell.SetBackColor(plat::GetSysColor(COLOR_BTNFACE));
    m_headingCell.SetBorderStyle(0x2000);
    m_headingCell.SetAlignment(GA_CENTER | GA_VCENTER);
    m_nVScrollWidth = ScrollBarExtent();
    m_nHScrollHeight = ScrollBarExtent();
    m_pMemoryStore = std::make_unique<CMemoryDataSource>(grid);
    // A plain pointer to the store the sheet owns. SetColumnCount copies it into each new column,
    // so the store must live as long as the columns do.
    m_pDataSource = m_pMemoryStore.get();
    m_pSelection = std::make_unique<CGridSelection>();
    m_pSelection->SetGrid(grid, this);
    // Taken from the grid once, which is why the grid's constructor creates its editor before it
    // makes the first sheet.
    m_pEditor = grid->GetCellEdit();
    m_gridPen.CreatePen(PS_SOLID, 1, RGB(220, 220, 220));
}

// GridColumn holds its default cell as a raw pointer and doesn't free it, so the sheet deletes
// those cells here, as SetColumnCount does for the columns it drops.
CGridSheet::~CGridSheet()
{
    for (GridColumn& c : m_columns)
        delete c.defaultCell;
}

// ---------------------------------------------------------------- construction

CCellGrid::CCellGrid(QWidget* parent) : QWidget(parent)
{
    // Tells Qt not to erase the background first; paintEvent keeps the promise by filling the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pCellArea = new CGridCellArea(this);
    m_pCellArea->setObjectName(QStringLiteral("gridCells"));
    m_pTopHeading = new CGridTopHeading(this);
    m_pTopHeading->setObjectName(QStringLiteral("gridTopHeading"));
    m_pSideHeading = new CGridSideHeading(this);
    m_pSideHeading->setObjectName(QStringLiteral("gridSideHeading"));
    m_pCorner = new CGridCorner(this);
    m_pCorner->setObjectName(QStringLiteral("gridCorner"));
    m_pTabBar = new CSheetTabBar(this);
    m_pTabBar->setObjectName(QStringLiteral("gridTabs"));
    m_pVScroll = new CGridVScrollBar(this);
    m_pVScroll->setObjectName(QStringLiteral("gridVScroll"));
    m_pHScroll = new CGridHScrollBar(this);
    m_pHScroll->setObjectName(QStringLiteral("gridHScroll"));
    // Focus given to the grid itself goes on to the cell area.
    setFocusProxy(m_pCellArea);
    setFocusPolicy(Qt::StrongFocus);
    m_pCellEdit = new CCellEdit(m_pCellArea);
    m_pCellEdit->SetEditGrid(this);
    // Made without a Qt parent, so no other widget deletes it; the destructor does.
    m_pHint = new CGridHintWnd;
    m_pHint->Create(this);
    m_dropTarget.SetGrid(this);
    MakePens();
    SetSheetCount(1);
    // SetSheetCount puts m_pSheet back to what it was before the call, so the first sheet is made
    // current by hand here and the children are then pointed at it.
    m_nCurrentSheet = 0;
    m_pSheet = m_sheets[0].get();
    PointChildrenAt(m_pSheet);
    AddCellType(&m_normalType);
    AddCellType(&m_dropListType);
    AddCellType(&m_checkBoxType);
    AddCellType(&m_arrowType);
    m_bRedraw = TRUE;
}

CCellGrid::~CCellGrid()
{
    // The children go first, while the grid they call back is still whole.
    setFocusProxy(nullptr);
    // Cleared before the editor is deleted, so that a focus change during the teardown finds no
    // edit open.
    m_bEditing = FALSE;
    m_pCurrentEditor = nullptr;
    // The editor is a child of the cell area, and Qt deletes children with their parent. It has to
    // go before the cell area, or it would be deleted twice.
    delete m_pCellEdit;
    m_pCellEdit = nullptr;
    delete m_pHint;
    m_pHint = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pCellArea, m_pTopHeading, m_pSideHeading, m_pCorner,
                                                     m_pTabBar, m_pVScroll, m_pHScroll})
        delete w;
    // LayoutChildren tests this pointer and returns at once, so a late call during the teardown
    // does nothing.
    m_pCellArea = nullptr;
    m_cellTypes.RemoveAll();
    m_printer.ClearPages();
}

// The windows that follow the current sheet and are refreshed together, in this order. The hint
// window is not among them, so PointChildrenAt handles it separately.
std::vector<CGridChildWindow*> CCellGrid::Children()
{
    return {m_pCellArea, m_pCorner, m_pTabBar, m_pVScroll, m_pHScroll, m_pTopHeading, m_pSideHeading};
}

// Places an already constructed grid and runs the setup calls. A rectangle whose right or bottom
// lies before its left or top gives a size of 0, not a negative one. The id serves only to form
// the object name, so 7 gives "grid7".
BOOL CCellGrid::CreateGrid(DWORD style, const RECT& rect, QWidget* parent, UINT id)
{
    GRID_UI();
    if (parent)
        setParent(parent);
    setGeometry(rect.left, rect.top, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
    setObjectName(plat::Q(plat::Format("grid%u", id)));
    // Qt hides a widget when its parent changes, so showing it has to come after setParent.
    if (style & kVisibleStyle)
        show();
    LayoutChildren();
    SetupGrid();
    // The constructor has already run this for sheet 0 through SetSheetCount, at a time when C++
    // doesn't yet dispatch to a derived class. What it does must therefore stand being done twice.
    SetupSheet(0);
    return TRUE;
}

void CCellGrid::MakePens()
{
    m_penHighlight.CreatePen(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNHIGHLIGHT));
    m_penShadow.CreatePen(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNSHADOW));
}

// The children, the hint and the printer each get their own pointer to the sheet. This must run
// whenever the current sheet changes, or they would go on using the old one, which may have been
// destroyed.
void CCellGrid::PointChildrenAt(CGridSheet* sheet)
{
    for (CGridChildWindow* w : Children())
        w->SetGrid(this, sheet);
    if (m_pHint)
        m_pHint->SetGrid(this, sheet);
    m_printer.SetGrid(this, sheet);
}

// ---------------------------------------------------------------- cell types

int CCellGrid::AddCellType(CCellType* type)
{
    GRID_UI();
    if (!type)
        return -1;
    int index = m_cellTypes.Add(type);
    // The type learns its index only once the list has taken it; a negative index is passed back
    // to the caller as it is.
    if (index >= 0)
        type->SetTypeIndex(this, index);
    return index;
}

// Never returns null: 0, a negative index and an empty slot all give the normal type. BestFit
// relies on this and uses the result without a test.
CCellType* CCellGrid::GetCellType(int index)
{
    GRID_UI();
    if (index > 0) {
        if (auto* t = static_cast<CCellType*>(m_cellTypes.GetAt(index)))
            return t;
    }
    return &m_normalType;
}

// ---------------------------------------------------------------- cells

CGridDataSource* CCellGrid::SourceOf(int col) const
{
    // A column's own source comes first, then the sheet's. Heading columns are negative and so use
    // the sheet's source. The result belongs together with SourceColumn, which gives the column
    // number inside that source.
    const CGridSheet* s = m_pSheet;
    if (col >= 0 && col < s->m_nColumnCount && s->m_columns[col].dataSource)
        return s->m_columns[col].dataSource;
    return s->m_pDataSource;
}

int CCellGrid::SourceColumn(int col) const
{
    // Grid and source numbers can differ, for instance after ShiftSourceColumns. Heading columns
    // keep their negative number.
    const CGridSheet* s = m_pSheet;
    if (col >= 0 && col < s->m_nColumnCount)
        return s->m_columns[col].sourceColumn;
    return col;
}

// Reads what the source stores and nothing else: no column default, format or style. Code that
// changes a cell and writes it back must start from this and not from GetCell, or the defaults
// would be stored with it.
int CCellGrid::GetCellData(int col, long row, CGridCell* cell)
{
    GRID_UI();
    if (!cell)
        return 1;
    // Callers reuse one cell object in loops; clearing the mask keeps the properties of the cell
    // read before from showing through.
    cell->SetPropertyMask(0);
    if (col >= m_pSheet->m_nColumnCount)
        return 1;
    return SourceOf(col)->GetCell(SourceColumn(col), row, cell);
}

// Builds the cell as it is shown. The order matters: first the heading or column default, then the
// stored data over it, then the CellFetched hook, then the format object, which needs the fetched
// value, and last the style cell.
int CCellGrid::GetCell(int col, long row, CGridCell* cell)
{
    GRID_UI();
    if (!cell)
        return 1;
    CGridSheet* s = m_pSheet;
    cell->SetPropertyMask(0);
    if (col < 0 || row < 0 || col >= s->m_nColumnCount)
        cell->MergeFrom(&s->m_headingCell);
    else if (s->m_columns[col].defaultCell)
        cell->MergeFrom(s->m_columns[col].defaultCell);
    // A row past the end is not an error: the caller gets the defaults alone, and the source isn't
    // asked. Heading rows are negative and go on to the source like any other.
    if (row >= s->m_nRowCount)
        return 0;
    const int srcCol = SourceColumn(col);
    SourceOf(col)->GetCell(srcCol, row, cell);
    CellFetched(srcCol, row, cell);
    if (CGridCellFormat* fmt = cell->GetFormatObject())
        fmt->FormatCell(cell);
    if (CGridCell* style = cell->GetStyleCell())
        cell->MergeFrom(style);
    return 0;
}

// Returns 0 when stored, 1 when the position or the cell is refused, and 2 when the source reports
// a failure. Heading lines count as part of the sheet: with 2 heading rows, rows -1 and -2 are
// accepted and -3 is refused.
int CCellGrid::SetCell(int col, long row, CGridCell* cell)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    // Rows outside the sheet are refused too: a far row would make the store build every row up to it.
    if (!cell || col >= s->m_nColumnCount || col < -static_cast<int>(s->m_headingColumnWidths.size())
        || row >= s->m_nRowCount || row < -static_cast<long>(s->m_headingRowHeights.size()))
        return 1;
    // The hook runs before the write, while the source still holds the old cell.
    CellStoring(col, row, cell);
    return SourceOf(col)->SetCell(SourceColumn(col), row, cell) == 0 ? 0 : 2;
}

int CCellGrid::DeleteCell(int col, long row)
{
    GRID_UI();
    if (col >= m_pSheet->m_nColumnCount)
        return 1;
    return SourceOf(col)->DeleteCell(SourceColumn(col), row);
}

// Joins a block by marking every cell in it. Joining columns 2 to 4 and rows 3 to 5 gives the cell
// at 4, 5 the offsets -2, -2, which lead back to the first cell, and gives the first cell at 2, 3
// the offsets 2, 2, which lead to the last one.
int CCellGrid::JoinCells(int c1, long r1, int c2, long r2)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    const int hc = static_cast<int>(s->m_headingColumnWidths.size());
    const long hr = static_cast<long>(s->m_headingRowHeights.size());
    if (c2 < c1 || r2 < r1 || c1 < -hc || c2 >= s->m_nColumnCount || r1 < -hr || r2 >= s->m_nRowCount)
        return 1;
    CGridCell cell;
    for (long r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) {
            GetCellData(c, r, &cell);
            cell.SetJoin(0, c1 - c, r1 - r);
            SetCell(c, r, &cell);
        }
    }
    // The loop has also marked the first cell as a covered one, with offsets 0, 0, so its mark is
    // replaced after the loop.
    GetCellData(c1, r1, &cell);
    cell.SetJoin(1, c2 - c1, r2 - r1);
    SetCell(c1, r1, &cell);
    return 0;
}

// Quick setters read the stored cell only, so defaults never reach the store.
#define GRID_QUICK_SETTER(Name, Type, Setter)              \
    int CCellGrid::Name(int col, long row, Type value)     \
    {                                                      \
        GRID_UI();                                         \
        CGridCell cell;                                    \
        GetCellData(col, row, &cell);                      \
        cell.Setter(value);                                \
        return SetCell(col, row, &cell);                   \
    }

// Each setter reads, changes one property and writes back, so the cell's other stored properties
// survive. The result of the read can be ignored because SetCell checks the position again and
// returns the code.
GRID_QUICK_SETTER(SetCellText, const char*, SetText)
GRID_QUICK_SETTER(SetCellNumber, double, SetNumber)
GRID_QUICK_SETTER(SetCellLabel, const char*, SetLabel)
GRID_QUICK_SETTER(SetCellTextColor, COLORREF, SetTextColor)
GRID_QUICK_SETTER(SetCellHighlightTextColor, COLORREF, SetHighlightTextColor)
GRID_QUICK_SETTER(SetCellBackColor, COLORREF, SetBackColor)
GRID_QUICK_SETTER(SetCellFont, CFont*, SetFont)
GRID_QUICK_SETTER(SetCellAlignment, short, SetAlignment)
GRID_QUICK_SETTER(SetCellType, int, SetCellType)

int CCellGrid::SetCellTypeStyle(int col, long row, long style)
{
    GRID_UI();
    CGridCell cell;
    GetCellData(col, row, &cell);
    // The style comes in as a long but is stored as an int, so the cast is made here.
    cell.SetCellTypeStyle(static_cast<int>(style));
    return SetCell(col, row, &cell);
}

// Returns -1, 0 or 1 for sorting. Bit 2 of the flags swaps the cells and so reverses the order. A
// missing cell sorts before a present one, and missing text counts as empty.
int CCellGrid::CompareCells(CGridCell* a, CGridCell* b, int flags)
{
    GRID_UI();
    if (flags & 2)
        std::swap(a, b);
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    const char* ta = a->GetTextPtr();
    const char* tb = b->GetTextPtr();
    if (!tb)
        tb = "";
    if (!ta)
        return *tb ? -1 : 0;
    const short type = a->GetDataType();
    // These types compare by value, the others by text. For 10 and 9 the numbers give 1, while
    // strcmp on "10" and "9" gives -1, since it compares byte by byte.
    if (type == 2 || type == 3 || type == 5) {
        const double da = a->GetNumber();
        const double db = b->GetNumber();
        return da < db ? -1 : (da > db ? 1 : 0);
    }
    const int c = std::strcmp(ta, tb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- rows

int CCellGrid::RowHeightForSums(long row) const
{
    return GridAxis::Rows(m_pSheet).Size(row);
}

// Keeps the height list in step with the count before CountChanged makes the new count known.
int CCellGrid::SetRowCount(long rows, BOOL redraw)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (rows < 0)
        return 1;
    // At least one row stays free to scroll: with 5 locked rows, a new count of 3 leaves 2 locked.
    if (s->m_nLockedRows >= rows && rows > 0)
        s->m_nLockedRows = rows - 1;
    // The switch to one height is not undone when the count falls again;
    // SetUniformRowHeight(FALSE) does that. Swapping with an empty vector gives the memory back,
    // which clear() need not do.
    if (rows > kUniformAbove && !s->m_bUniformRowHeight) {
        s->m_bUniformRowHeight = TRUE;
        std::vector<int>().swap(s->m_rowHeights);
    }
    // Rows that remain keep their heights and new ones start at the default. The list must be
    // exactly as long as the row count, because SetRowHeight indexes it after checking against the
    // count only.
    if (!s->m_bUniformRowHeight)
        s->m_rowHeights.resize(static_cast<size_t>(rows), s->m_nDefaultRowHeight);
    return CountChanged(true, rows, redraw);
}

// The common end of SetRowCount and SetColumnCount: stores the count, then brings the current
// line, the moving end, the locked size and the scroll position back into range, in that order.
int CCellGrid::CountChanged(bool rows, long count, BOOL redraw)
{
    const GridAxis ax(m_pSheet, rows);
    ax.SetCount(count);
    if (ax.Current() >= count) {
        ax.SetCurrent(count - 1);
        ax.SetPrevCurrent(count - 1);
        ax.SetMovingEnd(count - 1);
    }
    // The moving end can be out of range while the current line is not: with current 4, moving end
    // 9 and a new count of 6, it becomes 5.
    if (ax.MovingEnd() >= count)
        ax.SetMovingEnd(count - 1);
    SumLocked(rows);
    const long oldFirst = ax.First();
    RecalcMaxFirst(rows);
    if (ax.First() != oldFirst) {
        // A layout inside the recalculation may have taken the new first one as the previous one.
        ax.SetPrevFirst(oldFirst);
        ApplyMove();
    }
    if (ax.Current() < 0 && count > 0)
        GotoAlong(rows, 0);
    if (redraw)
        RedrawAll();
    return 0;
}

long CCellGrid::GetRowCount()
{
    GRID_UI();
    return m_pSheet->m_nRowCount;
}

int CCellGrid::SetDefaultRowHeight(int height)
{
    GRID_UI();
    // The lower limit of 1 matters because LayoutChildren divides by this height when the rows are
    // uniform.
    if (height < 1 || height > kMaxSize)
        return 1;
    m_pSheet->m_nDefaultRowHeight = height;
    return 0;
}

int CCellGrid::GetDefaultRowHeight()
{
    GRID_UI();
    return m_pSheet->m_nDefaultRowHeight;
}

// Turning this on throws the separate heights away, so turning it off again starts every row at
// the default height. Returns 1 when there are too many rows to keep separate heights.
int CCellGrid::SetUniformRowHeight(BOOL on)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (on) {
        std::vector<int>().swap(s->m_rowHeights);
        s->m_bUniformRowHeight = TRUE;
        return 0;
    }
    // Already off: going on would overwrite the heights that rows have been given.
    if (!s->m_bUniformRowHeight)
        return 0;
    // Above the limit per-row heights are never kept.
    if (s->m_nRowCount > kUniformAbove)
        return 1;
    s->m_rowHeights.assign(static_cast<size_t>(s->m_nRowCount), s->m_nDefaultRowHeight);
    s->m_bUniformRowHeight = FALSE;
    return 0;
}

BOOL CCellGrid::GetUniformRowHeight()
{
    GRID_UI();
    return m_pSheet->m_bUniformRowHeight;
}

// With uniform heights this changes every row, whichever row is named. With separate heights 0 is
// allowed and leaves the row with no height. Nothing is redrawn here.
int CCellGrid::SetRowHeight(long row, int height)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (row < 0 || row >= s->m_nRowCount)
        return 1;
    if (s->m_bUniformRowHeight) {
        // The uniform height divides the view height, so it stays in range.
        if (height < 1 || height > kMaxSize)
            return 1;
        s->m_nDefaultRowHeight = height;
    } else {
        if (height < 0)
            return 1;
        s->m_rowHeights[static_cast<size_t>(row)] = height;
    }
    SumLocked(true);
    return 0;
}

int CCellGrid::GetRowHeight(long row)
{
    GRID_UI();
    return RowHeightForSums(row);
}

// The checked form of GetRowHeight: the return value tells whether the row exists, and the height
// is 0 when it doesn't. The pointer may be null.
int CCellGrid::QueryRowHeight(long row, int* height)
{
    GRID_UI();
    if (row < 0 || row >= m_pSheet->m_nRowCount) {
        if (height)
            *height = 0;
        return 1;
    }
    if (height)
        *height = RowHeightForSums(row);
    return 0;
}

// The locked lines' total size is kept and not worked out on each use, so this must run after any
// change to the locked count or to the size of a locked line.
void CCellGrid::SumLocked(bool rows)
{
    const GridAxis ax(m_pSheet, rows);
    ax.SetLockedSize(ax.Sum(0, ax.Locked()));
}

int CCellGrid::SetLockedRows(long count)
{
    GRID_UI();
    return SetLocked(true, count);
}

int CCellGrid::SetLocked(bool rows, long count)
{
    const GridAxis ax(m_pSheet, rows);
    if (count < 0 || count > ax.Count())
        return 1;
    // Leaving early when nothing changes also keeps the present scroll position, which the code
    // below would reset.
    if (count == ax.Locked())
        return 0;
    ax.SetLocked(count);
    SumLocked(rows);
    ax.SetFirst(count);
    ax.SetPrevFirst(count);
    RecalcMaxFirst(rows);
    return 0;
}

long CCellGrid::GetLockedRows()
{
    GRID_UI();
    return m_pSheet->m_nLockedRows;
}

// ---------------------------------------------------------------- columns

int CCellGrid::SetColumnCount(int cols, BOOL redraw)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (cols < 0 || cols > kMaxColumns)
        return 1;
    if (s->m_nLockedColumns >= cols && cols > 0)
        s->m_nLockedColumns = cols - 1;
    const int old = static_cast<int>(s->m_columns.size());
    // Shrinking the vector doesn't free the default cells, so they are deleted first.
    if (cols < old) {
        for (int i = cols; i < old; ++i)
            delete s->m_columns[static_cast<size_t>(i)].defaultCell;
        s->m_columns.resize(static_cast<size_t>(cols));
    } else {
        s->m_columns.reserve(static_cast<size_t>(cols));
        // Each new column gets its own copy of the template cell and reads the source column of
        // the same number: growing from 3 to 5 adds source columns 3 and 4.
        for (int i = old; i < cols; ++i) {
            GridColumn c;
            c.width = s->m_nDefaultColumnWidth;
            c.dataSource = s->m_pDataSource;
            c.defaultCell = new CGridCell(s->m_columnTemplate);
            c.sourceColumn = i;
            s->m_columns.push_back(c);
        }
    }
    return CountChanged(false, cols, redraw);
}

int CCellGrid::GetColumnCount()
{
    GRID_UI();
    return m_pSheet->m_nColumnCount;
}

int CCellGrid::SetColumnWidth(int col, int width)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (col >= s->m_nColumnCount)
        return 1;
    if (col < 0) {
        SetSideHeadingColumnWidth(col, width);
        return 1;
    }
    if (width < 0)
        return 1;
    s->m_columns[static_cast<size_t>(col)].width = width;
    // The locked size covers the locked columns only, so the width of any other column leaves it
    // unchanged.
    if (col < s->m_nLockedColumns)
        SumLocked(false);
    return 0;
}

// The width is the return value and the status goes through result, the reverse of QueryRowHeight.
// A bad column returns 1, which could also be a width, so only result tells the two apart.
int CCellGrid::GetColumnWidth(int col, int* result)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (col < 0 || col >= s->m_nColumnCount) {
        if (result)
            *result = 1;
        return 1;
    }
    if (result)
        *result = 0;
    return s->m_columns[static_cast<size_t>(col)].width;
}

int CCellGrid::SetDefaultColumnWidth(int width)
{
    GRID_UI();
    if (width < 0)
        return 1;
    m_pSheet->m_nDefaultColumnWidth = width;
    return 0;
}

int CCellGrid::GetDefaultColumnWidth()
{
    GRID_UI();
    return m_pSheet->m_nDefaultColumnWidth;
}

int CCellGrid::SetLockedColumns(int count)
{
    GRID_UI();
    return SetLocked(false, count);
}

int CCellGrid::GetLockedColumns()
{
    GRID_UI();
    return m_pSheet->m_nLockedColumns;
}

// Scales the columns to fill the cell area less one pixel. With a target of 100 and three columns
// of 10, the ratio is about 3.33: the first two become 33 and the last takes the remaining 34.
int CCellGrid::FitColumnsToWindow(int c1, int c2)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (c1 < 0 || c2 < c1 || c2 >= s->m_nColumnCount)
        return 1;
    const int target = std::max(0, s->m_nCellAreaWidth - 1);
    const int n = c2 - c1 + 1;
    long sum = 0;
    for (int c = c1; c <= c2; ++c)
        sum += s->m_columns[static_cast<size_t>(c)].width;
    long given = 0;
    // Columns that all have width 0 give no ratio, so they share the target equally.
    if (sum == 0) {
        for (int c = c1; c < c2; ++c) {
            s->m_columns[static_cast<size_t>(c)].width = target / n;
            given += target / n;
        }
    } else {
        // The ratio is kept in single precision; the product is taken in double.
        const float ratio = static_cast<float>(static_cast<double>(target) / static_cast<double>(sum));
        for (int c = c1; c < c2; ++c) {
            int& w = s->m_columns[static_cast<size_t>(c)].width;
            w = static_cast<int>(static_cast<double>(w) * static_cast<double>(ratio));
            given += w;
        }
    }
    // The last column takes up what rounding down left over, and the clamp keeps its width from
    // going below 0.
    s->m_columns[static_cast<size_t>(c2)].width = static_cast<int>(std::max<long>(0, target - given));
    SumLocked(false);
    RefreshChildren();
    return 0;
}

// Measures at most the given number of rows and sets each column to its widest cell. Bit 1 of the
// flags starts with the heading rows, which then count towards that number. Returns 1, 2 or 3 for
// a bad first column, a bad last column or a reversed range.
int CCellGrid::BestFit(int c1, int c2, long rows, int flags)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    const int hc = static_cast<int>(s->m_headingColumnWidths.size());
    const long hr = static_cast<long>(s->m_headingRowHeights.size());
    if (c1 < -hc)
        return 1;
    if (c2 >= s->m_nColumnCount)
        return 2;
    if (c2 < c1)
        return 3;
    std::vector<int> best(static_cast<size_t>(c2 - c1 + 1), 3);
    CDC dc(font());
    CGridCell cell;
    long visited = 0;
    for (long r = (flags & 1) ? -hr : 0; visited < rows && r < s->m_nRowCount; ++r, ++visited) {
        // Jumps from the locked rows to the first one in view, so the rows on screen are measured:
        // with 2 locked rows and top row 50 it visits 0, 1, 50, 51 and so on. The jump can pass
        // the end, hence the second test.
        if (r == s->m_nLockedRows && r < s->m_nTopRow)
            r = s->m_nTopRow;
        if (r >= s->m_nRowCount)
            break;
        for (int c = c1; c <= c2; ++c) {
            GetCell(c, r, &cell);
            // A joined cell's content is not confined to one column, so it must not widen this
            // one.
            if (cell.IsPropertySet(GCP_JOIN))
                continue;
            SIZE sz;
            GetCellType(cell.GetCellType())->GetBestSize(&dc, &sz, &cell);
            int& b = best[static_cast<size_t>(c - c1)];
            b = std::max(b, sz.cx);
        }
    }
    // No column gets wider than the view less a scroll bar; before the first layout has given the
    // area a width, 300 stands in.
    int limit = s->m_nCellAreaWidth > 0 ? s->m_nCellAreaWidth - s->m_nVScrollWidth : 300;
    limit = std::max(1, limit);
    for (int c = c1; c <= c2; ++c) {
        const int w = std::min(limit, best[static_cast<size_t>(c - c1)] + 2);
        if (c < 0)
            SetSideHeadingColumnWidth(c, w);
        else
            SetColumnWidth(c, w);
    }
    LayoutChildren();
    return 0;
}

// ---------------------------------------------------------------- headings

namespace {
// Rescales heading lines to a new total; from a total of 0 the outermost line takes it all.
void Rescale(std::vector<int>& lines, int total)
{
    // Expects at least one line, which SetHeadingLineCount ensures by refusing a count below 1.
    // Each line is rounded by itself, so the sum can miss the total: three lines of 20 scaled to
    // 50 become 17 each, 51 in all. Normalise then cuts the last to 16.
    long sum = 0;
    for (int v : lines)
        sum += v;
    if (sum == 0) {
        lines.back() = total;
        return;
    }
    for (int& v : lines)
        v = static_cast<int>(static_cast<double>(total) / static_cast<double>(sum) * v + 0.5);
}

// The outermost line takes what the others leave, never below 0.
void Normalise(std::vector<int>& lines, int total)
{
    long others = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        others += lines[i];
    lines.back() = static_cast<int>(std::max<long>(0, total - others));
}
} // namespace

int CCellGrid::SetHeadingSize(bool top, int size)
{
    if (size < 0 || size > kMaxSize)
        return 1;
    CGridSheet* s = m_pSheet;
    Rescale(top ? s->m_headingRowHeights : s->m_headingColumnWidths, size);
    (top ? s->m_nTopHeadingHeight : s->m_nSideHeadingWidth) = size;
    LayoutChildren();
    return 0;
}

// New lines are added at the outer end and the heading's total stays as it was, so at the next
// refresh the outermost line gets only what the others leave.
int CCellGrid::SetHeadingLineCount(bool top, int count)
{
    if (count < 1 || count > kMaxHeadingLines)
        return 1;
    CGridSheet* s = m_pSheet;
    if (top)
        s->m_headingRowHeights.resize(static_cast<size_t>(count), s->m_nDefaultRowHeight);
    else
        s->m_headingColumnWidths.resize(static_cast<size_t>(count), 25);
    RefreshChildren();
    return 0;
}

int CCellGrid::SetHeadingLine(bool top, long line, int size)
{
    CGridSheet* s = m_pSheet;
    std::vector<int>& lines = top ? s->m_headingRowHeights : s->m_headingColumnWidths;
    const long n = static_cast<long>(lines.size());
    if (line >= 0 || line < -n)
        return 1;
    if (size < 0 || size > kMaxSize)
        return 2;
    // Heading lines are numbered outwards from -1, so -1 is index 0 and -n is the last element,
    // the outermost line.
    lines[static_cast<size_t>(-line - 1)] = size;
    // A single heading line is always as thick as the heading, so the heading follows it.
    if (n == 1)
        (top ? s->m_nTopHeadingHeight : s->m_nSideHeadingWidth) = size;
    LayoutChildren();
    return 0;
}

int CCellGrid::GetHeadingLine(bool top, long line)
{
    const GridAxis ax(m_pSheet, top);
    const long n = static_cast<long>(ax.Headings().size());
    return line >= 0 || line < -n ? 0 : ax.HeadingSize(line);
}

int CCellGrid::SetTopHeadingHeight(int height)
{
    GRID_UI();
    return SetHeadingSize(true, height);
}

int CCellGrid::GetTopHeadingHeight()
{
    GRID_UI();
    return m_pSheet->m_nTopHeadingHeight;
}

int CCellGrid::SetSideHeadingWidth(int width)
{
    GRID_UI();
    return SetHeadingSize(false, width);
}

int CCellGrid::GetSideHeadingWidth()
{
    GRID_UI();
    return m_pSheet->m_nSideHeadingWidth;
}

int CCellGrid::SetTopHeadingRowCount(int count)
{
    GRID_UI();
    return SetHeadingLineCount(true, count);
}

int CCellGrid::GetTopHeadingRowCount()
{
    GRID_UI();
    return static_cast<int>(m_pSheet->m_headingRowHeights.size());
}

int CCellGrid::SetSideHeadingColumnCount(int count)
{
    GRID_UI();
    return SetHeadingLineCount(false, count);
}

int CCellGrid::GetSideHeadingColumnCount()
{
    GRID_UI();
    return static_cast<int>(m_pSheet->m_headingColumnWidths.size());
}

int CCellGrid::SetTopHeadingRowHeight(long row, int height)
{
    GRID_UI();
    return SetHeadingLine(true, row, height);
}

int CCellGrid::GetTopHeadingRowHeight(long row)
{
    GRID_UI();
    return GetHeadingLine(true, row);
}

int CCellGrid::SetSideHeadingColumnWidth(int col, int width)
{
    GRID_UI();
    return SetHeadingLine(false, col, width);
}

int CCellGrid::GetSideHeadingColumnWidth(int col)
{
    GRID_UI();
    return GetHeadingLine(false, col);
}

// Makes the heading lines add up to the heading's size. RefreshChildren calls it first, so the
// children paint with lines that fit.
void CCellGrid::NormaliseHeadings()
{
    Normalise(m_pSheet->m_headingRowHeights, m_pSheet->m_nTopHeadingHeight);
    Normalise(m_pSheet->m_headingColumnWidths, m_pSheet->m_nSideHeadingWidth);
}

// ---------------------------------------------------------------- fonts, redraw, layout

int CCellGrid::SetDefaultFont(CFont* font)
{
    GRID_UI();
    if (!font)
        return 1;
    // Only the pointer is kept, so the font must live for as long as the sheet uses it.
    m_pSheet->m_pDefaultFont = font;
    return 0;
}

CFont* CCellGrid::GetDefaultFont()
{
    GRID_UI();
    return m_pSheet->m_pDefaultFont;
}

int CCellGrid::SetDoubleBuffer(int mode)
{
    GRID_UI();
    m_pCellArea->SetDoubleBuffer(mode);
    // The sheet records the mode the cell area reports back, not the one asked for.
    m_pSheet->m_nDoubleBuffer = m_pCellArea->GetDoubleBuffer();
    return 0;
}

int CCellGrid::GetDoubleBuffer()
{
    GRID_UI();
    return m_pCellArea->GetDoubleBuffer();
}

int CCellGrid::RedrawAll()
{
    GRID_UI();
    RefreshChildren();
    return 0;
}

int CCellGrid::RedrawCell(int col, long row)
{
    GRID_UI();
    // While redraw is off the request is dropped, not queued, so the caller needs RedrawAll after
    // turning it on again.
    if (!m_bRedraw)
        return 0;
    if (col < 0) {
        m_pSideHeading->Refresh();
    } else if (row < 0) {
        m_pTopHeading->Refresh();
    } else {
        // A body cell is added to the redraw list and painted alone, while a heading cell
        // refreshes its whole heading.
        m_pCellArea->GetRedrawList().AddCell(col, row);
        m_pCellArea->RedrawCells();
    }
    return 0;
}

int CCellGrid::RedrawRange(int c1, long r1, int c2, long r2)
{
    GRID_UI();
    if (!m_bRedraw)
        return 0;
    m_pCellArea->GetRedrawList().AddBlock(c1, r1, c2, r2);
    m_pCellArea->RedrawCells();
    return 0;
}

void CCellGrid::SetRedraw(BOOL on)
{
    GRID_UI();
    // Turning redraw on paints nothing by itself.
    m_bRedraw = on;
}

void CCellGrid::RefreshChildren()
{
    GRID_UI();
    if (!m_bRedraw)
        return;
    NormaliseHeadings();
    for (CGridChildWindow* w : Children())
        w->Refresh();
}

void CCellGrid::paintEvent(QPaintEvent*)
{
    // Only the background: the children are opaque and paint themselves.
    QPainter p(this);
    const COLORREF c = plat::GetSysColor(COLOR_BTNFACE);
    p.fillRect(rect(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
}

// Decides which scroll bars are needed, places the children, then works out the scroll limits from
// the new sizes and refreshes.
void CCellGrid::LayoutChildren()
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    // Moving, showing or focusing a child can lead back here, and the flag stops that. There may
    // also be no sheet yet, or no cell area any more. Past this point the function must not return
    // early, or the flag would stay set and block later layouts.
    if (!s || m_bInLayout || !m_pCellArea)
        return;
    m_bInLayout = true;
    // The focus is left alone during an edit or while a widget inside the cell area has it.
    if (isVisible() && !m_pCellArea->hasFocus() && !m_bEditing
        && !(QApplication::focusWidget() && m_pCellArea->isAncestorOf(QApplication::focusWidget())))
        m_pCellArea->setFocus(Qt::OtherFocusReason);
    int V = s->m_nVScrollWidth;
    int H = s->m_nHScrollHeight;
    int W = s->m_nTabBarWidth;
    const int R = width();
    const int B = height();
    const int S = s->m_nSideHeadingWidth;
    const int T = s->m_nTopHeadingHeight;
    const int AW = R - S;
    const int AH = B - T;
    // Leaves 30 pixels beside the tabs for the horizontal bar, but never makes a shown tab bar
    // narrower than 4: with 300 available, 500 becomes 270.
    if (W > 0)
        W = std::max(4, std::min(W, AW - 30));
    // The first size that passes the room is counted too, so content that does not fit shows a bar.
    long CW = 0;
    for (int c = 0; c < s->m_nColumnCount && CW <= AW; ++c)
        CW += s->m_columns[static_cast<size_t>(c)].width;
    long RH = 0;
    if (s->m_bUniformRowHeight) {
        const long h = s->m_nDefaultRowHeight;
        // Gives what the loop below would, without visiting the rows: with 100 pixels of room, a
        // height of 20 and many rows it counts 6 rows, 120 pixels, enough to show that they don't
        // fit.
        RH = std::min<long>(s->m_nRowCount, h > 0 ? AH / h + 1 : 0) * h;
    } else {
        for (long r = 0; r < s->m_nRowCount && RH <= AH; ++r)
            RH += RowHeightForSums(r);
    }
    const bool tabs = W > 0;
    // The vertical bar goes when the rows fit and the horizontal bar isn't needed, or when they
    // fit even above that bar. With 200 pixels of room and a 16 pixel bar, 190 pixels of rows fit
    // only without the horizontal bar. Tabs share its strip, so they keep it in place.
    if (RH < AH && ((CW < AW && !tabs) || RH < AH - H))
        V = 0;
    // Uses the sheet's bar width because V may just have been set to 0. With 300 pixels of room,
    // 290 of columns and too many rows, the 16 pixel vertical bar leaves 284, so the horizontal
    // bar stays.
    if (CW < AW && !tabs && (RH < AH || CW < AW - s->m_nVScrollWidth))
        H = 0;
    s->m_rcVScroll = RECT{R - V, 0, R, B - H};
    s->m_rcHScroll = RECT{W, B - H, R - V, B};
    s->m_rcTabBar = RECT{0, B - H, W, B};
    s->m_rcTopHeading = RECT{S, 0, R - V, T};
    s->m_rcSideHeading = RECT{0, T, S, B - H};
    s->m_rcCorner = RECT{0, 0, S, T};
    s->m_rcCellArea = RECT{S, T, R - V, B - H};
    // The hook may change any of the rectangles, so the cell area's size is taken from them only
    // afterwards.
    AdjustChildRects(&s->m_rcCellArea, &s->m_rcTopHeading, &s->m_rcSideHeading, &s->m_rcCorner, &s->m_rcVScroll,
                     &s->m_rcHScroll, &s->m_rcTabBar);
    s->m_nCellAreaWidth = std::max(0, s->m_rcCellArea.right - s->m_rcCellArea.left);
    s->m_nCellAreaHeight = std::max(0, s->m_rcCellArea.bottom - s->m_rcCellArea.top);
    auto place = [](QWidget* w, const RECT& r) {
        w->setGeometry(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
        w->setVisible(r.right > r.left && r.bottom > r.top);
    };
    place(m_pVScroll, s->m_rcVScroll);
    place(m_pHScroll, s->m_rcHScroll);
    place(m_pTabBar, s->m_rcTabBar);
    place(m_pTopHeading, s->m_rcTopHeading);
    place(m_pSideHeading, s->m_rcSideHeading);
    place(m_pCorner, s->m_rcCorner);
    // Placed without the helper because that hides empty windows, and a hidden cell area could not
    // hold the focus.
    m_pCellArea->setGeometry(s->m_rcCellArea.left, s->m_rcCellArea.top, s->m_nCellAreaWidth, s->m_nCellAreaHeight);
    // These follow the placing because they depend on the cell area's new size.
    RecalcMaxFirst(true);
    RecalcMaxFirst(false);
    ComputeLastVisible();
    RefreshChildren();
    // The position just laid out becomes the one later scrolling is compared with. CountChanged
    // has to put its own old value back for this reason.
    s->m_nPrevTopRow = s->m_nTopRow;
    s->m_nPrevLeftColumn = s->m_nLeftColumn;
    m_bInLayout = false;
}

void CCellGrid::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const BOOL old = m_bRedraw;
    // The layout ends with a refresh of its own; holding it back leaves a single one, after the
    // old setting is restored.
    m_bRedraw = FALSE;
    LayoutChildren();
    m_bRedraw = old;
    RefreshChildren();
}

void CCellGrid::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
        OnSysColorChange();
}

void CCellGrid::OnSysColorChange()
{
    GRID_UI();
    // The list can have empty slots, so its whole capacity is walked and nulls are skipped.
    for (int i = 0; i < m_cellTypes.GetCapacity(); ++i)
        if (auto* t = static_cast<CCellType*>(m_cellTypes.GetAt(i)))
            t->OnSysColorChange();
    // Every sheet is updated, not just the current one, since a sheet selected later would still
    // show the old colour.
    for (auto& sheet : m_sheets)
        sheet->m_headingCell.SetBackColor(plat::GetSysColor(COLOR_BTNFACE));
    m_penHighlight.DeleteObject();
    m_penShadow.DeleteObject();
    MakePens();
}

// ---------------------------------------------------------------- sheets and sources

int CCellGrid::SetSheetCount(int count)
{
    GRID_UI();
    if (count < 1 || count > kMaxSheets)
        return 1;
    const bool currentGone = m_nCurrentSheet >= count;
    if (static_cast<int>(m_sheets.size()) > count) {
        // The resize below destroys the current sheet, so the pointer is dropped first.
        if (currentGone)
            m_pSheet = nullptr;
        m_sheets.resize(static_cast<size_t>(count));
    }
    CGridSheet* before = m_pSheet;
    const int beforeIndex = m_nCurrentSheet;
    for (int i = static_cast<int>(m_sheets.size()); i < count; ++i) {
        m_sheets.push_back(std::make_unique<CGridSheet>(this));
        // SetupSheet works through calls that act on the current sheet, so each new sheet is made
        // current while it is set up, and the former one is put back after the loop.
        m_pSheet = m_sheets.back().get();
        m_nCurrentSheet = i;
        SetupSheet(i);
    }
    m_pSheet = before;
    m_nCurrentSheet = beforeIndex;
    // The last sheet left takes over: with sheet 4 current, a cut to 3 sheets selects sheet 2.
    if (currentGone && before == nullptr)
        SelectSheet(count - 1, TRUE);
    return 0;
}

int CCellGrid::GetSheetCount()
{
    GRID_UI();
    return static_cast<int>(m_sheets.size());
}

int CCellGrid::SelectSheet(int index, BOOL redraw)
{
    GRID_UI();
    if (index < 0 || index >= static_cast<int>(m_sheets.size()))
        return 1;
    const BOOL oldRedraw = m_bRedraw;
    if (!redraw)
        m_bRedraw = FALSE;
    CGridSheet* before = m_pSheet;
    CGridSheet* s = m_sheets[static_cast<size_t>(index)].get();
    // The sheets share one tab bar but each keeps a width for it; carrying the width over stops
    // the bar from jumping when the sheet changes.
    if (before && before != s)
        s->m_nTabBarWidth = before->m_nTabBarWidth;
    m_pSheet = s;
    m_nCurrentSheet = index;
    PointChildrenAt(s);
    // -1 matches no row or column, so the old position of this sheet isn't taken for the one on
    // screen.
    s->m_nPrevTopRow = -1;
    s->m_nPrevLeftColumn = -1;
    LayoutChildren();
    m_bRedraw = oldRedraw;
    return 0;
}

int CCellGrid::GetCurrentSheetIndex()
{
    GRID_UI();
    return m_nCurrentSheet;
}

// Returns the source's id, counted from 1, or -1 for null. Adding the same source twice gives the
// id it already has. The grid keeps only the pointer, and its destructor doesn't delete the
// source.
int CCellGrid::AddDataSource(CGridDataSource* ds)
{
    GRID_UI();
    if (!ds)
        return -1;
    for (size_t i = 1; i < m_dataSources.size(); ++i)
        if (m_dataSources[i] == ds)
            return static_cast<int>(i);
    // Slot 0 stays unused and the first empty slot is taken. The list grows by 16, so the first
    // source makes it 16 long and gets slot 1.
    size_t slot = 1;
    while (slot < m_dataSources.size() && m_dataSources[slot])
        ++slot;
    if (slot >= m_dataSources.size())
        m_dataSources.resize(m_dataSources.size() + 16, nullptr);
    m_dataSources[slot] = ds;
    ds->SetGrid(this);
    ds->SetId(static_cast<int>(slot));
    return static_cast<int>(slot);
}

CGridDataSource* CCellGrid::GetDataSource(int index)
{
    GRID_UI();
    // An unused slot within range also gives null, so callers must test the result.
    if (index < 1 || index >= static_cast<int>(m_dataSources.size()))
        return nullptr;
    return m_dataSources[static_cast<size_t>(index)];
}

// The reverse of SourceOf and SourceColumn, for the current sheet. If several columns show the
// same source column, the leftmost is returned.
int CCellGrid::FindColumnBySourceIndex(CGridDataSource* ds, int srcCol)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    for (int c = 0; c < s->m_nColumnCount; ++c) {
        const GridColumn& gc = s->m_columns[static_cast<size_t>(c)];
        if (gc.dataSource == ds && gc.sourceColumn == srcCol)
            return c;
    }
    return -1;
}

// Keeps the columns on their data when the source gains or loses columns. From 3 with a delta of
// 1, source columns 2, 3, 4 become 2, 4, 5. All sheets are walked because they can share a source.
void CCellGrid::ShiftSourceColumns(CGridDataSource* ds, int fromSrcCol, int delta)
{
    GRID_UI();
    for (auto& sheet : m_sheets)
        for (GridColumn& gc : sheet->m_columns)
            if (gc.dataSource == ds && gc.sourceColumn >= fromSrcCol)
                gc.sourceColumn += delta;
}

// ---------------------------------------------------------------- getters of the view

int CCellGrid::GetCurrentColumn() { GRID_UI(); return m_pSheet->m_nCurrentColumn; }
long CCellGrid::GetCurrentRow() { GRID_UI(); return m_pSheet->m_nCurrentRow; }
int CCellGrid::GetLeftColumn() { GRID_UI(); return m_pSheet->m_nLeftColumn; }
long CCellGrid::GetTopRow() { GRID_UI(); return m_pSheet->m_nTopRow; }
int CCellGrid::GetMaxLeftColumn() { GRID_UI(); return m_pSheet->m_nMaxLeftColumn; }
long CCellGrid::GetMaxTopRow() { GRID_UI(); return m_pSheet->m_nMaxTopRow; }

void CCellGrid::SetInputMode(int mode, UINT keyFlags)
{
    GRID_UI();
    // Kept per sheet, so selecting another sheet brings that sheet's own mode into force.
    m_pSheet->m_nInputMode = mode;
    m_pSheet->m_nKeyFlags = keyFlags;
}
