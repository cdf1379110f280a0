#pragma once
// Drawing objects and the device context of the self-drawn windows. This first
// cut holds fonts, pens and bitmaps and measures text; painting comes with the
// windows that draw.
#include "platform/GdiTypes.h"

#include <QFont>
#include <QImage>
#include <string>

class CFont {
public:
    CFont() = default;
    explicit CFont(const QFont& f) : m_font(f) {}
    // Height in pixels (as the old API's negative heights meant), weight 400 normal / 700 bold.
    BOOL CreateFont(int heightPx, int weight, const char* face);
    const QFont& GetQFont() const { return m_font; }
    void SetQFont(const QFont& f) { m_font = f; }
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

class CBitmap {
public:
    CBitmap() = default;
    explicit CBitmap(const QImage& img) : m_image(img) {}
    const QImage& GetImage() const { return m_image; }
    SIZE GetSize() const { return SIZE{m_image.width(), m_image.height()}; }
private:
    QImage m_image;
};

class CDC {
public:
    CDC();
    explicit CDC(const QFont& baseFont);
    // Selects a font (null selects the context's own); returns the one selected before.
    CFont* SelectObject(CFont* font);
    CFont* GetCurrentFont() const { return m_pFont; }
    // Extent of UTF-8 text in the selected font: advance width and line height.
    SIZE GetTextExtent(const std::string& text) const;
    const QFont& GetActiveQFont() const;
private:
    QFont m_baseFont;
    CFont* m_pFont = nullptr;
};
