/*
 * Two helpers for the grid: a text popup laid out in its owner's client coordinates but shown as a
 * top-level window, and an adapter that turns drag positions into cells. The popup needs Create
 * before it is placed, because that records the owner and the line height; text and alignment are
 * only stored until ShowAt works out the rectangle afresh. The adapter hit-tests each point and
 * passes the cell to the grid, whose answer becomes the drop effect.
 */
#include "grid/GridAux.h"
#include "grid/CellGrid.h"
#include "grid/GridThread.h"

#include <QFontMetrics>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {
QColor Q(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
} // namespace

// ---------------------------------------------------------------- hint window

CGridHintWnd::CGridHintWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("HintWnd"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

BOOL CGridHintWnd::Create(QWidget* owner, long backColor)
{
    GRID_UI();
    m_pOwner = owner;
    m_strText.clear();
    m_text = RGB(0, 0, 0);
    m_back = RGB(255, 255, 224);
    if (backColor >= 0)
        m_back = static_cast<COLORREF>(backColor);
    m_nAlignment = HA_LEFT;
    m_pFont = nullptr;
    // Measured once here and used as the whole height of the hint.
    m_nLineHeight = QFontMetrics(font()).boundingRect(QStringLiteral("X")).height();
    return TRUE;
}

int CGridHintWnd::SetText(const std::string& text, BOOL redraw)
{
    GRID_UI();
    m_strText = text;
    if (redraw)
        repaint();
    return 0;
}

int CGridHintWnd::SetAlignment(int bits)
{
    GRID_UI();
    m_nAlignment = bits;
    return 0;
}

RECT CGridHintWnd::PlaceAt(int x, int y, int minWidth) const
{
    // The 4 extra pixels are the side margins together; a text 50 wide gives 54 unless minWidth is
    // larger.
    const int w = std::max(QFontMetrics(font()).horizontalAdvance(QString::fromStdString(m_strText)) + 4, minWidth);
    const int h = m_nLineHeight;
    int left = x, top = y;
    // Centre is tested first, so it wins if both bits are set. With x = 100 and w = 40 the left
    // edge is 80 centred, 60 right-aligned and 100 otherwise.
    if (m_nAlignment & HA_CENTER)
        left = x - w / 2;
    else if (m_nAlignment & HA_RIGHT)
        left = x - w;
    if (m_nAlignment & HA_VCENTER)
        top = y - h / 2;
    else if (m_nAlignment & HA_BOTTOM)
        top = y - h;
    if (m_pOwner) {
        const int cw = m_pOwner->width(), ch = m_pOwner->height();
        if (left < 0)
            left = 0;
        else if (left + w > cw)
            left = cw - w;
        if (top < 0)
            top = 0;
        else if (top + h > ch)
            top = ch - h;
    }
    return RECT{left, top, left + w, top + h};
}

int CGridHintWnd::ShowAt(int x, int y, int minWidth)
{
    GRID_UI();
    const RECT rc = PlaceAt(x, y, minWidth);
    // The popup has no Qt parent, so its geometry is in screen coordinates and the owner's must be
    // mapped.
    const QPoint g = m_pOwner ? m_pOwner->mapToGlobal(QPoint(rc.left, rc.top)) : QPoint(rc.left, rc.top);
    hide();
    setGeometry(g.x(), g.y(), rc.right - rc.left, rc.bottom - rc.top);
    show();
    repaint();
    return 0;
}

int CGridHintWnd::Hide()
{
    GRID_UI();
    hide();
    return 0;
}

void CGridHintWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Q(m_back));
    p.setPen(Q(RGB(128, 128, 128)));
    // A one-pixel outline is drawn one beyond the given width and height, so without the -1 the
    // right and bottom edges would be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Q(m_text));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(m_strText));
}

// ---------------------------------------------------------------- drop target

int CGridDropTarget::OnDragEnter(const QMimeData* data)
{
    return m_pGrid ? m_pGrid->DragEntered(data) : 0;
}

int CGridDropTarget::OnDragOver(const QMimeData* data, POINT pt)
{
    if (!m_pGrid)
        return 0;
    int col = -1;
    long row = -1;
    // The hit result is not checked, so the grid is also asked about points off the cells.
    m_pGrid->HitTest(pt, &col, &row);
    return m_pGrid->DraggedOver(data, col, row);
}

int CGridDropTarget::OnDrop(const QMimeData* data, POINT pt)
{
    if (!m_pGrid)
        return 0;
    int col = -1;
    long row = -1;
    const bool onCell = m_pGrid->HitTest(pt, &col, &row) == 0;
    const int result = m_pGrid->Dropped(data, col, row);
    if (result == 0)
        return 0;
    // PasteText is given no cell, so the cursor has to reach the target first; if that move fails
    // nothing is pasted, yet the effect is still returned.
    if (onCell && data && data->hasText() && m_pGrid->GotoCell(col, row) == 0)
        m_pGrid->PasteText(data->text().toStdString());
    return result;
}
