#pragma once
// Helpers of the painting tests: a shown grid of a fixed size, a cell type that
// counts what it draws, events sent straight to the child windows, and pixel
// probes on the backing images.
#include "grid/CellGrid.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include <map>
#include <utility>

inline void Pump()
{
    QCoreApplication::processEvents();
}

// Shows the grid at w x h and lays it out.
inline void ShowGrid(CCellGrid& g, int w, int h)
{
    g.resize(w, h);
    g.show();
    Pump();
    g.LayoutChildren();
}

// A sheet of cols x rows cells of one width and no grid lines, so all ink is text.
inline void PlainSheet(CCellGrid& g, int cols, long rows, int width)
{
    g.GetSheet()->m_bGridLines = FALSE;
    g.SetColumnCount(cols);
    g.SetRowCount(rows);
    for (int c = 0; c < cols; ++c)
        g.SetColumnWidth(c, width);
}

struct ProbeType : CCellType {
    std::map<std::pair<int, long>, int> draws;
    int total = 0;
    void Draw(CDC* dc, RECT* rc, int col, long row, CGridCell* cell, int selected, BOOL current) override
    {
        ++draws[{col, row}];
        ++total;
        CCellType::Draw(dc, rc, col, row, cell, selected, current);
    }
    void Reset()
    {
        draws.clear();
        total = 0;
    }
};

inline void Send(QWidget* w, QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons held)
{
    QMouseEvent e(t, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

inline void Click(QWidget* w, QPoint p)
{
    Send(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// What the window system shows of a child, after the pending paints went out.
inline QImage OnScreen(QWidget* child)
{
    Pump();
    QWidget* top = child->window();
    const QImage whole = top->screen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = child->mapTo(top, QPoint(0, 0));
    return whole.copy(QRect(at, child->size()));
}

inline bool Dark(QRgb v)
{
    return qGray(v) < 110;
}

inline int CountDark(const QImage& img, const RECT& rc)
{
    int n = 0;
    for (int y = std::max(0, rc.top); y < std::min(img.height(), rc.bottom); ++y)
        for (int x = std::max(0, rc.left); x < std::min(img.width(), rc.right); ++x)
            n += Dark(img.pixel(x, y)) ? 1 : 0;
    return n;
}

inline COLORREF Ref(QRgb v)
{
    return RGB(qRed(v), qGreen(v), qBlue(v));
}
