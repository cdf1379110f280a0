/*
 * Carries out GDI-style drawing calls with a QPainter. Selected objects, colours, background mode
 * and pen position live in a state record, which drawing calls read and turn into painter settings
 * as they go. Clipping is held by the painter itself, so saving and restoring must move both
 * stacks together. Without a painter the drawing calls paint nothing, while text can still be
 * measured. Reading pixels, scrolling and copying between contexts also need the device to be a
 * QImage.
 */
#include "platform/GdiDC.h"

#include "platform/QtText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QColor Q(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

using plat::Q;

// QRect takes a size, so exclusive edges carry over directly: left 2 and right 5 give width 3,
// pixels 2 to 4. An inverted rectangle becomes empty instead of getting a negative size.
QRect R(const RECT& rc)
{
    return QRect(rc.left, rc.top, std::max(0, rc.right - rc.left), std::max(0, rc.bottom - rc.top));
}

// The device type is checked before the static_cast, so a null device or another kind of paint
// device gives null and callers can refuse the operation.
QImage* AsImage(QPaintDevice* d)
{
    return d && d->devType() == QInternal::Image ? static_cast<QImage*>(d) : nullptr;
}

} // namespace

BOOL CFont::CreateFont(int heightPx, int weight, const char* face)
{
    QFont f;
    if (face && *face)
        f.setFamily(Q(face));
    // The sign is dropped (-12 and 12 give the same font) and 0 becomes 12, because QFont accepts
    // only pixel sizes above zero.
    f.setPixelSize(heightPx < 0 ? -heightPx : (heightPx == 0 ? 12 : heightPx));
    f.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    m_font = f;
    return TRUE;
}

int CFont::GetHeightPx() const
{
    if (m_font.pixelSize() > 0)
        return m_font.pixelSize();
    // pixelSize() is -1 for a font set in points, so the size is converted at 96 dpi and rounded:
    // 9 points give 12 pixels.
    return static_cast<int>(m_font.pointSizeF() * 96.0 / 72.0 + 0.5);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    m_nStyle = style;
    m_nWidth = width < 0 ? 0 : width;
    m_color = color;
    m_bCreated = TRUE;
    return TRUE;
}

// The old image stays in place when the allocation fails. A new one starts with undefined pixels,
// so paint it before reading from it.
BOOL CBitmap::CreateCompatibleBitmap(int w, int h)
{
    w = std::max(1, w);
    h = std::max(1, h);
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
        return FALSE;
    m_image = img;
    return TRUE;
}

CDC::CDC()
{
    // The application font is asked for only when a GUI application object exists; otherwise the
    // base font stays a default QFont.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_baseFont = QGuiApplication::font();
}

CDC::CDC(const QFont& baseFont) : m_baseFont(baseFont) {}

CDC::CDC(QPaintDevice* device, const QFont& baseFont) : m_baseFont(baseFont), m_device(device)
{
    // For an empty device, or when begin() fails, m_painter stays null and the context only
    // measures, still with the device's metrics. Antialiasing is off so that edges land on whole
    // pixels.
    if (device && device->width() > 0 && device->height() > 0) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(device))
            m_painter.reset();
        else
            m_painter->setRenderHint(QPainter::Antialiasing, false);
    }
}

CDC::~CDC()
{
    Detach();
}

// Ends painting before letting go of the device, which must therefore outlive the context or this
// call. Afterwards drawing calls do nothing and text is measured without a device. Calling it
// again is harmless.
void CDC::Detach()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_device = nullptr;
}

// Only the pointer is kept: the caller owns the object and must keep it alive while it is selected
// here or held in a saved state. Selecting the returned pointer again puts the earlier choice
// back.
CFont* CDC::SelectObject(CFont* font)
{
    CFont* old = m_state.font;
    m_state.font = font;
    return old;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* old = m_state.pen;
    m_state.pen = pen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* old = m_state.brush;
    m_state.brush = brush;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF c)
{
    const COLORREF old = m_state.textColor;
    m_state.textColor = c;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF c)
{
    const COLORREF old = m_state.bkColor;
    m_state.bkColor = c;
    return old;
}

int CDC::SetBkMode(int mode)
{
    const int old = m_state.bkMode;
    m_state.bkMode = mode;
    return old;
}

const QFont& CDC::GetActiveQFont() const
{
    return m_state.font ? m_state.font->GetQFont() : m_baseFont;
}

SIZE CDC::GetTextExtent(const std::string& text) const
{
    // Passing the device makes a point-sized font measure at that device's resolution, so the
    // extent matches what is drawn there.
    const QFontMetrics fm = m_device ? QFontMetrics(GetActiveQFont(), m_device) : QFontMetrics(GetActiveQFont());
    return SIZE{fm.horizontalAdvance(Q(text)), fm.height()};
}

COLORREF CDC::PenColor() const
{
    return m_state.pen ? m_state.pen->GetColor() : 0;
}

POINT CDC::MoveTo(int x, int y)
{
    const POINT old = m_state.pos;
    m_state.pos = POINT{x, y};
    return old;
}

// Needs a painter, which LineTo checks first. dy is kept negative so that err can hold both axes'
// error in one sum. From (0,0) to (3,1) the points are (0,0), (1,0) and (2,1); the end (3,1) is
// left for the next segment to start on.
void CDC::PixelLine(int x0, int y0, int x1, int y1, COLORREF c)
{
    // Bresenham without the end point.
    QPainter* p = m_painter.get();
    p->setPen(Q(c));
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    std::vector<QPoint> pts;
    pts.reserve(static_cast<size_t>(std::max(dx, -dy)) + 1);
    while (x0 != x1 || y0 != y1) {
        pts.emplace_back(x0, y0);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    if (!pts.empty())
        p->drawPoints(pts.data(), static_cast<int>(pts.size()));
}

BOOL CDC::LineTo(int x, int y)
{
    const POINT from = m_state.pos;
    // The position moves before any early return, so a chain of lines stays right even with a null
    // pen or no painter.
    m_state.pos = POINT{x, y};
    if (!m_painter)
        return TRUE;
    const CPen* pen = m_state.pen ? m_state.pen : &m_defaultPen;
    if (pen->GetStyle() == PS_NULL || (from.x == x && from.y == y))
        return TRUE;
    const int w = std::max(1, pen->GetWidth());
    const QColor col = Q(pen->GetColor());
    if (from.y == y) {
        // Horizontal and vertical lines are rectangles, so the pen's width grows downward or rightward.
        const int l = std::min(from.x, x < from.x ? x + 1 : x);
        // The start pixel is drawn and the end pixel is not, in both directions: 2 to 5 fills 2,
        // 3, 4, and 5 to 2 fills 5, 4, 3. The vertical case below works the same way.
        const int r = from.x < x ? x : from.x + 1;
        m_painter->fillRect(QRect(l, y - (w - 1) / 2, r - l, w), col);
        return TRUE;
    }
    if (from.x == x) {
        const int t = std::min(from.y, y < from.y ? y + 1 : y);
        const int b = from.y < y ? y : from.y + 1;
        m_painter->fillRect(QRect(x - (w - 1) / 2, t, w, b - t), col);
        return TRUE;
    }
    // Thin slanted lines are set point by point, which keeps the end pixel out; wider ones go to
    // the painter with flat caps so they do not extend past their ends.
    if (w == 1) {
        PixelLine(from.x, from.y, x, y, pen->GetColor());
        return TRUE;
    }
    QPen qp(col, w);
    qp.setCapStyle(Qt::FlatCap);
    m_painter->setPen(qp);
    m_painter->drawLine(from.x, from.y, x, y);
    return TRUE;
}

void CDC::SetPixel(int x, int y, COLORREF c)
{
    if (m_painter)
        m_painter->fillRect(QRect(x, y, 1, 1), Q(c));
}

COLORREF CDC::GetPixel(int x, int y) const
{
    const QImage* img = AsImage(m_device);
    // 0xffffffff lies outside the 24-bit colours, so callers can tell "no pixel here" from white.
    if (!img || !img->valid(x, y))
        return 0xffffffff;
    const QRgb v = img->pixel(x, y);
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

void CDC::FillSolidRect(const RECT& rc, COLORREF c)
{
    if (m_painter && rc.right > rc.left && rc.bottom > rc.top)
        m_painter->fillRect(R(rc), Q(c));
    // The colour also becomes the background colour, even when the rectangle is empty or there is
    // no painter, and later opaque text is drawn on it.
    m_state.bkColor = c;
}

void CDC::FillRect(const RECT& rc, const CBrush* brush)
{
    if (m_painter && brush && rc.right > rc.left && rc.bottom > rc.top)
        m_painter->fillRect(R(rc), Q(brush->GetColor()));
}

void CDC::FrameRect(const RECT& rc, const CBrush* brush)
{
    if (!m_painter || !brush || rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    const QColor c = Q(brush->GetColor());
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    m_painter->fillRect(QRect(rc.left, rc.top, w, 1), c);
    // The last row and column inside the exclusive edges are bottom - 1 and right - 1.
    m_painter->fillRect(QRect(rc.left, rc.bottom - 1, w, 1), c);
    m_painter->fillRect(QRect(rc.left, rc.top, 1, h), c);
    m_painter->fillRect(QRect(rc.right - 1, rc.top, 1, h), c);
}

BOOL CDC::Rectangle(const RECT& rc)
{
    if (!m_painter || rc.right <= rc.left || rc.bottom <= rc.top)
        return TRUE;
    const CBrush* brush = m_state.brush ? m_state.brush : &m_defaultBrush;
    // The inside is filled first because the fill covers the whole rectangle and the frame must
    // end up on top. A brush after DeleteObject leaves the inside untouched. The frame is one
    // pixel wide whatever the pen's width.
    if (brush->IsCreated())
        m_painter->fillRect(R(rc), Q(brush->GetColor()));
    const CPen* pen = m_state.pen ? m_state.pen : &m_defaultPen;
    if (pen->GetStyle() != PS_NULL) {
        CBrush frame(pen->GetColor());
        FrameRect(rc, &frame);
    }
    return TRUE;
}

BOOL CDC::Polygon(const POINT* pts, int count)
{
    if (!m_painter || !pts || count < 2)
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(pts[i].x, pts[i].y);
    const CBrush* brush = m_state.brush ? m_state.brush : &m_defaultBrush;
    const CPen* pen = m_state.pen ? m_state.pen : &m_defaultPen;
    m_painter->save();
    m_painter->setBrush(brush->IsCreated() ? QBrush(Q(brush->GetColor())) : QBrush(Qt::NoBrush));
    // Width 0 makes a cosmetic pen, one pixel wide under any painter transform.
    m_painter->setPen(pen->GetStyle() == PS_NULL ? QPen(Qt::NoPen) : QPen(Q(pen->GetColor()), 0));
    m_painter->drawPolygon(poly);
    m_painter->restore();
    return TRUE;
}

BOOL CDC::TextOut(int x, int y, const std::string& text)
{
    return ExtTextOut(x, y, 0, nullptr, text);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rc, const std::string& text)
{
    if (!m_painter)
        return TRUE;
    QPainter* p = m_painter.get();
    const bool clipped = rc && (options & ETO_CLIPPED);
    // The clip has to be set before the background is filled, so that it limits the fill as well
    // as the text.
    if (clipped) {
        p->save();
        p->setClipRect(R(*rc), Qt::IntersectClip);
    }
    if (rc && (options & ETO_OPAQUE))
        p->fillRect(R(*rc), Q(m_state.bkColor));
    if (!text.empty()) {
        p->setFont(GetActiveQFont());
        const QFontMetrics fm = p->fontMetrics();
        const QString s = Q(text);
        // This fills only the text's own cell; ETO_OPAQUE above fills the given rectangle. Both
        // come before the glyphs, which they would otherwise cover.
        if (m_state.bkMode == OPAQUE)
            p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), Q(m_state.bkColor));
        p->setPen(Q(m_state.textColor));
        // QPainter places text by its baseline, so the ascent is added to the top: y 10 with
        // ascent 11 draws at 21.
        p->drawText(QPoint(x, y + fm.ascent()), s);
    }
    if (clipped)
        p->restore();
    return TRUE;
}

int CDC::DrawText(const std::string& text, RECT* rc, UINT format)
{
    if (!rc)
        return 0;
    int flags = Qt::TextExpandTabs;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    // Vertical centring and bottom alignment count only for single-line text; otherwise the text
    // starts at the top.
    if (format & DT_SINGLELINE)
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    // Unless DT_NOPREFIX is given, "&" marks the next character as a mnemonic and is not shown
    // itself, so text with literal ampersands needs that flag.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    const QFontMetrics fm = m_device ? QFontMetrics(GetActiveQFont(), m_device) : QFontMetrics(GetActiveQFont());
    const QRect bound = fm.boundingRect(R(*rc), flags, Q(text));
    // Measuring only: the right and bottom edges are moved to fit the text, left and top stay, and
    // nothing is drawn.
    if (format & DT_CALCRECT) {
        rc->right = rc->left + bound.width();
        rc->bottom = rc->top + bound.height();
        return bound.height();
    }
    if (!m_painter)
        return bound.height();
    QPainter* p = m_painter.get();
    p->save();
    p->setClipRect(R(*rc), Qt::IntersectClip);
    p->setFont(GetActiveQFont());
    p->setPen(Q(m_state.textColor));
    p->drawText(R(*rc), flags, Q(text));
    p->restore();
    return bound.height();
}

// Returns the new depth, counted from 1, as the handle for RestoreDC. The painter is saved in step
// so that its clip comes back with the state.
int CDC::SaveDC()
{
    m_saved.push_back(m_state);
    if (m_painter)
        m_painter->save();
    return static_cast<int>(m_saved.size());
}

BOOL CDC::RestoreDC(int saved)
{
    if (m_saved.empty())
        return FALSE;
    if (saved < 0)
        saved = static_cast<int>(m_saved.size());
    if (saved < 1 || saved > static_cast<int>(m_saved.size()))
        return FALSE;
    // Every level down to and including saved is popped. With three levels saved, RestoreDC(1)
    // drops all three and leaves the state of the first SaveDC, while RestoreDC(-1) drops just the
    // third.
    while (static_cast<int>(m_saved.size()) >= saved) {
        m_state = m_saved.back();
        m_saved.pop_back();
        if (m_painter)
            m_painter->restore();
    }
    return TRUE;
}

void CDC::IntersectClipRect(const RECT& rc)
{
    // With no clip in force the rectangle becomes the clip; otherwise the clip can only shrink.
    if (m_painter)
        m_painter->setClipRect(R(rc), m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void CDC::SelectClipRect(const RECT* rc)
{
    if (!m_painter)
        return;
    if (rc)
        m_painter->setClipRect(R(*rc));
    else
        m_painter->setClipping(false);
}

void CDC::ScrollDC(int dx, int dy, const RECT& scroll, const RECT& clip)
{
    QImage* img = AsImage(m_device);
    if (!m_painter || !img || (dx == 0 && dy == 0))
        return;
    // Limiting the source to the image keeps the row copies below from reading outside its memory.
    const QRect src = R(scroll).intersected(img->rect());
    if (src.isEmpty())
        return;
    // The direct path counts on four bytes per pixel and on the raster engine; other cases go
    // through a copy and the painter.
    if (img->depth() == 32 && m_painter->paintEngine() && m_painter->paintEngine()->type() == QPaintEngine::Raster) {
        // The raster painter writes straight into the image, so its rows can be moved in place.
        const QRect dst = src.translated(dx, dy).intersected(R(clip)).intersected(img->rect());
        if (dst.isEmpty())
            return;
        const qsizetype bpl = img->bytesPerLine();
        uchar* bits = img->bits();
        const size_t bytes = static_cast<size_t>(dst.width()) * 4;
        // Fills row y of dst from the row dy above it and dx to the left. memmove is needed
        // because both spans overlap when dy is 0.
        auto row = [&](int y) {
            uchar* d = bits + y * bpl + dst.left() * 4;
            const uchar* sp = bits + (y - dy) * bpl + (dst.left() - dx) * 4;
            std::memmove(d, sp, bytes);
        };
        // Rows are taken in an order that reads each one before it is overwritten. With dy 2, row
        // 5 comes from row 3, so going down the image would already have replaced row 3.
        if (dy > 0)
            for (int y = dst.bottom(); y >= dst.top(); --y)
                row(y);
        else
            for (int y = dst.top(); y <= dst.bottom(); ++y)
                row(y);
        return;
    }
    // A copy first: the painter draws on the image it reads from.
    const QImage part = img->copy(src);
    m_painter->save();
    m_painter->setClipRect(R(clip).intersected(src), Qt::ReplaceClip);
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_painter->drawImage(src.topLeft() + QPoint(dx, dy), part);
    m_painter->restore();
}

// Gives FALSE when the source context has no image behind it, as after Detach. Source mode
// replaces the target pixels, alpha included, instead of blending them.
BOOL CDC::BitBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy)
{
    if (!m_painter || !src)
        return FALSE;
    const QImage* img = AsImage(src->m_device);
    if (!img)
        return FALSE;
    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_painter->drawImage(QPoint(x, y), *img, QRect(sx, sy, w, h));
    m_painter->restore();
    return TRUE;
}

void CDC::DrawImage(const RECT& dst, const QImage& img)
{
    if (m_painter && !img.isNull())
        m_painter->drawImage(R(dst), img);
}

// A point drawn twice in one call would cancel itself under XOR, so no pixel may be listed twice.
// The sides start at top + 2 and stop before the bottom row, and one-pixel-high or one-pixel-wide
// rectangles skip the second edge. A 5 x 5 rectangle gives 8 points.
void CDC::DrawFocusRect(const RECT& rc)
{
    if (!m_painter || rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    std::vector<QPoint> pts;
    for (int x = rc.left; x < rc.right; x += 2) {
        pts.emplace_back(x, rc.top);
        if (rc.bottom - 1 > rc.top)
            pts.emplace_back(x, rc.bottom - 1);
    }
    for (int y = rc.top + 2; y < rc.bottom - 1; y += 2) {
        pts.emplace_back(rc.left, y);
        if (rc.right - 1 > rc.left)
            pts.emplace_back(rc.right - 1, y);
    }
    m_painter->save();
    m_painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white inverts the colour below, so the dots show on light and dark backgrounds and
    // a second call restores the pixels.
    m_painter->setPen(QColor(255, 255, 255));
    m_painter->drawPoints(pts.data(), static_cast<int>(pts.size()));
    m_painter->restore();
}
