#pragma once
// Drawing objects and the device context of the self-drawn windows. A context
// made without a device only measures; one made over a paint device (the backing
// QImage of a window, an off-screen image, later a printer) draws through a
// QPainter with the old rules: right and bottom edges exclusive, lines without
// their end pixel, text placed by its top-left corner.
#include "platform/GdiTypes.h"

#include <QFont>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

class CFont {
public:
    CFont() = default;
    explicit CFont(const QFont& f) : m_font(f) {}
    // Height in pixels (as the old API's negative heights meant), weight 400 normal / 700 bold.
    BOOL CreateFont(int heightPx, int weight, const char* face);
    const QFont& GetQFont() const { return m_font; }
    void SetQFont(const QFont& f) { m_font = f; }
    // The font's height in pixels (its pixel size, else its point size at 96 dpi).
    int GetHeightPx() const;
private:
    QFont m_font;
};

enum PenStyle : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    void DeleteObject() { m_bCreated = FALSE; }
    BOOL IsCreated() const { return m_bCreated; }
    int GetStyle() const { return m_nStyle; }
    int GetWidth() const { return m_nWidth; }
    COLORREF GetColor() const { return m_color; }
private:
    BOOL m_bCreated = FALSE;
    int m_nStyle = PS_SOLID;
    int m_nWidth = 1;
    COLORREF m_color = 0;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    BOOL CreateSolidBrush(COLORREF c)
    {
        m_color = c;
        m_bCreated = TRUE;
        return TRUE;
    }
    void DeleteObject() { m_bCreated = FALSE; }
    BOOL IsCreated() const { return m_bCreated; }
    COLORREF GetColor() const { return m_color; }
private:
    BOOL m_bCreated = FALSE;
    COLORREF m_color = 0;
};

class CBitmap {
public:
    CBitmap() = default;
    explicit CBitmap(const QImage& img) : m_image(img) {}
    const QImage& GetImage() const { return m_image; }
    QImage& GetImage() { return m_image; }
    SIZE GetSize() const { return SIZE{m_image.width(), m_image.height()}; }
    // An image of w x h (at least 1 x 1) in the screen's format; false when it cannot be had.
    BOOL CreateCompatibleBitmap(int w, int h);
    void DeleteObject() { m_image = QImage(); }
    BOOL IsCreated() const { return !m_image.isNull(); }
private:
    QImage m_image;
};

enum BkMode : int { TRANSPARENT = 1, OPAQUE = 2 };
enum ExtTextOptions : UINT { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4 };
enum DrawTextFormat : UINT {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

class CDC {
public:
    CDC();
    explicit CDC(const QFont& baseFont);
    // Draws into the device (a QImage, QPrinter, ...) until destroyed or Detach.
    explicit CDC(QPaintDevice* device, const QFont& baseFont = QFont());
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    void Detach();
    BOOL IsDrawing() const { return m_painter != nullptr; }
    QPainter* GetPainter() const { return m_painter.get(); }
    QPaintDevice* GetDevice() const { return m_device; }

    // Selects a font (null selects the context's own); returns the one selected before.
    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* GetCurrentFont() const { return m_state.font; }
    CPen* GetCurrentPen() const { return m_state.pen; }
    CBrush* GetCurrentBrush() const { return m_state.brush; }
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return m_state.textColor; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return m_state.bkColor; }
    int SetBkMode(int mode);

    // Extent of UTF-8 text in the selected font: advance width and line height.
    SIZE GetTextExtent(const std::string& text) const;
    const QFont& GetActiveQFont() const;

    POINT MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    void SetPixel(int x, int y, COLORREF c);
    COLORREF GetPixel(int x, int y) const;
    void FillSolidRect(const RECT& rc, COLORREF c);
    void FillRect(const RECT& rc, const CBrush* brush);
    // A one-pixel frame inside the rectangle in the brush's colour.
    void FrameRect(const RECT& rc, const CBrush* brush);
    // Outline in the pen, inside in the brush; right and bottom exclusive.
    BOOL Rectangle(const RECT& rc);
    // Filled with the brush, outlined with the pen.
    BOOL Polygon(const POINT* pts, int count);
    BOOL TextOut(int x, int y, const std::string& text);
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rc, const std::string& text);
    // Word-broken or single-line text in the rectangle; returns the text height.
    int DrawText(const std::string& text, RECT* rc, UINT format);

    int SaveDC();
    // -1 restores the last saved state.
    BOOL RestoreDC(int saved);
    void IntersectClipRect(const RECT& rc);
    void SelectClipRect(const RECT* rc);
    // Moves the pixels of scroll by (dx, dy), limited to clip; the uncovered part keeps its old pixels.
    void ScrollDC(int dx, int dy, const RECT& scroll, const RECT& clip);
    BOOL BitBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy);
    void DrawImage(const RECT& dst, const QImage& img);
    // Dotted frame drawn by XOR, so drawing it twice erases it.
    void DrawFocusRect(const RECT& rc);

private:
    struct State {
        CFont* font = nullptr;
        CPen* pen = nullptr;
        CBrush* brush = nullptr;
        COLORREF textColor = 0;
        COLORREF bkColor = 0xffffff;
        int bkMode = OPAQUE;
        POINT pos;
    };
    void PixelLine(int x0, int y0, int x1, int y1, COLORREF c);
    COLORREF PenColor() const;

    QFont m_baseFont;
    QPaintDevice* m_device = nullptr;
    std::unique_ptr<QPainter> m_painter;
    State m_state;
    std::vector<State> m_saved;
    CPen m_defaultPen{PS_SOLID, 1, 0};
    CBrush m_defaultBrush{0xffffff};
};
