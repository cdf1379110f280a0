/*
 * Paints the program's icons and splash picture with QPainter on each call, so no image files are
 * needed and nothing is cached. The icon functions start from a transparent pixmap, draw on it
 * with antialiasing, end the painter and hand the pixmap to a QIcon. The splash is an opaque image
 * that reuses the 64 pixel application icon. Since these are pixmaps and fonts, a QGuiApplication
 * has to exist before the calls.
 */
#include "app/AppIcons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace appicons {

namespace {

// A new QPixmap has undefined contents, so it is cleared here; whatever is not painted later stays
// see-through.
QPixmap Blank(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// Callers pass edges on half pixels so that the 1 pixel outline fills whole pixels: a left edge at
// 3.5 covers 3 to 4, which is column 3. The pen and brush stay changed on p afterwards.
void Page(QPainter& p, QRectF r)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
}

} // namespace

// Draws one glyph on a 16 by 15 canvas. The switch has no default, so a value added to ToolGlyph
// without a case here yields an empty, transparent icon.
QIcon Tool(ToolGlyph g)
{
    QPixmap pm = Blank(16, 15);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (g) {
    case ToolGlyph::New:
        Page(p, QRectF(3.5, 1.5, 9, 12));
        break;
    case ToolGlyph::Open:
        p.setPen(Qt::black);
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case ToolGlyph::Save:
        p.setPen(Qt::black);
        p.setBrush(QColor(40, 60, 160));
        p.drawRect(QRectF(1.5, 1.5, 13, 12));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        break;
    case ToolGlyph::Cut:
        p.setPen(QPen(Qt::black, 1.2));
        p.drawLine(QPointF(4, 1), QPointF(11, 10));
        p.drawLine(QPointF(12, 1), QPointF(5, 10));
        p.drawEllipse(QRectF(1.5, 9.5, 4, 4));
        p.drawEllipse(QRectF(10.5, 9.5, 4, 4));
        break;
    case ToolGlyph::Copy:
        Page(p, QRectF(1.5, 1.5, 8, 9));
        // The second sheet's white fill hides the overlapped corner of the first, so the order of
        // the two calls matters.
        Page(p, QRectF(6.5, 4.5, 8, 9));
        break;
    case ToolGlyph::Paste:
        p.setPen(Qt::black);
        p.setBrush(QColor(160, 110, 50));
        p.drawRect(QRectF(1.5, 2.5, 10, 11));
        Page(p, QRectF(6.5, 5.5, 8, 8));
        break;
    case ToolGlyph::Print:
        p.setPen(Qt::black);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        Page(p, QRectF(4.5, 1.5, 7, 5));
        break;
    case ToolGlyph::Start: {
        QPainterPath t;
        t.moveTo(4, 2);
        t.lineTo(13, 7.5);
        t.lineTo(4, 13);
        t.closeSubpath();
        p.fillPath(t, QColor(0, 150, 0));
        break;
    }
    case ToolGlyph::Stop:
        p.fillRect(QRectF(3, 3, 10, 10), QColor(200, 0, 0));
        break;
    case ToolGlyph::Ping:
        p.setPen(QPen(QColor(0, 90, 200), 1.5));
        p.drawEllipse(QPointF(8, 7.5), 2, 2);
        // Arc angles are in sixteenths of a degree, counterclockwise from three o'clock: this one
        // runs from 30 to 150 degrees over the top, the next from 210 to 330 below, leaving gaps
        // at both sides.
        p.drawArc(QRectF(2, 1.5, 12, 12), 30 * 16, 120 * 16);
        p.drawArc(QRectF(2, 1.5, 12, 12), 210 * 16, 120 * 16);
        break;
    case ToolGlyph::Clear:
        p.setPen(QPen(QColor(180, 0, 0), 2));
        p.drawLine(QPointF(3, 3), QPointF(13, 12));
        p.drawLine(QPointF(13, 3), QPointF(3, 12));
        break;
    case ToolGlyph::DnsLookup:
        p.setPen(QPen(Qt::black, 1.5));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        // The circle has centre (6, 6) and radius 4, so its edge on the diagonal lies near 8.8 and
        // the handle starts just beyond it.
        p.drawLine(QPointF(9, 9), QPointF(14, 14));
        break;
    case ToolGlyph::Time:
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1, 13, 13));
        p.drawLine(QPointF(8, 7.5), QPointF(8, 3));
        p.drawLine(QPointF(8, 7.5), QPointF(11, 9));
        break;
    case ToolGlyph::CustomizeGraph:
        // The three bars differ in height but all end at y = 14: 8 + 6, 4 + 10 and 6 + 8.
        p.fillRect(QRectF(2, 8, 3, 6), QColor(0, 120, 200));
        p.fillRect(QRectF(6.5, 4, 3, 10), QColor(0, 160, 80));
        p.fillRect(QRectF(11, 6, 3, 8), QColor(220, 120, 0));
        break;
    case ToolGlyph::Setup:
        p.setPen(QPen(QColor(80, 80, 80), 2.5));
        p.drawEllipse(QRectF(3, 2.5, 10, 10));
        // Without this the 2.5 wide pen would still be active and make the hub larger than its 4
        // by 4 rectangle.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 80, 80));
        p.drawEllipse(QRectF(6, 5.5, 4, 4));
        break;
    // Both glyphs share the disc and differ in the letter alone.
    case ToolGlyph::About:
    case ToolGlyph::ContextHelp:
        p.setPen(Qt::black);
        p.setBrush(QColor(255, 255, 200));
        p.drawEllipse(QRectF(1.5, 1, 13, 13));
        p.setFont(QFont("DejaVu Sans", 8, QFont::Bold));
        p.drawText(QRectF(1.5, 1, 13, 13), Qt::AlignCenter, g == ToolGlyph::About ? "i" : "?");
        break;
    }
    // Painting must be finished before the pixmap is passed on to the icon.
    p.end();
    return QIcon(pm);
}

// Draws a rounded tile with a two-letter label, both picked by the view id.
QIcon View(int id, int size)
{
    static const QColor colours[] = {
        {0, 120, 215}, {200, 40, 40}, {0, 150, 120}, {230, 130, 0}, {90, 90, 200}, {130, 60, 160},
        {220, 50, 120}, {160, 80, 30}, {40, 140, 40}, {50, 50, 50}, {0, 110, 160}, {120, 120, 0},
        {100, 50, 150}, {20, 100, 100}, {70, 120, 200}, {150, 40, 90}, {90, 90, 90}, {0, 90, 60},
    };
    static const char* letters[] = {"PL", "FR", "ST", "RT", "NT", "BW", "AL", "FT", "ED",
                                    "TN", "TR", "WI", "FG", "IP", "NC", "IS", "PS", "SM"};
    // Both tables hold 18 entries in the same order, and this bound must grow with them. An id
    // outside 0 to 17, such as -1 or 18, falls back to entry 0.
    const int i = id >= 0 && id < 18 ? id : 0;
    QPixmap pm = Blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, colours[i].lighter(140));
    g.setColorAt(1, colours[i]);
    p.setPen(QPen(colours[i].darker(150), 1));
    p.setBrush(g);
    // The half pixel inset keeps the 1 pixel outline inside the picture. The corner radius is a
    // sixth of the size, about 5.3 at 32 pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    p.setPen(Qt::white);
    QFont f("DejaVu Sans");
    // Pixel sizes, not points, keep the label in proportion to the tile whatever the screen's
    // resolution.
    f.setPixelSize(size >= 32 ? 13 : 7);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, letters[i]);
    p.end();
    return QIcon(pm);
}

// One icon carrying three separately drawn sizes, so Qt can choose the nearest instead of scaling
// a single picture.
QIcon App()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pm = Blank(size, size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 90, 170));
        p.drawEllipse(QRectF(0, 0, size, size));
        // Pen, ring and arcs are fractions of the size: at 32 pixels the pen is 3.2 wide, the
        // ring's radius is 4 and the arcs' box runs from 6.4 to 25.6.
        p.setPen(QPen(Qt::white, size / 10.0));
        p.setBrush(Qt::NoBrush);
        const double c = size / 2.0;
        p.drawEllipse(QPointF(c, c), size / 8.0, size / 8.0);
        p.drawArc(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6), 30 * 16, 120 * 16);
        p.drawArc(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6), 210 * 16, 120 * 16);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QImage SplashPicture()
{
    QImage img(300, 189, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 300, 189);
    g.setColorAt(0, QColor(210, 225, 245));
    g.setColorAt(1, QColor(120, 160, 210));
    // The image starts uninitialised and its format has no alpha, so the gradient has to cover
    // every pixel before anything else is drawn.
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(0, 60, 130), 2));
    p.drawRect(QRect(1, 1, 297, 186));
    p.drawPixmap(24, 24, App().pixmap(64, 64));
    QFont title("DejaVu Sans");
    // The text rectangles are fixed, so the fonts are sized in pixels to match them.
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0, 50, 110));
    p.drawText(QRect(100, 8, 190, 32), Qt::AlignLeft | Qt::AlignVCenter, "Tolvane");
    QFont small("DejaVu Sans");
    small.setPixelSize(13);
    p.setFont(small);
    p.drawText(QRect(24, 110, 260, 20), Qt::AlignLeft, "Network Monitor");
    p.drawText(QRect(24, 150, 260, 20), Qt::AlignLeft, "Morvath Software");
    p.end();
    return img;
}

} // namespace appicons
