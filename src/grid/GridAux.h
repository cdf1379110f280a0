#pragma once
// The grid's auxiliary windows: the scroll-hint popup and the drop target. Scroll
// hints are off and drops are never offered in this program; both work as the
// grid provides them.
#include "grid/GridWindows.h"
#include "platform/GdiDC.h"
#include "platform/GdiTypes.h"

#include <QWidget>

#include <string>

class CCellGrid;
class QMimeData;

enum HintAlignment : int {
    HA_LEFT = 0x1,
    HA_RIGHT = 0x2,
    HA_CENTER = 0x4,
    HA_BOTTOM = 0x10,
    HA_VCENTER = 0x20,
};

// A borderless tool window above everything that never takes the activation.
class CGridHintWnd : public QWidget, public CGridChildWindow {
public:
    CGridHintWnd();
    // The owner's client area bounds the hint; a brush colour of -1 takes the tooltip colour.
    BOOL Create(QWidget* owner, long backColor = -1);
    int SetText(const std::string& text, BOOL redraw);
    const std::string& GetText() const { return m_strText; }
    int SetAlignment(int bits);
    int GetAlignment() const { return m_nAlignment; }
    // Where ShowAt puts the hint, in owner client coordinates.
    RECT PlaceAt(int x, int y, int minWidth) const;
    int ShowAt(int x, int y, int minWidth);
    int Hide();
    int GetLineHeight() const { return m_nLineHeight; }
    COLORREF GetBackColor() const { return m_back; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* m_pOwner = nullptr;
    std::string m_strText;
    COLORREF m_text = RGB(0, 0, 0);
    COLORREF m_back = RGB(255, 255, 224);
    int m_nAlignment = HA_LEFT;
    CFont* m_pFont = nullptr;
    int m_nLineHeight = 0;
};

// Drops of text on a cell, through the grid's drag notifications. The grid never
// registers it with its window in this program.
class CGridDropTarget {
public:
    void SetGrid(CCellGrid* grid) { m_pGrid = grid; }
    // Drop effects as the grid's notifications give them (0 none).
    int OnDragEnter(const QMimeData* data);
    int OnDragOver(const QMimeData* data, POINT cellAreaPoint);
    int OnDrop(const QMimeData* data, POINT cellAreaPoint);

private:
    CCellGrid* m_pGrid = nullptr;
};
