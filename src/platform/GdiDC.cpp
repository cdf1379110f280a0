#include "platform/GdiDC.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

BOOL CFont::CreateFont(int heightPx, int weight, const char* face)
{
    QFont f;
    if (face && *face)
        f.setFamily(QString::fromUtf8(face));
    f.setPixelSize(heightPx < 0 ? -heightPx : (heightPx == 0 ? 12 : heightPx));
    f.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    m_font = f;
    return TRUE;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    m_nStyle = style;
    m_nWidth = width < 0 ? 0 : width;
    m_color = color;
    m_bCreated = TRUE;
    return TRUE;
}

CDC::CDC()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_baseFont = QGuiApplication::font();
}

CDC::CDC(const QFont& baseFont) : m_baseFont(baseFont) {}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* old = m_pFont;
    m_pFont = font;
    return old;
}

const QFont& CDC::GetActiveQFont() const
{
    return m_pFont ? m_pFont->GetQFont() : m_baseFont;
}

SIZE CDC::GetTextExtent(const std::string& text) const
{
    QFontMetrics fm(GetActiveQFont());
    return SIZE{fm.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size()))), fm.height()};
}
