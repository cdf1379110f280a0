/*
 * Builds the grid's child windows on Qt: the cell area, the headings, the corner and the scroll
 * bars. A painted window draws into its own backing image, and paintEvent just copies that image,
 * so grid code runs on refreshes and moves rather than on exposure. Input is turned into calls on
 * the grid, which changes the sheet; the windows then compare the sheet with what they last drew
 * and repaint the difference. The sheet is the state they share: the cell area writes its last
 * visible column and row there, and resizing a heading writes heading sizes there. Code that
 * changes sizes must invalidate the cell area, because comparing positions alone would not reveal
 * the change.
 */
#include "grid/GridWindows.h"

#include "grid/CellGrid.h"
#include "grid/GridThread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Time between two drag steps while the pointer rests outside the cells or on an edge that can
// still scroll.
constexpr int kAutoScrollDelayMs = 200;
// Pixels around an edge that count as on it. Headings test a distance below 3, so an edge at 100
// is found from 98 to 102.
constexpr int kEdgeSlop = 3;

// The point is in the widget's own coordinates. During a drag it can be negative or beyond the
// size, which DragStep relies on to tell which way to scroll.
POINT Pt(const QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    return POINT{p.x(), p.y()};
}

// Packs Qt's modifiers and held buttons into the MK_ mask. In a press event Qt already counts the
// new button as held, so Shift with a left press gives MK_LBUTTON | MK_SHIFT.
UINT Flags(Qt::KeyboardModifiers m, Qt::MouseButtons b)
{
    UINT f = 0;
    if (b & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (b & Qt::RightButton)
        f |= MK_RBUTTON;
    if (b & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (m & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (m & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

// A COLORREF keeps red in its lowest byte, the reverse of Qt's packed colour, so the channels are
// passed one by one.
QColor Q(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The key code a type and KeyPressed see, 0 for keys they do not get.
UINT KeyCode(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: break;
    }
    // Qt gives digits and capital letters their ASCII codes, so they pass unchanged. Function keys
    // are moved to a run starting at 112, which makes F5 116.
    const int k = e->key();
    if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z))
        return static_cast<UINT>(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return static_cast<UINT>(112 + (k - Qt::Key_F1));
    // A key that ends here, such as punctuation, skips OnKey but still reaches OnChar through the
    // event's text.
    return 0;
}

// Differs from TRUE and FALSE, so a single int argument can carry press, release and double-click.
constexpr int kTypeDoubleClick = 2;

// Hands a button to the type of the cell at col, row, which gets the cell's rectangle in rc;
// press is TRUE, FALSE or kTypeDoubleClick. Whether the type handled it.
BOOL TellCellType(CCellGrid* g, int col, long row, Qt::MouseButton button, int press, RECT* rc, POINT* pt)
{
    // The cell is loaded just to learn its type's index. The rectangle is filled in first because
    // each of the type's handlers receives it.
    g->GetCellRect(col, row, rc);
    CGridCell cell;
    g->GetCell(col, row, &cell);
    CCellType* type = g->GetCellType(cell.GetCellType());
    if (press == kTypeDoubleClick)
        return type->OnLeftDoubleClick(col, row, rc, pt);
    return button == Qt::RightButton ? type->OnRightButton(col, row, press, rc, pt)
                                     : type->OnLeftButton(col, row, press, rc, pt);
}

// A joined cell is drawn once per draw, as its block's origin over the block's rectangle:
// col, row, cell and rc become the origin's; false when the block was drawn already.
bool JoinedOrigin(CCellGrid* g, CGridSheet* s, CCellRedrawList& drawn, CGridCell& cell, int* col, long* row, RECT* rc)
{
    // A covered cell holds its distance back to the block's origin as negative offsets: at column
    // 5, row 7 with offsets -2 and -1 the origin is column 3, row 6. Positive offsets are cut to
    // 0, and an origin cell stays where it is.
    if (!s->m_bJoinSupport || !cell.IsPropertySet(GCP_JOIN))
        return true;
    const int c = *col;
    const long r = *row;
    int origin = 0;
    long cv = 0, rv = 0;
    cell.GetJoin(&origin, &cv, &rv);
    if (!origin) {
        *col = c + static_cast<int>(std::min(0L, cv));
        *row = r + std::min(0L, rv);
    }
    if (drawn.IsDrawn(*col, *row))
        return false;
    drawn.MarkDrawn(*col, *row);
    // The walk may meet a covered cell first, for instance when the origin is scrolled out of
    // view, so the origin's own content is loaded before drawing.
    if (*col != c || *row != r)
        g->GetCell(*col, *row, &cell);
    g->GetCellRect(*col, *row, rc); // left as it is outside the sheet
    return true;
}

} // namespace

// ---------------------------------------------------------------- painted child

CGridPaintedWindow::CGridPaintedWindow(QWidget* parent) : QWidget(parent)
{
    // paintEvent covers the whole exposed area from the image, so Qt need not clear the background
    // first, which would show as flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Drawing needs a visible, non-empty window and a grid with redraw switched on. When this says no,
// the caller keeps or sets m_bPending, so the work is put off rather than lost.
BOOL CGridPaintedWindow::CanPaint() const
{
    return isVisible() && width() > 0 && height() > 0 && m_pGrid && m_pGrid->IsRedrawOn();
}

// Makes a new image when the window's size has changed. The old content is gone then, so a full
// draw is marked as pending.
void CGridPaintedWindow::EnsureBacking()
{
    if (m_backing.size() != size()) {
        // A QImage with a zero side is null and cannot be painted on, hence the minimum of one
        // pixel.
        m_backing = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        // Converts dots per inch to dots per metre, 96 becoming 3780, so that point-sized fonts
        // come out in the image as large as they would on the widget.
        m_backing.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
        m_backing.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
        m_backing.fill(Q(plat::GetSysColor(COLOR_BTNFACE)));
        m_bPending = TRUE;
    }
}

void CGridPaintedWindow::Invalidate()
{
    m_bPending = TRUE;
}

void CGridPaintedWindow::UpdateWindow()
{
    // Returning here leaves m_bPending set, so the draw happens at a later call, such as the one
    // from showEvent.
    if (!m_bPending || !CanPaint())
        return;
    EnsureBacking();
    {
        // The inner block ends the CDC's life on the image before the window is asked to show it.
        CDC dc(&m_backing, font());
        PaintAll(dc);
    }
    m_bPending = FALSE;
    update();
}

// Redraws everything whatever has changed. The counter goes up even when the window cannot paint
// at that moment.
void CGridPaintedWindow::Refresh()
{
    ++m_nRefreshes;
    Invalidate();
    UpdateWindow();
}

void CGridPaintedWindow::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.drawImage(e->rect().topLeft(), m_backing, e->rect());
}

void CGridPaintedWindow::resizeEvent(QResizeEvent* e)
{
    // A changed size makes EnsureBacking set the pending flag, and UpdateWindow then redraws.
    // While redraw is off, the plain fill of the new image stays in place.
    QWidget::resizeEvent(e);
    EnsureBacking();
    UpdateWindow();
}

void CGridPaintedWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Draws that were put off while the window was hidden are made up for here.
    EnsureBacking();
    UpdateWindow();
}

void CSheetTabBar::PaintAll(CDC& dc)
{
    dc.FillSolidRect(RECT{0, 0, width(), height()}, plat::GetSysColor(COLOR_BTNFACE));
}

// ---------------------------------------------------------------- cell area

CGridCellArea::CGridCellArea(QWidget* parent) : CGridPaintedWindow(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a button held must arrive too, because cell types are told of them through
    // OnMouseMove.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    m_autoScroll.setInterval(kAutoScrollDelayMs);
    QObject::connect(&m_autoScroll, &QTimer::timeout, this, [this] {
        // A release that never reached us ends the loop too.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            m_autoScroll.stop();
            return;
        }
        DragStep(m_dragPoint);
    });
}

// The remembered positions belong to the previous sheet. Forgetting them makes the next Paint draw
// in full instead of scrolling an image of other data.
void CGridCellArea::SetGrid(CCellGrid* grid, CGridSheet* sheet)
{
    CGridChildWindow::SetGrid(grid, sheet);
    ForgetDrawn();
    Invalidate();
}

// A first index of -1 means nothing usable has been drawn, and Paint answers it with a full draw.
void CGridCellArea::ForgetDrawn()
{
    for (Drawn& d : m_drawn) {
        d.first = -1;
        d.current = -1;
    }
}

// Mode 1 adds an off-screen bitmap of the window's size. Any other mode, or a bitmap that cannot
// be created, leaves the setting at 0 and Draw works straight on the backing image.
void CGridCellArea::SetDoubleBuffer(int mode)
{
    m_offscreen.DeleteObject();
    m_nDoubleBuffer = 0;
    if (mode == 1) {
        if (m_offscreen.CreateCompatibleBitmap(width(), height())) {
            m_offscreen.GetImage().fill(Q(m_pGrid ? m_pGrid->GetDefaultBackColor(GS_CELLS) : 0xffffff));
            m_nDoubleBuffer = 1;
        }
    }
    Invalidate();
}

void CGridCellArea::resizeEvent(QResizeEvent* e)
{
    // The bitmap has a fixed size and must be rebuilt before the base handler runs, since that
    // handler may redraw through it at once.
    if (m_nDoubleBuffer == 1)
        SetDoubleBuffer(1);
    CGridPaintedWindow::resizeEvent(e);
}

void CGridCellArea::PaintAll(CDC& dc)
{
    CGridSheet* s = m_pSheet;
    // Listing the whole sheet is cheap because Draw walks just the visible cells and empties the
    // list afterwards.
    if (s->m_nColumnCount > 0 && s->m_nRowCount > 0)
        m_redraw.AddBlock(0, 0, s->m_nColumnCount - 1, s->m_nRowCount - 1);
    if (m_nDoubleBuffer == 1 && m_offscreen.IsCreated()) {
        CDC off(&m_offscreen.GetImage(), font());
        Draw(dc, &off);
    } else {
        Draw(dc, nullptr);
    }
}

// Walks the visible cells row by row, adding up widths and heights to place them, and paints those
// listed in m_redraw. With an off-screen DC the cells go there and the result is copied to the
// screen DC at the end. What was visible is recorded for the next Paint and for DragStep.
void CGridCellArea::Draw(CDC& screen, CDC* off)
{
    CGridSheet* s = m_pSheet;
    CCellGrid* g = m_pGrid;
    CDC& dc = off ? *off : screen;
    if (s->m_pDefaultFont) {
        screen.SelectObject(s->m_pDefaultFont);
        if (off)
            off->SelectObject(s->m_pDefaultFont);
    }
    g->PrepareDrawDC(&screen, off, GS_CELLS);
    const int W = width(), H = height();
    const int curCol = s->m_nCurrentColumn;
    const long curRow = s->m_nCurrentRow;
    RECT focusRc{0, 0, 0, 0};
    bool haveFocusRc = false;
    // If no column or row crosses the window's edge, these keep the count, one past the last
    // index. DragStep's comparison with a real cell then fails, so it does not scroll on.
    int lastCol = s->m_nColumnCount;
    long lastRow = s->m_nRowCount;
    long y = 0;
    long endX = 0;
    bool stopped = false;
    CPen black(PS_SOLID, 1, 0);
    const RECT clipAll{0, 0, W, H};
    for (long r = 0; r < s->m_nRowCount && !stopped;) {
        // Jumps from the locked rows to the first scrolled one: with 2 locked rows and top row 10,
        // the rows visited are 0, 1, 10, 11 and on. Columns do the same below.
        if (r == s->m_nLockedRows && r < s->m_nTopRow)
            r = s->m_nTopRow;
        if (r >= s->m_nRowCount)
            break;
        const int h = g->GetRowHeight(r);
        // A hidden row takes no space. It must be stepped over here because the for statement has
        // no increment of its own.
        if (h == 0) {
            ++r;
            continue;
        }
        long x = 0;
        for (int c = 0; c < s->m_nColumnCount; ++c) {
            if (c == s->m_nLockedColumns && c < s->m_nLeftColumn)
                c = s->m_nLeftColumn;
            if (c >= s->m_nColumnCount)
                break;
            const int w = s->m_columns[static_cast<size_t>(c)].width;
            if (w == 0)
                continue;
            RECT rc{static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + h)};
            // The list has two jobs: it names the cells to redraw, and JoinedOrigin marks in it
            // the joined blocks already drawn, so a block spanning six visible cells is painted
            // once.
            if (m_redraw.Contains(c, r)) {
                g->GetCell(c, r, &m_cell);
                int dc_col = c;
                long dc_row = r;
                if (JoinedOrigin(g, s, m_redraw, m_cell, &dc_col, &dc_row, &rc)) {
                    // Scrolled cells never paint over the locked ones.
                    RECT clip = clipAll;
                    // The test uses the origin's position, so a joined block that starts among the
                    // locked columns or rows is not cut at their edge.
                    if (dc_col >= s->m_nLockedColumns)
                        clip.left = s->m_nLockedWidth;
                    if (dc_row >= s->m_nLockedRows)
                        clip.top = s->m_nLockedHeight;
                    const BOOL current = dc_col == curCol && dc_row == curRow;
                    // The current cell is passed as unselected even inside a selection; its type
                    // learns of it through the separate current flag.
                    const int selected = current ? 0 : s->m_pSelection->GetCellSelection(dc_col, dc_row);
                    CCellType* type = g->GetCellType(m_cell.GetCellType());
                    // IntersectClipRect can only shrink the clip, so without the save and restore
                    // each cell would be cut to the overlap of all those before it.
                    dc.SaveDC();
                    dc.IntersectClipRect(clip);
                    // The type gets a copy, as rc is still needed unchanged for the dirty region
                    // and the focus frame.
                    RECT drawRc = rc;
                    type->Draw(&dc, &drawRc, dc_col, dc_row, &m_cell, selected, current);
                    dc.RestoreDC(-1);
                    m_dirty += QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
                    if (current) {
                        focusRc = rc;
                        haveFocusRc = true;
                    }
                }
                // Rebuilt from x and y because rc may by now be the rectangle of a whole joined
                // block, while the locked edge is drawn one cell at a time.
                const RECT cellRc{static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w),
                                  static_cast<int>(y + h)};
                // The line between locked and scrolled columns lies on the last locked pixel, x
                // 119 for a locked width of 120. It is redrawn with the cell on either side of it,
                // after that cell's painting may have covered it.
                if (s->m_nLockedColumns > 0 && (c == s->m_nLockedColumns - 1 || (c == s->m_nLeftColumn && c >= s->m_nLockedColumns))) {
                    const int lx = s->m_nLockedWidth - 1;
                    dc.SelectObject(&black);
                    dc.MoveTo(lx, cellRc.top);
                    dc.LineTo(lx, cellRc.bottom);
                    m_dirty += QRect(lx, cellRc.top, 1, cellRc.bottom - cellRc.top);
                }
                if (s->m_nLockedRows > 0 && (r == s->m_nLockedRows - 1 || (r == s->m_nTopRow && r >= s->m_nLockedRows))) {
                    const int ly = s->m_nLockedHeight - 1;
                    dc.SelectObject(&black);
                    dc.MoveTo(cellRc.left, ly);
                    dc.LineTo(cellRc.right, ly);
                    m_dirty += QRect(cellRc.left, ly, cellRc.right - cellRc.left, 1);
                }
            }
            // A column crossing the right edge is the last visible one even though just part of it
            // shows.
            if (x + w > W) {
                lastCol = c;
                x += w;
                break;
            }
            x += w;
        }
        endX = x;
        if (y + h > H) {
            lastRow = r;
            y += h;
            stopped = true;
            break;
        }
        y += h;
        ++r;
        // The loop condition reads the row count afresh, so if the data source lets the sheet
        // grow, the walk carries on into the new rows. They must be listed for redraw too, or they
        // would be measured but not painted. Without growth the loop ends here.
        if (r >= s->m_nRowCount && y < H) {
            // Room below the last row: the sheet may grow as a cursor move past the end would make it.
            const long count = s->m_nRowCount;
            void* result = nullptr;
            s->m_pDataSource->OnPastLastRow(count, 1, &result);
            g->PastLastRow(s->m_nRowCount, 1, result);
            if (s->m_nRowCount > count)
                m_redraw.AddBlock(0, count, std::max(0, s->m_nColumnCount - 1), s->m_nRowCount - 1);
        }
    }
    m_redraw.Clear();
    s->m_nLastVisibleColumn = lastCol;
    s->m_nLastVisibleRow = lastRow;
    m_drawn[0].last = lastCol;
    m_drawn[1].last = lastRow;
    const COLORREF back = g->GetDefaultBackColor(GS_CELLS);
    // Fills what the cells left free on the right. The height is capped because the last row may
    // reach below the window.
    if (endX < W) {
        dc.FillSolidRect(RECT{static_cast<int>(endX), 0, W, static_cast<int>(std::min<long>(y, H))}, back);
        m_dirty += QRect(static_cast<int>(endX), 0, W - static_cast<int>(endX), H);
    }
    if (y < H) {
        dc.FillSolidRect(RECT{0, static_cast<int>(y), W, H}, back);
        m_dirty += QRect(0, static_cast<int>(y), W, H - static_cast<int>(y));
    }
    // The whole bitmap is copied, so the dirty region becomes the whole window however few cells
    // were drawn.
    if (off) {
        screen.BitBlt(0, 0, W, H, off, 0, 0);
        m_dirty = QRegion(0, 0, W, H);
    }
    // The frame goes on the screen DC and not on the off-screen bitmap, which therefore stays free
    // of it when scrolled. Without a bitmap, the old frame disappears because Paint redraws the
    // previous current cell. Row selection stretches the frame across the window.
    if (m_bFocus && haveFocusRc) {
        if (s->m_bRowSelection) {
            focusRc.left = 0;
            focusRc.right = W;
        }
        g->DrawFocusFrame(&screen, &focusRc);
    }
    // These describe the image as it now stands; the next Paint measures its scroll distance and
    // finds the old current cell from them.
    m_drawn[0].first = s->m_nLeftColumn;
    m_drawn[1].first = s->m_nTopRow;
    m_drawn[0].current = curCol;
    m_drawn[1].current = curRow;
}

// Brings the image up to date with the least drawing: it shifts what is still valid, then draws
// the strips that scrolled in, the old and new current cells and whatever is already in m_redraw.
// It falls back to a full draw when the image cannot be reused.
void CGridCellArea::Paint(BOOL full)
{
    if (!CanPaint()) {
        // The list can be dropped because the pending flag makes the next successful Paint draw
        // everything.
        m_redraw.Clear();
        m_bPending = TRUE;
        return;
    }
    EnsureBacking();
    if (m_bPending)
        full = TRUE;
    CGridSheet* s = m_pSheet;
    const int W = width(), H = height();
    // How far the image moves along each axis (columns, rows); a move past the window is a full draw.
    int shift[2] = {0, 0};
    for (int k = 0; k < 2 && !full; ++k) {
        const GridAxis ax(s, k == 1);
        const long was = m_drawn[k].first, now = ax.First();
        const int extent = k == 0 ? W : H;
        if (was < 0 || was == now)
            continue;
        // Adds up the sizes between the old and new first index. Going from top row 10 to 13 with
        // rows of 20 pixels gives 60, so the image moves by -60, which is up; scrolling back gives
        // +60.
        const long sum = ax.Span(std::min(was, now), std::max(was, now), extent);
        if (sum > extent)
            full = TRUE;
        else
            shift[k] = static_cast<int>(now > was ? -sum : sum);
    }
    const int dx = shift[0], dy = shift[1];
    // Scrolling both ways with locked edges would move the locked strips too: redraw instead.
    if (!full && dx != 0 && dy != 0 && (s->m_nLockedColumns > 0 || s->m_nLockedRows > 0))
        full = TRUE;
    // Catches the negative first index that the loop above passed over.
    if (m_drawn[0].first < 0 || m_drawn[1].first < 0)
        full = TRUE;
    CDC dc(&m_backing, font());
    std::unique_ptr<CDC> off;
    if (m_nDoubleBuffer == 1 && m_offscreen.IsCreated())
        off = std::make_unique<CDC>(&m_offscreen.GetImage(), font());
    CDC& target = off ? *off : dc;
    QRect scrolled;
    m_dirty = QRegion();
    if (full) {
        // PaintAll lists the whole sheet itself, and update() without a region covers the window,
        // so both the cell list and the dirty region can be discarded.
        m_redraw.Clear();
        PaintAll(dc);
        m_bPending = FALSE;
        m_dirty = QRegion();
        update();
        return;
    }
    if (dx != 0 || dy != 0) {
        RECT area{0, 0, W, H};
        // A sideways scroll leaves the locked columns in place and an up or down scroll the locked
        // rows. When both shifts are set there is nothing locked, so the area is the full window.
        if (dy == 0)
            area.left = s->m_nLockedWidth;
        if (dx == 0)
            area.top = s->m_nLockedHeight;
        // With double buffering the bitmap is what must move, because Draw later copies all of it
        // over the backing image.
        target.ScrollDC(dx, dy, area, area);
        // The window's own pixels move the same way; only what is drawn below is sent again.
        m_dirty = QRegion();
        scrolled = QRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
        // What scrolled in: past the old last one, or before the old first one.
        const long last[2] = {std::max(0, s->m_nColumnCount - 1), std::max(0L, s->m_nRowCount - 1)};
        for (int k = 0; k < 2; ++k) {
            if (shift[k] == 0)
                continue;
            const long first = GridAxis(s, k == 1).First();
            // Scrolling forward, the old last row is included because it may have been cut off;
            // with 24 as the last one drawn, rows 24 to the end are listed and Draw stops at the
            // window's edge. Scrolling back from 13 to 10 lists rows 10 to 12. The minimum guards
            // against a recorded last that equals the count.
            const long from = shift[k] < 0 ? std::min(m_drawn[k].last, last[k]) : first;
            const long to = shift[k] < 0 ? last[k] : std::max(first, m_drawn[k].first - 1);
            if (k == 0)
                m_redraw.AddBlock(static_cast<int>(from), 0, static_cast<int>(to), last[1]);
            else
                m_redraw.AddBlock(0, from, static_cast<int>(last[0]), to);
        }
    }
    // The cell that was current must lose its mark and frame, and the new one must gain them.
    if (m_drawn[0].current >= 0 && m_drawn[1].current >= 0)
        m_redraw.AddCell(static_cast<int>(m_drawn[0].current), m_drawn[1].current);
    if (s->m_nCurrentColumn >= 0 && s->m_nCurrentRow >= 0)
        m_redraw.AddCell(s->m_nCurrentColumn, s->m_nCurrentRow);
    Draw(dc, off.get());
    // The window's pixels move first, because m_dirty is in coordinates that hold after the shift.
    if (!scrolled.isEmpty())
        scroll(dx, dy, scrolled);
    update(m_dirty);
    m_dirty = QRegion();
}

void CGridCellArea::UpdateAfterMove()
{
    ++m_nUpdates;
    Paint(FALSE);
}

void CGridCellArea::RedrawCells()
{
    ++m_nCellRedraws;
    Paint(FALSE);
}

// Drawing the same rectangle a second time takes it away again. The heading drag depends on this,
// so each tracker shown must be passed once more with unchanged coordinates.
void CGridCellArea::XorTracker(const RECT& rc)
{
    if (!CanPaint())
        return;
    EnsureBacking();
    {
        CDC dc(&m_backing, font());
        dc.DrawFocusRect(rc);
    }
    update(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
}

UINT CGridCellArea::KeyFlags(Qt::KeyboardModifiers m, Qt::MouseButtons b) const
{
    return Flags(m, b);
}

void CGridCellArea::mousePressEvent(QMouseEvent* e)
{
    if (!m_pGrid || m_pGrid->IsEditing())
        return;
    POINT pt = Pt(e);
    const UINT flags = Flags(e->modifiers(), e->buttons());
    int col = -1;
    long row = -1;
    const bool left = e->button() == Qt::LeftButton;
    if (!left && e->button() != Qt::RightButton)
        return;
    // Focus is taken before the type is told of the press, because focusInEvent clears
    // m_bTypeHasMouse and would otherwise undo the flag set below.
    setFocus(Qt::MouseFocusReason);
    m_pGrid->SetInputMode(left ? GIM_LEFT_BUTTON : GIM_RIGHT_BUTTON, flags);
    BOOL handled = FALSE;
    RECT rc{0, 0, 0, 0};
    // HitTest returns 0 for a hit. The cell is made current before its type hears of the press,
    // since later moves under m_bTypeHasMouse are sent to the current cell. On a miss the grid is
    // still notified, with an empty rectangle.
    if (m_pGrid->HitTest(pt, &col, &row) == 0) {
        m_pGrid->GotoCell(col, row);
        handled = TellCellType(m_pGrid, col, row, e->button(), TRUE, &rc, &pt);
        if (left)
            m_bTypeHasMouse = handled;
    }
    if (left)
        m_pGrid->CellLeftClick(col, row, TRUE, &rc, &pt, handled);
    else
        m_pGrid->CellRightClick(col, row, TRUE, &rc, &pt, handled);
    m_pGrid->SetInputMode(GIM_KEYBOARD, flags);
}

void CGridCellArea::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    m_autoScroll.stop();
    POINT pt = Pt(e);
    int col = -1;
    long row = -1;
    RECT rc{0, 0, 0, 0};
    const bool hit = m_pGrid->HitTest(pt, &col, &row) == 0;
    const BOOL handled = hit && TellCellType(m_pGrid, col, row, e->button(), FALSE, &rc, &pt);
    // Looked up before the flag is cleared at the end, as it is the flag that tells whether a type
    // is waiting for this release.
    CCellType* holder = !hit && m_bTypeHasMouse && e->button() == Qt::LeftButton ? CurrentType() : nullptr;
    if (holder) {
        // The type that took the mouse hears the release even off the cells.
        RECT crc;
        m_pGrid->GetCellRect(m_pSheet->m_nCurrentColumn, m_pSheet->m_nCurrentRow, &crc);
        holder->OnLeftButton(col, row, FALSE, &crc, &pt);
    }
    if (e->button() == Qt::RightButton)
        m_pGrid->CellRightClick(col, row, FALSE, &rc, &pt, handled);
    else if (e->button() == Qt::LeftButton)
        m_pGrid->CellLeftClick(col, row, FALSE, &rc, &pt, handled);
    if (e->button() == Qt::LeftButton)
        m_bTypeHasMouse = FALSE;
}

void CGridCellArea::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt's second press of a double-click arrives only as this.
    if (!m_pGrid || m_pGrid->IsEditing() || e->button() != Qt::LeftButton)
        return;
    POINT pt = Pt(e);
    int col = -1;
    long row = -1;
    RECT rc{0, 0, 0, 0};
    BOOL handled = FALSE;
    // The second press can hand the mouse to the type as well, and the type then keeps it until
    // the left button is released.
    if (m_pGrid->HitTest(pt, &col, &row) == 0)
        m_bTypeHasMouse = handled = TellCellType(m_pGrid, col, row, e->button(), kTypeDoubleClick, &rc, &pt);
    m_pGrid->CellDoubleClick(col, row, &rc, &pt, handled);
}

void CGridCellArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pGrid || m_pGrid->IsEditing())
        return;
    POINT pt = Pt(e);
    const UINT flags = Flags(e->modifiers(), e->buttons());
    // While a type holds the mouse, moves go to the current cell wherever the pointer is, and the
    // early return keeps them from extending a selection.
    if (m_bTypeHasMouse) {
        const int cc = m_pGrid->GetCurrentColumn();
        const long cr = m_pGrid->GetCurrentRow();
        CGridCell cell;
        m_pGrid->GetCell(cc, cr, &cell);
        const BOOL handled = m_pGrid->GetCellType(cell.GetCellType())->OnMouseMove(cc, cr, &pt, flags);
        m_pGrid->CellMouseMove(cc, cr, &pt, flags, handled);
        return;
    }
    m_pGrid->SetInputMode(GIM_MOUSE_MOVE, flags);
    int col = -1;
    long row = -1;
    if (m_pGrid->HitTest(pt, &col, &row) == 0) {
        CGridCell cell;
        m_pGrid->GetCell(col, row, &cell);
        const BOOL handled = m_pGrid->GetCellType(cell.GetCellType())->OnMouseMove(col, row, &pt, flags);
        m_pGrid->CellMouseMove(col, row, &pt, flags, handled);
    }
    // A move without the left button also stops the timer, in case the release went elsewhere.
    if (e->buttons() & Qt::LeftButton)
        DragStep(pt);
    else
        m_autoScroll.stop();
    m_pGrid->SetInputMode(GIM_KEYBOARD, flags);
}

// Carries a drag to pt, moving the end of the selection and scrolling where needed. Mouse moves
// and the timer both call it under different input modes, so the mode found on entry is put back
// at the end.
void CGridCellArea::DragStep(POINT pt)
{
    if (!m_pGrid)
        return;
    CGridSheet* s = m_pSheet;
    const int prevMode = s->m_nInputMode;
    m_pGrid->SetInputMode(GIM_MOUSE_MOVE, s->m_nKeyFlags);
    const int W = width(), H = height();
    bool keepRight = false, keepDown = false;
    const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < W && pt.y < H;
    int col = -1;
    long row = -1;
    if (inside && m_pGrid->HitTest(pt, &col, &row) == 0) {
        // The last visible column or row may be partly cut off, so resting on it scrolls on as if
        // the pointer were outside, as long as there are more to come.
        keepRight = col == s->m_nLastVisibleColumn && col + 1 < s->m_nColumnCount;
        keepDown = row == s->m_nLastVisibleRow && row + 1 < s->m_nRowCount;
        if (s->m_nLockedColumns > 0 || s->m_nLockedRows > 0) {
            // Over the locked columns the end steps back one move at a time while it is beyond the
            // left column. With 2 locked, left column 5 and the end at 7, pointing at column 1
            // calls MoveColumn(0) rather than jumping to 1 past the columns scrolled out between
            // them.
            if (s->m_nMovingEndColumn > s->m_nLeftColumn && col < s->m_nLockedColumns
                && s->m_nLockedColumns > 0)
                m_pGrid->MoveColumn(0);
            else
                m_pGrid->GotoColumn(col);
            if (s->m_nMovingEndRow > s->m_nTopRow && row < s->m_nLockedRows && s->m_nLockedRows > 0)
                m_pGrid->MoveRow(0);
            else
                m_pGrid->GotoRow(row);
        } else {
            m_pGrid->GotoCell(col, row);
        }
    }
    if (pt.x < 0)
        m_pGrid->MoveColumn(0);
    else if (pt.x > W || keepRight)
        m_pGrid->MoveColumn(1);
    if (pt.y < 0)
        m_pGrid->MoveRow(0);
    else if (pt.y > H || keepDown)
        m_pGrid->MoveRow(1);
    m_pGrid->SetInputMode(prevMode, s->m_nKeyFlags);
    // While the pointer rests outside, the view keeps moving at the auto-scroll pace.
    m_dragPoint = pt;
    // Starting an active QTimer again would restart its interval, so steady mouse movement could
    // hold the tick off; hence the check.
    if (!inside || keepRight || keepDown) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
}

void CGridCellArea::OnWheel(int delta)
{
    if (!m_pGrid)
        return;
    // Fine-grained deltas add up to whole notches.
    m_nWheel += delta;
    // Qt reports 120 for one notch of an ordinary wheel. Three deltas of -50 make -150: one notch
    // is used, moving the view 3 rows down, and -30 is kept for the next event.
    const int notches = m_nWheel / 120;
    m_nWheel -= notches * 120;
    if (notches != 0)
        m_pGrid->SetTopRow(m_pGrid->GetTopRow() - notches * 3);
}

void CGridCellArea::wheelEvent(QWheelEvent* e)
{
    OnWheel(e->angleDelta().y());
    e->accept();
}

// The cell type sees the key first and the grid second, both through a pointer. The switch works
// with the value they leave, so a key changed to 0 moves nothing, whereas the handled flag alone
// does not stop the move.
void CGridCellArea::OnKey(UINT key)
{
    if (!m_pGrid)
        return;
    CGridSheet* s = m_pSheet;
    m_pGrid->SetInputMode(GIM_KEYBOARD, 0);
    CCellType* type = CurrentType();
    const BOOL handled = type && type->OnKeyDown(s->m_nCurrentColumn, s->m_nCurrentRow, &key);
    m_pGrid->KeyPressed(&key, handled);
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    switch (key) {
    // Arrows step from the moving end of the selection rather than from the current cell.
    case 37: m_pGrid->GotoColumn(s->m_nMovingEndColumn - 1); break;
    case 39: m_pGrid->GotoColumn(s->m_nMovingEndColumn + 1); break;
    case 38: m_pGrid->GotoRow(s->m_nMovingEndRow - 1); break;
    case 40: m_pGrid->GotoRow(s->m_nMovingEndRow + 1); break;
    case 33: m_pGrid->MoveRow(2); break;
    case 34: m_pGrid->MoveRow(3); break;
    // Home and End act along the row; with Ctrl they act along the column instead.
    case 36: ctrl ? m_pGrid->MoveRow(4) : m_pGrid->MoveColumn(4); break;
    case 35: ctrl ? m_pGrid->MoveRow(5) : m_pGrid->MoveColumn(5); break;
    default: break;
    }
}

void CGridCellArea::OnChar(UINT ch)
{
    if (!m_pGrid)
        return;
    CCellType* type = CurrentType();
    const BOOL handled = type && type->OnCharTyped(m_pSheet->m_nCurrentColumn, m_pSheet->m_nCurrentRow, &ch);
    m_pGrid->CharTyped(&ch, handled);
}

// Returns null when there is no current cell, which callers must check for.
CCellType* CGridCellArea::CurrentType()
{
    const int cc = m_pSheet->m_nCurrentColumn;
    const long cr = m_pSheet->m_nCurrentRow;
    if (cc < 0 || cr < 0)
        return nullptr;
    CGridCell cell;
    m_pGrid->GetCell(cc, cr, &cell);
    return m_pGrid->GetCellType(cell.GetCellType());
}

void CGridCellArea::keyPressEvent(QKeyEvent* e)
{
    if (!m_pGrid)
        return;
    if (e->isAutoRepeat())
        ++m_nKeyRepeat;
    // The key goes out before its characters, the order in which Windows programs receive key-down
    // and character messages.
    if (const UINT key = KeyCode(e))
        OnKey(key);
    // Decoding to UCS-4 delivers a character outside the basic plane as one code instead of two
    // surrogates.
    for (const uint cp : e->text().toUcs4()) {
        // Of the control characters, backspace, tab, return and escape pass. Ctrl+C yields
        // character 3, which is dropped here although the key C has gone to OnKey, and Delete is
        // known by its key code 46 alone.
        if ((cp < 32 && cp != 8 && cp != 9 && cp != 13 && cp != 27) || cp == 127)
            continue;
        OnChar(cp);
    }
}

bool CGridCellArea::event(QEvent* e)
{
    // Tab is a key of the grid, not a focus move.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event would use Tab to move the focus before keyPressEvent saw it, so it has to
        // be caught at this level.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::KeyRelease)
        m_nKeyRepeat = 0;
    return CGridPaintedWindow::event(e);
}

void CGridCellArea::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Set before the redraw below, because Draw adds the focus frame only while this flag is on.
    m_bFocus = TRUE;
    m_nKeyRepeat = 0;
    m_bTypeHasMouse = FALSE;
    if (!m_pGrid)
        return;
    m_pGrid->FocusGained(GS_CELLS);
    if (m_pSheet->m_nCurrentColumn >= 0 && m_pSheet->m_nCurrentRow >= 0)
        m_pGrid->RedrawCell(m_pSheet->m_nCurrentColumn, m_pSheet->m_nCurrentRow);
}

void CGridCellArea::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    // Cleared before the redraw so that the current cell is painted without its frame. The timer
    // stops too, as a drag should not scroll a window that has lost the focus.
    m_bFocus = FALSE;
    m_autoScroll.stop();
    if (!m_pGrid)
        return;
    if (m_pSheet->m_nCurrentColumn >= 0 && m_pSheet->m_nCurrentRow >= 0)
        m_pGrid->RedrawCell(m_pSheet->m_nCurrentColumn, m_pSheet->m_nCurrentRow);
    m_pGrid->FocusLost(GS_CELLS);
}

// ---------------------------------------------------------------- headings

namespace {

// Draws one heading cell (a joined block once) clipped to the locked edge.
void DrawHeadingCell(CCellGrid* g, CGridSheet* s, CDC& dc, CCellRedrawList& drawn, CGridCell& cell, int c, long r,
                     RECT rc, int selected, const RECT& clip)
{
    g->GetCell(c, r, &cell);
    // The position and rectangle are this function's own copies, so they can be switched to the
    // block's origin without disturbing the caller's walk.
    if (!JoinedOrigin(g, s, drawn, cell, &c, &r, &rc))
        return;
    CCellType* type = g->GetCellType(cell.GetCellType());
    dc.SaveDC();
    dc.IntersectClipRect(clip);
    type->Draw(&dc, &rc, c, r, &cell, selected, FALSE);
    dc.RestoreDC(-1);
}

} // namespace

// One class serves both headings. Its geometry is kept in two directions, along the cells and
// across the heading's own thickness, and m_bTop decides which of them is x.
CGridHeading::CGridHeading(QWidget* parent, bool top) : CGridPaintedWindow(parent), m_bTop(top)
{
    setMouseTracking(true);
}

// The axis running along the heading: columns for the top one, rows for the side one. GridAxis
// takes true for rows.
GridAxis CGridHeading::Body() const
{
    return GridAxis(m_pSheet, !m_bTop);
}

// The axis across the heading, made of its own heading rows or columns, which have negative
// indexes.
GridAxis CGridHeading::Strip() const
{
    return GridAxis(m_pSheet, m_bTop);
}

std::vector<int>& CGridHeading::StripSizes() const
{
    return m_bTop ? m_pSheet->m_headingRowHeights : m_pSheet->m_headingColumnWidths;
}

int& CGridHeading::Thickness() const
{
    return m_bTop ? m_pSheet->m_nTopHeadingHeight : m_pSheet->m_nSideHeadingWidth;
}

// Turns positions along and across into a rectangle: along 10 to 50 and across 0 to 20 give {10,
// 0, 50, 20} on the top heading and {0, 10, 20, 50} on the side one.
RECT CGridHeading::Place(long along0, long along1, long across0, long across1) const
{
    const int a0 = static_cast<int>(along0), a1 = static_cast<int>(along1);
    const int c0 = static_cast<int>(across0), c1 = static_cast<int>(across1);
    return m_bTop ? RECT{a0, c0, a1, c1} : RECT{c0, a0, c1, a1};
}

void CGridHeading::CellOf(long body, long strip, int* col, long* row) const
{
    *col = static_cast<int>(m_bTop ? body : strip);
    *row = m_bTop ? strip : body;
}

void CGridHeading::UpdateAfterMove()
{
    ++m_nUpdates;
    // The side heading marks the current row; the top heading shows no current column.
    if (m_pSheet && (m_nDrawnFirst != Body().First() || (!m_bTop && m_nDrawnCurrent != Body().Current())))
        Refresh();
}

void CGridHeading::PaintAll(CDC& dc)
{
    CGridSheet* s = m_pSheet;
    CCellGrid* g = m_pGrid;
    const GridAxis body = Body(), strip = Strip();
    g->PrepareDrawDC(&dc, nullptr, m_bTop ? GS_TOP_HEADING : GS_SIDE_HEADING);
    if (s->m_pDefaultFont)
        dc.SelectObject(s->m_pDefaultFont);
    const int W = width(), H = height();
    const long n = static_cast<long>(strip.Headings().size());
    long along = 0, across = 0;
    // Here the list serves just to draw each joined block once, so it starts empty and is emptied
    // again after use.
    m_redraw.Clear();
    for (long i = body.Begin(); i < body.Count(); i = body.Next(i)) {
        const int size = body.Size(i);
        if (size == 0)
            continue;
        RECT clip{0, 0, W, H};
        // Scrolled cells are clipped at the locked edge, since a joined block among them may begin
        // under the locked part.
        if (i >= body.Locked())
            (m_bTop ? clip.left : clip.top) = body.LockedSize();
        const int sel = (m_bTop && i == m_nMoveColumn && m_nDropPos >= 0) ? 1 : 0;
        across = 0;
        // Heading lines run from -n at the outer edge to -1 beside the cells; with two lines, -2
        // is drawn first.
        for (long k = -n; k <= -1; ++k) {
            const int ks = strip.HeadingSize(k);
            if (ks == 0)
                continue;
            int col;
            long row;
            CellOf(i, k, &col, &row);
            DrawHeadingCell(g, s, dc, m_redraw, m_cell, col, row, Place(along, along + size, across, across + ks), sel,
                            clip);
            across += ks;
        }
        along += size;
        if (along > body.Extent())
            break;
    }
    m_redraw.Clear();
    const COLORREF back = s->m_headingCell.GetBackColor();
    const long alongEnd = m_bTop ? W : H, acrossEnd = m_bTop ? H : W;
    if (along < alongEnd)
        dc.FillSolidRect(Place(along, alongEnd, 0, acrossEnd), back);
    if (across < acrossEnd)
        dc.FillSolidRect(Place(0, alongEnd, across, acrossEnd), back);
    m_nDrawnFirst = body.First();
    m_nDrawnCurrent = body.Current();
}

BOOL CGridHeading::FindEdge(POINT pt, GridEdgeDrag* d)
{
    if (m_pSheet->m_nHeadingSizingMode <= 0)
        return FALSE;
    // Edges across x first, then across y; an edge's kind is the coordinate that moves it.
    for (int kind = 0; kind < 2; ++kind) {
        const long pos = kind == 0 ? pt.x : pt.y;
        // The index in d is written on a hit alone, so a press that finds no edge leaves the
        // caller's drag record as it was.
        if (IsBodyEdge(kind) ? FindBodyEdge(pos, d) : FindStripEdge(pos, d)) {
            d->kind = kind;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CGridHeading::FindBodyEdge(long pos, GridEdgeDrag* d)
{
    const GridAxis body = Body();
    long at = 0;
    for (long i = body.Begin(); i < body.Count() && at <= body.Extent(); i = body.Next(i)) {
        at += body.Size(i);
        if (std::abs(pos - at) >= kEdgeSlop)
            continue;
        // An edge followed by a hidden one belongs to it, so it can be pulled open.
        const long next = body.Next(i);
        // With column 3 visible and column 4 hidden, both edges fall on the same pixel and the
        // drag takes column 4, which would otherwise be out of reach. Of several hidden ones in a
        // row, this picks the first.
        const long index = next < body.Count() && body.Size(next) == 0 ? next : i;
        // A refusal ends the search along this axis, and FindEdge goes on to the next one.
        const int allowed = m_bTop ? m_pGrid->AllowColumnResize(static_cast<int>(index)) : m_pGrid->AllowRowResize(index);
        if (!allowed)
            return FALSE;
        d->index = index;
        return TRUE;
    }
    return FALSE;
}

BOOL CGridHeading::FindStripEdge(long pos, GridEdgeDrag* d)
{
    const GridAxis strip = Strip();
    const long n = static_cast<long>(strip.Headings().size());
    long at = 0;
    for (long k = -n; k <= -1; ++k) {
        at += strip.HeadingSize(k);
        if (std::abs(pos - at) < kEdgeSlop && (m_bTop ? m_pGrid->AllowTopHeadingResize() : m_pGrid->AllowSideHeadingResize())) {
            d->index = k;
            return TRUE;
        }
    }
    return FALSE;
}

// Passes a button event to the type of the heading cell under pt. The hit test returns non-zero on
// a miss; the rectangle is then empty and the event counts as not handled.
BOOL CGridHeading::TellType(POINT* pt, Qt::MouseButton button, int press, int* col, long* row, RECT* rc)
{
    *rc = RECT{0, 0, 0, 0};
    const int miss = m_bTop ? m_pGrid->HitTestTopHeading(*pt, col, row) : m_pGrid->HitTestSideHeading(*pt, col, row);
    if (miss)
        return FALSE;
    return TellCellType(m_pGrid, *col, *row, button, press, rc, pt);
}

void CGridHeading::Click(Qt::MouseButton button, int col, long row, BOOL down, RECT* rc, POINT* pt, BOOL handled)
{
    CCellGrid* g = m_pGrid;
    if (button == Qt::RightButton)
        m_bTop ? g->TopHeadingRightClick(col, row, down, rc, pt, handled)
               : g->SideHeadingRightClick(col, row, down, rc, pt, handled);
    else
        m_bTop ? g->TopHeadingLeftClick(col, row, down, rc, pt, handled)
               : g->SideHeadingLeftClick(col, row, down, rc, pt, handled);
}

// The grid's hook gets the size by pointer and may change it before it is applied, so the limit at
// 0 comes after the hook. The size is applied both during the drag and at its end, when done
// selects the closing notification.
void CGridHeading::SizeBody(long index, int size, bool done)
{
    CCellGrid* g = m_pGrid;
    if (m_bTop) {
        const int col = static_cast<int>(index);
        done ? g->ColumnResized(col, &size) : g->ColumnResizing(col, &size);
        g->SetColumnWidth(col, std::max(0, size));
    } else {
        done ? g->RowResized(index, &size) : g->RowResizing(index, &size);
        g->SetRowHeight(index, std::max(0, size));
    }
}

void CGridHeading::SizeHeading(int total, bool done)
{
    CCellGrid* g = m_pGrid;
    if (m_bTop)
        done ? g->TopHeadingResized(&total) : g->TopHeadingResizing(&total);
    else
        done ? g->SideHeadingResized(&total) : g->SideHeadingResizing(&total);
    // Thickness returns a reference into the sheet, so this stores the new size there, held
    // between 0 and 1024 after the hook has had its say. The children must then be laid out around
    // it.
    Thickness() = std::max(0, std::min(total, 1024));
    g->LayoutChildren();
}

void CGridHeading::mousePressEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    // Keys belong to the cell area, so a click on a heading sends the focus there.
    m_pGrid->GetCellArea().setFocus(Qt::MouseFocusReason);
    POINT pt = Pt(e);
    if (e->button() == Qt::LeftButton && FindEdge(pt, &m_drag)) {
        const GridAxis body = Body();
        // The starting point and sizes are kept so that each move works out its result from them;
        // adding up small steps would drift once a size was held at 0.
        m_drag.capturing = TRUE;
        m_drag.onEdge = TRUE;
        m_drag.startPos = m_drag.kind == 0 ? pt.x : pt.y;
        m_drag.startSize = IsBodyEdge(m_drag.kind) ? body.Size(m_drag.index) : Strip().HeadingSize(m_drag.index);
        m_drag.startHeading = Thickness();
        // Uniform rows are sized all at once, by the pointer's place over the rows above it.
        const int dh = body.DefaultSize();
        // Pressing at 95 with rows of 20 gives 4 rows; moving to 120 then makes each row 120 / 4 =
        // 30 pixels. The minimum of 1 prevents a division by zero.
        m_drag.divisor = dh > 0 ? m_drag.startPos / dh : 0;
        if (m_drag.divisor <= 0)
            m_drag.divisor = 1;
        // A left of -1 means no tracker line is on the cell area, so there is none to erase.
        m_drag.tracker = RECT{-1, -1, -1, -1};
        return;
    }
    int col = -1;
    long row = -1;
    RECT rc;
    const BOOL handled = TellType(&pt, e->button(), TRUE, &col, &row, &rc);
    if (m_bTop && e->button() != Qt::RightButton && m_pSheet->m_bColumnMoving && col >= 0 && m_pGrid->AllowColumnMoveStart(col))
        m_nMoveColumn = col;
    Click(e->button(), col, row, TRUE, &rc, &pt, handled);
}

void CGridHeading::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    POINT pt = Pt(e);
    if (!m_drag.capturing) {
        GridEdgeDrag d;
        // The search is skipped while a button is held, and d is read only when an edge was found.
        const BOOL on = e->buttons() == Qt::NoButton && FindEdge(pt, &d);
        setCursor(on ? (d.kind == 0 ? Qt::SizeHorCursor : Qt::SizeVerCursor) : Qt::ArrowCursor);
        return;
    }
    const long at = m_drag.kind == 0 ? pt.x : pt.y;
    const int moved = static_cast<int>(at) - m_drag.startPos;
    if (!IsBodyEdge(m_drag.kind)) {
        // Maps the negative index to its slot, -1 to 0 and -2 to 1. The heading's total grows by
        // the same distance: pulling a 20-pixel line by 5 in a 40-pixel heading gives 25 and 45.
        StripSizes()[static_cast<size_t>(-m_drag.index - 1)] = std::max(0, m_drag.startSize + moved);
        SizeHeading(std::max(0, m_drag.startHeading + moved), false);
        return;
    }
    const GridAxis body = Body();
    const long i = m_drag.index;
    if (body.Uniform())
        SizeBody(i, std::max(1, static_cast<int>(std::max(1L, at) / m_drag.divisor)), false); // every row at once, never collapsed
    else
        SizeBody(i, std::max(0, m_drag.startSize + moved), false);
    // In sizing mode 1 the cells are not laid out until the release; a tracker line on the cell
    // area shows the new edge meanwhile. Other modes lay out the children on each move.
    if (m_pSheet->m_nHeadingSizingMode != 1) {
        m_pGrid->LayoutChildren();
        return;
    }
    Refresh();
    CGridCellArea& area = m_pGrid->GetCellArea();
    // The old line is drawn again to remove it before its rectangle is replaced.
    if (m_drag.tracker.left >= 0)
        area.XorTracker(m_drag.tracker);
    const long edge = body.Offset(i) + body.Size(i);
    m_drag.tracker = Place(edge - 1, edge + 1, 0, m_bTop ? area.height() : area.width());
    area.XorTracker(m_drag.tracker);
}

void CGridHeading::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    POINT pt = Pt(e);
    if (m_drag.capturing) {
        m_drag.capturing = FALSE;
        if (!IsBodyEdge(m_drag.kind)) {
            // The size is already in place from the last move; this sends the closing notification
            // and applies whatever it changes.
            SizeHeading(Thickness(), true);
            return;
        }
        CGridCellArea& area = m_pGrid->GetCellArea();
        if (m_drag.tracker.left >= 0)
            area.XorTracker(m_drag.tracker);
        m_drag.tracker = RECT{-1, -1, -1, -1};
        SizeBody(m_drag.index, Body().Size(m_drag.index), true);
        // New sizes do not alter the first row or column, so Paint would see nothing to do;
        // invalidating forces a full draw.
        area.Invalidate();
        m_pGrid->LayoutChildren();
        return;
    }
    int col = -1;
    long row = -1;
    RECT rc;
    const BOOL handled = TellType(&pt, e->button(), FALSE, &col, &row, &rc);
    Click(e->button(), col, row, FALSE, &rc, &pt, handled);
    m_nMoveColumn = -1;
    m_nDropPos = -1;
}

void CGridHeading::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_pGrid || e->button() != Qt::LeftButton)
        return;
    POINT pt = Pt(e);
    // A double-click is not a press: no drag starts here, so the release leaves what it did.
    m_drag.capturing = FALSE;
    GridEdgeDrag d;
    if (FindEdge(pt, &d)) {
        if (m_bTop && IsBodyEdge(d.kind) && m_pSheet->m_bBestFitOnDoubleClick) {
            const int col = static_cast<int>(d.index);
            m_pGrid->BestFit(col, col, 20, 1);
            GridEdgeDrag again;
            // The fitted column's edge has usually left the pointer, so the cursor is chosen again
            // from the new layout.
            setCursor(FindEdge(pt, &again) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        }
        return;
    }
    int col = -1;
    long row = -1;
    RECT rc;
    const BOOL handled = TellType(&pt, e->button(), kTypeDoubleClick, &col, &row, &rc);
    if (m_bTop)
        m_pGrid->TopHeadingDoubleClick(col, row, &rc, &pt, handled);
    else
        m_pGrid->SideHeadingDoubleClick(col, row, &rc, &pt, handled);
}

// ---------------------------------------------------------------- corner

CGridCorner::CGridCorner(QWidget* parent) : CGridPaintedWindow(parent)
{
    setMouseTracking(true);
}

void CGridCorner::PaintAll(CDC& dc)
{
    CGridSheet* s = m_pSheet;
    m_pGrid->PrepareDrawDC(&dc, nullptr, GS_TOP_HEADING);
    dc.SetBkColor(plat::GetSysColor(COLOR_BTNFACE));
    if (s->m_pDefaultFont)
        dc.SelectObject(s->m_pDefaultFont);
    // The corner is drawn as the cell at column -1, row -1, by whatever type that cell has.
    m_pGrid->GetCell(-1, -1, &m_cell);
    RECT rc{0, 0, width(), height()};
    m_pGrid->GetCellType(m_cell.GetCellType())->Draw(&dc, &rc, -1, -1, &m_cell, 0, FALSE);
}

// Tells which edge is under the pointer: 1 for the right one, which sets the side heading's width,
// 2 for the bottom one, which sets the top heading's height, 0 for neither. Where the two meet the
// right edge wins if the grid allows it to be sized.
int CGridCorner::EdgeAt(POINT pt) const
{
    if (!m_pSheet || m_pSheet->m_nHeadingSizingMode <= 0)
        return 0;
    if (pt.x >= width() - kEdgeSlop && m_pGrid->AllowSideHeadingResize())
        return 1;
    if (pt.y >= height() - kEdgeSlop && m_pGrid->AllowTopHeadingResize())
        return 2;
    return 0;
}

void CGridCorner::mousePressEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    m_pGrid->GetCellArea().setFocus(Qt::MouseFocusReason);
    // The edge found is stored within the test, as mouseMoveEvent needs it to choose between width
    // and height.
    if (e->button() == Qt::LeftButton && (m_nSizing = EdgeAt(Pt(e))) != 0) {
        m_bCapturing = TRUE;
        m_bOnEdge = TRUE;
        return;
    }
    Click(e, TRUE);
}

void CGridCorner::Click(QMouseEvent* e, BOOL down)
{
    POINT pt = Pt(e);
    RECT rc{0, 0, width(), height()};
    if (e->button() == Qt::RightButton)
        m_pGrid->CornerRightClick(down, &rc, &pt, FALSE);
    else
        m_pGrid->CornerLeftClick(down, &rc, &pt, FALSE);
}

void CGridCorner::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    POINT pt = Pt(e);
    if (!m_bCapturing) {
        const int edge = e->buttons() == Qt::NoButton ? EdgeAt(pt) : 0;
        setCursor(edge == 1 ? Qt::SizeHorCursor : edge == 2 ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    if (m_nSizing == 1) {
        // The corner starts at 0, so the pointer's position is itself the new width and no
        // starting size is needed. The hook may alter it before it is limited to 1024.
        int w = std::max(0, pt.x);
        m_pGrid->SideHeadingResizing(&w);
        m_pGrid->SetSideHeadingWidth(std::max(0, std::min(w, 1024)));
    } else {
        int h = std::max(0, pt.y);
        m_pGrid->TopHeadingResizing(&h);
        m_pGrid->SetTopHeadingHeight(std::max(0, std::min(h, 1024)));
    }
}

void CGridCorner::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    m_bCapturing = FALSE;
    m_nSizing = 0;
    Click(e, FALSE);
}

void CGridCorner::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_pGrid)
        return;
    POINT pt = Pt(e);
    RECT rc{0, 0, width(), height()};
    m_pGrid->CornerDoubleClick(&rc, &pt, FALSE);
}

// ---------------------------------------------------------------- scroll bars

CGridScrollBar::CGridScrollBar(Qt::Orientation o, bool scaled, bool afterLocked, QWidget* parent)
    : QScrollBar(o, parent), m_bRows(o == Qt::Vertical), m_bScaled(scaled), m_bAfterLocked(afterLocked)
{
    setFocusPolicy(Qt::NoFocus);
    // Arrows, page areas and the ends of the bar arrive as actions, thumb drags as sliderMoved and
    // the drop as sliderReleased. Action ignores slider moves, so a drag is not handled twice.
    QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int a) { Action(a); });
    QObject::connect(this, &QAbstractSlider::sliderReleased, this,
                     [this] { OnScroll(SB_THUMBPOSITION, sliderPosition()); });
    QObject::connect(this, &QAbstractSlider::sliderMoved, this, [this](int p) { OnScroll(SB_THUMBTRACK, p); });
}

void CGridScrollBar::SetGrid(CCellGrid* grid, CGridSheet* sheet)
{
    CGridChildWindow::SetGrid(grid, sheet);
    // Resets the remembered range, so that the next UpdateRange sets it for the new sheet instead
    // of returning early.
    m_nRangeMax = -2;
    m_nRangeMode = -2;
    m_nRangeLocked = -2;
}

void CGridScrollBar::Refresh()
{
    ++m_nRefreshes;
    UpdateRange();
    ShowPosition();
    update();
}

void CGridScrollBar::UpdateAfterMove()
{
    ++m_nUpdates;
    UpdateRange();
    ShowPosition();
    update();
}

// The row or column that bar value 0 stands for. A bar that starts after the locked part counts
// from the first unlocked one.
long CGridScrollBar::Base() const
{
    return m_bAfterLocked ? Axis().Locked() : 0;
}

// Translates the first visible index into a bar value. In tracking mode 2 the thumb rests at 1,
// the middle of its range of 0 to 2. Otherwise index 2500 at a scale of 0.2 gives 500; the tiny
// addition keeps a product just under a whole number from being cut to the one below.
int CGridScrollBar::Position() const
{
    if (m_nTrackingMode == 2)
        return 1;
    return static_cast<int>(static_cast<double>(Axis().First() - Base()) * m_dScale + 1e-9);
}

void CGridScrollBar::UpdateRange()
{
    if (!m_pSheet)
        return;
    const GridAxis ax = Axis();
    const long maxFirst = ax.MaxFirst(), locked = ax.Locked();
    // Comparing the three inputs of the range avoids resetting the bar on every move of the view.
    if (maxFirst == m_nRangeMax && m_nTrackingMode == m_nRangeMode && locked == m_nRangeLocked)
        return;
    m_nRangeMax = maxFirst;
    m_nRangeMode = m_nTrackingMode;
    m_nRangeLocked = locked;
    m_bSetting = TRUE;
    if (m_nTrackingMode == 2) {
        setRange(0, 2);
        setPageStep(1);
        setValue(1);
    } else if (m_bScaled && maxFirst > 1000) {
        setRange(static_cast<int>(locked), 1000);
        setPageStep(1);
        // Long ranges are squeezed into 1000 steps, and the two factors undo each other: for a
        // maximum of 5000 they are 0.2 and 5, so value 500 leads back to row 2500.
        m_dScale = 1000.0 / static_cast<double>(maxFirst);
        m_dBack = static_cast<double>(maxFirst) * 0.001;
    } else {
        const long base = Base();
        const int room = ax.Extent() - (m_bAfterLocked ? ax.LockedSize() : 0);
        // With 2 locked rows and a maximum of 50, the range is 0 to 48 on a bar counting after
        // them and 2 to 50 otherwise. Taking the larger of locked and maximum keeps the range from
        // turning round on a short sheet.
        setRange(static_cast<int>(locked - base), static_cast<int>(std::max(locked, maxFirst) - base));
        // About how many rows or columns fit in the space left, 15 for 300 pixels and a default of
        // 20. It sets the thumb's length; the distance paged is decided by the grid in OnScroll.
        setPageStep(std::max(1, room / std::max(1, ax.DefaultSize())));
        m_dScale = 1.0;
        m_dBack = 1.0;
    }
    m_bSetting = FALSE;
    // A bar without thickness has no room in the layout, so once there is something to scroll the
    // grid must lay out its children again. The range was stored above, so if that leads back here
    // the comparison ends it.
    const int thickness = m_bRows ? width() : height();
    if (thickness == 0 && maxFirst > locked && m_pGrid)
        m_pGrid->LayoutChildren();
}

void CGridScrollBar::ShowPosition()
{
    // While the user holds the thumb it must not be pulled from under the pointer.
    if (!m_pSheet || isSliderDown())
        return;
    m_bSetting = TRUE;
    setValue(Position());
    m_bSetting = FALSE;
}

// Qt moves the slider position before it sends the action and takes the value from that position
// afterwards, so correcting the position at the end decides where the bar settles.
void CGridScrollBar::Action(int action)
{
    if (m_bSetting)
        return;
    int code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    default: return;
    }
    OnScroll(code, sliderPosition());
    // The bar shows where the grid went, not where the action alone would have put it.
    if (m_pSheet)
        setSliderPosition(Position());
}

void CGridScrollBar::OnScroll(int code, int pos)
{
    if (!m_pGrid || !m_pSheet)
        return;
    // The bar takes no focus of its own; using it sends the keys back to the cell area.
    m_pGrid->GetCellArea().setFocus(Qt::OtherFocusReason);
    m_pGrid->SetInputMode(GIM_SCROLL_BAR, 0);
    auto scroll = [this](int how) { m_bRows ? m_pGrid->ScrollRows(how) : m_pGrid->ScrollColumns(how); };
    auto setFirst = [this](long first) {
        m_bRows ? m_pGrid->SetTopRow(first) : m_pGrid->SetLeftColumn(static_cast<int>(first));
    };
    // The reverse of Position: on an unscaled bar that counts after 2 locked rows, value 10 means
    // row 12. The thumb codes alone use it.
    const long at = static_cast<long>(pos * m_dBack + 1e-9) + Base();
    switch (code) {
    case SB_LINEUP: scroll(0); break;
    case SB_LINEDOWN: scroll(1); break;
    case SB_PAGEUP: scroll(2); break;
    case SB_PAGEDOWN: scroll(3); break;
    case SB_TOP: scroll(4); break;
    case SB_BOTTOM: scroll(5); break;
    case SB_THUMBPOSITION: setFirst(at); break;
    case SB_THUMBTRACK:
        // In tracking mode 1 the view follows the thumb. Otherwise the position is just remembered
        // and the move waits for the release, which arrives as SB_THUMBPOSITION.
        m_nTrack = at;
        if (m_nTrackingMode == 1)
            setFirst(m_nTrack);
        break;
    default: break;
    }
    m_pGrid->SetInputMode(GIM_KEYBOARD, 0);
}
