/*
 * Draws cells and answers mouse and key input for the plain, check box, button, spin, drop list,
 * percent bar and arrow types. A Draw method lets DrawBorder paint the edge and work out the inner
 * rectangle, then fills that with its own parts and usually DrawCellText. One type object serves
 * many cells, so a press or drag is remembered as a column, row and rectangle taken when the
 * button went down. Input that changes a value reads the cell from the grid, stores it back and
 * redraws it; Event tells the grid about presses and changes. The drop list type also owns a popup
 * list box, which reports back through pointers to the type's list position.
 */
#include "grid/CellType.h"

#include "grid/CellGrid.h"
#include "platform/Format.h"
#include "platform/QtText.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Widget styles need a QApplication, so the style is asked only when one exists; with a plain core
// application, or none, the width is 16 pixels.
int ScrollBarWidth()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return 16;
}

void VLine(CDC* dc, int x, int top, int bottom)
{
    dc->MoveTo(x, top);
    dc->LineTo(x, bottom);
}

void HLine(CDC* dc, int y, int left, int right)
{
    dc->MoveTo(left, y);
    dc->LineTo(right, y);
}

// A null label or text comes back as an empty string, so callers can measure and draw the result
// without a null test.
std::string CellString(const CGridCell* cell, BOOL label)
{
    const char* p = label ? cell->GetLabelPtr() : cell->GetTextPtr();
    return p ? std::string(p) : std::string();
}

// A small filled triangle: up, down, left or right, w wide along its base.
void Triangle(CDC* dc, int x, int y, int w, int h, char dir, COLORREF c)
{
    CPen pen(PS_SOLID, 1, c);
    CBrush brush(c);
    CPen* op = dc->SelectObject(&pen);
    CBrush* ob = dc->SelectObject(&brush);
    // Row by row, so the shape is exact in pixels.
    for (int i = 0; i < h; ++i) {
        // The inset grows evenly from 0 at the first line to w / 2 at the last. With w = 5 and h =
        // 3 it runs 0, 1, 2, so the 'd' lines span 5, 3 and 1 pixels. The max keeps h = 1 from
        // dividing by zero.
        const int inset = i * (w / 2) / std::max(1, h - 1);
        switch (dir) {
        case 'u': HLine(dc, y + i, x + (w / 2) - inset, x + (w / 2) + inset + 1); break;
        case 'd': HLine(dc, y + i, x + inset, x + w - inset); break;
        case 'r': VLine(dc, x + i, y + inset, y + w - inset); break;
        case 'l': VLine(dc, x + i, y + (w / 2) - inset, y + (w / 2) + inset + 1); break;
        }
    }
    // The previous brush and pen go back before the local ones are destroyed at the end of the
    // function.
    dc->SelectObject(ob);
    dc->SelectObject(op);
}

} // namespace

// ---------------------------------------------------------------- base type

int CCellType::Event(int col, long row, int code, LPARAM param)
{
    // The event carries m_nTypeIndex so that the grid can tell which type sent it. A type without
    // a grid answers 1.
    return m_pGrid ? m_pGrid->CellTypeEvent(m_nTypeIndex, col, row, code, param) : 1;
}

// Measures the text or label in the cell's font, or the grid's default font, and adds fixed room
// around it. Without a dc or any text the 3 by 3 start value stands, which gives a width of 9 plus
// RoomBesideText() and a height of 5.
void CCellType::GetBestSize(CDC* dc, SIZE* size, CGridCell* cell)
{
    if (!size)
        return;
    CFont* font = cell ? cell->GetFont() : nullptr;
    if (!font && m_pGrid)
        font = m_pGrid->GetDefaultFont();
    SIZE ext{3, 3};
    if (dc) {
        CFont* old = font ? dc->SelectObject(font) : nullptr;
        const std::string shown = cell ? CellString(cell, ShowsLabel(cell)) : std::string();
        if (!shown.empty())
            ext = dc->GetTextExtent(shown);
        if (font)
            dc->SelectObject(old);
    }
    size->cx = ext.cx + 6 + RoomBesideText();
    size->cy = ext.cy + 2;
}

// Paints the cell's edge and returns in inner what is left for the content. A null dc skips the
// painting but still computes inner, which the check box and spin types use to hit their parts
// exactly where they were drawn.
void CCellType::DrawBorder(CDC* dc, RECT* rc, RECT* inner, CGridCell* cell)
{
    CGridSheet* s = m_pGrid ? m_pGrid->GetSheet() : nullptr;
    const int style = static_cast<unsigned short>(cell->GetBorderStyle());
    RECT in = *rc;
    CPen* gridPen = s ? &s->m_gridPen : nullptr;
    CPen* pen = cell->GetBorderPen() ? cell->GetBorderPen() : gridPen;
    const BOOL gridLines = s && s->m_bGridLines && !(style & 0x3000);
    if (style & 0x3000) {
        const int n = s ? s->m_nFrameThickness : 1;
        CPen* first = (style & 0x1000) ? m_pGrid->GetShadowPen() : m_pGrid->GetHighlightPen();
        CPen* second = (style & 0x1000) ? m_pGrid->GetHighlightPen() : m_pGrid->GetShadowPen();
        if (dc) {
            // Each pass draws a ring one pixel further in. Left and top take the first pen, right
            // and bottom the second: shadow first (0x1000) looks sunken, highlight first (0x2000)
            // looks raised. With both bits set, 0x1000 decides.
            for (int i = 0; i < n; ++i) {
                dc->SelectObject(first);
                VLine(dc, rc->left + i, rc->top + i, rc->bottom - i);
                HLine(dc, rc->top + i, rc->left + i, rc->right - i);
                dc->SelectObject(second);
                VLine(dc, rc->right - 1 - i, rc->top + i, rc->bottom - i);
                HLine(dc, rc->bottom - 1 - i, rc->left + i, rc->right - i);
            }
        }
        in.left += n;
        in.top += n;
        in.right -= n;
        in.bottom -= n;
        if (inner)
            *inner = in;
        return;
    }
    // Each side has one bit per thickness, and the thickest one set wins. Style 0x104 gives 3
    // pixels on the left, 1 on the right and none at top or bottom; 0x11 gives 2 on the left.
    auto depth = [&](int thin, int medium, int thick) { return (style & thick) ? 3 : (style & medium) ? 2 : (style & thin) ? 1 : 0; };
    const int l = depth(0x1, 0x10, 0x100), t = depth(0x2, 0x20, 0x200);
    const int r = depth(0x4, 0x40, 0x400), b = depth(0x8, 0x80, 0x800);
    if (dc) {
        dc->SelectObject(pen);
        for (int i = 0; i < l; ++i)
            VLine(dc, rc->left + i, rc->top, rc->bottom);
        for (int i = 0; i < t; ++i)
            HLine(dc, rc->top + i, rc->left, rc->right);
        for (int i = 0; i < r; ++i)
            VLine(dc, rc->right - 1 - i, rc->top, rc->bottom);
        for (int i = 0; i < b; ++i)
            HLine(dc, rc->bottom - 1 - i, rc->left, rc->right);
        // A grid line is drawn just on the right and bottom, and only where that side has no
        // border of its own.
        if (gridLines) {
            dc->SelectObject(gridPen);
            if (r == 0)
                VLine(dc, rc->right - 1, rc->top, rc->bottom);
            if (b == 0)
                HLine(dc, rc->bottom - 1, rc->left, rc->right);
        }
    }
    in.left += l;
    in.top += t;
    // While grid lines are on, the right and bottom edges give up at least one pixel, so that
    // content filled into the inner rectangle does not paint over the line.
    in.right -= std::max(r, gridLines ? 1 : 0);
    in.bottom -= std::max(b, gridLines ? 1 : 0);
    if (inner)
        *inner = in;
}

// The highlight pair is used for a selected cell, and for the current cell only when bit 2 of the
// sheet's current-cell draw flags is set.
void CCellType::CellColours(CGridCell* cell, int selected, BOOL current, COLORREF* text, COLORREF* back) const
{
    CGridSheet* s = m_pGrid ? m_pGrid->GetSheet() : nullptr;
    const bool hl = selected != 0 || (current && s && (s->m_nCurrentCellDrawFlags & 2));
    *text = hl ? cell->GetHighlightTextColor() : cell->GetTextColor();
    *back = hl ? cell->GetHighlightBackColor() : cell->GetBackColor();
}

// Draws the bitmap at the left of the cell and returns the width it took, with 2 pixels of room on
// either side, so that the caller can move its text along. Without a usable bitmap the result is
// 0.
int CCellType::DrawBitmap(CDC* dc, CBitmap* bmp, RECT* rc, COLORREF back)
{
    if (!bmp || !bmp->IsCreated() || !rc)
        return 0;
    const int cellW = rc->right - rc->left, cellH = rc->bottom - rc->top;
    SIZE sz = bmp->GetSize();
    int w = sz.cx, h = sz.cy, y = rc->top + 2;
    if (h > cellH - 4) {
        // A bitmap too tall for the cell shrinks by a whole percentage in both directions. A 32 by
        // 32 bitmap in a cell 20 high has 16 pixels of room, so pct is 50, the image becomes 16 by
        // 16 and the method returns 20.
        const int pct = sz.cy > 0 ? (std::max(0, cellH - 4) * 100) / sz.cy : 0;
        h = std::max(0, cellH - 4);
        w = sz.cx * pct / 100;
    } else {
        y = rc->top + (cellH - h) / 2;
    }
    w = std::min(w, std::max(0, cellW - 4));
    dc->FillSolidRect(RECT{rc->left, rc->top, rc->left + w + 4, rc->bottom}, back);
    if (w > 0 && h > 0)
        dc->DrawImage(RECT{rc->left + 2, y, rc->left + 2 + w, y + h}, bmp->GetImage());
    return w + 4;
}

// Paints background and text over the whole of rc. A negative xOffset moves left-aligned text to
// where it would start in an earlier column, so that a cell can show the continuation of a
// neighbour's text. Without a font of its own the cell is drawn in the font the dc already has.
void CCellType::DrawCellText(CDC* dc, RECT* rc, int xOffset, int col, long row, CGridCell* cell, int selected,
                             BOOL current)
{
    CGridSheet* s = m_pGrid ? m_pGrid->GetSheet() : nullptr;
    const int style = cell->GetCellTypeStyle();
    const std::string str = CellString(cell, m_bLabel || style == 8);
    CFont* oldFont = nullptr;
    const bool ownFont = cell->GetFont() != nullptr;
    if (ownFont)
        oldFont = dc->SelectObject(cell->GetFont());
    COLORREF text, back;
    CellColours(cell, selected, current, &text, &back);
    dc->SetTextColor(text);
    dc->SetBkColor(back);
    const int oldLeft = rc->left;
    if (CBitmap* bmp = cell->GetBitmap())
        rc->left += DrawBitmap(dc, bmp, rc, back);
    const int m = s ? s->m_nCellMargin : 4;
    const SIZE ext = dc->GetTextExtent(str);
    const short align = cell->GetAlignment();
    int x;
    if (align & GA_CENTER)
        x = rc->left + (rc->right - rc->left - ext.cx) / 2;
    else if (align & GA_RIGHT)
        x = rc->right - m - ext.cx;
    else
        x = rc->left + m + xOffset;
    int y;
    if (align & GA_VCENTER)
        y = rc->top + (rc->bottom - rc->top - ext.cy) / 2;
    else if (align & GA_BOTTOM)
        y = rc->bottom - ext.cy - 1;
    else
        y = rc->top + 1;
    // Overflowing text also covers the pixel column left of the inner rectangle, where the left
    // neighbour's grid line runs, so the line does not cut through the text.
    if (xOffset < 0)
        rc->left -= 1;
    if (style & 2) {
        // The wrapped branch fills the background itself, since DrawText does not cover the whole
        // rectangle as the opaque ExtTextOut calls do. Wrapped text starts at the top; the y
        // computed from the vertical alignment is not used here.
        dc->FillSolidRect(*rc, back);
        RECT tr = *rc;
        UINT fmt = DT_WORDBREAK | DT_NOPREFIX;
        if (align & GA_CENTER) {
            fmt |= DT_CENTER;
        } else if (align & GA_RIGHT) {
            fmt |= DT_RIGHT;
            tr.right -= m + xOffset;
        } else if ((align & (GA_LEFT | GA_RIGHT | GA_CENTER)) || align == 0) {
            tr.left += m + xOffset;
        }
        dc->DrawText(str, &tr, fmt);
    } else if ((style & 4) && ext.cx > rc->right - rc->left - 6) {
        // Text too wide for the cell is cut and ends in dots, starting 3 pixels from the left
        // whatever its alignment. With rc from 0 to 60 and dots 9 wide, edge is 48: the text is
        // clipped there and the dots fill 48 to 60.
        const int oldRight = rc->right;
        int edge = rc->right - 3 - dc->GetTextExtent("...").cx;
        RECT textRc = *rc;
        textRc.right = edge;
        if (textRc.right > textRc.left)
            dc->ExtTextOut(rc->left + 3, y, ETO_CLIPPED | ETO_OPAQUE, &textRc, str);
        // In a cell narrower than the dots the edge would fall left of the cell; this holds it one
        // pixel inside.
        edge = std::max(edge, oldLeft + 1);
        const RECT dots{edge, rc->top, oldRight, rc->bottom};
        dc->ExtTextOut(edge + 1, y, ETO_CLIPPED | ETO_OPAQUE, &dots, "...");
    } else {
        dc->ExtTextOut(x, y, ETO_CLIPPED | ETO_OPAQUE, rc, str);
    }
    // The bitmap and overflow steps moved rc->left, so the caller's rectangle gets its own value
    // back.
    rc->left = oldLeft;
    if (ownFont)
        dc->SelectObject(oldFont);
}

// An alignment that is set must include GA_LEFT. A type style or join is looked at only when no
// alignment is set. After that the type's own m_bOverflow decides, which the check box, button and
// drop list types switch off.
BOOL CCellType::CanOverflow(CGridCell* cell)
{
    if (cell->IsPropertySet(GCP_ALIGNMENT)) {
        if (!(cell->GetAlignment() & GA_LEFT))
            return FALSE;
    } else if (cell->IsPropertySet(GCP_TYPESTYLE | GCP_JOIN)) {
        return FALSE;
    }
    return m_bOverflow;
}

// Looks left from an empty cell for a text long enough to reach it. Returns 0 when there is none;
// otherwise fills src and srcCol and returns the negative distance from this cell back to the
// start of the source column.
int CCellType::FindOverflowSource(CDC* dc, int col, long row, int* srcCol, CGridCell* src)
{
    if (!m_pGrid || col <= 0)
        return 0;
    CGridDataSource* ds = m_pGrid->GetSourceOf(col);
    int c = m_pGrid->GetSourceColumn(col);
    if (ds->FindTextToLeft(&c, row) != 0)
        return 0;
    // The data source counts in its own columns, so its answer is turned back into a grid column;
    // when the grid finds no match, the source number is used as it stands.
    int gc = m_pGrid->FindColumnBySourceIndex(ds, c);
    if (gc < 0)
        gc = c;
    if (gc >= col)
        return 0;
    m_pGrid->GetCell(gc, row, src);
    CFont* old = nullptr;
    if (src->GetFont())
        old = dc->SelectObject(src->GetFont());
    const int tw = dc->GetTextExtent(CellString(src, FALSE)).cx;
    if (src->GetFont())
        dc->SelectObject(old);
    CGridSheet* s = m_pGrid->GetSheet();
    const int need = s->m_nCellMargin + tw;
    // Text that fits its own column cannot reach any other, so the search ends before the type is
    // asked.
    if (need <= m_pGrid->GetColumnWidth(gc))
        return 0;
    if (!m_pGrid->GetCellType(src->GetCellType())->CanOverflow(src))
        return 0;
    long sum = 0;
    // Adds up the widths from the source column to the one before this cell. With columns 75 wide,
    // a text of 180 and a margin of 4, need is 184: column 1 gets an offset of -75, column 2 gets
    // -150, and column 3 gets 0 because the sum has reached 225.
    for (int k = gc; k < col; ++k) {
        sum += m_pGrid->GetColumnWidth(k);
        if (sum >= need)
            return 0; // the text ends before this cell
    }
    *srcCol = gc;
    // Column widths are screen pixels, so the offset is multiplied by the scale that PrintDraw
    // sets while it prints.
    return static_cast<int>(-static_cast<double>(sum) * m_dPrintScale);
}

// An empty cell may show the tail of a text further left. The border then comes from this cell,
// while text, font and colours come from the source cell, so the run looks continuous.
void CCellType::DrawNormal(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current)
{
    CGridSheet* s = m_pGrid ? m_pGrid->GetSheet() : nullptr;
    RECT inner;
    if (s && s->m_bTextOverflow && cell->GetTextLength() == 0 && CanOverflow(cell)) {
        int srcCol = -1;
        CGridCell src;
        const int off = FindOverflowSource(dc, col, row, &srcCol, &src);
        if (off != 0) {
            DrawBorder(dc, rc, &inner, cell);
            DrawCellText(dc, &inner, off, srcCol, row, &src, selected, current);
            return;
        }
    }
    DrawBorder(dc, rc, &inner, cell);
    DrawCellText(dc, &inner, 0, col, row, cell, selected, current);
}

void CCellType::Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current)
{
    DrawNormal(dc, rc, col, row, cell, selected, current);
}

// Prints through the same Draw as the screen. It derives a scale from the printed height and lends
// the cell a font of matching size while Draw runs, so derived types need no printing code of
// their own.
void CCellType::PrintDraw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell)
{
    if (!m_pGrid || !dc || !rc || !cell)
        return;
    int screenH = row < 0 ? m_pGrid->GetTopHeadingRowHeight(row) : m_pGrid->GetRowHeight(row);
    int origin = 0;
    long cv = 0, rv = 0;
    long k = 1;
    // For the origin of a joined block rc spans all its rows, so the height is shared among them.
    // With rv = 2, k is 3; a printed height of 300 over rows 20 pixels high on screen gives 300 /
    // 3 / 20 = 5, and a 12 pixel font prints at 60.
    if (cell->GetJoin(&origin, &cv, &rv) == 0 && origin && rv > 0)
        k = rv + 1;
    const double h = rc->bottom - rc->top;
    m_dPrintScale = screenH > 0 ? h / static_cast<double>(k) / screenH : 1.0;
    CFont* base = cell->GetFont() ? cell->GetFont() : m_pGrid->GetDefaultFont();
    CFont* old = nullptr;
    std::unique_ptr<CFont> copy;
    const bool hadFont = cell->IsPropertySet(GCP_FONT);
    CFont* ownFont = cell->GetFont();
    if (base) {
        QFont f = base->GetQFont();
        const int px = static_cast<int>(base->GetHeightPx() * m_dPrintScale);
        // A strong reduction could round the size down to 0, which Qt does not accept as a pixel
        // size.
        f.setPixelSize(std::max(1, px));
        copy = std::make_unique<CFont>(f);
        old = dc->SelectObject(copy.get());
        // The scaled font is set on the cell as well as on the dc, because DrawCellText selects
        // the cell's own font whenever it has one.
        cell->SetFont(copy.get());
    }
    Draw(dc, rc, col, row, cell, 0, FALSE);
    if (copy) {
        dc->SelectObject(old);
        // The scaled font lives only in this call. A cell that had a font gets it back; one that
        // had none has its font property bit cleared, so it goes on using the default.
        if (hadFont)
            cell->SetFont(ownFont);
        else
            cell->SetPropertyMask(cell->GetPropertyMask() & ~static_cast<DWORD>(GCP_FONT));
    }
    // Screen drawing after a print runs at full size again.
    m_dPrintScale = 1.0;
}

// Borrows DrawBorder for the raised or sunken edge by passing it a temporary cell that has nothing
// but a border style.
void CCellType::DrawButtonFace(CDC* dc, const RECT& button, BOOL sunken, CGridCell* cell)
{
    CGridCell face;
    face.SetBorderStyle(static_cast<short>(sunken ? 0x1000 : 0x2000));
    RECT b = button, in;
    DrawBorder(dc, &b, &in, &face);
    dc->FillSolidRect(in, plat::GetSysColor(COLOR_BTNFACE));
    CPen facePen(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNFACE));
    CPen* old = dc->SelectObject(&facePen);
    // The pixel column just left of the button is painted as a separator. Callers end their text
    // rectangle at button.left - 1 to leave it free.
    VLine(dc, button.left - 1, button.top, button.bottom);
    dc->SelectObject(old);
    (void)cell;
}

// ---------------------------------------------------------------- check box

CCheckBoxCellType::CCheckBoxCellType()
{
    m_bEditable = FALSE;
    m_bOverflow = FALSE;
    MakePens();
}

void CCheckBoxCellType::MakePens()
{
    m_shadowPen.CreatePen(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNSHADOW));
    m_lightPen.CreatePen(PS_SOLID, 1, RGB(225, 225, 225));
    m_facePen.CreatePen(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNFACE));
}

int CCheckBoxCellType::OnSysColorChange()
{
    // The shadow and face pens keep the colour they were created with, so a change of system
    // colours needs new pens.
    MakePens();
    return 0;
}

// Leaves 3 pixels above and below, up to a side of 12: an inner height of 14 gives 8, and 18 or
// more gives 12. Draw and OnLeftButton both use it, which keeps the clickable area on the drawn
// box.
int CCheckBoxCellType::BoxSide(int innerHeight)
{
    return std::min(innerHeight - 6, 12);
}

void CCheckBoxCellType::Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current)
{
    RECT in;
    DrawBorder(dc, rc, &in, cell);
    const int h = in.bottom - in.top;
    const int f = BoxSide(h);
    COLORREF text, back;
    CellColours(cell, selected, current, &text, &back);
    // Only the strip holding the box and its 3 pixel margins is filled here; DrawCellText paints
    // the background of the rest.
    dc->FillSolidRect(RECT{in.left, in.top, std::min(in.right, in.left + f + 6), in.bottom}, back);
    const int x0 = in.left + 3, x1 = x0 + f;
    const int y0 = in.top + (h - f) / 2, y1 = y0 + f;
    const int style = cell->GetCellTypeStyle();
    // With a side of 5 or less, which means an inner height of 11 or less, no box is drawn and
    // only the caption remains.
    if (f > 5) {
        CPen black(PS_SOLID, 1, 0);
        RECT inside{x0 + 1, y0 + 1, x1 - 1, y1 - 1};
        auto frame = [&](CPen* lt, CPen* rb, int i) {
            dc->SelectObject(lt);
            VLine(dc, x0 + i, y0 + i, y1 - i);
            HLine(dc, y0 + i, x0 + i, x1 - i);
            dc->SelectObject(rb);
            VLine(dc, x1 - 1 - i, y0 + i, y1 - i);
            HLine(dc, y1 - 1 - i, x0 + i, x1 - i);
        };
        // 0x100 draws a sunken box and 0x200 a raised one, each with two rings, so the inside
        // starts 2 pixels in. The flat box has one black ring and keeps the inside that starts 1
        // pixel in.
        if (style & 0x100) {
            frame(&m_shadowPen, &m_lightPen, 0);
            frame(&black, &m_facePen, 1);
            inside = RECT{x0 + 2, y0 + 2, x1 - 2, y1 - 2};
        } else if (style & 0x200) {
            frame(&m_lightPen, &black, 0);
            frame(&m_facePen, &m_shadowPen, 1);
            inside = RECT{x0 + 2, y0 + 2, x1 - 2, y1 - 2};
        } else {
            frame(&black, &black, 0);
        }
        dc->FillSolidRect(inside, plat::GetSysColor(COLOR_WINDOW));
        if (cell->GetNumber() > 0) {
            const int X0 = inside.left, Y0 = inside.top, X1 = inside.right, Y1 = inside.bottom;
            dc->SelectObject(&black);
            auto line = [&](int ax, int ay, int bx, int by) {
                dc->MoveTo(ax, ay);
                dc->LineTo(bx, by);
            };
            // 0x1000 draws a tick, whose long stroke ends in the margin right of the box;
            // otherwise a cross is drawn. The cross in a flat box of side 12 starting at 0 runs
            // from (2, 2) to (10, 10). Sides above 9 get extra strokes to thicken the mark.
            if (style & 0x1000) {
                line(X0 + 2, Y1 - 4, X0 + 4, Y1 - 2);
                line(X0 + 4, Y1 - 2, X1 + 3, Y0 - 1);
                if (f > 9) {
                    line(X0 + 2, Y1 - 5, X0 + 4, Y1 - 3);
                    line(X0 + 4, Y1 - 3, X1 + 3, Y0 - 2);
                    line(X0 + 5, Y1 - 2, X1 + 4, Y0 - 1);
                    line(X0 + 2, Y1 - 6, X0 + 5, Y1 - 3);
                }
            } else {
                line(X0 + 1, Y0 + 1, X1 - 1, Y1 - 1);
                line(X0 + 1, Y1 - 2, X1 - 1, Y0);
                if (f > 9) {
                    line(X0 + 2, Y0 + 1, X1 - 1, Y1 - 2);
                    line(X0 + 1, Y1 - 3, X1 - 2, Y0);
                    line(X0 + 1, Y0 + 2, X1 - 2, Y1 - 1);
                    line(X0 + 2, Y1 - 2, X1 - 1, Y0 + 1);
                }
            }
        }
    }
    // The caption always shows, also where the box is too small to draw.
    m_bLabel = TRUE;
    // The caption begins after the box and its margins. With an inner height of 14 the side is 8,
    // so it starts 14 pixels from the inner left edge.
    RECT rest{std::max(in.left, in.left + f + 6), in.top, in.right, in.bottom};
    if (rest.right > rest.left)
        DrawCellText(dc, &rest, 0, col, row, cell, selected, current);
    m_bLabel = FALSE;
}

// Toggles when the button is released, and only with the pointer on the box; a click on the
// caption returns FALSE and changes nothing.
BOOL CCheckBoxCellType::OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt)
{
    if (down || !m_pGrid || !rc || !pt)
        return FALSE;
    m_pGrid->GetCell(col, row, &m_scratch);
    RECT r = *rc, in;
    // The null dc makes this a pure calculation of the inner rectangle, so the box position below
    // follows the same steps as in Draw.
    DrawBorder(nullptr, &r, &in, &m_scratch);
    const int h = in.bottom - in.top;
    const int f = BoxSide(h);
    const int x0 = in.left + 3, x1 = x0 + f, y0 = in.top + (h - f) / 2, y1 = y0 + f;
    if (pt->x < x0 || pt->x > x1 || pt->y < y0 || pt->y > y1)
        return FALSE;
    if (m_scratch.IsPropertySet(GCP_READONLY) && m_scratch.GetReadOnly() != 0)
        return FALSE;
    const double v = m_scratch.GetNumber() == 0.0 ? 1.0 : 0.0;
    m_scratch.SetNumber(v);
    m_pGrid->SetCell(col, row, &m_scratch);
    m_pGrid->RedrawCell(col, row);
    // The event goes out after the value is stored and redrawn, so a handler that reads the cell
    // finds the new state; param is 1 for checked and 0 for unchecked.
    Event(col, row, CTE_CHECK_CHANGED, v > 0 ? 1 : 0);
    return TRUE;
}

BOOL CCheckBoxCellType::OnCharTyped(int col, long row, UINT* ch)
{
    // 32 is the space character. Other characters return FALSE, and so does a space on a read-only
    // cell, which leaves the value alone.
    if (!ch || *ch != 32 || !m_pGrid)
        return FALSE;
    m_pGrid->GetCellData(col, row, &m_scratch);
    if (m_scratch.IsPropertySet(GCP_READONLY) && m_scratch.GetReadOnly() != 0)
        return FALSE;
    const double v = m_scratch.GetBool() ? 0.0 : 1.0;
    m_scratch.SetNumber(v);
    m_pGrid->SetCell(col, row, &m_scratch);
    m_pGrid->RedrawCell(col, row);
    Event(col, row, CTE_CHECK_CHANGED, v > 0 ? 1 : 0);
    return TRUE;
}

// ---------------------------------------------------------------- push button

CButtonCellType::CButtonCellType() : m_nButtonWidth(ScrollBarWidth())
{
    m_bOverflow = FALSE;
}

void CButtonCellType::Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current)
{
    // Style 0x200 shows the button on the current cell only; elsewhere the cell looks like plain
    // text and may also show overflow from the left.
    if ((cell->GetCellTypeStyle() & 0x200) && !current) {
        DrawNormal(dc, rc, col, row, cell, selected, current);
        return;
    }
    RECT in;
    DrawBorder(dc, rc, &in, cell);
    const RECT button{std::max(in.left, in.right - m_nButtonWidth), in.top, in.right, in.bottom};
    const BOOL sunken = m_bPressed && current && col == m_nPressedCol && row == m_nPressedRow;
    DrawButtonFace(dc, button, sunken, cell);
    const int bw = button.right - button.left, h = button.bottom - button.top;
    // The three dots span 7 pixels and are centred as a group. In a button 16 wide they sit at
    // offsets 4, 7 and 10, about three quarters of the way down.
    const int x = button.left + (bw - 7) / 2;
    const int y = button.top + (h / 4) * 3;
    for (int dx : {0, 3, 6})
        dc->FillSolidRect(RECT{x + dx, y, x + dx + 1, y + 2}, 0);
    RECT rest{in.left, in.top, button.left - 1, in.bottom};
    if (rest.right > rest.left)
        DrawCellText(dc, &rest, 0, col, row, cell, selected, current);
}

// A press on the button strip arms it, and the release sends CTE_BUTTON_PRESSED only if m_bPressed
// is still set. Dragging off the button clears that flag in OnMouseMove, so letting go outside
// cancels the press.
BOOL CButtonCellType::OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt)
{
    if (!m_pGrid || !rc || !pt)
        return FALSE;
    if (down) {
        if (pt->x > rc->right - m_nButtonWidth) {
            m_rcButton = *rc;
            m_rcButton.left = rc->right - m_nButtonWidth;
            m_nPressedCol = col;
            m_nPressedRow = row;
            m_bPressed = TRUE;
            m_pGrid->RedrawCell(col, row);
            return TRUE;
        }
        m_nPressedCol = -1;
        m_nPressedRow = -1;
        return FALSE;
    }
    if (!m_bPressed)
        return FALSE;
    // The button is drawn raised again before its owner acts on the press.
    const int pc = m_nPressedCol;
    const long pr = m_nPressedRow;
    // All press state is cleared before the redraw and the event, so a handler that comes back
    // into this type finds no press going on. The copies pc and pr still say which cell to redraw.
    m_bPressed = FALSE;
    m_nPressedCol = -1;
    m_nPressedRow = -1;
    if (pc >= 0)
        m_pGrid->RedrawCell(pc, pr);
    Event(col, row, CTE_BUTTON_PRESSED, 0);
    return TRUE;
}

// Claims a double click anywhere in the cell without acting on it.
BOOL CButtonCellType::OnLeftDoubleClick(int, long, RECT*, POINT*)
{
    return TRUE;
}

BOOL CButtonCellType::OnMouseMove(int, long, POINT* pt, UINT flags)
{
    // Counts only while the left button is held after a press that began on the button. The
    // rectangle saved at the press is tested, so the look follows the pointer off the button and
    // back, with a redraw only when it changes.
    if (!(flags & MK_LBUTTON) || !pt || m_nPressedCol < 0)
        return FALSE;
    const BOOL inside = pt->x >= m_rcButton.left && pt->x <= m_rcButton.right && pt->y >= m_rcButton.top
        && pt->y <= m_rcButton.bottom;
    if (inside != m_bPressed) {
        m_bPressed = inside;
        m_pGrid->RedrawCell(m_nPressedCol, m_nPressedRow);
    }
    return inside;
}

// ---------------------------------------------------------------- spin

CSpinCellType::CSpinCellType() : m_nButtonWidth(ScrollBarWidth()) {}

void CSpinCellType::Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current)
{
    if ((cell->GetCellTypeStyle() & 0x200) && !current) {
        DrawNormal(dc, rc, col, row, cell, selected, current);
        return;
    }
    RECT in;
    DrawBorder(dc, rc, &in, cell);
    const int h = in.bottom - in.top;
    const int left = std::max(in.left, in.right - m_nButtonWidth);
    // The inner height is split in two, an odd pixel going to the lower half: 19 pixels give 9 and
    // 10. OnLeftButton splits at the same place.
    const RECT upper{left, in.top, in.right, in.top + h / 2};
    const RECT lower{left, in.top + h / 2, in.right, in.bottom};
    // The flags belong to the type, not to a cell, so the stored position keeps other spin cells
    // from looking pressed.
    const bool mine = col == m_nPressedCol && row == m_nPressedRow;
    DrawButtonFace(dc, upper, m_bUpperPressed && current && mine, cell);
    DrawButtonFace(dc, lower, m_bLowerPressed && current && mine, cell);
    if (h > 9) {
        const int bw = in.right - left;
        const int x = left + (bw - 5) / 2;
        Triangle(dc, x, upper.top + (upper.bottom - upper.top - 3) / 2, 5, 3, 'u', 0);
        Triangle(dc, x, lower.top + (lower.bottom - lower.top - 3) / 2 + 1, 5, 3, 'd', 0);
    }
    RECT rest{in.left, in.top, left - 1, in.bottom};
    if (rest.right > rest.left)
        DrawCellText(dc, &rest, 0, col, row, cell, selected, current);
}

// Acts on the press itself: the spin event is sent as the button goes down, and the release merely
// raises the half again. Returns FALSE for a press outside the buttons.
BOOL CSpinCellType::OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt)
{
    if (!m_pGrid || !rc || !pt)
        return FALSE;
    if (down) {
        // The buttons are hit where they are drawn: inside the cell's border and grid lines.
        CGridCell cell;
        m_pGrid->GetCell(col, row, &cell);
        RECT r = *rc, in;
        DrawBorder(nullptr, &r, &in, &cell);
        const int left = std::max(in.left, in.right - m_nButtonWidth);
        if (pt->x < left || pt->x >= in.right || pt->y < in.top || pt->y >= in.bottom)
            return FALSE;
        // With the inner rectangle from 0 to 19, mid is 9: y = 8 counts as up and y = 9 as down.
        const int mid = in.top + (in.bottom - in.top) / 2;
        m_nPressedHalf = pt->y < mid ? 1 : 2;
        m_rcHalf = RECT{left, m_nPressedHalf == 1 ? in.top : mid, in.right, m_nPressedHalf == 1 ? mid : in.bottom};
        m_nPressedCol = col;
        m_nPressedRow = row;
        m_bUpperPressed = m_nPressedHalf == 1;
        m_bLowerPressed = m_nPressedHalf == 2;
        // The event comes before the redraw, so a value the handler stores shows in the same
        // repaint as the pressed button.
        Event(col, row, m_nPressedHalf == 1 ? CTE_SPIN_UP : CTE_SPIN_DOWN, 0);
        m_pGrid->RedrawCell(col, row);
        return TRUE;
    }
    const BOOL was = m_bUpperPressed || m_bLowerPressed;
    const int pc = m_nPressedCol;
    const long pr = m_nPressedRow;
    m_bUpperPressed = m_bLowerPressed = FALSE;
    // Back to 0 means no press is going on; OnMouseMove checks it before it changes the pressed
    // look.
    m_nPressedHalf = 0;
    if (was && pc >= 0)
        m_pGrid->RedrawCell(pc, pr);
    return was;
}

// The second click of a fast pair arrives as a double click, so it is handled as another press;
// otherwise every second step would be lost.
BOOL CSpinCellType::OnLeftDoubleClick(int col, long row, RECT* rc, POINT* pt)
{
    return OnLeftButton(col, row, TRUE, rc, pt);
}

BOOL CSpinCellType::OnMouseMove(int, long, POINT* pt, UINT flags)
{
    if (!(flags & MK_LBUTTON)) {
        m_bUpperPressed = m_bLowerPressed = FALSE;
        return FALSE;
    }
    if (!pt || m_nPressedHalf == 0)
        return FALSE;
    const BOOL inside = pt->x >= m_rcHalf.left && pt->x <= m_rcHalf.right && pt->y >= m_rcHalf.top
        && pt->y <= m_rcHalf.bottom;
    const BOOL pressed = m_bUpperPressed || m_bLowerPressed;
    // Dragging off the half raises it and dragging back lowers it again. Only the look changes,
    // since no event is sent from here.
    if (inside != pressed) {
        m_bUpperPressed = inside && m_nPressedHalf == 1;
        m_bLowerPressed = inside && m_nPressedHalf == 2;
        m_pGrid->RedrawCell(m_nPressedCol, m_nPressedRow);
    }
    return FALSE;
}

// Keeps the editor clear of the buttons and their separator column. With buttons 16 wide, a right
// edge of 100 becomes 83, which is also where Draw ends the text when the cell has no right edge.
int CSpinCellType::AdjustEditRect(RECT* rc)
{
    if (rc)
        rc->right -= m_nButtonWidth + 1;
    return 1;
}

// ---------------------------------------------------------------- drop list

CDropListCellType::CDropListCellType() : m_nButtonWidth(ScrollBarWidth())
{
    m_bOverflow = FALSE;
}

CDropListCellType::~CDropListCellType()
{
    // Qt takes a deleted widget off its parent, so the cell area does not delete the list box a
    // second time.
    delete m_pList.data();
}

void CDropListCellType::Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current)
{
    if ((cell->GetCellTypeStyle() & 0x200) && !current) {
        DrawNormal(dc, rc, col, row, cell, selected, current);
        return;
    }
    RECT in;
    DrawBorder(dc, rc, &in, cell);
    const RECT button{std::max(in.left, in.right - m_nButtonWidth), in.top, in.right, in.bottom};
    DrawButtonFace(dc, button, m_bPressed && current, cell);
    const int h = in.bottom - in.top;
    Triangle(dc, button.left + (button.right - button.left - 5) / 2, in.top + (h - 3) / 2, 5, 3, 'd', 0);
    RECT rest{in.left, in.top, button.left - 1, in.bottom};
    if (rest.right > rest.left) {
        // The list shows the chosen text, never the label.
        CGridCell shown(*cell);
        // The label holds the list's choices, and style 8 would make DrawCellText print it. The
        // change is made on a copy, so the caller's cell keeps its style.
        if (shown.GetCellTypeStyle() == 8)
            shown.SetCellTypeStyle(0);
        DrawCellText(dc, &rest, 0, col, row, &shown, selected, current);
    }
}

// m_nListCol and m_nListRow steer the button: a cell position means its list is open, -1 means
// none, and -2 means the list has just lost the focus without a choice.
BOOL CDropListCellType::OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt)
{
    if (!m_pGrid || !rc || !pt)
        return FALSE;
    if (!down) {
        if (!m_bPressed)
            return FALSE;
        m_bPressed = FALSE;
        m_pGrid->RedrawCell(col, row);
        return TRUE;
    }
    if (pt->x > rc->right - m_nButtonWidth) {
        const bool thisOpen = m_nListCol == col && m_nListRow == row;
        // A press on the button while the list is open first takes the focus from the list, which
        // leaves -2 here. Opening again at once would make it impossible to close the list with
        // its button, so this press just resets the marker to -1.
        if (!thisOpen && m_nListCol != -2) {
            m_rcButton = *rc;
            m_rcButton.left = rc->right - m_nButtonWidth;
            m_bPressed = TRUE;
            m_nListCol = col;
            m_nListRow = row;
            m_pGrid->RedrawCell(col, row);
            OpenList();
            return TRUE;
        }
        m_nListCol = -1;
        m_nListRow = -1;
        if (m_pList && m_pList->isVisible())
            m_pList->hide();
        return FALSE;
    }
    // A press elsewhere in the cell uses up the -2 marker, so the next press on the button opens
    // the list.
    if (m_nListCol == -2) {
        m_nListCol = -1;
        m_nListRow = -1;
    }
    return FALSE;
}

BOOL CDropListCellType::OnLeftDoubleClick(int col, long row, RECT* rc, POINT* pt)
{
    if (rc && pt && pt->x > rc->right - m_nButtonWidth)
        return OnLeftButton(col, row, TRUE, rc, pt);
    return FALSE;
}

BOOL CDropListCellType::OnMouseMove(int col, long row, POINT* pt, UINT flags)
{
    if (!(flags & MK_LBUTTON))
        return TRUE;
    if (pt && m_pGrid) {
        const BOOL inside = pt->x >= m_rcButton.left && pt->x <= m_rcButton.right && pt->y >= m_rcButton.top
            && pt->y <= m_rcButton.bottom;
        // While the left button is held, the pressed look follows the pointer in and out of the
        // rectangle saved at the press.
        if (inside != m_bPressed) {
            m_bPressed = inside;
            m_pGrid->RedrawCell(col, row);
        }
    }
    return FALSE;
}

// Enter (13) or Ctrl+Down (40) opens the list. The key is set to 0 as well, so whoever reads it
// after this call finds nothing left to act on.
BOOL CDropListCellType::OnKeyDown(int, long, UINT* key)
{
    if (!key)
        return FALSE;
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    if (*key == 13 || (*key == 40 && ctrl)) {
        OpenList();
        *key = 0;
        return TRUE;
    }
    return FALSE;
}

BOOL CDropListCellType::OnCharTyped(int, long, UINT* ch)
{
    // Claims the character 13 that belongs to the Enter key OnKeyDown takes for opening the list.
    return ch && *ch == 13;
}

// Forgets the list position, including a -2 marker, so a later press on a button is not mistaken
// for the one that closed a list.
void CDropListCellType::OnCursorLeft(int, long, CGridCell*)
{
    m_nListCol = -1;
    m_nListRow = -1;
}

int CDropListCellType::AdjustEditRect(RECT* rc)
{
    if (rc)
        rc->right -= m_nButtonWidth + 1;
    return 1;
}

// Fills, places and shows the list for the grid's current cell. Returns 0 once it is shown, and 1
// without a grid or when the list is already open.
int CDropListCellType::OpenList()
{
    if (!m_pGrid)
        return 1;
    if (m_pList && m_pList->IsOpen())
        return 1;
    m_nListCol = m_pGrid->GetCurrentColumn();
    m_nListRow = m_pGrid->GetCurrentRow();
    CGridCell cell;
    m_pGrid->GetCell(m_nListCol, m_nListRow, &cell);
    std::vector<std::string> choices;
    const std::string label = CellString(&cell, TRUE);
    size_t start = 0;
    // Every choice must end with a line feed, because text after the last one is not added. An
    // empty label gives no choices.
    for (size_t nl = label.find('\n'); nl != std::string::npos; nl = label.find('\n', start)) {
        choices.push_back(label.substr(start, nl - start));
        start = nl + 1;
    }
    // The handler gets a pointer to the local vector and may change the choices before they are
    // shown; the pointer is good only during the call.
    Event(m_nListCol, m_nListRow, CTE_LIST_OPENING, reinterpret_cast<LPARAM>(&choices));
    CFont* font = cell.GetFont() ? cell.GetFont() : m_pGrid->GetDefaultFont();
    const int itemH = font ? std::abs(font->GetHeightPx()) : 12;
    RECT rc;
    m_pGrid->GetCellRect(m_nListCol, m_nListRow, &rc);
    const int n = static_cast<int>(choices.size());
    // One spare row is added below 16 choices, and 16 rows is the limit. Three choices at 12
    // pixels give 4 rows and a height of 50; twenty give 16 rows and the scroll bar.
    const int rows = n < 16 ? n + 1 : 16;
    RECT lr{rc.left + 10, rc.bottom, rc.right + 10, rc.bottom + rows * itemH + 2};
    QWidget* area = &m_pGrid->GetCellArea();
    const int cw = area->width(), ch = area->height();
    // A list reaching below the cell area moves up by the excess, but not past the top. In an area
    // 200 high, a list from 180 to 230 moves to 150 to 200. The right edge is treated the same way
    // below.
    if (lr.bottom > ch) {
        const int d = std::min(lr.bottom - ch, lr.top);
        lr.top -= d;
        lr.bottom -= d;
    }
    if (lr.right > cw) {
        const int d = std::min(lr.right - cw, lr.left);
        lr.left -= d;
        lr.right -= d;
    }
    if (!m_pList)
        m_pList = new CDropListBox(area, m_pGrid, m_nTypeIndex);
    CDropListBox* list = m_pList.data();
    if (font)
        list->setFont(font->GetQFont());
    list->setGeometry(lr.left, lr.top, std::max(0, lr.right - lr.left), std::max(0, lr.bottom - lr.top));
    list->clear();
    for (const std::string& c : choices) {
        auto* item = new QListWidgetItem(plat::Q(c));
        // Fixes each row at the height used for the list's size above, so the planned number of
        // rows fits.
        item->setSizeHint(QSize(0, itemH));
        list->addItem(item);
    }
    list->setCurrentRow(-1);
    // The list box gets the addresses of the type's own position, so it can write -1 after a
    // choice or -2 after a dismissal straight into the state that OnLeftButton reads.
    list->SetListCell(&m_nListCol, &m_nListRow);
    list->show();
    list->raise();
    // Focus is given after show because a hidden widget cannot take it; focusInEvent then marks
    // the list as open.
    list->setFocus(Qt::MouseFocusReason);
    m_bPressed = FALSE;
    m_pGrid->RedrawCell(m_nListCol, m_nListRow);
    return 0;
}

CDropListBox::CDropListBox(QWidget* parent, CCellGrid* grid, int typeIndex)
    : QListWidget(parent), m_pGrid(grid), m_nTypeIndex(typeIndex)
{
    setObjectName(QStringLiteral("gridDropList"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setSpacing(0);
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    hide();
}

bool CDropListBox::event(QEvent* e)
{
    // Tab and arrows stay with the list.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget's own event handling would use Tab to move the focus away, and losing the focus
        // closes the list, so the key goes straight to keyPressEvent.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QListWidget::event(e);
}

void CDropListBox::focusInEvent(QFocusEvent* e)
{
    QListWidget::focusInEvent(e);
    // Opened by a key, the list takes the mouse (its viewport: the list widget itself leaves
    // mouse events to the cells below). Opened by a click, the cells keep that click's release.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        viewport()->grabMouse();
    m_bOpen = TRUE;
    m_bChosen = FALSE;
}

void CDropListBox::focusOutEvent(QFocusEvent* e)
{
    QListWidget::focusOutEvent(e);
    viewport()->releaseMouse();
    hide();
    // A list that closes without a choice leaves -2 behind, which tells OnLeftButton that the
    // press now arriving may be the one that closed it. After a choice the position is already -1
    // and must stay so.
    if (!m_bChosen && m_pCol && m_pRow) {
        *m_pCol = -2;
        *m_pRow = -2;
    }
    m_bChosen = FALSE;
    m_bOpen = FALSE;
    if (m_pGrid)
        m_pGrid->GetCellArea().Refresh();
}

void CDropListBox::mousePressEvent(QMouseEvent* e)
{
    // While the list holds the mouse, a press outside it closes the list.
    if (!viewport()->rect().contains(e->position().toPoint())) {
        viewport()->releaseMouse();
        Close();
        return;
    }
    QListWidget::mousePressEvent(e);
}

void CDropListBox::mouseReleaseEvent(QMouseEvent* e)
{
    viewport()->releaseMouse();
    QListWidget::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    if (viewport()->rect().contains(p)) {
        // The entry under the pointer at release is taken, so a drag that ends on another entry
        // chooses that one.
        if (QListWidgetItem* it = itemAt(p))
            setCurrentItem(it);
    }
    if (currentItem() && currentItem()->isSelected())
        ChooseSelection();
}

void CDropListBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (currentItem())
            ChooseSelection();
        else
            Close();
        return;
    }
    QListWidget::keyPressEvent(e);
}

// Giving the focus to the cell area runs focusOutEvent, which hides the list and records the
// dismissal. The hide below is for a list that did not have the focus.
void CDropListBox::Close()
{
    m_bOpen = FALSE;
    if (m_pGrid)
        m_pGrid->GetCellArea().setFocus(Qt::OtherFocusReason);
    if (isVisible())
        hide();
}

void CDropListBox::ChooseSelection()
{
    QListWidgetItem* it = currentItem();
    if (!it || !m_pGrid || !m_pCol || !m_pRow)
        return;
    // Set before anything here can move the focus, so that focusOutEvent does not take the choice
    // for a dismissal. The position is copied next, because the shared numbers may change while
    // the handlers run.
    m_bChosen = TRUE;
    const int col = *m_pCol;
    const long row = *m_pRow;
    std::string text = it->text().toUtf8().toStdString();
    // The handler gets a pointer to the text and may replace it. An answer of 0 means the cell is
    // not to be written; any other stores the text in the cell.
    if (m_pGrid->CellTypeEvent(m_nTypeIndex, col, row, CTE_LIST_CHOSEN, reinterpret_cast<LPARAM>(&text)) != 0) {
        CGridCell cell;
        m_pGrid->GetCellData(col, row, &cell);
        cell.SetText(text.c_str());
        m_pGrid->SetCell(col, row, &cell);
        m_pGrid->RedrawCell(col, row);
    }
    m_bOpen = FALSE;
    *m_pCol = -1;
    *m_pRow = -1;
    m_pGrid->GetCellArea().setFocus(Qt::OtherFocusReason);
    if (isVisible())
        hide();
}

// ---------------------------------------------------------------- percent bar

CPercentBarCellType::CPercentBarCellType()
{
    m_bEditable = FALSE;
    // The count comes first because it resets all limits and colours. The limits then follow in
    // rising order, as SetBandLimit demands: green up to 50, yellow up to 90, red up to 100.
    SetBandCount(3);
    SetBandLimit(0, 50);
    SetBandColor(0, RGB(0, 128, 0));
    SetBandLimit(1, 90);
    SetBandColor(1, RGB(255, 255, 0));
    SetBandLimit(2, 100);
    SetBandColor(2, RGB(255, 0, 0));
}

int CPercentBarCellType::SetBandCount(int count)
{
    if (count < 1 || count > 100)
        return 1;
    m_limits.assign(static_cast<size_t>(count), 0);
    m_colors.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        // Resets the bands to evenly spaced limits and darkening reds. A count of 4 gives limits
        // 0, 25, 50, 75 and red parts 255, 205, 155, 105.
        m_limits[static_cast<size_t>(i)] = i * (100 / count);
        m_colors[static_cast<size_t>(i)] = RGB(255 - (((200 / count) * i) % 256), 0, 0);
    }
    return 0;
}

int CPercentBarCellType::SetBandLimit(int band, int percent)
{
    if (percent < 0 || percent > 100 || band < 0 || band >= GetBandCount())
        return 1;
    // A limit must lie above that of the band below it. The band above is not compared, so limits
    // are set from the lowest band up.
    if (band > 0 && percent <= m_limits[static_cast<size_t>(band - 1)])
        return 1;
    m_limits[static_cast<size_t>(band)] = percent;
    return 0;
}

int CPercentBarCellType::SetBandColor(int band, COLORREF color)
{
    if (band < 0 || band >= GetBandCount())
        return 1;
    m_colors[static_cast<size_t>(band)] = color;
    return 0;
}

void CPercentBarCellType::Draw(CDC* dc, RECT* rc, int, long, CGridCell* cell, int, BOOL)
{
    long value = 0;
    // The value is the leading whole number of the cell's text, held to 0 to 100; empty or
    // non-numeric text counts as 0. Style bit 1 shows the label in place of the number.
    if (const char* t = cell->GetTextPtr())
        value = std::strtol(t, nullptr, 10);
    value = std::max(0L, std::min(100L, value));
    const short align = cell->GetAlignment();
    const int style = cell->GetCellTypeStyle();
    RECT in;
    DrawBorder(dc, rc, &in, cell);
    const std::string str = (style & 1) ? CellString(cell, TRUE) : plat::Format("%% %ld", value);
    const SIZE ext = dc->GetTextExtent(str);
    const int w = in.right - in.left, h = in.bottom - in.top;
    int x = (align & GA_CENTER) ? in.left + (w - ext.cx) / 2 : (align & GA_RIGHT) ? in.right - ext.cx - 3 : in.left + 3;
    int y = (align & GA_VCENTER) ? in.top + (h - ext.cy) / 2 : (align & GA_BOTTOM) ? in.bottom - ext.cy - 1 : in.top + 1;
    const RECT bar{in.left, in.top + m_nMargin, in.right, in.bottom - m_nMargin};
    const int bw = bar.right - bar.left;
    int from = bar.left;
    dc->SetTextColor(cell->GetHighlightTextColor());
    // Each band runs up to its limit or the value, whichever is lower. With a bar 200 wide, a
    // value of 70 and the default bands, green covers 0 to 100, yellow 100 to 140, and red gets
    // nothing.
    for (size_t i = 0; i < m_limits.size(); ++i) {
        const int to = bar.left + static_cast<int>(static_cast<long>(bw) * std::min<long>(m_limits[i], value) / 100);
        if (to > from) {
            const RECT piece{from, bar.top, to, bar.bottom};
            dc->SetBkColor(m_colors[i]);
            // The whole string is drawn at the same place for every piece and clipped to it, so it
            // reads as one text whose colours change where the bar ends.
            dc->ExtTextOut(x, y, ETO_CLIPPED | ETO_OPAQUE, &piece, str);
            from = to;
        }
    }
    if (from < bar.right) {
        // Whatever the bands leave, also past the last band's limit, is background.
        const RECT rest{from, bar.top, bar.right, bar.bottom};
        dc->SetBkColor(cell->GetBackColor());
        dc->SetTextColor(cell->GetTextColor());
        dc->ExtTextOut(x, y, ETO_CLIPPED | ETO_OPAQUE, &rest, str);
    }
    // These two fills cover the margins above and below the bar, which the pieces leave untouched.
    dc->FillSolidRect(RECT{in.left, in.top, in.right, std::min(in.bottom, bar.top)}, cell->GetBackColor());
    dc->FillSolidRect(RECT{in.left, std::max(in.top, bar.bottom), in.right, in.bottom}, cell->GetBackColor());
    const int bh = bar.bottom - bar.top;
    if (bh <= 0)
        return;
    // The marks at 0 and 50 are the widest and tallest, those at 25 and 75 come next, and the
    // others are one pixel wide. A bar 12 high gives heights of 6, 4 and 3. m_nTickStep must be
    // above 0 for the loop to end.
    for (int p = 0; p < 100; p += m_nTickStep) {
        const int tx = bar.left + p * bw / 100;
        int l = tx, r = tx + 1, th = bh / 4;
        if (p == 0 || p == 50) {
            l = tx - 1;
            r = tx + 2;
            th = bh / 2;
        } else if (p == 25 || p == 75) {
            r = tx + 2;
            th = bh / 3;
        }
        for (int xx = l; xx < r; ++xx) {
            // The mark at 0 starts one pixel left of the bar, so pixels outside the inner
            // rectangle are skipped.
            if (xx < in.left || xx >= in.right)
                continue;
            dc->MoveTo(xx, bar.bottom - 1);
            dc->LineTo(xx, bar.bottom - 1 - th);
        }
    }
}

// Turns the pointer's place in the tracked rectangle into a percentage and stores it. A pointer
// outside counts as the nearest edge, and a rectangle without width is treated as 1 wide to avoid
// dividing by zero.
void CPercentBarCellType::SetFromPoint(POINT* pt)
{
    const int w = std::max(1, m_rcTrack.right - m_rcTrack.left);
    const int x = std::max(m_rcTrack.left, std::min(pt->x, m_rcTrack.right));
    int v = (x - m_rcTrack.left) * 100 / w;
    // Values near the ends snap to them, which makes 0 and 100 easy to reach. At a width of 200,
    // an offset of 198 gives 99 and becomes 100, while 3 gives 1 and becomes 0.
    if (v > 98)
        v = 100;
    if (v < 2)
        v = 0;
    CGridCell cell;
    m_pGrid->GetCellData(m_nTrackCol, m_nTrackRow, &cell);
    cell.SetNumber(v);
    m_pGrid->SetCell(m_nTrackCol, m_nTrackRow, &cell);
    m_pGrid->RedrawCell(m_nTrackCol, m_nTrackRow);
}

BOOL CPercentBarCellType::OnLeftButton(int col, long row, BOOL down, RECT* rc, POINT* pt)
{
    if (!m_bAdjustable || !m_pGrid || !rc || !pt)
        return FALSE;
    if (!down) {
        m_bTracking = FALSE;
        return FALSE;
    }
    // The cell and its rectangle are kept for the whole drag, so later moves go on changing this
    // cell even when the pointer is over another one.
    m_nTrackCol = col;
    m_nTrackRow = row;
    m_rcTrack = *rc;
    m_bTracking = TRUE;
    SetFromPoint(pt);
    return TRUE;
}

BOOL CPercentBarCellType::OnMouseMove(int, long, POINT* pt, UINT flags)
{
    // Needs both a drag begun by OnLeftButton and the left button still held, so moves after a
    // missed release change nothing.
    if (!m_bAdjustable || !m_bTracking || !(flags & MK_LBUTTON) || !pt)
        return FALSE;
    SetFromPoint(pt);
    return TRUE;
}

// ---------------------------------------------------------------- arrow

void CArrowCellType::Draw(CDC* dc, RECT* rc, int, long, CGridCell* cell, int selected, BOOL current)
{
    RECT in;
    DrawBorder(dc, rc, &in, cell);
    const COLORREF back = (selected || current) ? cell->GetHighlightBackColor() : cell->GetBackColor();
    dc->FillSolidRect(in, back);
    const int w = in.right - in.left, h = in.bottom - in.top;
    if (w <= 3)
        return;
    const int style = cell->GetCellTypeStyle();
    // The size is forced odd, from 3 to 7, so that the triangle ends in a single pixel. A smaller
    // side of 6 gives 4 | 1 = 5, and 8 gives 6 | 1 = 7.
    const int size = std::max(3, std::min(7, std::min(w, h) - 2) | 1);
    const int cx = in.left + w / 2, cy = in.top + h / 2;
    const int half = size / 2 + 1;
    const COLORREF c = cell->GetTextColor();
    auto one = [&](int x, char dir) { Triangle(dc, x, cy - size / 2, size, half, dir, c); };
    // 0 and 0x10 draw one arrow to the right, 0x20 one to the left, 0x40 and 0x80 a pair side by
    // side to the right or left. Any other style leaves just the filled background.
    switch (style) {
    case 0:
    case 0x10: one(cx - half / 2, 'r'); break;
    case 0x20: one(cx - half / 2, 'l'); break;
    case 0x40: one(cx - half, 'r'); one(cx, 'r'); break;
    case 0x80: one(cx - half, 'l'); one(cx, 'l'); break;
    default: break;
    }
}
