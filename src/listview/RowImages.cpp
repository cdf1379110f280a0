/*
 * Paints the report lists' pictures in code: strips on a solid key colour, which
 * CImageList::Create cuts up and clears, and header arrows with real transparency.
 */
#include "listview/RowImages.h"

#include "listview/ListViewEx.h"

#include <QPainter>
#include <QPolygon>

QImage RowImageStrip()
{
    QImage img(48, 16, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    // Smoothed edges would blend with the magenta, and such mixed pixels no longer equal the key
    // colour that is cleared.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor fills[3] = {QColor(160, 160, 160), QColor(0, 160, 0), QColor(200, 0, 0)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::black);
        p.setBrush(fills[i]);
        // For i = 1 the circle starts at x = 18, inside its cell of 16 to 31.
        p.drawEllipse(i * 16 + 2, 2, 11, 11);
    }
    return img;
}

QImage StateImageStrip()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    return img;
}

void LoadRowImages(CImageList& small, CImageList& state)
{
    // A list that already has images is left alone, so repeated calls add nothing.
    if (small.GetImageCount() == 0)
        small.Create(RowImageStrip(), 16, qRgb(255, 0, 255));
    if (state.GetImageCount() == 0)
        state.Create(StateImageStrip(), 16, qRgb(255, 0, 0));
}

QPixmap SortArrow(bool ascending)
{
    QPixmap pm(10, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 64, 64));
    QPolygon tri;
    if (ascending)
        tri << QPoint(5, 1) << QPoint(9, 8) << QPoint(1, 8);
    else
        tri << QPoint(1, 1) << QPoint(9, 1) << QPoint(5, 8);
    p.drawPolygon(tri);
    return pm;
}
